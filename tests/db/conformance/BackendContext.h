#pragma once
// What the driver conformance suite needs to know of a backend: how to reach
// an empty database of its own, how to spell each column kind in DDL, which
// field type code that kind must come back with, and what the backend cannot
// do (a kind it lacks, the resolution of its times, whether it can name the
// failing row of an array execution). Each backend's test file instantiates
// the suite with its contexts:
//
//   INSTANTIATE_TEST_SUITE_P(Firebird, DriverConformance,
//                            ::testing::Values(BackendFactory{"Embedded", &MakeX}), BackendName);

#include <cstdint>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "db/Connection.h"
#include "db/FieldType.h"

namespace trovix::test {

enum class ColumnKind {
    Int16,
    Int32,
    Int64,
    Decimal,    // NUMERIC with 4 decimals where the backend has exact decimals
    Double,
    FixedChar,  // CHAR(10)
    VarChar,    // VARCHAR(60)
    Date,
    Time,
    TimeStamp,
    Memo,       // long text
    Blob,       // long binary
    Boolean,
};

class BackendContext {
public:
    virtual ~BackendContext() = default;

    // An open connection to a database that is empty and this test's alone.
    virtual db::Connection& Conn() = 0;
    // A second connection to the same database.
    virtual std::unique_ptr<db::Connection> OpenAnother() = 0;

    // DDL type of a kind; "" when the backend has no such type.
    virtual std::string TypeName(ColumnKind kind) const = 0;
    // Field type code a column of that kind is reported with.
    virtual TFieldType ExpectedType(ColumnKind kind) const = 0;
    // Decimals of ColumnKind::Decimal and its largest magnitude as text.
    virtual int DecimalScale() const { return 4; }
    virtual std::string DecimalMax() const { return "99999999999999.9999"; }
    // Finest date-time step the backend keeps, in 100 ns ticks.
    virtual std::int64_t TimeResolutionTicks() const = 0;
    // Whether TIMESTAMP-kind columns keep a fraction of the second and dates
    // before 1900 (some legacy types do not).
    virtual bool HasWideDates() const { return true; }
    // Whether an array execution names its failing row in DbError::FailedRow.
    virtual bool ReportsFailedRow() const = 0;
    // Column text that holds non-Latin text in the database's own encoding.
    virtual bool StoresCyrillic() const { return true; }
};

// Thrown by a factory when its backend cannot run here (no server for the
// run); the suite then skips the case and says why.
struct BackendUnavailable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct BackendFactory {
    const char* Name;
    std::unique_ptr<BackendContext> (*Make)();
};

inline void PrintTo(const BackendFactory& f, std::ostream* os) { *os << f.Name; }

inline std::string BackendName(const ::testing::TestParamInfo<BackendFactory>& info) {
    return info.param.Name;
}

}  // namespace trovix::test
