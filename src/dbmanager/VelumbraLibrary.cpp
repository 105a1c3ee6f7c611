#include "dbmanager/VelumbraLibrary.h"

#include <dlfcn.h>

#include <mutex>

#include "platform/CodePage.h"
#include "platform/Folders.h"

namespace trovix {

namespace {

constexpr const char* kCannotLoad = "Невозможно загрузить библиотеку '%s'";

using InitFn = void (*)();
using RefreshFn = int (*)(const char*, int, void (*)(int, const char*));

struct Loaded {
    void* Handle = nullptr;
    InitFn Init = nullptr;
    InitFn Deinit = nullptr;
    RefreshFn Refresh = nullptr;
    int Users = 0;
};

std::mutex& LoadMutex() {
    static std::mutex m;
    return m;
}

Loaded& State() {
    static Loaded s;
    return s;
}

// The library's callback has no user pointer: the sink of the refresh that
// runs on this thread is found here.
thread_local const std::function<void(int, const std::string&)>* currentSink = nullptr;

void Callback(int level, const char* message) {
    if (!currentSink || !*currentSink) return;
    std::string text;
    try {
        text = FromAnsi(message ? message : "");
    } catch (...) {
        text = message ? message : "";
    }
    try {
        (*currentSink)(level, text);
    } catch (...) {
        // An exception must not unwind through the library's C frames.
    }
}

std::string LoadErrorText(const char* reason) {
    std::string text = kCannotLoad;
    text.replace(text.find("%s"), 2, VelumbraLibrary::kFileName);
    if (reason && *reason) text += ": " + std::string(reason);
    return text;
}

}  // namespace

std::string VelumbraLibrary::Path() {
    // The program folder (TROVIX_HOME when set) may hold its own copy; a
    // build keeps the library next to the executable, an installation in
    // its library folder. When none has it, the error names the place next
    // to the executable.
    if (auto found = FindShippedFile(ShippedKind::Library, kFileName)) return *found;
    return ExecutableDir() + kFileName;
}

int VelumbraLibrary::UseCount() {
    std::lock_guard lock(LoadMutex());
    return State().Users;
}

VelumbraLibrary::VelumbraLibrary() {
    std::lock_guard lock(LoadMutex());
    Loaded& s = State();
    if (s.Users > 0) {
        ++s.Users;
        return;
    }
    dlerror();
    void* handle = dlopen(Path().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw LibraryLoadError(LoadErrorText(dlerror()));
    Loaded l;
    l.Handle = handle;
    l.Init = reinterpret_cast<InitFn>(dlsym(handle, "InitLibrary"));
    l.Deinit = reinterpret_cast<InitFn>(dlsym(handle, "DeinitLibrary"));
    l.Refresh = reinterpret_cast<RefreshFn>(dlsym(handle, "RefreshDatabase"));
    if (!l.Init || !l.Deinit || !l.Refresh) {
        const std::string missing = !l.Init ? "InitLibrary" : !l.Deinit ? "DeinitLibrary" : "RefreshDatabase";
        dlclose(handle);
        throw std::logic_error("Internal error: " + Path() + " does not export " + missing);
    }
    l.Init();
    l.Users = 1;
    s = l;
}

VelumbraLibrary::~VelumbraLibrary() {
    std::lock_guard lock(LoadMutex());
    Loaded& s = State();
    if (s.Users == 0 || --s.Users > 0) return;
    s.Deinit();
    dlclose(s.Handle);
    s = Loaded{};
}

int VelumbraLibrary::RefreshDatabase(const std::string& parameterText, int flags,
                                     const std::function<void(int, const std::string&)>& log) {
    RefreshFn refresh = nullptr;
    {
        std::lock_guard lock(LoadMutex());
        refresh = State().Refresh;
    }
    const std::string ansi = ToAnsi(parameterText);
    const auto* previous = currentSink;
    currentSink = &log;
    const int rc = refresh(ansi.c_str(), flags & 7, &Callback);
    currentSink = previous;
    return rc;
}

}  // namespace trovix
