#pragma once
// Settings of the installation that must not be built into the code.
//
// DefaultPassword: the password that new Firebird configurations (and the
// data module's own connections) start with. It is looked for, in this order:
//   1. the string value "DefaultPassword" of HKEY_CURRENT_USER\Software\KVR\CONFIG;
//   2. a line "DefaultPassword=..." of a file "trovix.conf": the program
//      folder's (ProgramDir()), else the shipped one (the build copies a
//      trovix.conf next to the executables; an installation keeps it in
//      /etc/trovix; see ShippedFileCandidates);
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

// The value of `name` in the first trovix.conf that has the line (the
// places of ShippedFileCandidates); nullopt when none has it.
std::optional<std::string> ProgramSetting(std::string_view name);

// An installation setting looked for as DefaultPassword is: the string value
// `name` of HKEY_CURRENT_USER\Software\KVR\CONFIG, else the line of
// trovix.conf; nullopt when neither exists.
std::optional<std::string> InstallationSetting(std::string_view name);

// The first line of a trovix.conf ProgramSetting reads that is neither blank, a
// comment nor "name=value" (such a line is skipped when reading); nullopt
// when every line is sound or there is no file.
struct SettingsFileDamage {
    std::string File;
    std::size_t Line = 0;  // from 1
};
std::optional<SettingsFileDamage> ProgramSettingsDamage();

// The reader of one trovix.conf text, as the functions above read each file:
// the value of the first line of `name`, and the first damaged line (from 1).
std::optional<std::string> SettingInText(std::string_view text, std::string_view name);
std::optional<std::size_t> DamagedLineInText(std::string_view text);

}  // namespace trovix
