#pragma once
// Idle prepared statements of one connection, kept by SQL text so that a
// statement run again (a copy runs the same INSERT thousands of times, a
// catalogue reader the same SELECT per table) is not prepared again. Every
// driver keeps its own statement type in one: it takes a statement out while
// it runs and gives it back when done, so a statement is never shared by two
// cursors. The cache holds at most `capacity` statements; the least recently
// given back is released first, through the driver's release function (which
// frees the server-side statement).
//
// Thread rules: belongs to one connection and is used by its thread.

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace trovix::db {

template <typename Statement>
class StatementCache {
public:
    using Release = std::function<void(Statement&)>;

    StatementCache(std::size_t capacity, Release release)
        : capacity_(capacity == 0 ? 1 : capacity), release_(std::move(release)) {}
    ~StatementCache() { Clear(); }
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // The idle statement of that text most recently given back, taken out of
    // the cache; nullptr when there is none.
    std::unique_ptr<Statement> Take(std::string_view sql) {
        for (auto it = idle_.begin(); it != idle_.end(); ++it) {
            if (it->first == sql) {
                std::unique_ptr<Statement> s = std::move(it->second);
                idle_.erase(it);
                return s;
            }
        }
        return nullptr;
    }

    // Keeps a statement for its text; releases the least recently used ones
    // beyond the capacity.
    void Give(std::string sql, std::unique_ptr<Statement> statement) {
        if (!statement) return;
        idle_.emplace_front(std::move(sql), std::move(statement));
        while (idle_.size() > capacity_) {
            ReleaseOne(*idle_.back().second);
            idle_.pop_back();
        }
    }

    // Releases every idle statement (the connection closes, or the metadata
    // changed under them).
    void Clear() {
        for (auto& entry : idle_) ReleaseOne(*entry.second);
        idle_.clear();
    }

    std::size_t Size() const noexcept { return idle_.size(); }
    std::size_t Capacity() const noexcept { return capacity_; }

private:
    void ReleaseOne(Statement& s) {
        if (release_) release_(s);
    }

    std::size_t capacity_;
    Release release_;
    std::list<std::pair<std::string, std::unique_ptr<Statement>>> idle_;  // most recently given first
};

}  // namespace trovix::db
