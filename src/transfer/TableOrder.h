#pragma once
// The order in which a run handles its tables when the target's foreign keys
// tie some of them together: a parent table's rows must be in the target
// before the child rows that refer to them are inserted, and a child's old
// rows must be gone before its parent's can be deleted. OrderTables takes
// the tables of the run in list order and the foreign keys among them and
// answers the copy order (parents first), the emptying order (children
// first), each table's parents, the groups of tables tied together and the
// cycles the keys form. Wherever no key decides, the list order stands, so a
// run without keys among its tables keeps its list order exactly.
//
// Used by the transfer run, the plan shown to the operator and a scheduler
// that starts a table once the tables it waits for are done.
//
// Thread rules: pure functions of their arguments; callable from any thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trovix {

// What the database does to the referring rows when a row of the parent
// is deleted: deletes them too, sets their key columns to null or to their
// defaults, or refuses the delete while they refer to it (NO ACTION,
// RESTRICT).
enum class TDeleteRule { Refuse, Cascade, SetNull, SetDefault };

// The rule of a catalogue's text ("CASCADE", "SET NULL", "SET_NULL",
// "SET DEFAULT", ...); every other text, and none, refuses the delete.
TDeleteRule DeleteRuleOf(std::string_view catalogueText);

// One foreign key: the rows of Child refer to rows of Parent through the
// constraint named Constraint. Names as the target's catalogue gives them.
// The columns (in key order, child's and parent's side by side) and the
// delete rule come where the catalogue query reads them.
struct TForeignKey {
    TForeignKey() = default;
    TForeignKey(std::string child, std::string parent, std::string constraint,
                TDeleteRule onDelete = TDeleteRule::Refuse, std::vector<std::string> childColumns = {},
                std::vector<std::string> parentColumns = {})
        : Child(std::move(child)),
          Parent(std::move(parent)),
          Constraint(std::move(constraint)),
          OnDelete(onDelete),
          ChildColumns(std::move(childColumns)),
          ParentColumns(std::move(parentColumns)) {}
    std::string Child;
    std::string Parent;
    std::string Constraint;
    TDeleteRule OnDelete = TDeleteRule::Refuse;
    std::vector<std::string> ChildColumns;
    std::vector<std::string> ParentColumns;
    bool operator==(const TForeignKey&) const = default;
};

// Tables whose keys refer to each other in a circle (A -> B -> A): no order
// satisfies them, so they are copied in list order and emptied in the
// reverse of it.
struct TOrderCycle {
    std::vector<std::string> Tables;       // in list order
    std::vector<std::string> Constraints;  // the keys among them, sorted, each once
};

// One table of the run in its place of the copy order.
struct TOrderedTable {
    std::string Name;
    std::size_t ListIndex = 0;  // its place in the list given
    // The tables of the run its keys refer to, in list order (a table
    // referring to itself is not its own parent).
    std::vector<std::string> Parents;
    // The tables that must be finished before this one starts: its parents
    // outside its cycle and, inside a cycle, the member before it in list
    // order. Always earlier in the copy order.
    std::vector<std::string> StartsAfter;
    int Group = -1;  // index into TTableOrder::Groups; -1: tied to no other table
    int Cycle = -1;  // index into TTableOrder::Cycles; -1: in no cycle
};

struct TTableOrder {
    std::vector<TOrderedTable> Tables;    // in copy order
    std::vector<std::string> CopyOrder;   // parents before children
    std::vector<std::string> ClearOrder;  // children before parents
    // The tables tied together by keys (directly or through other tables of
    // the run), two or more each, in copy order; groups ordered by their
    // first table's place in the copy order.
    std::vector<std::vector<std::string>> Groups;
    std::vector<TOrderCycle> Cycles;

    // The table of that name (exact match); nullptr when it is not in the run.
    const TOrderedTable* Find(std::string_view name) const;
    // True when some key ties two tables of the run together.
    bool HasGroups() const noexcept { return !Groups.empty(); }
};

// `tables`: the run's tables in list order (a name given twice counts once,
// at its first place). `keys`: foreign keys in any order; those naming a
// table outside `tables` and those of a table referring to itself order
// nothing and are left out.
TTableOrder OrderTables(const std::vector<std::string>& tables, const std::vector<TForeignKey>& keys);

}  // namespace trovix
