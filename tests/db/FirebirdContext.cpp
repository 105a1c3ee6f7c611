/*
 * Builds Firebird connection parameters, creates databases from them, and serves as the Firebird
 * backend of the conformance suite. FbParams gives a local set (database, user, character set,
 * dialect) or, when a server is passed, adds password, host, port and TCP/IP. FirebirdContext
 * creates a new database in its own temporary folder through CreateFbDatabase before it opens its
 * main connection with the same params_. OpenAnother reuses those stored parameters for a second
 * connection to that file. TypeName and ExpectedType map each ColumnKind to the declared SQL type
 * and to the field type the driver should report, and both depend on the dialect.
 */
#include "FirebirdContext.h"

#include <cstdlib>
#include <fstream>

#include "db/drivers/firebird/FirebirdDriver.h"
#include "platform/Text.h"

namespace trovix::test {

// Without a server, the user falls back to SYSDBA and no password, host, port or protocol is set.
// The header calls this the embedded case.
ParamText FbParams(const std::string& database, int dialect, const std::string& charset, const FbServer* server) {
    ParamText p;
    p.Set("DB_TYPE", "2");
    p.Set("DriverID", "IB");
    p.Set("Database", database);
    p.Set("User_Name", server ? server->User : "SYSDBA");
    if (server) {
        p.Set("Password", server->Password);
        p.Set("Server", server->Host);
        p.Set("Port", server->Port);
        p.Set("Protocol", "TCPIP");
    }
    p.Set("CharacterSet", charset);
    p.Set("SQLDialect", std::to_string(dialect));
    return p;
}

// Works on a copy, so the caller's params keep no CreateDatabase flag and can later open the file
// normally. Opening and closing a throwaway connection is enough to leave the new file behind.
void CreateFbDatabase(const ParamText& params) {
    db::RegisterFirebirdDriver();
    db::Connection c("create_test_db");
    ParamText p = params;
    p.Set("CreateDatabase", "Yes");
    p.Set("PageSize", "8192");
    c.SetParams(p);
    c.Open();
    c.Close();
}

// The database has to exist before conn_ opens, so CreateFbDatabase runs first with the same
// params_. dir_ is declared before params_ and conn_, so it is built before this body uses it and
// destroyed after both.
FirebirdContext::FirebirdContext(int dialect, std::optional<FbServer> server) : dialect_(dialect) {
    params_ = FbParams(dir_.File("conformance.fdb"), dialect, "WIN1251", server ? &*server : nullptr);
    CreateFbDatabase(params_);
    conn_ = std::make_unique<db::Connection>("conformance");
    conn_->SetParams(params_);
    conn_->Open();
}

FirebirdContext::~FirebirdContext() { conn_.reset(); }

std::unique_ptr<db::Connection> FirebirdContext::OpenAnother() {
    auto c = std::make_unique<db::Connection>("conformance_2");
    c->SetParams(params_);
    c->Open();
    return c;
}

// The dialect 3 NUMERIC(18,4) matches DecimalScale 4 and DecimalMax, which has 14 integer digits
// (14 + 4 = 18). The dialect 1 NUMERIC(15,2) matches scale 2 and 13 + 2 = 15 digits.
std::string FirebirdContext::TypeName(ColumnKind kind) const {
    switch (kind) {
        case ColumnKind::Int16: return "SMALLINT";
        case ColumnKind::Int32: return "INTEGER";
        case ColumnKind::Int64: return dialect_ == 1 ? "" : "BIGINT";
        case ColumnKind::Decimal: return dialect_ == 1 ? "NUMERIC(15,2)" : "NUMERIC(18,4)";
        case ColumnKind::Double: return "DOUBLE PRECISION";
        case ColumnKind::FixedChar: return "CHAR(10)";
        case ColumnKind::VarChar: return "VARCHAR(60)";
        case ColumnKind::Date: return "DATE";
        case ColumnKind::Time: return dialect_ == 1 ? "" : "TIME";
        case ColumnKind::TimeStamp: return "TIMESTAMP";
        case ColumnKind::Memo: return "BLOB SUB_TYPE TEXT";
        case ColumnKind::Blob: return "BLOB SUB_TYPE BINARY";
        case ColumnKind::Boolean: return "BOOLEAN";
    }
    return {};
}

TFieldType FirebirdContext::ExpectedType(ColumnKind kind) const {
    switch (kind) {
        case ColumnKind::Int16: return ftSmallint;
        case ColumnKind::Int32: return ftInteger;
        case ColumnKind::Int64: return ftLargeint;
        case ColumnKind::Decimal: return ftBCD;
        case ColumnKind::Double: return ftFloat;
        case ColumnKind::FixedChar: return ftFixedChar;
        case ColumnKind::VarChar: return ftString;
        case ColumnKind::Date: return dialect_ == 1 ? ftTimeStamp : ftDate;  // dialect 1 DATE is a timestamp
        case ColumnKind::Time: return ftTime;
        case ColumnKind::TimeStamp: return ftTimeStamp;
        case ColumnKind::Memo: return ftMemo;
        case ColumnKind::Blob: return ftBlob;
        case ColumnKind::Boolean: return ftBoolean;
    }
    return ftUnknown;
}

}  // namespace trovix::test
