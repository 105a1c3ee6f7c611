/*
 * Keeps a parameter text as its raw lines and derives each name and value from a line's first "="
 * on every access, so the stored lines stay exactly as read. Lookups scan from the top and stop at
 * the first line whose name matches without regard to ASCII case; Set, SetKeepEmpty and Remove all
 * act on that first line, while Insert and Append add lines without checking for an existing name.
 */
#include "platform/ParamText.h"

#include "platform/Text.h"

namespace trovix {

ParamText::ParamText(std::string_view text) : lines_(SplitLines(text)) {}

// The final true also terminates the last line, so two lines "a=1" and "b=2" give
// "a=1\r\nb=2\r\n".
std::string ParamText::Text() const { return JoinLines(lines_, "\r\n", true); }

std::string_view ParamText::NameAt(std::size_t i) const {
    std::string_view line = lines_[i];
    const std::size_t eq = line.find('=');
    // A line without "=" gives an empty view rather than the whole line.
    return eq == std::string_view::npos ? std::string_view() : line.substr(0, eq);
}

std::string_view ParamText::ValueAt(std::size_t i) const {
    std::string_view line = lines_[i];
    const std::size_t eq = line.find('=');
    return eq == std::string_view::npos ? std::string_view() : line.substr(eq + 1);
}

int ParamText::IndexOfName(std::string_view name) const {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const std::size_t eq = lines_[i].find('=');
        // Lines without "=" are skipped, so only a line starting with "=" matches an empty name.
        if (eq != std::string::npos && IEquals(std::string_view(lines_[i]).substr(0, eq), name))
            return static_cast<int>(i);
    }
    return -1;
}

std::string ParamText::Value(std::string_view name) const {
    const int i = IndexOfName(name);
    return i < 0 ? std::string() : std::string(ValueAt(static_cast<std::size_t>(i)));
}

void ParamText::Set(std::string_view name, std::string_view value) {
    if (value.empty()) {
        // An empty value removes only the first line of that name; any later duplicates stay.
        Remove(name);
        return;
    }
    SetKeepEmpty(name, value);
}

void ParamText::SetKeepEmpty(std::string_view name, std::string_view value) {
    const int i = IndexOfName(name);
    // The whole line is rebuilt, so a replaced line takes the caller's spelling of the name.
    std::string line = std::string(name) + "=" + std::string(value);
    if (i < 0)
        lines_.push_back(std::move(line));
    else
        lines_[static_cast<std::size_t>(i)] = std::move(line);
}

void ParamText::Remove(std::string_view name) {
    const int i = IndexOfName(name);
    if (i >= 0) lines_.erase(lines_.begin() + i);
}

void ParamText::Insert(std::size_t index, std::string_view name, std::string_view value) {
    // An index past the end is clamped, so the line is appended.
    if (index > lines_.size()) index = lines_.size();
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(index),
                  std::string(name) + "=" + std::string(value));
}

void ParamText::Append(std::string_view name, std::string_view value) {
    // No check for duplicates: a line appended after an existing one of the same name is invisible
    // to Value and IndexOfName.
    lines_.push_back(std::string(name) + "=" + std::string(value));
}

}  // namespace trovix
