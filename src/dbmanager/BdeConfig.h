#pragma once
// The BDE configuration file of older installations (IDAPI32.CFG): where it
// is looked for on this system and how the aliases of its "DATABASES"
// section are read from it.
//
// The file is binary: 16-bit little-endian tags, zero-terminated strings in
// the ANSI code page (converted to UTF-8 here). Tag 3 followed by the word 0
// and a name begins a node, tag 3 followed by the word 1 and a name begins a
// parameter, tag 4 and a string is the current parameter's value, tag 2 ends
// the current node; every other tag, and tag 3 with another word, is passed
// over. Depth 1 nodes are aliases; the parameters met while an alias is open
// (those of its nested nodes too) are its parameter lines. An alias whose
// "TYPE" is exactly "INTRBASE", "MSSQL" or "ORACLE" is kept.
//
// The reader never trusts the file: a truncated record, a string without its
// terminating zero, depths out of order or any length of garbage give a
// (possibly empty) list in time and memory proportional to the input.
//
// Thread rules: plain functions; any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ParamText.h"

namespace trovix::store {

// The BDE file cannot be opened or read, or is too large to be one.
class BdeConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kBdeConfigFileName = "IDAPI32.CFG";
// The environment variable and the installation setting (trovix.conf, or the
// value of that name under HKEY_CURRENT_USER\Software\KVR\CONFIG) that name
// folders holding the BDE file, several separated by ":".
inline constexpr const char* kBdeConfigEnv = "TROVIX_BDE_CONFIG";
inline constexpr const char* kBdeConfigSetting = "BdeConfigDir";
// Real BDE files are a few dozen kilobytes; anything larger is not one.
inline constexpr std::size_t kMaxBdeConfigSize = 16 * 1024 * 1024;

struct BdeAlias {
    std::string Name;
    // "TYPE" of the alias: "INTRBASE", "MSSQL" or "ORACLE".
    std::string Type;
    // Every parameter line of the alias, in file order.
    ParamText Params;
};

// The kept aliases of the file's bytes, in file order.
std::vector<BdeAlias> ReadBdeConfig(std::string_view bytes);
// The same for a file; throws BdeConfigError naming the file when it cannot
// be opened or read or is larger than kMaxBdeConfigSize.
std::vector<BdeAlias> ReadBdeConfigFile(const std::string& path);

// ANSI text of the file or of an older login as UTF-8: bytes the code page
// cannot convert become "?", and CR and LF are dropped, so that a name or a
// value never adds lines of its own to a configuration text built from it.
std::string BdeText(std::string_view ansi);

// The kept alias of that name (compared without regard to letter case), or
// nullptr.
const BdeAlias* FindBdeAlias(const std::vector<BdeAlias>& aliases, std::string_view name);

// Where the BDE file is looked for, in this order (the first existing one
// wins): IDAPI32.CFG in the current folder; in each folder of
// $TROVIX_BDE_CONFIG; in each folder of the setting BdeConfigDir; in the
// shared BDE folder of the Wine prefix ($WINEPREFIX, else ~/.wine) under
// "Program Files (x86)" and then "Program Files". In a folder the file name
// is matched without regard to letter case (copies from Windows keep any).
std::vector<std::string> BdeConfigFolders();
// The BDE file found; nullopt when there is none.
std::optional<std::string> FindBdeConfigFile();

}  // namespace trovix::store
