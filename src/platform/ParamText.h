#pragma once
// A parameter text: lines of name "=" value, the text type of a stored
// connection configuration and of a connection's parameter list.
// Names are compared without regard to (ASCII) letter case; a lookup gives
// the value of the first line of that name; setting replaces the first such
// line or appends one; setting an empty value removes the line. Lines are
// kept as they were read, so an unchanged text renders byte for byte.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace trovix {

class ParamText {
public:
    ParamText() = default;
    // Splits on CR LF (LF and CR alone are accepted too).
    explicit ParamText(std::string_view text);

    // Lines joined by CR LF, the last one followed by CR LF too; empty when
    // there are no lines.
    std::string Text() const;

    std::size_t Count() const noexcept { return lines_.size(); }
    bool Empty() const noexcept { return lines_.empty(); }
    const std::string& Line(std::size_t i) const { return lines_[i]; }
    // Name and value of line i: the parts before and after its first "=";
    // a line without "=" has an empty name and is never found by name.
    std::string_view NameAt(std::size_t i) const;
    std::string_view ValueAt(std::size_t i) const;

    // Index of the first line with that name, or -1.
    int IndexOfName(std::string_view name) const;
    bool Has(std::string_view name) const { return IndexOfName(name) >= 0; }
    std::string Value(std::string_view name) const;
    void Set(std::string_view name, std::string_view value);
    // Sets the value even when it is empty (the line then ends with "=").
    void SetKeepEmpty(std::string_view name, std::string_view value);
    void Remove(std::string_view name);
    void Insert(std::size_t index, std::string_view name, std::string_view value);
    void Append(std::string_view name, std::string_view value);
    void AppendLine(std::string_view line) { lines_.emplace_back(line); }
    void Clear() { lines_.clear(); }

    bool operator==(const ParamText& other) const { return lines_ == other.lines_; }

private:
    std::vector<std::string> lines_;
};

}  // namespace trovix
