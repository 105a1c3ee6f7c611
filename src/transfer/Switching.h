#pragma once
// The statements that switch one trigger or index of a target off or on, by
// the target's DB kind. The run (Switching.cpp) and the restore of an
// interrupted run's journal (SwitchJournal.cpp) both build them here, so
// that the two always send the same text for the same object.

#include <string>

#include "common/DbKind.h"

namespace trovix {

// Names are written through QuoteName for the target's kind and SQL
// dialect (it throws for a name the target cannot write).
//
// Oracle: ALTER TRIGGER x ENABLE/DISABLE; MS SQL Server: ENABLE/DISABLE
// TRIGGER x ON t; Firebird/InterBase and every other kind: ALTER TRIGGER x
// ACTIVE/INACTIVE.
std::string TriggerSwitchSql(DbKind kind, int dialect, const std::string& name, const std::string& table,
                             bool on);

// Oracle: DROP INDEX x, and on again the index's CREATE text (createSql);
// MS SQL Server: ALTER INDEX x ON t DISABLE/REBUILD; Firebird/InterBase and
// every other kind: ALTER INDEX x INACTIVE/ACTIVE.
std::string IndexSwitchSql(DbKind kind, int dialect, const std::string& name, const std::string& table,
                           const std::string& createSql, bool on);

}  // namespace trovix
