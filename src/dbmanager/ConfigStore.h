#pragma once
// The configuration store: named connection configurations ("aliases") kept
// in the per-user registry under HKEY_CURRENT_USER\Software\KVR\DB, one
// binary value per configuration, plus a process-local list of temporary
// configurations that never reach the registry.
//
// Stored value of a configuration: a zlib stream (level 9) whose content is
// the text's length in bytes as a signed 32-bit little-endian integer followed
// by the parameter text in the system's ANSI code page, without a terminating
// zero. Values written by the Windows installations of the family read back
// unchanged when TROVIX_CODEPAGE names their code page (CP1251).
//
// A parameter text that carries "Temporary=YES" (any letter case) is kept in
// the temporary list instead: names compared without regard to letter case,
// kept in order of first insertion, gone when the process ends.
//
// Thread rules: every operation opens and releases its own registry handle
// and may run on any thread; the temporary list is guarded by a mutex.

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/DbKind.h"
#include "platform/ParamText.h"
#include "platform/Registry.h"

namespace trovix::store {

// A stored configuration that cannot be read or written: not binary, too
// large, damaged, or text the ANSI code page cannot hold.
class ConfigStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kAliasKey = "Software\\KVR\\DB";
inline constexpr const char* kConfigKey = "Software\\KVR\\CONFIG";
// Largest stored (compressed) value, read or written.
inline constexpr std::size_t kMaxStoredSize = 32768;

// Names of all configurations in the registry, each followed by CR LF, in the
// registry's order; temporary configurations are not listed.
std::string GetAliasList();
// The configuration's parameter text; empty when there is none. A stored text
// without a "DB_TYPE" value is returned normalised (not written back). Throws
// ConfigStoreError (naming the value) for a value that is not binary, is
// larger than kMaxStoredSize or is damaged; a damaged zlib stream gives
// zlib's own message.
std::string GetAliasParams(std::string_view name);
// Why the registry value of a configuration gives no parameter text, as a
// message naming the value: damaged, not binary, too large, a length field
// that disagrees with the text, or empty (no bytes, or a length of 0, which
// GetAliasParams reads as "no configuration"). nullopt when the value reads
// or does not exist. Tools that show the registry as it stands report such a
// value the same way whatever they do with it.
std::optional<std::string> StoredAliasFault(std::string_view name);
struct StoredAlias {
    std::string Name;
    std::optional<std::string> Fault;  // as StoredAliasFault
};
// Every configuration in the registry, in the registry's order, with its
// fault; the registry is read once.
std::vector<StoredAlias> CheckStoredAliases();
// Stores the text (temporary list or registry). An empty text or a blank name
// changes nothing. Throws ConfigStoreError when the compressed text would
// exceed kMaxStoredSize or the text cannot be put into the ANSI code page,
// and RegistryError when the registry cannot be written.
void SetAliasParams(std::string_view name, std::string_view text);
// 0 when a configuration (registry first, else temporary) was removed, -1
// when none was found.
int DeleteAlias(std::string_view name);

// The current configuration of the family's other programs ("DBAlias" under
// Software\KVR\CONFIG).
std::string GetCurrentAlias();
void SetCurrentAlias(std::string_view name);
std::string GetCurrentAliasParams();

// 0 when the configuration does not exist or its "DB_TYPE" is not a decimal
// integer.
DbKind GetAliasDbKind(std::string_view name);

// Opens the configuration manager window modally through the hook the window
// layer installs; -1 while no hook is installed.
int ShowDBManager();
void SetShowDBManagerHook(std::function<int()> hook);

// Makes an MS SQL Server parameter list ask for multiple active result sets:
// with ODBC, ";MARS_Connection=yes" is appended to "ODBCAdvanced" unless it
// names MARS_CONNECTION already; with the native driver "MARS=Yes" is added
// when there is no "MARS" line. Other kinds are left unchanged.
void ApplyMarsRule(ParamText& params, DbKind kind, bool odbc);

// The two halves of the stored form, without the registry. StoredValueText
// gives the parameter text of a registry value (empty when it holds no bytes
// or a length of 0) and throws ConfigStoreError, naming `name`, for a value
// that is not binary, too large, damaged, or whose length field disagrees
// with its text. EncodeStoredText gives the bytes SetAliasParams stores for
// a non-empty text and throws as it does for a text too large or outside the
// ANSI code page.
std::string StoredValueText(const RegValue& value, std::string_view name);
std::string EncodeStoredText(std::string_view name, std::string_view text);

// Puts the store's operations into the connection layer's entry table
// (SetAliasStore), so that InitDBUtils fills the table with them.
void RegisterConfigStore();

}  // namespace trovix::store
