#pragma once
// One Oracle session over OCI: attach to the server named by Database (a TNS
// name or host[:port]/service), log on with User_Name / Password in the mode
// of AuthMode, talk in the client character set of CharacterSet, and run
// statements with array binds and array fetches.
//
// Transactions: Oracle opens a transaction with the first change. Outside an
// explicit transaction every Execute is committed when it succeeds and
// rolled back when it fails; inside one, an array execution that fails is
// rolled back to a savepoint taken before it, so its rows stand or fall
// together either way.
//
// Thread rules: used by one thread at a time, except Cancel, which another
// thread may call while a statement runs (OCIBreak on a handle of its own).
// Cursors opened from it must not be used after it is closed: Close()
// detaches them first.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "db/DbError.h"
#include "db/Driver.h"
#include "db/drivers/oracle/OciApi.h"
#include "db/drivers/oracle/OracleTypes.h"

namespace trovix::db::oracle {

class OracleCursor;

// The category of an Oracle error code (ORA-nnnnn): the link to the server
// gone or unreachable, a broken constraint, a cancelled call, or other.
DbErrorCategory CategoryOfOraCode(std::int64_t code);

// The OCI log-on mode of the parameter AuthMode ("Normal", "SysDBA",
// "SysOper", letter case aside; empty is Normal). Throws DbError otherwise.
ub4 SessionModeOf(std::string_view authMode);

// The connect string handed to the client: an easy-connect Database
// (host[:port]/service) becomes a connect descriptor carrying the log-in
// time-out; a TNS name or a descriptor goes unchanged (its time-out is then
// that of sqlnet.ora). Only names of letters, digits and ".-_$#" are taken
// into a descriptor, so a configuration cannot add clauses of its own.
std::string ConnectString(std::string_view database, int timeoutSeconds);

// Row budget of one array execution or fetch.
constexpr std::size_t kMaxArrayRows = 50000;
constexpr std::size_t kArrayBytesBudget = 16u << 20;

class OracleConnection final : public DriverConnection {
public:
    OracleConnection() = default;
    ~OracleConnection() override;

    void Open(const ParamText& params, const std::string& user, const std::string& password) override;
    void Close() override;
    bool Connected() const override { return session_; }

    void StartTransaction() override;
    void Commit() override;
    void Rollback() override;
    bool InTransaction() const override { return explicit_; }

    std::vector<std::string> GetTableNames(const TableListOptions& options) override;
    std::unique_ptr<Cursor> OpenCursor(std::string_view sql, const ParamList& params,
                                       const CursorOptions& options) override;
    std::int64_t Execute(std::string_view sql, const ParamList& params, std::size_t offset,
                         std::size_t rows, std::size_t arrayDmlSize) override;
    void Cancel() override;
    std::size_t MaxArrayRows(std::size_t bytesPerRow) const override;

    // Values up to this many bytes go to LOB columns bound by length; larger
    // ones through temporary LOBs.
    static constexpr std::size_t kInlineLobLimit = 32767;

    // For cursors and binds.
    const OciApi& Oci() const noexcept { return *oci_; }
    OCIEnv* Env() const noexcept { return env_; }
    OCIError* Err() const noexcept { return err_; }
    OCISvcCtx* Svc() const noexcept { return svc_; }
    const ClientCodec& Codec() const noexcept { return codec_; }
    // Throws the error of a failed call (rc not OCI_SUCCESS/SUCCESS_WITH_INFO).
    void Check(sword rc, std::int64_t failedRow = -1);
    [[noreturn]] void Throw(sword rc, std::int64_t failedRow = -1);
    // A prepared statement (OCI's statement cache keeps it by text) and the
    // names of its placeholders in order.
    OCIStmt* Prepare(std::string_view sql, const ParamList& params, std::vector<std::string>& names);
    void Release(OCIStmt* stmt);
    void Forget(OracleCursor* cursor);
    void RequireOpen() const;

private:
    DbError ErrorOf(OCIError* err, sword rc, std::int64_t failedRow);
    void ExecuteText(std::string_view sql);
    void FreeHandles();
    std::int64_t RunChunk(OCIStmt* stmt, ub2 type, const std::vector<const Param*>& bound, std::size_t start,
                          std::size_t rows, bool arrayCall);

    const OciApi* oci_ = nullptr;
    OCIEnv* env_ = nullptr;
    OCIError* err_ = nullptr;
    OCIError* cancelErr_ = nullptr;  // Cancel's own: err_ belongs to the running call
    OCIServer* srv_ = nullptr;
    OCISvcCtx* svc_ = nullptr;
    OCISession* ses_ = nullptr;
    bool attached_ = false;
    bool session_ = false;  // the session has begun
    bool explicit_ = false;
    ClientCodec codec_;
    std::vector<OracleCursor*> cursors_;
    // Guards svc_ against Close while another thread cancels.
    mutable std::mutex cancelMutex_;
};

}  // namespace trovix::db::oracle
