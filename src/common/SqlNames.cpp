#include "common/SqlNames.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "common/Strings.h"

namespace trovix {

namespace {

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reserved words that a table or column could plausibly be named, per
// system, sorted for binary search. Quoting a word that is not reserved on
// some version does no harm (an upper-case quoted name is the same name), so
// the lists lean towards including a word.
constexpr std::array<std::string_view, 66> kFirebirdReserved = {
    "ADD",      "ALL",       "ALTER",     "AND",      "AS",        "BEGIN",     "BETWEEN",  "BY",
    "CASE",     "CHAR",      "CHARACTER", "CHECK",    "COLUMN",    "COUNT",     "CREATE",   "CURRENT",
    "CURSOR",   "DATE",      "DAY",       "DECIMAL",  "DEFAULT",   "DELETE",    "DISTINCT", "DROP",
    "ELSE",     "END",       "FROM",      "FULL",     "GROUP",     "HAVING",    "HOUR",     "IN",
    "INDEX",    "INSERT",    "INTEGER",   "INTO",     "IS",        "JOIN",      "KEY",      "LEFT",
    "LIKE",     "MINUTE",    "MONTH",     "NOT",      "NULL",      "OF",        "ON",       "OR",
    "ORDER",    "POSITION",  "RIGHT",     "ROWS",     "SECOND",    "SELECT",    "SET",      "TABLE",
    "TIME",     "TIMESTAMP", "TRIGGER",   "UPDATE",   "USER",      "VALUE",     "VALUES",   "VIEW",
    "WHERE",    "YEAR",
};

constexpr std::array<std::string_view, 56> kOracleReserved = {
    "ACCESS",  "ADD",      "ALL",      "ALTER",   "AND",      "AS",     "BETWEEN", "BY",
    "CHAR",    "CHECK",    "COLUMN",   "COMMENT", "CONNECT",  "CREATE", "CURRENT", "DATE",
    "DEFAULT", "DELETE",   "DISTINCT", "DROP",    "ELSE",     "FILE",   "FROM",    "GROUP",
    "HAVING",  "IN",       "INDEX",    "INSERT",  "INTEGER",  "INTO",   "IS",      "LEVEL",
    "LIKE",    "LOCK",     "MODE",     "NOT",     "NULL",     "NUMBER", "OF",      "ON",
    "OR",      "ORDER",    "RAW",      "ROW",     "ROWID",    "ROWNUM", "ROWS",    "SELECT",
    "SESSION", "SET",      "SIZE",     "TABLE",   "UPDATE",   "USER",   "VALUES",  "VIEW",
};

// MS SQL Server compares names without regard to letter case: the list is in
// upper case and the name is upper-cased before the search.
constexpr std::array<std::string_view, 54> kMsSqlReserved = {
    "ADD",     "ALL",      "ALTER",    "AND",      "AS",       "BEGIN",    "BETWEEN", "BY",
    "CASE",    "CHECK",    "COLUMN",   "CREATE",   "CROSS",    "CURRENT",  "CURSOR",  "DEFAULT",
    "DELETE",  "DISTINCT", "DROP",     "ELSE",     "END",      "EXEC",     "FILE",    "FROM",
    "FULL",    "FUNCTION", "GROUP",    "HAVING",   "IDENTITY", "IN",       "INDEX",   "INSERT",
    "INTO",    "IS",       "JOIN",     "KEY",      "LEFT",     "LIKE",     "NOT",     "NULL",
    "OF",      "ON",       "OR",       "ORDER",    "PLAN",     "RIGHT",    "SELECT",  "SET",
    "TABLE",   "TRIGGER",  "UPDATE",   "USER",     "VALUES",   "VIEW",
};

static_assert(std::is_sorted(kFirebirdReserved.begin(), kFirebirdReserved.end()));
static_assert(std::is_sorted(kOracleReserved.begin(), kOracleReserved.end()));
static_assert(std::is_sorted(kMsSqlReserved.begin(), kMsSqlReserved.end()));

template <std::size_t N>
bool Contains(const std::array<std::string_view, N>& words, std::string_view word) {
    return std::binary_search(words.begin(), words.end(), word);
}

bool HasControlChar(std::string_view name) {
    return name.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos;
}

// The identifier form of the system, reserved words aside.
bool HasIdentifierShape(DbKind kind, std::string_view name) {
    if (name.empty()) return false;
    if (kind == kDbKindMsSql) {
        const char f = name.front();
        if (!(IsUpper(f) || IsLower(f) || f == '_')) return false;
        for (const char c : name)
            if (!(IsUpper(c) || IsLower(c) || IsDigit(c) || c == '_' || c == '@' || c == '$' || c == '#'))
                return false;
        return true;
    }
    const bool oracle = kind == kDbKindOracle;
    if (!IsUpper(name.front())) return false;
    for (const char c : name)
        if (!(IsUpper(c) || IsDigit(c) || c == '_' || c == '$' || (oracle && c == '#'))) return false;
    return true;
}

std::string AsciiUpper(std::string_view name) {
    std::string s(name);
    for (char& c : s)
        if (IsLower(c)) c = static_cast<char>(c - 'a' + 'A');
    return s;
}

}  // namespace

bool IsPlainName(DbKind kind, std::string_view name) {
    if (!HasIdentifierShape(kind, name)) return false;
    if (kind == kDbKindMsSql) return !Contains(kMsSqlReserved, AsciiUpper(name));
    if (kind == kDbKindOracle) return !Contains(kOracleReserved, name);
    return !Contains(kFirebirdReserved, name);
}

bool CanExpressName(DbKind kind, int sqlDialect, std::string_view name, std::string* why) {
    auto refuse = [why](std::string reason) {
        if (why) *why = std::move(reason);
        return false;
    };
    if (name.empty()) return refuse(strings::kNameEmpty);
    if (HasControlChar(name)) return refuse(strings::kNameControlChar);
    // Without quotes the server takes an identifier-shaped name as it is (a
    // reserved word of a newer version is the server's to judge); any other
    // name would need the quotes these dialects do not have.
    if (IsFirebirdKind(kind) && sqlDialect < 3 && !HasIdentifierShape(kind, name))
        return refuse(strings::kNameNeedsQuotesDialectStart + std::to_string(sqlDialect) +
                      strings::kNameNeedsQuotesDialectEnd);
    if (kind == kDbKindOracle && name.find('"') != std::string_view::npos) return refuse(strings::kNameOracleQuote);
    return true;
}

std::string QuotedIdentifier(std::string_view name) {
    std::string out = "\"";
    for (const char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

std::string QuoteName(DbKind kind, int sqlDialect, std::string_view name) {
    std::string why;
    if (!CanExpressName(kind, sqlDialect, name, &why))
        throw std::invalid_argument(std::string(strings::kNameCannotBeWritten) + "\"" + std::string(name) + "\": " + why);
    if (IsPlainName(kind, name) || (IsFirebirdKind(kind) && sqlDialect < 3)) return std::string(name);
    return QuotedIdentifier(name);
}

}  // namespace trovix
