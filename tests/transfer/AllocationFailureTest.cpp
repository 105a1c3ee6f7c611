// A failed allocation in the middle of a table's copy, made to happen where
// large blobs need memory: the table alone fails, with a line that says
// memory ran short and what to do; its rows are rolled back, the target
// keeps its old rows, its trigger is switched on again, and the run goes on
// to the next table.
//
// This executable replaces the global operator new: while armed, every
// request of kFailFrom bytes or more throws std::bad_alloc, as it would when
// the process's memory or address space is used up.

#include <atomic>
#include <cstdlib>
#include <new>

#include "FirebirdFixture.h"
#include "transfer/Strings.h"

namespace {

std::atomic<std::size_t> gFailFrom{0};

}  // namespace

void* operator new(std::size_t size) {
    const std::size_t limit = gFailFrom.load(std::memory_order_relaxed);
    if (limit != 0 && size >= limit) throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace trovix::test {
namespace {

constexpr std::size_t kFailFrom = 4u << 20;

class AllocationFailureTest : public FirebirdFixture {
protected:
    void SetUp() override {
        FirebirdFixture::SetUp();
        CreatePair({"CREATE TABLE BLOBS (ID INTEGER NOT NULL PRIMARY KEY, DATA BLOB SUB_TYPE BINARY)",
                    "CREATE TABLE SMALL (ID INTEGER NOT NULL PRIMARY KEY)"},
                   {}, {"CREATE TRIGGER TR_BLOBS FOR BLOBS BEFORE INSERT AS BEGIN END"});
        // A small row first, then rows whose blobs need more than the
        // armed size to be read.
        Insert("source.fdb", {{1, 1000}, {2, 6u << 20}, {3, 6u << 20}});
        Insert("target.fdb", {{101, 500}, {102, 700}});
        db::Connection c("alloc_fill");
        c.SetParams(Params("source.fdb"));
        c.Open();
        for (int i = 1; i <= 10; ++i) c.Execute("INSERT INTO SMALL (ID) VALUES (" + std::to_string(i) + ")");
        c.Close();
        OpenPair();
    }
    void Insert(const std::string& file, const std::vector<std::pair<int, std::size_t>>& rows) {
        db::Connection c("alloc_fill");
        c.SetParams(Params(file));
        c.Open();
        for (const auto& [id, bytes] : rows) {
            db::ParamList p;
            p.Add("ID").Own().Reset(Storage::Int64);
            p.Add("DATA").Own().Reset(Storage::Bytes);
            p.At(0).Own().AppendInt(id);
            p.At(1).Own().AppendBytes(std::string(bytes, 'x'));
            c.Execute("INSERT INTO BLOBS (ID, DATA) VALUES (:ID, :DATA)", p);
        }
        c.Close();
    }
};

TEST_F(AllocationFailureTest, FailsOnlyTheTableAndKeepsTheTargetWhole) {
    for (const bool perBlock : {false, true}) {
        SCOPED_TRACE(perBlock ? "per block" : "per table");
        host.Lines.clear();
        host.Outcomes.clear();
        TTransferOptions o = Options({"BLOBS", "SMALL"});
        o.PerBlockTransaction = perBlock;
        o.BlockRows = 2;
        gFailFrom = kFailFrom;
        Run(o);
        gFailFrom = 0;

        const std::string expected =
            std::string("Ошибка:  ") + strings::kLabelCopy + "BLOBS:  " + strings::kOutOfMemory;
        bool told = false;
        for (const std::string& line : host.Lines) told = told || line.find(expected) != std::string::npos;
        EXPECT_TRUE(told) << host.Joined();
        ASSERT_EQ(host.Outcomes.size(), 2u) << host.Joined();
        EXPECT_EQ(host.Outcomes[0].Outcome, TTableOutcome::Result::Failed);
        EXPECT_EQ(host.Outcomes[0].RowsCopied, 0);
        EXPECT_EQ(host.Outcomes[1].Outcome, TTableOutcome::Result::Copied);
        // The shortage met the block of rows 1 and 2 before its commit:
        // the old rows stay, none of the run's.
        EXPECT_EQ(Rows(*check, "SELECT ID FROM BLOBS ORDER BY ID"), (std::vector<std::string>{"101", "102"}));
        EXPECT_EQ(TriggerInactive("TR_BLOBS"), "0");
        EXPECT_EQ(Count(*check, "SMALL"), 10);
    }
}

}  // namespace
}  // namespace trovix::test
