// The configuration store: stored format, reading rules, temporary
// configurations and failures.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>

#include <zlib.h>

#include "dbmanager/AliasParams.h"
#include "dbmanager/ConfigStore.h"
#include "platform/Registry.h"
#include "support/TempDir.h"

using namespace trovix;
using namespace trovix::store;
using trovix::test::ReadFile;
using trovix::test::TempDir;
using trovix::test::WriteFile;

namespace {

// The stored form built independently of the store: length (LE int32) +
// bytes, deflated at the given level into a zlib stream.
std::string StoredForm(const std::string& bytes, int level = 9,
                       std::optional<std::int32_t> length = std::nullopt) {
    // The length is cast to uint32 and written low byte first, so an 11-byte text gives the prefix
    // 0B 00 00 00. An override of -1 gives four 0xFF bytes. The optional length lets tests build
    // prefixes that disagree with the text that follows.
    std::string inner;
    const auto u = static_cast<std::uint32_t>(length.value_or(static_cast<std::int32_t>(bytes.size())));
    inner += static_cast<char>(u & 0xFF);
    inner += static_cast<char>((u >> 8) & 0xFF);
    inner += static_cast<char>((u >> 16) & 0xFF);
    inner += static_cast<char>((u >> 24) & 0xFF);
    inner += bytes;
    // compressBound gives compress2 a buffer large enough for its worst case; the resize then cuts
    // it to the size actually written.
    uLongf size = compressBound(static_cast<uLong>(inner.size()));
    std::string out(size, '\0');
    // EXPECT_EQ records a failure and still returns the buffer, so a broken helper shows up as a
    // failed expectation rather than a crash.
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                        reinterpret_cast<const Bytef*>(inner.data()),
                        static_cast<uLong>(inner.size()), level),
              Z_OK);
    out.resize(size);
    return out;
}

// Opens the store's key with create set and dereferences the result, so tests can write raw values
// straight into it without going through the store's own functions.
RegKey AliasKey() { return *RegKey::Open(RegRoot::CurrentUser, kAliasKey, true); }

class ConfigStoreTest : public ::testing::Test {
protected:
    // Every test gets its own registry file in a fresh temporary directory, so no value survives
    // from one test to the next. TROVIX_CODEPAGE is cleared so that only the tests that set it get
    // CP1251.
    void SetUp() override {
        file_ = dir_.File("registry.reg");
        setenv("TROVIX_REGISTRY", file_.c_str(), 1);
        unsetenv("TROVIX_CODEPAGE");
    }
    void TearDown() override {
        // Temporary configurations live for the process: leave none behind.
        for (const char* name : {"tmp", "same", "zero"}) {
            // DeleteAlias returns 0 for each entry it removes and -1 once nothing of that name is
            // left. Looping therefore removes both a registry value and a temporary entry that
            // share a name.
            while (DeleteAlias(name) == 0) {
            }
        }
        unsetenv("TROVIX_REGISTRY");
        unsetenv("TROVIX_CODEPAGE");
        unsetenv("TROVIX_HOME");
    }
    TempDir dir_;
    std::string file_;
};

}  // namespace

// The name and text are UTF-8 in the source. With CP1251 selected, the registry value must equal
// the level-9 stored form of the CP1251 bytes.
TEST_F(ConfigStoreTest, StoredValueIsZlibLevel9OfLengthAndAnsiText) {
    setenv("TROVIX_CODEPAGE", "CP1251", 1);
    const std::string text = "DB_TYPE=2\r\nDriverID=IB\r\nUser_Name=Иванов\r\nDatabase=/data/склад.fdb\r\n";
    SetAliasParams("Склад", text);

    const std::string cp1251 =
        "DB_TYPE=2\r\nDriverID=IB\r\nUser_Name=\xC8\xE2\xE0\xED\xEE\xE2\r\n"
        "Database=/data/\xF1\xEA\xEB\xE0\xE4.fdb\r\n";
    const auto stored = AliasKey().ReadBinary("Склад");
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, StoredForm(cp1251));
    EXPECT_EQ(static_cast<unsigned char>((*stored)[0]), 0x78);
    // The first two bytes are the zlib stream header, and its second byte records the compression
    // level.
    EXPECT_EQ(static_cast<unsigned char>((*stored)[1]), 0xDA);  // best compression
    // The lookup in lower case finds the value, and the text comes back in UTF-8 exactly as it was
    // given.
    EXPECT_EQ(GetAliasParams("склад"), text);
    EXPECT_EQ(GetAliasList(), "Склад\r\n");
}

TEST_F(ConfigStoreTest, ReadsValuesWrittenByAnotherProgram) {
    // Any compression level is read. (A length field that disagrees with the
    // text is damage, not another writer's habit: see
    // ValuesThatGiveNoTextAreFaultsNamingTheValue.)
    RegKey key = AliasKey();
    // Level 1 and level 0 (stored blocks only) produce different bytes for the same text, but both
    // read back alike.
    key.WriteBinary("fast", StoredForm("DB_TYPE=3\r\nDriverID=ORA\r\n", 1));
    key.WriteBinary("stored", StoredForm("DB_TYPE=2\r\nDriverID=IB\r\n", 0));
    EXPECT_EQ(GetAliasParams("fast"), "DB_TYPE=3\r\nDriverID=ORA\r\n");
    EXPECT_EQ(GetAliasParams("stored"), "DB_TYPE=2\r\nDriverID=IB\r\n");
    EXPECT_EQ(GetAliasList(), "fast\r\nstored\r\n");
}

// A text with a non-empty DB_TYPE comes back unchanged, even a non-numeric one with LF endings.
// Without one, the kind line is put first, every line ends in CRLF and the last line gains one.
// The DriverID decides the kind without regard to case (ib gives 2, Ora gives 3). An unknown
// driver or no driver gives 0. MSSQL texts get MARS=Yes at the end unless they already have a mars
// line in any case.
TEST_F(ConfigStoreTest, ReadingNormalisesOnlyTextsWithoutKind) {
    struct Case {
        std::string stored, read;
    };
    const Case cases[] = {
        // A text with a kind comes back byte for byte, whatever its driver.
        {"DB_TYPE=4\r\nDriverID=MSSQL\r\nServer=db1\r\n", "DB_TYPE=4\r\nDriverID=MSSQL\r\nServer=db1\r\n"},
        {"DB_TYPE=x\nDriverID=ODBC", "DB_TYPE=x\nDriverID=ODBC"},
        // Legacy texts get the kind of their driver and the MARS rule.
        {"DriverID=MSSQL\r\nServer=db1\r\n", "DB_TYPE=4\r\nDriverID=MSSQL\r\nServer=db1\r\nMARS=Yes\r\n"},
        {"DriverID=ODBC\r\n", "DB_TYPE=0\r\nDriverID=ODBC\r\n"},
        {"DriverID=ib\nDatabase=a.fdb", "DB_TYPE=2\r\nDriverID=ib\r\nDatabase=a.fdb\r\n"},
        {"DriverID=Ora\r\n", "DB_TYPE=3\r\nDriverID=Ora\r\n"},
        {"Server=x\r\n", "DB_TYPE=0\r\nServer=x\r\n"},
        // An empty DB_TYPE counts as none; the new line goes first.
        {"DB_TYPE=\r\nDriverID=MSSQL\r\nmars=No\r\n", "DB_TYPE=4\r\nDB_TYPE=\r\nDriverID=MSSQL\r\nmars=No\r\n"},
    };
    RegKey key = AliasKey();
    for (const Case& c : cases) {
        key.WriteBinary("legacy", StoredForm(c.stored));
        EXPECT_EQ(GetAliasParams("legacy"), c.read) << c.stored;
        // Reading never rewrites the value: the registry bytes must still be those written before
        // the read.
        EXPECT_EQ(*key.ReadBinary("legacy"), StoredForm(c.stored)) << "written back: " << c.stored;
    }
}

// Temporary=yes keeps the entry out of the registry entirely. The list is empty and the key is not
// even created, since opening it without create finds nothing.
TEST_F(ConfigStoreTest, TemporaryConfigurationsStayInTheProcess) {
    SetAliasParams("tmp", "DB_TYPE=4\r\nDriverID=ODBC\r\nODBCAdvanced=DSN=x\r\nTemporary=yes\r\n");
    EXPECT_EQ(GetAliasList(), "");
    EXPECT_FALSE(RegKey::Open(RegRoot::CurrentUser, kAliasKey, false));
    // The MARS rule changes the entry itself.
    const std::string withMars =
        "DB_TYPE=4\r\nDriverID=ODBC\r\nODBCAdvanced=DSN=x;MARS_Connection=yes\r\nTemporary=yes\r\n";
    // For kind 4 over ODBC, ";MARS_Connection=yes" is appended inside ODBCAdvanced. Every spelling
    // of the name finds the one entry.
    EXPECT_EQ(GetAliasParams("TMP"), withMars);
    EXPECT_EQ(GetAliasParams("tmp"), withMars);
    EXPECT_EQ(GetAliasDbKind("Tmp"), 4);

    // A later text replaces the entry; one that names MARS_CONNECTION stays.
    const std::string named = "DB_TYPE=4\nDriverID=ODBC\nODBCAdvanced=mars_connection=no\nTemporary=YES\n";
    SetAliasParams("Tmp", named);
    // This text has LF endings and mixed case, yet it is kept byte for byte because it already
    // names mars_connection.
    EXPECT_EQ(GetAliasParams("tmp"), named);

    // Native driver: MARS=Yes is added unless there is a MARS line.
    SetAliasParams("tmp", "DB_TYPE=4\r\nDriverID=MSSQL\r\nTemporary=Yes\r\n");
    // For the native driver, MARS=Yes goes after the last line, Temporary included.
    EXPECT_EQ(GetAliasParams("tmp"), "DB_TYPE=4\r\nDriverID=MSSQL\r\nTemporary=Yes\r\nMARS=Yes\r\n");
    // A kind that is not a number: returned as it is.
    SetAliasParams("tmp", "DB_TYPE=four\r\nDriverID=MSSQL\r\nTemporary=Yes\r\n");
    EXPECT_EQ(GetAliasParams("tmp"), "DB_TYPE=four\r\nDriverID=MSSQL\r\nTemporary=Yes\r\n");
    // "four" is not a number, so the kind reads as 0 and no MARS rule is applied.
    EXPECT_EQ(GetAliasDbKind("tmp"), 0);

    EXPECT_EQ(DeleteAlias("TMP"), 0);
    EXPECT_EQ(GetAliasParams("tmp"), "");
    EXPECT_EQ(DeleteAlias("tmp"), -1);
}

// A registry value hides a temporary entry of the same name. Deleting the registry value uncovers
// the temporary one, which needs a second delete of its own.
TEST_F(ConfigStoreTest, RegistryConfigurationHidesTemporaryOneOfTheSameName) {
    SetAliasParams("same", "DB_TYPE=2\r\nDriverID=IB\r\nTemporary=YES\r\n");
    SetAliasParams("same", "DB_TYPE=3\r\nDriverID=ORA\r\n");
    EXPECT_EQ(GetAliasParams("same"), "DB_TYPE=3\r\nDriverID=ORA\r\n");
    EXPECT_EQ(DeleteAlias("same"), 0);  // the registry value
    EXPECT_EQ(GetAliasList(), "");
    EXPECT_EQ(GetAliasParams("same"), "DB_TYPE=2\r\nDriverID=IB\r\nTemporary=YES\r\n");
    EXPECT_EQ(DeleteAlias("same"), 0);  // the temporary one
    EXPECT_EQ(DeleteAlias("same"), -1);
}

// A value whose stored length is zero, or one with no bytes at all, reads as empty rather than as
// an error. Because of that, the lookup goes on to the temporary list, where an entry under the
// same name is found.
TEST_F(ConfigStoreTest, InnerLengthZeroFallsThroughToTemporaryList) {
    AliasKey().WriteBinary("zero", StoredForm("", 9, 0));
    AliasKey().WriteBinary("empty", "");
    EXPECT_EQ(GetAliasParams("zero"), "");
    EXPECT_EQ(GetAliasParams("empty"), "");
    SetAliasParams("zero", "DB_TYPE=2\r\nTemporary=YES\r\n");
    EXPECT_EQ(GetAliasParams("zero"), "DB_TYPE=2\r\nTemporary=YES\r\n");
    EXPECT_EQ(GetAliasDbKind("zero"), 2);
}

// An empty text leaves the existing value alone instead of deleting it. A name that is empty or
// all blanks is ignored by every call. Names are not trimmed on lookup, so "spaced" does not find
// " spaced ".
TEST_F(ConfigStoreTest, EmptyTextsAndBlankNamesChangeNothing) {
    SetAliasParams("keep", "DB_TYPE=2\r\nDriverID=IB\r\n");
    SetAliasParams("keep", "");
    EXPECT_EQ(GetAliasParams("keep"), "DB_TYPE=2\r\nDriverID=IB\r\n");
    SetAliasParams("   ", "DB_TYPE=2\r\nDriverID=IB\r\n");
    SetAliasParams("", "DB_TYPE=2\r\nDriverID=IB\r\n");
    EXPECT_EQ(GetAliasList(), "keep\r\n");
    EXPECT_EQ(GetAliasParams("  "), "");
    EXPECT_EQ(DeleteAlias(" "), -1);
    EXPECT_EQ(DeleteAlias("missing"), -1);
    // Names are stored as given, blanks included.
    SetAliasParams(" spaced ", "DB_TYPE=3\r\n");
    EXPECT_EQ(GetAliasList(), "keep\r\n spaced \r\n");
    EXPECT_EQ(GetAliasParams("spaced"), "");
}

// The kind is read only from a DB_TYPE that is a plain number: "abc" and " 4" both give 0. A text
// without DB_TYPE takes its kind from the driver, and a missing name gives 0.
TEST_F(ConfigStoreTest, KindOfConfiguration) {
    SetAliasParams("ora", "DB_TYPE=3\r\nDriverID=ORA\r\n");
    SetAliasParams("text", "DB_TYPE=abc\r\nDriverID=IB\r\n");
    SetAliasParams("blank", "DB_TYPE= 4\r\nDriverID=MSSQL\r\n");
    SetAliasParams("legacy", "DriverID=MSSQL\r\n");
    EXPECT_EQ(GetAliasDbKind("ora"), 3);
    EXPECT_EQ(GetAliasDbKind("text"), 0);
    EXPECT_EQ(GetAliasDbKind("blank"), 0);
    EXPECT_EQ(GetAliasDbKind("legacy"), 4);
    EXPECT_EQ(GetAliasDbKind("missing"), 0);
}

// Each error message quotes the value's name and says what went wrong. A string value is reported
// as not binary. A value one byte over the limit is refused by its size alone (32769). A length of
// 100 in front of 9 bytes of text is reported too. The message for a non-zlib value carries zlib's
// own wording.
TEST_F(ConfigStoreTest, UnreadableValuesAreErrorsNamingTheValue) {
    RegKey key = AliasKey();
    key.WriteBinary("broken", "this is not a zlib stream");
    key.WriteString("text", "DB_TYPE=2");
    key.WriteBinary("huge", std::string(kMaxStoredSize + 1, 'x'));
    key.WriteBinary("short", StoredForm("DB_TYPE=2", 9, 100));
    const struct {
        const char* name;
        const char* part;
    } cases[] = {{"broken", "incorrect header check"},
                 {"text", "not binary"},
                 {"huge", "32769"},
                 {"short", "instead of 100"}};
    for (const auto& c : cases) {
        try {
            GetAliasParams(c.name);
            ADD_FAILURE() << c.name << " read without an error";
        } catch (const ConfigStoreError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(std::string("\"") + c.name + "\""), std::string::npos) << what;
            EXPECT_NE(what.find(c.part), std::string::npos) << what;
        }
    }
    // GetAliasDbKind reads through the same path, so it throws on the same damaged value.
    EXPECT_THROW(GetAliasDbKind("broken"), ConfigStoreError);
    // Exactly at the limit is read (and then fails only as a stream).
    key.WriteBinary("limit", std::string(kMaxStoredSize, 'x'));
    try {
        GetAliasParams("limit");
        ADD_FAILURE();
    } catch (const ConfigStoreError& e) {
        EXPECT_NE(std::string(e.what()).find("zlib"), std::string::npos) << e.what();
    }
}

TEST_F(ConfigStoreTest, WritesLargerThanTheLimitAreRefused) {
    // Text that does not compress: random letters.
    std::mt19937 rng(7);
    std::string big = "DB_TYPE=2\r\nDriverID=IB\r\nIBAdvanced=";
    while (big.size() < 48000) big += static_cast<char>('!' + rng() % 90);
    SetAliasParams("big", "DB_TYPE=2\r\nDriverID=IB\r\n");
    try {
        SetAliasParams("big", big);
        ADD_FAILURE() << "stored";
    } catch (const ConfigStoreError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("\"big\""), std::string::npos) << what;
        EXPECT_NE(what.find("32768"), std::string::npos) << what;
    }
    // A refused write leaves the earlier value in place.
    EXPECT_EQ(GetAliasParams("big"), "DB_TYPE=2\r\nDriverID=IB\r\n");

    // The limit is on the compressed form: a long but repetitive text is fine.
    const std::string longText = "DB_TYPE=2\r\nIBAdvanced=" + std::string(200000, 'a') + "\r\n";
    SetAliasParams("long", longText);
    EXPECT_EQ(GetAliasParams("long"), longText);
}

TEST_F(ConfigStoreTest, TextTheCodePageCannotHoldIsRefused) {
    setenv("TROVIX_CODEPAGE", "CP1251", 1);
    // The CJK characters have no CP1251 form, so the write throws and nothing is stored.
    EXPECT_THROW(SetAliasParams("cjk", "DB_TYPE=2\r\nUser_Name=漢字\r\n"), ConfigStoreError);
    EXPECT_EQ(GetAliasList(), "");
}

TEST_F(ConfigStoreTest, CurrentConfiguration) {
    EXPECT_EQ(GetCurrentAlias(), "");
    EXPECT_EQ(GetCurrentAliasParams(), "");
    SetAliasParams("main", "DB_TYPE=2\r\nDriverID=IB\r\n");
    SetCurrentAlias("main");
    EXPECT_EQ(GetCurrentAlias(), "main");
    EXPECT_EQ(GetCurrentAliasParams(), "DB_TYPE=2\r\nDriverID=IB\r\n");
    // The current name is kept as the string DBALIAS under the configuration key, separate from
    // the configuration values themselves.
    EXPECT_EQ(RegKey::Open(RegRoot::CurrentUser, "SOFTWARE\\KVR\\CONFIG", false)->ReadString("DBALIAS"),
              "main");
}

// ShowDBManager returns -1 when no hook is set and otherwise returns the hook's result. Passing an
// empty function removes the hook again.
TEST_F(ConfigStoreTest, ManagerWindowHook) {
    EXPECT_EQ(ShowDBManager(), -1);
    SetShowDBManagerHook([] { return 0; });
    EXPECT_EQ(ShowDBManager(), 0);
    SetShowDBManagerHook({});
    EXPECT_EQ(ShowDBManager(), -1);
}

// The rule applies only to kind 4. Over ODBC it appends ";MARS_Connection=yes" to ODBCAdvanced,
// even an empty one (which leaves a leading ';'), unless that setting is already named in any
// case. With the native driver it adds MARS=Yes unless a mars line exists. Kinds 2 and 0 are left
// unchanged whatever the ODBC flag says.
TEST_F(ConfigStoreTest, MarsRule) {
    struct Case {
        const char* text;
        int kind;
        bool odbc;
        const char* result;
    };
    const Case cases[] = {
        {"", 4, true, "ODBCAdvanced=;MARS_Connection=yes\r\n"},
        {"ODBCAdvanced=DSN=x\r\n", 4, true, "ODBCAdvanced=DSN=x;MARS_Connection=yes\r\n"},
        {"ODBCAdvanced=Mars_Connection=No\r\n", 4, true, "ODBCAdvanced=Mars_Connection=No\r\n"},
        {"Server=a\r\n", 4, false, "Server=a\r\nMARS=Yes\r\n"},
        {"mars=No\r\n", 4, false, "mars=No\r\n"},
        {"Server=a\r\n", 2, false, "Server=a\r\n"},
        {"Server=a\r\n", 0, true, "Server=a\r\n"},
    };
    for (const Case& c : cases) {
        ParamText p(c.text);
        ApplyMarsRule(p, DbKindOfNumber(c.kind), c.odbc);
        EXPECT_EQ(p.Text(), c.result) << c.text << " kind " << c.kind;
    }
}

// TROVIX_HOME points at the temporary directory, so the DefaultPassword read comes from that
// trovix.conf. Only the Firebird rows use it; the MSSQL and Oracle rows leave Password empty. Once
// the registry holds DefaultPassword, that value wins over the file.
TEST_F(ConfigStoreTest, NewConfigurationRowsTakeThePasswordFromTheSetting) {
    setenv("TROVIX_HOME", dir_.Path().c_str(), 1);
    WriteFile(dir_.File("trovix.conf"), "# settings\nDefaultPassword=from-file\n");
    EXPECT_EQ(NewAliasRows(kDbKindFirebird).Text(),
              "User_Name=sysdba\r\nPassword=from-file\r\nDatabase=\r\nServer=localhost\r\n"
              "CharacterSet=WIN1251\r\n");
    EXPECT_EQ(NewAliasRows(kDbKindMsSql).Text(),
              "User_Name=\r\nPassword=\r\nDatabase=\r\nServer=\r\nMARS=Yes\r\n");
    EXPECT_EQ(NewAliasRows(kDbKindOracle).Text(),
              "User_Name=\r\nPassword=\r\nDatabase=\r\nCharacterSet=CL8MSWIN1251\r\nAuthMode=Normal\r\n");
    RegKey::Open(RegRoot::CurrentUser, kConfigKey, true)->WriteString("DefaultPassword", "from-registry");
    EXPECT_EQ(ParamText(NewAliasRows(kDbKindFirebird).Text()).Value("Password"), "from-registry");
}

// SQLDialect is in the full name table but is not offered for Firebird without ODBC. Protocol sits
// at index 17 of the Firebird list. The Oracle default rows lack the AuthMode line that
// NewAliasRows adds.
TEST_F(ConfigStoreTest, ParameterLists) {
    EXPECT_EQ(kParamNames[20], "SQLDialect");
    EXPECT_EQ(kParamNames[34], "MARS");
    const auto fb = OfferedParams(kDbKindFirebird, false);
    ASSERT_EQ(fb.size(), 17u + 6u);
    EXPECT_EQ(fb[17], "Protocol");
    EXPECT_EQ(std::count(fb.begin(), fb.end(), "SQLDialect"), 0);
    EXPECT_EQ(OfferedParams(kDbKindMsSql, true).back(), "NumericFormat");
    EXPECT_EQ(DefaultRows(kDbKindOracle, false),
              (std::vector<std::string_view>{"User_Name", "Password", "Database", "CharacterSet"}));
    EXPECT_EQ(DefaultRows(kDbKindMsSql, true), (std::vector<std::string_view>{"ODBCAdvanced", "ODBCDriver"}));
    EXPECT_EQ(DriverIdOf(kDbKindMsSql, true), "ODBC");
    EXPECT_EQ(DriverIdOf(kDbKindMsSql, false), "MSSQL");
}

// Each case is a stored value that yields no text: a length that disagrees with the text (5, 100,
// -1, or 0 before 9 bytes), a value that is not zlib, or a two-byte cut of a stream. These cases
// throw on read. An empty value and a zero-length value also carry a fault, but they read as
// empty.
TEST_F(ConfigStoreTest, ValuesThatGiveNoTextAreFaultsNamingTheValue) {
    RegKey key = AliasKey();
    const struct {
        const char* name;
        std::string stored;
        const char* part;   // in the fault
        bool readThrows;    // GetAliasParams fails (else it reads as empty)
    } cases[] = {
        {"cut", StoredForm("DB_TYPE=2\r\nDriverID=IB\r\n", 9, 5), "instead of 5", true},
        {"longer", StoredForm("DB_TYPE=2", 9, 100), "instead of 100", true},
        {"negative", StoredForm("DB_TYPE=2", 9, -1), "instead of -1", true},
        {"zeroWithText", StoredForm("DB_TYPE=2", 9, 0), "instead of 0", true},
        {"notZlib", "not zlib", "incorrect header check", true},
        {"tooShort", StoredForm("", 9, std::nullopt).substr(0, 2), "damaged", true},
        {"empty", "", "holds no parameter text", false},
        {"zero", StoredForm("", 9, 0), "holds no parameter text", false},
    };
    for (const auto& c : cases) key.WriteBinary(c.name, c.stored);
    key.WriteBinary("good", StoredForm("DB_TYPE=2\r\n"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // StoredAliasFault reports the problem without throwing. For the cases that throw, the
        // thrown message must be exactly the same text.
        const std::optional<std::string> fault = StoredAliasFault(c.name);
        ASSERT_TRUE(fault);
        EXPECT_NE(fault->find(std::string("\"") + c.name + "\""), std::string::npos) << *fault;
        EXPECT_NE(fault->find(c.part), std::string::npos) << *fault;
        if (c.readThrows) {
            try {
                GetAliasParams(c.name);
                ADD_FAILURE() << "read without an error";
            } catch (const ConfigStoreError& e) {
                EXPECT_EQ(*fault, e.what());
            }
        } else {
            EXPECT_EQ(GetAliasParams(c.name), "");
        }
    }
    EXPECT_FALSE(StoredAliasFault("good"));
    EXPECT_FALSE(StoredAliasFault("missing"));
    // The listing gives every value once, with the same faults, in order.
    const std::vector<StoredAlias> all = CheckStoredAliases();
    ASSERT_EQ(all.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(all[i].Name, cases[i].name);
        EXPECT_EQ(all[i].Fault, StoredAliasFault(cases[i].name));
    }
    EXPECT_EQ(all.back().Name, "good");
    EXPECT_FALSE(all.back().Fault);
}
