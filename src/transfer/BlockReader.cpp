/*
 * Runs one producer thread that fetches source blocks into a fixed pool of reusable buffers while
 * one consumer takes them in row order. Buffers move between free_ (empty, to be filled) and
 * ready_ (filled, queued) under mutex_, and cv_ wakes both sides after each move. Start comes
 * first, then Next and Release per piece; Stop, also run by the destructor, joins the thread.
 */
#include "transfer/BlockReader.h"

#include <algorithm>

#include "common/UniversalQuery.h"

namespace trovix {

TBlockReader::TBlockReader(TUniversalQuery& query, std::size_t depth) : query_(query) {
    // At least two buffers, so the thread can fill one while the consumer holds another.
    depth = std::max<std::size_t>(depth, 2);
    for (std::size_t i = 0; i < depth; ++i) {
        blocks_.push_back(std::make_unique<db::Block>());
        free_.push_back(blocks_.back().get());
    }
}

TBlockReader::~TBlockReader() { Stop(); }

void TBlockReader::Start(std::size_t rowsPerFetch) {
    // The first block was fetched when the query opened: take it here, on
    // the consumer's thread, before the reader thread owns the query.
    db::Block* first = free_.back();
    free_.pop_back();
    // No lock is needed here because the thread does not exist yet. A query already at its end
    // starts no thread, and ended_ makes Next return nullptr at once.
    if (!query_.QueryEof()) {
        query_.TakeBlock(*first);
        if (first->Rows() > 0) {
            ready_.push_back(first);
        } else {
            free_.push_back(first);
        }
    } else {
        free_.push_back(first);
        ended_ = true;
        return;
    }
    if (rowsPerFetch > 0) query_.SetRowsPerFetch(rowsPerFetch);
    thread_ = std::thread([this] { Run(); });
}

void TBlockReader::Run() {
    for (;;) {
        db::Block* block = nullptr;
        {
            std::unique_lock lock(mutex_);
            // Waits while every buffer is queued or held by the consumer, which keeps memory
            // bounded to the pool.
            cv_.wait(lock, [&] { return stop_ || !free_.empty(); });
            if (stop_) return;
            block = free_.back();
            free_.pop_back();
        }
        bool more = false;
        try {
            // The fetch runs outside the lock, so the consumer can take and release pieces
            // meanwhile.
            more = query_.FetchNextBlock();
            if (more) query_.TakeBlock(*block);
        } catch (...) {
            std::lock_guard lock(mutex_);
            error_ = std::current_exception();
            free_.push_back(block);
            ended_ = true;
            cv_.notify_all();
            return;
        }
        std::lock_guard lock(mutex_);
        if (more && block->Rows() > 0) {
            ready_.push_back(block);
        } else {
            free_.push_back(block);
            if (!more) ended_ = true;
        }
        cv_.notify_all();
        if (ended_) return;
    }
}

const db::Block* TBlockReader::Next() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return !ready_.empty() || ended_ || stop_; });
    // Queued pieces are handed out before a stored error is rethrown, so rows read before the
    // failure still reach the inserts.
    if (!ready_.empty()) {
        db::Block* b = ready_.front();
        ready_.pop_front();
        return b;
    }
    if (error_) std::rethrow_exception(error_);
    return nullptr;
}

void TBlockReader::Release(const db::Block* block) {
    if (!block) return;
    std::lock_guard lock(mutex_);
    free_.push_back(const_cast<db::Block*>(block));
    cv_.notify_all();
}

void TBlockReader::Stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        cv_.notify_all();
    }
    // A fetch under way completes first; the thread then meets stop_ at its next wait and returns.
    if (thread_.joinable()) thread_.join();
}

}  // namespace trovix
