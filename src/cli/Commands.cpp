/*
 * Turns any exit code but kExitOk into a thrown CLI::RuntimeError.
 */
#include "cli/Commands.h"

#include <CLI/CLI.hpp>

namespace trovix::cli {

void ExitWith(int code) {
    if (code != kExitOk) throw CLI::RuntimeError(code);
}

}  // namespace trovix::cli
