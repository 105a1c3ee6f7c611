// Prepares the databases of the long-run benchmark (bench/longrun/run.sh):
// 20 tables in source.fdb, the same tables empty in target.fdb.
//
//   BIG      N rows (2,000,000 by default) of INTEGER, VARCHAR(60),
//            SMALLINT, TIMESTAMP, DOUBLE PRECISION; in the target with a
//            secondary index and a trigger
//   BLOBS    M rows (200 by default) each with a binary blob of B MB (10)
//   T01..T18 1000 rows each of INTEGER and VARCHAR(60)
//
//   trovix_longrun_bench_setup --dir DIR [--rows N] [--blob-rows M] [--blob-mb B]
//
// Both databases are embedded files.

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "db/Connection.h"
#include "db/DateTime.h"
#include "db/drivers/firebird/FirebirdDriver.h"

using namespace trovix;
using namespace trovix::db;

namespace {

constexpr int kSmallTables = 18;
constexpr std::size_t kSmallRows = 1000;

std::string SmallName(int i) { return (i < 9 ? "T0" : "T") + std::to_string(i + 1); }

void Open(Connection& c, const std::string& file) {
    c.SetParams(ParamText("DriverID=IB\r\nUser_Name=SYSDBA\r\nCharacterSet=WIN1251\r\nSQLDialect=3\r\n"
                          "CreateDatabase=Yes\r\nPageSize=16384\r\nDatabase=" + file + "\r\n"));
    c.Open();
}

void CreateTables(Connection& c, bool target) {
    c.Execute("CREATE TABLE BIG (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(60), KIND SMALLINT, "
              "AT_TIME TIMESTAMP, AMOUNT DOUBLE PRECISION)");
    c.Execute("CREATE TABLE BLOBS (ID INTEGER NOT NULL PRIMARY KEY, DATA BLOB SUB_TYPE BINARY)");
    for (int i = 0; i < kSmallTables; ++i)
        c.Execute("CREATE TABLE " + SmallName(i) + " (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(60))");
    // The run sets the target's generator from the source's.
    c.Execute("CREATE GENERATOR GEN_BIG");
    if (!target) return;
    c.Execute("CREATE INDEX IX_BIG_NAME ON BIG (NAME)");
    c.Execute("CREATE TRIGGER BIG_BI FOR BIG BEFORE INSERT AS BEGIN IF (NEW.ID IS NULL) THEN "
              "NEW.ID = GEN_ID(GEN_BIG, 1); END");
    c.Execute("CREATE TRIGGER BLOBS_BI FOR BLOBS BEFORE INSERT AS BEGIN END");
}

// Rows [first, first + count) of a table of ID and NAME, and of BIG's other
// columns when `wide`.
void FillRows(Connection& c, const std::string& table, std::size_t first, std::size_t count, bool wide) {
    ParamList p;
    p.Add("ID").Own().Reset(Storage::Int64);
    p.Add("NAME").Own().Reset(Storage::Text);
    if (wide) {
        p.Add("KIND").Own().Reset(Storage::Int64);
        p.Add("AT_TIME").Own().Reset(Storage::DateTime);
        p.Add("AMOUNT").Own().Reset(Storage::Double);
    }
    const std::int64_t base = ToTicks({2024, 1, 1, 7, 0, 0, 0});
    for (std::size_t r = first; r < first + count; ++r) {
        p.At(0).Own().AppendInt(static_cast<std::int64_t>(r + 1));
        p.At(1).Own().AppendBytes("Пропуск " + std::to_string(r * 7919 % 1000003));
        if (!wide) continue;
        p.At(2).Own().AppendInt(static_cast<std::int64_t>(r % 300));
        p.At(3).Own().AppendInt(base + static_cast<std::int64_t>(r) * 13 * kTicksPerSecond);
        p.At(4).Own().AppendDouble(static_cast<double>(r % 100000) / 100.0);
    }
    c.Execute(wide ? "INSERT INTO " + table +
                         " (ID, NAME, KIND, AT_TIME, AMOUNT) VALUES (:ID, :NAME, :KIND, :AT_TIME, :AMOUNT)"
                   : "INSERT INTO " + table + " (ID, NAME) VALUES (:ID, :NAME)",
              p);
}

void FillSource(Connection& c, std::size_t rows, std::size_t blobRows, std::size_t blobBytes) {
    constexpr std::size_t kBatch = 20000;
    c.StartTransaction();
    for (std::size_t at = 0; at < rows; at += kBatch) FillRows(c, "BIG", at, std::min(kBatch, rows - at), true);
    for (int i = 0; i < kSmallTables; ++i) FillRows(c, SmallName(i), 0, kSmallRows, false);
    c.Execute("SET GENERATOR GEN_BIG TO " + std::to_string(rows));
    c.Commit();
    // One blob at a time, so that the setup itself holds one in memory.
    std::string bytes(blobBytes, '\0');
    for (std::size_t r = 0; r < blobRows; ++r) {
        for (std::size_t i = 0; i < bytes.size(); i += 4096) bytes[i] = static_cast<char>(r + i / 4096);
        ParamList p;
        p.Add("ID").Own().Reset(Storage::Int64);
        p.Add("DATA").Own().Reset(Storage::Bytes);
        p.At(0).Own().AppendInt(static_cast<std::int64_t>(r + 1));
        p.At(1).Own().AppendBytes(bytes);
        c.StartTransaction();
        c.Execute("INSERT INTO BLOBS (ID, DATA) VALUES (:ID, :DATA)", p);
        c.Commit();
    }
}

}  // namespace

int main(int argc, char** argv) {
    // --name value pairs over their defaults; --dir has none.
    std::map<std::string, std::string> args = {{"--rows", "2000000"}, {"--blob-rows", "200"}, {"--blob-mb", "10"}};
    for (int i = 1; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];
    const std::string dir = args["--dir"];
    if (dir.empty() || args.size() != 4) {
        std::fprintf(stderr, "usage: %s --dir DIR [--rows N] [--blob-rows M] [--blob-mb B]\n", argv[0]);
        return 2;
    }
    try {
        RegisterFirebirdDriver();
        Connection source("longrun_source"), target("longrun_target");
        Open(source, dir + "/source.fdb");
        CreateTables(source, false);
        FillSource(source, std::stoul(args["--rows"]), std::stoul(args["--blob-rows"]),
                   std::stoul(args["--blob-mb"]) << 20);
        source.Close();
        Open(target, dir + "/target.fdb");
        CreateTables(target, true);
        target.Close();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "trovix_longrun_bench_setup: %s\n", e.what());
        return 1;
    }
    return 0;
}
