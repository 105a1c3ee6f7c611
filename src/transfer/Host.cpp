/*
 * Names how a table's copy ended, for summaries, and hands calls from any thread to the thread
 * that built a TCallQueue. A caller queues a pointer to its own waiting item. Serve runs that item
 * on the serving thread and marks it done. Wake ends the current or the next Serve once the queue
 * is drained.
 */
#include "transfer/Host.h"

#include <chrono>

namespace trovix {

const char* OutcomeName(TTableOutcome::Result result) {
    using R = TTableOutcome::Result;
    switch (result) {
        case R::Copied: return "copied";
        case R::CopiedWithErrors: return "copied with errors";
        case R::Failed: return "failed";
        case R::Stopped: return "stopped";
        case R::SwitchOffFailed: return "not copied: switch-off failed";
        case R::SourceEmpty: return "source empty";
        case R::NotInTarget: return "missing in target";
        case R::Incompatible: return "incompatible";
        case R::KeptNotEmpty: return "kept: target not empty";
        case R::ClearFailed: return "not copied: clearing failed";
        case R::Cancelled: return "cancelled";
        case R::RefusedByKeys: return "not copied: foreign keys";
    }
    return "?";
}

bool OutcomeSucceeded(TTableOutcome::Result result) {
    return result == TTableOutcome::Result::Copied || result == TTableOutcome::Result::SourceEmpty;
}

TCallQueue::TCallQueue() : serving_(std::this_thread::get_id()) {}

void TCallQueue::Call(const std::function<void()>& call) {
    if (OnServingThread()) {
        call();
        return;
    }
    // The item lives on this stack frame; waiting until Done keeps it alive while the serving
    // thread uses it, and its exception is rethrown here.
    Item item;
    item.Call = &call;
    std::unique_lock lock(mutex_);
    queue_.push_back(&item);
    cv_.notify_all();
    cv_.wait(lock, [&] { return item.Done; });
    if (item.Error) std::rethrow_exception(item.Error);
}

void TCallQueue::Serve(int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock lock(mutex_);
    for (;;) {
        while (!queue_.empty()) {
            Item* item = queue_.front();
            queue_.pop_front();
            // The lock is released during the call so that other threads can queue calls or Wake
            // in the meantime.
            lock.unlock();
            try {
                (*item->Call)();
            } catch (...) {
                item->Error = std::current_exception();
            }
            lock.lock();
            item->Done = true;
            cv_.notify_all();
        }
        if (woken_) {
            woken_ = false;
            return;
        }
        // False only when the deadline passes with nothing queued and no wake.
        if (cv_.wait_until(lock, until, [&] { return !queue_.empty() || woken_; })) continue;
        return;
    }
}

void TCallQueue::Wake() {
    std::lock_guard lock(mutex_);
    woken_ = true;
    cv_.notify_all();
}

}  // namespace trovix
