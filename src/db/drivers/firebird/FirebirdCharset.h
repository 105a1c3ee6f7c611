#pragma once
// Text in the connection's character set. A connection whose CharacterSet
// names a single-byte code page (WIN1251 in the product databases) talks that
// code page with the server, which then transliterates nothing: every text
// value, the statement text, and the bytes of columns of character set NONE
// travel in that code page. This codec converts them to and from UTF-8 with
// iconv and refuses characters that have no equivalent, instead of storing or
// returning garbled text. Without such a code page the connection talks UTF8
// and the codec is inactive.
//
// Thread rules: one codec per connection, used by that connection's thread.

#include <string>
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

private:
    void Close();

    std::string name_;
    void* toUtf8_ = nullptr;    // iconv_t
    void* fromUtf8_ = nullptr;  // iconv_t
};

// The iconv code page of a Firebird character set, "" when there is none.
std::string IconvName(std::string_view firebirdCharset);

}  // namespace trovix::db::firebird
