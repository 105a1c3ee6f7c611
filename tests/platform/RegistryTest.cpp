// The registry hive file: round trips, its rules, and damaged files.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include <unistd.h>

#include <sys/stat.h>

#include "platform/Registry.h"
#include "support/TempDir.h"

using namespace trovix;
using trovix::test::ReadFile;
using trovix::test::TempDir;
using trovix::test::WriteFile;

namespace {
// Each test gets its own hive file under a sub folder that does not exist yet, and a separate file
// for HKEY_LOCAL_MACHINE. The variables are process-wide, so TearDown clears them to keep later
// tests from reaching a removed folder.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        file_ = dir_.File("sub/registry.reg");
        setenv("TROVIX_REGISTRY", file_.c_str(), 1);
        hklm_ = dir_.File("hklm.reg");
        setenv("TROVIX_REGISTRY_HKLM", hklm_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("TROVIX_REGISTRY");
        unsetenv("TROVIX_REGISTRY_HKLM");
    }
    TempDir dir_;
    std::string file_, hklm_;
};
}  // namespace

TEST_F(RegistryTest, ValuesRoundTripInInsertionOrderWithCaseInsensitiveNames) {
    // Without create, a missing key reads as empty rather than being made.
    EXPECT_FALSE(RegKey::Open(RegRoot::CurrentUser, "Software\\KVR\\DB", false));
    auto key = RegKey::Open(RegRoot::CurrentUser, "Software\\KVR\\DB", true);
    ASSERT_TRUE(key);
    std::string bytes;
    // The cast to char wraps, so every byte value from 0 to 255 occurs, zero included, and 44 of
    // them occur twice.
    for (int i = 0; i < 300; ++i) bytes += static_cast<char>(i);
    // The name holds Cyrillic letters and quotes, which the file format must escape and read back
    // intact.
    key->WriteBinary("Склад \"1\"", bytes);
    key->WriteString("DBAlias", "путь\\к \"базе\"");
    key->WriteDWord("SettingsImported", 1);
    // This write replaces the value but keeps the first spelling of the name and its place, as
    // ValueNames shows below.
    key->WriteString("dbalias", "second");  // same value, other letter case

    // Paths fold case too, and a trailing backslash is ignored.
    auto again = RegKey::Open(RegRoot::CurrentUser, "software\\kvr\\db\\", false);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->ValueNames(), (std::vector<std::string>{"Склад \"1\"", "DBAlias", "SettingsImported"}));
    EXPECT_EQ(again->ReadBinary("склад \"1\""), bytes) << "names fold ASCII and Cyrillic case";
    EXPECT_EQ(again->ReadBinary("СКЛАД \"1\""), bytes);
    EXPECT_EQ(again->ReadString("DBALIAS"), "second");
    EXPECT_EQ(again->ReadDWord("settingsimported"), 1u);
    EXPECT_EQ(again->ReadString("SettingsImported"), std::nullopt) << "wrong type reads as absent";
    // Deleting reports whether the value was there, so a second delete of the same name is false.
    EXPECT_TRUE(again->DeleteValue("dbALIAS"));
    EXPECT_FALSE(again->DeleteValue("dbALIAS"));

    struct stat st {};
    ASSERT_EQ(stat(file_.c_str(), &st), 0);
    // The hive is created readable and writable by its owner only, and it begins with the regedit
    // export header.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadFile(file_).rfind("Windows Registry Editor Version 5.00\r\n", 0), 0u);
}

TEST_F(RegistryTest, SubKeysAndDeletion) {
    // The doubled backslash makes an empty segment, which is skipped, so the key is listed as
    // trovix.log.
    RegKey::Open(RegRoot::CurrentUser, "Software\\KVR\\Logging\\\\trovix.log", true)->WriteDWord("MaxLevel", 10);
    RegKey::Open(RegRoot::CurrentUser, "Software\\KVR\\Logging\\x_sql.log", true);
    auto logging = RegKey::Open(RegRoot::CurrentUser, "SOFTWARE\\KVR\\LOGGING", false);
    ASSERT_TRUE(logging);
    EXPECT_EQ(logging->SubKeyNames(), (std::vector<std::string>{"trovix.log", "x_sql.log"}));
    EXPECT_TRUE(RegKey::KeyExists(RegRoot::CurrentUser, "Software\\KVR"));
    // Deleting a key takes its sub keys with it.
    EXPECT_TRUE(RegKey::DeleteKey(RegRoot::CurrentUser, "Software\\KVR\\Logging"));
    EXPECT_FALSE(RegKey::KeyExists(RegRoot::CurrentUser, "Software\\KVR\\Logging\\trovix.log"));
}

TEST_F(RegistryTest, DamagedFileIsAnErrorNamingTheLineAndIsNeverReplaced) {
    // The last line holds a bad hex byte. The error must name the file and that line, and even an
    // open with create must leave the file byte for byte as it was.
    const std::string damaged =
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\KVR\\DB]\r\n"
        "\"a\"=hex:01,02\r\n\"b\"=hex:0g\r\n";
    std::filesystem::create_directories(std::filesystem::path(file_).parent_path());
    WriteFile(file_, damaged);
    try {
        RegKey::Open(RegRoot::CurrentUser, "Software\\KVR\\DB", true);
        FAIL() << "a damaged file was accepted";
    } catch (const RegistryError& e) {
        const std::string msg = e.what();
        EXPECT_NE(msg.find(file_), std::string::npos) << msg;
        EXPECT_NE(msg.find("line 5"), std::string::npos) << msg;
    }
    EXPECT_EQ(ReadFile(file_), damaged);
}

TEST_F(RegistryTest, RepeatedKeysAndNamesInTheFileMerge) {
    std::filesystem::create_directories(std::filesystem::path(file_).parent_path());
    // The same key appears twice in different case and its values merge. The name "a" takes the
    // later spelling while keeping the first place, unlike a write through the API, which keeps
    // the first spelling.
    WriteFile(file_,
              "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\KVR\\DB]\r\n"
              "\"A\"=\"1\"\r\n\"b\"=\"2\"\r\n[HKEY_CURRENT_USER\\software\\kvr\\db]\r\n\"a\"=\"3\"\r\n"
              "\"c\"=dword:00000004\r\n");
    const auto key = RegKey::Open(RegRoot::CurrentUser, "Software\\KVR\\DB", false);
    ASSERT_TRUE(key);
    // The last writing wins, in the place of the first.
    EXPECT_EQ(key->ValueNames(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(key->ReadString("A"), "3");
    EXPECT_EQ(key->ReadDWord("C"), 4u);
}

TEST_F(RegistryTest, PlantedSymlinksBesideTheFileAreNeverFollowed) {
    namespace fs = std::filesystem;
    fs::create_directories(fs::path(file_).parent_path());
    const std::string victim = dir_.File("victim");
    WriteFile(victim, "untouched");
    // Links at the names a writer of this process could pick, and at names
    // of other processes.
    std::vector<std::string> links;
    // Symlinks wait at this process's temporary name and at other likely ones. The write must
    // neither follow them into victim nor remove them, and it must leave a real file with mode
    // 0600 and no temporary file of its own.
    for (const std::string& suffix :
         {".tmp" + std::to_string(::getpid()), std::string(".tmp"), std::string(".tmp1")}) {
        links.push_back(file_ + suffix);
        fs::create_symlink(victim, links.back());
    }
    auto key = RegKey::Open(RegRoot::CurrentUser, "Software\\KVR\\DB", true);
    ASSERT_TRUE(key);
    key->WriteString("DBAlias", "main");
    EXPECT_EQ(ReadFile(victim), "untouched");
    for (const std::string& link : links) EXPECT_TRUE(fs::is_symlink(link)) << link;
    EXPECT_EQ(key->ReadString("DBAlias"), "main");
    EXPECT_FALSE(fs::is_symlink(file_));
    struct stat st {};
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No temporary file of the writer is left behind.
    std::size_t entries = 0;
    for (const auto& e : fs::directory_iterator(fs::path(file_).parent_path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 2 + links.size());  // the file, its lock and the planted links
}

TEST_F(RegistryTest, LocalMachineIsReadOnlyAndSeparate) {
    // This file uses bare LF line ends and is still read.
    WriteFile(hklm_,
              "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\KVR\\CONFIG\\Alias1]\n"
              "\"UserName\"=\"sysdba\"\n");
    auto k = RegKey::Open(RegRoot::LocalMachine, "SOFTWARE\\KVR\\CONFIG", false);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->SubKeyNames(), std::vector<std::string>{"Alias1"});
    // The local machine hive is never written: an open with create returns empty, and a write
    // throws.
    EXPECT_FALSE(RegKey::Open(RegRoot::LocalMachine, "SOFTWARE\\New", true));
    auto alias = RegKey::Open(RegRoot::LocalMachine, "SOFTWARE\\KVR\\CONFIG\\Alias1", false);
    EXPECT_THROW(alias->WriteString("x", "y"), RegistryError);
    // Keys of the local machine hive do not show under the current user.
    EXPECT_FALSE(RegKey::KeyExists(RegRoot::CurrentUser, "SOFTWARE\\KVR\\CONFIG"));
}

TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
    // The key is created once here so that the threads can open it without create.
    RegKey::Open(RegRoot::CurrentUser, "K", true);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            auto k = RegKey::Open(RegRoot::CurrentUser, "K", false);
            for (int i = 0; i < 25; ++i) k->WriteDWord("v" + std::to_string(t) + "_" + std::to_string(i), i);
        });
    for (auto& th : threads) th.join();
    // Four threads write 25 distinct names each; getting 100 names back means no thread's write
    // dropped another's.
    EXPECT_EQ(RegKey::Open(RegRoot::CurrentUser, "K", false)->ValueNames().size(), 100u);
}
