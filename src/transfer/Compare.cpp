/*
 * Decides whether each source table can be copied into the same-named target table and gathers the
 * lines told about its columns. CheckColumns walks the source columns in order: it resolves each
 * target name, skips hex-coded columns, refuses a missing column or a type outside its family, and
 * asks ColumnFit whether values round or lose time precision; the first refusal ends the walk.
 * GetEqualFields stores the verdict in each target's Compatible flag after NameRefusal also checks
 * every name the copy would use, and IsTableCompatible later reads that flag.
 */
#include "transfer/Compare.h"

#include <algorithm>

#include "common/SqlNames.h"
#include "platform/Text.h"
#include "schema/Lists.h"
#include "transfer/ColumnFit.h"
#include "transfer/ColumnRules.h"
#include "transfer/Report.h"
#include "transfer/Strings.h"

namespace trovix {

namespace {

// Groups types that may meet each other: 1 long data, 2 small integers, 3 date-times. 0 means no
// family, so such a type matches only an identical type, through the equality test in
// CheckColumns.
int Family(TFieldType t) {
    switch (t) {
        case ftBlob:
        case ftMemo:
        case ftOraBlob:
        // Oracle's CLOB: the product's long text there, a memo elsewhere.
        case ftOraClob: return 1;
        case ftSmallint:
        case ftInteger: return 2;
        case ftDateTime:
        case ftTimeStamp: return 3;
        default: return 0;
    }
}

bool IsFirebirdOrOracle(DbKind kind) { return kind == kDbKindFirebird || kind == kDbKindOracle; }

// A byte column that the copy turns into hexadecimal text towards Oracle
// and back into bytes from it (_CARTAB.PASSW, ...): its two sides differ in
// type by design, and a table refused for it could never be copied.
bool ConvertedAsHexText(DbKind sourceKind, DbKind targetKind, std::string_view table, std::string_view column) {
    // Exactly one side must be Oracle: Oracle to Oracle, and two non-Oracle systems, keep the same
    // form on both sides.
    return (sourceKind == kDbKindOracle) != (targetKind == kDbKindOracle) && IsHexTextColumn(table, column);
}

}  // namespace

bool SameTypeFamily(TFieldType a, TFieldType b) {
    const int f = Family(a);
    return f != 0 && f == Family(b);
}

bool IsHexCodedColumn(DbKind sourceKind, DbKind targetKind, std::string_view table,
                      std::string_view column) {
    // Only Firebird and Oracle qualify here, in either order or the same on both sides;
    // CheckColumns adds the requirement that the kinds differ.
    if (!IsFirebirdOrOracle(sourceKind) || !IsFirebirdOrOracle(targetKind)) return false;
    static const struct {
        const char* Table;
        const char* Column;
    } kColumns[] = {
        {"CARTAB", "PASSW"},        {"CARTAB", "RIGHTMASK"}, {"CLIDOORACCESS", "DOORS"},
        {"PASSOFFICE", "PASSW"},    {"PASSOFFICE", "RIGHTS"},
    };
    const std::string t = UpperUtf8(table), c = UpperUtf8(column);
    for (const auto& h : kColumns)
        if (t == h.Table && c == h.Column) return true;
    return false;
}

std::string NameRefusal(const TTbl* source, const TTbl& target, SqlSide sourceSide, SqlSide targetSide) {
    std::string why;
    // why is first filled by CanExpressName with its reason, then rewritten into the full message
    // that the caller returns.
    auto refused = [&why](const SqlSide& side, std::string_view name, const char* sideText) {
        if (CanExpressName(side.Kind, side.Dialect, name, &why)) return false;
        why = FormatText(strings::kNameRefusedFormat, {name, sideText, why});
        return true;
    };
    // The checks run in a fixed order, and the first name a side cannot express is reported:
    // source table, target table, each resolved target column, each trigger and its generator on
    // both sides, then every non-primary index.
    if (source && refused(sourceSide, source->Name, strings::kOfSource)) return why;
    if (refused(targetSide, target.Name, strings::kOfTarget)) return why;
    if (source)
        for (const TField& column : source->Fields) {
            const std::string name = ResolveTargetColumn(targetSide.Kind, target.Name, column.Name, &target.Fields);
            if (refused(targetSide, name, strings::kOfTarget)) return why;
        }
    for (const TTrigger& trigger : target.Triggers) {
        if (refused(targetSide, trigger.Name, strings::kOfTarget)) return why;
        if (!trigger.Generator) continue;
        if (refused(sourceSide, trigger.Generator->Name, strings::kOfSource)) return why;
        if (refused(targetSide, trigger.Generator->Name, strings::kOfTarget)) return why;
    }
    for (const TIndex& index : target.Indexes)
        if (!index.Primary && refused(targetSide, index.Name, strings::kOfTarget)) return why;
    return {};
}

TColumnsCheck CheckColumns(const TTbl& source, const TTbl& target, DbKind sourceKind, DbKind targetKind,
                           bool allowRounding) {
    TColumnsCheck check;
    const std::string& name = source.Name;
    for (const TField& column : source.Fields) {
        const std::string targetName = ResolveTargetColumn(targetKind, name, column.Name, &target.Fields);
        const int at = target.Fields.IndexOfName(targetName);
        if (at < 0) {
            check.Refusal = FormatText(strings::kColumnNotInTarget, {column.Name, targetName});
            return check;
        }
        const TField& other = *target.Fields.Item(at);
        // The hex-coded byte columns change their form by design.
        if ((sourceKind != targetKind && IsHexCodedColumn(sourceKind, targetKind, name, other.Name)) ||
            ConvertedAsHexText(sourceKind, targetKind, name, other.Name))
            continue;
        const bool sameKind = column.DataType == other.DataType || SameTypeFamily(column.DataType, other.DataType);
        // Fractional values into an integer column differ in type, yet the
        // target takes them: rounded.
        if (!sameKind && !FractionsIntoInteger(column, other)) {
            check.Refusal = FormatText(strings::kColumnTypesDiffer, {column.Name, FieldTypeName(column.DataType),
                                                                      other.Name, FieldTypeName(other.DataType)});
            return check;
        }
        const TColumnFit fit = ColumnFit(column, other, sourceKind, targetKind);
        const std::string from = ColumnTypeText(column), to = ColumnTypeText(other);
        // A rounding refusal clears the notes gathered so far and sets Rounding, so
        // ColumnReportLines shows the refusal alone.
        if (fit.Fit == TColumnFit::Kind::Rounds && !allowRounding) {
            check.Refusal = FormatText(strings::kColumnWouldRound, {column.Name, from, other.Name, to, fit.What});
            check.Rounding = true;
            check.Notes.clear();
            return check;
        }
        // With rounding allowed, a Rounds fit becomes a note and the column passes; a TimeCoarser
        // fit only ever becomes a note.
        if (fit.Fit == TColumnFit::Kind::Rounds)
            check.Notes.push_back(FormatText(strings::kColumnRounds, {name, column.Name, from, other.Name, to, fit.What}));
        else if (fit.Fit == TColumnFit::Kind::TimeCoarser)
            check.Notes.push_back(
                FormatText(strings::kColumnTimeCoarser, {name, column.Name, from, other.Name, to, fit.What}));
    }
    return check;
}

void GetEqualFields(const std::vector<std::string>& entries, const TTblList& sourceTables,
                    TTblList& targetTables, DbKind sourceKind, DbKind targetKind, int sourceDialect,
                    int targetDialect, bool allowRounding) {
    for (const std::string& name : entries) {
        const TTbl* source = sourceTables.Find(name);
        TTbl* target = targetTables.Find(name);
        if (!source || !target) continue;
        // A source table with no columns skips the column check and keeps whatever Compatible
        // already holds; the name check still runs when that is true.
        if (source->Fields.Count() > 0)
            target->Compatible = ColumnsRefusal(*source, *target, sourceKind, targetKind, allowRounding).empty();
        if (target->Compatible &&
            !NameRefusal(source, *target, {sourceKind, sourceDialect}, {targetKind, targetDialect}).empty())
            target->Compatible = false;
    }
}

std::vector<std::string> ColumnReportLines(const TTblList& sourceTables, const TTblList& targetTables,
                                           DbKind sourceKind, DbKind targetKind, std::string_view name,
                                           bool allowRounding) {
    const TTbl* source = sourceTables.Find(name);
    const TTbl* target = targetTables.Find(name);
    if (!source || !target) return {};
    TColumnsCheck check = CheckColumns(*source, *target, sourceKind, targetKind, allowRounding);
    // Only a rounding refusal becomes a line here; any other refusal returns the notes gathered
    // before it.
    if (check.Rounding) return {strings::kCannotCopyTable + source->Name + check.Refusal};
    return std::move(check.Notes);
}

std::vector<std::string> TableListEntries(const TTblList& sourceTables) {
    std::vector<std::pair<std::string, std::string>> keyed;
    // Pairs of upper-case key and name sort case-insensitively, with the original spelling
    // breaking ties: Abc comes before abc.
    for (const TTbl& t : sourceTables) keyed.emplace_back(UpperUtf8(t.Name), t.Name);
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::string> names;
    for (auto& k : keyed) names.push_back(std::move(k.second));
    return names;
}

bool IsTableCompatible(const TTblList& targetTables, std::string_view name) {
    // An empty target list gives false before any lookup; a missing table also gives false.
    if (targetTables.Count() == 0) return false;
    const TTbl* t = targetTables.Find(name);
    return t && t->Compatible;
}

}  // namespace trovix
