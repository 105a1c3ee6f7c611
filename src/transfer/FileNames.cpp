/*
 * Strips or replaces the parts of outside names that could lead a file out of its folder, and adds
 * a default extension.
 */
#include "transfer/FileNames.h"

namespace trovix {

std::string BaseFileName(std::string_view name) {
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    if (name == "." || name == "..") return {};
    return std::string(name);
}

std::string SafeNamePart(std::string_view part) {
    std::string out;
    out.reserve(part.size());
    for (const char c : part) out += (c == '/' || c == '\\' || c == '\0') ? '_' : c;
    // The search resumes after the replaced pair, so "a...b" becomes "a__.b"; the underscores can
    // never form a new pair.
    for (std::size_t at = out.find(".."); at != std::string::npos; at = out.find("..", at + 2))
        out.replace(at, 2, "__");
    return out;
}

std::string WithDefaultExtension(std::string_view name, std::string_view defaultName,
                                 std::string_view ext) {
    std::string out(name.empty() ? defaultName : name);
    // Walk back over four characters of UTF-8 (continuation bytes are
    // 10xxxxxx) to find the fourth one from the end.
    std::size_t pos = out.size();
    int chars = 0;
    while (pos > 0 && chars < 4) {
        --pos;
        if ((static_cast<unsigned char>(out[pos]) & 0xC0) != 0x80) ++chars;
    }
    // A name of fewer than four characters always gets ext; "notes.txt" stays as it is, while
    // "data" becomes "data.txt".
    if (chars < 4 || out[pos] != '.') out += ext;
    return out;
}

}  // namespace trovix
