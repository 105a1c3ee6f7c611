#pragma once
// Small helpers over the unixODBC C API: handle ownership, the diagnostics
// of a failed call turned into a DbError with its SQLSTATE, native code and
// category, and UTF-8 <-> UTF-16 for the wide (SQLWCHAR) calls and values.

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/DbError.h"
#include "platform/CodePage.h"

namespace trovix::db::odbc {

// An ODBC handle freed with SQLFreeHandle when it goes.
class Handle {
public:
    Handle() = default;
    Handle(SQLSMALLINT type, SQLHANDLE h) : type_(type), h_(h) {}
    ~Handle() { Reset(); }
    Handle(Handle&& o) noexcept : type_(o.type_), h_(o.h_) { o.h_ = SQL_NULL_HANDLE; }
    Handle& operator=(Handle&& o) noexcept {
        if (this != &o) {
            Reset();
            type_ = o.type_;
            h_ = o.h_;
            o.h_ = SQL_NULL_HANDLE;
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    SQLHANDLE Get() const noexcept { return h_; }
    SQLSMALLINT Type() const noexcept { return type_; }
    explicit operator bool() const noexcept { return h_ != SQL_NULL_HANDLE; }
    void Reset() {
        if (h_ != SQL_NULL_HANDLE) SQLFreeHandle(type_, h_);
        h_ = SQL_NULL_HANDLE;
    }

private:
    SQLSMALLINT type_ = 0;
    SQLHANDLE h_ = SQL_NULL_HANDLE;
};

struct Diag {
    std::string SqlState;
    std::int64_t Native = 0;
    std::string Message;  // every record, "; "-joined
};

// The diagnostic records of a handle after a call.
Diag ReadDiag(SQLSMALLINT type, SQLHANDLE h);

// The first diagnostic record of a statement that reports an error rather
// than a warning (any SQLSTATE outside classes 00 and 01 and IM), after a
// call that returned SQL_SUCCESS_WITH_INFO: FreeTDS answers a text it could
// not convert into the server's character set that way (HY000, 2402) and
// sends the value empty. As a DbError "<what>: <that record's message>"
// with its parameter row (0-based, -1 when the record names none that lies
// within `rows`); nothing when every record is a warning.
std::optional<DbError> ErrorAmongInfo(SQLHSTMT h, std::string_view what, std::size_t rows);

// The category of an ODBC SQLSTATE: the layer's mapping, with the timeouts
// (HYT00, HYT01) and the communication-link states as a lost or unreachable
// server.
DbErrorCategory OdbcCategory(std::string_view sqlState);

// A DbError of the handle's diagnostics: "<what>: <driver's message>".
DbError MakeError(SQLSMALLINT type, SQLHANDLE h, std::string_view what, std::int64_t failedRow = -1);

// Throws MakeError when rc is not a success.
inline void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h, std::string_view what) {
    if (!SQL_SUCCEEDED(rc)) throw MakeError(type, h, what);
}

// UTF-16 text of the wide calls and values (SQLWCHAR is 16 bits under
// unixODBC) as UTF-8.
using trovix::ToUtf16;
inline std::string FromUtf16(const char16_t* s, std::size_t units) {
    return trovix::FromUtf16(std::u16string_view(s, units));
}

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC with 16-bit SQLWCHAR is required");

}  // namespace trovix::db::odbc
