#include "platform/Settings.h"

#include <fstream>
#include <sstream>

#include "platform/Folders.h"
#include "platform/Registry.h"
#include "platform/Text.h"

namespace trovix {

namespace {
std::optional<std::string> SettingIn(const std::string& file, std::string_view name) {
    std::ifstream f(file, std::ios::binary);
    if (!f) return std::nullopt;
    std::ostringstream s;
    s << f.rdbuf();
    for (const std::string& raw : SplitLines(s.str())) {
        const std::string_view line = Trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        if (IEquals(TrimRight(line.substr(0, eq)), name)) return std::string(Trim(line.substr(eq + 1)));
    }
    return std::nullopt;
}
}  // namespace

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
    if (auto key = RegKey::Open(RegRoot::CurrentUser, "Software\\KVR\\CONFIG", false))
        if (auto value = key->ReadString(std::string(name))) return *value;
    return ProgramSetting(name);
}

std::string DefaultPassword() { return InstallationSetting("DefaultPassword").value_or(std::string()); }

}  // namespace trovix
