#pragma once
// A temporary folder made for one test and removed with everything in it
// when the object goes.

#include <filesystem>
#include <string>

namespace trovix::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const noexcept { return path_; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Writes a whole file (binary); throws std::runtime_error on failure.
void WriteFile(const std::filesystem::path& path, const std::string& bytes);
std::string ReadFile(const std::filesystem::path& path);
// The permission bits of a file (as 0600); throws when it does not exist.
unsigned FileMode(const std::filesystem::path& path);

}  // namespace trovix::test
