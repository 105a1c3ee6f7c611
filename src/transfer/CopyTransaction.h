#pragma once
// The transaction of one table's copy, for both schemes. Per table: one
// transaction holds the delete of the target's old rows and every block,
// and is committed once at the end. Per block: each block has its own; the
// first one also holds the delete, so the old rows go with the first rows
// that replace them. Whatever is still open when the object goes (a failed
// block, a stop, an exception) is rolled back: no path of the copy needs a
// rollback of its own, and the switching that follows never runs inside a
// transaction.
//
// Thread rules: used by the thread that copies the table.

#include <functional>

namespace trovix {

namespace db {
class Connection;
}

class TCopyTransaction {
public:
    // `onCommit` runs after every successful commit (the data script's rows
    // of that transaction are kept then).
    TCopyTransaction(db::Connection& target, bool perTable, std::function<void()> onCommit = {});
    ~TCopyTransaction();
    TCopyTransaction(const TCopyTransaction&) = delete;
    TCopyTransaction& operator=(const TCopyTransaction&) = delete;

    bool PerTable() const noexcept { return perTable_; }
    bool Open() const;

    // The start of the table: per table the transaction starts; per block it
    // starts only when the target's rows are to be deleted first.
    void BeginTable(bool deleteFirst);
    // The first rows of a block: per block a transaction starts unless the
    // delete has opened one.
    void BeginBlock();
    // The end of a block: per block its transaction is committed.
    void EndBlock();
    // The end of the table: commits what is open. Errors pass on (the
    // transaction is then rolled back by the destructor or Rollback).
    void Commit();
    // Rolls back what is open; `onError` gets a failure of the rollback
    // (false is returned then).
    bool Rollback(const std::function<void(const std::exception&)>& onError = {});

private:
    void CommitOpen();

    db::Connection& target_;
    bool perTable_;
    std::function<void()> onCommit_;
};

}  // namespace trovix
