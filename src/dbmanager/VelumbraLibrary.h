#pragma once
// The program's side of the product family's schema library, libvelumbra.so:
// loaded on demand with dlopen (see Path() for where from), shared by reference
// count, InitLibrary called after the first load and DeinitLibrary before
// the last user lets it go. All three entry points must be there; a library
// without one of them is an internal error and is unloaded at once.
//
// Texts cross the boundary in the system's ANSI code page; RefreshDatabase
// converts the configuration text there and the library's messages back.
//
// Thread rules: loading and releasing are thread-safe (one process-wide
// handle under a mutex); one RefreshDatabase runs at a time per process, and
// its log callback runs on the calling thread.

#include <functional>
#include <stdexcept>
#include <string>

namespace trovix {

// The library cannot be loaded: "Невозможно загрузить библиотеку
// 'libvelumbra.so'" followed by the loader's own reason.
class LibraryLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class VelumbraLibrary {
public:
    static constexpr const char* kFileName = "libvelumbra.so";

    // Loads the library (or shares the loaded one). Throws LibraryLoadError
    // when it cannot be loaded and std::logic_error when an entry point is
    // missing.
    VelumbraLibrary();
    // Releases this user's share; the last one unloads the library.
    ~VelumbraLibrary();
    VelumbraLibrary(const VelumbraLibrary&) = delete;
    VelumbraLibrary& operator=(const VelumbraLibrary&) = delete;

    // Creates or updates the product schema in the database that the
    // configuration text describes; the library reports progress and errors
    // through log (levels 1 critical, 2 error, 3 alert, 4 warning, 5 info).
    // Only the low three bits of flags are passed. Returns the library's
    // result: 0 when the schema is complete.
    int RefreshDatabase(const std::string& parameterText, int flags,
                        const std::function<void(int level, const std::string& message)>& log);

    // Where the library is loaded from: the first place that has it of the
    // program folder, the folder of the executable, ../lib/trovix relative
    // to it and the installed library folder (FindShippedFile).
    static std::string Path();
    // Users sharing the loaded library (0 when it is not loaded).
    static int UseCount();
};

}  // namespace trovix
