// Rows per second of the ODBC driver's array execution, against one row per
// execute, on PostgreSQL (psqlODBC, server-side prepare) and MariaDB
// (Connector/ODBC); and the copy of the whole-transfer benchmark's table
// from an embedded Firebird database into PostgreSQL through the driver,
// against PostgreSQL's own COPY of the same rows from a file.
//
//   trovix_odbc_bench --pg ENV [--mariadb ENV] [--rows N] [--fdb SOURCE.fdb [--copy-file FILE]]
//                     [--pg-advanced KEYS]
//
// ENV is a server.env written by scripts/pgserver.sh or
// scripts/mariadbserver.sh. With --fdb, the table BENCH of SOURCE.fdb (made
// by trovix_transfer_bench_setup) is copied into PostgreSQL, and its rows
// are also written to FILE in COPY's text format for bench/odbc/run.sh to
// load with psql's \copy. --rows 0 leaves out the array rates; KEYS replace
// the psqlODBC connection string keys the runs use.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "db/Connection.h"
#include "db/DateTime.h"
#include "db/ValueConvert.h"
#include "db/drivers/firebird/FirebirdDriver.h"
#include "db/drivers/odbc/OdbcDriver.h"
#include "platform/Text.h"

using namespace trovix;
using namespace trovix::db;

namespace {

// Splits each line at its first '=', so a value may itself contain '='. Lines without '=' are
// skipped, and a repeated key keeps its last value. Throws when nothing is read, including when
// the file cannot be opened.
std::map<std::string, std::string> ReadEnv(const std::string& file) {
    std::map<std::string, std::string> env;
    std::ifstream f(file);
    std::string line;
    while (std::getline(f, line)) {
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
    }
    if (env.empty()) throw std::runtime_error("cannot read " + file);
    return env;
}

// psqlODBC's connection string keys of the runs; --pg-advanced replaces them
// to compare the driver's options.
std::string pgAdvanced = "UseServerSidePrepare=1;ByteaAsLongVarBinary=1;BoolsAsChar=0;UseDeclareFetch=1;Fetch=10000";

// Keys are read with the prefix TROVIX_PG_ or TROVIX_MY_. env.at throws std::out_of_range for a
// missing key, which main catches as std::exception. pgAdvanced is read here, so main's
// --pg-advanced must replace it before the first call.
ParamText ServerParams(const std::map<std::string, std::string>& env, bool pg, const std::string& db) {
    const std::string p = pg ? "TROVIX_PG_" : "TROVIX_MY_";
    ParamText t;
    t.Set("DriverID", "ODBC");
    t.Set("ODBCDriver", pg ? "/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so" : "/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so");
    if (pg) t.Set("ODBCAdvanced", pgAdvanced);
    t.Set("Server", env.at(p + "HOST"));
    t.Set("Port", env.at(p + "PORT"));
    t.Set("Database", db);
    t.Set("User_Name", env.at(p + "USER"));
    t.Set("Password", env.at(p + "PASSWORD"));
    return t;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// rows of (ID, NAME, KIND, AT_TIME, AMOUNT, NOTE), inserted in blocks of
// 10000 rows, each block one Execute in a transaction of its own.
double InsertRate(Connection& c, std::size_t rows, std::size_t arrayDml, const std::string& textType) {
    // IF EXISTS lets the first run start without the table.
    c.Execute("DROP TABLE IF EXISTS BENCH_ARRAY");
    c.Execute("CREATE TABLE BENCH_ARRAY (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(60), KIND SMALLINT, "
              "AT_TIME TIMESTAMP NULL, AMOUNT DOUBLE PRECISION, NOTE " + textType + ")");
    ParamList p;
    ColumnBuffer& id = p.Add("ID").Own();
    id.Reset(Storage::Int64);
    ColumnBuffer& name = p.Add("NAME").Own();
    name.Reset(Storage::Text);
    ColumnBuffer& kind = p.Add("KIND").Own();
    kind.Reset(Storage::Int64);
    Param& at = p.Add("AT_TIME");
    // AT_TIME is the only parameter given an explicit field type.
    at.SetType(ftTimeStamp);
    at.Own().Reset(Storage::DateTime);
    ColumnBuffer& amount = p.Add("AMOUNT").Own();
    amount.Reset(Storage::Double);
    ColumnBuffer& note = p.Add("NOTE").Own();
    note.Reset(Storage::Text);
    // main passes 2147483647 for array execution and 1 for one row per execute.
    c.SetArrayDmlSize(arrayDml);
    const auto start = std::chrono::steady_clock::now();
    const std::size_t block = 10000;
    // With rows = 25000 the blocks are rows 0 to 9999, 10000 to 19999 and 20000 to 24999.
    for (std::size_t from = 0; from < rows; from += block) {
        // Emptied before each block, so every Execute sends only that block's rows.
        for (ColumnBuffer* b : {&id, &name, &kind, &at.Own(), &amount, &note}) b->Clear();
        for (std::size_t r = from; r < std::min(rows, from + block); ++r) {
            id.AppendInt(static_cast<std::int64_t>(r));
            name.AppendBytes("Карта доступа " + std::to_string(r));
            kind.AppendInt(static_cast<std::int64_t>(r % 5));
            // The month is 1 to 12 and the day 1 to 28, so every date exists.
            at.Own().AppendInt(ToTicks(CivilDateTime{2020, 1 + static_cast<int>(r % 12), 1 + static_cast<int>(r % 28), 8, 30, 0, 0}));
            amount.AppendDouble(static_cast<double>(r) / 8);
            // NOTE is null in every third row: r = 0, 3, 6 and so on.
            if (r % 3 == 0) note.AppendNull();
            else note.AppendBytes("проход через дверь " + std::to_string(r % 97));
        }
        TransactionGuard tx(c);
        c.Execute("INSERT INTO BENCH_ARRAY (ID, NAME, KIND, AT_TIME, AMOUNT, NOTE) VALUES "
                  "(:ID, :NAME, :KIND, :AT_TIME, :AMOUNT, :NOTE)",
                  p);
        tx.Commit();
    }
    // Elapsed time starts after the DDL. main calls this only with rows > 0.
    return static_cast<double>(rows) / Seconds(start);
}

// Formats one value in PostgreSQL COPY text format. Null is \N, and text escapes backslash, tab,
// newline and carriage return. Bytes are written as \\x plus hex, which COPY reads back as bytea
// hex input \x...; for example, bytes 0x1f 0xa0 become \\x1fa0. Values that are not text go
// through ValueAsText.
std::string CopyText(const ColumnBuffer& b, std::size_t r, bool bytes) {
    if (b.IsNull(r)) return "\\N";
    std::string out;
    if (bytes) {
        static const char* hex = "0123456789abcdef";
        out = "\\\\x";
        for (unsigned char ch : b.Bytes(r)) {
            out += hex[ch >> 4];
            out += hex[ch & 15];
        }
        return out;
    }
    const std::string v = b.Kind() == Storage::Text ? std::string(b.Bytes(r)) : ValueAsText(b, r);
    for (char ch : v) {
        if (ch == '\\') out += "\\\\";
        else if (ch == '\t') out += "\\t";
        else if (ch == '\n') out += "\\n";
        else if (ch == '\r') out += "\\r";
        else out += ch;
    }
    return out;
}

void CopyFromFirebird(const std::string& fdb, Connection& pg, const std::string& copyFile) {
    RegisterFirebirdDriver();
    Connection fb("bench_source");
    ParamText fp;
    fp.Set("DriverID", "IB");
    fp.Set("Database", fdb);
    fp.Set("User_Name", "SYSDBA");
    fp.Set("CharacterSet", "WIN1251");
    fb.SetParams(fp);
    fb.Open();
    const char* ddl = "CREATE TABLE BENCH (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(60), KIND SMALLINT, "
                      "AT_TIME TIMESTAMP, AMOUNT DOUBLE PRECISION, NOTE TEXT, PIC BYTEA)";
    pg.Execute("DROP TABLE IF EXISTS BENCH");
    pg.Execute(ddl);
    // Array execution, as in InsertRate's array run.
    pg.SetArrayDmlSize(2147483647);
    const std::string select = "SELECT ID, NAME, KIND, AT_TIME, AMOUNT, NOTE, PIC FROM BENCH";
    const auto start = std::chrono::steady_clock::now();
    std::size_t rows = 0;
    double reading = 0;  // seconds in the Firebird fetches
    {
        auto cur = fb.OpenCursor(select);
        Block b;
        ParamList p;
        // Parameter names follow the SELECT's column order, because they are matched to the
        // block's columns by index.
        for (const char* n : {"ID", "NAME", "KIND", "AT_TIME", "AMOUNT", "NOTE", "PIC"}) p.Add(n);
        while (true) {
            const auto fetchStart = std::chrono::steady_clock::now();
            const std::size_t n = cur->Fetch(b, 10000);
            // Includes the final fetch that returns 0 rows.
            reading += Seconds(fetchStart);
            if (n == 0) break;
            // Redone after every fetch: each parameter takes the type of its cursor column and
            // refers to that block's data.
            for (std::size_t i = 0; i < p.Count(); ++i) {
                p.At(i).DeclareLike(b.Columns[i]);
                p.At(i).Refer(&b.Data[i]);
            }
            TransactionGuard tx(pg);
            pg.Execute("INSERT INTO BENCH (ID, NAME, KIND, AT_TIME, AMOUNT, NOTE, PIC) VALUES "
                       "(:ID, :NAME, :KIND, :AT_TIME, :AMOUNT, :NOTE, :PIC)",
                       p);
            tx.Commit();
            rows += n;
        }
    }
    // Total time; the inserting time printed below is this minus the fetch time.
    const double s = Seconds(start);
    std::printf("Firebird (embedded) -> PostgreSQL through ODBC: %zu rows in %.2f s = %.0f rows/s "
                "(reading %.2f s, inserting %.2f s)\n",
                rows, s, static_cast<double>(rows) / s, reading, s - reading);
    // The same rows as COPY text, for psql's \copy.
    if (copyFile.empty()) return;
    std::ofstream out(copyFile, std::ios::binary);
    // A second, untimed pass over the same table.
    auto cur = fb.OpenCursor(select);
    Block b;
    while (cur->Fetch(b, 10000) > 0)
        for (std::size_t r = 0; r < b.Rows(); ++r) {
            for (std::size_t c = 0; c < b.Data.size(); ++c) {
                if (c) out << '\t';
                // Column 6 is PIC, written as hex bytes.
                out << CopyText(b.Data[c], r, c == 6);
            }
            out << '\n';
        }
    // Leaves BENCH empty with the same columns, ready for run.sh's \copy of the file.
    pg.Execute("DROP TABLE BENCH");
    pg.Execute(ddl);
}

}  // namespace

int main(int argc, char** argv) {
    std::string pgEnv, myEnv, fdb, copyFile;
    std::size_t rows = 50000;
    // Options are read as name-value pairs. Unknown names are ignored, and so is a final argument
    // without a value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--pg") pgEnv = argv[i + 1];
        else if (a == "--mariadb") myEnv = argv[i + 1];
        else if (a == "--rows") rows = std::stoul(argv[i + 1]);
        else if (a == "--fdb") fdb = argv[i + 1];
        else if (a == "--copy-file") copyFile = argv[i + 1];
        else if (a == "--pg-advanced") pgAdvanced = argv[i + 1];
    }
    if (pgEnv.empty()) {
        std::fprintf(stderr, "usage: %s --pg ENV [--mariadb ENV] [--rows N] [--fdb SOURCE.fdb [--copy-file FILE]] [--pg-advanced KEYS]\n",
                     argv[0]);
        return 2;
    }
    try {
        RegisterOdbcDrivers();
        const auto pg = ReadEnv(pgEnv);
        Connection c("bench_pg");
        c.SetParams(ServerParams(pg, true, "postgres"));
        c.Open();
        // Each server is measured twice, array execution first and then one row per execute, on
        // the same connection.
        for (std::size_t dml : {std::size_t{2147483647}, std::size_t{1}})
            if (rows > 0)
                std::printf("PostgreSQL, %s: %.0f rows/s\n", dml == 1 ? "one row per execute" : "array execution",
                        InsertRate(c, rows, dml, "TEXT"));
        if (!myEnv.empty()) {
            const auto my = ReadEnv(myEnv);
            // Connects to the mysql database only to create and later drop trovix_bench. The
            // benchmark connection opens the new database, and it is closed before the drop.
            Connection admin("bench_my_admin");
            admin.SetParams(ServerParams(my, false, "mysql"));
            admin.Open();
            admin.Execute("CREATE DATABASE IF NOT EXISTS trovix_bench");
            Connection m("bench_my");
            m.SetParams(ServerParams(my, false, "trovix_bench"));
            m.Open();
            for (std::size_t dml : {std::size_t{2147483647}, std::size_t{1}})
                if (rows > 0)
                    std::printf("MariaDB, %s: %.0f rows/s\n", dml == 1 ? "one row per execute" : "array execution",
                            InsertRate(m, rows, dml, "LONGTEXT"));
            m.Close();
            admin.Execute("DROP DATABASE trovix_bench");
        }
        // The copy goes through c, the PostgreSQL connection to the database postgres.
        if (!fdb.empty()) CopyFromFirebird(fdb, c, copyFile);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
