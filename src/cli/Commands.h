#pragma once
// The command groups of trovix-cli. Each group lives in its own file and adds
// its subcommands to the application; main() calls every Add...Commands.
//
// A command reports its outcome by throwing CLI::RuntimeError with one of the
// exit codes below after printing its own messages (results to stdout,
// errors to stderr); any other exception is printed by main() as an error
// and ends the program with kExitFailed.

namespace CLI {
class App;
}

namespace trovix::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // the operation was refused or failed
inline constexpr int kExitUsage = 2;   // wrong command line

// Throws CLI::RuntimeError(code) unless code is kExitOk.
void ExitWith(int code);

void AddConfigCommands(CLI::App& app);
void AddCreateCommands(CLI::App& app);
void AddDemoCommands(CLI::App& app);
void AddTransferCommands(CLI::App& app);

}  // namespace trovix::cli
