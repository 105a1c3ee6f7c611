// The loader of libvelumbra.so: loading from the program folder, sharing by
// count with InitLibrary/DeinitLibrary around it, the load errors, the ANSI
// texts at the boundary, and the real library's answer for a database it
// cannot open.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "dbmanager/VelumbraLibrary.h"
#include "platform/CodePage.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

using namespace trovix;

namespace {

using test::ScopedEnv;

struct Line {
    int Level;
    std::string Text;
};

}  // namespace

TEST(VelumbraLibraryTest, SharesOneLoadAndPassesAnsiTextsBothWays) {
    test::TempDir dir;
    const std::string notes = dir.File("calls.txt");
    ScopedEnv home("TROVIX_HOME", FAKE_VELUMBRA_DIR);
    ScopedEnv log("TROVIX_FAKE_VELUMBRA_LOG", notes);
    ScopedEnv codePage("TROVIX_CODEPAGE", "CP1251");
    const std::string text = "DB_TYPE=2\r\nDatabase=/data/Пропуска.fdb\r\n";

    std::vector<Line> lines;
    {
        VelumbraLibrary first;
        EXPECT_EQ(VelumbraLibrary::UseCount(), 1);
        {
            VelumbraLibrary second;
            EXPECT_EQ(VelumbraLibrary::UseCount(), 2);
            // Only the low three bits of the flags reach the library.
            EXPECT_EQ(second.RefreshDatabase(text, 13, [&](int level, const std::string& message) {
                lines.push_back({level, message});
            }), 42);
        }
        EXPECT_EQ(VelumbraLibrary::UseCount(), 1);
    }
    EXPECT_EQ(VelumbraLibrary::UseCount(), 0);

    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].Level, 4);
    EXPECT_EQ(lines[0].Text, text);

    // Unloaded means loaded (and initialised) afresh next time.
    { VelumbraLibrary again; }
    EXPECT_EQ(test::ReadFile(notes), "init\nrefresh flags=5 text=" + ConvertText(text, "UTF-8", "CP1251") +
                                         "\ndeinit\ninit\ndeinit\n");
}

TEST(VelumbraLibraryTest, LoadFailuresSayWhatIsWrong) {
    {
        // A file of that name that is no library: the loader's own reason
        // comes with the message.
        test::TempDir empty;
        test::WriteFile(empty.Path() / "libvelumbra.so", "not a shared object");
        ScopedEnv home("TROVIX_HOME", empty.Path().string());
        try {
            VelumbraLibrary lib;
            FAIL() << "loaded a file that is no library";
        } catch (const LibraryLoadError& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.rfind("Невозможно загрузить библиотеку 'libvelumbra.so': ", 0), 0u) << what;
            EXPECT_NE(what.find(empty.Path().string()), std::string::npos) << what;
        }
    }
    {
        ScopedEnv home("TROVIX_HOME", BROKEN_VELUMBRA_DIR);
        try {
            VelumbraLibrary lib;
            FAIL() << "loaded a library without RefreshDatabase";
        } catch (const std::logic_error& e) {
            EXPECT_NE(std::string(e.what()).find("Internal error"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("RefreshDatabase"), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(VelumbraLibrary::UseCount(), 0);
}

TEST(VelumbraLibraryTest, RealLibraryReportsADatabaseItCannotOpen) {
    // The library has its own drivers: one it does not know is a clear error.
    VelumbraLibrary lib;
    std::vector<Line> lines;
    const int rc = lib.RefreshDatabase("DB_TYPE=2\r\nDriverID=NOSUCH\r\nDatabase=/nowhere/x.fdb\r\n", 0,
                                       [&](int level, const std::string& message) {
                                           lines.push_back({level, message});
                                       });
    EXPECT_EQ(rc, 1);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].Level, 5);
    EXPECT_EQ(lines[0].Text, "Opening the Firebird/InterBase database '/nowhere/x.fdb'");
    EXPECT_EQ(lines[1].Level, 1);
    EXPECT_EQ(lines[1].Text.rfind("Cannot open the database '/nowhere/x.fdb': ", 0), 0u) << lines[1].Text;
    EXPECT_NE(lines[1].Text.find("NOSUCH"), std::string::npos) << lines[1].Text;
}
