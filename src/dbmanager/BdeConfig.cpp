/*
 * Reads the aliases out of the binary BDE configuration file and finds that file on disk.
 * ReadBdeConfig first locates the section marker. It then walks the tags through RecordReader,
 * whose every read checks the bytes left, and tracks node depth so that each depth-1 node becomes
 * an alias that gathers parameter lines until it closes. Only aliases that pass IsKeptType are
 * returned. ReadBdeConfigFile loads a file in capped chunks before parsing, and FindBdeConfigFile
 * tries the BdeConfigFolders in order through FileInFolder.
 */
#include "dbmanager/BdeConfig.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/CodePage.h"
#include "platform/Settings.h"
#include "platform/Text.h"

namespace trovix::store {

namespace {

constexpr std::string_view kSectionMarker = "DATABASES";
// Records start this far after the first byte of the marker: the name, its
// terminating zero and two bytes of the section's header.
constexpr std::size_t kSectionHeader = 12;

// Tag words as read little-endian; kBeginNode and kBeginParam are the word that follows tag 3.
constexpr std::uint16_t kTagNodeEnd = 2;
constexpr std::uint16_t kTagBegin = 3;
constexpr std::uint16_t kTagValue = 4;
constexpr std::uint16_t kBeginNode = 0;
constexpr std::uint16_t kBeginParam = 1;

// Exact, case-sensitive comparison of the TYPE value.
bool IsKeptType(std::string_view type) {
    return type == "INTRBASE" || type == "MSSQL" || type == "ORACLE";
}

// Reads the records of the section; every read checks what is left, and a
// record cut off by the end of the file ends the reading.
class RecordReader {
public:
    RecordReader(std::string_view bytes, std::size_t pos) : bytes_(bytes), pos_(pos) {}

    bool AtEnd() const { return pos_ >= bytes_.size(); }

    // With fewer than two bytes left the position jumps to the end, so the caller's loop stops.
    // Otherwise the low byte comes first: bytes 0x03 0x00 give 3.
    bool ReadWord(std::uint16_t& word) {
        if (bytes_.size() - pos_ < 2) {
            pos_ = bytes_.size();
            return false;
        }
        word = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes_[pos_]) |
                                          static_cast<unsigned char>(bytes_[pos_ + 1]) << 8);
        pos_ += 2;
        return true;
    }

    // A zero-terminated string; one that the end of the file cuts off ends
    // there.
    std::string ReadString() {
        // Without a terminator the rest of the input is the string and the position stops at the
        // end, so the next ReadWord fails.
        std::size_t end = bytes_.find('\0', pos_);
        const bool terminated = end != std::string_view::npos;
        if (!terminated) end = bytes_.size();
        const std::string_view raw = bytes_.substr(pos_, end - pos_);
        pos_ = terminated ? end + 1 : end;
        return BdeText(raw);
    }

private:
    std::string_view bytes_;
    std::size_t pos_;
};

// Compares names exactly and takes the first match; empty when no line has that name.
std::string FirstExactValue(const ParamText& params, std::string_view name) {
    for (std::size_t i = 0; i < params.Count(); ++i)
        if (params.NameAt(i) == name) return std::string(params.ValueAt(i));
    return {};
}

namespace fs = std::filesystem;

// The BDE file in a folder, its name matched without regard to letter case.
std::optional<std::string> FileInFolder(const fs::path& folder) {
    // The exact name is tried first, so the usual case skips listing the folder; filesystem errors
    // give nullopt rather than an exception.
    std::error_code ec;
    const fs::path exact = folder / kBdeConfigFileName;
    if (fs::is_regular_file(exact, ec)) return exact.string();
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    // increment(ec) reports errors through ec, which the next pass checks before touching the
    // entry.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return std::nullopt;
        const fs::path& p = it->path();
        if (IEquals(p.filename().string(), kBdeConfigFileName) && fs::is_regular_file(p, ec)) return p.string();
    }
    return std::nullopt;
}

// Splits on ':'. The loop also runs once with start equal to the size, so a trailing empty piece
// is seen and dropped. For example, " /a : :/b" adds "/a" and "/b".
void AddFolderList(std::vector<std::string>& out, std::string_view list) {
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string_view::npos) end = list.size();
        const std::string_view folder = Trim(list.substr(start, end - start));
        if (!folder.empty()) out.emplace_back(folder);
        start = end + 1;
    }
}

}  // namespace

// CR and LF are dropped before conversion. If FromAnsi throws, every byte at or above 0x80 becomes
// '?', so "Caf" followed by 0xE9 comes back as "Caf?".
std::string BdeText(std::string_view ansi) {
    std::string clean;
    clean.reserve(ansi.size());
    for (const char c : ansi)
        if (c != '\r' && c != '\n') clean += c;
    try {
        return FromAnsi(clean);
    } catch (const std::exception&) {
        // A code page iconv does not know: keep the ASCII part.
        for (char& c : clean)
            if (static_cast<unsigned char>(c) >= 0x80) c = '?';
        return clean;
    }
}

std::vector<BdeAlias> ReadBdeConfig(std::string_view bytes) {
    std::vector<BdeAlias> kept;
    const std::size_t marker = bytes.find(kSectionMarker);
    // There must be more than kSectionHeader bytes from the marker on, so the reader starts inside
    // the input.
    if (marker == std::string_view::npos || bytes.size() - marker <= kSectionHeader) return kept;

    RecordReader reader(bytes, marker + kSectionHeader);
    // 64 bits: a file of nothing but node begins cannot overflow it.
    long long depth = 0;
    std::optional<BdeAlias> alias;
    std::string paramName;
    std::uint16_t tag = 0;
    // An unknown tag consumes only its own word, so scanning resumes two bytes later; the loop
    // ends when a word can no longer be read.
    while (reader.ReadWord(tag)) {
        if (tag == kTagBegin) {
            std::uint16_t kind = 0;
            if (!reader.ReadWord(kind)) break;
            if (kind == kBeginNode) {
                ++depth;
                std::string name = reader.ReadString();
                // Only a depth-1 begin starts an alias. Deeper nodes leave the open alias in
                // place, so their parameters join it, and a new depth-1 begin replaces any alias
                // still open.
                if (depth == 1) alias = BdeAlias{std::move(name), {}, {}};
            } else if (kind == kBeginParam) {
                // The name holds until the next parameter begins, so several values after one name
                // each add a line under that name.
                paramName = reader.ReadString();
            }
        } else if (tag == kTagValue) {
            std::string value = reader.ReadString();
            // Values met outside an alias are dropped. The name "SERVER NAME" with the value
            // "db:/x" becomes the line "SERVER NAME=db:/x".
            if (alias) alias->Params.AppendLine(paramName + "=" + value);
        } else if (tag == kTagNodeEnd) {
            --depth;
            // Only the end that brings depth back to 0 closes the alias.
            if (depth == 0 && alias) {
                // The type comes from the first exact TYPE line; an alias of any other type is
                // discarded here.
                alias->Type = FirstExactValue(alias->Params, "TYPE");
                if (IsKeptType(alias->Type)) kept.push_back(std::move(*alias));
                alias.reset();
            }
        }
    }
    return kept;
}

std::vector<BdeAlias> ReadBdeConfigFile(const std::string& path) {
    std::error_code ec;
    // A folder is rejected with its own message, before any attempt to open it as a file.
    if (fs::is_directory(path, ec))
        throw BdeConfigError("\"" + path + "\" is a folder, not a BDE configuration file; name the file " +
                             kBdeConfigFileName + " itself.");
    std::ifstream f(path, std::ios::binary);
    if (!f)
        throw BdeConfigError("The BDE configuration file \"" + path +
                             "\" cannot be opened; check that it exists and that you may read it.");
    std::string bytes;
    // Reads in 64 KiB chunks and checks the cap after each, so at most one chunk beyond
    // kMaxBdeConfigSize is held before the throw.
    char chunk[65536];
    while (f) {
        f.read(chunk, sizeof chunk);
        bytes.append(chunk, static_cast<std::size_t>(f.gcount()));
        if (bytes.size() > kMaxBdeConfigSize)
            throw BdeConfigError("The file \"" + path + "\" is larger than " +
                                 std::to_string(kMaxBdeConfigSize / (1024 * 1024)) +
                                 " MB and so is no BDE configuration file; name the right file.");
    }
    // The failure that ends the loop at end of file is normal; only bad() marks a real read error.
    if (f.bad())
        throw BdeConfigError("The BDE configuration file \"" + path +
                             "\" cannot be read; check that it is a readable file.");
    return ReadBdeConfig(bytes);
}

// Returns the first match in list order; the pointer stays valid only while the vector is
// unchanged.
const BdeAlias* FindBdeAlias(const std::vector<BdeAlias>& aliases, std::string_view name) {
    for (const BdeAlias& a : aliases)
        if (IEqualsUtf8(a.Name, name)) return &a;
    return nullptr;
}

std::vector<std::string> BdeConfigFolders() {
    std::vector<std::string> folders;
    std::error_code ec;
    // If the current folder cannot be found it is left out rather than failing the search.
    const fs::path current = fs::current_path(ec);
    if (!ec) folders.push_back(current.string());
    if (const char* env = std::getenv(kBdeConfigEnv)) AddFolderList(folders, env);
    if (const auto setting = InstallationSetting(kBdeConfigSetting)) AddFolderList(folders, *setting);
    fs::path prefix;
    // An empty WINEPREFIX or HOME counts as unset; with neither, no Wine folders are added.
    if (const char* wine = std::getenv("WINEPREFIX"); wine && *wine)
        prefix = wine;
    else if (const char* home = std::getenv("HOME"); home && *home)
        prefix = fs::path(home) / ".wine";
    if (!prefix.empty())
        for (const char* programFiles : {"Program Files (x86)", "Program Files"})
            folders.push_back((prefix / "drive_c" / programFiles / "Common Files" / "Borland Shared" / "BDE").string());
    return folders;
}

std::optional<std::string> FindBdeConfigFile() {
    for (const std::string& folder : BdeConfigFolders())
        if (auto file = FileInFolder(folder)) return file;
    return std::nullopt;
}

}  // namespace trovix::store
