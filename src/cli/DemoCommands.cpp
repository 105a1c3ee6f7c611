// trovix-cli demo: the embedded demo pair and the demo data generator.
//
//   trovix-cli demo create [DIR]   two embedded Firebird databases in DIR (default ./demo),
//                                  "demo_source" with demo rows and "demo_target" empty
//   trovix-cli demo fill CONFIG    demo rows into the empty product database of a configuration;
//                                  with --schema the product schema is made or completed there first
//                                  (any system: Firebird, MS SQL Server, Oracle)
//
// Progress goes to stderr, the summary to stdout.

#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include "cli/Commands.h"
#include "common/DataBaseUtils.h"
#include "db/Connection.h"
#include "dbmanager/DemoData.h"
#include "dbmanager/DemoSetup.h"
#include "velumbra/SchemaBuilder.h"
#include "velumbra/SchemaModel.h"

namespace trovix::cli {

namespace {

struct DemoArgs {
    std::string Dir = "demo";
    std::string Config;
    bool Schema = false;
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

// Makes or completes the product schema through the open connection with
// the product schema library; its error lines make the exception's text.
void BuildSchema(db::Connection& c, velumbra::System system, const std::string& config,
                 const std::function<void(const std::string&)>& progress) {
    std::string errors;
    const velumbra::RefreshResult r = velumbra::RefreshSchema(c, system, [&](int level, const std::string& message) {
        if (level <= velumbra::kLogError) errors += (errors.empty() ? "" : "; ") + message;
        // Objects are listed one by one at the info level.
        if (level < velumbra::kLogInfo) progress(message);
    });
    progress("The product schema of " + config + ": " + std::to_string(r.Created) + " objects made");
    if (r.Errors > 0)
        throw std::runtime_error("the product schema could not be built in " + config + " (" +
                                 std::to_string(r.Errors) + " objects failed): " + errors);
}

void RunFill(const DemoArgs& a) {
    demo::DemoOptions o = a.Data;
    o.Progress = ProgressPrinter();
    try {
        db::Connection c("demo_fill");
        DbKind kind = kDbKindUnknown;
        OpenConnectionByAlias(c, a.Config, false, kind);
        const velumbra::System system = velumbra::SystemOfKind(kind);
        if (a.Schema) BuildSchema(c, system, a.Config, o.Progress);
        const demo::DemoSummary s = demo::FillDemoData(c, system, o);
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
    fill->add_flag("--schema", args->Schema,
                   "First make or complete the product schema in the database with the product schema library");
    AddDataOptions(fill, args->Data);
    fill->callback([args] { RunFill(*args); });
}

}  // namespace trovix::cli
