// The SQL trace of the query wrapper: the head of every trace line, the SQL
// text with its parameters (secrets masked), the failed row of an array
// execution, and the showing of parameter values.

#include "common/QueryDetail.h"
#include "common/SqlMask.h"
#include "common/UniversalQuery.h"
#include "db/DbError.h"
#include "db/ValueConvert.h"
#include "platform/Text.h"

namespace trovix {

namespace query_detail {

Counters& Count() {
    // A function-local static is built on first use, so every part of the wrapper shares one set
    // whatever the order of static initialisation.
    static Counters c;
    return c;
}

void TraceText(int level, std::string_view text) {
    // The text is captured by reference; the copy into a std::string is made only when the level
    // is due.
    Trace(level, [&] { return std::string(text); });
}

// Walks the bytes as UTF-8. ASCII below 0x20 other than tab, CR and LF fails, as does DEL. A lead
// byte must start a sequence whose trailing bytes all have the form 10xxxxxx and that ends within
// the string: C3 A9 passes, while a lone C3 at the end fails.
bool IsPrintable(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\r' && c != '\n') return false;
            if (c == 0x7F) return false;
            ++i;
            continue;
        }
        // Lead bytes 0xC2–0xDF take 2 bytes, 0xE0–0xEF 3 and 0xF0–0xF4 4; a continuation byte,
        // 0xC0, 0xC1 or anything above 0xF4 fails.
        std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        if (c > 0xF4 || len == 0 || i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

std::optional<std::string> ParamValueText(const db::Param& p) {
    // Secret names give "***" before the value is read. An empty buffer or a null first row gives
    // empty text, and only Bytes storage is tested, so a binary value gives nullopt, which
    // SqlAndParams shows as <?>.
    if (IsSecretParamName(p.Name())) return "***";
    const db::ColumnBuffer& v = p.Values();
    if (v.Rows() == 0 || v.IsNull(0)) return std::string();
    std::string text = db::ValueAsText(v, 0, p.Type());
    if (v.Kind() == Storage::Bytes && !IsPrintable(text)) return std::nullopt;
    return text;
}

}  // namespace query_detail

namespace {

using namespace query_detail;

// A value of a failed row for a message: text in single quotes (quotes
// doubled) and cut after kRowValueChars characters, binary as its size.
constexpr std::size_t kRowValueChars = 80;

std::string RowValueText(const db::Param& p, std::size_t row) {
    if (IsSecretParamName(p.Name())) return "***";
    const db::ColumnBuffer& v = p.Values();
    // A one-row buffer serves every row of an array execution; otherwise each row reads its own
    // slot, and a row beyond the buffer gives "<?>".
    const std::size_t slot = v.Rows() == 1 ? 0 : row;
    if (slot >= v.Rows()) return "<?>";
    if (v.IsNull(slot)) return "NULL";
    if (v.Kind() == Storage::Bytes && (IsBlobType(p.Type()) || !IsPrintable(v.Bytes(slot))))
        return "<" + std::to_string(v.Bytes(slot).size()) + " bytes>";
    const std::string text = db::ValueAsText(v, slot, p.Type());
    // Numbers go out unquoted and uncut.
    if (v.Kind() == Storage::Int64 || v.Kind() == Storage::Double) return text;
    std::size_t cut = text.size();
    // Continuation bytes are skipped, so chars counts characters; cut lands on the first byte of
    // the 81st character, and a 100-character ASCII text keeps 80 followed by "...".
    for (std::size_t i = 0, chars = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (chars++ == kRowValueChars) {
            cut = i;
            break;
        }
    }
    std::string out = "'";
    for (char c : std::string_view(text).substr(0, cut)) {
        out += c;
        // A quote is doubled, so it's becomes 'it''s'.
        if (c == '\'') out += '\'';
    }
    out += '\'';
    if (cut < text.size()) out += "...";
    return out;
}

}  // namespace

std::string ParamRowText(const db::ParamList& params, std::size_t row, std::string_view namePrefix) {
    std::string s;
    for (std::size_t i = 0; i < params.Count(); ++i) {
        const db::Param& p = params.At(i);
        std::string_view name = p.Name();
        // The prefix is dropped only from a longer name that starts with it, ignoring case: "P_"
        // turns "p_id" into "id" but leaves a name of just "p_".
        if (!namePrefix.empty() && name.size() > namePrefix.size() &&
            IEquals(name.substr(0, namePrefix.size()), namePrefix))
            name.remove_prefix(namePrefix.size());
        if (i > 0) s += ", ";
        s += name;
        s += '=';
        s += RowValueText(p, row);
    }
    return s;
}

std::string TUniversalQuery::Head(std::string_view tag) const {
    std::string s(tag);
    s += " id=";
    s += std::to_string(InstanceId());
    s += " name=";
    s += name_;
    return s;
}

std::string TUniversalQuery::SqlAndParams(bool arraySummary, std::size_t arrayRows) const {
    std::string s = " sql={" + MaskSecrets(SqlText()) + "} params={";
    if (arraySummary) {
        // An array execution carries up to a whole block of rows: the trace
        // names the parameters and the row count instead of the values.
        s += std::to_string(arrayRows) + " rows:";
        for (std::size_t i = 0; i < params_.Count(); ++i) {
            s += i == 0 ? " " : ", ";
            s += params_.At(i).Name();
        }
        return s + "}";
    }
    bool first = true;
    for (std::size_t i = 0; i < params_.Count(); ++i) {
        const db::Param& p = params_.At(i);
        const std::optional<std::string> value = ParamValueText(p);
        const std::string entry = p.Name() + "=`" + value.value_or("<?>") + "`";
        if (!first) s += ", ";
        s += entry;
        first = false;
    }
    return s + "}";
}

std::string TUniversalQuery::FailedRowText(const std::exception& error, bool isArray,
                                           std::int64_t firstRowNumber) const {
    const auto* e = dynamic_cast<const db::DbError*>(&error);
    // The reported number adds the failed index to firstRowNumber: first row 1000 and index 3 give
    // "row 1003", with the values read from slot 3.
    if (!isArray || !e || e->FailedRow() < 0) return {};
    const auto row = static_cast<std::size_t>(e->FailedRow());
    return " row " + std::to_string(firstRowNumber + e->FailedRow()) + ": {" + ParamRowText(params_, row) + "}";
}

QueryTotals TUniversalQuery::Totals() {
    // Each counter is loaded on its own, so while queries still run the totals need not be one
    // consistent snapshot.
    const Counters& c = Count();
    return QueryTotals{c.Created.load(), c.Destroyed.load(), c.Errors.load(),
                       c.Opens.load(),   c.Closes.load(),    c.Execs.load()};
}

}  // namespace trovix
