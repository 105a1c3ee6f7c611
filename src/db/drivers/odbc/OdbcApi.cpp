#include "db/drivers/odbc/OdbcApi.h"

namespace trovix::db::odbc {

Diag ReadDiag(SQLSMALLINT type, SQLHANDLE h) {
    Diag d;
    if (h == SQL_NULL_HANDLE) return d;
    for (SQLSMALLINT i = 1; i <= 20; ++i) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR text[2048];
        SQLSMALLINT len = 0;
        const SQLRETURN rc = SQLGetDiagRecW(type, h, i, state, &native, text, 2048, &len);
        if (!SQL_SUCCEEDED(rc)) break;
        const std::string s = FromUtf16(reinterpret_cast<const char16_t*>(state), 5);
        if (i == 1) {
            d.SqlState = s;
            d.Native = native;
        }
        const std::size_t units = len < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(len), 2047);
        std::string m = FromUtf16(reinterpret_cast<const char16_t*>(text), units);
        while (!m.empty() && (m.back() == '\n' || m.back() == '\r' || m.back() == ' ')) m.pop_back();
        if (m.empty() || d.Message.find(m) != std::string::npos) continue;
        if (!d.Message.empty()) d.Message += "; ";
        d.Message += m;
    }
    return d;
}

DbErrorCategory OdbcCategory(std::string_view sqlState) {
    if (sqlState == "HYT00" || sqlState == "HYT01" || sqlState == "S1T00") return DbErrorCategory::ConnectionLost;
    return CategoryOfSqlState(sqlState);
}

DbError MakeError(SQLSMALLINT type, SQLHANDLE h, std::string_view what, std::int64_t failedRow) {
    const Diag d = ReadDiag(type, h);
    std::string message(what);
    if (!d.Message.empty()) message += ": " + d.Message;
    else message += ": the ODBC driver gave no message";
    return DbError(message, d.Native, d.SqlState, failedRow, OdbcCategory(d.SqlState));
}

std::u16string ToUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 0x6 && i + 1 < s.size()) {
            cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
            len = 2;
        } else if ((c >> 4) == 0xE && i + 2 < s.size()) {
            cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
            len = 3;
        } else if ((c >> 3) == 0x1E && i + 3 < s.size()) {
            cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
            len = 4;
        }
        i += len;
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

std::string FromUtf16(const char16_t* s, std::size_t n) {
    std::string out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        char32_t cp = s[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD;
        }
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

}  // namespace trovix::db::odbc
