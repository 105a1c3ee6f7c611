#pragma once
// TDM, the data module: the program's single holder of database access. It
// owns the two connections, DBSource ("DBS_local") and DBTarget ("DBT_local"),
// and the preview query T on the source; it makes queries (NewQuery) and
// reads schema metadata into the metadata model, dispatching by DB kind to
// the catalogue reader of each database system. Metadata operations never
// raise: every failure goes once to the installed error handler with a
// context text naming the failed step.
//
// One instance serves the program (created first, destroyed last); Instance()
// reaches it. Tests create their own, one at a time: the connection names are
// process-wide, so constructing a second live instance throws
// std::logic_error.
//
// Catalogue readers by DB kind: Oracle (3) by GetOraTables/GetOraTblMetaData,
// MS SQL Server (4) by GetMsTables/GetMsTblMetaData; every other kind is read
// as Firebird/InterBase.
//
// Thread rules: metadata operations run on the UI thread. The connections are
// shared with the transfer worker while the UI is locked; NewQuery keeps no
// state and may be called from the worker.

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/DbKind.h"
#include "common/UniversalQuery.h"
#include "db/Connection.h"
#include "schema/Lists.h"

namespace trovix {

// Receives a context text ("GetFields on CARTAB", ...) and the error, or
// nullptr when there is no error object.
using ErrorHandler = std::function<void(const std::string& context, const std::exception* error)>;

class TDM {
public:
    // Starts the connection layer (InitDBUtils) and sets up the connections:
    // names "DBS_local" / "DBT_local", initial parameters "USER NAME=SYSDBA"
    // and "PASSWORD" = DefaultPassword(), no login prompt; T named after
    // DBSource, taking its DB kind at its first open.
    TDM();
    // Stops the connection layer (DoneDBUtils).
    ~TDM();
    TDM(const TDM&) = delete;
    TDM& operator=(const TDM&) = delete;

    // The live instance, or nullptr.
    static TDM* Instance() noexcept;

    db::Connection DBSource{"DBS_local"};
    db::Connection DBTarget{"DBT_local"};
    // Preview query of the table selected in the main window's list.
    std::unique_ptr<TUniversalQuery> T;

    void SetErrorHandler(ErrorHandler handler);
    // Hands a failure to the installed handler (nothing happens without one).
    void ReportError(const std::string& context, const std::exception* error) const;

    // A new query bound by connection name to `connection`, or to DBSource
    // when none is given. The caller owns it.
    std::unique_ptr<TUniversalQuery> NewQuery(db::Connection* connection = nullptr) const;

    // Fills `list` with the connection's tables and every table's columns.
    void GetDbTables(db::Connection& connection, DbKind kind, TTblList& list);
    // Adds indexes (with their CREATE INDEX texts), triggers and generators
    // to the tables already in `list`.
    void GetDbTblMetaData(db::Connection& connection, DbKind kind, TTblList& list);
    // Reads the columns of one table with a one-row probe; sets Empty. On a
    // failure (also when the connection is known to be lost and nothing can
    // be read) it reports "GetFields on " + name and leaves Fields and Empty
    // as they were.
    void GetFields(db::Connection& connection, TTbl* table, DbKind kind);
    // The probe of GetFields on its own: the columns of the table `table`
    // as they are now (and in `empty`, when given, whether it has no row).
    // Errors pass on.
    static std::vector<std::unique_ptr<TField>> ReadFields(db::Connection& connection, const std::string& table,
                                                           DbKind kind, bool* empty = nullptr);
    // Builds index->Source from its name, table, columns and flags. Throws
    // std::logic_error for an index without a table, and for MS SQL Server
    // std::invalid_argument for a name no quoting can carry (the readers
    // report both).
    static void GetIndexSource(TIndex* index, DbKind kind);

private:
    ErrorHandler handler_;
};

}  // namespace trovix
