// Costs of the logger and of the query wrapper on the transfer's hot path.
// Runs in a private registry and program folder (a temporary folder):
//   build/bin/trovix_common_bench
// The wrapper's block execution is measured against the same array execution
// sent straight to the connection; the difference is what the wrapper adds
// per block.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include "common/Logger.h"
#include "common/Loggers.h"
#include "common/UniversalQuery.h"
#include "db/Connection.h"
#include "db/testing/RecordingDriver.h"
#include "platform/Folders.h"
#include "platform/Registry.h"

using namespace trovix;

namespace {

// Set once in main to the temporary folder made by mkdtemp, before any benchmark runs; SwitchOn
// creates its empty log files there, and main removes the folder with everything in it at the end.
std::string benchDir;

// Writes three logging values for one log file name under the current user's registry key and
// creates an empty file of that name in benchDir. Every caller runs it before the matching logger
// is constructed or Loggers::Start is called.
void SwitchOn(const std::string& file, std::uint32_t level, std::uint32_t mode) {
    auto key = RegKey::Open(RegRoot::CurrentUser, "Software\\KVR\\Logging\\" + file, true);
    key->WriteDWord("MaxLevel", level);
    key->WriteDWord("Mode", mode);
    key->WriteDWord("LimRecs", 0);
    // The unnamed stream is closed at the end of this statement, so only an empty file is left;
    // trunc empties a file already there.
    std::ofstream(benchDir + "/" + file, std::ios::trunc);
}

// notdue.log gets no values from SwitchOn, unlike the files of the other logger benchmark.
void BM_RecordNotDue(benchmark::State& state) {
    TLogger log("notdue.log");
    for (auto _ : state) benchmark::DoNotOptimize(log.WriteRecord(5, "not written"));
}
BENCHMARK(BM_RecordNotDue);

void BM_RecordWritten(benchmark::State& state) {
    // The mode comes from the Arg list below: 5 or 7. For the label, 5 & 2 is 0, giving
    // "buffered", and 7 & 2 is 2, giving "write-through".
    const int mode = static_cast<int>(state.range(0));
    const std::string file = "written" + std::to_string(mode) + ".log";
    // MaxLevel 10 is above the record level 5 used in the loop.
    SwitchOn(file, 10, static_cast<std::uint32_t>(mode));
    TLogger log(file);
    const std::string text(120, 'x');
    for (auto _ : state) benchmark::DoNotOptimize(log.WriteRecord(5, text));
    state.SetLabel(mode & 2 ? "write-through" : "buffered");
}
BENCHMARK(BM_RecordWritten)->Arg(5)->Arg(7);

// Runs on a fresh query that was never bound or given SQL, so only the call itself is timed.
void BM_QueryEofCheck(benchmark::State& state) {
    TUniversalQuery q;
    for (auto _ : state) benchmark::DoNotOptimize(q.QueryEof());
}
BENCHMARK(BM_QueryEofCheck);

// One array execution of a block of range(0) rows: through the wrapper
// (traced at level 9, so the "!EXEC" line is written) or straight to the
// connection.
struct BlockSetup {
    // Declared before conn, so conn is destroyed first and the driver after it, since members are
    // destroyed in reverse order.
    std::unique_ptr<db::recording::ScopedRecordingDriver> driver;
    std::unique_ptr<db::Connection> conn;
    db::ColumnBuffer ids{Storage::Int64};
    db::ColumnBuffer names{Storage::Text};

    explicit BlockSetup(std::size_t rows) {
        driver = std::make_unique<db::recording::ScopedRecordingDriver>("BENCH");
        driver->Script().SetRecordParamValues(false);
        conn = std::make_unique<db::Connection>("BENCHDB");
        // DriverID=BENCH names the driver registered on the line above.
        conn->SetParams(ParamText("DB_TYPE=4\r\nDriverID=BENCH"));
        conn->Open();
        // For rows = 3 the buffers hold 0, 1, 2 and "name 0", "name 1", "name 2".
        for (std::size_t i = 0; i < rows; ++i) {
            ids.AppendInt(static_cast<std::int64_t>(i));
            names.AppendBytes("name " + std::to_string(i));
        }
    }
};

constexpr const char* kInsert = "insert into T(\"ID\",\"NAME\") values (:Val_ID,:Val_NAME)";

void BM_ExecArrayWrapper(benchmark::State& state) {
    const auto rows = static_cast<std::size_t>(state.range(0));
    BlockSetup s(rows);
    // Declared after s, so q is destroyed before the buffers its parameters refer to.
    TUniversalQuery q;
    q.BindConnection("BENCHDB");
    q.SetSQL(kInsert);
    q.ParamByName("Val_ID").Refer(&s.ids);
    q.ParamByName("Val_NAME").Refer(&s.names);
    for (auto _ : state) {
        q.ExecArray(rows);
        // Emptied after every execution, so the recorded events do not build up over the run; the
        // direct benchmark does the same, which keeps the two comparable.
        s.driver->Script().ClearEvents();
    }
    // Items are rows, so the reported rate is rows per second: 200 iterations of 1000 rows count
    // as 200000 items.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows));
}
BENCHMARK(BM_ExecArrayWrapper)->Arg(1000)->Arg(100000);

void BM_ExecArrayDirect(benchmark::State& state) {
    const auto rows = static_cast<std::size_t>(state.range(0));
    BlockSetup s(rows);
    db::ParamList params;
    params.Add("Val_ID").Refer(&s.ids);
    params.Add("Val_NAME").Refer(&s.names);
    for (auto _ : state) {
        s.conn->Execute(kInsert, params, rows);
        s.driver->Script().ClearEvents();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows));
}
BENCHMARK(BM_ExecArrayDirect)->Arg(1000)->Arg(100000);

}  // namespace

int main(int argc, char** argv) {
    // mkdtemp overwrites the XXXXXX in place, so the template must be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/trovix-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    benchDir = pattern;
    // Set before anything reads the registry or program folder, with overwrite on, so an existing
    // environment is never used.
    setenv("TROVIX_REGISTRY", (benchDir + "/registry.reg").c_str(), 1);
    setenv("TROVIX_HOME", benchDir.c_str(), 1);
    SwitchOn(ProgramName() + "_sql.log", 9, 5);
    // Started after the SQL log's settings exist and stopped before the folder holding the logs is
    // removed.
    Loggers::Start();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Loggers::Stop();
    std::filesystem::remove_all(benchDir);
    return 0;
}
