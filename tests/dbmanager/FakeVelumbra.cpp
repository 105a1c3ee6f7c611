// Stand-ins for libvelumbra.so that let the loader's tests see what it
// does: each entry point appends a line to the file named by
// TROVIX_FAKE_VELUMBRA_LOG. Built once complete and once without
// RefreshDatabase.

#include <cstdio>
#include <cstdlib>
#include <string>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
void Note(const std::string& line) {
    const char* path = std::getenv("TROVIX_FAKE_VELUMBRA_LOG");
    if (!path) return;
    if (FILE* f = std::fopen(path, "ab")) {
        std::fputs((line + "\n").c_str(), f);
        std::fclose(f);
    }
}
}  // namespace

FAKE_EXPORT void InitLibrary() { Note("init"); }
FAKE_EXPORT void DeinitLibrary() { Note("deinit"); }

#ifndef FAKE_WITHOUT_REFRESH
// Echoes the text it was given through the callback and returns 42.
FAKE_EXPORT int RefreshDatabase(const char* text, int flags, void (*callback)(int, const char*)) {
    Note("refresh flags=" + std::to_string(flags) + " text=" + text);
    callback(4, text);
    return 42;
}
#endif
