// trovix-cli: the headless command line of trovix. Every command group adds
// itself from its own file (Commands.h). Start order as in the window: the
// loggers (trovix.log, trovix-cli_sql.log, trovix-cli_inst.log in the
// program folder, written only when switched on in the registry), then the
// configuration store and the connection layer; the loggers go last, after
// every query is gone, so that the trace ends with the totals.

#include <CLI/CLI.hpp>

#include <csignal>
#include <exception>
#include <iostream>

#include "cli/Commands.h"
#include "common/DataBaseUtils.h"
#include "common/Loggers.h"
#include "dbmanager/ConfigStore.h"
#include "platform/Folders.h"

namespace {

// Keeps the connection layer started for the life of main().
class ConnectionLayer {
public:
    ConnectionLayer() {
        trovix::store::RegisterConfigStore();
        trovix::InitDBUtils();
    }
    ~ConnectionLayer() { trovix::DoneDBUtils(); }
    ConnectionLayer(const ConnectionLayer&) = delete;
    ConnectionLayer& operator=(const ConnectionLayer&) = delete;
};

}  // namespace

int main(int argc, char** argv) {
    using namespace trovix::cli;
    // A reader that goes away must not kill the program in the middle of a
    // transfer, with the target switched off: a write to a closed pipe fails
    // with EPIPE instead, and the commands stop printing (TransferCommand.cpp).
    std::signal(SIGPIPE, SIG_IGN);
    trovix::InitStartDir();
    trovix::LoggersScope loggers;
    ConnectionLayer layer;

    CLI::App app{"trovix-cli: the command line of trovix, which moves table data between "
                 "Firebird/InterBase, MS SQL Server and Oracle databases."};
    app.name("trovix-cli");
    // Optional for CLI11 so that an unknown command word is reported by name.
    app.require_subcommand(0, 1);
    app.footer(
        "Connection configurations are kept in the per-user registry file ($TROVIX_REGISTRY, "
        "else $XDG_CONFIG_HOME/kvr/registry.reg or ~/.config/kvr/registry.reg).\n"
        "Exit status: 0 success, 1 the operation failed, 2 wrong command line.");
    AddConfigCommands(app);
    AddCreateCommands(app);
    AddDemoCommands(app);
    AddTransferCommands(app);

    try {
        app.parse(argc, argv);
        if (app.get_subcommands().empty()) {
            std::cerr << "trovix-cli: a command is required (see 'trovix-cli --help').\n";
            return kExitUsage;
        }
    } catch (const CLI::RuntimeError& e) {
        return e.get_exit_code();
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? kExitOk : kExitUsage;
    } catch (const std::exception& e) {
        std::cerr << "trovix-cli: error: " << e.what() << "\n";
        return kExitFailed;
    }
    return kExitOk;
}
