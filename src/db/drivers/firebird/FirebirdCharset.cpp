/*
 * Converts text between a Firebird connection's legacy character set and UTF-8. Open turns the
 * character set name into an iconv name with IconvName and opens one iconv handle for each
 * direction. Character sets that need no conversion leave both handles null, and Decode and Encode
 * then copy bytes unchanged. When each byte of the code page converts on its own to one character
 * of at most three UTF-8 bytes, and no two bytes share a character, BuildTables fills lookup
 * tables and both directions run from them. Otherwise every call goes through iconv in Convert.
 * Close frees the handles and drops the tables, which lets Open be called again on the same codec.
 */
#include "db/drivers/firebird/FirebirdCharset.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

#include "db/DbError.h"
#include "platform/Text.h"

namespace trovix::db::firebird {

// Returns an empty name for character sets stored as UTF-8 or as raw bytes, which tells Open to
// open no converter. Any other name is trimmed and upper-cased before matching, so " win1251 "
// becomes "CP1251".
std::string IconvName(std::string_view firebirdCharset) {
    const std::string n = UpperAscii(Trim(firebirdCharset));
    if (n.empty() || n == "NONE" || n == "OCTETS" || n == "BINARY" || n == "UTF8" ||
        n == "UTF-8" || n == "UNICODE_FSS")
        return {};
    if (n.starts_with("WIN")) return "CP" + n.substr(3);          // WIN1250..WIN1258
    if (n.starts_with("DOS")) return "CP" + n.substr(3);          // DOS437, DOS866, ...
    // Keeps the text after the eighth character, so ISO8859_1 gives ISO-8859-1.
    if (n.starts_with("ISO8859_")) return "ISO-8859-" + n.substr(8);
    if (n == "KOI8R") return "KOI8-R";
    if (n == "KOI8U") return "KOI8-U";
    if (n == "ASCII") return "ASCII";
    if (n == "SJIS_0208") return "SHIFT_JIS";
    if (n == "EUCJ_0208") return "EUC-JP";
    if (n == "BIG_5") return "BIG5";
    if (n == "GB_2312") return "GB2312";
    if (n == "KSC_5601") return "EUC-KR";
    if (n == "TIS620") return "TIS-620";
    return n;  // GBK, GB18030, CP943C and the like carry iconv's own names
}

LegacyCodec::~LegacyCodec() { Close(); }

void LegacyCodec::Close() {
    if (toUtf8_) iconv_close(static_cast<iconv_t>(toUtf8_));
    if (fromUtf8_) iconv_close(static_cast<iconv_t>(fromUtf8_));
    toUtf8_ = fromUtf8_ = nullptr;
    tableDriven_ = false;
    fromUtf8Table_.clear();
}

void LegacyCodec::Open(std::string_view firebirdCharset) {
    // Close runs first, so reopening drops the old handles and tables. name_ is stored even when
    // no conversion is needed.
    Close();
    name_ = UpperAscii(Trim(firebirdCharset));
    const std::string code = IconvName(firebirdCharset);
    if (code.empty()) return;
    iconv_t to = iconv_open("UTF-8", code.c_str());
    iconv_t from = iconv_open(code.c_str(), "UTF-8");
    // Both directions must open. If only one did, it is closed here before throwing, so no handle
    // stays open and the codec keeps null handles.
    if (to == reinterpret_cast<iconv_t>(-1) || from == reinterpret_cast<iconv_t>(-1)) {
        if (to != reinterpret_cast<iconv_t>(-1)) iconv_close(to);
        if (from != reinterpret_cast<iconv_t>(-1)) iconv_close(from);
        throw DbError("CharacterSet \"" + std::string(firebirdCharset) +
                      "\": no conversion between this character set and UTF-8 is available "
                      "on this system; use a Firebird character set name such as WIN1251");
    }
    toUtf8_ = to;
    fromUtf8_ = from;
    // Tables are tried only after both handles are set, because BuildTables converts through
    // toUtf8_.
    BuildTables();
}

namespace {
// Appends the conversion of in to out through the iconv handle and returns false on input it
// cannot convert. growth is the expected output bytes per input byte (3 towards UTF-8, 1 away from
// it). The buffer doubles on E2BIG, so a low guess only costs extra passes.
bool Convert(void* handle, std::string_view in, std::string& out, std::size_t growth) {
    iconv_t cd = static_cast<iconv_t>(handle);
    // Resets the handle's shift state, so an earlier call, failed or not, cannot affect this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    std::size_t used = out.size();
    out.resize(used + in.size() * growth + 16);
    while (srcLeft > 0) {
        char* dst = out.data() + used;
        std::size_t dstLeft = out.size() - used;
        const std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        used = out.size() - dstLeft;
        if (r != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2 + 16);
            continue;
        }
        // On failure, out keeps whatever it held before this call plus the part converted before
        // the bad input.
        out.resize(used);
        return false;  // EILSEQ or EINVAL: nothing sensible to store
    }
    out.resize(used);
    return true;
}
}  // namespace

namespace {
// The code point of a UTF-8 sequence of at most 3 bytes (what one byte of a
// single-byte code page becomes).
char32_t DecodeShort(const std::string& s) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    // Only iconv's output reaches here. Results of two or three bytes are checked again with
    // NextCodePoint by BuildTables.
    if (s.size() == 1) return b(0);
    if (s.size() == 2) return ((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu);
    return ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
}

// Decodes one strictly formed UTF-8 character at p (no overlong forms, no
// surrogates, nothing above U+10FFFF). Returns its length, 0 when malformed.
std::size_t NextCodePoint(const unsigned char* p, std::size_t left, char32_t& cp) {
    // Any lead byte below 0xC2 is rejected, and that includes plain ASCII, so callers must handle
    // bytes below 0x80 before calling.
    const unsigned char b0 = p[0];
    auto cont = [&](std::size_t i) { return i < left && (p[i] & 0xC0u) == 0x80u; };
    if (b0 < 0xC2) return 0;  // stray continuation byte or overlong lead byte
    if (b0 < 0xE0) {
        if (!cont(1)) return 0;
        // For example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        cp = ((b0 & 0x1Fu) << 6) | (p[1] & 0x3Fu);
        return 2;
    }
    if (b0 < 0xF0) {
        if (!cont(1) || !cont(2)) return 0;
        cp = ((b0 & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
        // Rejects overlong three-byte forms (below U+0800) and UTF-16 surrogates.
        if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
        return 3;
    }
    if (b0 < 0xF5) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        cp = ((b0 & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
        if (cp < 0x10000 || cp > 0x10FFFF) return 0;
        return 4;
    }
    return 0;
}
}  // namespace

void LegacyCodec::BuildTables() {
    // Each byte converted alone. A byte that iconv finds incomplete is the
    // lead byte of a multi-byte code page: those stay with iconv. A byte
    // that becomes more than one character, or a character outside the
    // 3-byte range of UTF-8, does the same.
    std::array<Utf8Seq, 256> table{};
    std::vector<std::pair<char32_t, unsigned char>> reverse;
    std::array<std::int16_t, 128> ascii;
    ascii.fill(-1);
    for (int b = 0; b < 256; ++b) {
        const char in = static_cast<char>(b);
        iconv_t cd = static_cast<iconv_t>(toUtf8_);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(&in);
        std::size_t srcLeft = 1;
        char buf[16];
        char* dst = buf;
        std::size_t dstLeft = sizeof buf;
        const std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        if (r == static_cast<std::size_t>(-1)) {
            // Returning early leaves tableDriven_ false, as Close set it, so this character set
            // keeps using iconv. A byte that gets EILSEQ instead stays at Size 0 in the table, and
            // Decode fails on it.
            if (errno != EILSEQ) return;  // EINVAL: a lead byte
            continue;                     // a byte without a character
        }
        // A stateful code page may emit its output only on a flush.
        if (iconv(cd, nullptr, nullptr, &dst, &dstLeft) == static_cast<std::size_t>(-1)) return;
        const std::string u(buf, static_cast<std::size_t>(dst - buf));
        // An empty result could not be told apart from an unmapped byte, whose Size is also 0.
        if (u.empty() || u.size() > 3) return;
        char32_t cp = DecodeShort(u);
        if (u.size() > 1) {
            const auto* up = reinterpret_cast<const unsigned char*>(u.data());
            char32_t check = 0;
            if (NextCodePoint(up, u.size(), check) != u.size()) return;
            cp = check;
        }
        Utf8Seq& seq = table[static_cast<std::size_t>(b)];
        std::copy(u.begin(), u.end(), seq.Bytes.begin());
        seq.Size = static_cast<std::uint8_t>(u.size());
        // ASCII results go into ascii, keyed by character, keeping the lowest byte that produces
        // it. All other results go into reverse as (code point, byte) pairs for Encode.
        if (cp < 0x80) {
            if (ascii[cp] < 0) ascii[cp] = static_cast<std::int16_t>(b);
        } else {
            reverse.emplace_back(cp, static_cast<unsigned char>(b));
        }
    }
    // Two bytes for one character: the reverse direction is iconv's choice,
    // so leave it all to iconv.
    std::sort(reverse.begin(), reverse.end());
    for (std::size_t i = 1; i < reverse.size(); ++i)
        if (reverse[i].first == reverse[i - 1].first) return;
    // If any ASCII character comes from more than one byte, the code page is also left to iconv,
    // the same rule as the duplicate check on reverse.
    for (int a = 0; a < 128; ++a) {
        int seen = 0;
        for (int b = 0; b < 256; ++b)
            if (table[static_cast<std::size_t>(b)].Size == 1 && table[static_cast<std::size_t>(b)].Bytes[0] == a)
                ++seen;
        if (seen > 1) return;
    }
    toUtf8Table_ = table;
    asciiTable_ = ascii;
    // asciiIdentity_ holds only when every byte from 0 to 127 decodes to itself and encodes back
    // to the same byte. Decode and Encode then copy ASCII runs without lookups.
    asciiIdentity_ = true;
    for (int a = 0; a < 128; ++a)
        if (ascii[static_cast<std::size_t>(a)] != a || table[static_cast<std::size_t>(a)].Size != 1 ||
            table[static_cast<std::size_t>(a)].Bytes[0] != static_cast<char>(a))
            asciiIdentity_ = false;
    // Indexed directly by code point. Every two-byte UTF-8 character lies between U+0080 and
    // U+07FF, so one lookup serves it, and -1 marks a character the code page lacks.
    twoByteTable_.assign(0x800, -1);
    for (const auto& [cp, b] : reverse)
        if (cp < 0x800) twoByteTable_[cp] = b;
    // Kept sorted by code point so that Encode can binary-search three- and four-byte characters.
    fromUtf8Table_ = std::move(reverse);
    tableDriven_ = true;
}

// Appends the UTF-8 form of legacy to out. Returns false at the first byte that has no character,
// leaving out with the text decoded before that byte.
bool LegacyCodec::Decode(std::string_view legacy, std::string& out) {
    if (!toUtf8_) {
        out.append(legacy);
        return true;
    }
    if (!tableDriven_) return Convert(toUtf8_, legacy, out, 3);
    const std::size_t start = out.size();
    // Each byte becomes at most three UTF-8 bytes, so the buffer is sized once and trimmed at the
    // end. For example, 10 legacy bytes reserve 30.
    out.resize(start + legacy.size() * 3);
    char* dst = out.data() + start;
    for (std::size_t i = 0; i < legacy.size(); ++i) {
        if (asciiIdentity_ && static_cast<unsigned char>(legacy[i]) < 0x80) {
            // A run of ASCII goes unchanged.
            std::size_t j = i + 1;
            while (j < legacy.size() && static_cast<unsigned char>(legacy[j]) < 0x80) ++j;
            dst = std::copy(legacy.data() + i, legacy.data() + j, dst);
            i = j - 1;
            continue;
        }
        const Utf8Seq& seq = toUtf8Table_[static_cast<unsigned char>(legacy[i])];
        if (seq.Size == 1) {
            *dst++ = seq.Bytes[0];
            continue;
        }
        // Size 0 marks a byte that iconv rejected in BuildTables.
        if (seq.Size == 0) {
            out.resize(static_cast<std::size_t>(dst - out.data()));
            return false;
        }
        dst = std::copy_n(seq.Bytes.data(), seq.Size, dst);
    }
    out.resize(static_cast<std::size_t>(dst - out.data()));
    return true;
}

// Appends the legacy form of utf8 to out. Returns false at the first character that is malformed
// or missing from the code page, keeping what was encoded before it.
bool LegacyCodec::Encode(std::string_view utf8, std::string& out) {
    if (!fromUtf8_) {
        out.append(utf8);
        return true;
    }
    if (!tableDriven_) return Convert(fromUtf8_, utf8, out, 1);
    const std::size_t start = out.size();
    // In the table-driven path every character, whether one or four UTF-8 bytes, becomes exactly
    // one legacy byte, so the output never grows past the input's size.
    out.resize(start + utf8.size());
    char* dst = out.data() + start;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    std::size_t left = utf8.size();
    bool ok = true;
    while (left > 0) {
        if (*p < 0x80 && asciiIdentity_) {
            *dst++ = static_cast<char>(*p++);
            --left;
            continue;
        }
        // Without the identity, ASCII goes through asciiTable_, where -1 marks a character that no
        // byte produces.
        if (*p < 0x80) {
            const std::int16_t b = asciiTable_[*p];
            if (b < 0) {
                ok = false;
                break;
            }
            *dst++ = static_cast<char>(b);
            ++p;
            --left;
            continue;
        }
        char32_t cp = 0;
        const std::size_t n = NextCodePoint(p, left, cp);
        // When n is 2, cp lies between 0x80 and 0x7FF, inside twoByteTable_'s 0x800 entries.
        if (n == 2) {
            const std::int16_t b = twoByteTable_[cp];
            if (b < 0) {
                ok = false;
                break;
            }
            *dst++ = static_cast<char>(b);
            p += 2;
            left -= 2;
            continue;
        }
        // A malformed sequence (n == 0) fails without a search. Otherwise the pair (cp, 0) sorts
        // before any stored pair with the same code point, so lower_bound lands on it when it is
        // present.
        const auto it = n == 0 ? fromUtf8Table_.end()
                               : std::lower_bound(fromUtf8Table_.begin(), fromUtf8Table_.end(),
                                                  std::make_pair(cp, static_cast<unsigned char>(0)));
        if (it == fromUtf8Table_.end() || it->first != cp) {
            ok = false;
            break;
        }
        *dst++ = static_cast<char>(it->second);
        p += n;
        left -= n;
    }
    out.resize(static_cast<std::size_t>(dst - out.data()));
    return ok;
}

}  // namespace trovix::db::firebird
