// trovix-cli transfer of rows with large blobs in a process whose address
// space is limited (prlimit --as): the read-ahead, bounded by bytes, copies
// them within the limit; the same run made to read ahead far more than the
// limit allows meets a real failed allocation, which fails the table alone:
// its rows are rolled back, the target keeps its old rows and is switched on
// again, a line says what ran short, the next table is copied and the
// program ends normally.
//
// An address limit cannot be combined with AddressSanitizer (its shadow
// memory alone is larger); these tests carry the label sanitizer-unfit and skip
// themselves in such a build.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "db/Connection.h"
#include "db/Driver.h"
#include "db/drivers/BuiltinDrivers.h"
#include "dbmanager/ConfigStore.h"
#include "CliDatabase.h"
#include "CliProcess.h"
#include "support/TempDir.h"

#if defined(__SANITIZE_ADDRESS__)
#define TROVIX_ASAN_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TROVIX_ASAN_BUILD 1
#endif
#endif

using namespace trovix;
using namespace trovix::test;

namespace {

constexpr int kBlobRows = 40;
constexpr std::size_t kBlobBytes = 10u << 20;
// The address space the runs get. With two allocator arenas (so that the
// reservation does not grow with the machine's cores) the program and its
// database engine take some 250 MB of it: the bounded read-ahead fits
// beside that with room to spare, the 400 MB of blobs read ahead at once
// (a 512 MB buffer while it grows) do not.
constexpr const char* kAddressLimit = "500000000";

class MemoryCliTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef TROVIX_ASAN_BUILD
        GTEST_SKIP() << "an address-space limit cannot hold AddressSanitizer's shadow memory";
#endif
        db::RegisterBuiltinDrivers();
        if (!db::DriverRegistry::Find("IB")) GTEST_SKIP() << "this build has no Firebird driver";
        setenv("TROVIX_REGISTRY", dir_.File("registry.reg").c_str(), 1);
        setenv("TROVIX_HOME", dir_.File("home").c_str(), 1);
        std::filesystem::create_directories(dir_.File("home"));
    }
    void TearDown() override {
        unsetenv("TROVIX_REGISTRY");
        unsetenv("TROVIX_HOME");
        db::UnregisterBuiltinDrivers();
    }

    std::string Config(const std::string& file) {
        return "DB_TYPE=2\r\nDriverID=IB\r\nUser_Name=SYSDBA\r\nCharacterSet=WIN1251\r\nSQLDialect=3\r\nDatabase=" +
               dir_.File(file) + "\r\n";
    }
    // A database with BLOBS (large values, a trigger on it) and SMALL.
    void CreateDb(const std::string& name) {
        store::SetAliasParams(name, Config(name + ".fdb"));
        db::Connection c("memory_setup");
        ParamText p(Config(name + ".fdb"));
        p.Set("CreateDatabase", "Yes");
        c.SetParams(p);
        c.Open();
        c.Execute("CREATE TABLE BLOBS (ID INTEGER NOT NULL PRIMARY KEY, DATA BLOB SUB_TYPE BINARY)");
        c.Execute("CREATE TRIGGER TR_BLOBS FOR BLOBS BEFORE INSERT AS BEGIN END");
        c.Execute("CREATE TABLE SMALL (ID INTEGER NOT NULL PRIMARY KEY)");
        c.Close();
    }
    void Insert(const std::string& name, const std::string& table, int first, int rows, std::size_t bytes) {
        db::Connection c("memory_fill");
        c.SetParams(ParamText(store::GetAliasParams(name)));
        c.Open();
        c.StartTransaction();
        for (int r = first; r < first + rows; ++r) {
            db::ParamList p;
            p.Add("ID").Own().Reset(Storage::Int64);
            p.At(0).Own().AppendInt(r);
            std::string sql = "INSERT INTO " + table + " (ID) VALUES (:ID)";
            if (bytes > 0) {
                p.Add("DATA").Own().Reset(Storage::Bytes);
                p.At(1).Own().AppendBytes(std::string(bytes, static_cast<char>('a' + r % 26)));
                sql = "INSERT INTO " + table + " (ID, DATA) VALUES (:ID, :DATA)";
            }
            c.Execute(sql, p);
        }
        c.Commit();
    }
    std::string Query(const std::string& sql) { return FirstValue(store::GetAliasParams("tgt"), sql); }
    // trovix-cli under the address limit: its exit status, -1 when a signal
    // ended it.
    int RunLimited(const std::string& args) {
        const std::string cmd = "MALLOC_ARENA_MAX=2 prlimit --as=" + std::string(kAddressLimit) + " " +
                                ShellQuote(CliPath()) + " " + args + " </dev/null >" + ShellQuote(dir_.File("out")) +
                                " 2>" + ShellQuote(dir_.File("err"));
        const int status = std::system(cmd.c_str());
        out_ = ReadFile(dir_.File("out"));
        err_ = ReadFile(dir_.File("err"));
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    bool OutHas(const std::string& text) const { return out_.find(text) != std::string::npos; }

    TempDir dir_;
    std::string out_, err_;
};

TEST_F(MemoryCliTest, LargeBlobsCopyWithinAnAddressLimitAndAShortageFailsOnlyTheTable) {
    CreateDb("src");
    CreateDb("tgt");
    Insert("src", "BLOBS", 1, kBlobRows, kBlobBytes);
    Insert("src", "SMALL", 1, 50, 0);
    Insert("tgt", "BLOBS", 1001, 3, 1000);

    // Bounded by bytes, the read-ahead holds a few blobs at a time.
    ASSERT_EQ(RunLimited("transfer --source src --target tgt --all"), 0) << out_ << err_;
    EXPECT_TRUE(OutHas("]:   Перенесено " + std::to_string(kBlobRows) + " записей.\n")) << out_;
    EXPECT_EQ(Query("SELECT count(*) FROM BLOBS"), std::to_string(kBlobRows));
    EXPECT_EQ(Query("SELECT sum(octet_length(DATA)) FROM BLOBS"), std::to_string(kBlobRows * kBlobBytes));

    // Every row read ahead at once needs more than the limit: the
    // allocation fails in the middle of the copy.
    Insert("src", "SMALL", 51, 5, 0);
    EXPECT_EQ(RunLimited("transfer --source src --target tgt --all --read-ahead-mb 4096"), 1) << out_ << err_;
    EXPECT_TRUE(OutHas("]:   Ошибка:  при переносе таблицы BLOBS:  не хватило памяти для строк таблицы; её перенос "
                       "отменён, данные приёмника не изменены."))
        << out_;
    EXPECT_TRUE(OutHas("]:   Перенос данных из таблицы BLOBS произведен с ошибками.\n")) << out_;
    EXPECT_TRUE(OutHas("]:   Выполняется включение триггера: TR_BLOBS\n")) << out_;
    // The rows of the earlier run stay whole; the trigger is on again.
    EXPECT_EQ(Query("SELECT count(*) FROM BLOBS"), std::to_string(kBlobRows));
    EXPECT_EQ(Query("SELECT sum(octet_length(DATA)) FROM BLOBS"), std::to_string(kBlobRows * kBlobBytes));
    EXPECT_EQ(Query("SELECT COALESCE(RDB$TRIGGER_INACTIVE, 0) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = 'TR_BLOBS'"),
              "0");
    // The run went on to the next table.
    EXPECT_TRUE(OutHas("]:   Перенос данных из таблицы SMALL прошел успешно.\n")) << out_;
    EXPECT_EQ(Query("SELECT count(*) FROM SMALL"), "55");
}

}  // namespace
