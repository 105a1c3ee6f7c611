#pragma once
// What the operator reads, below the windows so that the main window and the
// command line show the same: the time-stamped line of the process
// information pane, the error line, the table report of a target table, and
// the formats of the texts in Strings.h.
//
// Thread rules: pure functions; callable from any thread.

#include <chrono>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/DbKind.h"
#include "db/FieldType.h"

namespace trovix {

class TTblList;

// Fills a text of Strings.h: every "%s" and "%d" takes the next argument
// (already rendered as text), "%%" gives "%". Missing arguments leave the
// directive as it stands.
std::string FormatText(std::string_view format, std::initializer_list<std::string_view> args);
inline std::string Num(std::int64_t value) { return std::to_string(value); }
// START WITH of an Oracle sequence that continues after `lastValue`, the last
// value its source handed out (a generator's or sequence's current value).
inline std::string SequenceStart(std::int64_t lastValue) {
    return Num(lastValue < INT64_MAX ? lastValue + 1 : lastValue);
}

// The local date and time as the line's time stamp: "dd.mm.yyyy h:mm:ss"
// (day and month with two digits, the hour without a leading zero).
std::string LineTimeStamp(std::chrono::system_clock::time_point at);

// A line of the pane and of the log file: "[" + time stamp + "]:   " + text.
// A text that is empty once blanks and control characters are trimmed gives
// an empty line without time stamp; otherwise the text is kept unchanged.
std::string InfoLine(std::string_view text,
                     std::chrono::system_clock::time_point at = std::chrono::system_clock::now());

// The text of an error line (before its time stamp): "Ошибка: " + " " +
// operation + ":  " + message, or only up to the operation without an error.
std::string ErrorLineText(std::string_view operation, const std::exception* error);

// The type name the report shows for a field type code.
std::string DataTypeName(int fieldType);

// The report of one target table, line by line: columns with their type
// names, triggers, the generators they use under the heading of the target's
// kind, indexes. A name the list lacks gives one "not found" line.
std::vector<std::string> GetTableInfo(const TTblList& targetTables, DbKind targetKind,
                                      std::string_view name);

}  // namespace trovix
