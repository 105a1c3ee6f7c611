#pragma once
// The narrow interface every database driver implements, and the registry
// of drivers keyed by DriverID ("IB", "MSSQL", "ODBC", "ORA"; compared
// without regard to letter case). Nothing above src/db sees a driver's types.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/Cursor.h"
#include "db/DbError.h"
#include "db/Params.h"
#include "platform/ParamText.h"

namespace trovix::db {

struct TableListOptions {
    bool Tables = true;
    bool Views = true;
    bool Synonyms = true;
    bool SystemObjects = false;
    bool OwnObjectsOnly = true;  // only the connected user's own objects
    std::string Schema;          // restrict to this schema/owner; empty = the driver's default
};

// One physical connection of a driver. Used by one thread at a time; the
// owning Connection serialises nothing, callers do not share it across
// threads concurrently. The one exception is Cancel, which another thread
// (the stop button) calls while a statement runs.
//
// Transactions: with no explicit transaction started, every Execute runs in a
// transaction of its own that is committed when it succeeds and rolled back
// when it fails (auto-commit), and every cursor reads in a transaction of its
// own that ends when the cursor is closed. Inside an explicit transaction
// statements and cursors use it.
class DriverConnection {
public:
    virtual ~DriverConnection() = default;

    // params: the whole parameter list (unknown names are ignored). A non-empty
    // user or password overrides User_Name / Password of the list.
    virtual void Open(const ParamText& params, const std::string& user,
                      const std::string& password) = 0;
    virtual void Close() = 0;
    virtual bool Connected() const = 0;

    virtual void StartTransaction() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
    virtual bool InTransaction() const = 0;

    virtual std::vector<std::string> GetTableNames(const TableListOptions& options) = 0;

    // The database system behind an open connection as its server or driver
    // names it (ODBC's SQL_DBMS_NAME: "Microsoft SQL Server", "PostgreSQL",
    // ...); empty for a driver that serves one system only.
    virtual std::string SystemName() const { return {}; }

    // The SQL dialect statements of this connection are read in: 3 unless
    // the system has older dialects (Firebird/InterBase 1 and 2, where a
    // double-quoted text is a string and names cannot be quoted).
    virtual int SqlDialect() const { return 3; }

    virtual std::unique_ptr<Cursor> OpenCursor(std::string_view sql, const ParamList& params,
                                               const CursorOptions& options) = 0;

    // Executes sql once per row for rows [offset, offset + rows) of the array
    // parameters (scalars: rows = 1, offset = 0), sending at most arrayDmlSize
    // rows per server call. All rows succeed or, under auto-commit, none stays;
    // a failing row's index is reported in DbError::FailedRow where known.
    // Returns the number of rows affected.
    virtual std::int64_t Execute(std::string_view sql, const ParamList& params,
                                 std::size_t offset, std::size_t rows,
                                 std::size_t arrayDmlSize) = 0;

    // Asks the server to stop the statement running on this connection, from
    // any thread, while the connection is open (not during Open or Close).
    // The running call then fails with a DbError of category Cancelled; the
    // connection stays usable. Nothing running: nothing happens.
    virtual void Cancel() = 0;

    // The most rows one server call of an array execution carries when a row
    // holds about bytesPerRow bytes of values (the sum of its values'
    // sizes); never 0. A caller with large rows (pictures) cuts its array
    // executions to this, so that the driver's buffers for one call stay
    // bounded and a failing or cancelled call loses little work.
    virtual std::size_t MaxArrayRows(std::size_t bytesPerRow) const = 0;

    // Whether the database writes every page to disk before the write
    // returns (Firebird's forced writes), and switching that for the whole
    // database. Systems without such a switch throw DbError.
    virtual bool ForcedWrites() { throw DbError("this database system has no forced writes to read"); }
    virtual void SetForcedWrites(bool /*on*/) {
        throw DbError("this database system has no forced writes to switch");
    }
};

class Driver {
public:
    virtual ~Driver() = default;
    virtual std::string Id() const = 0;
    virtual std::unique_ptr<DriverConnection> CreateConnection() = 0;
};

// Process-wide, thread-safe registry of drivers.
class DriverRegistry {
public:
    static void Register(std::shared_ptr<Driver> driver);
    static void Unregister(std::string_view id);
    // The driver of that DriverID, or nullptr.
    static std::shared_ptr<Driver> Find(std::string_view id);
    static std::vector<std::string> Ids();
};

// The seconds that connection parameter `name` gives (LockTimeout and the
// like), `fallback` when it is absent or blank. A value that is not a
// positive whole number refuses the open: the error names `who` (the
// driver's connection, e.g. "Firebird connection") and the parameter.
int PositiveSecondsParam(const ParamText& params, std::string_view name, int fallback, std::string_view who);

// The DriverIDs of the driver list (src/db/drivers/CMakeLists.txt), whether
// or not their driver is built into this program, with the build switch
// that brings each.
struct DriverCatalogEntry {
    const char* Id;
    const char* Switch;  // e.g. "TROVIX_WITH_OCI"
    bool Built;
};
std::span<const DriverCatalogEntry> DriverCatalog();
const DriverCatalogEntry* FindInDriverCatalog(std::string_view id);
// Why no driver answers a DriverID, for people: the build switch to turn on,
// the DriverIDs there are, or that a built driver was not registered.
std::string MissingDriverReason(std::string_view id);

}  // namespace trovix::db
