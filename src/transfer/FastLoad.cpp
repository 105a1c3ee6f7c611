// Fast load: a Firebird target's forced writes are off while the run copies
// and on again after it. With forced writes on the engine waits for the disk
// on every page it writes, and a copy writes far more pages than its cache
// holds; with them off the pages go to the operating system's cache and the
// disk takes them in large runs. The cost is the risk: a machine that crashes
// while they are off can leave the database damaged, which is why the option
// is off unless asked for.
//
// The switch is journalled like a switched-off trigger: the entry is written
// before forced writes go off and removed once they are on again, so a run
// that is killed leaves forced writes to be switched on by the next opening
// of the target (RestoreSwitchJournal). Switching on also makes the run's
// pages durable (FirebirdConnection::SetForcedWrites says how far).
//
// MS SQL Server, Oracle and ODBC targets load as usual. Their bulk paths were
// weighed and left out: the FreeTDS 1.3 bcp interface that the MS SQL driver
// would use drops Unicode (nvarchar/ntext) and blob (image, varbinary(max))
// columns, and those carry the product's names and pictures.

#include "db/Connection.h"
#include "transfer/Report.h"
#include "transfer/Strings.h"
#include "transfer/SwitchJournal.h"
#include "transfer/TransferRun.h"

namespace trovix {

namespace {

const TJournalEntry kForcedWritesEntry{TJournalEntry::Kind::ForcedWrites, {}, {}, {}};

}  // namespace

void TQueryThread::BeginFastLoad() {
    if (!targetSql_->IsFirebird()) {
        AddInfoLine(strings::kFastLoadNoEffect);
        return;
    }
    try {
        RequireConnection();
        if (!Target().ForcedWrites()) {
            AddInfoLine(strings::kForcedWritesWereOff);
            return;
        }
        // Without its journal a killed run would leave forced writes off for
        // good: no journal, no fast load.
        TSwitchJournal* journal = nullptr;
        try {
            if (!ctx_.TargetConfigName.empty()) journal = &Journal();
        } catch (const JournalError&) {
        }
        if (!journal) {
            AddInfoLine(strings::kFastLoadNoJournal);
            return;
        }
        journal->Add(kForcedWritesEntry);
        AddInfoLine(strings::kForcedWritesOff);
        forcedWritesOff_ = true;
        try {
            Target().SetForcedWrites(false);
        } catch (...) {
            // Still on: nothing to switch back. Off (the check after the
            // switch failed) or unknown (the connection is gone): the entry
            // stays and the end of the run or the next opening switches on.
            bool stillOn = false;
            try {
                stillOn = Target().ForcedWrites();
            } catch (const std::exception&) {
            }
            if (stillOn) {
                forcedWritesOff_ = false;
                journal->Remove(kForcedWritesEntry);
            }
            throw;
        }
    } catch (const std::exception& e) {
        // The copy goes on with forced writes as they are.
        ReportError(strings::kLabelForcedWrites, &e);
    }
}

void TQueryThread::EndFastLoad() {
    if (!forcedWritesOff_) return;
    try {
        AddInfoLine(strings::kForcedWritesOn);
        Target().SetForcedWrites(true);
        forcedWritesOff_ = false;
        if (journal_) journal_->Remove(kForcedWritesEntry);
    } catch (const std::exception& e) {
        // The entry stays in the journal (CloseJournal says so): the next
        // opening of the target switches forced writes on.
        ReportError(strings::kLabelForcedWrites, &e);
    }
}

}  // namespace trovix
