/*
 * Keeps one process-wide IOdbcSetup under a mutex. SetOdbcSetup replaces it, and OdbcSetup returns
 * a shared copy that stays valid after a later replacement. FreeTdsConfServers picks the server
 * section names out of freetds.conf text.
 */
#include "db/OdbcSetup.h"

#include <mutex>

#include "platform/Text.h"

namespace trovix::db {

namespace {
std::mutex setupLock;
std::shared_ptr<const IOdbcSetup>& Current() {
    static std::shared_ptr<const IOdbcSetup> setup;
    return setup;
}
}  // namespace

void SetOdbcSetup(std::shared_ptr<const IOdbcSetup> setup) {
    std::lock_guard lock(setupLock);
    Current() = std::move(setup);
}

std::shared_ptr<const IOdbcSetup> OdbcSetup() {
    std::lock_guard lock(setupLock);
    return Current();
}

std::vector<std::string> FreeTdsConfServers(std::string_view text) {
    std::vector<std::string> servers;
    for (const std::string& raw : SplitLines(text)) {
        const std::string_view line = Trim(raw);
        // A header needs at least one character between its brackets; "[ ]" passes here and is
        // dropped once it is trimmed.
        if (line.size() < 3 || line.front() != '[' || line.back() != ']') continue;
        const std::string name(Trim(line.substr(1, line.size() - 2)));
        if (name.empty() || IEquals(name, "global")) continue;
        bool seen = false;
        // The check ignores letter case, so "[Srv]" followed by "[SRV]" keeps only "Srv".
        for (const std::string& s : servers) seen = seen || IEquals(s, name);
        if (!seen) servers.push_back(name);
    }
    return servers;
}

}  // namespace trovix::db
