#include "db/drivers/firebird/FirebirdCharset.h"

#include <iconv.h>

#include <cerrno>

#include "db/DbError.h"
#include "platform/Text.h"

namespace trovix::db::firebird {

std::string IconvName(std::string_view firebirdCharset) {
    const std::string n = UpperAscii(Trim(firebirdCharset));
    if (n.empty() || n == "NONE" || n == "OCTETS" || n == "BINARY" || n == "UTF8" ||
        n == "UTF-8" || n == "UNICODE_FSS")
        return {};
    if (n.starts_with("WIN")) return "CP" + n.substr(3);          // WIN1250..WIN1258
    if (n.starts_with("DOS")) return "CP" + n.substr(3);          // DOS437, DOS866, ...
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
}

void LegacyCodec::Open(std::string_view firebirdCharset) {
    Close();
    name_ = UpperAscii(Trim(firebirdCharset));
    const std::string code = IconvName(firebirdCharset);
    if (code.empty()) return;
    iconv_t to = iconv_open("UTF-8", code.c_str());
    iconv_t from = iconv_open(code.c_str(), "UTF-8");
    if (to == reinterpret_cast<iconv_t>(-1) || from == reinterpret_cast<iconv_t>(-1)) {
        if (to != reinterpret_cast<iconv_t>(-1)) iconv_close(to);
        if (from != reinterpret_cast<iconv_t>(-1)) iconv_close(from);
        throw DbError("CharacterSet \"" + std::string(firebirdCharset) +
                      "\": no conversion between this character set and UTF-8 is available "
                      "on this system; use a Firebird character set name such as WIN1251");
    }
    toUtf8_ = to;
    fromUtf8_ = from;
}

namespace {
bool Convert(void* handle, std::string_view in, std::string& out, std::size_t growth) {
    iconv_t cd = static_cast<iconv_t>(handle);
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
        out.resize(used);
        return false;  // EILSEQ or EINVAL: nothing sensible to store
    }
    out.resize(used);
    return true;
}
}  // namespace

bool LegacyCodec::Decode(std::string_view legacy, std::string& out) {
    if (!toUtf8_) {
        out.append(legacy);
        return true;
    }
    return Convert(toUtf8_, legacy, out, 3);
}

bool LegacyCodec::Encode(std::string_view utf8, std::string& out) {
    if (!fromUtf8_) {
        out.append(utf8);
        return true;
    }
    return Convert(fromUtf8_, utf8, out, 1);
}

}  // namespace trovix::db::firebird
