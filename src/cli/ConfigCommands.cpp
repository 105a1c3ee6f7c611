// "config": list, show, set, delete and test stored connection configurations;
// "import": configurations from the aliases of an older BDE configuration file.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "common/DataBaseUtils.h"
#include "common/Strings.h"
#include "db/ConnStringText.h"
#include "db/Connection.h"
#include "dbmanager/BdeConfig.h"
#include "dbmanager/ConfigStore.h"
#include "dbmanager/ImportSettings.h"
#include "platform/ParamText.h"
#include "platform/Text.h"

namespace trovix::cli {

namespace {

// Wraps the text in double quotes as it is, with no escaping, for messages.
std::string Quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

// Refuses a name that the store would silently ignore.
void RequireName(const std::string& name) {
    // A name of only whitespace counts as empty and ends the command with kExitUsage.
    if (Trim(name).empty()) {
        std::cerr << "trovix-cli: the configuration name is empty; give a name with at least one "
                     "visible character.\n";
        ExitWith(kExitUsage);
    }
}

// Refuses a configuration whose registry value gives no text, with the same
// report in every command that reads it.
void RequireReadable(const std::string& name) {
    // StoredAliasFault returns a description only when the stored value is unreadable; that text
    // is printed and the exit status is kExitFailed.
    if (const std::optional<std::string> fault = store::StoredAliasFault(name)) {
        std::cerr << "trovix-cli: error: " << *fault << "\n";
        ExitWith(kExitFailed);
    }
}

// Control bytes (NUL included) would reach the terminal as they are: each is
// shown as \xNN.
std::string Printable(std::string_view text) {
    // Every control byte becomes four characters. Example: ESC, byte 0x1B, gives kHex[1] and
    // kHex[11], so it prints as \x1B; bytes 0x80 and above pass through unchanged.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// A value may itself be a "key=value;key=value" connection string (ODBCAdvanced,
// for instance): its password items are masked too, read as the ODBC drivers
// read them, so that a braced password shows no part of itself.
std::string MaskConnectionString(std::string_view value) {
    // A value without '=' cannot be a connection string and is returned unchanged.
    if (value.find('=') == std::string_view::npos) return std::string(value);
    return db::MaskConnStringPasswords(value);
}

// Lines without '=' are printed raw. A password key shows "***" when it has a value and nothing
// when it is empty, so whether a password is set stays visible: "Password=abc" becomes
// "Password=***", and "Password=" stays as it is. Other values go through MaskConnectionString.
std::string ShownLine(const ParamText& params, std::size_t i, bool showPasswords) {
    const std::string& line = params.Line(i);
    if (showPasswords) return line;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) return line;
    const std::string_view name = params.NameAt(i);
    const std::string_view value = params.ValueAt(i);
    if (db::IsConnPasswordKey(name)) return std::string(name) + "=" + (value.empty() ? "" : "***");
    return std::string(name) + "=" + MaskConnectionString(value);
}

// "-" reads all of standard input. Binary mode keeps CR bytes, so SplitLines sees CR LF and LF
// line ends alike.
std::string ReadTextSource(const std::string& file) {
    if (file == "-") {
        std::ostringstream s;
        s << std::cin.rdbuf();
        return s.str();
    }
    std::ifstream f(file, std::ios::binary);
    if (!f) {
        std::cerr << "trovix-cli: cannot read the parameter file " << Quoted(file)
                  << "; check the path and its permissions.\n";
        ExitWith(kExitFailed);
    }
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Parses name=value lines (CR LF or LF); blank lines are skipped. A line
// without "=" or with an empty name is refused with its number.
ParamText ParseTextFile(const std::string& text, const std::string& source) {
    // Lines are kept verbatim through AppendLine, including spaces around the name; the reported
    // line number is 1-based.
    ParamText params;
    const std::vector<std::string> lines = SplitLines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        if (i == 0 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);  // byte order mark
        if (Trim(line).empty()) continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos || Trim(std::string_view(line).substr(0, eq)).empty()) {
            std::cerr << "trovix-cli: line " << i + 1 << " of " << source
                      << " is not of the form name=value: " << line << "\n";
            ExitWith(kExitUsage);
        }
        params.AppendLine(line);
    }
    return params;
}

// Refuses an empty set of parameters and Temporary=YES in any letter case; nothing is written in
// either case.
void Store(const std::string& name, const ParamText& params) {
    if (params.Empty()) {
        std::cerr << "trovix-cli: the configuration " << Quoted(name)
                  << " would have no parameters, so nothing was stored; give at least DB_TYPE "
                     "and DriverID.\n";
        ExitWith(kExitFailed);
    }
    if (UpperUtf8(params.Value("Temporary")) == "YES") {
        std::cerr << "trovix-cli: the configuration " << Quoted(name)
                  << " is marked Temporary=YES; temporary configurations live only inside a "
                     "running program, so nothing was stored. Remove the Temporary line.\n";
        ExitWith(kExitFailed);
    }
    store::SetAliasParams(name, params.Text());
    std::cout << "Configuration " << Quoted(name) << " stored.\n";
    // A missing DriverID only produces a warning on stderr; the configuration is already stored,
    // and the exit status stays 0.
    if (Trim(params.Value("DriverID")).empty())
        std::cerr << "trovix-cli: warning: the configuration " << Quoted(name)
                  << " has no DriverID, so it cannot be opened until one is set.\n";
}

struct ShowOptions {
    std::string Name;
    bool ShowPasswords = false;
};

struct SetOptions {
    std::string Name;
    std::vector<std::string> Assignments;
    std::string TextFile;
};

void RunList() {
    // Every name is printed even when faults are found. Stdout is flushed before the failure exit
    // so that all names appear.
    bool damaged = false;
    for (const store::StoredAlias& alias : store::CheckStoredAliases()) {
        std::cout << Printable(alias.Name) << "\n";
        if (alias.Fault) {
            std::cerr << "trovix-cli: error: " << *alias.Fault << "\n";
            damaged = true;
        }
    }
    std::cout.flush();
    if (damaged) ExitWith(kExitFailed);
}

void RunShow(const ShowOptions& o) {
    RequireName(o.Name);
    RequireReadable(o.Name);
    const ParamText params(store::GetAliasParams(o.Name));
    // An empty parameter list is treated as a configuration that does not exist.
    if (params.Empty()) {
        std::cerr << "trovix-cli: there is no configuration named " << Quoted(o.Name)
                  << "; 'trovix-cli config list' shows the stored names.\n";
        ExitWith(kExitFailed);
    }
    for (std::size_t i = 0; i < params.Count(); ++i)
        std::cout << Printable(ShownLine(params, i, o.ShowPasswords)) << "\n";
}

void RunSet(const SetOptions& o) {
    RequireName(o.Name);
    // True when both --text-file and assignments are given, or when neither is; either way the
    // command exits with kExitUsage.
    if (o.Assignments.empty() == o.TextFile.empty()) {
        std::cerr << "trovix-cli: give either --text-file FILE or KEY=VALUE assignments "
                     "(see 'trovix-cli config set --help').\n";
        ExitWith(kExitUsage);
    }
    // A text file replaces the whole configuration, so the old value is never read and
    // RequireReadable is not needed on this path.
    if (!o.TextFile.empty()) {
        const std::string source = o.TextFile == "-" ? std::string("standard input") : Quoted(o.TextFile);
        Store(o.Name, ParseTextFile(ReadTextSource(o.TextFile), source));
        return;
    }
    RequireReadable(o.Name);
    // Assignments start from the stored lines, or from an empty list for a new name, so lines not
    // named in an assignment are kept.
    ParamText params(store::GetAliasParams(o.Name));
    for (const std::string& a : o.Assignments) {
        const std::size_t eq = a.find('=');
        if (eq == std::string::npos || Trim(std::string_view(a).substr(0, eq)).empty()) {
            std::cerr << "trovix-cli: " << Quoted(a)
                      << " is not of the form KEY=VALUE (an empty VALUE removes the key).\n";
            ExitWith(kExitUsage);
        }
        // The split is at the first '=', so the value may contain '=': "A=b=c" sets A to "b=c".
        params.Set(std::string_view(a).substr(0, eq), std::string_view(a).substr(eq + 1));
    }
    Store(o.Name, params);
}

void RunDelete(const std::string& name) {
    RequireName(name);
    // A non-zero result means there was nothing to delete, which gives kExitFailed.
    if (store::DeleteAlias(name) != 0) {
        std::cerr << "trovix-cli: there is no configuration named " << Quoted(name)
                  << "; nothing was deleted.\n";
        ExitWith(kExitFailed);
    }
    std::cout << "Configuration " << Quoted(name) << " deleted.\n";
}

void RunTest(const std::string& name) {
    RequireName(name);
    RequireReadable(name);
    // Opened here rather than through the connection check, which hides the
    // reason of a failure.
    try {
        db::Connection connection(strings::kCheckConnectionName);
        OpenForCheck(connection, name, false);
        // Closed explicitly so that a failure while closing is reported by the same handler as a
        // failure while opening.
        connection.Close();
    } catch (const std::exception& e) {
        std::cerr << "trovix-cli: the database of configuration " << Quoted(name)
                  << " cannot be reached: " << e.what()
                  << "\nCheck the configuration ('trovix-cli config show " << name
                  << "') and that its database or server is available.\n";
        ExitWith(kExitFailed);
    }
    std::cout << "Connection to the database of configuration " << Quoted(name)
              << " established.\n";
}

struct ImportOptions {
    std::string File;
    std::vector<std::string> Aliases;
    bool All = false;
    bool Overwrite = false;
};

// Any type other than INTRBASE or ORACLE is shown as MS SQL Server.
const char* SystemOfBdeType(std::string_view type) {
    if (type == "INTRBASE") return "Firebird/InterBase";
    if (type == "ORACLE") return "Oracle";
    return "MS SQL Server";
}

std::string BdeFileToRead(const ImportOptions& o) {
    if (!o.File.empty()) return o.File;
    if (auto found = store::FindBdeConfigFile()) return *found;
    std::cerr << "trovix-cli: no BDE configuration file " << store::kBdeConfigFileName
              << " was found in the current folder, in the folders of $" << store::kBdeConfigEnv
              << " or of the setting " << store::kBdeConfigSetting
              << ", or in the Wine prefix; name the file with --file PATH.\n";
    // ExitWith always throws for kExitFailed; the return below only satisfies the compiler.
    ExitWith(kExitFailed);
    return {};
}

void RunImport(const ImportOptions& o) {
    // The alias list is always printed. Without --all or --aliases the command stops after
    // printing it.
    const std::string file = BdeFileToRead(o);
    std::vector<store::BdeAlias> kept;
    try {
        kept = store::ReadBdeConfigFile(file);
    } catch (const store::BdeConfigError& e) {
        std::cerr << "trovix-cli: error: " << e.what() << "\n";
        ExitWith(kExitFailed);
    }
    std::cout << "BDE aliases in " << Quoted(file) << ":\n";
    for (const store::BdeAlias& a : kept)
        std::cout << "  " << Printable(a.Name) << "\t" << a.Type << "\t" << SystemOfBdeType(a.Type) << "\n";
    if (kept.empty()) std::cout << "  (none of Firebird/InterBase, MS SQL Server or Oracle)\n";
    if (!o.All && o.Aliases.empty()) return;

    // Every name is checked before anything is stored.
    bool unknown = false;
    for (const std::string& name : o.Aliases)
        if (!store::FindBdeAlias(kept, name)) {
            std::cerr << "trovix-cli: " << Quoted(name)
                      << " is not an alias of a supported system in that file; the list above shows those "
                         "that can be imported.\n";
            unknown = true;
        }
    if (unknown) ExitWith(kExitFailed);

    // In the order of the file, as the import window does it.
    bool skipped = false;
    for (const store::BdeAlias& a : kept) {
        // Without --all, only aliases whose names match one of --aliases case-insensitively are
        // stored.
        if (!o.All && std::none_of(o.Aliases.begin(), o.Aliases.end(),
                                   [&](const std::string& n) { return IEqualsUtf8(n, a.Name); }))
            continue;
        // The name passed in is ignored; every existing configuration is replaced only when
        // --overwrite was given.
        const auto confirm = [&](const std::string&) { return o.Overwrite; };
        // Any result other than Stored counts as skipped. The remaining aliases are still
        // processed, and the command exits with kExitFailed at the end.
        if (store::ConvertAlias(kept, a.Name, {}, {}, confirm) != store::ConvertResult::Stored) {
            std::cerr << "trovix-cli: the configuration " << Quoted(a.Name)
                      << " exists already and was left as it is; give --overwrite to replace it.\n";
            skipped = true;
            continue;
        }
        std::cout << "Configuration " << Quoted(a.Name) << " stored:\n";
        // The stored configuration is read back and printed with its passwords masked.
        const ParamText params(store::GetAliasParams(a.Name));
        for (std::size_t i = 0; i < params.Count(); ++i)
            std::cout << "  " << Printable(ShownLine(params, i, false)) << "\n";
    }
    std::cout.flush();
    if (skipped) ExitWith(kExitFailed);
}

}  // namespace

// Each subcommand's options live in a shared_ptr captured by its callback, because CLI11 writes
// parsed values into the bound variables after this function has returned.
void AddConfigCommands(CLI::App& app) {
    CLI::App* config = app.add_subcommand("config", "List, show, change, delete and test stored "
                                                    "connection configurations");
    // Optional for CLI11 so that an unknown command word is reported by name;
    // a missing one is reported here.
    config->require_subcommand(0, 1);
    config->callback([config] {
        if (config->get_subcommands().empty()) {
            std::cerr << "trovix-cli: 'config' needs a command: list, show, set, delete or test "
                         "(see 'trovix-cli config --help').\n";
            ExitWith(kExitUsage);
        }
    });

    config->add_subcommand("list", "Print the names of the stored configurations, one per line")
        ->callback(RunList);

    auto show = std::make_shared<ShowOptions>();
    CLI::App* showCmd = config->add_subcommand(
        "show", "Print a configuration's parameters, one name=value per line (passwords as ***)");
    showCmd->add_option("name", show->Name, "Configuration name")->required();
    showCmd->add_flag("--show-passwords", show->ShowPasswords, "Print passwords in clear");
    showCmd->callback([show] { RunShow(*show); });

    auto set = std::make_shared<SetOptions>();
    CLI::App* setCmd = config->add_subcommand(
        "set",
        "Store a configuration: replace it with the name=value lines of --text-file, or change "
        "single values with KEY=VALUE (an empty VALUE removes the key; the other lines stay)");
    setCmd->add_option("name", set->Name, "Configuration name (a new name creates it)")->required();
    CLI::Option* assignments =
        setCmd->add_option("assignments", set->Assignments, "KEY=VALUE changes");
    CLI::Option* textFile = setCmd->add_option(
        "--text-file", set->TextFile,
        "File of name=value lines (CR LF or LF) that becomes the whole configuration; - reads "
        "standard input");
    // The exclusion is declared on both options, so giving both is refused whichever one comes
    // first.
    assignments->excludes(textFile);
    textFile->excludes(assignments);
    setCmd->callback([set] { RunSet(*set); });

    auto deleteName = std::make_shared<std::string>();
    CLI::App* deleteCmd = config->add_subcommand(
        "delete", "Delete a configuration (exit status 1 when there was none)");
    deleteCmd->add_option("name", *deleteName, "Configuration name")->required();
    deleteCmd->callback([deleteName] { RunDelete(*deleteName); });

    auto testName = std::make_shared<std::string>();
    CLI::App* testCmd = config->add_subcommand(
        "test", "Open a connection with a configuration (exit status 0 when it opens; otherwise 1 "
                "with the reason)");
    testCmd->add_option("name", *testName, "Configuration name")->required();
    testCmd->callback([testName] { RunTest(*testName); });

    auto import = std::make_shared<ImportOptions>();
    CLI::App* importCmd = app.add_subcommand(
        "import",
        "List the Firebird/InterBase, MS SQL Server and Oracle aliases of an older BDE configuration "
        "file (IDAPI32.CFG) and store the chosen ones as configurations");
    importCmd->add_option("--file", import->File,
                          "The BDE file; without it IDAPI32.CFG of the current folder, else of the folders of "
                          "$TROVIX_BDE_CONFIG or the setting BdeConfigDir, else of the Wine prefix");
    CLI::Option* aliases =
        importCmd->add_option("--aliases", import->Aliases, "Aliases to store, separated by commas")
            ->delimiter(',');
    CLI::Option* all = importCmd->add_flag("--all", import->All, "Store every alias listed");
    aliases->excludes(all);
    all->excludes(aliases);
    importCmd->add_flag("--overwrite", import->Overwrite,
                        "Replace configurations of the same name (otherwise they are left as they are)");
    importCmd->callback([import] { RunImport(*import); });
}

}  // namespace trovix::cli
