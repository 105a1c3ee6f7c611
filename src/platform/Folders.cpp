#include "platform/Folders.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace trovix {

namespace {
std::once_flag startOnce;
std::string startDir;
}  // namespace

std::string WithTrailingSlash(const std::string& dir) {
    if (dir.empty()) return "./";
    std::string d = dir;
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    return d == "/" ? d : d + "/";
}

std::string ProgramPath() {
    std::error_code ec;
    const auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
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
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return p.substr(0, dot);
    return p;
}

std::string ProgramName() {
    return std::filesystem::path(ProgramPathWithoutExtension()).filename().string();
}

void InitStartDir() {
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
