#pragma once
// Where the configuration manager window hands over to the import of older
// settings, which lives in its own unit. The
// program installs the hooks once at start (SetManagerHooks); a hook left
// empty makes the window leave its command off:
//   - SettingsFileFound: whether the older settings file exists (enables
//     "Импорт настроек из BDE"); AutoImport runs the automatic import (once
//     per user) before the window is filled; RunImport opens the import
//     dialog and tells whether it ended with "Импорт" (the window is then
//     filled again).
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
};

void SetManagerHooks(TManagerHooks hooks);
const TManagerHooks& ManagerHooks();

}  // namespace trovix::app
