/*
 * Answers the installation's settings from two places: a "name=value" file called trovix.conf, and
 * a string value under an installation key of the per-user registry. TextOf reads a candidate file
 * whole. SettingInText and DamagedLineInText scan that text with the same rule for blank and
 * comment lines, so a line the reader skips is the same line the damage check reports.
 * ProgramSetting and ProgramSettingsDamage walk the same ShippedFileCandidates list in the same
 * order. InstallationSetting puts the registry ahead of that list.
 */
#include "platform/Settings.h"

#include <fstream>
#include <sstream>
#include <vector>

#include "platform/Folders.h"
#include "platform/Registry.h"
#include "platform/Text.h"

namespace trovix {

namespace {
// A file that cannot be opened gives nullopt, so a missing candidate counts as having neither the
// line nor damage.
std::optional<std::string> TextOf(const std::string& file) {
    std::ifstream f(file, std::ios::binary);
    if (!f) return std::nullopt;
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Callers pass an already trimmed line, so a comment sign after leading blanks still marks a
// comment.
bool IsIgnored(std::string_view line) { return line.empty() || line[0] == '#' || line[0] == ';'; }

std::optional<std::string> SettingIn(const std::string& file, std::string_view name) {
    const auto text = TextOf(file);
    if (!text) return std::nullopt;
    return SettingInText(*text, name);
}

std::optional<SettingsFileDamage> DamageIn(const std::string& file) {
    const auto text = TextOf(file);
    if (!text) return std::nullopt;
    if (const auto line = DamagedLineInText(*text)) return SettingsFileDamage{file, *line};
    return std::nullopt;
}
}  // namespace

std::optional<std::string> SettingInText(std::string_view text, std::string_view name) {
    for (const std::string& raw : SplitLines(text)) {
        const std::string_view line = Trim(raw);
        if (IsIgnored(line)) continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        // The line splits at its first '=', so the value may itself hold '='. Example: " Name =
        // a=b " matches "name" and gives "a=b". The first matching line wins, and later duplicates
        // are never read.
        if (IEquals(TrimRight(line.substr(0, eq)), name)) return std::string(Trim(line.substr(eq + 1)));
    }
    return std::nullopt;
}

std::optional<std::size_t> DamagedLineInText(std::string_view text) {
    const std::vector<std::string> lines = SplitLines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = Trim(lines[i]);
        // A line with '=' is sound even with an empty name, such as "=x". The number is counted
        // from 1 over the SplitLines lines.
        if (!IsIgnored(line) && line.find('=') == std::string_view::npos) return i + 1;
    }
    return std::nullopt;
}

std::optional<SettingsFileDamage> ProgramSettingsDamage() {
    // Every file ProgramSetting may read, in its order.
    for (const std::string& file : ShippedFileCandidates(ShippedKind::Settings, "trovix.conf"))
        if (auto d = DamageIn(file)) return d;
    return std::nullopt;
}

std::optional<std::string> ProgramSetting(std::string_view name) {
    // The program folder's own file first (TROVIX_HOME may name another
    // folder), then the shipped one: next to the executable in a build, in
    // the settings folder of an installation. A file without the line
    // leaves the question to the next one.
    for (const std::string& file : ShippedFileCandidates(ShippedKind::Settings, "trovix.conf"))
        if (auto v = SettingIn(file, name)) return v;
    return std::nullopt;
}

std::optional<std::string> InstallationSetting(std::string_view name) {
    // With create false, reading never makes the key. A RegistryError from Open is not caught here
    // and reaches the caller. ReadString gives nullopt for a value of another type, so a DWord
    // value falls through to trovix.conf.
    if (auto key = RegKey::Open(RegRoot::CurrentUser, "Software\\KVR\\CONFIG", false))
        if (auto value = key->ReadString(std::string(name))) return *value;
    return ProgramSetting(name);
}

std::string DefaultPassword() { return InstallationSetting("DefaultPassword").value_or(std::string()); }

}  // namespace trovix
