#pragma once
// Reads the rows of an open source query ahead of the inserts, on a thread of
// its own, so that reading the source and writing the target overlap. The
// rows travel in pieces of the query's RowsPerFetch (fewer when its
// MaxBlockBytes ends a piece first) in a small ring of blocks whose buffers
// are reused: memory stays at `depth` pieces and the one the query fills,
// whatever the table's size, and no row is copied on the way (the query
// hands each fetched block over, TUniversalQuery::TakeBlock).
//
// Thread rules: between Start and Stop (or destruction) the reader thread is
// the only user of the query; the owner may touch it again only after Stop.
// Next and Release are called by one consumer thread.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "db/Cursor.h"

namespace trovix {

class TUniversalQuery;

class TBlockReader {
public:
    // query: open, its first block fetched. depth: pieces held at most (2 or more).
    TBlockReader(TUniversalQuery& query, std::size_t depth = 3);
    ~TBlockReader();
    TBlockReader(const TBlockReader&) = delete;
    TBlockReader& operator=(const TBlockReader&) = delete;

    // Takes the query's first block and starts reading the rest, in pieces
    // of rowsPerFetch rows from then on (0: the query's setting). A small
    // first piece lets the inserts begin at once.
    void Start(std::size_t rowsPerFetch = 0);
    // The next piece of rows (never empty), or nullptr at the end of the
    // source. Rethrows the error that ended the reading. The piece stays
    // valid until it is released.
    const db::Block* Next();
    // Gives a piece's buffers back for the next fetch.
    void Release(const db::Block* block);
    // Ends the reading (the fetch under way completes) and joins the thread.
    void Stop();

private:
    void Run();

    TUniversalQuery& query_;
    std::vector<std::unique_ptr<db::Block>> blocks_;
    std::vector<db::Block*> free_;
    std::deque<db::Block*> ready_;  // in order of the rows
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stop_ = false;
    bool ended_ = false;
    std::exception_ptr error_;
    std::thread thread_;
};

}  // namespace trovix
