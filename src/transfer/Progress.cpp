/*
 * Implements the progress state declared in Progress.h, where every member takes the one mutex, so
 * a caller never sees a half-written text. The run's OfferStatusText clears the update flag and
 * the host's Tick sets it again, so at most one offered text is taken between two ticks.
 */
#include "transfer/Progress.h"

#include <cstdio>

#include "transfer/Strings.h"

namespace trovix {

// The caption shows the copying text until the run sets a text of its own.
TProgressState::TProgressState() : text_(strings::kCopyingData) {}

void TProgressState::SetStatusText(std::string text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
}

bool TProgressState::OfferStatusText(std::string text) {
    std::lock_guard lock(mutex_);
    if (!mayUpdate_) return false;
    text_ = std::move(text);
    mayUpdate_ = false;
    return true;
}

std::string TProgressState::StatusText() const {
    std::lock_guard lock(mutex_);
    return text_;
}

bool TProgressState::MayUpdate() const {
    std::lock_guard lock(mutex_);
    return mayUpdate_;
}

void TProgressState::SetMayUpdate(bool on) {
    std::lock_guard lock(mutex_);
    mayUpdate_ = on;
}

void TProgressState::SetStartTicks(std::uint32_t ticks) {
    std::lock_guard lock(mutex_);
    startTicks_ = ticks;
}

std::uint32_t TProgressState::StartTicks() const {
    std::lock_guard lock(mutex_);
    return startTicks_;
}

std::string TProgressState::Tick(std::uint32_t now) {
    std::lock_guard lock(mutex_);
    const std::uint32_t elapsedMs = now - startTicks_;
    // Integer division drops the partial second: 3999 ms since the start shows as 00:00:03.
    std::string caption = text_ + ": " + FormatElapsed(elapsedMs / 1000);
    mayUpdate_ = true;
    return caption;
}

std::string FormatElapsed(std::uint32_t seconds) {
    char buf[32];
    // For example, 3725 seconds gives 01:02:05, since hours are never taken modulo 24.
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", seconds / 3600, (seconds / 60) % 60, seconds % 60);
    return buf;
}

}  // namespace trovix
