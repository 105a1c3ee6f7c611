/*
 * Holds two fixed tables, column renames per table and byte columns coded as hexadecimal text, and
 * the lookups and conversions built on them. Target names come from Resolve, which tries an exact
 * name in the target, then the rename, then the historic name. SetHexTextParam picks a direction
 * from the two DB kinds and appends one converted row to an array parameter through AppendTo, with
 * BinToHex and HexToBin doing the byte work.
 */
#include "transfer/ColumnRules.h"

#include <stdexcept>

#include "db/ValueConvert.h"
#include "platform/Text.h"
#include "schema/Lists.h"

namespace trovix {

namespace {

// Both rule tables hold ASCII names only. Upper-casing by ASCII rules matches
// what the Windows code pages of the served systems do for them: no
// non-ASCII letter turns into an ASCII one (Unicode would turn the dotless
// i into I and the long s into S).
struct Rename {
    std::string_view Table;
    std::string_view Source;
    std::string_view Target;
};

// Keyed by upper-case table and source column; one table may have several rows (LOGTAB renames
// both TYPE and NUMBER). Targets are returned exactly as spelled here.
constexpr Rename kRenames[] = {
    {"ACTIONTAB", "TYPE", "actiontype"},
    {"ALINKS", "TYPE", "alinkstype"},
    {"CAMERAS", "TYPE", "camtype"},
    {"CASHREGISTER", "NUMBER", "number_"},
    {"CLITAB", "NUMBER", "number_"},
    {"CMDTAB", "TYPE", "cmdtype"},
    {"DEVTAB", "TYPE", "devtype"},
    {"ELINKS", "TYPE", "elinkstype"},
    {"EVENTTAB", "TYPE", "eventtype"},
    {"LOGTAB", "TYPE", "logtype"},
    {"LOGTAB", "NUMBER", "number_"},
    {"SNSTAB", "TYPE", "snstype"},
    {"COMPTAB", "NAME", "compname"},
    {"RULESTAB", "PRIOR", "rulesprior"},
    {"HIS_CARTAB", "NUMBER", "number_"},
    {"RULESTABRES", "PRIOR", "rulesprior"},
};

struct HexColumn {
    std::string_view Table;
    std::string_view Column;
};

constexpr HexColumn kHexColumns[] = {
    {"_CARTAB", "PASSW"},
    {"_CARTAB", "RIGHTMASK"},
    {"_CLIDOORACCESS", "DOORS"},
};

bool IsKnownKind(DbKind kind) { return kind == kDbKindFirebird || kind == kDbKindOracle || kind == kDbKindMsSql; }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Shows at most the first 64 characters of the text, with an ellipsis when cut, and gives the
// pair's position counted from 1.
[[noreturn]] void BadPair(std::string_view text, std::size_t at, std::string_view pair) {
    std::string shown(text.substr(0, 64));
    if (text.size() > 64) shown += "...";
    throw std::invalid_argument("Cannot convert hexadecimal text \"" + shown + "\" to bytes: \"" +
                                std::string(pair) + "\" at position " + std::to_string(at + 1) +
                                " is not a hexadecimal number");
}

void AppendTo(db::Param& param, Storage kind, TFieldType type, std::string_view value) {
    db::ColumnBuffer& b = param.Own();
    // The storage kind may only be switched while the buffer is empty; with rows already in it, a
    // mismatch throws std::logic_error instead of mixing kinds.
    if (b.Kind() != kind) {
        if (b.Rows() != 0)
            throw std::logic_error("Parameter " + param.Name() +
                                   " already holds values of another kind than the hex-text rule "
                                   "binds");
        b.Reset(kind);
    }
    param.SetType(type);
    b.AppendBytes(value);
}

}  // namespace

std::string TargetFieldName(DbKind dbKind, std::string_view table, std::string_view column) {
    if (!IsKnownKind(dbKind)) return std::string(column);
    const std::string upperTable = UpperAscii(table);
    std::string upperColumn;
    // The column is upper-cased only once, and only when the table has at least one rename row.
    for (const Rename& r : kRenames) {
        if (r.Table != upperTable) continue;
        if (upperColumn.empty()) upperColumn = UpperAscii(column);
        if (r.Source == upperColumn) return std::string(r.Target);
    }
    return std::string(column);
}

namespace {

// The historic name of a renamed column (eventtype of EVENTTAB gives TYPE),
// for a source of the newer layout and a target of the older one; empty when
// the column is no renamed one.
std::string HistoricFieldName(DbKind dbKind, std::string_view table, std::string_view column) {
    if (!IsKnownKind(dbKind)) return {};
    const std::string upperTable = UpperAscii(table);
    const std::string upperColumn = UpperAscii(column);
    // Compares against each row's upper-cased target, so eventtype or EVENTTYPE both map back to
    // TYPE.
    for (const Rename& r : kRenames)
        if (r.Table == upperTable && UpperAscii(r.Target) == upperColumn) return std::string(r.Source);
    return {};
}

template <typename HasColumn>
std::string Resolve(DbKind dbKind, std::string_view table, std::string_view sourceColumn, const HasColumn& has) {
    // Example for EVENTTAB: source TYPE into a target having TYPE stays TYPE; into one having only
    // eventtype it becomes eventtype; source eventtype into one having only TYPE is left unchanged
    // by TargetFieldName, so it falls through to the historic TYPE.
    if (has(sourceColumn)) return std::string(sourceColumn);
    std::string renamed = TargetFieldName(dbKind, table, sourceColumn);
    if (renamed != sourceColumn) return renamed;
    // The product's newer layout copied into the older one: the renamed
    // column goes back under its historic name.
    if (std::string historic = HistoricFieldName(dbKind, table, sourceColumn); !historic.empty() && has(historic))
        return historic;
    // When nothing matches, the rename (or the unchanged name) is returned, and the caller's own
    // lookup of it then fails.
    return renamed;
}

}  // namespace

std::string ResolveTargetColumn(DbKind dbKind, std::string_view table, std::string_view sourceColumn,
                                const std::vector<std::string>& targetColumns) {
    return Resolve(dbKind, table, sourceColumn, [&](std::string_view name) {
        for (const std::string& c : targetColumns)
            if (c == name) return true;
        return false;
    });
}

std::string ResolveTargetColumn(DbKind dbKind, std::string_view table, std::string_view sourceColumn,
                                const TFieldList* targetFields) {
    if (!targetFields) return TargetFieldName(dbKind, table, sourceColumn);
    return Resolve(dbKind, table, sourceColumn,
                   [&](std::string_view name) { return targetFields->IndexOfName(name) >= 0; });
}

bool IsHexTextColumn(std::string_view table, std::string_view column) {
    const std::string upperTable = UpperAscii(table);
    const std::string upperColumn = UpperAscii(column);
    for (const HexColumn& h : kHexColumns)
        if (h.Table == upperTable && h.Column == upperColumn) return true;
    return false;
}

std::string BinToHex(std::string_view bytes) {
    if (bytes.empty()) return std::string(22, '\0');
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
    }
    return out;
}

std::string HexToBin(std::string_view text) {
    const std::size_t half = text.size() / 2;
    // An odd length lies exactly between two counts: the even one is taken.
    const std::size_t n = text.size() % 2 == 0 || half % 2 == 0 ? half : half + 1;
    std::string out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = 2 * i;
        // substr stops at the text's end, so the last pair may hold a single character, read as
        // one digit.
        const std::string_view pair = text.substr(at, 2);
        int value = 0;
        for (const char c : pair) {
            const int d = HexDigit(c);
            if (d < 0) BadPair(text, at, pair);
            value = value * 16 + d;
        }
        out += static_cast<char>(value & 0xFF);
    }
    return out;
}

void SetHexTextParam(db::Param& param, const db::ColumnBuffer& source, std::size_t row,
                     DbKind sourceDbKind, DbKind targetDbKind) {
    // converted owns the text when the source value is neither text nor bytes; it must outlive
    // value, which only views it.
    std::string converted;
    std::string_view value;
    // A null leaves value empty and is converted like any other value: BinToHex makes it the
    // 22-character no-value text, HexToBin makes it no bytes.
    if (!source.IsNull(row)) {
        if (source.Kind() == Storage::Text || source.Kind() == Storage::Bytes) {
            value = source.Bytes(row);
        } else {
            converted = db::ValueAsText(source, row);
            value = converted;
        }
    }
    if (targetDbKind == kDbKindOracle && (sourceDbKind == kDbKindFirebird || sourceDbKind == kDbKindMsSql)) {
        AppendTo(param, Storage::Text, ftString, BinToHex(value));
    } else if (targetDbKind != kDbKindOracle && sourceDbKind == kDbKindOracle) {
        AppendTo(param, Storage::Bytes, ftBlob, HexToBin(value));
    } else if (targetDbKind == kDbKindOracle) {
        // Reached for an Oracle target from an Oracle or undetermined source.
        AppendTo(param, Storage::Text, ftString, value);
    } else {
        AppendTo(param, Storage::Bytes, ftBlob, value);
    }
}

}  // namespace trovix
