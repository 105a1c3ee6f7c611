/*
 * Keeps registry keys and values in one text file per root, in the Windows registry editor's .reg
 * format. Each read loads and parses the whole file afresh into a Hive of Keys; each change goes
 * through Modify, which takes an exclusive lock on a side file, rereads the hive, applies the
 * change and writes the file back atomically, so every change starts from what the last locked
 * writer stored. Only the current-user root can be changed. A root put out of use at start reads
 * as empty, and changes to it fail with the stored reason.
 */
#include "platform/Registry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/AtomicFile.h"
#include "platform/Text.h"

namespace trovix {

namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";

struct Key {
    std::string Path;  // normalised, as first written
    std::vector<RegValue> Values;
    // While parsing: the upper-cased value name -> its place in Values, so
    // that a file of many values is read in time proportional to its size.
    std::unordered_map<std::string, std::size_t> Index;
};

// Holds only the keys of the root being parsed; sections of the other root are dropped, so storing
// a hive rewrites the file with that root alone.
struct Hive {
    std::vector<Key> Keys;  // of one root, in file order
};

std::string_view RootName(RegRoot root) {
    // Any root other than the current user is named as the local machine.
    return root == RegRoot::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

// Empty parts are dropped, so "\Software\\Foo\" becomes "Software\Foo"; the loop runs to i == size
// so the last part is taken, and an empty path gives "".
std::string Normalise(std::string_view path) {
    std::string out;
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t j = path.find('\\', i);
        if (j == std::string_view::npos) j = path.size();
        std::string_view part = path.substr(i, j - i);
        if (!part.empty()) {
            if (!out.empty()) out += '\\';
            out += part;
        }
        i = j + 1;
    }
    return out;
}

// Key paths and value names are compared case-insensitively over UTF-8 throughout.
bool PathEquals(std::string_view a, std::string_view b) { return IEqualsUtf8(a, b); }

// True when `path` lies strictly below `parent`; `rest` is what follows "parent\".
bool Below(std::string_view path, std::string_view parent, std::string_view& rest) {
    // Below the root (an empty parent) lies every non-empty path.
    if (parent.empty()) {
        if (path.empty()) return false;
        rest = path;
        return true;
    }
    // For parent "A\B", the path "A\B\C" gives rest "C", while "A\BC" fails because its fourth
    // character is not a backslash.
    if (path.size() <= parent.size() + 1 || path[parent.size()] != '\\') return false;
    if (!PathEquals(path.substr(0, parent.size()), parent)) return false;
    rest = path.substr(parent.size() + 1);
    return true;
}

// Parsing always comes before any store, so a parse error leaves the file as it was.
[[noreturn]] void ParseError(const std::string& file, std::size_t line, const std::string& what) {
    throw RegistryError("registry file " + file + ", line " + std::to_string(line) + ": " + what +
                            " (the file was left unchanged; correct or remove that line)",
                        file, line, what);
}

// The files put out of use, one per root, with the reason given; written
// once at start, before any other thread runs.
struct OutOfUse {
    std::string File;
    std::string Reason;
};
// Slot 0 is the current user, slot 1 the local machine.
OutOfUse gOutOfUse[2];

const OutOfUse* OutOfUseFor(RegRoot root) {
    const OutOfUse& o = gOutOfUse[root == RegRoot::CurrentUser ? 0 : 1];
    // The recorded file must still be the one RegistryFile names; if the environment now points
    // elsewhere, the marking no longer applies.
    return !o.File.empty() && o.File == RegistryFile(root) ? &o : nullptr;
}

// On return i lies just past the closing quote, so callers can check what follows; for instance
// the quoted text a\"b gives a"b.
std::string ParseQuoted(std::string_view s, std::size_t& i, const std::string& file,
                        std::size_t line) {
    // s[i] is the opening quote.
    std::string out;
    ++i;
    while (i < s.size()) {
        const char c = s[i++];
        if (c == '"') return out;
        if (c == '\\') {
            if (i >= s.size()) break;
            const char e = s[i++];
            switch (e) {
                case '\\': out += '\\'; break;
                case '"': out += '"'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                // Only \\, \", \n and \r are escapes, the four that Quote writes.
                default: ParseError(file, line, std::string("unknown escape \\") + e);
            }
            continue;
        }
        out += c;
    }
    // Reached when the line ends before a closing quote or right after a lone backslash.
    ParseError(file, line, "unterminated quoted text");
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // The -1 for a non-hexadecimal character is checked by every caller.
    return -1;
}

// The lines of the text (CR LF, CR or LF), as views into it.
std::vector<std::string_view> LineViews(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.push_back(text.substr(start, i - start));
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            start = i + 1;
        }
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// Turns file text into the hive of one root, throwing RegistryError with the line number at the
// first malformed line.
Hive Parse(const std::string& text, const std::string& file, RegRoot root) {
    Hive hive;
    const std::vector<std::string_view> lines = LineViews(text);
    Key* current = nullptr;
    // Upper-cased key path -> its place in hive.Keys.
    std::unordered_map<std::string, std::size_t> keyIndex;
    bool skipping = false;  // inside a key of the other root
    bool sawHeader = false;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::size_t lineNo = n + 1;
        std::string line(Trim(lines[n]));
        if (n == 0 && line.size() >= 3 && static_cast<unsigned char>(line[0]) == 0xEF)
            line = std::string(Trim(line.substr(3)));  // UTF-8 byte order mark
        // Blank lines and ";" comments are skipped everywhere, even before the header.
        if (line.empty() || line[0] == ';') continue;
        // The header must be the first meaningful line; either header is accepted.
        if (!sawHeader) {
            if (line != kHeader && line != "REGEDIT4")
                ParseError(file, lineNo, "expected \"" + std::string(kHeader) + "\"");
            sawHeader = true;
            continue;
        }
        if (line[0] == '[') {
            if (line.back() != ']') ParseError(file, lineNo, "key line without closing ]");
            std::string_view inner = std::string_view(line).substr(1, line.size() - 2);
            if (!inner.empty() && inner[0] == '-') ParseError(file, lineNo, "key deletion lines are not supported");
            const std::size_t slash = inner.find('\\');
            const std::string_view rootName = inner.substr(0, slash);
            if (!IEquals(rootName, "HKEY_CURRENT_USER") && !IEquals(rootName, "HKEY_LOCAL_MACHINE"))
                ParseError(file, lineNo, "unknown root key " + std::string(rootName));
            // Lines up to the next key line belong to the other root and are ignored.
            skipping = !IEquals(rootName, RootName(root));
            current = nullptr;
            if (skipping) continue;
            const std::string path =
                Normalise(slash == std::string_view::npos ? std::string_view() : inner.substr(slash + 1));
            // Paths are matched case-insensitively through their upper-cased form, so a key
            // written twice gathers its values in the first key's place and spelling.
            const auto [at, added] = keyIndex.try_emplace(UpperUtf8(path), hive.Keys.size());
            if (added) hive.Keys.push_back(Key{path, {}, {}});
            // current is set anew on every key line, so a later push_back that moves hive.Keys
            // never leaves it pointing at freed storage.
            current = &hive.Keys[at->second];
            continue;
        }
        if (skipping) continue;
        if (!current) ParseError(file, lineNo, "value line outside a key");
        RegValue v;
        std::size_t i = 0;
        // "@" is the default value, stored with an empty name.
        if (line[0] == '@') {
            i = 1;
        } else if (line[0] == '"') {
            v.Name = ParseQuoted(line, i, file, lineNo);
        } else {
            ParseError(file, lineNo, "expected a quoted value name");
        }
        if (i >= line.size() || line[i] != '=') ParseError(file, lineNo, "expected = after the value name");
        ++i;
        std::string_view rest = std::string_view(line).substr(i);
        if (!rest.empty() && rest[0] == '"') {
            std::size_t j = 0;
            v.Type = RegType::String;
            v.Data = ParseQuoted(rest, j, file, lineNo);
            // Only whitespace may follow the closing quote.
            if (!Trim(rest.substr(j)).empty()) ParseError(file, lineNo, "text after the closing quote");
        } else if (rest.substr(0, 6) == "dword:") {
            // Exactly eight digits, accumulated most significant first: "dword:0000001f" gives 31.
            const std::string_view hex = rest.substr(6);
            if (hex.size() != 8) ParseError(file, lineNo, "dword value must have 8 hexadecimal digits");
            std::uint32_t d = 0;
            for (char c : hex) {
                const int h = HexDigit(c);
                if (h < 0) ParseError(file, lineNo, "bad hexadecimal digit in dword value");
                d = d * 16 + static_cast<std::uint32_t>(h);
            }
            v.Type = RegType::DWord;
            v.DWord = d;
        } else if (rest.substr(0, 4) == "hex:") {
            std::string hex(rest.substr(4));
            // Continuation lines end with a backslash.
            while (!hex.empty() && hex.back() == '\\') {
                hex.pop_back();
                if (++n >= lines.size()) ParseError(file, lineNo, "binary value continues past the end of the file");
                hex += Trim(lines[n]);
            }
            v.Type = RegType::Binary;
            std::size_t k = 0;
            // Commas and spaces are skipped and digits taken in pairs: "hex:0a,ff" gives the bytes
            // 10 and 255.
            while (k < hex.size()) {
                if (hex[k] == ',' || hex[k] == ' ') {
                    ++k;
                    continue;
                }
                if (k + 1 >= hex.size()) ParseError(file, lineNo, "odd number of hexadecimal digits");
                const int a = HexDigit(hex[k]), b = HexDigit(hex[k + 1]);
                if (a < 0 || b < 0) ParseError(file, lineNo, "bad hexadecimal digit in binary value");
                v.Data += static_cast<char>(a * 16 + b);
                k += 2;
            }
        } else {
            ParseError(file, lineNo, "unsupported value type (expected \"text\", hex: or dword:)");
        }
        // A name written twice keeps its first place and its last value.
        const auto [at, added] = current->Index.try_emplace(UpperUtf8(v.Name), current->Values.size());
        if (added)
            current->Values.push_back(std::move(v));
        else
            current->Values[at->second] = std::move(v);
    }
    // The indexes are cleared because only Parse keeps them in step; later edits add values
    // without them.
    for (Key& k : hive.Keys) k.Index = {};
    return hive;
}

// The exact inverse of ParseQuoted's escapes, so every string survives a write and a read.
std::string Quote(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out + "\"";
}

// Writes the header, then each key after a blank line with its values under it, every line ending
// in CR LF.
std::string Serialise(const Hive& hive, RegRoot root) {
    std::ostringstream out;
    out << kHeader << "\r\n";
    static const char* kHex = "0123456789abcdef";
    for (const Key& k : hive.Keys) {
        out << "\r\n[" << RootName(root);
        if (!k.Path.empty()) out << '\\' << k.Path;
        out << "]\r\n";
        for (const RegValue& v : k.Values) {
            // An empty value name is written as "@", which Parse reads back as empty.
            std::string line = v.Name.empty() ? "@=" : Quote(v.Name) + "=";
            switch (v.Type) {
                case RegType::String:
                    line += Quote(v.Data);
                    break;
                case RegType::DWord: {
                    char buf[16];
                    // Always eight lowercase digits, the form Parse requires.
                    std::snprintf(buf, sizeof buf, "dword:%08x", v.DWord);
                    line += buf;
                    break;
                }
                case RegType::Binary: {
                    line += "hex:";
                    for (std::size_t i = 0; i < v.Data.size(); ++i) {
                        const auto b = static_cast<unsigned char>(v.Data[i]);
                        line += kHex[b >> 4];
                        line += kHex[b & 15];
                        if (i + 1 < v.Data.size()) {
                            line += ',';
                            // Once a line passes 76 characters after a comma, it ends in a
                            // backslash and continues on a line indented by two spaces, which
                            // Parse trims when it joins the lines.
                            if (line.size() > 76) {
                                out << line << "\\\r\n";
                                line = "  ";
                            }
                        }
                    }
                    break;
                }
            }
            out << line << "\r\n";
        }
    }
    return out.str();
}

std::string ReadWhole(const std::string& file, bool& exists) {
    std::error_code ec;
    // The error code is ignored, so a file whose existence cannot be checked counts as missing.
    exists = std::filesystem::exists(file, ec);
    if (!exists) return {};
    std::ifstream f(file, std::ios::binary);
    if (!f) throw RegistryError("registry file " + file + " cannot be read: " + std::strerror(errno));
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

Hive Load(RegRoot root) {
    // Out of use and missing files both give an empty hive rather than an error.
    if (OutOfUseFor(root)) return {};
    const std::string file = RegistryFile(root);
    bool exists = false;
    const std::string text = ReadWhole(file, exists);
    if (!exists) return {};
    return Parse(text, file, root);
}

// Holds the advisory lock of a hive file for one read-modify-write.
class HiveLock {
public:
    explicit HiveLock(const std::string& file) {
        const std::filesystem::path dir = std::filesystem::path(file).parent_path();
        std::error_code ec;
        // A missing folder is created and restricted to its owner.
        if (!dir.empty() && !std::filesystem::exists(dir, ec)) {
            std::filesystem::create_directories(dir, ec);
            if (ec) throw RegistryError("cannot create the folder of registry file " + file + ": " + ec.message());
            ::chmod(dir.c_str(), 0700);
        }
        // The lock is taken on a separate ".lock" file beside the hive, not on the hive file
        // itself, so the hive can be replaced while the lock is held.
        const std::string lockFile = file + ".lock";
        // O_NOFOLLOW makes the open fail when the lock file is a symbolic link.
        fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0) throw RegistryError("cannot open lock file " + lockFile + ": " + std::strerror(errno));
        // Waits until other holders release the lock; only an interrupted wait is retried.
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(fd_);
                throw RegistryError("cannot lock " + lockFile + ": " + std::strerror(errno));
            }
        }
    }
    // Declared before Store in Modify, so the lock is released only after the file has been
    // written.
    ~HiveLock() {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
    HiveLock(const HiveLock&) = delete;
    HiveLock& operator=(const HiveLock&) = delete;

private:
    int fd_ = -1;
};

void Store(const Hive& hive, RegRoot root) {
    const std::string file = RegistryFile(root);
    // The hive holds passwords: 0600, and never half written.
    try {
        // The atomic write's errors are rethrown as RegistryError, the one error type callers here
        // handle.
        WriteFileAtomically(file, Serialise(hive, root), 0600);
    } catch (const std::runtime_error& e) {
        throw RegistryError(std::string("cannot write the registry file: ") + e.what());
    }
}

// Matches the exact path only, case-insensitively; keys implied by deeper ones are not found here.
Key* FindKey(Hive& hive, std::string_view path) {
    for (Key& k : hive.Keys)
        if (PathEquals(k.Path, path)) return &k;
    return nullptr;
}

bool Exists(const Hive& hive, std::string_view path) {
    // The root always exists, and a key also exists when only keys below it are stored.
    if (path.empty()) return true;
    for (const Key& k : hive.Keys) {
        std::string_view rest;
        if (PathEquals(k.Path, path) || Below(k.Path, path, rest)) return true;
    }
    return false;
}

// Runs a change under the lock on a freshly read hive and stores it.
template <typename Change>
auto Modify(RegRoot root, Change change) {
    // Changes to the local machine always throw here; only DeleteValue checks the root first and
    // returns false instead.
    if (root != RegRoot::CurrentUser)
        throw RegistryError("HKEY_LOCAL_MACHINE is read-only here (" + RegistryFile(root) + ")");
    if (const OutOfUse* o = OutOfUseFor(root)) throw RegistryError(o->Reason);
    HiveLock lock(RegistryFile(root));
    // Every writer holds the lock: a temporary file found now is one that a
    // killed writer left.
    RemoveLeftoverTemporaries(RegistryFile(root));
    // Reread under the lock so that changes stored by other writers since the last read are kept.
    Hive hive = Load(root);
    auto result = change(hive);
    // Stored even when the change found nothing to do.
    Store(hive, root);
    return result;
}

}  // namespace

// Parses text that need not come from a file; keys and values are moved out of the temporary hive.
std::vector<RegKeyContents> ParseRegistryText(const std::string& text, const std::string& file, RegRoot root) {
    Hive hive = Parse(text, file, root);
    std::vector<RegKeyContents> keys;
    keys.reserve(hive.Keys.size());
    for (Key& k : hive.Keys) keys.push_back({std::move(k.Path), std::move(k.Values)});
    return keys;
}

std::string RegistryText(const std::vector<RegKeyContents>& keys, RegRoot root) {
    Hive hive;
    hive.Keys.reserve(keys.size());
    for (const RegKeyContents& k : keys) hive.Keys.push_back(Key{k.Path, k.Values, {}});
    return Serialise(hive, root);
}

std::string RegistryFile(RegRoot root) {
    if (root == RegRoot::LocalMachine) {
        const char* p = std::getenv("TROVIX_REGISTRY_HKLM");
        // The local-machine file comes from TROVIX_REGISTRY_HKLM, else a fixed system path.
        return p && *p ? p : "/etc/kvr/registry.reg";
    }
    // The current user's file is TROVIX_REGISTRY, else under XDG_CONFIG_HOME, else under HOME,
    // else under the current folder.
    if (const char* p = std::getenv("TROVIX_REGISTRY"); p && *p) return p;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return std::string(x) + "/kvr/registry.reg";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.config/kvr/registry.reg";
}

void PutRegistryFileOutOfUse(RegRoot root, const std::string& reason) {
    // The file name is recorded now, so OutOfUseFor applies the marking only while RegistryFile
    // still gives that name.
    gOutOfUse[root == RegRoot::CurrentUser ? 0 : 1] = OutOfUse{RegistryFile(root), reason};
}

// False when the root is out of use; a file that cannot be parsed throws RegistryError instead.
bool CheckRegistryFile(RegRoot root) {
    if (OutOfUseFor(root)) return false;
    Load(root);
    return true;
}

std::optional<RegKey> RegKey::Open(RegRoot root, std::string_view path, bool create) {
    const std::string p = Normalise(path);
    // Checked without the lock; the create path checks again inside Modify so two creators do not
    // add the key twice.
    if (Exists(Load(root), p)) return RegKey(root, p);
    if (!create || root != RegRoot::CurrentUser) return std::nullopt;
    try {
        Modify(root, [&](Hive& h) {
            if (!Exists(h, p)) h.Keys.push_back(Key{p, {}, {}});
            return 0;
        });
    } catch (const RegistryError&) {
        // A key that cannot be created is reported as "cannot be opened"; a
        // file that cannot be parsed must still surface.
        Load(root);
        return std::nullopt;
    }
    return RegKey(root, p);
}

bool RegKey::KeyExists(RegRoot root, std::string_view path) { return Exists(Load(root), Normalise(path)); }

bool RegKey::DeleteKey(RegRoot root, std::string_view path) {
    const std::string p = Normalise(path);
    // The root itself cannot be deleted.
    if (p.empty()) return false;
    return Modify(root, [&](Hive& h) {
        const std::size_t before = h.Keys.size();
        // Removes the key with all keys below it; true when any was removed.
        std::erase_if(h.Keys, [&](const Key& k) {
            std::string_view rest;
            return PathEquals(k.Path, p) || Below(k.Path, p, rest);
        });
        return h.Keys.size() != before;
    });
}

std::vector<std::string> RegKey::ValueNames() const {
    Hive h = Load(root_);
    std::vector<std::string> names;
    if (const Key* k = FindKey(h, path_))
        for (const RegValue& v : k->Values) names.push_back(v.Name);
    return names;
}

std::vector<RegValue> RegKey::Values() const {
    Hive h = Load(root_);
    // The hive is local, so its values can be moved out.
    if (Key* k = FindKey(h, path_)) return std::move(k->Values);
    return {};
}

std::vector<std::string> RegKey::SubKeyNames() const {
    Hive h = Load(root_);
    std::vector<std::string> names;
    for (const Key& k : h.Keys) {
        std::string_view rest;
        // Only the first part of what lies below is a direct child; for path "A" and stored keys
        // "A\B\C" and "A\b", the name "B" is listed once, with its first spelling.
        if (!Below(k.Path, path_, rest)) continue;
        const std::string child(rest.substr(0, rest.find('\\')));
        bool seen = false;
        for (const std::string& n : names) seen = seen || IEqualsUtf8(n, child);
        if (!seen) names.push_back(child);
    }
    return names;
}

std::optional<RegValue> RegKey::ReadValue(std::string_view name) const {
    Hive h = Load(root_);
    if (const Key* k = FindKey(h, path_))
        for (const RegValue& v : k->Values)
            if (IEqualsUtf8(v.Name, name)) return v;
    return std::nullopt;
}

std::optional<std::string> RegKey::ReadString(std::string_view name) const {
    auto v = ReadValue(name);
    // Nullopt both when the value is missing and when it has another type.
    if (!v || v->Type != RegType::String) return std::nullopt;
    return v->Data;
}

std::optional<std::string> RegKey::ReadBinary(std::string_view name) const {
    auto v = ReadValue(name);
    if (!v || v->Type != RegType::Binary) return std::nullopt;
    return v->Data;
}

std::optional<std::uint32_t> RegKey::ReadDWord(std::string_view name) const {
    auto v = ReadValue(name);
    if (!v || v->Type != RegType::DWord) return std::nullopt;
    return v->DWord;
}

void RegKey::Write(RegValue value) {
    Modify(root_, [&](Hive& h) {
        Key* k = FindKey(h, path_);
        // Writing to a key that is not stored yet adds it.
        if (!k) {
            h.Keys.push_back(Key{path_, {}, {}});
            k = &h.Keys.back();
        }
        for (RegValue& v : k->Values)
            if (IEqualsUtf8(v.Name, value.Name)) {
                value.Name = v.Name;  // the name keeps its first spelling
                v = value;
                return 0;
            }
        k->Values.push_back(value);
        return 0;
    });
}

void RegKey::WriteString(std::string_view name, std::string_view value) {
    Write(RegValue{std::string(name), RegType::String, std::string(value), 0});
}

void RegKey::WriteBinary(std::string_view name, std::string_view bytes) {
    Write(RegValue{std::string(name), RegType::Binary, std::string(bytes), 0});
}

void RegKey::WriteDWord(std::string_view name, std::uint32_t value) {
    Write(RegValue{std::string(name), RegType::DWord, {}, value});
}

// Unlike Write, the local machine gives false here instead of an error.
bool RegKey::DeleteValue(std::string_view name) {
    if (root_ != RegRoot::CurrentUser) return false;
    return Modify(root_, [&](Hive& h) {
        Key* k = FindKey(h, path_);
        if (!k) return false;
        const std::size_t before = k->Values.size();
        // Every value of that name is removed.
        std::erase_if(k->Values, [&](const RegValue& v) { return IEqualsUtf8(v.Name, name); });
        return k->Values.size() != before;
    });
}

}  // namespace trovix
