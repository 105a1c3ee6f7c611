/*
 * Keeps named connection configurations as binary values under the current user's alias registry
 * key, plus an in-memory list for texts marked Temporary=Yes. A stored value is a zlib stream
 * holding a 4-byte little-endian length followed by the text in the ANSI code page.
 * EncodeStoredText builds that form, and StoredValueText checks and decodes it; the fault checks
 * reuse the decoder. GetAliasParams reads the registry first and falls back to temporaries,
 * upgrading old texts and applying the MARS rule on the way. RegisterConfigStore wraps each
 * operation in a UTF-16 adapter and passes the table to SetAliasStore.
 */
#include "dbmanager/ConfigStore.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <zlib.h>

#include "common/DataBaseUtils.h"
#include "platform/CodePage.h"
#include "platform/Registry.h"
#include "platform/Text.h"

namespace trovix::store {

namespace {

// Temporary configurations: (name, parameter text) in order of first insertion.
struct TemporaryList {
    // Guards Entries; every use below holds it.
    std::mutex Mutex;
    std::vector<std::pair<std::string, std::string>> Entries;

    // Matches names case-insensitively through IEqualsUtf8; the caller must hold Mutex.
    std::pair<std::string, std::string>* Find(std::string_view name) {
        for (auto& e : Entries)
            if (IEqualsUtf8(e.first, name)) return &e;
        return nullptr;
    }
};

// A function-local static gives one list per process, built on first use.
TemporaryList& Temporaries() {
    static TemporaryList list;
    return list;
}

std::mutex& HookMutex() {
    static std::mutex m;
    return m;
}
// Read and replaced only while HookMutex is held.
std::function<int()>& DBManagerHook() {
    static std::function<int()> hook;
    return hook;
}

std::string ValueLabel(std::string_view name) {
    return "\"" + std::string(name) + "\" (HKEY_CURRENT_USER\\" + kAliasKey + ")";
}

std::string Compress(std::string_view inner) {
    // compressBound gives a size compress2 cannot exceed; level 9 is the strongest, and the string
    // is then cut to the size actually written.
    uLongf size = compressBound(static_cast<uLong>(inner.size()));
    std::string out(size, '\0');
    const int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                             reinterpret_cast<const Bytef*>(inner.data()),
                             static_cast<uLong>(inner.size()), 9);
    if (rc != Z_OK) throw ConfigStoreError(std::string("zlib: ") + zError(rc));
    out.resize(size);
    return out;
}

// Decompresses until the stream ends. A stream cut short gives what came; the
// caller checks it against the length field.
std::string Decompress(std::string_view stream, std::string_view name) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw ConfigStoreError("zlib: cannot start decompression");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    std::string out;
    int rc = Z_OK;
    char buf[16384];
    // Each pass appends whatever inflate wrote into the 16 KiB buffer; any result other than Z_OK,
    // including Z_BUF_ERROR, ends the loop.
    do {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buf, sizeof buf - z.avail_out);
    } while (rc == Z_OK);
    // The message is taken before inflateEnd; zError supplies one when zlib set none.
    const std::string message = z.msg ? z.msg : zError(rc);
    inflateEnd(&z);
    if (rc == Z_STREAM_END) return out;
    if (rc == Z_BUF_ERROR && z.avail_in == 0) {
        // Input exhausted before the end of the stream: the caller decides
        // whether what came is enough.
        return out;
    }
    throw ConfigStoreError("The stored configuration " + ValueLabel(name) +
                           " is damaged and cannot be decompressed: zlib: " + message +
                           ". Delete it and store it again.");
}

// Never returns, so callers use it wherever a checked condition fails.
[[noreturn]] void Damaged(std::string_view name, const std::string& why) {
    throw ConfigStoreError("The stored configuration " + ValueLabel(name) + " is damaged: " + why +
                           ". Delete it and store it again.");
}

// The text of a registry value, or empty when it is missing or holds no text.
std::string ReadStoredText(std::string_view name) {
    // A blank name, a missing key and a missing value all read as empty, the same as no
    // configuration; decoding errors still throw.
    if (Trim(name).empty()) return {};
    const std::optional<RegKey> key = RegKey::Open(RegRoot::CurrentUser, kAliasKey, false);
    if (!key) return {};
    const std::optional<RegValue> value = key->ReadValue(name);
    if (!value) return {};
    return StoredValueText(*value, name);
}

// Turns every decoding error into its message, and also flags a value that decodes to empty text;
// nullopt means the value is readable and holds text.
std::optional<std::string> FaultOfValue(const RegValue& value) {
    try {
        if (StoredValueText(value, value.Name).empty())
            return "The stored configuration " + ValueLabel(value.Name) +
                   " is damaged: it holds no parameter text. Delete it and store it again.";
    } catch (const ConfigStoreError& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

bool IsOdbc(const ParamText& params) { return params.Value("DriverID") == "ODBC"; }

}  // namespace

// Acts only for MS SQL. In ODBC mode it appends ";MARS_Connection=yes" to ODBCAdvanced unless
// MARS_CONNECTION= is already there in any letter case, so "Encrypt=yes" becomes
// "Encrypt=yes;MARS_Connection=yes". Otherwise it adds MARS=Yes only when there is no MARS row, so
// an explicit MARS=No is kept.
void ApplyMarsRule(ParamText& params, DbKind kind, bool odbc) {
    if (kind != kDbKindMsSql) return;
    if (odbc) {
        const std::string advanced = params.Value("ODBCAdvanced");
        if (UpperUtf8(advanced).find("MARS_CONNECTION=") == std::string::npos)
            params.Set("ODBCAdvanced", advanced + ";MARS_Connection=yes");
        return;
    }
    if (!params.Has("MARS")) params.Set("MARS", "Yes");
}

// Each name is followed by CRLF, so two names give "A\r\nB\r\n"; a missing key gives empty.
// Temporaries are not listed.
std::string GetAliasList() {
    const std::optional<RegKey> key = RegKey::Open(RegRoot::CurrentUser, kAliasKey, false);
    if (!key) return {};
    std::string list;
    for (const std::string& name : key->ValueNames()) list += name + "\r\n";
    return list;
}

// Same early returns as ReadStoredText, so nullopt covers both a healthy value and no value at
// all.
std::optional<std::string> StoredAliasFault(std::string_view name) {
    if (Trim(name).empty()) return std::nullopt;
    const std::optional<RegKey> key = RegKey::Open(RegRoot::CurrentUser, kAliasKey, false);
    if (!key) return std::nullopt;
    const std::optional<RegValue> value = key->ReadValue(name);
    if (!value) return std::nullopt;
    return FaultOfValue(*value);
}

// One entry per registry value, in the order Values() returns them, each with its fault or
// nullopt.
std::vector<StoredAlias> CheckStoredAliases() {
    const std::optional<RegKey> key = RegKey::Open(RegRoot::CurrentUser, kAliasKey, false);
    if (!key) return {};
    std::vector<StoredAlias> list;
    for (const RegValue& value : key->Values()) list.push_back({value.Name, FaultOfValue(value)});
    return list;
}

std::string GetAliasParams(std::string_view name) {
    const std::string stored = ReadStoredText(name);
    if (!stored.empty()) {
        ParamText params(stored);
        // A registry text that has a DB_TYPE is returned exactly as stored.
        if (!params.Value("DB_TYPE").empty()) return stored;
        // A text from before the DB kind existed: derive the kind from the driver.
        params.Insert(0, "DB_TYPE", "0");
        // An ODBC driver may lead to any system: its kind stays unknown.
        const std::string driver = params.Value("DriverID");
        // DB_TYPE=0 is inserted first and is replaced only when the driver maps to a known kind.
        const DbKind kind = IEquals(driver, "ODBC") ? kDbKindUnknown : DbKindOfDriverId(driver);
        if (kind != kDbKindUnknown) params.Set("DB_TYPE", std::to_string(kind));
        ApplyMarsRule(params, DbKindOf(params), IsOdbc(params));
        // The upgraded text is returned but not written back to the registry.
        return params.Text();
    }
    // Temporaries are consulted only when the registry gives no text; the lock covers both the
    // read and the update of the entry.
    TemporaryList& temps = Temporaries();
    std::lock_guard lock(temps.Mutex);
    auto* entry = temps.Find(name);
    if (!entry) return {};
    ParamText params(entry->second);
    int kind = 0;
    // The rule runs only with a numeric DB_TYPE, and the entry is rewritten only when the rule
    // changed something, so otherwise the stored string keeps its exact form.
    if (ParseInt(params.Value("DB_TYPE"), kind)) {
        const ParamText before = params;
        ApplyMarsRule(params, DbKindOfNumber(kind), IsOdbc(params));
        if (!(params == before)) entry->second = params.Text();
    }
    return entry->second;
}

std::string StoredValueText(const RegValue& value, std::string_view name) {
    // The type is checked before the size, and the size before decompression, so an oversized
    // value is never inflated; empty data reads as empty text.
    if (value.Type != RegType::Binary)
        throw ConfigStoreError("The stored configuration " + ValueLabel(name) +
                               " is not binary data and cannot be read. Delete it and store it "
                               "again.");
    if (value.Data.size() > kMaxStoredSize)
        throw ConfigStoreError("The stored configuration " + ValueLabel(name) + " takes " +
                               std::to_string(value.Data.size()) + " bytes, more than the " +
                               std::to_string(kMaxStoredSize) +
                               " a configuration may take, and cannot be read.");
    if (value.Data.empty()) return {};
    const std::string inner = Decompress(value.Data, name);
    if (inner.size() < 4) Damaged(name, "its content is too short to hold its length");
    const auto* b = reinterpret_cast<const unsigned char*>(inner.data());
    // A signed little-endian 32-bit length. Bytes 05 00 00 00 followed by "Hello" pass; the same
    // header followed by "Hi" fails as 2 bytes of text instead of 5.
    const auto length = static_cast<std::int32_t>(static_cast<std::uint32_t>(b[0]) |
                                                  static_cast<std::uint32_t>(b[1]) << 8 |
                                                  static_cast<std::uint32_t>(b[2]) << 16 |
                                                  static_cast<std::uint32_t>(b[3]) << 24);
    const std::size_t held = inner.size() - 4;
    // The length field and the text must agree exactly: a shorter field would
    // silently cut the text, a negative one is no length at all.
    if (length < 0 || held != static_cast<std::size_t>(length))
        Damaged(name, "it holds " + std::to_string(held) + " bytes of text instead of " +
                          std::to_string(length));
    if (length == 0) return {};
    // Only the text after the 4-byte header is converted from ANSI.
    return FromAnsi(std::string_view(inner).substr(4));
}

// The reverse of StoredValueText. A conversion failure becomes a ConfigStoreError that names the
// code page, and the size limit applies to the compressed form, as on reading.
std::string EncodeStoredText(std::string_view name, std::string_view text) {
    std::string ansi;
    try {
        ansi = ToAnsi(text);
    } catch (const std::exception& e) {
        throw ConfigStoreError("The configuration \"" + std::string(name) +
                               "\" cannot be stored: its text holds characters that the code "
                               "page " + AnsiCodePage() + " cannot hold (" + e.what() + ")");
    }
    const auto length = static_cast<std::uint32_t>(ansi.size());
    std::string inner;
    inner.reserve(4 + ansi.size());
    // The length is written low byte first, matching the reader.
    for (int shift = 0; shift < 32; shift += 8) inner += static_cast<char>((length >> shift) & 0xFF);
    inner += ansi;
    const std::string stream = Compress(inner);
    if (stream.size() > kMaxStoredSize)
        throw ConfigStoreError("The configuration \"" + std::string(name) +
                               "\" cannot be stored: compressed it takes " +
                               std::to_string(stream.size()) + " bytes, at most " +
                               std::to_string(kMaxStoredSize) +
                               " are allowed. Shorten or remove some of its parameters.");
    return stream;
}

void SetAliasParams(std::string_view name, std::string_view text) {
    const ParamText params(text);
    // A Temporary=Yes text, in any letter case, stays in memory and is never written to the
    // registry. An existing entry matched case-insensitively has its text replaced but keeps its
    // position and the spelling of its first name.
    if (UpperUtf8(params.Value("Temporary")) == "YES") {
        TemporaryList& temps = Temporaries();
        std::lock_guard lock(temps.Mutex);
        if (auto* entry = temps.Find(name))
            entry->second = std::string(text);
        else
            temps.Entries.emplace_back(std::string(name), std::string(text));
        return;
    }
    // Blank names are ignored on the registry path, though the temporary path above accepts them.
    if (Trim(name).empty()) return;
    std::optional<RegKey> key = RegKey::Open(RegRoot::CurrentUser, kAliasKey, true);
    if (!key)
        throw ConfigStoreError("The configuration \"" + std::string(name) +
                               "\" cannot be stored: the registry key HKEY_CURRENT_USER\\" +
                               kAliasKey + " cannot be created in " +
                               RegistryFile(RegRoot::CurrentUser) +
                               ". Check that the file and its folder are writable.");
    // The key is created even for empty text, but then nothing is written.
    if (text.empty()) return;
    key->WriteBinary(name, EncodeStoredText(name, text));
}

// Tries the registry value first, then the temporaries. Returns 0 when one is removed and -1 when
// the name is blank or found nowhere; deleting a registry value leaves a temporary of the same
// name in place.
int DeleteAlias(std::string_view name) {
    if (Trim(name).empty()) return -1;
    if (std::optional<RegKey> key = RegKey::Open(RegRoot::CurrentUser, kAliasKey, false))
        if (key->DeleteValue(name)) return 0;
    TemporaryList& temps = Temporaries();
    std::lock_guard lock(temps.Mutex);
    for (auto it = temps.Entries.begin(); it != temps.Entries.end(); ++it)
        if (IEqualsUtf8(it->first, name)) {
            temps.Entries.erase(it);
            return 0;
        }
    return -1;
}

std::string GetCurrentAlias() {
    const std::optional<RegKey> key = RegKey::Open(RegRoot::CurrentUser, kConfigKey, false);
    if (!key) return {};
    // A missing key or value gives an empty name.
    return key->ReadString("DBAlias").value_or(std::string());
}

void SetCurrentAlias(std::string_view name) {
    std::optional<RegKey> key = RegKey::Open(RegRoot::CurrentUser, kConfigKey, true);
    if (!key)
        throw ConfigStoreError("The current configuration cannot be stored: the registry key "
                               "HKEY_CURRENT_USER\\" + std::string(kConfigKey) +
                               " cannot be created in " + RegistryFile(RegRoot::CurrentUser) +
                               ". Check that the file and its folder are writable.");
    key->WriteString("DBAlias", name);
}

std::string GetCurrentAliasParams() {
    const std::string name = GetCurrentAlias();
    // With no current name set, the result is empty without any lookup.
    return name.empty() ? std::string() : GetAliasParams(name);
}

DbKind GetAliasDbKind(std::string_view name) {
    const std::string text = GetAliasParams(name);
    // Unknown when no text is found under that name, in the registry or among temporaries.
    return text.empty() ? kDbKindUnknown : DbKindOf(ParamText(text));
}

int ShowDBManager() {
    // The hook is copied under the lock and called outside it, so the hook may call
    // SetShowDBManagerHook itself without deadlock; -1 when no hook is set.
    std::function<int()> hook;
    {
        std::lock_guard lock(HookMutex());
        hook = DBManagerHook();
    }
    return hook ? hook() : -1;
}

void SetShowDBManagerHook(std::function<int()> hook) {
    std::lock_guard lock(HookMutex());
    DBManagerHook() = std::move(hook);
}

namespace {

// The store's operations in the entry table's form: wide texts, a status.
int EntryShowDBManager() { return ShowDBManager(); }
// The text adapters always return 0; exceptions from the store pass through them unchanged.
int EntryGetCurrentAliasParams(std::u16string& params) {
    params = ToUtf16(GetCurrentAliasParams());
    return 0;
}
int EntryGetCurrentAlias(std::u16string& name) {
    name = ToUtf16(GetCurrentAlias());
    return 0;
}
int EntryGetAliasList(std::u16string& names) {
    names = ToUtf16(GetAliasList());
    return 0;
}
int EntryGetAliasParams(const std::u16string& name, std::u16string& params) {
    params = ToUtf16(GetAliasParams(FromUtf16(name)));
    return 0;
}
int EntrySetAliasParams(const std::u16string& name, const std::u16string& params) {
    SetAliasParams(FromUtf16(name), FromUtf16(params));
    return 0;
}
int EntrySetCurrentAlias(const std::u16string& name) {
    SetCurrentAlias(FromUtf16(name));
    return 0;
}
// Only this adapter passes the store's status through.
int EntryDeleteAlias(const std::u16string& name) { return DeleteAlias(FromUtf16(name)); }

}  // namespace

void RegisterConfigStore() {
    // Each call builds a new table and hands it to SetAliasStore.
    AliasEntryTable table;
    table.ShowDBManager = &EntryShowDBManager;
    table.GetCurrentAliasParams = &EntryGetCurrentAliasParams;
    table.GetCurrentAlias = &EntryGetCurrentAlias;
    table.GetAliasList = &EntryGetAliasList;
    table.GetAliasParams = &EntryGetAliasParams;
    table.SetAliasParams = &EntrySetAliasParams;
    table.SetCurrentAlias = &EntrySetCurrentAlias;
    table.DeleteAlias = &EntryDeleteAlias;
    SetAliasStore(table);
}

}  // namespace trovix::store
