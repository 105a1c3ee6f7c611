#pragma once
// Settings of the installation that must not be built into the code.
//
// DefaultPassword: the password that new Firebird configurations (and the
// data module's own connections) start with. It is looked for, in this order:
//   1. the string value "DefaultPassword" of HKEY_CURRENT_USER\Software\KVR\CONFIG;
//   2. a line "DefaultPassword=..." of the file "trovix.conf" in the program
//      folder (ProgramDir(); the build copies a trovix.conf next to the
//      executables);
//   3. none: empty text.
// Lines of trovix.conf are "name=value" (blanks around both are dropped); blank lines and lines starting with
// "#" or ";" are ignored; names are compared without regard to letter case.
//
// Thread rules: may be called from any thread; nothing is cached, so a
// changed setting is seen at once.

#include <optional>
#include <string>
#include <string_view>

namespace trovix {

std::string DefaultPassword();

// The value of `name` in the program folder's trovix.conf; nullopt when the
// file or the line does not exist.
std::optional<std::string> ProgramSetting(std::string_view name);

// The first line of a program folder's trovix.conf that is neither blank, a
// comment nor "name=value" (such a line is skipped when reading); nullopt
// when every line is sound or there is no file.
struct SettingsFileDamage {
    std::string File;
    std::size_t Line = 0;  // from 1
};
std::optional<SettingsFileDamage> ProgramSettingsDamage();

}  // namespace trovix
