/*
 * Keeps process-wide lists of drivers and of live connections, and implements Connection on top of
 * a DriverConnection made by the driver named in DriverID. Each list is a function-local static
 * with its own mutex, searched by name without regard to letter case. A Connection adds itself to
 * the manager when constructed and removes itself when destroyed. Open, Close and Cancel all touch
 * impl_ under cancelMutex_, so a Cancel from another thread sees impl_ either before or after a
 * swap.
 */
#include "db/Connection.h"

#include <algorithm>

#include "db/DbError.h"
#include "platform/Text.h"

namespace trovix::db {

// A blank value gives the fallback. "30" gives 30, while "0", "-5" or "abc" throw a DbError naming
// the caller and the parameter.
int PositiveSecondsParam(const ParamText& params, std::string_view name, int fallback, std::string_view who) {
    const std::string t(Trim(params.Value(name)));
    if (t.empty()) return fallback;
    int seconds = 0;
    if (!ParseInt(t, seconds) || seconds <= 0)
        throw DbError(std::string(who) + ": " + std::string(name) + " must be a positive number of seconds, not \"" +
                      t + "\"");
    return seconds;
}

namespace {
// Function-local statics are built on first use, so registration from other static initialisers
// finds them ready.
std::mutex& DriversMutex() {
    static std::mutex m;
    return m;
}
std::vector<std::shared_ptr<Driver>>& Drivers() {
    static std::vector<std::shared_ptr<Driver>> d;
    return d;
}
std::mutex& ConnectionsMutex() {
    static std::mutex m;
    return m;
}
std::vector<Connection*>& Connections() {
    static std::vector<Connection*> c;
    return c;
}
std::mutex& LoginMutex() {
    static std::mutex m;
    return m;
}
LoginPrompt& DefaultLogin() {
    static LoginPrompt p;
    return p;
}
}  // namespace

void DriverRegistry::Register(std::shared_ptr<Driver> driver) {
    std::lock_guard lock(DriversMutex());
    auto& d = Drivers();
    const std::string id = driver->Id();
    // Registering an id again replaces the earlier driver, matching without regard to case, so
    // "fb" replaces "FB".
    std::erase_if(d, [&](const auto& x) { return IEquals(x->Id(), id); });
    d.push_back(std::move(driver));
}

void DriverRegistry::Unregister(std::string_view id) {
    std::lock_guard lock(DriversMutex());
    std::erase_if(Drivers(), [&](const auto& x) { return IEquals(x->Id(), id); });
}

// Returns a shared_ptr, so a driver found here stays alive even if it is unregistered meanwhile.
std::shared_ptr<Driver> DriverRegistry::Find(std::string_view id) {
    std::lock_guard lock(DriversMutex());
    for (const auto& d : Drivers())
        if (IEquals(d->Id(), id)) return d;
    return nullptr;
}

std::vector<std::string> DriverRegistry::Ids() {
    std::lock_guard lock(DriversMutex());
    std::vector<std::string> ids;
    for (const auto& d : Drivers()) ids.push_back(d->Id());
    return ids;
}

Connection::Connection(std::string name) : name_(std::move(name)) { ConnectionManager::Add(this); }

Connection::~Connection() {
    // Removal comes first, so Find cannot hand out this connection while it closes or after.
    ConnectionManager::Remove(this);
    try {
        Close();
    } catch (...) {
        // A failing close while tearing down has nobody left to report to.
    }
}

void Connection::SetDefaultLoginHandler(LoginPrompt handler) {
    std::lock_guard lock(LoginMutex());
    DefaultLogin() = std::move(handler);
}

void Connection::Open() { Open(std::string(), std::string()); }

void Connection::Open(const std::string& user, const std::string& password) {
    // The old attachment is dropped even when the open below fails.
    Close();
    const std::string id = DriverId();
    if (Trim(id).empty())
        throw DbError("Connection \"" + name_ +
                      "\": the parameter DriverID is missing, so no driver can be chosen");
    std::shared_ptr<db::Driver> driver = DriverRegistry::Find(Trim(id));
    if (!driver)
        throw DbError("Connection \"" + name_ + "\": no driver is available for DriverID \"" + id +
                      "\": " + MissingDriverReason(id));
    // An empty argument falls back to the User_Name and Password parameters.
    std::string u = user.empty() ? params_.Value("User_Name") : user;
    std::string p = password.empty() ? params_.Value("Password") : password;
    if (loginPrompt_) {
        // The connection's own handler wins. The default is copied under LoginMutex so a
        // concurrent SetDefaultLoginHandler cannot change it mid-read.
        LoginPrompt handler = loginHandler_;
        if (!handler) {
            std::lock_guard lock(LoginMutex());
            handler = DefaultLogin();
        }
        // With the prompt on but no handler anywhere, the open goes ahead without asking. The
        // handler may rewrite u and p.
        if (handler && !handler(name_, u, p))
            throw DbError("Connection \"" + name_ + "\": login cancelled");
    }
    // impl_ is set only after the driver's Open succeeds. If that Open throws, impl_ stays empty
    // and the saved credentials keep their old values.
    auto impl = driver->CreateConnection();
    impl->Open(params_, u, p);
    std::lock_guard lock(cancelMutex_);
    impl_ = std::move(impl);
    // These are what Reopen and OpenLike reuse.
    openedUser_ = u;
    openedPassword_ = p;
}

void Connection::Reopen() {
    // The prompt is switched off so Open does not ask. It is restored on both the failing and the
    // succeeding path.
    const bool prompt = loginPrompt_;
    loginPrompt_ = false;
    try {
        // The old attachment may fail to close after the very failure that
        // makes a new one necessary; it is gone either way.
        try {
            Close();
        } catch (const std::exception&) {
        }
        Open(openedUser_, openedPassword_);
    } catch (...) {
        loginPrompt_ = prompt;
        throw;
    }
    loginPrompt_ = prompt;
}

void Connection::OpenLike(const Connection& other) {
    if (!other.Connected())
        throw DbError("Connection \"" + name_ + "\": the connection \"" + other.name_ +
                      "\" it is to be opened like is not open");
    // Only the parameters and the array size are taken from `other`; the login settings stay this
    // connection's own.
    params_ = other.params_;
    arrayDmlSize_ = other.arrayDmlSize_;
    const bool prompt = loginPrompt_;
    loginPrompt_ = false;
    try {
        Open(other.openedUser_, other.openedPassword_);
    } catch (...) {
        loginPrompt_ = prompt;
        throw;
    }
    loginPrompt_ = prompt;
}

void Connection::Close() {
    // impl_ is moved out under the lock and closed outside it, so Cancel does not wait on a slow
    // close. A second Close finds nothing and does nothing.
    std::unique_ptr<DriverConnection> impl;
    {
        std::lock_guard lock(cancelMutex_);
        impl = std::move(impl_);
    }
    if (impl) impl->Close();
}

void Connection::Cancel() {
    std::lock_guard lock(cancelMutex_);
    if (impl_) impl_->Cancel();
}

std::size_t Connection::MaxArrayRows(std::size_t bytesPerRow) { return Require().MaxArrayRows(bytesPerRow); }

bool Connection::Connected() const { return impl_ && impl_->Connected(); }

DriverConnection& Connection::Require() {
    // Throws both when nothing is attached and when the driver reports the attachment lost.
    if (!impl_ || !impl_->Connected())
        throw DbError("Connection \"" + name_ + "\" is not open");
    return *impl_;
}

void Connection::StartTransaction() { Require().StartTransaction(); }
void Connection::Commit() { Require().Commit(); }
void Connection::Rollback() { Require().Rollback(); }
// A closed connection answers false here instead of throwing as Require does.
bool Connection::InTransaction() const { return impl_ && impl_->Connected() && impl_->InTransaction(); }

std::vector<std::string> Connection::GetTableNames(const TableListOptions& options) {
    return Require().GetTableNames(options);
}

std::unique_ptr<Cursor> Connection::OpenCursor(std::string_view sql, const ParamList& params,
                                               const CursorOptions& options) {
    return Require().OpenCursor(sql, params, options);
}

std::int64_t Connection::Execute(std::string_view sql, const ParamList& params, std::size_t rows,
                                 std::size_t offset) {
    if (rows == 0) {
        // The shortest parameter array decides; scalars and no parameters: 1.
        rows = params.Empty() ? 1 : params.At(0).Values().Rows();
        for (std::size_t i = 1; i < params.Count(); ++i)
            rows = std::min(rows, params.At(i).Values().Rows());
        rows = std::max<std::size_t>(rows, 1);
    }
    // The driver takes offset before rows, the reverse of this method's order.
    return Require().Execute(sql, params, offset, rows, arrayDmlSize_);
}

Connection* ConnectionManager::Find(std::string_view name) {
    std::lock_guard lock(ConnectionsMutex());
    for (Connection* c : Connections())
        if (IEquals(c->Name(), name)) return c;
    return nullptr;
}

std::vector<std::string> ConnectionManager::Names() {
    std::lock_guard lock(ConnectionsMutex());
    std::vector<std::string> names;
    for (Connection* c : Connections()) names.push_back(c->Name());
    return names;
}

void ConnectionManager::Add(Connection* c) {
    std::lock_guard lock(ConnectionsMutex());
    // Names are not checked for duplicates; Find returns the earliest-added connection with a
    // matching name.
    Connections().push_back(c);
}

void ConnectionManager::Remove(Connection* c) {
    std::lock_guard lock(ConnectionsMutex());
    std::erase(Connections(), c);
}

TransactionGuard::~TransactionGuard() {
    // After Commit the destructor leaves the transaction alone.
    if (done_) return;
    try {
        c_.Rollback();
    } catch (...) {
        // The connection may be gone; the server rolls back on its own then.
    }
}

void TransactionGuard::Commit() {
    c_.Commit();
    // done_ is set only after Commit returns, so a failing commit is still rolled back by the
    // destructor.
    done_ = true;
}

}  // namespace trovix::db
