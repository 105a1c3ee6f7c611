// trovix-cli create: an empty product database with its owner login or
// user, built by the same creators as the configuration manager's
// "Создать новую базу", and its stored configuration.
//
//   trovix-cli create --kind fb|mssql|oracle --template NAME [--set ROW=VALUE ...]
//                     [--replace] [--passwords-stdin]
//
// NAME is the configuration of the new database: when it is stored, its
// values are the starting point (as "Создать пустой шаблон"), otherwise the
// kind's defaults; it is stored with the values used once the database and
// user exist. Passwords never travel on the command line: they come from
// the environment (TROVIX_ADMIN_PASSWORD, TROVIX_USER_PASSWORD, or the
// variables named by the options) or, with --passwords-stdin, from the
// first two lines of standard input. The creation log goes to stdout.

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "dbmanager/AliasParams.h"
#include "dbmanager/ConfigStore.h"
#include "dbmanager/DbCreators.h"
#include "dbmanager/Strings.h"
#include "dbmanager/TemplateCreation.h"
#include "platform/Text.h"

namespace trovix::cli {

namespace {

// The options of one create call; the two Env fields name the environment variables that hold the
// passwords, not the passwords themselves.
struct CreateArgs {
    std::string Kind;
    std::string Template;
    std::vector<std::string> Sets;
    bool Replace = false;
    bool PasswordsStdin = false;
    std::string AdminPasswordEnv = "TROVIX_ADMIN_PASSWORD";
    std::string UserPasswordEnv = "TROVIX_USER_PASSWORD";
};

// The schema library's result n (1..) leaves the program as this plus n.
constexpr int kExitSchemaBase = 10;

[[noreturn]] void Usage(const std::string& message) {
    std::cerr << "trovix-cli: create: " << message << " (see 'trovix-cli create --help').\n";
    ExitWith(kExitUsage);
    std::abort();  // ExitWith throws for every code but 0
}

// Letters are matched in any case, so "FB" or "Oracle" are taken; any other word ends the command
// through Usage with the usage status.
DbKind KindOf(const std::string& word) {
    if (IEquals(word, "fb") || IEquals(word, "firebird")) return kDbKindFirebird;
    if (IEquals(word, "mssql")) return kDbKindMsSql;
    if (IEquals(word, "oracle") || IEquals(word, "ora")) return kDbKindOracle;
    Usage("--kind must be fb, mssql or oracle, not \"" + word + "\"");
}

// The command line answers the questions: --replace says yes to both.
class CliHost : public creators::ICreationHost {
public:
    explicit CliHost(bool replace) : replace_(replace) {}
    // The question and the answer are both printed, so the creation log shows why a drop did or
    // did not happen; without --replace the answer is no and the refusal is remembered.
    bool ConfirmDrop(const std::string& question) override {
        std::cout << question << (replace_ ? " --replace: yes" : " no (--replace would drop it)") << std::endl;
        if (!replace_) refused_ = true;
        return replace_;
    }
    void Log(int level, const std::string& message) override {
        std::cout << creators::LogLine(level, message) << std::endl;
    }
    bool Refused() const noexcept { return refused_; }

private:
    bool replace_;
    bool refused_ = false;
};

std::string EnvValue(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    // An unset variable and one set to an empty value both give an empty password.
    return v ? v : "";
}

void RunCreate(const CreateArgs& a) {
    const DbKind kind = KindOf(a.Kind);
    // A name of blanks only is refused as well as an empty one.
    if (Trim(a.Template).empty()) Usage("--template needs the name of the configuration of the new database");

    // The starting point: the stored configuration, or a new one's rows.
    ParamText stored(store::GetAliasParams(a.Template));
    ParamText rows;
    ParamText values;
    bool odbc = false;
    // An empty result means no configuration of that name is stored, and the new database starts
    // from the kind's rows and defaults.
    if (!stored.Empty()) {
        const DbKind storedKind = DbKindOf(stored);
        // A stored configuration of another kind is never reused for this one: the command stops
        // with the usage status before anything is created.
        if (storedKind != kind) {
            std::cerr << "trovix-cli: create: the configuration \"" << a.Template << "\" is of DB kind "
                      << static_cast<int>(storedKind) << ", not " << static_cast<int>(kind)
                      << "; give its own --kind or a new configuration name.\n";
            ExitWith(kExitUsage);
        }
        // Whether the stored configuration goes through ODBC is read before DriverID is taken out
        // of the rows; the flag then travels as its own argument to the creation and to the stored
        // text.
        odbc = IEquals(Trim(stored.Value("DriverID")), "ODBC");
        rows = stored;
        rows.Remove("DB_TYPE");
        rows.Remove("DriverID");
        creators::SettingsFromAlias(kind, rows, values);
    } else {
        rows = store::NewAliasRows(kind);
        creators::FillDefaults(kind, values);
    }

    const std::vector<std::string_view> known = creators::TemplateRows(kind);
    for (const std::string& s : a.Sets) {
        const std::size_t eq = s.find('=');
        // Only the row name is trimmed, never the value: "--set  Database = x" gives the row
        // "Database" and the value " x".
        const std::string name(eq == std::string::npos ? std::string_view(s) : Trim(std::string_view(s).substr(0, eq)));
        // A missing '=' or an empty name before it, as in "=x", is a usage error.
        if (eq == std::string::npos || name.empty()) Usage("\"" + s + "\" is not of the form ROW=VALUE");
        // Password rows are refused before the known-row check, so they get their own message and
        // are also left out of the row list printed below.
        if (creators::IsTemplateSecret(name))
            Usage("passwords are not taken on the command line: set " + a.AdminPasswordEnv + " and " +
                  a.UserPasswordEnv + ", or use --passwords-stdin");
        bool found = false;
        // Names are compared without regard to case, so "database" matches "Database"; the value
        // is stored under the name as typed.
        for (std::string_view k : known) found = found || IEquals(k, name);
        if (!found) {
            std::string list;
            for (std::string_view k : known)
                if (!creators::IsTemplateSecret(k)) list += (list.empty() ? "" : ", ") + std::string(k);
            Usage("\"" + name + "\" is not a template row of this kind; the rows are " + list);
        }
        // Everything after the first '=' is the value, further '=' signs included; "--set user="
        // sets an empty value rather than dropping the row.
        values.SetKeepEmpty(name, std::string_view(s).substr(eq + 1));
    }

    std::string adminPassword, userPassword;
    if (a.PasswordsStdin) {
        std::getline(std::cin, adminPassword);
        std::getline(std::cin, userPassword);
        // Input with Windows line ends would otherwise keep a trailing carriage return in each
        // password; a missing line leaves that password empty.
        for (std::string* p : {&adminPassword, &userPassword})
            if (!p->empty() && p->back() == '\r') p->pop_back();
    } else {
        adminPassword = EnvValue(a.AdminPasswordEnv);
        userPassword = EnvValue(a.UserPasswordEnv);
    }
    // The administrator's password is always set, empty when none was given, since it is used only
    // to create and never comes from the stored configuration.
    values.SetKeepEmpty("admpass", adminPassword);
    // A stored configuration keeps its user's password unless another is given.
    if (!userPassword.empty() || values.Value("pass").empty()) values.SetKeepEmpty("pass", userPassword);

    CliHost host(a.Replace);
    const creators::CreationOutcome out = creators::CreateTemplate(kind, values, rows, odbc, host);
    using Stage = creators::CreationOutcome::Stage;
    // Every stage but Created ends the command with the failure status after its message, and the
    // configuration is then not stored.
    switch (out.Result) {
        case Stage::Cancelled:
            std::cerr << "trovix-cli: create: nothing was changed; give --replace to drop and create anew.\n";
            ExitWith(kExitFailed);
            return;
        case Stage::Refused:
            std::cerr << "trovix-cli: create: " << out.Error << "\n";
            ExitWith(kExitFailed);
            return;
        case Stage::Unavailable:
            std::cerr << "trovix-cli: create: " << creators::strings::kTemplateUnavailable << " " << out.Error
                      << "\nCheck the server, the administrator's name (admuser) and password.\n";
            ExitWith(kExitFailed);
            return;
        case Stage::CreateFailed:
            std::cerr << "trovix-cli: create: the database or its user could not be created: " << out.Error
                      << "\n";
            ExitWith(kExitFailed);
            return;
        case Stage::Created: break;
    }
    // The configuration is stored as soon as the database and user exist, before the schema result
    // is looked at, so a database with an incomplete schema still has its stored configuration.
    store::SetAliasParams(a.Template, store::SavedConfigText(kind, out.ConfigRows, odbc).Text());
    std::cout << "Configuration \"" << a.Template << "\" stored." << std::endl;
    if (out.SchemaCode < 0) {
        std::cerr << "trovix-cli: create: the database exists, but the schema library could not run: "
                  << out.SchemaError << "\n";
        ExitWith(kExitFailed);
    }
    if (out.SchemaCode != 0) {
        std::cerr << "trovix-cli: create: the database exists, but its schema is not complete: " << out.SchemaError
                  << "\n";
        // The schema library's code is capped at 100, so a result of 2 exits with 12 and any
        // result above 100 exits with 110.
        ExitWith(kExitSchemaBase + std::min(out.SchemaCode, 100));
    }
}

}  // namespace

void AddCreateCommands(CLI::App& app) {
    // The options write into fields of a shared object, and the callback holds its own copy of the
    // pointer, so the fields outlive this function until the parsed command runs.
    auto args = std::make_shared<CreateArgs>();
    CLI::App* create = app.add_subcommand(
        "create", "Create an empty product database with its owner login or user and the product schema, and "
                  "store its configuration");
    create->add_option("--kind", args->Kind, "Database system: fb, mssql or oracle")->required();
    create->add_option("--template", args->Template,
                       "Configuration of the new database: a stored one gives the starting values and is "
                       "updated, a new name is stored")
        ->required();
    create->add_option("--set", args->Sets,
                       "Template value ROW=VALUE (rows: fb Server, Protocol, Database, CharacterSet, admuser, "
                       "user; mssql Server, Database, path, admuser, user; oracle Database, CharacterSet, "
                       "admuser, user)");
    create->add_flag("--replace", args->Replace,
                     "Drop an existing database and user of the same names instead of stopping");
    create->add_flag("--passwords-stdin", args->PasswordsStdin,
                     "Read the administrator's password, then the new user's, as the first two lines of "
                     "standard input");
    create->add_option("--admin-password-env", args->AdminPasswordEnv,
                       "Environment variable holding the administrator's password")
        ->capture_default_str();
    create->add_option("--password-env", args->UserPasswordEnv,
                       "Environment variable holding the new user's password")
        ->capture_default_str();
    create->footer("The creation log goes to stdout. Exit status: 0 database, user and schema complete; 1 nothing "
                   "or not everything was created (see the messages); 2 wrong command line; 10+N the database "
                   "and user exist but the schema library answered N (1 database not opened, 2 objects "
                   "missing, 3 parameters refused).");
    // The callback runs only after the whole command line has parsed and the required options are
    // present.
    create->callback([args] { RunCreate(*args); });
}

}  // namespace trovix::cli
