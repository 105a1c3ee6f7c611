// The journal of switched-off objects as a file: what is written and read
// back, where it lies and under which name, its mode, its removal with the
// last entry, a damaged file (a clear error; the file stays), the lock
// against a second user, and a journal left for another database.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "platform/ParamText.h"
#include "support/TempDir.h"
#include "transfer/SwitchJournal.h"

using namespace trovix;
using trovix::test::ReadFile;
using trovix::test::TempDir;
using trovix::test::WriteFile;

namespace {

class SwitchJournalTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("TROVIX_REGISTRY", dir.File("kvr/registry.reg").c_str(), 1); }
    void TearDown() override { unsetenv("TROVIX_REGISTRY"); }

    std::vector<std::string> FolderNames() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(JournalFolder(), ec))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir;
};

const TJournalEntry kTrigger{TJournalEntry::Kind::Trigger, "CARDS", "TR_CARDS", {}};
// An Oracle index's CREATE text with every character the format escapes.
const TJournalEntry kIndex{TJournalEntry::Kind::Index, "CARDS", "IX_CARDS_NAME",
                           "CREATE INDEX IX_CARDS_NAME ON CARDS (NAME)\r\n\tTABLESPACE \"A\\B\""};
const TJournalEntry kForcedWrites{TJournalEntry::Kind::ForcedWrites, {}, {}, {}};

}  // namespace

TEST_F(SwitchJournalTest, EntriesAreWrittenThroughAndTheFileGoesWithTheLastOne) {
    const std::string file = JournalFile("Приёмник 1");
    EXPECT_EQ(std::filesystem::path(file).parent_path(), dir.Path() / "kvr" / "journal");
    {
        TSwitchJournal journal("Приёмник 1", "srv:/data/t.fdb", kDbKindOracle);
        EXPECT_FALSE(std::filesystem::exists(file));  // nothing switched off yet
        journal.Add(kTrigger);
        journal.Add(kIndex);
        journal.Add(kTrigger);  // listed once
        journal.Add(kForcedWrites);

        std::optional<TJournalData> read = ReadJournalFile(file);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->ConfigName, "Приёмник 1");
        EXPECT_EQ(read->Database, "srv:/data/t.fdb");
        EXPECT_EQ(read->Kind, kDbKindOracle);
        EXPECT_EQ(read->Entries, (std::vector<TJournalEntry>{kTrigger, kIndex, kForcedWrites}));
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat(JournalFolder().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // No temporary file stays beside it; the lock files of the journal
        // and of the target's database (kind 3, "srv:/data/t.fdb") are held.
        const std::string base = std::filesystem::path(file).filename().string();
        EXPECT_EQ(FolderNames(),
                  (std::vector<std::string>{base, base + ".lock", "3%3Asrv%3A%2Fdata%2Ft.fdb.target.lock"}));

        journal.Remove(kTrigger);
        journal.Remove(kForcedWrites);
        EXPECT_EQ(ReadJournalFile(file)->Entries, (std::vector<TJournalEntry>{kIndex}));
        journal.Remove(kTrigger);  // no longer listed: no change
        journal.Remove(kIndex);
        EXPECT_FALSE(std::filesystem::exists(file));
    }
    // The run is over: nothing is left in the folder.
    EXPECT_TRUE(FolderNames().empty());
}

TEST_F(SwitchJournalTest, EveryConfigurationNameHasItsOwnSafeFile) {
    const std::vector<std::string> names = {"target", "Target", "a/b", "../up", ".hidden", "a%2Fb",
                                            "Приёмник",  "x y",   "",    std::string(300, 'n')};
    std::set<std::string> files;
    for (const std::string& name : names) {
        const std::filesystem::path file = JournalFile(name);
        EXPECT_EQ(file.parent_path().string(), JournalFolder()) << name;
        const std::string base = file.filename().string();
        EXPECT_EQ(base.find('/'), std::string::npos) << name;
        EXPECT_NE(base[0], '.') << name;
        EXPECT_LE(base.size(), 255u) << name;
        files.insert(base);
    }
    EXPECT_EQ(files.size(), names.size());
    EXPECT_EQ(std::filesystem::path(JournalFile("target")).filename(), "target.journal");
}

TEST_F(SwitchJournalTest, ADamagedJournalIsAClearErrorAndStays) {
    const TJournalData data{"tgt", "/data/t.fdb", kDbKindFirebird, {kTrigger, kIndex}};
    const std::string good = FormatJournal(data);
    EXPECT_EQ(ParseJournal(good, "f").Entries, data.Entries);
    const struct {
        const char* Name;
        std::string Text;
        std::string Line;  // "(строка N"
    } cases[] = {
        {"cut short", good.substr(0, good.size() - 4), "(строка 6"},
        {"without its last line end", good.substr(0, good.size() - 1), "(строка 7"},
        {"not a journal", "hello\nend\n", "(строка 1"},
        {"empty", "", "(строка 1"},
        {"unknown record", "trovix switch journal 1\nconfig\ttgt\nview\tT\tV\nend\n", "(строка 3"},
        {"bad escape", "trovix switch journal 1\nconfig\tt\\qgt\nend\n", "(строка 2"},
        {"kind not a number", "trovix switch journal 1\nconfig\ttgt\ndatabase\td\nkind\t2x\nend\n", "(строка 4"},
        {"no database", "trovix switch journal 1\nconfig\ttgt\nkind\t2\nend\n", "(строка 4"},
    };
    const std::string file = JournalFile("tgt");
    std::filesystem::create_directories(JournalFolder());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFile(file, c.Text);
        try {
            ReadJournalFile(file);
            ADD_FAILURE() << "read as a journal";
        } catch (const JournalError& e) {
            const std::string m = e.what();
            EXPECT_NE(m.find(file), std::string::npos) << m;
            EXPECT_NE(m.find(c.Line), std::string::npos) << m;
            EXPECT_NE(m.find("удалите файл"), std::string::npos) << m;
        }
        // A run refuses to use it, and it is neither replaced nor removed.
        EXPECT_THROW(TSwitchJournal("tgt", "/data/t.fdb", kDbKindFirebird), JournalError);
        EXPECT_EQ(ReadFile(file), c.Text);
    }
}

TEST_F(SwitchJournalTest, OneUserAtATimeAndOnlyForItsOwnDatabase) {
    TSwitchJournal first("tgt", "/data/t.fdb", kDbKindFirebird);
    first.Add(kTrigger);
    try {
        TSwitchJournal second("tgt", "/data/t.fdb", kDbKindFirebird);
        ADD_FAILURE() << "a second user of the journal";
    } catch (const JournalError& e) {
        EXPECT_NE(std::string(e.what()).find("занят другим процессом"), std::string::npos) << e.what();
    }
    // Another configuration's journal is free.
    TSwitchJournal other("other", "/data/o.fdb", kDbKindFirebird);
    other.Add(kTrigger);
    EXPECT_EQ(ReadJournalFile(JournalFile("tgt"))->Entries.size(), 1u);
}

TEST_F(SwitchJournalTest, ALeftJournalIsKeptByTheNextRunOfTheSameTargetOnly) {
    WriteJournalFile(JournalFile("tgt"), {"tgt", "/data/t.fdb", kDbKindFirebird, {kTrigger}});
    // The configuration now names another database: the left journal is not
    // taken over (nor overwritten).
    EXPECT_THROW(TSwitchJournal("tgt", "/data/other.fdb", kDbKindFirebird), JournalError);
    EXPECT_THROW(TSwitchJournal("tgt", "/data/t.fdb", kDbKindMsSql), JournalError);
    {
        TSwitchJournal journal("tgt", "/data/t.fdb", kDbKindFirebird);
        journal.Add(kIndex);
        EXPECT_EQ(ReadJournalFile(JournalFile("tgt"))->Entries, (std::vector<TJournalEntry>{kTrigger, kIndex}));
        journal.Remove(kIndex);
    }
    EXPECT_EQ(ReadJournalFile(JournalFile("tgt"))->Entries, (std::vector<TJournalEntry>{kTrigger}));
}

TEST_F(SwitchJournalTest, AJournalThatCannotBeWrittenIsAnErrorAndChangesNothing) {
    // A file stands where the folder of the journals belongs.
    std::filesystem::create_directories(dir.Path() / "kvr");
    WriteFile(JournalFolder(), "not a folder");
    EXPECT_THROW(TSwitchJournal("tgt", "/data/t.fdb", kDbKindFirebird), JournalError);
    try {
        WriteJournalFile(JournalFile("tgt"), {"tgt", "d", kDbKindFirebird, {kTrigger}});
        ADD_FAILURE() << "written";
    } catch (const JournalError& e) {
        EXPECT_NE(std::string(e.what()).find("Без журнала триггеры и индексы не отключаются"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(ReadFile(JournalFolder()), "not a folder");
}

TEST(DatabaseTextTest, NamesTheDatabaseOfAConfiguration) {
    const struct {
        const char* Params;
        const char* Text;
    } cases[] = {
        {"DB_TYPE=2\r\nDatabase=/data/t.fdb\r\n", "/data/t.fdb"},
        {"DB_TYPE=2\r\nServer=fb1\r\nDatabase=/data/t.fdb\r\n", "fb1:/data/t.fdb"},
        {"DB_TYPE=4\r\nDriverID=ODBC\r\nDataSource=ACS\r\n", "ACS"},
        {"DB_TYPE=4\r\nDriverID=ODBC\r\nDSN=ACS2\r\n", "ACS2"},
    };
    for (const auto& c : cases) EXPECT_EQ(DatabaseText(ParamText(c.Params)), c.Text) << c.Params;
}

// The workers of a run that copies tables side by side share one journal:
// entries written at the same time from several threads are all kept, on
// disk as in memory, and the file goes once the last one is on again.
TEST_F(SwitchJournalTest, SeveralThreadsWritingKeepEveryEntry) {
    constexpr int kThreads = 4;
    constexpr int kEach = 25;
    const std::string file = JournalFile("parallel");
    TSwitchJournal journal("parallel", "/data/t.fdb", kDbKindFirebird);
    const auto entry = [](int thread, int i) {
        return TJournalEntry{TJournalEntry::Kind::Trigger, "T" + std::to_string(thread), "TR_" + std::to_string(i), {}};
    };
    const auto each = [&](const std::function<void(int)>& work) {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
        for (std::thread& t : threads) t.join();
    };
    // All add; then each takes back its even entries.
    each([&](int t) {
        for (int i = 0; i < kEach; ++i) journal.Add(entry(t, i));
    });
    each([&](int t) {
        for (int i = 0; i < kEach; i += 2) journal.Remove(entry(t, i));
    });
    std::set<std::string> expected;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 1; i < kEach; i += 2) expected.insert("T" + std::to_string(t) + "." + "TR_" + std::to_string(i));
    const auto names = [](const std::vector<TJournalEntry>& entries) {
        std::set<std::string> out;
        for (const TJournalEntry& e : entries) out.insert(e.Table + "." + e.Name);
        return out;
    };
    EXPECT_EQ(names(journal.Entries()), expected);
    const std::optional<TJournalData> onDisk = ReadJournalFile(file);
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(onDisk->Entries.size(), expected.size());
    EXPECT_EQ(names(onDisk->Entries), expected);
    each([&](int t) {
        for (int i = 1; i < kEach; i += 2) journal.Remove(entry(t, i));
    });
    EXPECT_FALSE(std::filesystem::exists(file));
}
