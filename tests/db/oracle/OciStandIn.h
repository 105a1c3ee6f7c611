#pragma once
// A stand-in for the Oracle client library, built as libclntsh.so for the
// driver's tests. It exports the OCI entry points the driver calls, answers
// them from what the test prepared (result sets, failures) and records every
// call, and it keeps the rows of executed DML as pending until a commit, so
// that a test sees what a failed execution left behind. It checks call
// sequences and data paths only: it parses no SQL beyond the first word.
//
// Thread rules: the test thread prepares and reads; the driver's calls are
// serialised by one mutex.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ocistandin {

struct Column {
    std::string Name;
    std::uint16_t Type = 1;  // SQLT_ code as the server describes it
    std::uint16_t Size = 0;
    std::int16_t Precision = 0;
    std::int8_t Scale = 0;
    std::uint8_t Form = 1;  // SQLCS_IMPLICIT, or 2 for national text
    bool Nullable = true;
};

// A cell as the server holds it: NUMBER as decimal text, text as bytes of the
// client character set, DATE as its 7 bytes, TIMESTAMP as
// "YYYY-MM-DD hh:mm:ss.nnnnnnnnn", LOBs and RAW as their bytes; nullopt is NULL.
using Cell = std::optional<std::string>;
using Row = std::vector<Cell>;

void Reset();
// Every call so far, one line each ("OCIStmtExecute iters=3 mode=128", ...).
std::vector<std::string> Calls();

// A query whose text contains sqlPart answers with these columns and rows.
void AddResult(const std::string& sqlPart, std::vector<Column> columns, std::vector<Row> rows);
// The next execution of a statement containing sqlPart fails with ORA-code.
void FailExecute(const std::string& sqlPart, int code, const std::string& message);
// The next execution of a statement containing sqlPart runs until OCIBreak
// is called while it runs, then fails with ORA-01013.
void BlockExecute(const std::string& sqlPart);
// Server attach fails with ORA-code.
void FailAttach(int code, const std::string& message);
// A row of a statement containing sqlPart whose bind at bindPos (1-based)
// holds `value` fails with ORA-code.
void FailRowWhere(const std::string& sqlPart, unsigned bindPos, const std::string& value, int code,
                  const std::string& message);

// Rows of executed statements containing sqlPart, each value decoded as text
// ("NULL", decimal numbers, "YYYY-MM-DD hh:mm:ss[.nnnnnnnnn]", raw bytes).
std::vector<std::vector<std::string>> Pending(const std::string& sqlPart);
std::vector<std::vector<std::string>> Committed(const std::string& sqlPart);

}  // namespace ocistandin
