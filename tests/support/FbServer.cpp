/*
 * Reads the connection details of the run's Firebird test server from a file of NAME=value lines.
 * ReadFbServer keeps the values of the five TROVIX_FB_ names it knows, trimmed, and ignores other
 * lines. It yields nothing when the file cannot be opened or host, port or password is missing.
 * TestFbServer looks for the file under the folder named by TROVIX_TEST_BINARY_DIR.
 */
#include "support/FbServer.h"

#include <cstdlib>
#include <fstream>

namespace trovix::test {

namespace {
// Returns an empty string for a value made only of blanks, tabs or line breaks.
std::string TrimmedValue(const std::string& s) {
    const std::size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}
}  // namespace

std::optional<FbServer> ReadFbServer(const std::string& envFile) {
    std::ifstream f(envFile);
    if (!f) return std::nullopt;
    FbServer s;
    std::string line;
    while (std::getline(f, line)) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string name = line.substr(0, eq), value = TrimmedValue(line.substr(eq + 1));
        if (name == "TROVIX_FB_HOST") s.Host = value;
        else if (name == "TROVIX_FB_PORT") s.Port = value;
        else if (name == "TROVIX_FB_USER") s.User = value;
        else if (name == "TROVIX_FB_PASSWORD") s.Password = value;
        else if (name == "TROVIX_FB_PID") s.Pid = std::atoi(value.c_str());
    }
    // User and Pid may stay unset; a Pid that is not a number reads as 0 through atoi.
    if (s.Host.empty() || s.Port.empty() || s.Password.empty()) return std::nullopt;
    return s;
}

std::optional<FbServer> TestFbServer() {
    const char* dir = std::getenv("TROVIX_TEST_BINARY_DIR");
    if (!dir) return std::nullopt;
    return ReadFbServer(std::string(dir) + "/fbserver/server.env");
}

}  // namespace trovix::test
