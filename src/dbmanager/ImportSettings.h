#pragma once
// Import of older settings: BDE aliases of the three supported systems
// become configurations of the store, with the login each older program
// kept in the registry.
//
// Older logins: one subkey per BDE alias under HKEY_LOCAL_MACHINE
// SOFTWARE\KVR\CONFIG, or, when that key does not exist, under its per-user
// copy (kOlderLoginCopyKey under HKEY_CURRENT_USER), with the string values
// "UserName" and "Password", each byte stored complemented. The complement is only ever undone here (it is the format of
// those older values); what the import stores goes into the store like any
// configuration.
//
// The automatic import runs once per user: it sets the DWORD
// "SettingsImported" under HKEY_CURRENT_USER Software\KVR\CONFIG whether or
// not it imported anything, and does nothing while that value is set.
//
// Thread rules: plain functions over the registry and the store; any thread.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbmanager/BdeConfig.h"

namespace trovix::store {

inline constexpr const char* kOlderLoginKey = "SOFTWARE\\KVR\\CONFIG";
inline constexpr const char* kOlderLoginCopyKey = "SOFTWARE\\Classes\\VirtualStore\\Machine\\Software\\KVR\\CONFIG";
inline constexpr const char* kSettingsImportedValue = "SettingsImported";

// Every byte with its eight bits inverted; applying it twice gives the bytes
// back.
std::string ComplementBytes(std::string_view bytes);

struct OlderLogin {
    std::string Alias;  // the subkey's name
    std::string UserName;
    std::string Password;
};
// The older logins of the kept aliases, in the order of the subkeys; empty
// when neither the machine key nor its per-user copy exists. A subkey
// without "UserName" gives an empty user name and password (its "Password"
// is then not read).
std::vector<OlderLogin> ReadOlderLogins(const std::vector<BdeAlias>& kept);

// The configuration text of a kept alias: DB_TYPE, DriverID, User_Name
// (`user` when not empty, else the alias's "USER NAME"), Password, Database,
// Server and, for Firebird with LANGDRIVER ANCYRR or ANTURK, CharacterSet.
std::string AliasConfigText(const BdeAlias& alias, std::string_view user, std::string_view password);

// The question asked before an existing configuration is replaced, and its
// caption.
std::string OverwriteQuestion(std::string_view name);
const char* OverwriteCaption();

enum class ConvertResult { Stored, Declined, NotKept };
// Asked with OverwriteQuestion's text; true replaces the configuration.
using ConfirmOverwrite = std::function<bool(const std::string& question)>;
// Stores the kept alias `name` (compared without regard to letter case) as
// the configuration of that name. With `confirm`, an existing configuration
// is replaced only when it answers true; without, it is replaced.
ConvertResult ConvertAlias(const std::vector<BdeAlias>& kept, std::string_view name, std::string_view user,
                           std::string_view password, const ConfirmOverwrite& confirm);

bool SettingsImported();
void MarkSettingsImported();

struct AutomaticImportResult {
    bool Ran = false;                  // false: already done, or no BDE file
    std::vector<std::string> Imported; // configurations stored, in order
};
// The automatic import from `bdeFile`: nothing when it has run before;
// otherwise the kept aliases that have an older login are stored (replacing
// configurations of the same name) and the flag is set. Throws
// BdeConfigError when the file cannot be read (the flag is then not set).
AutomaticImportResult RunAutomaticImport(const std::string& bdeFile);
// What the configuration manager calls when it is filled: the automatic
// import from the BDE file FindBdeConfigFile finds; nothing when there is
// none.
AutomaticImportResult RunAutomaticImportOnce();

}  // namespace trovix::store
