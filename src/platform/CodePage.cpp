/*
 * Converts text between UTF-8, UTF-16 and the ANSI code page used with native libraries. The code
 * page comes from TROVIX_CODEPAGE or, computed once per process, from the environment's locale;
 * ToAnsi and FromAnsi skip iconv when it is UTF-8, and ConvertText uses the Iconv wrapper for
 * other pairs. The UTF-16 pair is hand-written and replaces malformed input with U+FFFD instead of
 * failing.
 */
#include "platform/CodePage.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <stdexcept>

#include <iconv.h>
#include <langinfo.h>

#include "platform/Text.h"

namespace trovix {

namespace {
// Accepts both spellings in any letter case, so "utf8" and "UTF-8" compare equal.
bool IsUtf8(const std::string& name) {
    const std::string u = UpperAscii(name);
    return u == "UTF-8" || u == "UTF8";
}

// Owns one iconv descriptor; the names are kept for UTF-8 detection and error text.
class Iconv {
public:
    Iconv(const std::string& from, const std::string& to) : from_(from), to_(to) {
        cd_ = iconv_open(to.c_str(), from.c_str());
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error("no conversion from " + from + " to " + to + " is available");
    }
    ~Iconv() { iconv_close(cd_); }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    std::string Run(std::string_view text, char substitute) {
        std::string out;
        // Four output bytes per input byte plus slack covers most conversions in one pass; E2BIG
        // doubles the buffer and keeps what was already written.
        out.resize(text.size() * 4 + 16);
        char* in = const_cast<char*>(text.data());
        std::size_t inLeft = text.size();
        char* dst = out.data();
        std::size_t outLeft = out.size();
        while (inLeft > 0) {
            // A call that does not return -1 has consumed all input, so the loop ends.
            if (iconv(cd_, &in, &inLeft, &dst, &outLeft) != static_cast<std::size_t>(-1)) break;
            if (errno == E2BIG) {
                const std::size_t used = out.size() - outLeft;
                out.resize(out.size() * 2);
                dst = out.data() + used;
                outLeft = out.size() - used;
                continue;
            }
            // With substitute 0, invalid or truncated input throws with the byte offset where
            // conversion stopped.
            if ((errno == EILSEQ || errno == EINVAL) && substitute != 0) {
                // Skip one input character (a whole UTF-8 sequence when the
                // input is UTF-8) and put the substitute in its place.
                std::size_t skip = 1;
                // Continuation bytes (10xxxxxx) after the bad byte are skipped too, so one broken
                // UTF-8 character yields one substitute.
                if (IsUtf8(from_)) {
                    while (skip < inLeft && (static_cast<unsigned char>(in[skip]) & 0xC0) == 0x80) ++skip;
                }
                in += skip;
                inLeft -= skip;
                if (outLeft == 0) {
                    const std::size_t used = out.size();
                    out.resize(out.size() * 2);
                    dst = out.data() + used;
                    outLeft = out.size() - used;
                }
                *dst++ = substitute;
                --outLeft;
                continue;
            }
            throw std::runtime_error("text cannot be converted from " + from_ + " to " + to_ +
                                     " at byte " + std::to_string(text.size() - inLeft));
        }
        out.resize(out.size() - outLeft);
        return out;
    }

private:
    iconv_t cd_;
    std::string from_, to_;
};
}  // namespace

std::string AnsiCodePage() {
    // The variable is read on every call and overrides the locale; only the locale result is
    // cached.
    if (const char* cp = std::getenv("TROVIX_CODEPAGE"); cp && *cp) return cp;
    static const std::string fromLocale = [] {
        // The charset of the environment's locale, without changing the
        // program's own locale.
        locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
        std::string cs = "UTF-8";
        if (loc) {
            const char* name = nl_langinfo_l(CODESET, loc);
            if (name && *name) cs = name;
            freelocale(loc);
        }
        // The C locale reports ASCII; text beyond it is still UTF-8 here.
        if (cs == "ANSI_X3.4-1968" || cs == "ASCII") cs = "UTF-8";
        return cs;
    }();
    return fromLocale;
}

std::string ConvertText(std::string_view text, const std::string& from, const std::string& to,
                        char substitute) {
    // Empty text returns before any descriptor is opened, so even an unknown code page name does
    // not throw here.
    if (text.empty()) return {};
    if (UpperAscii(from) == UpperAscii(to) || (IsUtf8(from) && IsUtf8(to))) return std::string(text);
    Iconv cv(from, to);
    return cv.Run(text, substitute);
}

std::string ToAnsi(std::string_view utf8, char substitute) {
    const std::string cp = AnsiCodePage();
    if (IsUtf8(cp)) return std::string(utf8);
    return ConvertText(utf8, "UTF-8", cp, substitute);
}

std::string FromAnsi(std::string_view ansi) {
    const std::string cp = AnsiCodePage();
    if (IsUtf8(cp)) return std::string(ansi);
    // Bad bytes in incoming text become '?' rather than an error.
    return ConvertText(ansi, cp, "UTF-8", '?');
}

std::u16string ToUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    const std::size_t n = utf8.size();
    while (i < n) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        char32_t cp = 0xFFFD;
        std::size_t len = 1;
        // Lead bytes 0x80 to 0xC1 and 0xF5 to 0xFF keep U+FFFD with length 1.
        if (b < 0x80) {
            cp = b;
        } else if (b >= 0xC2 && b <= 0xF4) {
            // The lead byte gives the length and payload mask: 0xC2 to 0xDF two bytes (0x1F), 0xE0
            // to 0xEF three (0x0F), 0xF0 to 0xF4 four (0x07). For C3 A9: c = 0x03, then (0x03 <<
            // 6) | 0x29 = 0xE9.
            len = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            char32_t c = b & (0x7F >> len);
            bool ok = i + len <= n;
            for (std::size_t k = 1; ok && k < len; ++k) {
                const auto t = static_cast<unsigned char>(utf8[i + k]);
                ok = (t & 0xC0) == 0x80;
                c = (c << 6) | (t & 0x3F);
            }
            // Overlong forms, surrogates and values past U+10FFFF are malformed.
            static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
            if (ok && c >= kMin[len] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF))
                cp = c;
            else
                len = 1;
        }
        i += len;
        // Code points past the BMP become a pair: U+1F600 gives 0xF600, high 0xD800 + 0x3D =
        // 0xD83D, low 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string FromUtf16(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t cp = utf16[i];
        // A high surrogate followed by a low one combines into one code point and consumes both
        // units: D83D DE00 gives U+1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;  // a lone surrogate
        }
        // One to four bytes by range; a lone surrogate, now U+FFFD, becomes EF BF BD.
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

}  // namespace trovix
