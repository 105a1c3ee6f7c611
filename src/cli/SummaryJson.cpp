/*
 * Turns a transfer's RunSummary into a JSON document built by hand and writes it to its file.
 * JsonString escapes each text, checking every byte sequence with Utf8Length so that invalid input
 * cannot break the document. SummaryJsonText emits one object per ticked table, pairing each table
 * with its outcome by name, then the totals, the run's errors, the stop flag and the exit status.
 * WriteSummaryJson passes the finished text in one piece to the atomic writer with the private
 * file mode.
 */
#include "cli/SummaryJson.h"

#include <cmath>
#include <cstdio>

#include "platform/AtomicFile.h"
#include "platform/PrivateFile.h"

namespace trovix::cli {

namespace {

// Length of the UTF-8 sequence at text[i] (0: not a valid sequence).
std::size_t Utf8Length(const std::string& text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    // The lead byte fixes the length: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx gives 3 and
    // 11110xxx gives 4; a continuation byte or 0xF8 and above gives 0. For example, "é" is C3 A9,
    // and C3 >> 5 is 6, so its length is 2.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // A sequence cut off by the end of the text is invalid, as is any later byte that is not of
    // the form 10xxxxxx.
    if (n == 0 || i + n > text.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Overlong forms, surrogates and code points past U+10FFFF are refused
    // by JSON readers as they are by UTF-8 itself.
    if (n == 2 && c < 0xC2) return 0;
    // E0 with a second byte below A0 is an overlong form, and ED with A0 or above encodes the
    // surrogates U+D800 to U+DFFF.
    if (n == 3 && ((c == 0xE0 && byte(i + 1) < 0xA0) || (c == 0xED && byte(i + 1) >= 0xA0))) return 0;
    // F0 below 90 is overlong; F4 with 90 or above, or any lead byte above F4, lies past U+10FFFF.
    if (n == 4 && ((c == 0xF0 && byte(i + 1) < 0x90) || c > 0xF4 || (c == 0xF4 && byte(i + 1) >= 0x90))) return 0;
    return n;
}

std::string Number(double value) {
    // JSON has no NaN or infinity, so such a duration is written as 0.
    if (!std::isfinite(value)) return "0";
    char buf[64];
    // Three decimals: 1.23456 becomes "1.235".
    std::snprintf(buf, sizeof buf, "%.3f", value);
    return buf;
}

std::string StringArray(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + JsonString(items[i]);
    return out + "]";
}

}  // namespace

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t n = Utf8Length(text, i);
        if (n == 0) {
            out += "\\ufffd";
            ++i;
            continue;
        }
        if (n > 1) {
            out.append(text, i, n);
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
        i += n;
    }
    return out + "\"";
}

std::string SummaryJsonText(const RunSummary& s) {
    std::string out = "{\n";
    out += "  \"source\": " + JsonString(s.Source) + ",\n";
    out += "  \"target\": " + JsonString(s.Target) + ",\n";
    out += "  \"tables\": [";
    int ticked = 0, succeeded = 0;
    std::int64_t rows = 0;
    bool first = true;
    for (const TTableEntry& e : s.Tables) {
        // Tables left unticked are not written and are not counted in the totals.
        if (!e.Checked) continue;
        ++ticked;
        const TableSummary* t = nullptr;
        // The outcome is looked up by table name; if two outcomes share a name, the later one is
        // used.
        for (const TableSummary& x : s.Outcomes)
            if (x.Outcome.Name == e.Name) t = &x;
        out += first ? "\n" : ",\n";
        first = false;
        out += "    {\"name\": " + JsonString(e.Name);
        if (!t) {
            // The run ended before the table's turn.
            out += ", \"result\": \"not reached\", \"succeeded\": false, \"source_rows\": null, "
                   "\"rows_copied\": 0, \"seconds\": 0, \"errors\": []}";
            continue;
        }
        const TTableOutcome& o = t->Outcome;
        const bool ok = OutcomeSucceeded(o.Outcome);
        succeeded += ok ? 1 : 0;
        rows += o.RowsCopied;
        out += ", \"result\": " + JsonString(OutcomeName(o.Outcome));
        out += std::string(", \"succeeded\": ") + (ok ? "true" : "false");
        // A negative source row count is written as null.
        out += ", \"source_rows\": " + (o.SourceRows < 0 ? std::string("null") : std::to_string(o.SourceRows));
        out += ", \"rows_copied\": " + std::to_string(o.RowsCopied);
        out += ", \"seconds\": " + Number(o.Seconds);
        // The check key is present only in a run with --verify, null when the table has no check
        // text.
        if (s.Verify) out += ", \"check\": " + (o.Check.empty() ? std::string("null") : JsonString(o.Check));
        out += ", \"errors\": " + StringArray(t->Errors) + "}";
    }
    // An empty table list closes at once as "[]" on the same line.
    out += first ? "],\n" : "\n  ],\n";
    // Tables that were not reached count as not succeeded, but add no rows to rows_copied.
    out += "  \"totals\": {\"tables\": " + std::to_string(ticked) + ", \"succeeded\": " + std::to_string(succeeded) +
           ", \"not_succeeded\": " + std::to_string(ticked - succeeded) + ", \"rows_copied\": " +
           std::to_string(rows) + ", \"seconds\": " + Number(s.Seconds) + "},\n";
    out += "  \"errors\": " + StringArray(s.RunErrors) + ",\n";
    out += std::string("  \"stopped\": ") + (s.Stopped ? "true" : "false") + ",\n";
    out += "  \"exit_status\": " + std::to_string(s.ExitStatus) + "\n}\n";
    return out;
}

void WriteSummaryJson(const std::string& file, const RunSummary& summary) {
    WriteFileAtomically(file, SummaryJsonText(summary), kPrivateFileMode);
}

}  // namespace trovix::cli
