// The metadata model: exact lookups, index bounds, ownership on delete, the
// case-insensitive column rule of indexes.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "schema/Lists.h"

using namespace trovix;

namespace {

// Live heap blocks of the whole test program, to see that deleting a table
// releases everything below it.
std::atomic<long> gLiveBlocks{0};

// Every column is an integer whose FieldIndex is its position; the long names are there so that
// their strings count in gLiveBlocks.
std::unique_ptr<TTbl> MakeTable(const std::string& name, int columns = 0) {
    auto t = std::make_unique<TTbl>(name);
    for (int i = 0; i < columns; ++i) {
        auto f = std::make_unique<TField>();
        f->Name = "COLUMN_WITH_A_LONG_NAME_" + std::to_string(i);
        f->DataType = ftInteger;
        f->FieldIndex = i;
        t->Fields.Add(std::move(f));
    }
    return t;
}

// A table with columns, an index with its column list and a trigger with a
// generator, all names long enough to live on the heap.
TTbl* AddFullTable(TTblList& list, const std::string& name) {
    // The list takes ownership; the returned pointer stays valid only as long as the list holds
    // the table.
    TTbl* t = list.Add(MakeTable(name, 3));
    auto idx = std::make_unique<TIndex>();
    idx->Name = "INDEX_OF_" + name + "_WITH_A_LONG_NAME";
    idx->Source = "CREATE INDEX " + idx->Name + " ON " + name + " (COLUMN_WITH_A_LONG_NAME_0)";
    idx->AddColumn("COLUMN_WITH_A_LONG_NAME_0");
    // The back reference from index to table is set by hand here, as it is for the trigger below.
    idx->Table = t;
    t->Indexes.Add(std::move(idx));
    auto trg = std::make_unique<TTrigger>();
    trg->Name = "TRIGGER_OF_" + name + "_WITH_A_LONG_NAME";
    trg->Source = "CREATE TRIGGER " + trg->Name + " FOR " + name + " BEFORE INSERT AS BEGIN END";
    trg->Generator = std::make_unique<TGenerator>();
    trg->Generator->Name = "GENERATOR_OF_" + name + "_WITH_A_LONG_NAME";
    trg->Table = t;
    t->Triggers.Add(std::move(trg));
    return t;
}

}  // namespace

// Replacing the global operator new lets every allocation be counted. A size of 0 is raised to 1
// so that malloc giving null for it is not taken for a failure.
void* operator new(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (!p) throw std::bad_alloc();
    ++gLiveBlocks;
    return p;
}
// Deleting null returns early, so it never lowers the count.
void operator delete(void* p) noexcept {
    if (!p) return;
    --gLiveBlocks;
    std::free(p);
}
// The sized form forwards to the plain one, so both kinds of delete lower the count equally.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

TEST(ListsTest, LookupsAreExactAndFirstMatchWins) {
    TTblList list;
    list.Add(nullptr);  // an empty entry is passed over by every lookup
    TTbl* first = list.Add(MakeTable("CARTAB"));
    list.Add(MakeTable("Doors"));
    TTbl* second = list.Add(MakeTable("CARTAB"));

    // The null entry still takes position 0, so the first CARTAB is found at 1, and the second one
    // is never returned.
    EXPECT_EQ(list.IndexOfName("CARTAB"), 1);
    EXPECT_EQ(list.Find("CARTAB"), first);
    EXPECT_NE(list.Find("CARTAB"), second);
    // Lookups match case and every character exactly: "cartab", "DOORS" and a trailing blank all
    // miss.
    EXPECT_EQ(list.Find("cartab"), nullptr);
    EXPECT_EQ(list.Find("DOORS"), nullptr);
    EXPECT_EQ(list.IndexOfName("Doors"), 2);
    EXPECT_EQ(list.IndexOfName(""), -1);
    EXPECT_EQ(list.IndexOfName("CARTAB "), -1);

    TTriggerList triggers;
    auto t = std::make_unique<TTrigger>();
    t->Name = "TRG_Cartab_BI";
    triggers.Add(std::move(t));
    EXPECT_NE(triggers.Find("TRG_Cartab_BI"), nullptr);
    EXPECT_EQ(triggers.Find("TRG_CARTAB_BI"), nullptr);
}

TEST(ListsTest, ItemOutsideTheListGivesNone) {
    TFieldList fields;
    EXPECT_EQ(fields.Item(0), nullptr);
    for (const char* name : {"ID", "NAME", "CODE"}) {
        auto f = std::make_unique<TField>();
        f->Name = name;
        fields.Add(std::move(f));
    }
    fields.Add(nullptr);
    // The aggregate fills Name, DataType and FieldIndex in that order.
    fields.Add(std::make_unique<TField>(TField{"LAST", ftString, 4}));

    ASSERT_EQ(fields.Count(), 5);
    // Positions below 0 or at Count() give nullptr rather than failing.
    EXPECT_EQ(fields.Item(-1), nullptr);
    EXPECT_EQ(fields.Item(fields.Count()), nullptr);
    EXPECT_EQ(fields.Item(3), nullptr);  // the empty entry
    ASSERT_NE(fields.Item(fields.Count() - 1), nullptr);
    EXPECT_EQ(fields.Item(fields.Count() - 1)->Name, "LAST");
    EXPECT_EQ(fields.Item(0)->Name, "ID");

    int seen = 0;
    // Iteration passes over the null entry, so 4 of the 5 entries are seen.
    for (const TField& f : fields) {
        EXPECT_FALSE(f.Name.empty());
        ++seen;
    }
    EXPECT_EQ(seen, 4);
}

TEST(ListsTest, DeletingATableReleasesEverythingBelowIt) {
    TTblList list;
    list.Add(nullptr);  // makes the list's own array exist before measuring
    const long before = gLiveBlocks.load();
    AddFullTable(list, "CARTAB");
    // A full table makes more than ten blocks: its strings, the three lists, the field, index and
    // trigger records, and the generator.
    ASSERT_GT(gLiveBlocks.load(), before + 10);
    // Position 1, because position 0 holds the null entry.
    ASSERT_TRUE(list.Delete(1));
    EXPECT_EQ(gLiveBlocks.load(), before);

    // Later entries move down; their back references still name their table.
    AddFullTable(list, "A_TABLE");
    TTbl* b = AddFullTable(list, "B_TABLE");
    // The list is null, A_TABLE, B_TABLE at this point, so deleting 1 removes A_TABLE and moves
    // B_TABLE down to 1.
    ASSERT_TRUE(list.Delete(1));
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Item(1), b);
    EXPECT_EQ(list.Item(1)->Indexes.Item(0)->Table, b);
    EXPECT_EQ(list.Item(1)->Triggers.Item(0)->Table->Name, "B_TABLE");
    EXPECT_EQ(list.IndexOfName("B_TABLE"), 1);

    // Positions out of range return false and leave the list as it was.
    EXPECT_FALSE(list.Delete(-1));
    EXPECT_FALSE(list.Delete(2));
    EXPECT_EQ(list.Count(), 2);

    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    // Clear frees the same blocks Delete does, so the count returns to the level measured before.
    EXPECT_EQ(gLiveBlocks.load(), before);
}

// Duplicates are found ignoring letter case, Cyrillic letters included; a duplicate returns false
// and keeps the spelling added first.
TEST(ListsTest, IndexColumnsIgnoreLetterCaseForDuplicates) {
    TIndex idx;
    EXPECT_TRUE(idx.AddColumn("ID"));
    EXPECT_FALSE(idx.AddColumn("id"));
    EXPECT_TRUE(idx.AddColumn("Имя"));
    EXPECT_FALSE(idx.AddColumn("ИМЯ"));
    EXPECT_TRUE(idx.AddColumn("ID2"));
    EXPECT_EQ(idx.Columns, (std::vector<std::string>{"ID", "Имя", "ID2"}));
}

// GetNames empties the vector before filling it and returns true even for an empty list; null
// entries give no name.
TEST(ListsTest, GetNamesReplacesTheGivenList) {
    std::vector<std::string> names{"left over"};
    TTblList empty;
    EXPECT_TRUE(empty.GetNames(names));
    EXPECT_TRUE(names.empty());

    TTblList list;
    list.Add(MakeTable("CARTAB"));
    list.Add(nullptr);
    list.Add(MakeTable("doors"));
    names = {"left over"};
    EXPECT_TRUE(list.GetNames(names));
    EXPECT_EQ(names, (std::vector<std::string>{"CARTAB", "doors"}));
}
