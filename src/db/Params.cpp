/*
 * Declares parameters, sets their single values, looks them up by name and rewrites ":Name"
 * placeholders. Each Set* helper calls Own(), which drops any referenced buffer, resets the own
 * buffer to the storage its value needs and appends slot 0. Scan walks the SQL once. It copies
 * literals, quoted identifiers and comments unchanged and replaces each placeholder with whatever
 * its callback returns. ParseNamedParams records the names in order.
 */
#include "db/Params.h"

#include "db/Cursor.h"
#include "platform/Text.h"

namespace trovix::db {

void Param::DeclareLike(const ColumnDesc& column) {
    type_ = column.Type;
    size_ = column.Size;
    precision_ = column.Precision;
    scale_ = column.Scale;
}

void Param::SetNull(TFieldType type) {
    // ftUnknown keeps the declared type, so a null set on a parameter declared ftInteger keeps
    // that declaration; with no declaration at all, the null is stored as text.
    if (type != ftUnknown) type_ = type;
    ColumnBuffer& b = Own();
    b.Reset(type_ == ftUnknown ? Storage::Text : StorageOf(type_));
    b.AppendNull();
}

void Param::SetInt(std::int64_t value, TFieldType type) {
    type_ = type;
    ColumnBuffer& b = Own();
    b.Reset(Storage::Int64);
    b.AppendInt(value);
}

void Param::SetDouble(double value) {
    type_ = ftFloat;
    ColumnBuffer& b = Own();
    b.Reset(Storage::Double);
    b.AppendDouble(value);
}

void Param::SetText(std::string_view value, TFieldType type) {
    type_ = type;
    ColumnBuffer& b = Own();
    b.Reset(Storage::Text);
    b.AppendBytes(value);
}

void Param::SetBytes(std::string_view value, TFieldType type) {
    type_ = type;
    ColumnBuffer& b = Own();
    b.Reset(Storage::Bytes);
    b.AppendBytes(value);
}

void Param::SetDateTime(std::int64_t ticks, TFieldType type) {
    type_ = type;
    ColumnBuffer& b = Own();
    b.Reset(Storage::DateTime);
    b.AppendInt(ticks);
}

Param* ParamList::Find(std::string_view name) {
    for (auto& p : items_)
        if (IEquals(p->Name(), name)) return p.get();
    return nullptr;
}

const Param* ParamList::Find(std::string_view name) const {
    for (const auto& p : items_)
        if (IEquals(p->Name(), name)) return p.get();
    return nullptr;
}

Param& ParamList::Add(std::string_view name) {
    // Names compare without regard to case, so Add("id") after Add("ID") returns the first
    // parameter instead of adding a second.
    if (Param* p = Find(name)) return *p;
    items_.push_back(std::make_unique<Param>(std::string(name)));
    return *items_.back();
}

namespace {
// Bytes of 0x80 and above count as name characters, so the UTF-8 letters in a name pass byte by
// byte.
bool IsNameStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '$'; }

template <typename OnName>
std::string Scan(std::string_view sql, bool brackets, OnName onName) {
    std::string out;
    out.reserve(sql.size());
    std::size_t i = 0;
    const std::size_t n = sql.size();
    auto copyUntil = [&](char close) {
        out += sql[i++];
        while (i < n) {
            const char c = sql[i++];
            out += c;
            if (c == close) {
                // Two closing quotes in a row are an escaped quote, and the literal goes on; for
                // ']' the first one always ends the copy.
                if (i < n && sql[i] == close && close != ']') {  // doubled quote
                    out += sql[i++];
                    continue;
                }
                break;
            }
        }
    };
    while (i < n) {
        const char c = sql[i];
        if (c == '\'') {
            copyUntil('\'');
        } else if (c == '"') {
            copyUntil('"');
        } else if (c == '[' && brackets) {
            copyUntil(']');
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            while (i < n && sql[i] != '\n') out += sql[i++];
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            // An unclosed block comment runs to the end of the text and is copied whole.
            const std::size_t end = sql.find("*/", i + 2);
            const std::size_t stop = end == std::string_view::npos ? n : end + 2;
            out.append(sql.substr(i, stop - i));
            i = stop;
        } else if (c == ':' && i + 1 < n && sql[i + 1] == ':') {
            // Copied as a pair so that the second colon is not taken as a placeholder start;
            // "x::int" stays whole.
            out += "::";
            i += 2;
        } else if (c == ':' && i + 1 < n && IsNameStart(sql[i + 1])) {
            std::size_t j = i + 1;
            while (j < n && IsNameChar(sql[j])) ++j;
            out += onName(sql.substr(i + 1, j - i - 1));
            i = j;
        } else {
            out += sql[i++];
        }
    }
    return out;
}
}  // namespace

ParsedSql ParseNamedParams(std::string_view sql, std::string_view placeholder, bool brackets) {
    ParsedSql r;
    // Every occurrence is recorded, so ":a ... :a" gives Names {"a", "a"} and two placeholders.
    r.Sql = Scan(sql, brackets, [&](std::string_view name) {
        r.Names.emplace_back(name);
        return std::string(placeholder);
    });
    return r;
}

std::vector<std::string> PlaceholderNames(std::string_view sql, bool brackets) {
    return ParseNamedParams(sql, "?", brackets).Names;
}

}  // namespace trovix::db
