// The three entry points of libvelumbra.so, the product family's schema
// library. The program loads it at run time by name (dlopen) and finds these
// with dlsym; everything else in the library stays hidden (a version script
// keeps the statically linked layers out of the dynamic symbol table), so
// its own copy of the data-access layer never mixes with the program's.
//
// Strings crossing the boundary are zero-terminated texts in the system's
// ANSI code page. No exception leaves the library.
//
// Thread rules: the calls are serialised by one mutex; the callback runs on
// the calling thread, inside RefreshDatabase.

#include <exception>
#include <mutex>
#include <string>

#include "db/drivers/BuiltinDrivers.h"
#include "platform/CodePage.h"
#include "velumbra/SchemaBuilder.h"

#define VELUMBRA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex& LibraryMutex() {
    static std::mutex m;
    return m;
}
int initCount = 0;

void InitLocked() {
    if (initCount++ == 0) trovix::db::RegisterBuiltinDrivers();
}

void DeinitLocked() {
    if (initCount > 0 && --initCount == 0) trovix::db::UnregisterBuiltinDrivers();
}

// Registers the drivers for one call when the caller skipped InitLibrary.
class CallInit {
public:
    CallInit() : own_(initCount == 0) {
        if (own_) InitLocked();
    }
    ~CallInit() {
        if (own_) DeinitLocked();
    }
    CallInit(const CallInit&) = delete;
    CallInit& operator=(const CallInit&) = delete;

private:
    bool own_;
};

}  // namespace

VELUMBRA_EXPORT void InitLibrary() {
    std::lock_guard lock(LibraryMutex());
    try {
        InitLocked();
    } catch (...) {
        // A driver that cannot register shows up as "no driver for DriverID"
        // when a refresh asks for it.
    }
}

VELUMBRA_EXPORT void DeinitLibrary() {
    std::lock_guard lock(LibraryMutex());
    try {
        DeinitLocked();
    } catch (...) {
    }
}

// flags: none are defined yet; they are accepted and ignored.
VELUMBRA_EXPORT int RefreshDatabase(const char* parameterText, int /*flags*/,
                                    void (*callback)(int level, const char* message)) {
    using namespace trovix::velumbra;
    std::lock_guard lock(LibraryMutex());
    const LogSink log = [callback](int level, const std::string& message) {
        if (!callback) return;
        try {
            const std::string ansi = trovix::ToAnsi(message, '?');
            callback(level, ansi.c_str());
        } catch (...) {
            callback(level, message.c_str());
        }
    };
    if (!parameterText) {
        log(kLogCritical, "RefreshDatabase was called without a configuration text");
        return kRefreshBadArguments;
    }
    try {
        const CallInit init;
        return trovix::velumbra::RefreshDatabase(trovix::FromAnsi(parameterText), log);
    } catch (const std::exception& e) {
        log(kLogCritical, std::string("The schema refresh stopped: ") + e.what());
    } catch (...) {
        log(kLogCritical, "The schema refresh stopped on an unknown error");
    }
    return kRefreshNoDatabase;
}
