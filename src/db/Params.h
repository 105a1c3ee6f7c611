#pragma once
// Statement parameters. A parameter is named (":Val_NAME" in the SQL text),
// has a declared field type and size, and holds an array of slots: slot q is
// row q's value. A parameter either owns its values or refers to a column
// buffer owned by someone else (a source block), so that rows read from one
// database are bound into another without being copied.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/ColumnBuffer.h"
#include "db/FieldType.h"

namespace trovix::db {

struct ColumnDesc;

class Param {
public:
    explicit Param(std::string name) : name_(std::move(name)) {}

    const std::string& Name() const noexcept { return name_; }

    // Declared type; ftUnknown means "as the values' storage suggests".
    TFieldType Type() const noexcept { return type_; }
    void SetType(TFieldType type) { type_ = type; }
    // Declared size: characters for text, bytes for binary; 0 = not given.
    std::int32_t Size() const noexcept { return size_; }
    void SetSize(std::int32_t size) { size_ = size; }
    // Declared precision (digits in all) and scale (digits after the point)
    // of a decimal; 0 = not given. Drivers that bind by declaration (ODBC's
    // column size and decimal digits, OCI's NUMBER) need them to send a
    // decimal exactly.
    std::int32_t Precision() const noexcept { return precision_; }
    std::int32_t Scale() const noexcept { return scale_; }
    void SetPrecision(std::int32_t precision) { precision_ = precision; }
    void SetScale(std::int32_t scale) { scale_ = scale; }
    // Declares the type, size, precision and scale that the column has.
    void DeclareLike(const ColumnDesc& column);

    // The values to bind: the referenced buffer when one is set, else the own.
    const ColumnBuffer& Values() const noexcept { return ref_ ? *ref_ : own_; }
    // The own buffer; writing to it drops a reference.
    ColumnBuffer& Own() noexcept {
        ref_ = nullptr;
        return own_;
    }
    // Binds a buffer owned by the caller, which must outlive the execution.
    void Refer(const ColumnBuffer* buffer) noexcept { ref_ = buffer; }
    bool IsReference() const noexcept { return ref_ != nullptr; }

    // Single-value helpers: clear the own buffer and set slot 0.
    void SetNull(TFieldType type = ftUnknown);
    void SetInt(std::int64_t value, TFieldType type = ftLargeint);
    void SetDouble(double value);
    void SetText(std::string_view value, TFieldType type = ftString);
    void SetBytes(std::string_view value, TFieldType type = ftBlob);
    void SetDateTime(std::int64_t ticks, TFieldType type = ftDateTime);

private:
    std::string name_;
    TFieldType type_ = ftUnknown;
    std::int32_t size_ = 0;
    std::int32_t precision_ = 0;
    std::int32_t scale_ = 0;
    ColumnBuffer own_;
    const ColumnBuffer* ref_ = nullptr;
};

// Ordered parameters with case-insensitive (ASCII) names.
class ParamList {
public:
    std::size_t Count() const noexcept { return items_.size(); }
    bool Empty() const noexcept { return items_.empty(); }
    Param& At(std::size_t i) { return *items_[i]; }
    const Param& At(std::size_t i) const { return *items_[i]; }
    Param* Find(std::string_view name);
    const Param* Find(std::string_view name) const;
    // The parameter of that name, appended when missing.
    Param& Add(std::string_view name);
    void Clear() { items_.clear(); }

private:
    std::vector<std::unique_ptr<Param>> items_;
};

// A statement with named placeholders rewritten to positional ones.
struct ParsedSql {
    std::string Sql;                  // ":Name" replaced by the placeholder text
    std::vector<std::string> Names;   // placeholder names in order of appearance
};

// Finds ":Name" placeholders outside string literals ('...'), quoted
// identifiers ("..." and [...] when brackets is true) and comments (-- and
// /* */) and replaces each by `placeholder` ("?" for most drivers). A ":"
// followed by something other than a letter or "_" is left alone, and so is
// "::" (a cast in some dialects).
ParsedSql ParseNamedParams(std::string_view sql, std::string_view placeholder = "?",
                           bool brackets = false);

// The names of the placeholders, for building a parameter list from SQL.
std::vector<std::string> PlaceholderNames(std::string_view sql, bool brackets = false);

}  // namespace trovix::db
