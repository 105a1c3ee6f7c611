/*
 * Keeps one process-wide TManagerHooks, replaced whole by SetManagerHooks and read by reference.
 */
#include "app/ManagerHooks.h"

namespace trovix::app {

namespace {
TManagerHooks& Hooks() {
    static TManagerHooks hooks;
    return hooks;
}
}  // namespace

void SetManagerHooks(TManagerHooks hooks) { Hooks() = std::move(hooks); }
const TManagerHooks& ManagerHooks() { return Hooks(); }

}  // namespace trovix::app
