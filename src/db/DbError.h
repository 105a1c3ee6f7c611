#pragma once
// The one error type of the data-access layer. It carries the server's own
// message text unchanged, the native error code, the SQLSTATE, a category
// that the driver sets from those codes (callers decide by the category, not
// by searching the text) and, for an array execution, the failing row when
// the driver can tell.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace trovix::db {

enum class DbErrorCategory {
    Other,
    // The link to the server is gone: no later statement on this connection
    // can succeed.
    ConnectionLost,
    // A row broke a unique, primary or foreign key, a check or a NOT NULL
    // rule; the connection is fine.
    ConstraintViolation,
    // The statement was cancelled on request (DriverConnection::Cancel).
    Cancelled,
    // The statement waited for rows (or an object) that another connection
    // holds longer than the connection's lock wait allows (LockTimeout);
    // nothing of the statement stays, the transaction is still usable.
    LockWait,
    // The database could not read or write its own files (a full disk, a
    // failing device). The link is fine; an embedded engine may keep the
    // pages it could not write and fail every later write of the same
    // attachment until the attachment is opened again.
    StorageFailed,
};

std::string_view CategoryName(DbErrorCategory category);

// The category an SQLSTATE stands for: class 08 (connection exception) is a
// lost connection, class 23 a constraint violation, HY008 and 57014 a
// cancelled statement; anything else, and an empty state, is Other.
DbErrorCategory CategoryOfSqlState(std::string_view sqlState);

class DbError : public std::runtime_error {
public:
    explicit DbError(const std::string& message, std::int64_t nativeCode = 0,
                     std::string sqlState = {}, std::int64_t failedRow = -1,
                     DbErrorCategory category = DbErrorCategory::Other)
        : std::runtime_error(message),
          nativeCode_(nativeCode),
          sqlState_(std::move(sqlState)),
          failedRow_(failedRow),
          category_(category) {}

    std::int64_t NativeCode() const noexcept { return nativeCode_; }
    const std::string& SqlState() const noexcept { return sqlState_; }
    // 0-based row of an array execution that failed, or -1 when unknown: the
    // index into the parameter arrays, so an execution from offset 100 that
    // fails at its first row reports 100.
    std::int64_t FailedRow() const noexcept { return failedRow_; }
    DbErrorCategory Category() const noexcept { return category_; }
    bool ConnectionLost() const noexcept { return category_ == DbErrorCategory::ConnectionLost; }

    // The same error reported for another row.
    DbError WithFailedRow(std::int64_t row) const {
        return DbError(what(), nativeCode_, sqlState_, row, category_);
    }

private:
    std::int64_t nativeCode_;
    std::string sqlState_;
    std::int64_t failedRow_;
    DbErrorCategory category_;
};

inline std::string_view CategoryName(DbErrorCategory category) {
    switch (category) {
        case DbErrorCategory::ConnectionLost: return "connection lost";
        case DbErrorCategory::ConstraintViolation: return "constraint violation";
        case DbErrorCategory::Cancelled: return "cancelled";
        case DbErrorCategory::LockWait: return "lock wait";
        case DbErrorCategory::StorageFailed: return "storage failed";
        case DbErrorCategory::Other: break;
    }
    return "other";
}

inline DbErrorCategory CategoryOfSqlState(std::string_view sqlState) {
    if (sqlState.size() != 5) return DbErrorCategory::Other;
    if (sqlState.starts_with("08")) return DbErrorCategory::ConnectionLost;
    if (sqlState.starts_with("23")) return DbErrorCategory::ConstraintViolation;
    if (sqlState == "HY008" || sqlState == "57014") return DbErrorCategory::Cancelled;
    return DbErrorCategory::Other;
}

}  // namespace trovix::db
