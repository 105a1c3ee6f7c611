#include "db/drivers/firebird/FirebirdConnection.h"

#include <ibase.h>
#include <locale.h>

#include <algorithm>
#include <chrono>

#include "db/DbError.h"
#include "db/drivers/firebird/FirebirdArrayInsert.h"
#include "db/drivers/firebird/FirebirdCursor.h"
#include "db/drivers/firebird/FirebirdSql.h"
#include "platform/Text.h"

namespace trovix::db::firebird {

namespace {
constexpr std::size_t kStatementCacheSize = 48;

// Statements and explicit transactions: read committed, newest committed
// versions, waiting for a locked row one slice (kLockSliceSeconds) at a
// time. The engine in process does not end a lock wait when the statement
// is cancelled, so the wait is cut into slices and continued by
// ExecuteWaiting until the connection's lock wait is over or Cancel comes.
constexpr unsigned char kLockSliceSeconds = 1;
const unsigned char kWriteTpb[] = {isc_tpb_version3,   isc_tpb_write,       isc_tpb_read_committed,
                                   isc_tpb_rec_version, isc_tpb_wait,        isc_tpb_lock_timeout,
                                   4,                   kLockSliceSeconds,   0,
                                   0,                   0};
// How long a server may take to accept the login when the configuration
// gives no LoginTimeout (as for the other systems' drivers).
constexpr int kDefaultLoginTimeout = 15;
// How long a statement waits for rows another connection holds when the
// configuration gives no LockTimeout.
constexpr int kDefaultLockTimeout = 60;

// Cursors outside an explicit transaction: read-only read committed, which
// the server treats as pre-committed (it holds back no garbage collection).
const unsigned char kReadTpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version,
                                  isc_tpb_nowait};

// The UTF-8 locale, made once and freed when the code is unloaded: a
// library that holds this driver may be loaded and unloaded many times.
struct Utf8Locale {
    locale_t Locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    Utf8Locale() = default;
    ~Utf8Locale() {
        if (Locale) freelocale(Locale);
    }
    Utf8Locale(const Utf8Locale&) = delete;
    Utf8Locale& operator=(const Utf8Locale&) = delete;
};

// Makes the calling thread's LC_CTYPE UTF-8 for its lifetime.
class Utf8LocaleScope {
public:
    Utf8LocaleScope() {
        static const Utf8Locale utf8;
        if (utf8.Locale) old_ = uselocale(utf8.Locale);
    }
    ~Utf8LocaleScope() {
        if (old_) uselocale(old_);
    }
    Utf8LocaleScope(const Utf8LocaleScope&) = delete;
    Utf8LocaleScope& operator=(const Utf8LocaleScope&) = delete;

private:
    locale_t old_ = static_cast<locale_t>(0);
};

bool IsYes(std::string_view v) {
    v = Trim(v);
    return IEquals(v, "yes") || IEquals(v, "true") || v == "1" || IEquals(v, "y");
}

// "host:path", "host/port:path", "inet://..." name a server; "/path" and
// "C:\path" do not.
bool HasServerPart(std::string_view db) {
    if (db.starts_with("inet://") || db.starts_with("inet4://") || db.starts_with("inet6://") ||
        db.starts_with("xnet://") || db.starts_with("wnet://"))
        return true;
    if (db.empty() || db[0] == '/' || db[0] == '\\') return false;
    const std::size_t colon = db.find(':');
    return colon != std::string_view::npos && colon > 1;
}
}  // namespace

void Prepared::Free(Status& st) {
    if (!Stmt) return;
    Stmt->free(&st);
    if (st.Failed()) {
        st.Reset();
        Stmt->release();
    }
    Stmt = nullptr;
}

Prepared::~Prepared() {
    if (Stmt) Stmt->release();
}

FirebirdConnection::FirebirdConnection()
    : idle_(kStatementCacheSize, [this](Prepared& p) { p.Free(st_); }) {}

FirebirdConnection::~FirebirdConnection() { Close(); }

void FirebirdConnection::RequireOpen() const {
    if (!att_) throw DbError("The Firebird connection is not open");
}

void FirebirdConnection::SetBlockRows(std::size_t rows) {
    blockRows_ = rows == 0 ? 0 : std::min(rows, kMaxBlockRows);
}

void FirebirdConnection::SetInlineInsertLimit(std::size_t bytes) {
    inlineInsertLimit_ = std::min<std::size_t>(bytes, kMaxVarcharBytes);
}

void FirebirdConnection::Open(const ParamText& params, const std::string& user, const std::string& password) {
    Close();
    const std::string database(Trim(params.Value("Database")));
    if (database.empty())
        throw DbError("Firebird connection: the parameter Database is empty; give the database file "
                      "(a path for embedded access, or host:path on a server)");
    const std::string server(Trim(params.Value("Server")));
    const std::string port(Trim(params.Value("Port")));
    const std::string protocol(Trim(params.Value("Protocol")));

    bool remote;
    std::string target;
    if (IEquals(protocol, "Local")) {
        remote = false;
        target = database;
    } else if (!server.empty() || IEquals(protocol, "TCPIP")) {
        remote = true;
        if (HasServerPart(database)) {
            target = database;
        } else {
            std::string serverPart = server.empty() ? std::string("localhost") : server;
            if (!port.empty() && serverPart.find('/') == std::string::npos) serverPart += "/" + port;
            target = serverPart + ":" + database;
        }
    } else {
        remote = HasServerPart(database);
        target = database;
    }

    remote_ = remote;
    dialect_ = 3;
    if (const std::string d(Trim(params.Value("SQLDialect"))); !d.empty()) {
        int v = 0;
        if (!ParseInt(d, v) || v < 1 || v > 3)
            throw DbError("Firebird connection: SQLDialect must be 1, 2 or 3, not \"" + d + "\"");
        dialect_ = static_cast<unsigned>(v);
    }
    const std::string charset(Trim(params.Value("CharacterSet")));
    // The connection talks in the configured character set and the driver
    // converts to UTF-8 itself: transliteration on the server costs far more
    // (every converted value enters the character set module), and the bytes
    // of NONE columns are in that code page anyway. Without a legacy code
    // page the connection talks UTF-8.
    codec_.Open(charset);
    const std::string lcCtype = codec_.Active() ? UpperAscii(charset) : std::string("UTF8");
    charsets_ = Charsets{};

    const int loginTimeout = PositiveSecondsParam(params, "LoginTimeout", kDefaultLoginTimeout, "Firebird connection");
    lockWaitSeconds_ = PositiveSecondsParam(params, "LockTimeout", kDefaultLockTimeout, "Firebird connection");

    const std::string userName = user.empty() ? std::string(Trim(params.Value("User_Name"))) : user;
    const std::string pass = password.empty() ? params.Value("Password") : password;
    const std::string role(Trim(params.Value("RoleName")));
    const bool create = IsYes(params.Value("CreateDatabase"));
    const bool drop = IsYes(params.Value("DropDatabase"));
    int pageSize = 8192;
    if (const std::string ps(Trim(params.Value("PageSize"))); !ps.empty() && !ParseInt(ps, pageSize))
        throw DbError("Firebird connection: PageSize must be a number, not \"" + ps + "\"");

    auto buildDpb = [&](bool forCreate) {
        Firebird::IXpbBuilder* dpb = Util()->getXpbBuilder(&st_, Firebird::IXpbBuilder::DPB, nullptr, 0);
        st_.Check();
        // File name, user and password are UTF-8, as all text here.
        dpb->insertTag(&st_, isc_dpb_utf8_filename);
        if (!userName.empty()) dpb->insertString(&st_, isc_dpb_user_name, userName.c_str());
        if (!pass.empty()) dpb->insertString(&st_, isc_dpb_password, pass.c_str());
        if (!role.empty()) dpb->insertString(&st_, isc_dpb_sql_role_name, role.c_str());
        dpb->insertString(&st_, isc_dpb_lc_ctype, lcCtype.c_str());
        dpb->insertInt(&st_, isc_dpb_sql_dialect, static_cast<int>(dialect_));
        // A plain path must open the file in process: without this the client
        // would try a local server next when the file cannot be opened.
        // In process the engine's page cache is ours to size. A copy writes
        // far more pages than any cache holds; a small cache lets the
        // engine's writer thread write them during the copy instead of
        // leaving thousands of dirty pages to be written (each synchronously
        // on a database with forced writes) when the copy commits. A cache
        // set in the database header still takes precedence.
        const std::string config = remote ? std::string("Providers=Remote")
                                          : "Providers=Engine12\nDefaultDbCachePages=" +
                                                std::to_string(kEmbeddedCachePages);
        dpb->insertString(&st_, isc_dpb_config, config.c_str());
        // A server that does not answer the login ends the open after this.
        if (remote) dpb->insertInt(&st_, isc_dpb_connect_timeout, loginTimeout);
        if (forCreate) {
            dpb->insertInt(&st_, isc_dpb_page_size, pageSize);
            if (!charset.empty()) dpb->insertString(&st_, isc_dpb_set_db_charset, charset.c_str());
        }
        if (st_.Failed()) {
            DbError e = st_.Error();
            dpb->dispose();
            throw e;
        }
        return dpb;
    };

    Firebird::IProvider* provider = Master()->getDispatcher();
    Ref<Firebird::IProvider> providerRef(provider);
    // The client converts file names between UTF-8 and the character set of
    // the calling thread's locale, which is ASCII ("C") unless the program
    // set one: a non-ASCII path would fail there.
    const Utf8LocaleScope utf8Locale;
    if (drop) {
        Firebird::IXpbBuilder* dpb = buildDpb(false);
        Firebird::IAttachment* att =
            provider->attachDatabase(&st_, target.c_str(), dpb->getBufferLength(&st_), dpb->getBuffer(&st_));
        dpb->dispose();
        st_.Check();
        att->dropDatabase(&st_);
        if (st_.Failed()) {
            DbError e = st_.Error();
            att->detach(&st_);
            if (st_.Failed()) {
                st_.Reset();
                att->release();
            }
            throw e;
        }
        if (!create) return;  // the database is gone; nothing stays open
    }
    Firebird::IXpbBuilder* dpb = buildDpb(create);
    att_ = create ? provider->createDatabase(&st_, target.c_str(), dpb->getBufferLength(&st_),
                                             dpb->getBuffer(&st_))
                  : provider->attachDatabase(&st_, target.c_str(), dpb->getBufferLength(&st_),
                                             dpb->getBuffer(&st_));
    dpb->dispose();
    if (st_.Failed()) {
        att_ = nullptr;
        st_.Throw();
    }
    SetTarget(target, remote, userName, pass, role);
    if (codec_.Active()) {
        try {
            ReadAttachmentCharset(lcCtype);
        } catch (...) {
            Close();
            throw;
        }
    }
}

void FirebirdConnection::ReadAttachmentCharset(const std::string& name) {
    // Until the id is known, text is read as single-byte text of that name.
    charsets_.AttachId = 0xFFFF;
    charsets_.AttachBytesPerChar = 1;
    charsets_.AttachName = name;
    ParamList p;
    p.Add("N").SetText(name);
    std::unique_ptr<Cursor> c = OpenCursor(
        "SELECT CS.RDB$CHARACTER_SET_ID, CS.RDB$BYTES_PER_CHARACTER, CS.RDB$CHARACTER_SET_NAME "
        "FROM RDB$CHARACTER_SETS CS WHERE CS.RDB$CHARACTER_SET_NAME = :N OR CS.RDB$CHARACTER_SET_ID = "
        "(SELECT FIRST 1 T.RDB$TYPE FROM RDB$TYPES T WHERE T.RDB$FIELD_NAME = 'RDB$CHARACTER_SET_NAME' "
        "AND T.RDB$TYPE_NAME = :N)",
        p, {});
    Block b;
    if (c->Fetch(b, 1) != 1)
        throw DbError("CharacterSet \"" + name + "\" is not a character set of this Firebird server");
    charsets_.AttachId = static_cast<unsigned>(b.Data[0].Int(0));
    charsets_.AttachBytesPerChar = static_cast<unsigned>(std::max<std::int64_t>(1, b.Data[1].Int(0)));
    charsets_.AttachName = std::string(TrimRight(b.Data[2].Bytes(0)));
    c->Close();
}

void FirebirdConnection::Close() {
    std::vector<FirebirdCursor*> cursors;
    cursors.swap(cursors_);
    for (FirebirdCursor* c : cursors) c->Detach();
    idle_.Clear();
    blockLimit_.clear();
    if (explicit_) {
        explicit_->rollback(&st_);
        if (st_.Failed()) {
            st_.Reset();
            explicit_->release();
        }
        explicit_ = nullptr;
    }
    service_ = ServiceTarget{};
    if (att_) {
        std::lock_guard lock(cancelMutex_);
        att_->detach(&st_);
        if (st_.Failed()) {
            // A lost link cannot be detached cleanly; the server drops the
            // attachment on its own.
            st_.Reset();
            att_->release();
        }
        att_ = nullptr;
    }
}

void FirebirdConnection::Cancel() {
    std::lock_guard lock(cancelMutex_);
    if (!att_) return;
    // Seen by a statement waiting for a lock between two slices.
    ++cancels_;
    // A status of this call's own: the running statement's thread uses st_.
    Status st;
    att_->cancelOperation(&st, fb_cancel_raise);
    // Nothing running (it ended meanwhile) is not an error of the caller's.
    if (st.Failed() && !HasErrorCode(&st, isc_nothing_to_cancel)) st.Throw();
}

std::size_t FirebirdConnection::MaxArrayRows(std::size_t bytesPerRow) const {
    // An array execution goes to the server in EXECUTE BLOCKs of at most
    // BlockRows() rows, each one message holding its rows' values up to the
    // inline limit (larger values are sent as blobs before the block). The
    // largest message a block sends is therefore BlockRows() rows of values
    // at the inline limit; rows of more bytes get as many rows as fit in it.
    const std::size_t rows = BlockRows();
    const std::size_t budget = rows * InlineInsertLimit();
    if (bytesPerRow == 0) return rows;
    return std::clamp<std::size_t>(budget / bytesPerRow, 1, rows);
}

Firebird::ITransaction* FirebirdConnection::StartWriteTransaction() {
    Firebird::ITransaction* t = att_->startTransaction(&st_, sizeof kWriteTpb, kWriteTpb);
    st_.Check();
    return t;
}

Firebird::ITransaction* FirebirdConnection::StartReadTransaction() {
    RequireOpen();
    Firebird::ITransaction* t = att_->startTransaction(&st_, sizeof kReadTpb, kReadTpb);
    st_.Check();
    return t;
}

void FirebirdConnection::EndTransaction(Firebird::ITransaction*& tra, bool commit) {
    if (!tra) return;
    Firebird::ITransaction* t = tra;
    tra = nullptr;
    if (commit) {
        t->commit(&st_);
        if (!st_.Failed()) return;
        // Nothing of a failed commit may stay half done: roll it back.
        DbError e = st_.Error();
        t->rollback(&st_);
        if (st_.Failed()) {
            st_.Reset();
            t->release();
        }
        throw e;
    }
    t->rollback(&st_);
    // A cancel that reached the server just after the statement it was
    // meant for had ended falls on the next call: the rollback is sent once
    // more, since the raised cancel is used up.
    if (st_.Failed() && HasErrorCode(&st_, isc_cancelled)) {
        st_.Reset();
        t->rollback(&st_);
    }
    if (st_.Failed()) {
        DbError e = st_.Error();
        t->release();
        throw e;
    }
}

void FirebirdConnection::ContinueLockWait(std::chrono::steady_clock::time_point start, const DbError& slice) {
    if (cancels_.load() != cancelMark_)
        throw DbError("The statement was cancelled while it waited for rows that another connection holds",
                      isc_cancelled, "HY008", -1, DbErrorCategory::Cancelled);
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    if (waited.count() + kLockSliceSeconds > lockWaitSeconds_)
        throw DbError(slice.what() + std::string("\nThe statement waited ") + std::to_string(waited.count()) +
                          " s for rows or a table that another connection has changed and not committed "
                          "(LockTimeout " + std::to_string(lockWaitSeconds_) + " s)",
                      slice.NativeCode(), slice.SqlState(), slice.FailedRow(), DbErrorCategory::LockWait);
}

void FirebirdConnection::ExecuteWaiting(Status& st, const std::function<void()>& execute) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        execute();
        // The end of a slice shows as an update conflict with the holder
        // (or, for some locks, as a lock time-out). So does a holder that
        // committed meanwhile: the next execution then reads its rows.
        if (!st.Failed() || !(HasErrorCode(&st, isc_update_conflict) || HasErrorCode(&st, isc_lock_timeout))) return;
        // A failed execution leaves nothing of its own behind: it may run again.
        ContinueLockWait(start, st.Error());
    }
}

void FirebirdConnection::CloseCursorsOf(Firebird::ITransaction* tra) {
    if (!tra) return;
    for (FirebirdCursor* c : cursors_)
        if (c->Transaction() == tra) c->DropResult();
}

void FirebirdConnection::StartTransaction() {
    RequireOpen();
    if (explicit_) throw DbError("A transaction is already active on this Firebird connection");
    explicit_ = StartWriteTransaction();
}

void FirebirdConnection::Commit() {
    RequireOpen();
    CloseCursorsOf(explicit_);
    EndTransaction(explicit_, true);
}

void FirebirdConnection::Rollback() {
    RequireOpen();
    CloseCursorsOf(explicit_);
    EndTransaction(explicit_, false);
}

std::unique_ptr<Prepared> FirebirdConnection::TakeStatement(std::string_view sql, Firebird::ITransaction* tra) {
    if (std::unique_ptr<Prepared> idle = idle_.Take(sql)) return idle;
    auto p = std::make_unique<Prepared>();
    p->Sql = std::string(sql);
    const std::string text = ServerSql(sql);
    p->Stmt = att_->prepare(&st_, tra, static_cast<unsigned>(text.size()), text.c_str(), dialect_,
                            Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    st_.Check();
    p->Type = p->Stmt->getType(&st_);
    Ref<Firebird::IMessageMetadata> in(p->Stmt->getInputMetadata(&st_));
    Ref<Firebird::IMessageMetadata> out(p->Stmt->getOutputMetadata(&st_));
    st_.Check();
    // CHAR parameters go as VARCHAR, so that values need no padding here.
    std::vector<FieldSlot> inSlots = ReadLayout(in.Get(), st_, false);
    if (std::any_of(inSlots.begin(), inSlots.end(), [](const FieldSlot& f) { return f.Type == SQL_TEXT; })) {
        Ref<Firebird::IMetadataBuilder> b(in->getBuilder(&st_));
        st_.Check();
        for (unsigned i = 0; i < inSlots.size(); ++i) {
            if (inSlots[i].Type != SQL_TEXT) continue;
            b->setType(&st_, i, SQL_VARYING);
            b->setLength(&st_, i, inSlots[i].Length);
            b->setCharSet(&st_, i, inSlots[i].CharSet);
        }
        in.Reset(b->getMetadata(&st_));
        st_.Check();
        inSlots = ReadLayout(in.Get(), st_, false);
    }
    p->InSlots = std::move(inSlots);
    p->InLength = in->getMessageLength(&st_);
    p->In = std::move(in);
    p->OutSlots = ReadLayout(out.Get(), st_, true);
    p->OutLength = out->getMessageLength(&st_);
    p->Out = std::move(out);
    st_.Check();
    return p;
}

void FirebirdConnection::GiveStatement(std::unique_ptr<Prepared> p) {
    if (!p || !att_) return;
    std::string sql = p->Sql;
    idle_.Give(std::move(sql), std::move(p));
}

void FirebirdConnection::Forget(FirebirdCursor* cursor) { std::erase(cursors_, cursor); }

std::vector<const Param*> FirebirdConnection::BindParams(const std::vector<std::string>& names,
                                                         const ParamList& params, std::size_t needRows) {
    std::vector<const Param*> bound;
    bound.reserve(names.size());
    for (const std::string& name : names) {
        const Param* p = params.Find(name);
        if (!p) throw DbError("The statement uses the parameter \":" + name + "\", which has not been given");
        const std::size_t have = p->Values().Rows();
        if (have == 0) throw DbError("The parameter \":" + name + "\" holds no value");
        if (have != 1 && have < needRows)
            throw DbError("The parameter \":" + name + "\" holds " + std::to_string(have) +
                          " values, but rows up to " + std::to_string(needRows) + " are to be executed");
        bound.push_back(p);
    }
    return bound;
}

void FirebirdConnection::EncodeRow(FieldWriter& writer, const Prepared& p, const std::vector<const Param*>& bound,
                                   std::size_t row, std::vector<unsigned char>& msg) {
    msg.resize(p.InLength);
    for (std::size_t i = 0; i < bound.size(); ++i) {
        const ColumnBuffer& v = bound[i]->Values();
        writer.Write(v, v.Rows() == 1 ? 0 : row, bound[i]->Type(), p.InSlots[i], msg.data(), bound[i]->Name(),
                     static_cast<std::int64_t>(row));
    }
}

void FirebirdConnection::ExecuteText(std::string_view sql, Firebird::ITransaction* tra) {
    const std::string text = ServerSql(sql);
    att_->execute(&st_, tra, static_cast<unsigned>(text.size()), text.c_str(), dialect_, nullptr, nullptr,
                  nullptr, nullptr);
    st_.Check();
}

std::string FirebirdConnection::ServerSql(std::string_view sql) {
    // The server reads statement text in the connection's character set, so
    // names and literals outside ASCII must travel in that code page too.
    if (!codec_.Active()) return std::string(sql);
    std::string out;
    if (!codec_.Encode(sql, out))
        throw DbError("The SQL text holds characters that the connection's character set " + codec_.Name() +
                      " cannot represent");
    return out;
}

std::int64_t FirebirdConnection::ExecuteRows(Prepared& p, const std::vector<const Param*>& bound,
                                             std::size_t offset, std::size_t rows, Firebird::ITransaction* tra,
                                             bool countsOne) {
    FieldWriter writer({std::addressof(st_), att_, tra, &codec_, &charsets_});
    std::vector<unsigned char> msg(p.InLength);
    std::vector<unsigned char> out(p.OutLength);
    const bool hasIn = !p.InSlots.empty();
    const bool hasOut = !p.OutSlots.empty();
    std::int64_t affected = 0;
    for (std::size_t r = offset; r < offset + rows; ++r) {
        if (hasIn) EncodeRow(writer, p, bound, r, msg);
        ExecuteWaiting(st_, [&] {
            p.Stmt->execute(&st_, tra, hasIn ? p.In.Get() : nullptr, hasIn ? msg.data() : nullptr,
                            hasOut ? p.Out.Get() : nullptr, hasOut ? out.data() : nullptr);
        });
        if (st_.Failed()) st_.Throw(rows > 1 ? static_cast<std::int64_t>(r) : -1);
        if (countsOne) {
            ++affected;
        } else if (p.Type == isc_info_sql_stmt_insert || p.Type == isc_info_sql_stmt_update ||
                   p.Type == isc_info_sql_stmt_delete) {
            affected += static_cast<std::int64_t>(p.Stmt->getAffectedRecords(&st_));
            st_.Check();
        }
    }
    return affected;
}

std::int64_t FirebirdConnection::Execute(std::string_view sql, const ParamList& params, std::size_t offset,
                                         std::size_t rows, std::size_t arrayDmlSize) {
    RequireOpen();
    if (rows == 0) return 0;
    // Cancels from here on end this call's lock waits.
    cancelMark_ = cancels_.load();
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        try {
            return ExecuteOnce(sql, params, offset, rows, arrayDmlSize);
        } catch (const DbError& e) {
            // A change of metadata under auto-commit takes its locks at the
            // commit (a switched index waits for the table), and its failed
            // commit rolled everything back: it runs again, slice by slice.
            if (explicit_ || e.NativeCode() != isc_lock_timeout || e.Category() == DbErrorCategory::LockWait) throw;
            ContinueLockWait(start, e);
        }
    }
}

std::int64_t FirebirdConnection::ExecuteOnce(std::string_view sql, const ParamList& params, std::size_t offset,
                                             std::size_t rows, std::size_t arrayDmlSize) {
    // Without parameters the text goes unchanged: ":NEW.ID" in a trigger body
    // is PSQL, not a placeholder.
    ParsedSql parsed;
    if (params.Empty())
        parsed.Sql = std::string(sql);
    else
        parsed = ParseNamedParams(sql, "?");
    const std::vector<const Param*> bound = BindParams(parsed.Names, params, offset + rows);

    Firebird::ITransaction* own = explicit_ ? nullptr : StartWriteTransaction();
    Firebird::ITransaction* tra = explicit_ ? explicit_ : own;
    // Inside an explicit transaction a savepoint makes the rows of one array
    // execution stand or fall together, as they do under auto-commit.
    const bool savepoint = !own && rows > 1;
    std::unique_ptr<Prepared> p;
    if (savepoint) ExecuteText("SAVEPOINT TRVX_ARRAY", tra);
    try {
        p = TakeStatement(parsed.Sql, tra);
        if (p->InSlots.size() != bound.size())
            throw DbError("The statement has " + std::to_string(p->InSlots.size()) +
                          " parameter(s) but " + std::to_string(bound.size()) + " named value(s) were given: " +
                          std::string(sql.substr(0, 200)));
        std::int64_t affected = 0;
        const bool insertValues = p->Type == isc_info_sql_stmt_insert && IsInsertValues(parsed.Sql);
        const std::size_t perCall = std::min(arrayDmlSize, BlockRows());
        if (rows > 1 && perCall > 1 && !bound.empty() && ArrayExecution::Suits(*p, charsets_)) {
            ArrayExecution array(*this, sql, *p, bound, tra, insertValues);
            affected = array.Run(offset, rows, perCall);
        } else {
            affected = ExecuteRows(*p, bound, offset, rows, tra, insertValues);
        }
        const bool ddl = p->Type == isc_info_sql_stmt_ddl;
        GiveStatement(std::move(p));
        if (ddl) {
            // Statements prepared before a change of metadata must not run
            // against the new shape of the tables.
            idle_.Clear();
            blockLimit_.clear();
            blockTexts_.clear();
        }
        if (savepoint) ExecuteText("RELEASE SAVEPOINT TRVX_ARRAY", tra);
        EndTransaction(own, true);
        return affected;
    } catch (...) {
        if (p) p->Free(st_);
        if (savepoint) {
            try {
                ExecuteText("ROLLBACK TO SAVEPOINT TRVX_ARRAY", tra);
                ExecuteText("RELEASE SAVEPOINT TRVX_ARRAY", tra);
            } catch (const DbError&) {
                // The first error is the one to report; the caller rolls back.
            }
        }
        if (own) {
            try {
                EndTransaction(own, false);
            } catch (const DbError&) {
                // The first error is the one to report.
            }
        }
        throw;
    }
}

std::vector<std::string> FirebirdConnection::GetTableNames(const TableListOptions& options) {
    RequireOpen();
    if (!options.Tables && !options.Views) return {};
    // Firebird has no schemas or synonyms: every user table of the database
    // is visible to the connected user, whoever created it, so
    // OwnObjectsOnly narrows nothing.
    std::string sql = "SELECT RDB$RELATION_NAME FROM RDB$RELATIONS WHERE ";
    sql += options.SystemObjects ? "1 = 1" : "COALESCE(RDB$SYSTEM_FLAG, 0) = 0";
    if (!options.Tables) sql += " AND RDB$VIEW_BLR IS NOT NULL";
    if (!options.Views) sql += " AND RDB$VIEW_BLR IS NULL";
    sql += " ORDER BY RDB$RELATION_NAME";
    std::unique_ptr<Cursor> c = OpenCursor(sql, {}, {});
    std::vector<std::string> names;
    Block block;
    while (c->Fetch(block, 1000) > 0)
        for (std::size_t i = 0; i < block.Rows(); ++i) names.emplace_back(TrimRight(block.Data[0].Bytes(i)));
    c->Close();
    return names;
}

std::unique_ptr<Cursor> FirebirdConnection::OpenCursor(std::string_view sql, const ParamList& params,
                                                       const CursorOptions& options) {
    RequireOpen();
    auto c = std::make_unique<FirebirdCursor>(*this, sql, params, options);
    cursors_.push_back(c.get());
    return c;
}

}  // namespace trovix::db::firebird
