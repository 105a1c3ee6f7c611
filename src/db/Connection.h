#pragma once
// A named database connection: a parameter list (the text of a stored
// configuration), an optional login prompt, open/close, transactions and
// statements. The driver is chosen by the "DriverID" parameter when the
// connection opens. Every live Connection is listed by name in the process's
// connection manager, so that queries can be bound by connection name.
//
// Thread rules: a connection is used by one thread at a time (the UI thread,
// or the transfer worker while the UI is locked), except Cancel, which any
// thread may call. The manager's lookups are thread-safe.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "db/Cursor.h"
#include "db/Driver.h"
#include "db/Params.h"
#include "platform/ParamText.h"

namespace trovix::db {

// Asks for a user name and a password before a connection opens; returns
// false when the person cancels (the open then fails).
using LoginPrompt = std::function<bool(const std::string& connectionName, std::string& user,
                                       std::string& password)>;

class Connection {
public:
    explicit Connection(std::string name);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const std::string& Name() const noexcept { return name_; }

    ParamText& Params() noexcept { return params_; }
    const ParamText& Params() const noexcept { return params_; }
    void SetParams(const ParamText& params) { params_ = params; }
    std::string DriverId() const { return params_.Value("DriverID"); }

    void SetLoginPrompt(bool on) noexcept { loginPrompt_ = on; }
    bool LoginPromptOn() const noexcept { return loginPrompt_; }
    // Handler for this connection; when unset, the process default is used.
    void SetLoginHandler(LoginPrompt handler) { loginHandler_ = std::move(handler); }
    static void SetDefaultLoginHandler(LoginPrompt handler);

    // Opens with the parameter list (asking for the login when the prompt is
    // on). Throws DbError with the server's message when it cannot, and a
    // DbError naming the DriverID when no driver is registered for it.
    void Open();
    // Closes first when open; an empty user or password keeps the list's value.
    void Open(const std::string& user, const std::string& password);
    void Close();
    // Closes and opens again with the user and password of the last opening,
    // without the login prompt (a worker thread may call it): a fresh
    // attachment after a failure that spoils the old one (StorageFailed).
    // Throws DbError as Open does.
    void Reopen();
    // Opens this connection as a second attachment of `other`, which is
    // open: its parameter list and the user and password of its last
    // opening, without the login prompt (a worker thread may call it). The
    // credentials are copied in memory only. Throws DbError as Open does,
    // and when `other` is not open.
    void OpenLike(const Connection& other);
    bool Connected() const;

    void StartTransaction();
    void Commit();
    void Rollback();
    bool InTransaction() const;

    // Largest number of rows sent to the server in one call of an array
    // execution (2147483647 = all rows of the array in as few calls as the
    // driver can).
    std::size_t ArrayDmlSize() const noexcept { return arrayDmlSize_; }
    void SetArrayDmlSize(std::size_t rows) noexcept { arrayDmlSize_ = rows == 0 ? 1 : rows; }

    std::vector<std::string> GetTableNames(const TableListOptions& options = {});

    // DriverConnection::SystemName of the open connection; empty while closed.
    std::string SystemName() const { return impl_ ? impl_->SystemName() : std::string(); }

    // The SQL dialect of the open connection (DriverConnection::SqlDialect);
    // 3 while closed.
    int SqlDialect() const { return impl_ ? impl_->SqlDialect() : 3; }

    std::unique_ptr<Cursor> OpenCursor(std::string_view sql, const ParamList& params = {},
                                       const CursorOptions& options = {});
    // rows = 0 means "as many rows as the parameters hold" (1 for scalars and
    // for a statement without parameters).
    std::int64_t Execute(std::string_view sql, const ParamList& params = {},
                         std::size_t rows = 0, std::size_t offset = 0);

    // Stops the statement running on this connection; callable from another
    // thread (DriverConnection::Cancel). Does nothing when closed.
    void Cancel();
    // DriverConnection::MaxArrayRows of the open connection.
    std::size_t MaxArrayRows(std::size_t bytesPerRow);
    // DriverConnection::ForcedWrites and SetForcedWrites of the open
    // connection.
    bool ForcedWrites() { return Require().ForcedWrites(); }
    void SetForcedWrites(bool on) { Require().SetForcedWrites(on); }

    // The driver connection, for drivers' own tests; nullptr when closed.
    DriverConnection* Driver() noexcept { return impl_.get(); }

private:
    DriverConnection& Require();

    std::string name_;
    ParamText params_;
    bool loginPrompt_ = false;
    LoginPrompt loginHandler_;
    // The credentials of the last successful opening, for Reopen.
    std::string openedUser_;
    std::string openedPassword_;
    std::size_t arrayDmlSize_ = 2147483647;
    std::unique_ptr<DriverConnection> impl_;
    // Guards impl_ against Open and Close while another thread cancels.
    std::mutex cancelMutex_;
};

// The process's connections by name (compared without regard to letter case).
class ConnectionManager {
public:
    static Connection* Find(std::string_view name);
    static std::vector<std::string> Names();

private:
    friend class Connection;
    static void Add(Connection* c);
    static void Remove(Connection* c);
};

// Rolls back in its destructor unless committed.
class TransactionGuard {
public:
    explicit TransactionGuard(Connection& c) : c_(c) { c_.StartTransaction(); }
    ~TransactionGuard();
    void Commit();
    TransactionGuard(const TransactionGuard&) = delete;
    TransactionGuard& operator=(const TransactionGuard&) = delete;

private:
    Connection& c_;
    bool done_ = false;
};

}  // namespace trovix::db
