#pragma once
// Where the configuration manager window hands over to the import of older
// settings and to the database creators, which live in their own units. The
// program installs the hooks once at start (SetManagerHooks); a hook left
// empty makes the window leave its command off:
//   - SettingsFileFound: whether the older settings file exists (enables
//     "Импорт настроек из BDE"); AutoImport runs the automatic import (once
//     per user) before the window is filled; RunImport opens the import
//     dialog and tells whether it ended with "Импорт" (the window is then
//     filled again).
//   - CreateDatabase: the creators. `alias` is the selected configuration
//     (empty with a kind root selected), `filled` is true for
//     "Создать пустой шаблон" of a configuration and false for "Создать
//     новую базу" of a kind root.
//
// Thread rules: set and called on the UI thread.

#include <functional>
#include <string>

#include "common/DbKind.h"

class QWidget;

namespace trovix::app {

struct TManagerHooks {
    std::function<bool()> SettingsFileFound;
    std::function<void(QWidget* owner)> AutoImport;
    std::function<bool(QWidget* owner)> RunImport;
    std::function<void(QWidget* owner, DbKind kind, const std::string& alias, bool filled)> CreateDatabase;
};

void SetManagerHooks(TManagerHooks hooks);
const TManagerHooks& ManagerHooks();

}  // namespace trovix::app
