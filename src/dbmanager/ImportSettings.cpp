/*
 * Turns BDE aliases, and the logins that older programs kept in the registry, into configuration
 * texts of the store. ReadOlderLogins finds the login key (the machine key, else its per-user
 * copy), reads each subkey named after a kept alias, and undoes the byte complement of its values.
 * AliasConfigText builds name=value lines from an alias's BDE parameters, and ConvertAlias stores
 * that text, asking first when a configuration already exists. RunAutomaticImport chains these
 * over every older login, then sets a per-user DWORD flag that SettingsImported checks, so the
 * import runs only once.
 */
#include "dbmanager/ImportSettings.h"

#include "common/DbKind.h"
#include "dbmanager/ConfigStore.h"
#include "dbmanager/Strings.h"
#include "platform/CodePage.h"
#include "platform/Registry.h"
#include "platform/Text.h"

namespace trovix::store {

namespace {

struct KindOfType {
    const char* Type;
    DbKind Kind;
};
// Types are compared exactly; any other type gives kDbKindUnknown.
constexpr KindOfType kKinds[] = {
    {"INTRBASE", kDbKindFirebird}, {"ORACLE", kDbKindOracle}, {"MSSQL", kDbKindMsSql}};

DbKind KindOfBdeType(std::string_view type) {
    for (const KindOfType& k : kKinds)
        if (type == k.Type) return k.Kind;
    return kDbKindUnknown;
}

// The Firebird character set of a BDE language driver; empty for others.
std::string_view CharacterSetOf(std::string_view langDriver) {
    // The driver name is compared in upper case, so "ancyrr" also matches.
    const std::string upper = UpperAscii(langDriver);
    if (upper == "ANTURK") return "WIN1254";
    if (upper == "ANCYRR") return "WIN1251";
    return {};
}

// An older value: the stored bytes complemented back, as UTF-8. A value
// moved over from a Windows registry holds the scrambled characters as text,
// which the ANSI code page turns back into the scrambled bytes; a value that
// is no UTF-8 text holds those bytes as they are.
std::string OlderValue(const RegKey& key, std::string_view name) {
    const std::optional<RegValue> value = key.ReadValue(name);
    // A missing value or a DWORD gives an empty string.
    if (!value || value->Type == RegType::DWord) return {};
    std::string scrambled = value->Data;
    if (value->Type == RegType::String) {
        try {
            // If the text cannot be converted to the ANSI code page, the stored bytes are
            // complemented as they are.
            scrambled = ToAnsi(value->Data);
        } catch (const std::exception&) {
        }
    }
    return BdeText(ComplementBytes(scrambled));
}

struct RootedKey {
    RegRoot Root;
    RegKey Key;
};

// The machine key, else the per-user copy that Windows made of it for
// programs without the right to write the machine's part.
std::optional<RootedKey> OlderLoginKey() {
    if (auto key = RegKey::Open(RegRoot::LocalMachine, kOlderLoginKey, false))
        return RootedKey{RegRoot::LocalMachine, *key};
    if (auto key = RegKey::Open(RegRoot::CurrentUser, kOlderLoginCopyKey, false))
        return RootedKey{RegRoot::CurrentUser, *key};
    return std::nullopt;
}

void Line(std::string& text, std::string_view name, std::string_view value) {
    text.append(name).append("=").append(value).append("\r\n");
}

}  // namespace

std::string ComplementBytes(std::string_view bytes) {
    std::string out(bytes);
    // For example, 0x41 becomes 0xBE, and 0xBE becomes 0x41 again.
    for (char& c : out) c = static_cast<char>(~static_cast<unsigned char>(c));
    return out;
}

std::vector<OlderLogin> ReadOlderLogins(const std::vector<BdeAlias>& kept) {
    std::vector<OlderLogin> logins;
    const std::optional<RootedKey> root = OlderLoginKey();
    if (!root) return logins;
    for (const std::string& name : root->Key.SubKeyNames()) {
        // Subkeys with no matching kept alias are skipped.
        if (!FindBdeAlias(kept, name)) continue;
        // Each subkey is reopened by its full path under the same root as the key it was found in.
        const std::optional<RegKey> key = RegKey::Open(root->Root, root->Key.Path() + "\\" + name, false);
        if (!key) continue;
        OlderLogin login{name, {}, {}};
        if (key->ValueExists("UserName")) {
            login.UserName = OlderValue(*key, "UserName");
            // Password is read only when UserName exists; otherwise both stay empty.
            if (key->ValueExists("Password")) login.Password = OlderValue(*key, "Password");
        }
        logins.push_back(std::move(login));
    }
    return logins;
}

std::string AliasConfigText(const BdeAlias& alias, std::string_view user, std::string_view password) {
    const DbKind kind = KindOfBdeType(alias.Type);
    const ParamText& p = alias.Params;
    const std::string serverName = p.Value("SERVER NAME");
    std::string database, server;
    switch (kind) {
        case kDbKindFirebird: {
            // "host:path" of a remote server; a plain path is a local database.
            const std::size_t colon = serverName.find(':');
            // For example, "host:/data/x.fdb" gives server "host" and database "/data/x.fdb";
            // without a colon, the whole value is the database and Server is empty.
            database = colon == std::string::npos ? serverName : serverName.substr(colon + 1);
            server = colon == std::string::npos ? std::string() : serverName.substr(0, colon);
            break;
        }
        case kDbKindMsSql:
            database = p.Value("DATABASE NAME");
            server = serverName;
            break;
        // Every kind other than Firebird and MSSQL, including kDbKindUnknown, takes SERVER NAME as
        // the database and no server.
        default:  // Oracle: the TNS name
            database = serverName;
            break;
    }
    std::string text;
    Line(text, "DB_TYPE", std::to_string(static_cast<int>(kind)));
    Line(text, "DriverID", DriverIdOf(kind, false));
    // A non-empty user overrides the alias's USER NAME.
    Line(text, "User_Name", user.empty() ? std::string_view(p.Value("USER NAME")) : user);
    Line(text, "Password", password);
    Line(text, "Database", database);
    Line(text, "Server", server);
    if (kind == kDbKindFirebird)
        if (const std::string_view cs = CharacterSetOf(p.Value("LANGDRIVER")); !cs.empty())
            Line(text, "CharacterSet", cs);
    return text;
}

std::string OverwriteQuestion(std::string_view name) {
    return std::string(strings::kImportOverwriteStart) + "\"" + std::string(name) + "\"" +
           strings::kImportOverwriteEnd;
}

const char* OverwriteCaption() { return strings::kImportOverwriteCaption; }

ConvertResult ConvertAlias(const std::vector<BdeAlias>& kept, std::string_view name, std::string_view user,
                           std::string_view password, const ConfirmOverwrite& confirm) {
    if (name.empty()) return ConvertResult::NotKept;
    const BdeAlias* alias = FindBdeAlias(kept, name);
    if (!alias) return ConvertResult::NotKept;
    const std::string text = AliasConfigText(*alias, user, password);
    if (confirm) {
        // If the read throws ConfigStoreError, exists stays true, so the user is still asked.
        bool exists = true;  // a damaged stored value is a configuration too
        try {
            exists = !GetAliasParams(name).empty();
        } catch (const ConfigStoreError&) {
        }
        // Without confirm, an existing configuration is replaced without asking.
        if (exists && !confirm(OverwriteQuestion(name))) return ConvertResult::Declined;
    }
    SetAliasParams(name, text);
    return ConvertResult::Stored;
}

bool SettingsImported() {
    const std::optional<RegKey> key = RegKey::Open(RegRoot::CurrentUser, kConfigKey, false);
    // A missing key or value reads as 0, which means not imported.
    return key && key->ReadDWord(kSettingsImportedValue).value_or(0) != 0;
}

void MarkSettingsImported() {
    std::optional<RegKey> key = RegKey::Open(RegRoot::CurrentUser, kConfigKey, true);
    if (!key) throw RegistryError("The key HKEY_CURRENT_USER\\" + std::string(kConfigKey) + " cannot be created in \"" +
                                  RegistryFile(RegRoot::CurrentUser) + "\"; check that the file may be written.");
    key->WriteDWord(kSettingsImportedValue, 1);
}

AutomaticImportResult RunAutomaticImport(const std::string& bdeFile) {
    AutomaticImportResult result;
    if (SettingsImported()) return result;
    const std::vector<BdeAlias> kept = ReadBdeConfigFile(bdeFile);
    // An empty alias list skips reading logins, but the flag below is still set.
    if (!kept.empty())
        for (const OlderLogin& login : ReadOlderLogins(kept))
            if (ConvertAlias(kept, login.Alias, login.UserName, login.Password, {}) == ConvertResult::Stored)
                result.Imported.push_back(login.Alias);
    // The flag is set even when nothing was imported; a throw from ReadBdeConfigFile above skips
    // this.
    MarkSettingsImported();
    result.Ran = true;
    return result;
}

AutomaticImportResult RunAutomaticImportOnce() {
    const std::optional<std::string> file = FindBdeConfigFile();
    // Without a BDE file, Ran stays false and the flag is not set, so a later call looks again.
    if (!file) return {};
    return RunAutomaticImport(*file);
}

}  // namespace trovix::store
