// Firebird array-insert benchmark: 200000 rows of a table with INTEGER,
// VARCHAR(60), SMALLINT, TIMESTAMP, DOUBLE PRECISION, BLOB SUB_TYPE TEXT and
// binary BLOB columns (a fifth of the binary blobs around 2 KB, some nulls),
// written by the driver's array execution (EXECUTE BLOCK) and by a prepared
// single-row INSERT executed once per row, each in one transaction; then read
// back in blocks with inline blobs and through the blob calls.
//
//   trovix_fbinsert_bench --database /tmp/x.fdb                  (embedded)
//   trovix_fbinsert_bench --database /tmp/x.fdb --server 127.0.0.1 --port 3050 --password pw
//   options: --rows N, --block-rows 50,100,200, --inline-limits 4096,8192,
//            --read-inline-limits 8192,1, --skip-per-row, --blocks-of N, --repeat N
//
// Prints one line per run: method, rows, seconds, rows/s.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "db/Connection.h"
#include "db/DateTime.h"
#include "db/DbError.h"
#include "db/drivers/firebird/FirebirdDriver.h"
#include "db/drivers/firebird/FirebirdConnection.h"
#include "platform/Text.h"

using namespace trovix;
using namespace trovix::db;

namespace {

// Each round makes one array run for every pair of InlineLimits and BlockRows values, one read for
// every ReadInlineLimits value, and one single-row run unless PerRow is cleared.
struct Options {
    std::string Database;
    std::string Server;
    std::string Port;
    std::string Password;
    std::size_t Rows = 200000;
    std::size_t BlocksOf = 100000;  // rows per Execute call, as a transfer hands them over
    std::vector<std::size_t> BlockRows = {100};
    std::vector<std::size_t> InlineLimits = {8192};
    std::vector<std::size_t> ReadInlineLimits = {8192, 1};
    bool PerRow = true;
    int Repeat = 1;
};

// Splits on commas and skips empty parts, so "50,,100," gives {50, 100}. std::stoul throws on a
// part that is not a number.
std::vector<std::size_t> ParseList(const std::string& s) {
    std::vector<std::size_t> v;
    std::size_t at = 0;
    // The `<=` lets the part after a final comma be visited. For "8192,1": the comma at 4 gives
    // "8192", at becomes 5, then "1" is read with no further comma and the loop breaks.
    while (at <= s.size()) {
        const std::size_t comma = s.find(',', at);
        const std::string part = s.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        if (!part.empty()) v.push_back(std::stoul(part));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return v;
}

// Seven buffers in the INSERT's column order. BlobBytes adds up the bytes of the non-null NOTE and
// PIC values, for the size line that main prints.
struct Data {
    ColumnBuffer Id{Storage::Int64}, Name{Storage::Text}, Kind{Storage::Int64}, At{Storage::DateTime},
        Amount{Storage::Double}, Note{Storage::Text}, Pic{Storage::Bytes};
    std::size_t BlobBytes = 0;
};

Data MakeData(std::size_t rows) {
    Data d;
    // The fixed seed makes every run generate the same rows.
    unsigned x = 12345;
    // A linear congruential step. Unsigned overflow wraps modulo 2^32, and the lambda returns bits
    // 8 to 31, a value from 0 to 16777215.
    auto next = [&x] {
        x = x * 1103515245u + 12345u;
        return (x >> 8) & 0xFFFFFF;
    };
    const std::string words[] = {"Иванов", "Petrov", "Сидорова", "Door", "Турникет", "Gate 7", "Проходная"};
    std::string buf;
    const std::int64_t base = ToTicks({2021, 3, 1, 8, 0, 0, 0});
    for (std::size_t r = 0; r < rows; ++r) {
        d.Id.AppendInt(static_cast<std::int64_t>(r + 1));
        // r = 8 gives words[1] followed by " 8".
        d.Name.AppendBytes(words[r % 7] + " " + std::to_string(r));
        d.Kind.AppendInt(static_cast<std::int64_t>(r % 300));
        // Rows are 37 seconds apart from the base time, plus (next() % 10000) * 1000 ticks.
        d.At.AppendInt(base + static_cast<std::int64_t>(r) * 37 * kTicksPerSecond + (next() % 10000) * 1000);
        d.Amount.AppendDouble(static_cast<double>(next() % 1000000) / 100.0);
        // Text blob in 80 % of the rows: 20 to 400 characters.
        if (r % 5 == 4) {
            d.Note.AppendNull();
        } else {
            buf.clear();
            // n is 20 to 399. The loop appends whole words until the length reaches n, so a value
            // can end up longer than n.
            const std::size_t n = 20 + next() % 380;
            while (buf.size() < n) buf += words[next() % 7] + ' ';
            d.Note.AppendBytes(buf);
            d.BlobBytes += buf.size();
        }
        // Binary blob in 90 % of the rows: a fifth about 2 KB, the rest 100 to 600 bytes.
        if (r % 10 == 9) {
            d.Pic.AppendNull();
        } else {
            // Rows with r % 5 == 0 get 1800 to 2299 bytes, the others 100 to 599. Those rows have
            // r % 10 of 0 or 5, so they are never among the r % 10 == 9 nulls. For example, r = 0,
            // 5 and 10 are large, while r = 9 and 19 are null.
            const std::size_t n = r % 5 == 0 ? 1800 + next() % 500 : 100 + next() % 500;
            buf.resize(n);
            // Only the low 8 bits of each value are kept.
            for (char& c : buf) c = static_cast<char>(next());
            d.Pic.AppendBytes(buf);
            d.BlobBytes += n;
        }
    }
    return d;
}

// Server and Port are set only when a server is given. Without them the connection is the embedded
// one that main labels "embedded". Password is also set only when it is not empty.
ParamText Params(const Options& o) {
    ParamText p;
    p.Set("DriverID", "IB");
    p.Set("Database", o.Database);
    p.Set("User_Name", "SYSDBA");
    if (!o.Password.empty()) p.Set("Password", o.Password);
    if (!o.Server.empty()) {
        p.Set("Server", o.Server);
        p.Set("Port", o.Port);
    }
    p.Set("CharacterSet", "WIN1251");
    p.Set("SQLDialect", "3");
    return p;
}

const char* kCreate =
    "CREATE TABLE BENCH (ID INTEGER NOT NULL, NAME VARCHAR(60), KIND SMALLINT, AT_TIME TIMESTAMP, "
    "AMOUNT DOUBLE PRECISION, NOTE BLOB SUB_TYPE TEXT, PIC BLOB SUB_TYPE BINARY)";
const char* kInsert =
    "INSERT INTO BENCH (ID, NAME, KIND, AT_TIME, AMOUNT, NOTE, PIC) VALUES "
    "(:Val_ID, :Val_NAME, :Val_KIND, :Val_AT_TIME, :Val_AMOUNT, :Val_NOTE, :Val_PIC)";

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU time of this process (all threads; embedded, the engine's work too):
// steadier than wall time on a shared machine whose disk others use.
double CpuNow() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Insert and Read set this just before their timed part. Report prints the CPU time spent since
// then, so Report has to follow its run before another run resets it.
double g_cpuStart = 0;

// rows/s is rows divided by the wall seconds passed in.
void Report(const std::string& method, std::size_t rows, double secs) {
    std::printf("%-58s %8zu rows %8.2f s %10.0f rows/s  (cpu here %.2f s)\n", method.c_str(), rows, secs,
                static_cast<double>(rows) / secs, CpuNow() - g_cpuStart);
    std::fflush(stdout);
}

// Drops and recreates the table so every run starts empty. This needs the table to exist, which
// main ensures by creating it with the database.
double Insert(Connection& c, const Data& d, const Options& o) {
    c.Execute("DROP TABLE BENCH");
    c.Execute(kCreate);
    ParamList params;
    params.Add("Val_ID").Refer(&d.Id);
    params.Add("Val_NAME").Refer(&d.Name);
    params.Add("Val_KIND").Refer(&d.Kind);
    params.Add("Val_AT_TIME").Refer(&d.At);
    params.Add("Val_AMOUNT").Refer(&d.Amount);
    params.Add("Val_NOTE").Refer(&d.Note);
    params.Add("Val_PIC").Refer(&d.Pic);
    // Indices follow the order of Add: 5 is Val_NOTE and 6 is Val_PIC.
    params.At(5).SetType(ftMemo);
    params.At(6).SetType(ftBlob);
    // Timing starts after the DDL, so it covers the transaction, the inserts and the commit.
    const double t0 = Now();
    g_cpuStart = CpuNow();
    c.StartTransaction();
    // Hands the rows over in blocks of BlocksOf, passing each block's first row as the last
    // argument. Rows 250000 with BlocksOf 100000 makes three calls: 100000 rows at 0, 100000 at
    // 100000, and 50000 at 200000.
    for (std::size_t at = 0; at < o.Rows; at += o.BlocksOf)
        c.Execute(kInsert, params, std::min(o.BlocksOf, o.Rows - at), at);
    c.Commit();
    return Now() - t0;
}

void Read(Connection& c, std::size_t inlineLimit, std::size_t expectRows, const std::string& where) {
    CursorOptions options;
    options.InlineBlobLimit = inlineLimit;
    const double t0 = Now();
    g_cpuStart = CpuNow();
    auto cur = c.OpenCursor("SELECT ID, NAME, KIND, AT_TIME, AMOUNT, NOTE, PIC FROM BENCH", {}, options);
    Block b;
    std::size_t rows = 0, bytes = 0;
    // Fetches up to 100000 rows per block until Fetch returns 0.
    while (std::size_t n = cur->Fetch(b, 100000)) {
        rows += n;
        // Takes the bytes of NOTE and PIC in every row, so getting the blob values is part of the
        // timed read.
        for (std::size_t r = 0; r < n; ++r) bytes += b.Data[5].Bytes(r).size() + b.Data[6].Bytes(r).size();
    }
    cur->Close();
    const double secs = Now() - t0;
    // A row-count mismatch is only printed; the run is still reported.
    if (rows != expectRows) std::fprintf(stderr, "read %zu rows, expected %zu\n", rows, expectRows);
    Report(where + " read, blocks of 100000, inline blobs <= " + std::to_string(inlineLimit) + " B", rows, secs);
    (void)bytes;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument as the option's value and exits with 2 if there is none.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--database") o.Database = value();
        else if (a == "--server") o.Server = value();
        else if (a == "--port") o.Port = value();
        else if (a == "--password") o.Password = value();
        else if (a == "--rows") o.Rows = std::stoul(value());
        else if (a == "--blocks-of") o.BlocksOf = std::stoul(value());
        else if (a == "--block-rows") o.BlockRows = ParseList(value());
        else if (a == "--inline-limits") o.InlineLimits = ParseList(value());
        else if (a == "--read-inline-limits") o.ReadInlineLimits = ParseList(value());
        else if (a == "--skip-per-row") o.PerRow = false;
        else if (a == "--repeat") o.Repeat = std::stoi(value());
        else {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
    }
    if (o.Database.empty()) {
        std::fprintf(stderr, "usage: %s --database FILE [--server HOST --port PORT --password PW] ...\n", argv[0]);
        return 2;
    }
    // The environment variable is used only when --password was not given.
    if (o.Password.empty())
        if (const char* pw = std::getenv("TROVIX_FB_PASSWORD")) o.Password = pw;
    const std::string where = o.Server.empty() ? "embedded" : "TCP";
    try {
        // Registers the driver before any connection with DriverID IB is opened.
        RegisterFirebirdDriver();
        {
            // A separate scope, so this connection is done before the benchmark connection opens.
            // It creates the database and BENCH, so the first Insert's DROP TABLE has a table to
            // drop.
            Connection create("bench_create");
            ParamText p = Params(o);
            p.Set("CreateDatabase", "Yes");
            create.SetParams(p);
            create.Open();
            create.Execute(kCreate);
        }
        Connection c("bench");
        c.SetParams(Params(o));
        c.Open();
        // A pointer dynamic_cast yields null if the driver is of another type. The block-row and
        // inline-limit settings are reached only through this pointer.
        auto* fb = dynamic_cast<firebird::FirebirdConnection*>(c.Driver());

        const double g0 = Now();
        // Generated once, outside every timing, and shared by all runs and rounds.
        const Data d = MakeData(o.Rows);
        std::printf("%s: %zu rows, %.1f MB of blob data (generated in %.1f s)\n", where.c_str(), o.Rows,
                    static_cast<double>(d.BlobBytes) / 1e6, Now() - g0);

        // Runs alternate between the methods so that the load of a shared
        // machine falls on all of them alike.
        for (int round = 0; round < o.Repeat; ++round) {
            for (std::size_t limit : o.InlineLimits)
                for (std::size_t rowsPerBlock : o.BlockRows) {
                    fb->SetBlockRows(rowsPerBlock);
                    fb->SetInlineInsertLimit(limit);
                    // The largest int as the array DML size selects array execution; 1 below
                    // selects one row per execute, as the report labels say.
                    c.SetArrayDmlSize(2147483647);
                    const double secs = Insert(c, d, o);
                    Report(where + " array execution, " + std::to_string(rowsPerBlock) + " rows/block, blobs <= " +
                               std::to_string(limit) + " B as text",
                           o.Rows, secs);
                }
            // Reads the rows left by the last array run of this round.
            for (std::size_t limit : o.ReadInlineLimits) Read(c, limit, o.Rows, where);
            if (o.PerRow) {
                c.SetArrayDmlSize(1);
                const double secs = Insert(c, d, o);
                Report(where + " prepared single-row INSERT, one row per execute", o.Rows, secs);
            }
        }
        c.Close();
        {
            // Drops the database after the benchmark connection is closed.
            Connection drop("bench_drop");
            ParamText p = Params(o);
            p.Set("DropDatabase", "Yes");
            drop.SetParams(p);
            drop.Open();
        }
    } catch (const DbError& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}
