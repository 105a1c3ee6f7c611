#include "transfer/Session.h"

#include "common/DataBaseUtils.h"
#include "db/DbError.h"
#include "platform/Text.h"
#include "transfer/Compare.h"
#include "transfer/Report.h"
#include "transfer/Strings.h"

namespace trovix {

namespace {

// Whether the system a connection's server names is the one whose catalogue
// and statements the kind stands for. Drivers that serve one system only
// name none.
bool SystemFitsKind(std::string_view system, DbKind kind) {
    if (system.empty()) return true;
    if (kind == kDbKindMsSql) return IFind(system, "SQL Server") != std::string_view::npos;
    if (kind == kDbKindOracle) return IFind(system, "Oracle") != std::string_view::npos;
    return IFind(system, "Firebird") != std::string_view::npos || IFind(system, "InterBase") != std::string_view::npos;
}

}  // namespace

TTransferSession::TTransferSession(TDM& dm, TTblList& sourceTables, TTblList& targetTables)
    : dm_(dm), sourceTables_(sourceTables), targetTables_(targetTables) {}

DbKind TTransferSession::Prepare(Side side, const std::string& config, bool loginPrompt) {
    const DbKind kind = PrepareConnectionByAlias(ConnectionOf(side), config, loginPrompt);
    for (const auto& [name, value] : overrides_) ConnectionOf(side).Params().Set(name, value);
    Adopt(side, kind, config);
    return kind;
}

void TTransferSession::OverrideParam(const std::string& name, const std::string& value) {
    overrides_.emplace_back(name, value);
}

void TTransferSession::Adopt(Side side, DbKind kind, const std::string& config) {
    (side == Side::Source ? sourceKind_ : targetKind_) = kind;
    (side == Side::Source ? sourceConfig_ : targetConfig_) = config;
}

void TTransferSession::Open(Side side) {
    db::Connection& c = ConnectionOf(side);
    c.Open();
    // A data source of another system (PostgreSQL, MariaDB through ODBC)
    // would get the catalogue queries and statements of the configuration's
    // kind and fail on them table by table.
    const std::string system = c.SystemName();
    if (!SystemFitsKind(system, side == Side::Source ? sourceKind_ : targetKind_)) {
        c.Close();
        throw db::DbError(FormatText(strings::kSystemNotSupported,
                                     {side == Side::Source ? sourceConfig_ : targetConfig_, system,
                                      strings::kSupportedSystems}));
    }
    ReadTables(side);
}

void TTransferSession::ReadTables(Side side) {
    dm_.GetDbTables(ConnectionOf(side), side == Side::Source ? sourceKind_ : targetKind_,
                    side == Side::Source ? sourceTables_ : targetTables_);
}

TRestoreResult TTransferSession::ReadTargetState(const TJournalReport& report) {
    // What an interrupted run left switched off is on again before the
    // target's triggers and indexes are read: read first, they would be
    // taken for switched off by the operator and left so.
    const TRestoreResult restored = RestoreSwitchJournal(dm_.DBTarget, targetKind_, targetConfig_, report);
    ReadTargetObjects();
    return restored;
}

void TTransferSession::ReadTargetObjects() { dm_.GetDbTblMetaData(dm_.DBTarget, targetKind_, targetTables_); }

void TTransferSession::Compare(const std::vector<std::string>& entries) {
    GetEqualFields(entries, sourceTables_, targetTables_, sourceKind_, targetKind_, dm_.DBSource.SqlDialect(),
                   dm_.DBTarget.SqlDialect(), allowRounding_);
}

void TTransferSession::OpenSource(const std::string& config, bool loginPrompt) {
    Prepare(Side::Source, config, loginPrompt);
    Open(Side::Source);
}

TRestoreResult TTransferSession::OpenTarget(const std::string& config, const TJournalReport& report,
                                            bool loginPrompt) {
    Prepare(Side::Target, config, loginPrompt);
    Open(Side::Target);
    const TRestoreResult restored = ReadTargetState(report);
    Compare();
    return restored;
}

TTransferContext TTransferSession::Context() const {
    TTransferContext c;
    c.DBSource = &dm_.DBSource;
    c.DBTarget = &dm_.DBTarget;
    c.SourceTables = &sourceTables_;
    c.TargetTables = &targetTables_;
    c.SourceDbKind = sourceKind_;
    c.TargetDbKind = targetKind_;
    c.TargetConfigName = targetConfig_;
    return c;
}

}  // namespace trovix
