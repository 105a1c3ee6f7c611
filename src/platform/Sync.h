#pragma once
// Waitable two-state signal with the waiting rules of the program: a wait
// may be bounded by milliseconds and reports whether the signal came. An
// auto-reset signal is cleared by the wait that sees it; a manual-reset one
// stays set until Reset. Plus the millisecond tick counter.
//
// Thread rules: every member may be called from any thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace trovix {

class Signal {
public:
    Signal(bool manualReset, bool initiallySet) : manual_(manualReset), set_(initiallySet) {}

    void Set() {
        {
            std::lock_guard lock(m_);
            set_ = true;
        }
        if (manual_)
            cv_.notify_all();
        else
            cv_.notify_one();
    }
    void Reset() {
        std::lock_guard lock(m_);
        set_ = false;
    }
    bool IsSet() const {
        std::lock_guard lock(m_);
        return set_;
    }
    // Waits at most timeoutMs (negative: forever); true when the signal came.
    bool Wait(int timeoutMs) {
        std::unique_lock lock(m_);
        const auto ready = [this] { return set_; };
        if (timeoutMs < 0)
            cv_.wait(lock, ready);
        else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
            return false;
        if (!manual_) set_ = false;
        return true;
    }

private:
    const bool manual_;
    bool set_;
    mutable std::mutex m_;
    std::condition_variable cv_;
};

// Milliseconds since an arbitrary start, wrapping at 2^32 like the system
// tick counter; differences are taken as unsigned 32-bit values.
inline std::uint32_t TickCount() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace trovix
