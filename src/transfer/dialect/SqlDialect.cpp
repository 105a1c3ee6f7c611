/*
 * Holds the parts of the dialect that every system shares. MakeDialect picks the object for a DB
 * kind. The base class then builds names, insert statements, parameter declarations, the
 * conditions that ParentsFirstSql puts together, and the literals of data scripts. Every name goes
 * through Quote, which uses the kind and SQL dialect given at construction. ValueLiteral reads one
 * row of a parameter's column buffer and chooses its form by storage kind, handing timestamps and
 * bytes to the subclass's TimestampLiteral and BytesLiteral.
 */
#include "transfer/dialect/SqlDialect.h"

#include "common/SqlNames.h"
#include "db/DateTime.h"
#include "db/ValueConvert.h"
#include "platform/Text.h"
#include "schema/CatalogueSql.h"
#include "schema/Lists.h"
#include "transfer/Report.h"
#include "transfer/Strings.h"

namespace trovix {

namespace {

// Writes two upper-case hex digits per byte, high nibble first: byte 0xA5 gives "A5". The cast to
// unsigned char keeps bytes above 0x7F in the table's range 0..15. An empty input gives an empty
// text.
std::string HexDigits(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        out += kDigits[static_cast<unsigned char>(c) >> 4];
        out += kDigits[static_cast<unsigned char>(c) & 0x0F];
    }
    return out;
}

}  // namespace

std::unique_ptr<TSqlDialect> MakeDialect(DbKind kind, int sqlDialect) {
    // Kind tests come before the fallback: every kind other than Oracle and MS SQL Server reaches
    // the Firebird factory, which is also handed the kind itself.
    if (kind == kDbKindOracle) return MakeOracleDialect(sqlDialect);
    if (kind == kDbKindMsSql) return MakeMsSqlDialect(sqlDialect);
    return MakeFirebirdDialect(kind, sqlDialect);
}

std::string TSqlDialect::Quote(std::string_view name) const { return QuoteName(kind_, sqlDialect_, name); }

bool TSqlDialect::CanExpress(std::string_view name, std::string* why) const {
    return CanExpressName(kind_, sqlDialect_, name, why);
}

std::string TSqlDialect::StringLiteral(std::string_view text) { return catalogue::SqlStringLiteral(text); }

std::string TSqlDialect::RootCondition(const std::string& row, const std::vector<std::string>& childColumns,
                                       const std::vector<std::string>& parentColumns) const {
    std::string nulls, self;
    for (std::size_t i = 0; i < childColumns.size(); ++i) {
        const std::string c = row + "." + Quote(childColumns[i]);
        nulls += (nulls.empty() ? "" : " OR ") + c + " IS NULL";
        self += (self.empty() ? "" : " AND ") + c + " = " + row + "." + Quote(parentColumns[i]);
    }
    return "(" + nulls + " OR (" + self + "))";
}

// For one column the result is "(r.c <> r.p OR r.p IS NULL)". A null parent column makes <>
// unknown, so the IS NULL term keeps such rows. Terms of several columns are joined by OR, so any
// differing column is enough.
std::string TSqlDialect::NotSelfCondition(const std::string& row, const std::vector<std::string>& childColumns,
                                          const std::vector<std::string>& parentColumns) const {
    std::string differs;
    for (std::size_t i = 0; i < childColumns.size(); ++i) {
        const std::string c = row + "." + Quote(childColumns[i]), p = row + "." + Quote(parentColumns[i]);
        differs += (differs.empty() ? "" : " OR ") + c + " <> " + p + " OR " + p + " IS NULL";
    }
    return "(" + differs + ")";
}

// Child names are quoted, but parentNames are put in exactly as given, after `parent` and a dot.
// The terms are joined by AND; empty lists give an empty text.
std::string TSqlDialect::JoinCondition(const std::string& row, const std::vector<std::string>& childColumns,
                                       const std::string& parent, const std::vector<std::string>& parentNames) const {
    std::string on;
    for (std::size_t i = 0; i < childColumns.size(); ++i)
        on += (on.empty() ? "" : " AND ") + row + "." + Quote(childColumns[i]) + " = " + parent + "." + parentNames[i];
    return on;
}

// Quote may leave a name bare where the system allows it. Only then is it wrapped by
// QuotedIdentifier; a name that Quote already put in double quotes is returned as it is.
std::string TSqlDialect::QuotedAlways(std::string_view name) const {
    std::string quoted = Quote(name);
    return quoted.front() != '"' ? QuotedIdentifier(quoted) : quoted;
}

std::string TSqlDialect::GeneratorNotRead(const std::string& name, const std::string& missing) const {
    return FormatText(strings::kGeneratorNotRead, {name, missing});
}

std::string TSqlDialect::ColumnList(const std::vector<std::string>& names) const {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ',';
        out += ColumnName(names[i]);
    }
    return out;
}

std::vector<std::string> TSqlDialect::InsertParamNames(const std::vector<std::string>& targetNames) {
    // A name that is a parameter name of its own stands after "Val_"; any
    // other gets "Val_C" and its column number, unique in the statement
    // (parameter names are compared without regard to letter case).
    auto isParamName = [](std::string_view n) {
        if (n.empty()) return false;
        for (const char c : n) {
            const bool ascii = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                               c == '_' || c == '$';
            if (!ascii) return false;
        }
        return true;
    };
    std::vector<std::string> out(targetNames.size());
    std::vector<std::string> taken;
    auto isTaken = [&taken](std::string_view n) {
        for (const std::string& t : taken)
            if (IEquals(t, n)) return true;
        return false;
    };
    // Example: {"ID", "Name X", "id"}. "ID" takes Val_ID. "Name X" has a blank, so it waits. "id"
    // would make Val_id, which counts as taken because letter case is ignored. The second pass
    // then gives Val_C2 and Val_C3. Every plain name claims its form before any numbered one is
    // made, so a column literally named C2 keeps Val_C2 and the numbered name becomes Val_C2_.
    for (std::size_t i = 0; i < targetNames.size(); ++i) {
        if (!isParamName(targetNames[i]) || isTaken("Val_" + targetNames[i])) continue;
        out[i] = "Val_" + targetNames[i];
        taken.push_back(out[i]);
    }
    for (std::size_t i = 0; i < targetNames.size(); ++i) {
        if (!out[i].empty()) continue;
        std::string n = "Val_C" + std::to_string(i + 1);
        while (isTaken(n)) n += '_';
        out[i] = n;
        taken.push_back(n);
    }
    return out;
}

std::string TSqlDialect::InsertStatement(std::string_view table, const std::vector<std::string>& targetNames) const {
    const std::vector<std::string> params = InsertParamNames(targetNames);
    std::string placeholders;
    // Placeholders follow the order of targetNames, so parameter i binds column i of ColumnList.
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (i > 0) placeholders += ',';
        placeholders += ":" + params[i];
    }
    return "INSERT INTO " + Quote(table) + "(\r\n" + ColumnList(targetNames) + ") values (\r\n" + placeholders + ")";
}

// The declared type (and size) of the parameter of a source column: strings
// with their size, blobs as ftBlob, timestamps as ftDateTime towards Oracle
// and MS SQL from Firebird/InterBase and as ftTimeStamp the other way
// (undeclared otherwise), every other column its own type. Every parameter
// carries the column's precision and scale.
void TSqlDialect::DeclareParam(db::Param& param, const db::ColumnDesc& column, const TSqlDialect& source) const {
    // The size is reset first, so that only string parameters end up with one. A size left from an
    // earlier declaration of the same parameter does not survive.
    param.SetSize(0);
    // A decimal reaches the target exactly only with its digits declared.
    param.SetPrecision(column.Precision);
    param.SetScale(column.Scale);
    if (column.Type == ftString) {
        param.SetType(ftString);
        param.SetSize(column.Size);
    } else if (IsBlobType(column.Type)) {
        param.SetType(ftBlob);
    } else if (column.Type == ftTimeStamp) {
        if (source.IsFirebird() && !IsFirebird())
            param.SetType(ftDateTime);
        else if (!source.IsFirebird() && IsFirebird())
            param.SetType(ftTimeStamp);
        else
            param.SetType(ftUnknown);
    } else {
        param.SetType(column.Type);
    }
}

std::vector<std::string> TSqlDialect::TriggerScriptLines(std::string_view source) const {
    // A stored definition may carry its own line breaks: each becomes a line.
    std::vector<std::string> lines = SplitLines(source);
    // An empty source still gives one empty line, so that BlockEndLine never stands as the only
    // line.
    if (lines.empty()) lines.emplace_back();
    if (std::string end = BlockEndLine(); !end.empty()) lines.push_back(std::move(end));
    return lines;
}

bool TSqlDialect::IndexComesWithTable(const TIndex& index) const { return index.Primary; }

std::string TSqlDialect::ValueLiteral(const db::Param& p, std::size_t row) const {
    const db::ColumnBuffer& v = p.Values();
    // A row beyond the buffer is written as NULL, the same as a null value.
    if (row >= v.Rows() || v.IsNull(row)) return "NULL";
    const TFieldType type = p.Type();
    switch (v.Kind()) {
        case Storage::Int64:
            // A boolean is held as an integer, so it goes to BooleanLiteral, which writes the
            // integer unless a subclass chooses otherwise.
            if (type == ftBoolean) return BooleanLiteral(v.Int(row));
            return std::to_string(v.Int(row));
        case Storage::Double: return db::FormatDouble(v.Double(row));
        case Storage::DateTime: {
            const std::int64_t ticks = v.Int(row);
            // Times and dates are plain quoted strings; only full timestamps go through the
            // system's TimestampLiteral.
            if (type == ftTime) return catalogue::SqlStringLiteral(db::FormatTicks(ticks, false, true));
            if (type == ftDate) return catalogue::SqlStringLiteral(db::FormatTicks(ticks, true, false));
            return TimestampLiteral(db::FormatTicks(ticks));
        }
        case Storage::Text:
            // BCD values are held as text and written without quotes, as a numeric literal.
            if (type == ftBCD || type == ftFMTBcd) return std::string(v.Bytes(row));
            return catalogue::SqlStringLiteral(v.Bytes(row));
        case Storage::Bytes: return BytesLiteral(HexDigits(v.Bytes(row)));
    }
    // Reached only for a storage kind the switch does not list.
    return "NULL";
}

}  // namespace trovix
