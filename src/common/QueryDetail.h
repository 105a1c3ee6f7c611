#pragma once
// What the parts of the query wrapper share inside src/common: the SQL
// trace, the process-wide counters and the showing of parameter values.
// Not for use outside the wrapper.
//
// Thread rules: the counters are atomic and the trace's logger serialises
// its own writes; everything else is stateless.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/Loggers.h"
#include "db/Params.h"

namespace trovix::query_detail {

struct Counters {
    std::atomic<std::uint32_t> Created{0};
    std::atomic<std::uint32_t> Destroyed{0};
    std::atomic<std::uint32_t> Errors{0};
    std::atomic<std::uint32_t> Opens{0};
    std::atomic<std::uint32_t> Closes{0};
    std::atomic<std::uint32_t> Execs{0};
};

// The process-wide counters of every query.
Counters& Count();

// Trace into the SQL log. The text is composed only when the level is due;
// a failing logger is ignored, a failing composition passes on.
template <typename Compose>
void Trace(int level, Compose compose) {
    TLogger* log = Loggers::Sql();
    if (!log || !log->IsDue(level)) return;
    const std::string text = compose();
    try {
        log->WriteRecord(level, text);
    } catch (...) {
    }
}

void TraceText(int level, std::string_view text);

// Text that can go into a log line as it is: UTF-8 without control
// characters other than blanks and line breaks.
bool IsPrintable(std::string_view s);

// The value of a parameter as the dump shows it; nothing when the value is
// binary or cannot be shown as text.
std::optional<std::string> ParamValueText(const db::Param& p);

}  // namespace trovix::query_detail
