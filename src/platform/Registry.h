#pragma once
// The per-user registry of the program family, kept as a text file in the
// .reg syntax:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\KVR\DB]
//   "name"=hex:78,da,...
//   "DBAlias"="text"
//   "SettingsImported"=dword:00000001
//
// HKEY_CURRENT_USER lives in $TROVIX_REGISTRY, else
// $XDG_CONFIG_HOME/kvr/registry.reg, else ~/.config/kvr/registry.reg; the
// file holds passwords and is kept at mode 0600. HKEY_LOCAL_MACHINE is read
// only, from $TROVIX_REGISTRY_HKLM or /etc/kvr/registry.reg.
//
// Key paths and value names are compared without regard to letter case;
// values keep the order in which they were first written. Empty path
// components are ignored ("A\\B\" is "A\B"). Every change is written through
// at once: under an advisory lock the file is read again, changed, written to
// a temporary file and renamed over the old one, so a crash never leaves a
// half-written file and two processes never lose each other's changes.
// A file that cannot be parsed is an error naming the file and the line;
// nothing ever replaces such a file.
//
// Thread rules: each RegKey is used by one thread; any number of RegKey
// objects may exist on any threads (each operation reads or rewrites the file
// under the lock).

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace trovix {

class RegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    // A file that cannot be parsed: the file, its line (from 1) and what is
    // wrong there, so that a window can say it in the operator's language.
    RegistryError(const std::string& message, std::string file, std::size_t line, std::string problem)
        : std::runtime_error(message), file_(std::move(file)), line_(line), problem_(std::move(problem)) {}
    const std::string& File() const noexcept { return file_; }
    // 0 when the error is not about one line.
    std::size_t Line() const noexcept { return line_; }
    const std::string& Problem() const noexcept { return problem_; }

private:
    std::string file_;
    std::size_t line_ = 0;
    std::string problem_;
};

enum class RegRoot { CurrentUser, LocalMachine };
enum class RegType { String, Binary, DWord };

struct RegValue {
    std::string Name;
    RegType Type = RegType::String;
    std::string Data;      // String: UTF-8 text; Binary: the bytes
    std::uint32_t DWord = 0;
};

// The file of a root, after the environment overrides.
std::string RegistryFile(RegRoot root);

// Puts the root's current file out of use for the rest of the process:
// while RegistryFile(root) names that file, reads see an empty registry and
// every change is refused with RegistryError (carrying `reason`). The
// program does this when the file cannot be read at start, so that it runs
// without stored settings and nothing it does can ever write over the
// operator's file. Call it before other threads use the registry.
void PutRegistryFileOutOfUse(RegRoot root, const std::string& reason);
// Makes a root's file readable first if it is out of use (false when it is);
// throws RegistryError when the file cannot be read or parsed.
bool CheckRegistryFile(RegRoot root);

// The reader and writer of a registry file's text, without the file: the
// keys of one root in file order, each with its values. ParseRegistryText
// throws RegistryError (naming `file` and the line) as reading the file does;
// RegistryText gives the text a change would write.
struct RegKeyContents {
    std::string Path;  // normalised
    std::vector<RegValue> Values;
};
std::vector<RegKeyContents> ParseRegistryText(const std::string& text, const std::string& file, RegRoot root);
std::string RegistryText(const std::vector<RegKeyContents>& keys, RegRoot root);

class RegKey {
public:
    // Opens an existing key; with create, makes it when missing (only under
    // HKEY_CURRENT_USER). Returns nullopt when the key does not exist (and is
    // not to be created) or cannot be created. Throws RegistryError when the
    // file cannot be read or parsed.
    static std::optional<RegKey> Open(RegRoot root, std::string_view path, bool create);
    static bool KeyExists(RegRoot root, std::string_view path);
    // Removes the key with its values and subkeys; false when absent.
    static bool DeleteKey(RegRoot root, std::string_view path);

    const std::string& Path() const noexcept { return path_; }

    std::vector<std::string> ValueNames() const;
    // All values of the key in their order, from one reading of the file.
    std::vector<RegValue> Values() const;
    std::vector<std::string> SubKeyNames() const;
    std::optional<RegValue> ReadValue(std::string_view name) const;
    bool ValueExists(std::string_view name) const { return ReadValue(name).has_value(); }

    // Typed reads: nullopt when the value is missing or of another type.
    std::optional<std::string> ReadString(std::string_view name) const;
    std::optional<std::string> ReadBinary(std::string_view name) const;
    std::optional<std::uint32_t> ReadDWord(std::string_view name) const;

    // Writes replace a value of the same name (any letter case) in place and
    // keep its position; a new value goes last. Throw RegistryError when the
    // key is read-only or the file cannot be written.
    void WriteString(std::string_view name, std::string_view value);
    void WriteBinary(std::string_view name, std::string_view bytes);
    void WriteDWord(std::string_view name, std::uint32_t value);
    // False when there was no such value.
    bool DeleteValue(std::string_view name);

private:
    RegKey(RegRoot root, std::string path) : root_(root), path_(std::move(path)) {}
    void Write(RegValue value);

    RegRoot root_;
    std::string path_;  // normalised: components joined by "\"
};

}  // namespace trovix
