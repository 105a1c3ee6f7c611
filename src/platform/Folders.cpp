/*
 * Finds the program's folders and the files that ship with it, all as "/"-separated text.
 * ProgramPath reads the executable's path from /proc/self/exe; ExecutableDir,
 * ProgramPathWithoutExtension and ProgramName derive from it, and ProgramDir prefers TROVIX_HOME.
 * ShippedFileCandidates builds an ordered, repeat-free list of absolute places from those folders
 * and the build's install paths, and FindShippedFile returns the first of them that holds a
 * regular file. The start folder is captured once and shared by InitStartDir and StartDir.
 */
#include "platform/Folders.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

// The installation's layout comes from the build (TROVIX_LIBRARY_DIR_FROM_BIN,
// TROVIX_SETTINGS_DIR_FROM_BIN: the folders of the schema library and of
// trovix.conf relative to the folder of the executables;
// TROVIX_INSTALLED_LIBRARY_DIR, TROVIX_INSTALLED_SETTINGS_DIR: where they lie
// when installed; see the top CMakeLists.txt).

namespace trovix {

namespace {
std::once_flag startOnce;
std::string startDir;
}  // namespace

// Empty text becomes "./"; trailing slashes are stripped down to one, so "/a//" gives "/a/" and
// "///" gives "/".
std::string WithTrailingSlash(const std::string& dir) {
    if (dir.empty()) return "./";
    std::string d = dir;
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    return d == "/" ? d : d + "/";
}

std::string ProgramPath() {
    std::error_code ec;
    const auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    // When the link cannot be read, the bare name "trovix" is returned; its parent is empty, so
    // ExecutableDir then gives "./", a relative folder that ShippedFileCandidates skips.
    return ec ? std::string("trovix") : p.string();
}

std::string ExecutableDir() {
    const std::filesystem::path exe = ProgramPath();
    return WithTrailingSlash(exe.parent_path().string());
}

std::string ProgramDir() {
    if (const char* home = std::getenv("TROVIX_HOME"); home && *home) return WithTrailingSlash(home);
    return ExecutableDir();
}

std::string ProgramPathWithoutExtension() {
    const std::string p = ProgramPath();
    const std::size_t dot = p.rfind('.');
    const std::size_t slash = p.rfind('/');
    // A dot counts only after the last slash: "/usr/bin/trovix.bin" gives "/usr/bin/trovix", while
    // "/opt/a.b/trovix" is returned unchanged.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return p.substr(0, dot);
    return p;
}

std::string ProgramName() {
    return std::filesystem::path(ProgramPathWithoutExtension()).filename().string();
}

std::vector<std::string> ShippedFileCandidates(ShippedKind kind, std::string_view fileName) {
    namespace fs = std::filesystem;
    const bool library = kind == ShippedKind::Library;
    const fs::path exeDir = ExecutableDir();
    const fs::path folders[] = {
        ProgramDir(),
        exeDir,
        exeDir / (library ? TROVIX_LIBRARY_DIR_FROM_BIN : TROVIX_SETTINGS_DIR_FROM_BIN),
        library ? TROVIX_INSTALLED_LIBRARY_DIR : TROVIX_INSTALLED_SETTINGS_DIR,
    };
    std::vector<std::string> places;
    for (const fs::path& folder : folders) {
        // Only absolute folders: a relative one would be read from wherever
        // the program was started.
        if (!folder.is_absolute()) continue;
        // Normalising lets "bin/../lib" and "lib" under the same folder compare equal, so one
        // place is not listed twice.
        const std::string place = (folder / fileName).lexically_normal().string();
        bool seen = false;
        // A linear scan keeps the first occurrence and the order of the folders; the list has at
        // most four entries.
        for (const std::string& p : places) seen = seen || p == place;
        if (!seen) places.push_back(place);
    }
    return places;
}

std::optional<std::string> FindShippedFile(ShippedKind kind, std::string_view fileName) {
    for (const std::string& place : ShippedFileCandidates(kind, fileName)) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(place, ec)) return place;
    }
    return std::nullopt;
}

void InitStartDir() {
    // Only the first call captures the folder; a current directory that cannot be read gives "./".
    std::call_once(startOnce, [] {
        std::error_code ec;
        const auto cwd = std::filesystem::current_path(ec);
        startDir = WithTrailingSlash(ec ? "." : cwd.string());
    });
}

std::string StartDir() {
    InitStartDir();
    return startDir;
}

}  // namespace trovix
