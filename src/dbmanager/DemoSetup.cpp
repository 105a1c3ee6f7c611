/*
 * Builds the demo pair: a folder, two freshly created Firebird database files, their stored
 * configurations, the product schema in both through VelumbraLibrary, and demo rows in the source
 * only. CreateDemo runs these steps in that order, so a failure leaves the earlier steps done,
 * including the stored configurations. Progress lines reach the caller's callback through Say, and
 * only when one is set.
 */
#include "dbmanager/DemoSetup.h"

#include <filesystem>
#include <system_error>

#include "db/Connection.h"
#include "dbmanager/ConfigStore.h"
#include "dbmanager/VelumbraLibrary.h"
#include "platform/Settings.h"

namespace trovix::demo {

namespace {

namespace fs = std::filesystem;

void Say(const DemoSetupOptions& o, const std::string& line) {
    if (o.Progress) o.Progress(line);
}

// Makes an empty dialect 1 WIN1251 database at the path, replacing the file
// of an earlier run.
void MakeDatabase(const DemoSetupOptions& o, const fs::path& path, const ParamText& config) {
    std::error_code ec;
    // If the check itself fails, exists returns false with ec set, and the code goes on to create
    // the file.
    if (fs::exists(path, ec)) {
        Say(o, "Replacing " + path.string());
        // remove returns false without an error when the file is already gone; only a set ec
        // throws.
        if (!fs::remove(path, ec) && ec)
            throw DemoError("Cannot remove the earlier demo database " + path.string() + ": " + ec.message());
    } else {
        Say(o, "Creating " + path.string());
    }
    db::Connection c("demo_create");
    c.SetParams(config);
    // Opening with CreateDatabase set makes the file; the connection is closed at once because
    // only the file is needed.
    c.Params().Set("CreateDatabase", "Yes");
    c.Params().Set("PageSize", "8192");
    c.Open();
    c.Close();
}

// The schema through the product schema library; its error lines make the
// exception's text.
void RefreshSchema(const DemoSetupOptions& o, VelumbraLibrary& library, const ParamText& config,
                   const std::string& name) {
    std::string errors;
    const int rc = library.RefreshDatabase(config.Text(), 0, [&](int level, const std::string& message) {
        // Levels 1 and 2 count as errors; they are joined with "; " into the exception's text.
        if (level <= 2) errors += (errors.empty() ? "" : "; ") + message;
        // Objects are listed one by one at level 5; the demo shows the rest.
        if (level < 5 || message.rfind("The product schema", 0) == 0) Say(o, name + ": " + message);
    });
    if (rc != 0)
        throw DemoError("The product schema could not be built in " + name + " (result " + std::to_string(rc) +
                        "): " + errors);
}

}  // namespace

ParamText DemoConfig(const std::string& databasePath) {
    ParamText p;
    p.Append("DB_TYPE", "2");
    p.Append("DriverID", "IB");
    p.Append("Protocol", "Local");
    p.Append("Database", databasePath);
    p.Append("User_Name", "SYSDBA");
    p.SetKeepEmpty("Password", DefaultPassword());
    p.Append("CharacterSet", "WIN1251");
    p.Append("SQLDialect", "1");
    return p;
}

DemoSetupResult CreateDemo(const DemoSetupOptions& options) {
    std::error_code ec;
    // An empty Dir falls back to "demo", and the path is made absolute against the current folder.
    const fs::path dir = fs::absolute(options.Dir.empty() ? fs::path("demo") : fs::path(options.Dir), ec);
    if (ec) throw DemoError("Cannot resolve the folder " + options.Dir + ": " + ec.message());
    fs::create_directories(dir, ec);
    if (ec) throw DemoError("Cannot create the folder " + dir.string() + ": " + ec.message());

    DemoSetupResult result;
    result.SourcePath = (dir / kSourceFile).string();
    result.TargetPath = (dir / kTargetFile).string();
    const ParamText source = DemoConfig(result.SourcePath);
    const ParamText target = DemoConfig(result.TargetPath);

    MakeDatabase(options, result.SourcePath, source);
    MakeDatabase(options, result.TargetPath, target);
    // The configurations are stored before the schema is built, so they stay stored if a later
    // step throws.
    store::SetAliasParams(kSourceConfig, source.Text());
    store::SetAliasParams(kTargetConfig, target.Text());
    Say(options, std::string("Stored the configurations ") + kSourceConfig + " and " + kTargetConfig);

    {
        // The library object lives only in this block and ends before the fill connection opens.
        VelumbraLibrary library;
        RefreshSchema(options, library, source, kSourceConfig);
        RefreshSchema(options, library, target, kTargetConfig);
    }

    db::Connection c("demo_fill");
    c.SetParams(source);
    c.Open();
    DemoOptions data = options.Data;
    // A Progress set in the fill options wins; otherwise the setup's callback also gets the row
    // counts.
    if (!data.Progress) data.Progress = options.Progress;
    // Only the source is filled; the target keeps its schema and no rows.
    result.Summary = FillDemoData(c, velumbra::System::Firebird, data);
    c.Close();
    return result;
}

}  // namespace trovix::demo
