// Installation settings: where the default password comes from.

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/Registry.h"
#include "platform/Settings.h"
#include "support/TempDir.h"

using namespace trovix;
using trovix::test::TempDir;
using trovix::test::WriteFile;

// The password is looked up in this order: the registry value under Software\KVR\CONFIG, then
// trovix.conf in TROVIX_HOME, then the file shipped with the program. Each step is shown by adding
// the source that ranks above it.
TEST(SettingsTest, DefaultPasswordFromRegistryElseProgramFolderFileElseShippedFile) {
    TempDir dir;
    setenv("TROVIX_REGISTRY", dir.File("registry.reg").c_str(), 1);
    setenv("TROVIX_HOME", dir.Path().c_str(), 1);

    EXPECT_EQ(DefaultPassword(), "plumtree7") << "the file shipped next to the executable";
    // Comments and blank lines are skipped, the name is matched without case and trimmed, and the
    // value is everything after the first '=', trimmed.
    WriteFile(dir.File("trovix.conf"), "; comment\r\n\r\nOther=1\r\n defaultpassword = a=b \r\n");
    EXPECT_EQ(DefaultPassword(), "a=b");
    RegKey::Open(RegRoot::CurrentUser, "Software\\KVR\\CONFIG", true)->WriteString("DefaultPassword", "reg");
    EXPECT_EQ(DefaultPassword(), "reg");

    unsetenv("TROVIX_REGISTRY");
    unsetenv("TROVIX_HOME");
}

TEST(SettingsTest, BuildShipsTheDefaultPasswordNextToTheExecutables) {
    TempDir dir;
    setenv("TROVIX_REGISTRY", dir.File("registry.reg").c_str(), 1);
    unsetenv("TROVIX_HOME");
    EXPECT_EQ(ProgramSetting("DefaultPassword"), "plumtree7");
    unsetenv("TROVIX_REGISTRY");
}
