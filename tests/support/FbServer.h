#pragma once
// The private Firebird server of a test run (scripts/fbserver.sh, started by
// the CTest fixture "fbserver"), read from <build>/fbserver/server.env.

#include <optional>
#include <string>

namespace trovix::test {

struct FbServer {
    std::string Host;
    std::string Port;
    std::string User;
    std::string Password;
    int Pid = 0;
};
std::optional<FbServer> ReadFbServer(const std::string& envFile);
// The run's server; nothing when the tests were not started through ctest.
std::optional<FbServer> TestFbServer();

}  // namespace trovix::test
