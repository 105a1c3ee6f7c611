#pragma once
// TTransferSession: the engine side of opening a source and a target by the
// names of their stored configurations, reading what the tables are and
// comparing them, and building the context of a run from that. The main
// window, the command line and the tests all open through it, so that they
// cannot drift apart in what "open" means (the journal of an interrupted
// run is restored before the target's triggers and indexes are read, the
// comparison runs over the table list's order, ...).
//
// The steps are separate because the window reports them differently (a
// configuration that cannot be used is a message box, a failed open an
// error line); OpenSource and OpenTarget run them all for the others.
//
// Ownership: the connections belong to the data module and the two table
// lists to the caller (the main window keeps them for its table list);
// the session only refers to them. Thread rules: the UI thread, while no run
// is going on.

#include <string>
#include <utility>
#include <vector>

#include "schema/DataModule.h"
#include "schema/Lists.h"
#include "transfer/Compare.h"
#include "transfer/Options.h"
#include "transfer/SwitchJournal.h"

namespace trovix {

class TTransferSession {
public:
    enum class Side { Source, Target };

    TTransferSession(TDM& dm, TTblList& sourceTables, TTblList& targetTables);

    // Points the side's connection at the configuration (its parameter text,
    // the login prompt as asked) and takes its DB kind. Does not open. A
    // configuration that does not exist or cannot be read throws.
    DbKind Prepare(Side side, const std::string& config, bool loginPrompt);
    // A parameter that Prepare sets on both sides over the configuration's
    // own value (the command line's --lock-timeout, --login-timeout).
    void OverrideParam(const std::string& name, const std::string& value);
    // Takes a connection that the caller has pointed at its database itself
    // (the tests, which open files rather than stored configurations).
    void Adopt(Side side, DbKind kind, const std::string& config);
    // Opens the prepared connection and reads its tables (ReadTables).
    // Errors of the opening pass on; a database of another system than the
    // kind's (an ODBC data source that is no MS SQL Server) is closed again
    // and refused with a DbError naming the system.
    void Open(Side side);
    // Reads the side's tables with their columns; the metadata readers
    // report their failures to the data module's error handler.
    void ReadTables(Side side);
    // The target only: restores what an interrupted run left switched off,
    // then reads the triggers, indexes and generators.
    TRestoreResult ReadTargetState(const TJournalReport& report);
    // Reads the target's triggers, indexes and generators as they are, with
    // no restore: for the plan of a run, which changes nothing.
    void ReadTargetObjects();
    // Marks the target tables that can take the source's rows; the entries
    // are the source's table names in the table list's order. A table whose
    // target would round a column's values is marked only while rounding is
    // allowed (SetAllowRounding; off at first).
    void Compare(const std::vector<std::string>& entries);
    void SetAllowRounding(bool allow) noexcept { allowRounding_ = allow; }
    bool AllowRounding() const noexcept { return allowRounding_; }
    void Compare() { Compare(TableListEntries(sourceTables_)); }

    // Prepare + Open for the source; Prepare + Open + ReadTargetState +
    // Compare for the target.
    void OpenSource(const std::string& config, bool loginPrompt = false);
    TRestoreResult OpenTarget(const std::string& config, const TJournalReport& report, bool loginPrompt = false);

    DbKind SourceKind() const noexcept { return sourceKind_; }
    DbKind TargetKind() const noexcept { return targetKind_; }
    const std::string& SourceConfig() const noexcept { return sourceConfig_; }
    const std::string& TargetConfig() const noexcept { return targetConfig_; }
    TTblList& SourceTables() noexcept { return sourceTables_; }
    TTblList& TargetTables() noexcept { return targetTables_; }
    // The source's table names in the table list's order.
    std::vector<std::string> Entries() const { return TableListEntries(sourceTables_); }

    // What a run needs of the two open databases.
    TTransferContext Context() const;

private:
    db::Connection& ConnectionOf(Side side) const { return side == Side::Source ? dm_.DBSource : dm_.DBTarget; }

    TDM& dm_;
    TTblList& sourceTables_;
    TTblList& targetTables_;
    DbKind sourceKind_ = kDbKindUnknown;
    DbKind targetKind_ = kDbKindUnknown;
    std::string sourceConfig_;
    std::string targetConfig_;
    std::vector<std::pair<std::string, std::string>> overrides_;
    bool allowRounding_ = false;
};

}  // namespace trovix
