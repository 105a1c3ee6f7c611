// Prepares the databases of the whole-transfer benchmark (bench/transfer/run.sh):
//
//   source.fdb  table BENCH with N rows of the array-insert benchmark's shape
//               (INTEGER, VARCHAR(60), SMALLINT, TIMESTAMP, DOUBLE PRECISION,
//               BLOB text, BLOB binary with about 2 KB in a fifth of the rows,
//               some nulls), and BENCH_T: the same table empty, with the
//               secondary index and the trigger, for the in-engine copy
//               INSERT INTO BENCH_T SELECT * FROM BENCH;
//   target.fdb  table BENCH empty, with the secondary index and the trigger.
//
//   trovix_transfer_bench_setup --dir DIR [--rows 200000]
//
// Both databases are embedded files; run.sh copies them afresh before every
// measured turn.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "db/Connection.h"
#include "db/DateTime.h"
#include "db/drivers/firebird/FirebirdDriver.h"

using namespace trovix;
using namespace trovix::db;

namespace {

// Create is the only caller here, and it adds the keys for making a new file on top of these.
ParamText Params(const std::string& file) {
    ParamText p;
    p.Set("DriverID", "IB");
    p.Set("Database", file);
    p.Set("User_Name", "SYSDBA");
    p.Set("CharacterSet", "WIN1251");
    p.Set("SQLDialect", "3");
    return p;
}

// The same column shape under any table name; the key constraint takes the table's name, so BENCH
// and BENCH_T get PK_BENCH and PK_BENCH_T and do not clash in one database.
std::string Table(const std::string& name) {
    return "CREATE TABLE " + name +
           " (ID INTEGER NOT NULL, NAME VARCHAR(60), KIND SMALLINT, AT_TIME TIMESTAMP, AMOUNT DOUBLE PRECISION, "
           "NOTE BLOB SUB_TYPE TEXT, PIC BLOB SUB_TYPE BINARY, CONSTRAINT PK_" + name + " PRIMARY KEY (ID))";
}

// The trigger draws an ID from the table's generator only when the inserted row gives none, so
// rows that carry an ID keep it and leave the generator untouched.
void Extras(Connection& c, const std::string& name) {
    c.Execute("CREATE INDEX IX_" + name + "_NAME ON " + name + " (NAME)");
    c.Execute("CREATE GENERATOR GEN_" + name);
    c.Execute("CREATE TRIGGER " + name + "_BI FOR " + name +
              " BEFORE INSERT AS BEGIN IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(GEN_" + name + ", 1); END");
}

// Opening with CreateDatabase set makes the file and leaves the connection open, ready for the DDL
// that follows.
Connection& Create(Connection& c, const std::string& file) {
    ParamText p = Params(file);
    p.Set("CreateDatabase", "Yes");
    p.Set("PageSize", "8192");
    c.SetParams(p);
    c.Open();
    return c;
}

// All rows go in through one transaction, committed once at the end, as array inserts of up to
// kBlock rows each; with a fixed seed every run builds the same data.
void Fill(Connection& c, std::size_t rows) {
    unsigned x = 12345;
    auto next = [&x] {
        // A linear congruential step from a fixed seed; (x >> 8) & 0xFFFFFF keeps bits 8 to 31, so
        // each value lies in 0 to 16777215.
        x = x * 1103515245u + 12345u;
        return (x >> 8) & 0xFFFFFF;
    };
    const std::string words[] = {"Иванов", "Petrov", "Сидорова", "Door", "Турникет", "Gate 7", "Проходная"};
    // Row r's time is base plus r * 37 seconds, plus (next() % 10000) * 1000 ticks of jitter.
    const std::int64_t base = ToTicks({2021, 3, 1, 8, 0, 0, 0});
    const std::size_t kBlock = 20000;
    std::string buf;
    c.StartTransaction();
    // The last block is short: rows 50000 gives blocks of 20000, 20000 and 10000.
    for (std::size_t at = 0; at < rows; at += kBlock) {
        ParamList p;
        // The buffers below are taken by position 0 to 6, so this order must match them.
        for (const char* n : {"ID", "NAME", "KIND", "AT_TIME", "AMOUNT", "NOTE", "PIC"}) p.Add(n);
        ColumnBuffer& id = p.At(0).Own();
        ColumnBuffer& name = p.At(1).Own();
        ColumnBuffer& kind = p.At(2).Own();
        ColumnBuffer& when = p.At(3).Own();
        ColumnBuffer& amount = p.At(4).Own();
        ColumnBuffer& note = p.At(5).Own();
        ColumnBuffer& pic = p.At(6).Own();
        id.Reset(Storage::Int64);
        name.Reset(Storage::Text);
        kind.Reset(Storage::Int64);
        when.Reset(Storage::DateTime);
        amount.Reset(Storage::Double);
        note.Reset(Storage::Text);
        pic.Reset(Storage::Bytes);
        for (std::size_t r = at; r < std::min(rows, at + kBlock); ++r) {
            // IDs run from 1 to rows, which is why main sets GEN_BENCH to rows afterwards.
            id.AppendInt(static_cast<std::int64_t>(r + 1));
            name.AppendBytes(words[r % 7] + " " + std::to_string(r));
            kind.AppendInt(static_cast<std::int64_t>(r % 300));
            when.AppendInt(base + static_cast<std::int64_t>(r) * 37 * kTicksPerSecond + (next() % 10000) * 1000);
            amount.AppendDouble(static_cast<double>(next() % 1000000) / 100.0);
            // Rows with r % 5 == 4 get a null NOTE. The others get whole words each followed by a
            // space until the text reaches n (20 to 399), so it may run one word past n.
            if (r % 5 == 4) {
                note.AppendNull();
            } else {
                buf.clear();
                const std::size_t n = 20 + next() % 380;
                while (buf.size() < n) buf += words[next() % 7] + ' ';
                note.AppendBytes(buf);
            }
            // Rows with r % 10 == 9 get a null PIC, and these always have r % 5 == 4. So the fifth
            // of rows with r % 5 == 0 keep their 1800 to 2299 bytes, and the rest get 100 to 599.
            if (r % 10 == 9) {
                pic.AppendNull();
            } else {
                const std::size_t n = r % 5 == 0 ? 1800 + next() % 500 : 100 + next() % 500;
                buf.resize(n);
                for (char& ch : buf) ch = static_cast<char>(next());
                pic.AppendBytes(buf);
            }
        }
        // One execution per block, with each buffer sent as that column's array of values.
        c.Execute("INSERT INTO BENCH (ID, NAME, KIND, AT_TIME, AMOUNT, NOTE, PIC) VALUES "
                  "(:ID, :NAME, :KIND, :AT_TIME, :AMOUNT, :NOTE, :PIC)",
                  p);
    }
    c.Commit();
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir;
    std::size_t rows = 200000;
    // Options are read in pairs, so a last option with no value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--dir") dir = argv[i + 1];
        else if (a == "--rows") rows = std::stoul(argv[i + 1]);
    }
    if (dir.empty()) {
        std::fprintf(stderr, "usage: %s --dir DIR [--rows N]\n", argv[0]);
        return 2;
    }
    try {
        RegisterFirebirdDriver();
        {
            // BENCH in source.fdb has no index or trigger, so the fill goes in without them; only
            // BENCH_T gets the extras, for the in-engine copy.
            Connection s("bench_source");
            Create(s, dir + "/source.fdb");
            s.Execute(Table("BENCH"));
            s.Execute("CREATE GENERATOR GEN_BENCH");
            s.Execute(Table("BENCH_T"));
            Extras(s, "BENCH_T");
            Fill(s, rows);
            // The generator then stands at the last filled ID, so a generated ID follows it: rows
            // 200000 makes the next one 200001.
            s.Execute("SET GENERATOR GEN_BENCH TO " + std::to_string(rows));
            s.Close();
        }
        {
            // target.fdb's BENCH starts empty with a fresh generator.
            Connection t("bench_target");
            Create(t, dir + "/target.fdb");
            t.Execute(Table("BENCH"));
            Extras(t, "BENCH");
            t.Close();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "trovix_transfer_bench_setup: %s\n", e.what());
        return 1;
    }
    return 0;
}
