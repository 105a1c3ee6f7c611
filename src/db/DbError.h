#pragma once
// The one error type of the data-access layer. It carries the server's own
// message text unchanged (callers search it, e.g. for a lost connection), the
// native error code and, for an array execution, the failing row when the
// driver can tell.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace trovix::db {

class DbError : public std::runtime_error {
public:
    explicit DbError(const std::string& message, std::int64_t nativeCode = 0,
                     std::string sqlState = {}, std::int64_t failedRow = -1)
        : std::runtime_error(message),
          nativeCode_(nativeCode),
          sqlState_(std::move(sqlState)),
          failedRow_(failedRow) {}

    std::int64_t NativeCode() const noexcept { return nativeCode_; }
    const std::string& SqlState() const noexcept { return sqlState_; }
    // 0-based row of an array execution that failed, or -1 when unknown: the
    // index into the parameter arrays, so an execution from offset 100 that
    // fails at its first row reports 100.
    std::int64_t FailedRow() const noexcept { return failedRow_; }

private:
    std::int64_t nativeCode_;
    std::string sqlState_;
    std::int64_t failedRow_;
};

}  // namespace trovix::db
