#include "db/drivers/odbc/OdbcApi.h"

#include <algorithm>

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

std::optional<DbError> ErrorAmongInfo(SQLHSTMT h, std::string_view what, std::size_t rows) {
    for (SQLSMALLINT i = 1; i <= 20; ++i) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR text[2048];
        SQLSMALLINT len = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRecW(SQL_HANDLE_STMT, h, i, state, &native, text, 2048, &len))) break;
        const std::string s = FromUtf16(reinterpret_cast<const char16_t*>(state), 5);
        if (s.starts_with("00") || s.starts_with("01") || s.starts_with("IM")) continue;
        // FreeTDS (1.3) writes the row number as 32 bits into the 64-bit
        // field: the rest stays as it was set here, and a number out of the
        // rows' range names no row.
        SQLLEN row = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagField(SQL_HANDLE_STMT, h, i, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr)))
            row = 0;
        const std::int64_t failed = row >= 1 && static_cast<std::size_t>(row) <= rows ? row - 1 : -1;
        const std::size_t units = len < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(len), 2047);
        std::string m = FromUtf16(reinterpret_cast<const char16_t*>(text), units);
        while (!m.empty() && (m.back() == '\n' || m.back() == '\r' || m.back() == ' ')) m.pop_back();
        return DbError(std::string(what) + ": " + m, native, s, failed, OdbcCategory(s));
    }
    return std::nullopt;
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
    // The session's lock wait ran out while another session held what the
    // statement needed: SQL Server's 1222, PostgreSQL's 55P03 and MariaDB's
    // 1205 (row and metadata locks alike; on SQL Server 1205 is a deadlock,
    // SQLSTATE 40001, and stays an ordinary error).
    const bool lockWait = d.Native == 1222 || d.SqlState == "55P03" || (d.Native == 1205 && d.SqlState != "40001");
    const DbErrorCategory category = lockWait ? DbErrorCategory::LockWait : OdbcCategory(d.SqlState);
    return DbError(message, d.Native, d.SqlState, failedRow, category);
}

}  // namespace trovix::db::odbc
