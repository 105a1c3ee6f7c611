#pragma once
// The summary of a transfer for automation (trovix-cli transfer
// --summary-json FILE): per ticked table its result, rows, seconds, check
// and error lines, the run's totals and the command's exit status, as one
// JSON object. The file is replaced atomically (a watcher never reads half
// of it) and is private to its owner (mode 0600): error lines can quote
// table data.

#include <string>
#include <vector>

#include "transfer/Host.h"
#include "transfer/Options.h"

namespace trovix::cli {

// One ticked table's outcome with the error lines the run reported while
// the table was under way.
struct TableSummary {
    TTableOutcome Outcome;
    std::vector<std::string> Errors;
};

struct RunSummary {
    std::string Source;
    std::string Target;
    // The table list of the run (empty when the run never started).
    std::vector<TTableEntry> Tables;
    std::vector<TableSummary> Outcomes;
    // Error lines of the run outside any table, and why the command ended
    // before or without its run (opening failed, nothing to copy, ...).
    std::vector<std::string> RunErrors;
    bool Verify = false;
    bool Stopped = false;
    double Seconds = 0;
    int ExitStatus = 0;
};

// A string as a JSON string literal: quotes, backslashes and control
// characters escaped; UTF-8 kept as it is, bytes that are not UTF-8 become
// U+FFFD so that the document stays valid.
std::string JsonString(const std::string& text);

// The summary as a JSON document.
std::string SummaryJsonText(const RunSummary& summary);

// Writes the document to `file` atomically with mode 0600.
// std::runtime_error with the reason when it cannot be written.
void WriteSummaryJson(const std::string& file, const RunSummary& summary);

}  // namespace trovix::cli
