// trovix-cli demo: the embedded demo pair and the demo data generator.
//
//   trovix-cli demo create [DIR]   two embedded Firebird databases in DIR (default ./demo),
//                                  "demo_source" with demo rows and "demo_target" empty
//   trovix-cli demo fill CONFIG    demo rows into the empty product database of a configuration
//
// Progress goes to stderr, the summary to stdout.

#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>

#include "cli/Commands.h"
#include "common/DataBaseUtils.h"
#include "db/Connection.h"
#include "dbmanager/DemoData.h"
#include "dbmanager/DemoSetup.h"
#include "velumbra/SchemaModel.h"

namespace trovix::cli {

namespace {

struct DemoArgs {
    std::string Dir = "demo";
    std::string Config;
    demo::DemoOptions Data;
};

void AddDataOptions(CLI::App* cmd, demo::DemoOptions& o) {
    cmd->add_option("--cards", o.Cards, "Cards, most of them with a JPEG photo")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    cmd->add_option("--clients", o.Clients, "Card holders")->check(CLI::NonNegativeNumber)->capture_default_str();
    cmd->add_option("--events", o.Events, "Pass events over five months")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    cmd->add_option("--seed", o.Seed, "Seed of the generator: the same seed gives the same rows")
        ->capture_default_str();
}

// Progress lines on stderr with the seconds since the start.
std::function<void(const std::string&)> ProgressPrinter() {
    const auto start = std::chrono::steady_clock::now();
    return [start](const std::string& line) {
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "[%7.1f s] ", s);
        std::cerr << stamp << line << std::endl;
    };
}

void PrintSummary(const demo::DemoSummary& s) {
    std::size_t total = 0;
    for (const auto& t : s.Tables) {
        std::printf("  %-16s %10zu rows\n", t.Table.c_str(), t.Rows);
        total += t.Rows;
    }
    std::printf("  %-16s %10zu rows\n", "total", total);
    if (s.Photos > 0)
        std::printf("  %zu photos, %.1f MB, the largest %zu bytes\n", s.Photos, s.PhotoBytes / 1048576.0,
                    s.LargestPhoto);
}

void RunCreate(const DemoArgs& a) {
    demo::DemoSetupOptions o;
    o.Dir = a.Dir;
    o.Data = a.Data;
    o.Progress = ProgressPrinter();
    try {
        const demo::DemoSetupResult r = demo::CreateDemo(o);
        std::printf("Source: %s (configuration %s)\n", r.SourcePath.c_str(), demo::kSourceConfig);
        PrintSummary(r.Summary);
        std::printf("Target: %s (configuration %s), the same schema without rows\n", r.TargetPath.c_str(),
                    demo::kTargetConfig);
    } catch (const std::exception& e) {
        std::cerr << "trovix-cli: demo create: " << e.what() << "\n";
        ExitWith(kExitFailed);
    }
}

void RunFill(const DemoArgs& a) {
    demo::DemoOptions o = a.Data;
    o.Progress = ProgressPrinter();
    try {
        db::Connection c("demo_fill");
        DbKind kind = kDbKindUnknown;
        OpenConnectionByAlias(c, a.Config, false, kind);
        const demo::DemoSummary s = demo::FillDemoData(c, velumbra::SystemOfKind(kind), o);
        c.Close();
        std::printf("Filled %s:\n", a.Config.c_str());
        PrintSummary(s);
    } catch (const std::exception& e) {
        std::cerr << "trovix-cli: demo fill: " << e.what() << "\n";
        ExitWith(kExitFailed);
    }
}

}  // namespace

void AddDemoCommands(CLI::App& app) {
    auto args = std::make_shared<DemoArgs>();
    CLI::App* demo = app.add_subcommand("demo", "The embedded demo databases and the demo data generator");
    demo->require_subcommand(1);

    CLI::App* create = demo->add_subcommand(
        "create", "Create (or make anew) two embedded Firebird databases in DIR with the product schema: "
                  "demo_source.fdb with demo rows and demo_target.fdb without rows, stored as the "
                  "configurations \"demo_source\" and \"demo_target\"");
    create->add_option("DIR", args->Dir, "Folder of the two database files")->capture_default_str();
    AddDataOptions(create, args->Data);
    create->callback([args] { RunCreate(*args); });

    CLI::App* fill = demo->add_subcommand(
        "fill", "Fill the empty product database of a stored configuration with demo rows: Cyrillic names, "
                "cards with JPEG photos, door rights, events over several months");
    fill->add_option("CONFIG", args->Config, "Name of the stored configuration")->required();
    AddDataOptions(fill, args->Data);
    fill->callback([args] { RunFill(*args); });
}

}  // namespace trovix::cli
