#pragma once
// The progress text of a run and its update rule. The run writes the text
// (StatusText) when it begins a table; while it copies, it may replace the
// text with the percentage only when MayUpdate is set, and clears the flag
// when it does. The host's one-second tick (the progress window's timer, the
// command line's ticker) builds the caption from the text and the elapsed
// time and sets MayUpdate again, so a fast copy changes the text at most
// once per tick.
//
// Thread rules: every member may be called from any thread; the text is
// handed over whole under a lock.

#include <cstdint>
#include <mutex>
#include <string>

namespace trovix {

class TProgressState {
public:
    TProgressState();

    // The text, unconditionally (table starts, end of the run).
    void SetStatusText(std::string text);
    // The percentage text: taken only when MayUpdate is set, which it then
    // clears. True when the text was taken.
    bool OfferStatusText(std::string text);

    std::string StatusText() const;
    bool MayUpdate() const;
    void SetMayUpdate(bool on);

    // Moment the run began (millisecond tick count); 0 until set.
    void SetStartTicks(std::uint32_t ticks);
    std::uint32_t StartTicks() const;

    // One tick of the host's timer at tick count `now`: returns the caption
    // StatusText + ": " + hh:mm:ss of the time since StartTicks (an unsigned
    // 32-bit difference, so a wrap of the counter is harmless) and sets
    // MayUpdate.
    std::string Tick(std::uint32_t now);

private:
    mutable std::mutex mutex_;
    std::string text_;
    bool mayUpdate_ = true;
    std::uint32_t startTicks_ = 0;
};

// "hh:mm:ss" of a number of seconds; hours go on past 24 (100:00:00).
std::string FormatElapsed(std::uint32_t seconds);

}  // namespace trovix
