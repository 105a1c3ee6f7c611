// Reading a registry file that holds many values in one key, as a store of
// many connection configurations does: the file is written once, then every
// iteration parses it anew (listing the names and reading the last value).
//   build/bin/trovix_registry_bench
// The time per value should stay flat from 10,000 to 100,000 values.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "platform/Registry.h"

using namespace trovix;

namespace {

std::string benchDir;

// A hive of `count` binary values of 40 bytes each, in the file's own syntax.
void WriteHive(const std::string& file, std::int64_t count) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\KVR\\DB]\r\n";
    for (std::int64_t i = 0; i < count; ++i) {
        out << "\"configuration " << i << "\"=hex:78,da";
        for (int b = 0; b < 38; ++b) out << ",5" << b % 10;
        out << "\r\n";
    }
}

void BM_ParseValues(benchmark::State& state) {
    const std::string file = benchDir + "/registry.reg";
    WriteHive(file, state.range(0));
    setenv("TROVIX_REGISTRY", file.c_str(), 1);
    const std::string last = "Configuration " + std::to_string(state.range(0) - 1);
    for (auto _ : state) {
        const auto key = RegKey::Open(RegRoot::CurrentUser, "Software\\KVR\\DB", false);
        auto names = key->ValueNames();
        auto value = key->ReadBinary(last);
        if (names.size() != static_cast<std::size_t>(state.range(0)) || !value)
            state.SkipWithError("the hive did not read back");
        benchmark::DoNotOptimize(names);
        benchmark::DoNotOptimize(value);
    }
    // Open, ValueNames and ReadBinary each parse the file once.
    state.SetItemsProcessed(state.iterations() * state.range(0) * 3);
}
BENCHMARK(BM_ParseValues)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    char tmpl[] = "/tmp/trovix-registry-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    benchDir = tmpl;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(benchDir);
    return 0;
}
