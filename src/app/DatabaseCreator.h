#pragma once
// The database creation started from the configuration manager window
// ("Создать новую базу" on a kind root, "Создать пустой шаблон" on a
// configuration): the template dialog, the questions before anything is
// dropped, the log window during the work and, when it holds lines,
// modally afterwards, and every failure shown.
//
// Thread rules: the UI thread; one creation at a time.

#include <functional>
#include <optional>

#include "common/DbKind.h"
#include "platform/ParamText.h"
#include "transfer/Messages.h"

class QWidget;

namespace trovix::app {

class TfrmSQLTemplate;

// configRows: the rows (grid text, without "DB_TYPE"/"DriverID") of the
// configuration the creation was started from, or nullptr from a kind root,
// where a new configuration's rows (store::NewAliasRows) are the base. odbc:
// that configuration's mode.
//
// Returns the configuration's rows with the values used once the database
// and its user exist (also when the schema could not be completed; that is
// shown to the operator): from a kind root the manager adds them as a new,
// unsaved configuration, from a configuration they replace its rows. Nothing
// when the operator cancelled or the creation failed (shown already).
//
// prepare, when given, is called with the template dialog before it is
// shown (the manager's own settings, tests).
std::optional<ParamText> RunDatabaseCreator(QWidget* parent, DbKind kind, const ParamText* configRows, bool odbc,
                                            IMessageBoxes& boxes,
                                            const std::function<void(TfrmSQLTemplate&)>& prepare = {});

}  // namespace trovix::app
