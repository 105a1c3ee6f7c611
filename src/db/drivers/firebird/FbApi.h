#pragma once
// Small helpers around the Firebird OO API (firebird/Interface.h): the
// process's master interface, a status object that turns the client's status
// vector into DbError, and the few reference-counting rules the driver follows.
//
// The OO API is used rather than the ISC calls because it describes messages
// with offsets (one buffer per row, no XSQLDA juggling), lets us build our own
// message formats (IMetadataBuilder) and prepares statements of any length.
//
// Thread rules: a Status belongs to one connection and is used by the thread
// that uses that connection.

#include <cstdint>
#include <string>
#include <string_view>

#include <firebird/Interface.h>

#include "db/DbError.h"

namespace trovix::db::firebird {

Firebird::IMaster* Master();
Firebird::IUtil* Util();

// The server's messages of a status vector, one per line, as the client
// formats them, the first error code, the SQLSTATE and the category: a broken
// link or a shut-down attachment is ConnectionLost, a key, check or NOT NULL
// violation ConstraintViolation, a cancelled statement Cancelled, an I/O
// error on the database's file StorageFailed.
DbError MakeError(Firebird::IStatus* status, std::int64_t failedRow = -1);
// True when the status holds that error code anywhere in its vector.
bool HasErrorCode(Firebird::IStatus* status, intptr_t code);

class Status {
public:
    Status();
    ~Status();
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;

    Firebird::CheckStatusWrapper* operator&() noexcept { return &wrapper_; }
    bool Failed() const { return (wrapper_.getState() & Firebird::IStatus::STATE_ERRORS) != 0; }
    void Reset() { wrapper_.init(); }
    // Throws the status as DbError when it holds an error (and clears it).
    void Check(std::int64_t failedRow = -1) {
        if (Failed()) Throw(failedRow);
    }
    [[noreturn]] void Throw(std::int64_t failedRow = -1);
    DbError Error(std::int64_t failedRow = -1);

private:
    Firebird::IStatus* status_;
    Firebird::CheckStatusWrapper wrapper_;
};

// Releases a reference-counted interface when it goes out of scope.
template <typename T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* p) : p_(p) {}
    ~Ref() { Reset(); }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    Ref& operator=(Ref&& o) noexcept {
        if (this != &o) {
            Reset();
            p_ = o.p_;
            o.p_ = nullptr;
        }
        return *this;
    }
    T* Get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    T* Release() noexcept {
        T* p = p_;
        p_ = nullptr;
        return p;
    }
    void Reset(T* p = nullptr) {
        if (p_) p_->release();
        p_ = p;
    }

private:
    T* p_ = nullptr;
};

}  // namespace trovix::db::firebird
