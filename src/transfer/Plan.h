#pragma once
// The plan of a transfer run: what a run with these options would do, read
// from the two open databases without changing either. Per ticked table, in
// the order the run takes them: its rows on both sides, whether the target
// can take the source's rows (and why not), the triggers and indexes the run
// would switch off, the generators (sequences, counters) it would carry over
// with their two values, and what becomes of the target's rows. The command
// line's `plan` and the window's "План" view show its text.
//
// Every answer comes from the functions the run itself decides by
// (TransferRun.h, Compare.h), so the plan cannot promise what the run would
// not do. Only reads are sent: counts, catalogue reads, and generator values
// read without advancing them.
//
// Thread rules: BuildPlan uses the context's two connections and reads its
// table lists; run it on one thread while nothing else uses them (no run
// under way). The plan itself is a plain value.

#include <cstdint>
#include <string>
#include <vector>

#include "transfer/Options.h"
#include "transfer/TableOrder.h"

namespace trovix {

// One generator a table's copy sets on the target: the source's value (the
// one the target would get) and the target's value now.
struct TPlanGenerator {
    std::string Name;
    std::int64_t SourceValue = 0;
    std::int64_t TargetValue = 0;
    // Why a value could not be read; empty when it was.
    std::string SourceError;
    std::string TargetError;
};

// What becomes of the target's rows.
enum class TPlanClear {
    NotCopied,       // the table is not copied: the target keeps its rows
    SourceEmpty,     // nothing to copy: the target keeps its rows
    NothingToClear,  // the target table is empty
    Replaced,        // the target's rows go when the new rows are committed
    Asked,           // the operator is asked first (AskBeforeClear)
};

struct TPlanTable {
    int Order = 0;  // 1 for the first table the run takes
    std::string Name;
    std::int64_t SourceRows = -1;  // -1: not counted (see the errors)
    std::int64_t TargetRows = -1;
    std::string SourceCountError;
    std::string TargetCountError;
    bool Compatible = false;
    // Why not: the rest of the refusal line after the table's name.
    std::string Refusal;
    std::vector<std::string> TriggersOff;
    std::vector<std::string> IndexesOff;
    std::vector<TPlanGenerator> Generators;
    TPlanClear Clear = TPlanClear::NotCopied;
    // Why the target's foreign keys keep the run from emptying and copying
    // it (KeyChecks.h), as the rest of each refusal line after the name;
    // empty when they do not.
    std::vector<std::string> KeyRefusals;
    // Whole lines about the copy: what the target does to the values
    // (rounding allowed, a coarser time), a table read parents first,
    // references cleared before the deletes.
    std::vector<std::string> Notes;
    // The run copies the table.
    bool Copied() const { return Clear != TPlanClear::NotCopied && Clear != TPlanClear::SourceEmpty; }
};

struct TRunPlan {
    std::vector<TPlanTable> Tables;
    DbKind TargetKind = kDbKindUnknown;
    bool PerBlockTransaction = false;
    // The target lacks its table of counters, which the run creates first.
    bool CreatesCounterTable = false;
    // What an interrupted earlier run left switched off on the target (the
    // run switches it on when it opens the target); or why its journal
    // cannot be read. Empty when nothing is left.
    std::string LeftOff;
    // The tables tied by the target's foreign keys (copied as one group,
    // in copy order), the cycles among them, and the order in which the
    // target's old rows go (children first).
    std::vector<std::vector<std::string>> Groups;
    std::vector<TOrderCycle> Cycles;
    std::vector<std::string> ClearOrder;
    // Why the target's foreign keys could not be read (the list order is
    // then kept); empty when they were read or not needed.
    std::string ForeignKeysError;
    // Every ticked table can be copied into the target, and the target's
    // foreign keys refuse none.
    bool AllCompatible() const;
};

// The ticked tables in the order the run copies them: parents before
// children by the target's foreign keys `keys`, the list order elsewhere.
TTableOrder PlanOrder(const TTransferOptions& options, const std::vector<TForeignKey>& keys);

// Reads the plan from the open databases of the context. A failed read is
// kept in the plan as its error text (a count, a generator value); only an
// error that leaves nothing to plan (the connection lost) passes on.
TRunPlan BuildPlan(const TTransferContext& context, const TTransferOptions& options);

// The plan as text for a terminal or a text view, lines ending in "\n".
std::string PlanText(const TRunPlan& plan, const std::string& sourceConfig, const std::string& targetConfig);

}  // namespace trovix
