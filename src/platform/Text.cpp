/*
 * Holds the text helpers: trimming, ASCII case folding and search, Unicode upper-casing, terminal
 * column width, line splitting and joining, and strict integer parsing. Decode and Encode form a
 * pair that UpperUtf8 and DisplayWidth share. Decode maps each byte that starts no complete
 * sequence to 0xDC00 plus the byte, which lies in 0xDC80–0xDCFF. UpperChar leaves that range
 * alone, and Encode writes it back as the same single byte, so upper-casing keeps invalid bytes as
 * they were.
 */
#include "platform/Text.h"

#include <charconv>
#include <cwctype>

namespace trovix {

// Every byte at or below ' ' counts as blank, including tab, CR, LF and NUL. The unsigned cast
// keeps UTF-8 bytes (0x80 and up) from being taken as blanks.
std::string_view TrimLeft(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ') ++i;
    return s.substr(i);
}

std::string_view TrimRight(std::string_view s) {
    std::size_t n = s.size();
    while (n > 0 && static_cast<unsigned char>(s[n - 1]) <= ' ') --n;
    return s.substr(0, n);
}

std::string_view Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

std::string UpperAscii(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

std::string LowerAscii(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

namespace {
// Bytes outside 'a'–'z', including every UTF-8 byte, pass through unchanged.
char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Decodes one UTF-8 sequence; invalid bytes come back as themselves.
char32_t Decode(std::string_view s, std::size_t& i) {
    // Precondition: i < s.size().
    const auto b = static_cast<unsigned char>(s[i]);
    // Checks the bound first, so a sequence cut short at the end of the text is never read past.
    auto cont = [&](std::size_t k) {
        return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    };
    if (b < 0x80) {
        ++i;
        return b;
    }
    if ((b & 0xE0) == 0xC0 && cont(1)) {
        // Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        char32_t c = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
        i += 2;
        return c;
    }
    if ((b & 0xF0) == 0xE0 && cont(1) && cont(2)) {
        char32_t c = ((b & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
                     (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
        i += 3;
        return c;
    }
    if ((b & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
        char32_t c = ((b & 0x07u) << 18) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 12) |
                     ((static_cast<unsigned char>(s[i + 2]) & 0x3Fu) << 6) |
                     (static_cast<unsigned char>(s[i + 3]) & 0x3Fu);
        i += 4;
        return c;
    }
    // Example: a stray 0x80, or 0xC3 as the last byte, advances one byte. 0xC3 comes back as
    // 0xDCC3.
    ++i;
    return 0xDC00 + b;  // lone byte, kept through a private mapping
}

void Encode(char32_t c, std::string& out) {
    // This range is tested before the ordinary ranges, so a mapped lone byte is written back as
    // the original byte rather than as three bytes.
    if (c >= 0xDC80 && c <= 0xDCFF) {
        out += static_cast<char>(c - 0xDC00);
    } else if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

char32_t UpperChar(char32_t c) {
    if (c < 0x80) return static_cast<char32_t>(FoldAscii(static_cast<char>(c)));
    // Cyrillic is handled without the C library so that the result does not
    // depend on the locale the program was started in.
    if (c >= 0x0430 && c <= 0x044F) return c - 0x20;
    if (c >= 0x0450 && c <= 0x045F) return c - 0x50;
    // Mapped lone bytes must not reach towupper, which could change them and break the round trip.
    if (c >= 0xDC80 && c <= 0xDCFF) return c;
    // Every other character follows towupper, and so follows the C locale in effect.
    const std::wint_t u = std::towupper(static_cast<std::wint_t>(c));
    return static_cast<char32_t>(u);
}
}  // namespace

// Texts of different byte lengths are never equal. Non-ASCII bytes must match exactly, so "é" and
// "É" differ here; IEqualsUtf8 treats them as equal.
bool IEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

std::size_t IFind(std::string_view haystack, std::string_view needle, std::size_t from) {
    // An empty needle is found at `from` while `from` is within the text. IFind("abc", "", 3)
    // gives 3, and from 4 gives npos.
    if (needle.empty()) return from <= haystack.size() ? from : std::string_view::npos;
    if (needle.size() > haystack.size()) return std::string_view::npos;
    for (std::size_t i = from; i + needle.size() <= haystack.size(); ++i)
        if (IEquals(haystack.substr(i, needle.size()), needle)) return i;
    return std::string_view::npos;
}

namespace {
// Characters a terminal draws in no column: combining marks, zero-width
// joiners and marks, variation selectors.
bool ZeroWidth(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x0483 && c <= 0x0489) || (c >= 0x0591 && c <= 0x05BD) ||
           (c >= 0x0610 && c <= 0x061A) || (c >= 0x064B && c <= 0x065F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
           (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x200B && c <= 0x200F) || (c >= 0x20D0 && c <= 0x20FF) ||
           (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F) || c == 0xFEFF;
}
// Characters drawn in two columns (East Asian Wide and Fullwidth).
bool Wide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
           (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}
}  // namespace

std::size_t DisplayWidth(std::string_view s) {
    std::size_t width = 0, i = 0;
    while (i < s.size()) {
        const char32_t c = Decode(s, i);
        // A lone invalid byte is neither zero-width nor wide, so it counts one. Example: "日本a"
        // gives 2 + 2 + 1 = 5.
        width += ZeroWidth(c) ? 0 : Wide(c) ? 2 : 1;
    }
    return width;
}

std::string PadToWidth(std::string_view s, std::size_t width) {
    std::string out(s);
    const std::size_t have = DisplayWidth(s);
    // The shortfall is counted in columns, not bytes. Padding "é" (two bytes, one column) to 3
    // adds two blanks.
    if (have < width) out.append(width - have, ' ');
    return out;
}

std::string UpperUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) Encode(UpperChar(Decode(s, i)), out);
    return out;
}

bool IEqualsUtf8(std::string_view a, std::string_view b) { return UpperUtf8(a) == UpperUtf8(b); }

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // CR LF counts as one break because the LF is skipped. Example: "a\r\n\nb" gives "a", ""
        // and "b".
        if (text[i] == '\r' || text[i] == '\n') {
            lines.emplace_back(text.substr(start, i - start));
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            start = i + 1;
        }
    }
    // After a final break, start equals the size, so no empty last line is added. "a\n" gives
    // {"a"}, and empty text gives an empty vector.
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

std::string JoinLines(const std::vector<std::string>& lines, std::string_view sep, bool trailing) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += sep;
        out += lines[i];
    }
    // Empty input gives empty output even with trailing set.
    if (trailing && !lines.empty()) out += sep;
    return out;
}

bool ParseInt64(std::string_view text, long long& value) {
    if (text.empty()) return false;
    std::size_t start = 0;
    // Only '+' is stripped here, because from_chars accepts a leading '-' but not '+'.
    if (text[0] == '+') start = 1;
    long long v = 0;
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(first, last, v);
    // ptr != last rejects trailing characters, as in "12a". A leading blank fails because
    // from_chars skips no blanks. Overflow comes back as result_out_of_range. first == last
    // rejects a lone "+". On failure, value is left untouched.
    if (ec != std::errc() || ptr != last || first == last) return false;
    value = v;
    return true;
}

bool ParseInt(std::string_view text, int& value) {
    long long v = 0;
    // The text is parsed at 64 bits and then range-checked. "2147483648" parses but exceeds
    // INT32_MAX, so the result is false and value is left as it was.
    if (!ParseInt64(text, v) || v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

}  // namespace trovix
