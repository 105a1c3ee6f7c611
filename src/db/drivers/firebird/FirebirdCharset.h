#pragma once
// Text in the connection's character set. A connection whose CharacterSet
// names a single-byte code page (WIN1251 in the product databases) talks that
// code page with the server, which then transliterates nothing: every text
// value, the statement text, and the bytes of columns of character set NONE
// travel in that code page. This codec converts them to and from UTF-8 with
// iconv and refuses characters that have no equivalent, instead of storing or
// returning garbled text. Single-byte code pages (the usual case) are
// converted through tables built from iconv once per connection: every text
// value of a copy passes here, and iconv's per-call cost would be paid for
// each of them. Without such a code page the connection talks UTF8
// and the codec is inactive.
//
// Thread rules: one codec per connection, used by that connection's thread.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>
#include <string_view>

namespace trovix::db::firebird {

class LegacyCodec {
public:
    LegacyCodec() = default;
    ~LegacyCodec();
    LegacyCodec(const LegacyCodec&) = delete;
    LegacyCodec& operator=(const LegacyCodec&) = delete;

    // Selects the code page of a Firebird character set name ("WIN1251",
    // "KOI8R", ...). NONE, OCTETS, UTF8, UNICODE_FSS and "" mean no conversion:
    // the bytes pass unchanged. Throws DbError for a name without a code page.
    void Open(std::string_view firebirdCharset);
    // True when NONE columns are converted.
    bool Active() const noexcept { return toUtf8_ != nullptr; }
    const std::string& Name() const noexcept { return name_; }

    // Appends the converted text to out; false when the input holds a byte
    // sequence (or, for Encode, a character) the other side cannot represent.
    bool Decode(std::string_view legacy, std::string& out);
    bool Encode(std::string_view utf8, std::string& out);

    // True when the tables serve the conversion (a single-byte code page).
    bool TableDriven() const noexcept { return tableDriven_; }

private:
    void Close();
    void BuildTables();

    struct Utf8Seq {
        std::array<char, 3> Bytes{};
        std::uint8_t Size = 0;  // 0: the byte has no character
    };

    std::string name_;
    void* toUtf8_ = nullptr;    // iconv_t
    void* fromUtf8_ = nullptr;  // iconv_t
    bool tableDriven_ = false;
    std::array<Utf8Seq, 256> toUtf8Table_{};
    // Code points from U+0080 up, sorted, with their byte.
    std::vector<std::pair<char32_t, unsigned char>> fromUtf8Table_;
    std::array<std::int16_t, 128> asciiTable_{};  // -1: no byte for it
    bool asciiIdentity_ = false;                   // every ASCII byte is itself
    std::vector<std::int16_t> twoByteTable_;       // U+0080..U+07FF, -1: no byte
};

// The iconv code page of a Firebird character set, "" when there is none.
std::string IconvName(std::string_view firebirdCharset);

}  // namespace trovix::db::firebird
