#pragma once
// One attachment to a Firebird database (embedded file or remote server),
// with its explicit transaction, a cache of prepared statements and the array
// execution that packs rows into EXECUTE BLOCK statements.
//
// Thread rules: used by one thread at a time, like every DriverConnection,
// except Cancel, which another thread may call while a statement runs.
// Cursors opened from it must not be used after it is closed: Close() closes
// them first.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "db/Driver.h"
#include "db/StatementCache.h"
#include "db/drivers/firebird/FbApi.h"
#include "db/drivers/firebird/FirebirdCharset.h"
#include "db/drivers/firebird/FirebirdValues.h"

namespace trovix::db::firebird {

class FirebirdCursor;

// A prepared statement with the message formats the driver uses for it.
struct Prepared {
    std::string Sql;
    Firebird::IStatement* Stmt = nullptr;
    Ref<Firebird::IMessageMetadata> In;   // CHAR parameters sent as VARCHAR
    std::vector<FieldSlot> InSlots;
    unsigned InLength = 0;
    Ref<Firebird::IMessageMetadata> Out;
    std::vector<FieldSlot> OutSlots;
    unsigned OutLength = 0;
    unsigned Type = 0;  // isc_info_sql_stmt_xxx

    void Free(Status& st);
    ~Prepared();
};

class FirebirdConnection final : public DriverConnection {
public:
    FirebirdConnection();
    ~FirebirdConnection() override;

    void Open(const ParamText& params, const std::string& user, const std::string& password) override;
    void Close() override;
    bool Connected() const override { return att_ != nullptr; }

    void StartTransaction() override;
    void Commit() override;
    void Rollback() override;
    bool InTransaction() const override { return explicit_ != nullptr; }

    std::vector<std::string> GetTableNames(const TableListOptions& options) override;
    int SqlDialect() const override { return static_cast<int>(dialect_); }
    std::unique_ptr<Cursor> OpenCursor(std::string_view sql, const ParamList& params,
                                       const CursorOptions& options) override;
    std::int64_t Execute(std::string_view sql, const ParamList& params, std::size_t offset,
                         std::size_t rows, std::size_t arrayDmlSize) override;
    // IAttachment::cancelOperation with fb_cancel_raise: the running
    // statement fails with isc_cancelled (DbErrorCategory::Cancelled). A
    // statement waiting for a locked row ends at the end of its current
    // slice (ExecuteWaiting) when the engine does not end the wait itself.
    void Cancel() override;
    std::size_t MaxArrayRows(std::size_t bytesPerRow) const override;
    // MON$DATABASE.MON$FORCED_WRITES of the attached database.
    bool ForcedWrites() override;
    // Switches forced writes through the services manager of the database's
    // server (in process for an embedded file) and checks that the database
    // reports the new mode; switching on also makes what is already written
    // durable (see FirebirdForcedWrites.cpp for what that guarantees).
    void SetForcedWrites(bool on) override;

    // Tuning of the array execution (benchmarks and tests): rows packed into
    // one EXECUTE BLOCK (at most kMaxBlockRows) and the largest blob sent as
    // block text rather than through the blob calls.
    static constexpr std::size_t kMaxBlockRows = 255;
    // Rows per block unless set: on a server every block is a round trip,
    // so a block takes as many rows as the server accepts; in process a
    // block of 100 rows costs no more per row than larger ones.
    static constexpr std::size_t kEmbeddedBlockRows = 100;
    // Largest blob sent inside a block unless set. On a server a blob sent
    // through the blob calls costs round trips of its own (creating it,
    // closing it), so every blob a VARCHAR can hold (kMaxVarcharBytes) goes
    // inside the block; in process the blob calls cost no more than that.
    static constexpr std::size_t kEmbeddedInlineInsertLimit = 8192;
    // The longest statement text Firebird 3 prepares: a block gets no more
    // rows than its text holds within it.
    static constexpr std::size_t kMaxStatementBytes = 65535;
    // Pages of the engine's cache for a database opened in process.
    static constexpr int kEmbeddedCachePages = 512;
    // 0: the driver's choice (see kEmbeddedBlockRows).
    void SetBlockRows(std::size_t rows);
    std::size_t BlockRows() const noexcept {
        return blockRows_ > 0 ? blockRows_ : remote_ ? kMaxBlockRows : kEmbeddedBlockRows;
    }
    // 0: the driver's choice (see kEmbeddedInlineInsertLimit).
    void SetInlineInsertLimit(std::size_t bytes);
    std::size_t InlineInsertLimit() const noexcept {
        return inlineInsertLimit_ > 0 ? inlineInsertLimit_ : remote_ ? kMaxVarcharBytes : kEmbeddedInlineInsertLimit;
    }
    // Attached through a server (TCP), where every round trip counts.
    bool Remote() const noexcept { return remote_; }
    unsigned Dialect() const noexcept { return dialect_; }

    // For cursors.
    Status& St() noexcept { return st_; }
    Firebird::IAttachment* Att() const noexcept { return att_; }
    Firebird::ITransaction* ExplicitTransaction() const noexcept { return explicit_; }
    LegacyCodec& Codec() noexcept { return codec_; }
    // Statement text converted to the connection's character set.
    std::string ServerSql(std::string_view sql);
    const Charsets& Cs() const noexcept { return charsets_; }
    Firebird::ITransaction* StartReadTransaction();
    std::unique_ptr<Prepared> TakeStatement(std::string_view sql, Firebird::ITransaction* tra);
    void GiveStatement(std::unique_ptr<Prepared> p);
    void Forget(FirebirdCursor* cursor);
    // Fills an input message from row `slot` of the bound parameters.
    void EncodeRow(FieldWriter& writer, const Prepared& p, const std::vector<const Param*>& bound,
                   std::size_t row, std::vector<unsigned char>& msg);
    std::vector<const Param*> BindParams(const std::vector<std::string>& names, const ParamList& params,
                                         std::size_t needRows);
    void RequireOpen() const;

private:
    friend class ArrayExecution;
    friend class FirebirdCursor;

    Firebird::ITransaction* StartWriteTransaction();
    // Runs `execute` (one execution of a statement that reports into st)
    // and runs it again while it fails only because its slice of the lock
    // wait ran out, until the connection's LockTimeout has passed (a
    // DbError of category LockWait) or Cancel was called since the
    // Execute began (category Cancelled).
    void ExecuteWaiting(Status& st, const std::function<void()>& execute);
    // After a slice of a lock wait that began at `start` ended with `slice`:
    // returns when the wait goes on, throws the Cancelled or LockWait error
    // when it ends.
    void ContinueLockWait(std::chrono::steady_clock::time_point start, const DbError& slice);
    // Execute without the retry of a change of metadata whose commit waited.
    std::int64_t ExecuteOnce(std::string_view sql, const ParamList& params, std::size_t offset, std::size_t rows,
                             std::size_t arrayDmlSize);
    void EndTransaction(Firebird::ITransaction*& tra, bool commit);
    void CloseCursorsOf(Firebird::ITransaction* tra);
    void ExecuteText(std::string_view sql, Firebird::ITransaction* tra);
    void ReadAttachmentCharset(const std::string& name);
    std::int64_t ExecuteRows(Prepared& p, const std::vector<const Param*>& bound, std::size_t offset,
                             std::size_t rows, Firebird::ITransaction* tra, bool countsOne);

    // What the services manager needs to reach the attached database: the
    // service ("service_mgr", or the server's "host:service_mgr"), the
    // database as the server names it, the login of the opening and, for an
    // embedded file, its path on this machine (empty for a server).
    struct ServiceTarget {
        std::string Service;
        std::string Database;
        std::string LocalFile;
        std::string User;
        std::string Password;
        std::string Role;
        bool Remote = false;
    };
    void SetTarget(const std::string& target, bool remote, const std::string& user, const std::string& password,
                   const std::string& role);

    Status st_;
    ServiceTarget service_;
    Firebird::IAttachment* att_ = nullptr;
    Firebird::ITransaction* explicit_ = nullptr;
    LegacyCodec codec_;
    Charsets charsets_;
    unsigned dialect_ = 3;
    std::size_t blockRows_ = 0;
    std::size_t inlineInsertLimit_ = 0;
    bool remote_ = false;
    std::vector<FirebirdCursor*> cursors_;

    // Guards att_ against Close while another thread cancels.
    std::mutex cancelMutex_;
    // Cancel calls so far, and their number when the running Execute began.
    std::atomic<unsigned> cancels_{0};
    unsigned cancelMark_ = 0;
    // The longest wait of one statement for rows another connection holds
    // (the configuration's LockTimeout, in seconds).
    int lockWaitSeconds_ = 60;
    // Idle prepared statements by SQL text.
    StatementCache<Prepared> idle_;
    // Rows per EXECUTE BLOCK that the server accepted for a statement text
    // (0: blocks cannot be built for it).
    std::map<std::string, std::size_t, std::less<>> blockLimit_;
    // EXECUTE BLOCK texts by statement and block shape: a copy sends
    // thousands of blocks of a handful of shapes.
    std::map<std::string, std::string, std::less<>> blockTexts_;
};

}  // namespace trovix::db::firebird
