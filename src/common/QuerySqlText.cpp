// The SQL text of the query wrapper: its lines, the parameters its
// placeholders make, and the preparation by DB kind before each use.

#include "common/DbKind.h"
#include "common/QueryDetail.h"
#include "common/UniversalQuery.h"
#include "db/DbError.h"
#include "platform/Text.h"

namespace trovix {

using query_detail::Trace;

std::string TSqlText::Text() const { return JoinLines(lines_, "\r\n", false); }

void TSqlText::SetText(std::string_view text) {
    lines_ = SplitLines(text);
    owner_.SqlChanged();
}

void TSqlText::Add(std::string_view line) {
    lines_.emplace_back(line);
    owner_.SqlChanged();
}

void TSqlText::Clear() {
    lines_.clear();
    owner_.SqlChanged();
}

void TUniversalQuery::DetermineDbKind() {
    db::Connection* c = GetConnection();
    if (!c) return;
    const int kind = DbKindOfText(Trim(c->Params().Value("DB_TYPE")), kDbKindFirebird);
    dbKind_ = kind;
    Trace(10, [&] { return "dbt" + std::to_string(kind); });
    mapRules_.clear();
    if (kind == kDbKindOracle) mapRules_ = OracleMapRules();
}

void TUniversalQuery::Prepare() {
    if (dbKind_ == kDbKindUnknown) DetermineDbKind();
    if (dbKind_ != kDbKindFirebird) return;
    // Only in dialect 1 is a double-quoted text a string that the server
    // would misread; in dialect 3 the quotes delimit names that need them
    // (lower case, blanks, reserved words) and must reach the server.
    db::Connection* c = GetConnection();
    if (!c || c->SqlDialect() != 1) return;
    bool quoted = false;
    for (const std::string& line : sql_.lines_) quoted = quoted || line.find('"') != std::string::npos;
    if (!quoted) return;
    for (std::string& line : sql_.lines_) std::erase(line, '"');
    SqlChanged();
}

void TUniversalQuery::SqlChanged() {
    if (active_) SetActive(false);
    const std::vector<std::string> names = db::PlaceholderNames(SqlText(), dbKind_ == kDbKindMsSql);
    db::ParamList fresh;
    for (const std::string& n : names) {
        db::Param& p = fresh.Add(n);
        if (db::Param* old = params_.Find(n)) p = std::move(*old);
    }
    params_ = std::move(fresh);
}

db::Param& TUniversalQuery::ParamByName(std::string_view name) {
    if (db::Param* p = params_.Find(name)) return *p;
    throw QueryUsageError("Query id=" + std::to_string(InstanceId()) + ": parameter \"" + std::string(name) +
                      "\" does not occur in its SQL text");
}

}  // namespace trovix
