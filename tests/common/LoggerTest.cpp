// The file logger: switching on through the registry, the record format,
// rotation, the open modes.

#include <cstdio>
#include <regex>
#include <thread>

#include <unistd.h>

#include "LogFixture.h"
#include "common/Logger.h"
#include "platform/CodePage.h"

using namespace trovix;
using trovix::test::LogFixture;

namespace {

class LoggerTest : public LogFixture {};

std::string Banner(const std::string& path, const char* rest) {
    return "---------- Старт [" + path + "], уровень " + rest;
}

}  // namespace

TEST_F(LoggerTest, RecordFormatBannersAndLevelFilter) {
    SwitchOn("trovix.log", 6);
    {
        TLogger log("some/folder/trovix.log");  // only the file-name part counts
        EXPECT_EQ(log.FileName(), Path("trovix.log"));
        EXPECT_TRUE(log.WriteRecord(6, "written"));
        EXPECT_TRUE(log.WriteRecord(7, "dropped: above the level"));
        EXPECT_TRUE(log.WriteRecord(1, "%s %d 100%"));
    }
    const auto lines = Lines("trovix.log");
    ASSERT_EQ(lines.size(), 4u);
    char thread[16];
    std::snprintf(thread, sizeof thread, "%5x", static_cast<unsigned>(::gettid()));
    for (const std::string& l : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, RecordPattern())) << l;
        EXPECT_EQ(m[3], thread) << l;
    }
    EXPECT_EQ(Texts("trovix.log"),
              (std::vector<std::string>{Banner(Path("trovix.log"), "6, режим 5, ротация 1 1 100000 4320"),
                                        "written", "%s %d 100%",
                                        "---------- Стоп [" + Path("trovix.log") + "]"}));
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[1], m, RecordPattern()));
    EXPECT_EQ(m[2], "6");
    EXPECT_EQ(lines[0].substr(24, 2), "1 ");  // banners are level 1
}

TEST_F(LoggerTest, NothingIsWrittenUnlessSwitchedOnAndTheFileExists) {
    {
        // No settings at all: records are not due, nothing is created.
        TLogger log("trovix.log");
        EXPECT_EQ(log.Level(), 0);
        EXPECT_TRUE(log.WriteRecord(1, "x"));
    }
    EXPECT_FALSE(Exists("trovix.log"));
    // The key was made with defaults-only content: no values written.
    auto key = RegKey::Open(RegRoot::CurrentUser, FileKey("trovix.log"), false);
    ASSERT_TRUE(key);
    EXPECT_TRUE(key->ValueNames().empty());

    // A level but no file (mode 5 never creates it): the record is lost.
    SetFileValue("trovix.log", "MaxLevel", 10);
    {
        TLogger log("trovix.log");
        EXPECT_FALSE(log.WriteRecord(1, "x"));
        EXPECT_NE(log.LastError(), 0);
        EXPECT_FALSE(log.LastErrorText().empty());
    }
    EXPECT_FALSE(Exists("trovix.log"));

    // Mode 4 opens in the constructor; with no file nothing happens either.
    {
        TLogger log("other.log", 0, 4);
        SetFileValue("other.log", "MaxLevel", 10);  // read at construction: too late
        EXPECT_EQ(log.Level(), 0);
    }
    {
        TLogger log("other.log", 0, 4);
        EXPECT_FALSE(log.IsOpen());
        EXPECT_FALSE(log.WriteRecord(1, "x"));
    }
    EXPECT_FALSE(Exists("other.log"));
}

TEST_F(LoggerTest, GlobalKeyDefaultsCapAndRepair) {
    auto global = RegKey::Open(RegRoot::CurrentUser, "Software\\KVR\\Logging", true);
    ASSERT_TRUE(global);
    global->WriteDWord("MaxLevel", 10);
    global->WriteString("LimRecs", "abc");  // wrong type: repaired
    global->WriteString("Mode", "abc");     // wrong type: left alone
    global->WriteDWord("LimTime", 0xFFFFFFFF);
    {
        TLogger capped("a.log");
        EXPECT_EQ(capped.Level(), 0);  // the global key alone never switches a log on
        EXPECT_EQ(capped.RecordLimit(), 100000);
        EXPECT_EQ(capped.TimeLimit(), -1);
        EXPECT_EQ(capped.Mode(), 5);
        TLogger uncapped("b.log", 7, 1);
        EXPECT_EQ(uncapped.Level(), 7);
        EXPECT_EQ(uncapped.Mode(), 1);
    }
    EXPECT_EQ(global->ReadDWord("LimRecs"), 100000u);
    EXPECT_EQ(global->ReadString("Mode"), "abc");
    EXPECT_FALSE(global->ValueExists("MaxFiles"));  // missing values are not written

    // Per-file values override, above the cap too; mode 16 makes no key.
    SetFileValue("c.log", "MaxLevel", 12);
    SetFileValue("c.log", "Mode", 13);
    SetFileValue("c.log", "Rotate", 0);
    TLogger own("c.log");
    EXPECT_EQ(own.Level(), 12);
    EXPECT_EQ(own.Mode(), 13);
    EXPECT_FALSE(own.RotationOn());
    TLogger noKey("d.log", 0, 16 | 5);
    EXPECT_FALSE(RegKey::KeyExists(RegRoot::CurrentUser, FileKey("d.log")));
    EXPECT_TRUE(RegKey::KeyExists(RegRoot::CurrentUser, FileKey("a.log")));
}

TEST_F(LoggerTest, LineBreaksInsideARecordBecomeBlanks) {
    SwitchOn("trovix.log");
    {
        TLogger log("trovix.log");
        EXPECT_TRUE(log.WriteRecord(3, "first\r\nsecond\nthird\r"));
        const std::string big(10000, 'x');
        EXPECT_TRUE(log.WriteRecord(3, big));  // long records are kept whole
    }
    const auto texts = Texts("trovix.log");
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[1], "first  second third ");
    EXPECT_EQ(texts[2], std::string(10000, 'x'));
}

TEST_F(LoggerTest, RotationCountsTheBannerAsARecord) {
    SwitchOn("trovix.log");
    SetFileValue("trovix.log", "LimRecs", 3);
    {
        TLogger log("trovix.log");
        for (const char* r : {"r1", "r2", "r3", "r4", "r5"}) EXPECT_TRUE(log.WriteRecord(2, r));
    }
    // banner r1 r2 | banner r3 r4 | banner r5 stop
    const std::string banner = Banner(Path("trovix.log"), "10, режим 5, ротация 1 1 3 4320");
    EXPECT_EQ(Texts("trovix.log1"), (std::vector<std::string>{banner, "r1", "r2"}));
    EXPECT_EQ(Texts("trovix.log0"), (std::vector<std::string>{banner, "r3", "r4"}));
    EXPECT_EQ(Texts("trovix.log"),
              (std::vector<std::string>{banner, "r5", "---------- Стоп [" + Path("trovix.log") + "]"}));
    EXPECT_FALSE(Exists("trovix.log2"));
    // The file that rotation creates anew is its owner's alone.
    EXPECT_EQ(test::FileMode(Path("trovix.log")), 0600u);
}

TEST_F(LoggerTest, MaxFilesZeroReplacesTheSingleOldFile) {
    SwitchOn("trovix.log");
    SetFileValue("trovix.log", "LimRecs", 2);
    SetFileValue("trovix.log", "MaxFiles", 0);
    trovix::test::WriteFile(home_ / "trovix.log0", "older\r\n");
    {
        TLogger log("trovix.log");
        for (const char* r : {"r1", "r2", "r3"}) EXPECT_TRUE(log.WriteRecord(2, r));
    }
    // banner r1 | banner r2 | banner r3 stop: each rotation replaces name0.
    const auto old = Texts("trovix.log0");
    ASSERT_EQ(old.size(), 2u);
    EXPECT_EQ(old[1], "r2");
    EXPECT_FALSE(Exists("trovix.log1"));
    EXPECT_EQ(Texts("trovix.log")[1], "r3");
}

TEST_F(LoggerTest, ReopenPerRecordAndWriteThrough) {
    SwitchOn("trovix.log");
    SetFileValue("trovix.log", "Mode", 1 | 2 | 4 | 8);
    SetFileValue("trovix.log", "LimRecs", 3);
    {
        TLogger log("trovix.log");
        for (const char* r : {"r1", "r2", "r3", "r4"}) {
            EXPECT_TRUE(log.WriteRecord(2, r));
            EXPECT_FALSE(log.IsOpen());
        }
    }
    // Every open restarts the count, so the limit never triggers; the file is
    // closed at the end, so there is no stop banner.
    const auto texts = Texts("trovix.log");
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[1], "r1");
    EXPECT_EQ(texts[4], "r4");
    EXPECT_FALSE(Exists("trovix.log0"));
}

TEST_F(LoggerTest, WritesTheAnsiCodePage) {
    setenv("TROVIX_CODEPAGE", "CP1251", 1);
    SwitchOn("trovix.log");
    {
        TLogger log("trovix.log");
        EXPECT_TRUE(log.WriteRecord(2, "Привет ✓"));
    }
    const std::string raw = Raw("trovix.log");
    EXPECT_NE(raw.find(ToAnsi("Старт", '?')), std::string::npos);
    EXPECT_NE(raw.find("\xCF\xF0\xE8\xE2\xE5\xF2 ?\r\n"), std::string::npos);
}

TEST_F(LoggerTest, RecordsFromManyThreadsStayWhole) {
    SwitchOn("trovix.log");
    constexpr int kThreads = 4, kRecords = 200;
    {
        TLogger log("trovix.log");
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&log, t] {
                for (int i = 0; i < kRecords; ++i)
                    log.WriteRecord(5, "thread " + std::to_string(t) + " record " + std::to_string(i));
            });
        for (auto& th : threads) th.join();
    }
    const auto texts = Texts("trovix.log");
    EXPECT_EQ(texts.size(), static_cast<std::size_t>(kThreads * kRecords + 2));
}
