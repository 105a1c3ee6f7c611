#include "transfer/CopyTransaction.h"

#include <exception>

#include "db/Connection.h"
#include "transfer/TransferRun.h"

namespace trovix {

TCopyTransaction::TCopyTransaction(db::Connection& target, bool perTable, std::function<void()> onCommit)
    : target_(target), perTable_(perTable), onCommit_(std::move(onCommit)) {}

TCopyTransaction::~TCopyTransaction() {
    try {
        Rollback();
    } catch (...) {
        // A destructor cannot report; the copy has reported its own failure.
    }
}

bool TCopyTransaction::Open() const { return target_.InTransaction(); }

void TCopyTransaction::BeginTable(bool deleteFirst) {
    if ((perTable_ || deleteFirst) && !Open()) target_.StartTransaction();
}

void TCopyTransaction::BeginBlock() {
    if (!perTable_ && !Open()) target_.StartTransaction();
}

void TCopyTransaction::EndBlock() {
    if (!perTable_) CommitOpen();
}

void TCopyTransaction::Commit() { CommitOpen(); }

void TCopyTransaction::CommitOpen() {
    if (!Open()) return;
    // A commit sent after the connection was found lost would only fail
    // later with a less telling message.
    TQueryThread::RequireConnection();
    target_.Commit();
    if (onCommit_) onCommit_();
}

bool TCopyTransaction::Rollback(const std::function<void(const std::exception&)>& onError) {
    if (!Open()) return true;
    try {
        target_.Rollback();
        return true;
    } catch (const std::exception& e) {
        if (!onError) throw;
        onError(e);
        return false;
    }
}

}  // namespace trovix
