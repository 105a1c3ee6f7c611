#pragma once
// What the tests of trovix-cli need to run it as a process through the shell.

#include <cstdlib>
#include <string>

namespace trovix::test {

// The text as one shell word, in single quotes.
inline std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The trovix-cli of the build under test.
inline std::string CliPath() {
    const char* bin = std::getenv("TROVIX_TEST_BINARY_DIR");
    return std::string(bin ? bin : ".") + "/bin/trovix-cli";
}

}  // namespace trovix::test
