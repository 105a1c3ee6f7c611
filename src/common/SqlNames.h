#pragma once
// Names of tables, columns, triggers, indexes and generators written into
// SQL text. Every name that comes from a catalogue goes through QuoteName
// before it is put into a statement, so that no name - whatever characters
// it holds - can change what the statement does (a name inside a string
// literal goes through catalogue::SqlStringLiteral, schema/CatalogueSql.h).
//
// Per system:
//   Firebird/InterBase, dialect 3: a plain upper-case identifier
//     ([A-Z][A-Z0-9_$]*, not a reserved word) stands as it is; every other
//     name is written in double quotes with inner double quotes doubled.
//   Firebird/InterBase, dialect 1 (and 2): double quotes make a string, not
//     a name, so only plain names can be written at all.
//   Oracle: plain is [A-Z][A-Z0-9_$#]*; a quoted name cannot hold a double
//     quote.
//   MS SQL Server: plain is [A-Za-z_][A-Za-z0-9_@$#]*; others in double
//     quotes (sessions run with QUOTED_IDENTIFIER ON), inner quotes doubled.
//   Any system: an empty name, or one holding NUL or a line break, cannot be
//   written.
//
// Pure functions; safe from any thread.

#include <string>
#include <string_view>

#include "common/DbKind.h"

namespace trovix {

// The dialect assumed where none is known (every system but Firebird 1/2).
inline constexpr int kDefaultSqlDialect = 3;

// True when the name is written as it is on that system: the identifier
// form above and not one of the reserved words that a table or column could
// plausibly be named (ORDER, USER, DATE, ...).
bool IsPlainName(DbKind kind, std::string_view name);

// True when the name can be written into that system's SQL; otherwise
// false and, when `why` is given, the reason in words for the operator.
bool CanExpressName(DbKind kind, int sqlDialect, std::string_view name, std::string* why = nullptr);

// The name as it stands in a statement. Throws std::invalid_argument with
// the reason when CanExpressName is false.
std::string QuoteName(DbKind kind, int sqlDialect, std::string_view name);

// The name in double quotes with inner double quotes doubled, plain or not
// (the column lists towards Oracle and MS SQL Server, which keep the exact
// case of every name). The caller makes sure the name can be expressed.
std::string QuotedIdentifier(std::string_view name);

}  // namespace trovix
