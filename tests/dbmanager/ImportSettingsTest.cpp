// Import of older settings: reading BDE files (sound and damaged), where the
// file is found, the mapping to configuration texts, the older logins and
// the automatic import that runs once per user.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "dbmanager/BdeConfig.h"
#include "dbmanager/ConfigStore.h"
#include "dbmanager/ImportSettings.h"
#include "platform/CodePage.h"
#include "platform/Registry.h"
#include "support/BdeFiles.h"
#include "support/TempDir.h"

using namespace trovix;
using namespace trovix::store;
using trovix::test::BdeFileBuilder;
using trovix::test::SampleBdeFile;
using trovix::test::TempDir;
using trovix::test::WriteFile;

using namespace std::string_literals;

namespace {

// Alias names in the order the reader returned them, so a whole result compares with one expected
// list.
std::vector<std::string> Names(const std::vector<BdeAlias>& aliases) {
    std::vector<std::string> names;
    for (const BdeAlias& a : aliases) names.push_back(a.Name);
    return names;
}

// A private registry (both roots), an empty Wine prefix and a current folder
// of the test's own, all given back afterwards.
class ImportFixture : public ::testing::Test {
protected:
    // Each test gets its own registry files for both roots, an empty Wine prefix and its own
    // working folder, so the file search and stored settings see only what the test writes.
    // TROVIX_BDE_CONFIG is cleared in case the caller's environment sets it.
    void SetUp() override {
        std::filesystem::create_directories(dir_.Path() / "cwd");
        std::filesystem::create_directories(dir_.Path() / "wine");
        setenv("TROVIX_REGISTRY", dir_.File("user.reg").c_str(), 1);
        setenv("TROVIX_REGISTRY_HKLM", dir_.File("machine.reg").c_str(), 1);
        setenv("WINEPREFIX", (dir_.Path() / "wine").c_str(), 1);
        unsetenv("TROVIX_BDE_CONFIG");
        // The working folder is saved before it is changed, so TearDown can restore it; the
        // current folder is one of the places searched for the BDE file.
        oldCwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.Path() / "cwd");
    }
    // Restores the folder and drops every variable SetUp or a test may have set; TROVIX_CODEPAGE
    // is set by one test.
    void TearDown() override {
        std::filesystem::current_path(oldCwd_);
        unsetenv("TROVIX_REGISTRY");
        unsetenv("TROVIX_REGISTRY_HKLM");
        unsetenv("WINEPREFIX");
        unsetenv("TROVIX_BDE_CONFIG");
        unsetenv("TROVIX_CODEPAGE");
    }
    // Writes the bytes into the temporary folder and returns the full path, for reading or for
    // pointing the import at.
    std::string WriteBde(const std::string& name, const std::string& bytes) {
        const std::string file = dir_.File(name);
        WriteFile(file, bytes);
        return file;
    }
    // The machine's older logins: subkey name, then the values as stored
    // (already complemented by the caller where wanted).
    void WriteMachineLogins(const std::string& body) {
        // Replaces the whole machine registry file, so each call drops logins written by an
        // earlier call; an empty body leaves only the header.
        WriteFile(dir_.File("machine.reg"), "Windows Registry Editor Version 5.00\n\n" + body);
    }

    TempDir dir_;
    std::filesystem::path oldCwd_;
};

}  // namespace

// The kept aliases come back in file order, each with its parameters flattened into one CRLF text.
// FindBdeAlias ignores letter case ("ora1" finds ORA1) and gives null for an alias that is not
// kept.
TEST(BdeConfigReader, KeepsTheThreeSystemsInFileOrderWithNestedParameters) {
    const std::vector<BdeAlias> kept = ReadBdeConfig(SampleBdeFile());
    ASSERT_EQ(Names(kept), (std::vector<std::string>{"FB1", "ORA1", "MS1"}));
    EXPECT_EQ(kept[0].Type, "INTRBASE");
    EXPECT_EQ(kept[0].Params.Text(),
              "TYPE=INTRBASE\r\nSERVER NAME=srv1:D:\\db\\base.gdb\r\nUSER NAME=SYSDBA\r\nLANGDRIVER=ancyrr\r\n");
    EXPECT_EQ(kept[2].Type, "MSSQL");
    EXPECT_EQ(FindBdeAlias(kept, "ora1"), &kept[1]);
    EXPECT_EQ(FindBdeAlias(kept, "PARADOX1"), nullptr);
}

// Each case is damaged input with the aliases expected from it. An alias counts only once its end
// is read, so input cut inside an alias drops that alias instead of keeping part of it.
TEST(BdeConfigReader, DamagedFilesGiveWhatIsWholeAndNeverMore) {
    const std::string sample = SampleBdeFile();
    auto aliasFb = [](BdeFileBuilder b) { return b.Alias("FB1", "INTRBASE", {{"SERVER NAME", "a.gdb"}}); };
    struct Case {
        const char* What;
        std::string Bytes;
        std::vector<std::string> Kept;
    };
    const std::vector<Case> cases = {
        {"empty", "", {}},
        {"no section marker", std::string(5000, '\x03'), {}},
        {"marker at the very end", "xxDATABASES", {}},
        {"marker with part of its header", "DATABASES\0\1"s, {}},
        {"odd byte after the last tag", aliasFb(BdeFileBuilder().Section()).Raw("\x02").Bytes(), {"FB1"}},
        {"tag 3 without its second word", aliasFb(BdeFileBuilder().Section()).Raw("\x03").Bytes(), {"FB1"}},
        {"alias cut inside a string", BdeFileBuilder().Section().Node("FB1").Node("DB INFO").Word(3).Word(1).Raw("TYPE").Bytes(), {}},
        {"value without its zero", BdeFileBuilder().Section().Node("FB1").Word(3).Word(1).Str("TYPE").Word(4).Raw("INTRBASE").Bytes(), {}},
        {"alias never ended", BdeFileBuilder().Section().Node("FB1").Param("TYPE", "INTRBASE").Bytes(), {}},
        {"unknown tags and begin words are passed over",
         BdeFileBuilder().Section().Word(9).Node("FB1").Word(3).Word(7).Param("TYPE", "INTRBASE").Word(0xFFFF).End().Bytes(),
         {"FB1"}},
        {"value before any parameter name", BdeFileBuilder().Section().Node("X").Word(4).Str("MSSQL").End().Bytes(), {}},
        {"deep nesting never closed", [] {
             // A hundred thousand nodes that are never closed: the expected result is no alias and
             // a normal return.
             BdeFileBuilder b;
             b.Section();
             for (int i = 0; i < 100000; ++i) b.Node("N");
             return b.Bytes();
         }(), {}},
        {"ends below the section, then an alias again", [&] {
             // A thousand ends take the depth below the section and a thousand nodes bring it back
             // up. The alias after them is still expected, so going below the section's level does
             // not stop the reading.
             BdeFileBuilder b;
             b.Section();
             for (int i = 0; i < 1000; ++i) b.End();
             for (int i = 0; i < 1000; ++i) b.Node("up");
             return aliasFb(b).Bytes();
         }(), {"FB1"}},
        {"depth counts on after the section's end", aliasFb(BdeFileBuilder().Section().End().Node("")).Bytes(), {"FB1"}},
    };
    // SCOPED_TRACE puts the case's name into any failure from the check below.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(Names(ReadBdeConfig(c.Bytes)), c.Kept);
    }

    // Every prefix of a sound file keeps a prefix of its aliases.
    const std::vector<std::string> all = Names(ReadBdeConfig(sample));
    // n runs from 0 to the full size, so every cut is tried, the empty and the whole file
    // included. Each result must be a leading run of the full list: no alias out of order and none
    // that the whole file lacks.
    for (std::size_t n = 0; n <= sample.size(); ++n) {
        const std::vector<std::string> got = Names(ReadBdeConfig(std::string_view(sample).substr(0, n)));
        ASSERT_LE(got.size(), all.size()) << n;
        ASSERT_TRUE(std::equal(got.begin(), got.end(), all.begin())) << n;
    }
    // Garbage after the marker: bounded output, never a crash.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        std::string bytes = "DATABASES\0\1\0"s;
        // Only byte values 0 to 5, so the random data is dense with small tag and word values
        // rather than string text.
        for (int i = 0; i < 4096; ++i) bytes += static_cast<char>(random() % 6);
        const std::vector<BdeAlias> kept = ReadBdeConfig(bytes);
        std::size_t lines = 0;
        for (const BdeAlias& a : kept) lines += a.Params.Count();
        // At most one parameter line per four input bytes. Each input is 12 marker bytes plus 4096
        // random bytes, 4108 in all, so the limit is 1027 lines.
        ASSERT_LE(lines, bytes.size() / 4);
    }
}

// A line break inside a stored value must not become a new parameter line. CR and LF are dropped
// from the value, and DriverID still comes from the alias type as IB.
TEST(BdeConfigReader, LineBreaksInsideStringsCannotAddParameterLines) {
    const std::string bytes = BdeFileBuilder()
                                  .Section()
                                  .Alias("FB1", "INTRBASE", {{"SERVER NAME", "a.gdb\r\nDriverID=ODBC"}})
                                  .Bytes();
    const std::vector<BdeAlias> kept = ReadBdeConfig(bytes);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].Params.Value("SERVER NAME"), "a.gdbDriverID=ODBC");
    EXPECT_EQ(ParamText(AliasConfigText(kept[0], "", "")).Value("DriverID"), "IB");
}

// A missing file, a folder and a file over kMaxBdeConfigSize each throw BdeConfigError; the folder
// case also checks that the message names the path.
TEST(BdeConfigReader, FileErrorsNameTheFile) {
    TempDir dir;
    EXPECT_THROW(ReadBdeConfigFile(dir.File("missing.cfg")), BdeConfigError);
    try {
        ReadBdeConfigFile(dir.Path().string());  // a folder
        FAIL() << "a folder read as a BDE file";
    } catch (const BdeConfigError& e) {
        EXPECT_NE(std::string(e.what()).find(dir.Path().string()), std::string::npos);
    }
    WriteFile(dir.File("big.cfg"), "DATABASES");
    // resize_file pads with zero bytes, so the file still starts with the marker but is one byte
    // over the limit, and the size check alone must reject it.
    std::filesystem::resize_file(dir.File("big.cfg"), kMaxBdeConfigSize + 1);
    EXPECT_THROW(ReadBdeConfigFile(dir.File("big.cfg")), BdeConfigError);
}

// DB_TYPE and DriverID follow the alias type. For Firebird, SERVER NAME is split at its first
// colon into Server and Database, and the language driver becomes CharacterSet. A non-empty user
// given here replaces the alias's own user.
TEST(BdeConfigMapping, EachSystemGetsItsConfigurationText) {
    const std::vector<BdeAlias> kept = ReadBdeConfig(SampleBdeFile());
    struct Case {
        const char* Alias;
        const char* User;
        const char* Password;
        const char* Text;
    };
    const Case cases[] = {
        {"FB1", "", "",
         "DB_TYPE=2\r\nDriverID=IB\r\nUser_Name=SYSDBA\r\nPassword=\r\nDatabase=D:\\db\\base.gdb\r\nServer=srv1\r\n"
         "CharacterSet=WIN1251\r\n"},
        {"ORA1", "olduser", "oldpass",
         "DB_TYPE=3\r\nDriverID=ORA\r\nUser_Name=olduser\r\nPassword=oldpass\r\nDatabase=orcl\r\nServer=\r\n"},
        {"MS1", "", "secret",
         "DB_TYPE=4\r\nDriverID=MSSQL\r\nUser_Name=sa\r\nPassword=secret\r\nDatabase=acs\r\nServer=mshost\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Alias);
        EXPECT_EQ(AliasConfigText(*FindBdeAlias(kept, c.Alias), c.User, c.Password), c.Text);
    }
    // A local Firebird path and the other language drivers.
    const std::vector<BdeAlias> more = ReadBdeConfig(
        BdeFileBuilder()
            .Section()
            .Alias("LOCAL", "INTRBASE", {{"SERVER NAME", "base.gdb"}, {"LANGDRIVER", "AnTurk"}})
            .Alias("PLAIN", "INTRBASE", {{"SERVER NAME", "h:c:/x.fdb"}, {"LANGDRIVER", "DBWINUS0"}})
            .Bytes());
    // base.gdb has no colon, so all of it is the database and Server is present but empty.
    // DBWINUS0 maps to no character set, so that line is left out.
    ASSERT_EQ(more.size(), 2u);
    const ParamText local(AliasConfigText(more[0], "", ""));
    EXPECT_EQ(local.Value("Database"), "base.gdb");
    EXPECT_EQ(local.Line(local.IndexOfName("Server")), "Server=");
    EXPECT_EQ(local.Value("CharacterSet"), "WIN1254");
    const ParamText plain(AliasConfigText(more[1], "", ""));
    EXPECT_EQ(plain.Value("Server"), "h");
    EXPECT_EQ(plain.Value("Database"), "c:/x.fdb");
    EXPECT_FALSE(plain.Has("CharacterSet"));
}

// Each step adds a file in a place that wins over the last one: Wine's shared BDE folder, then the
// folders named in the registry setting, then the environment folder, then the current folder.
TEST_F(ImportFixture, FileInTheCurrentFolderWinsOverTheNamedFolders) {
    EXPECT_EQ(FindBdeConfigFile(), std::nullopt);

    const auto wineBde = dir_.Path() / "wine/drive_c/Program Files/Common Files/Borland Shared/BDE";
    std::filesystem::create_directories(wineBde);
    WriteFile(wineBde / "IDAPI32.CFG", "wine");
    EXPECT_EQ(FindBdeConfigFile(), (wineBde / "IDAPI32.CFG").string());

    // The setting, read from the registry as installation settings are.
    std::filesystem::create_directories(dir_.Path() / "setting");
    WriteFile(dir_.Path() / "setting/idapi32.cfg", "setting");
    // The setting lists folders separated by a colon. The first does not exist and is passed over,
    // and the lower-case idapi32.cfg in the second is returned as spelt on disk.
    RegKey::Open(RegRoot::CurrentUser, kConfigKey, true)
        ->WriteString(kBdeConfigSetting, (dir_.Path() / "nowhere").string() + ":" + (dir_.Path() / "setting").string());
    EXPECT_EQ(FindBdeConfigFile(), (dir_.Path() / "setting/idapi32.cfg").string());

    std::filesystem::create_directories(dir_.Path() / "env");
    WriteFile(dir_.Path() / "env/IDAPI32.CFG", "env");
    setenv(kBdeConfigEnv, (dir_.Path() / "env").c_str(), 1);
    EXPECT_EQ(FindBdeConfigFile(), (dir_.Path() / "env/IDAPI32.CFG").string());

    WriteFile(dir_.Path() / "cwd/IDAPI32.CFG", "here");
    EXPECT_EQ(FindBdeConfigFile(), (dir_.Path() / "cwd/IDAPI32.CFG").string());
}

// A kept alias is stored under its spelling in the file. The callback is asked only when a
// configuration of that name already exists, and a no leaves the stored text unchanged.
TEST_F(ImportFixture, ConvertingAsksBeforeReplacingAndSkipsWhatIsNotKept) {
    const std::vector<BdeAlias> kept = ReadBdeConfig(SampleBdeFile());
    std::vector<std::string> asked;
    bool answer = false;
    const ConfirmOverwrite confirm = [&](const std::string& q) {
        asked.push_back(q);
        return answer;
    };
    // Names not kept and the empty name give NotKept without a question. "ora1" is stored as ORA1
    // with the file's own user name.
    EXPECT_EQ(ConvertAlias(kept, "PARADOX1", "", "", confirm), ConvertResult::NotKept);
    EXPECT_EQ(ConvertAlias(kept, "LOWER1", "", "", confirm), ConvertResult::NotKept);
    EXPECT_EQ(ConvertAlias(kept, "", "", "", confirm), ConvertResult::NotKept);
    EXPECT_EQ(ConvertAlias(kept, "ora1", "", "", confirm), ConvertResult::Stored);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(ParamText(GetAliasParams("ORA1")).Value("User_Name"), "scott");

    SetAliasParams("FB1", "DB_TYPE=2\r\nDriverID=IB\r\nDatabase=mine.fdb\r\n");
    EXPECT_EQ(ConvertAlias(kept, "FB1", "", "", confirm), ConvertResult::Declined);
    EXPECT_EQ(ParamText(GetAliasParams("FB1")).Value("Database"), "mine.fdb");
    ASSERT_EQ(asked.size(), 1u);
    // The question uses a bare CR as its line break.
    EXPECT_EQ(asked[0], "Конфигурация с именем \"FB1\" уже существует.\rПерезаписать конфигурацию?");
    EXPECT_STREQ(OverwriteCaption(), "Предупреждение");
    answer = true;
    EXPECT_EQ(ConvertAlias(kept, "FB1", "", "", confirm), ConvertResult::Stored);
    EXPECT_EQ(ParamText(GetAliasParams("FB1")).Value("Database"), "D:\\db\\base.gdb");
    // Without a question an existing configuration is replaced.
    SetAliasParams("MS1", "DB_TYPE=4\r\nDriverID=MSSQL\r\n");
    // An empty callback means no question, and the existing MS1 is replaced.
    EXPECT_EQ(ConvertAlias(kept, "MS1", "u", "p", {}), ConvertResult::Stored);
    EXPECT_EQ(ParamText(GetAliasParams("MS1")).Value("Password"), "p");
}

// Logins come from the machine key when it exists, else from the per-user copy. Only subkeys
// naming kept aliases count, matched without letter case, and each alias is reported as its subkey
// spells it.
TEST_F(ImportFixture, OlderLoginsAreUnscrambledFromTheMachineKeyElseItsUserCopy) {
    const std::vector<BdeAlias> kept = ReadBdeConfig(SampleBdeFile());
    EXPECT_TRUE(ReadOlderLogins(kept).empty());

    // The per-user copy, written as the older programs' values look.
    const std::string copy = kOlderLoginCopyKey;
    // Values are stored passed through ComplementBytes, and the reader must give back the plain
    // text.
    RegKey::Open(RegRoot::CurrentUser, copy + "\\ms1", true)->WriteString("UserName", ComplementBytes("webuser"));
    RegKey::Open(RegRoot::CurrentUser, copy + "\\ms1", true)->WriteString("Password", ComplementBytes("Pa$$w0rd"));
    std::vector<OlderLogin> logins = ReadOlderLogins(kept);
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].Alias, "ms1");
    EXPECT_EQ(logins[0].UserName, "webuser");
    EXPECT_EQ(logins[0].Password, "Pa$$w0rd");

    // Once the machine key exists, the copy is no longer read. A subkey
    // without "UserName" keeps its "Password" unread; subkeys that are not
    // kept aliases are passed over.
    WriteMachineLogins("[HKEY_LOCAL_MACHINE\\SOFTWARE\\KVR\\CONFIG\\FB1]\n\"UserName\"=\"" + ComplementBytes("SYS") +
                       "\"\n\"Password\"=\"" + ComplementBytes("masterkey") +
                       "\"\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\KVR\\CONFIG\\PARADOX1]\n\"UserName\"=\"" +
                       ComplementBytes("p") + "\"\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\KVR\\CONFIG\\ORA1]\n\"Password\"=\"" +
                       ComplementBytes("hidden") + "\"\n");
    // Two logins from three subkeys: PARADOX1 is not a kept alias, and ORA1 has no UserName, so it
    // is reported with both fields empty although it has a Password.
    logins = ReadOlderLogins(kept);
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_EQ(logins[0].Alias, "FB1");
    EXPECT_EQ(logins[0].UserName, "SYS");
    EXPECT_EQ(logins[0].Password, "masterkey");
    EXPECT_EQ(logins[1].Alias, "ORA1");
    EXPECT_EQ(logins[1].UserName, "");
    EXPECT_EQ(logins[1].Password, "");

    // Values moved over from Windows as text of the Windows code page.
    setenv("TROVIX_CODEPAGE", "CP1251", 1);
    // Builds a value as it looks after moving from Windows: the text in CP1251, passed through
    // ComplementBytes, then read as CP1251 into UTF-8. With TROVIX_CODEPAGE set to CP1251, the
    // reader must undo both steps.
    auto windowsText = [](const std::string& utf8) {
        return ConvertText(ComplementBytes(ConvertText(utf8, "UTF-8", "CP1251")), "CP1251", "UTF-8");
    };
    WriteMachineLogins("[HKEY_LOCAL_MACHINE\\SOFTWARE\\KVR\\CONFIG\\MS1]\n\"UserName\"=\"" + windowsText("SYS") +
                       "\"\n\"Password\"=\"" + windowsText("Пароль") + "\"\n");
    logins = ReadOlderLogins(kept);
    // Cleared before the checks, so a failing assertion cannot leave it set for the rest of this
    // test.
    unsetenv("TROVIX_CODEPAGE");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].UserName, "SYS");
    EXPECT_EQ(logins[0].Password, "Пароль");
}

// The import runs only when a BDE file is found and read. It stores each kept alias that has an
// older login, replacing existing ones without a question, and sets a per-user flag so that later
// runs do nothing.
TEST_F(ImportFixture, AutomaticImportRunsOncePerUser) {
    const std::string bde = WriteBde("IDAPI32.CFG", SampleBdeFile());
    WriteMachineLogins("[HKEY_LOCAL_MACHINE\\SOFTWARE\\KVR\\CONFIG\\FB1]\n\"UserName\"=\"" + ComplementBytes("SYS") +
                       "\"\n\"Password\"=\"" + ComplementBytes("masterkey") +
                       "\"\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\KVR\\CONFIG\\MS1]\n\"Password\"=\"" +
                       ComplementBytes("x") + "\"\n");
    SetAliasParams("FB1", "DB_TYPE=2\r\nDriverID=IB\r\nDatabase=old.fdb\r\n");

    // No BDE file: nothing, and the flag stays unset.
    EXPECT_FALSE(RunAutomaticImportOnce().Ran);
    EXPECT_FALSE(SettingsImported());
    // A file that cannot be read is an error, and the flag stays unset.
    EXPECT_THROW(RunAutomaticImport(dir_.File("gone.cfg")), BdeConfigError);
    EXPECT_FALSE(SettingsImported());

    // Pointing the environment folder at the temporary root makes the IDAPI32.CFG written above
    // the one that is found.
    setenv(kBdeConfigEnv, dir_.Path().c_str(), 1);
    const AutomaticImportResult first = RunAutomaticImportOnce();
    EXPECT_TRUE(first.Ran);
    EXPECT_EQ(first.Imported, (std::vector<std::string>{"FB1", "MS1"}));
    EXPECT_TRUE(SettingsImported());
    const ParamText fb(GetAliasParams("FB1"));  // replaced without a question
    EXPECT_EQ(fb.Value("Database"), "D:\\db\\base.gdb");
    EXPECT_EQ(fb.Value("User_Name"), "SYS");
    EXPECT_EQ(fb.Value("Password"), "masterkey");
    const ParamText ms(GetAliasParams("MS1"));  // no "UserName": BDE user, no password
    EXPECT_EQ(ms.Value("User_Name"), "sa");
    EXPECT_EQ(ms.Value("Password"), "");
    EXPECT_EQ(GetAliasParams("ORA1"), "");  // no older login: left to the dialog

    // Later openings import nothing, even from a changed file.
    DeleteAlias("FB1");
    // FB1 is deleted and the file changed, yet the next run must bring nothing back: the flag
    // alone decides.
    WriteBde("IDAPI32.CFG", BdeFileBuilder().Section().Alias("FB1", "INTRBASE", {{"SERVER NAME", "n.fdb"}}).Bytes());
    EXPECT_FALSE(RunAutomaticImportOnce().Ran);
    EXPECT_EQ(GetAliasParams("FB1"), "");

    // The flag is set even when nothing was imported.
    RegKey::DeleteKey(RegRoot::CurrentUser, kConfigKey);
    // After the configuration key is removed, a direct run with no logins imports nothing and must
    // still leave the flag set.
    WriteMachineLogins("");
    EXPECT_TRUE(RunAutomaticImport(bde).Imported.empty());
    EXPECT_TRUE(SettingsImported());
}
