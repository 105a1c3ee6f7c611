/*
 * OrderTables takes the tables of a run in list order and foreign keys, given as child, parent and
 * constraint name. It returns a copy order with parents before children, a clear order with
 * children before parents, the groups of tables joined by keys, and the cycles with the constraint
 * names that close them. Tables without a relation keep their list places. For every case, the
 * test also checks that each table's StartsAfter names lie earlier in the copy order. A second
 * test reads the per-table fields through Find.
 */
#include "transfer/TableOrder.h"

#include <gtest/gtest.h>

namespace trovix {
namespace {

using Names = std::vector<std::string>;

// One input of tables and keys with every result expected from it.
struct OrderCase {
    const char* Title;
    Names Tables;
    std::vector<TForeignKey> Keys;
    Names Copy;
    Names Clear;
    std::vector<Names> Groups;
    std::vector<TOrderCycle> Cycles;
};

TEST(TableOrderTest, ParentsGoFirstChildrenAreEmptiedFirstAndTheListDecidesTheRest) {
    const std::vector<OrderCase> cases = {
        {"no keys: the list order", {"C", "A", "B"}, {}, {"C", "A", "B"}, {"C", "A", "B"}, {}, {}},
        {"chain ticked child first",
         {"C", "B", "A"},
         {{"C", "B", "FK_C_B"}, {"B", "A", "FK_B_A"}},
         {"A", "B", "C"},
         {"C", "B", "A"},
         {{"A", "B", "C"}},
         {}},
        {"unrelated tables keep their places around the chain",
         {"X", "CHILD", "Y", "PARENT", "Z"},
         {{"CHILD", "PARENT", "FK_1"}},
         {"X", "Y", "PARENT", "CHILD", "Z"},
         {"X", "CHILD", "Y", "PARENT", "Z"},
         {{"PARENT", "CHILD"}},
         {}},
        {"diamond",
         {"D", "B", "C", "A"},
         {{"D", "B", "FK_DB"}, {"D", "C", "FK_DC"}, {"B", "A", "FK_BA"}, {"C", "A", "FK_CA"}},
         {"A", "B", "C", "D"},
         {"D", "B", "C", "A"},
         {{"A", "B", "C", "D"}},
         {}},
        {"self reference orders nothing",
         {"TREE", "OTHER"},
         {{"TREE", "TREE", "FK_TREE_PARENT"}},
         {"TREE", "OTHER"},
         {"TREE", "OTHER"},
         {},
         {}},
        {"keys to tables outside the run are left out",
         {"B", "A"},
         {{"B", "NOT_TICKED", "FK_B_N"}, {"NOT_TICKED", "A", "FK_N_A"}},
         {"B", "A"},
         {"B", "A"},
         {},
         {}},
        {"two keys between the same pair",
         {"C", "P"},
         {{"C", "P", "FK_C_P1"}, {"C", "P", "FK_C_P2"}},
         {"P", "C"},
         {"C", "P"},
         {{"P", "C"}},
         {}},
        {"cycle in list order, its child outside after it",
         {"K", "B", "A", "C"},
         {{"A", "B", "FK_A_B"}, {"B", "A", "FK_B_A"}, {"C", "A", "FK_C_A"}, {"B", "B", "FK_SELF"}},
         {"K", "B", "A", "C"},
         {"K", "C", "A", "B"},
         {{"B", "A", "C"}},
         {{{"B", "A"}, {"FK_A_B", "FK_B_A"}}}},
        {"separate groups",
         {"C1", "C2", "P2", "P1"},
         {{"C1", "P1", "FK1"}, {"C2", "P2", "FK2"}},
         {"P2", "C2", "P1", "C1"},
         {"C1", "C2", "P2", "P1"},
         {{"P2", "C2"}, {"P1", "C1"}},
         {}},
    };
    // In the "unrelated tables" case, CHILD alone moves behind PARENT, and the clear order stays
    // the list order because the child already comes first.
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.Title);
        const TTableOrder order = OrderTables(c.Tables, c.Keys);
        EXPECT_EQ(order.CopyOrder, c.Copy);
        EXPECT_EQ(order.ClearOrder, c.Clear);
        EXPECT_EQ(order.Groups, c.Groups);
        ASSERT_EQ(order.Cycles.size(), c.Cycles.size());
        for (std::size_t i = 0; i < c.Cycles.size(); ++i) {
            EXPECT_EQ(order.Cycles[i].Tables, c.Cycles[i].Tables);
            EXPECT_EQ(order.Cycles[i].Constraints, c.Cycles[i].Constraints);
        }
        // Tables holds one entry per copied table, in copy order.
        ASSERT_EQ(order.Tables.size(), order.CopyOrder.size());
        // Whatever a table waits for is earlier in the copy order.
        for (std::size_t i = 0; i < order.Tables.size(); ++i) {
            EXPECT_EQ(order.Tables[i].Name, order.CopyOrder[i]);
            for (const std::string& before : order.Tables[i].StartsAfter) {
                const TOrderedTable* b = order.Find(before);
                ASSERT_NE(b, nullptr);
                // The pointer difference gives the position within Tables.
                EXPECT_LT(b - order.Tables.data(), static_cast<std::ptrdiff_t>(i)) << before;
            }
        }
    }
}

TEST(TableOrderTest, EachTableKnowsItsParentsWhatItWaitsForItsGroupAndCycle) {
    // ORDERS is listed twice but ordered once. A and B form a cycle, and CUSTOMERS refers only to
    // itself.
    const TTableOrder order = OrderTables(
        {"ORDERS", "A", "B", "CUSTOMERS", "LOOSE", "ORDERS"},
        {{"ORDERS", "CUSTOMERS", "FK_ORD_CUST"}, {"ORDERS", "A", "FK_ORD_A"}, {"A", "B", "FK_AB"},
         {"B", "A", "FK_BA"}, {"CUSTOMERS", "CUSTOMERS", "FK_CUST_SELF"}});
    ASSERT_EQ(order.CopyOrder, (Names{"A", "B", "CUSTOMERS", "ORDERS", "LOOSE"}));

    const TOrderedTable* orders = order.Find("ORDERS");
    ASSERT_NE(orders, nullptr);
    EXPECT_EQ(orders->ListIndex, 0u);  // the first place of a name given twice
    EXPECT_EQ(orders->Parents, (Names{"A", "CUSTOMERS"}));
    EXPECT_EQ(orders->StartsAfter, (Names{"A", "CUSTOMERS"}));
    EXPECT_EQ(orders->Cycle, -1);

    const TOrderedTable* b = order.Find("B");
    EXPECT_EQ(b->Parents, (Names{"A"}));
    EXPECT_EQ(b->StartsAfter, (Names{"A"}));  // the member before it in the cycle
    // A also has B as a parent, but inside a cycle only the later member waits.
    EXPECT_EQ(order.Find("A")->StartsAfter, Names{});
    EXPECT_EQ(b->Cycle, 0);
    EXPECT_EQ(order.Find("A")->Cycle, 0);

    // A self-reference gives no parent.
    EXPECT_EQ(order.Find("CUSTOMERS")->Parents, Names{});
    EXPECT_EQ(orders->Group, 0);
    EXPECT_EQ(order.Find("CUSTOMERS")->Group, 0);
    // A table with no key to another ticked table is in no group, shown as -1.
    EXPECT_EQ(order.Find("LOOSE")->Group, -1);
    EXPECT_EQ(order.Find("MISSING"), nullptr);
    EXPECT_TRUE(order.HasGroups());
    // A self-reference alone forms no group.
    EXPECT_FALSE(OrderTables({"A", "B"}, {{"A", "A", "FK"}}).HasGroups());
}

}  // namespace
}  // namespace trovix
