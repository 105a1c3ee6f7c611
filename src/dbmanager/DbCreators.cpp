/*
 * Builds a new database and its login on Firebird, Oracle or MS SQL Server from a list of template
 * values, and moves values between that list and a configuration's parameters. TDBCreator::Create
 * picks the subclass by kind, then runs ReadSettings (moves the login rows out of the value list
 * into fields), CheckValues (refuses line breaks and empty or unusable values) and
 * CreateConnection (sets driver parameters, then copies the remaining values onto the connection).
 * CheckExisting and ExecuteCreate log in as the administrator, run statements through
 * TUniversalQuery bound to the connection by its name, and close the connection again. Free
 * functions quote MS SQL names and text, list servers from a FreeTDS configuration and fill
 * template defaults.
 */
#include "dbmanager/DbCreators.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/SqlMask.h"
#include "common/SqlNames.h"
#include "common/UniversalQuery.h"
#include "dbmanager/Strings.h"
#include "platform/Text.h"
#include "schema/CatalogueSql.h"

namespace trovix::creators {

namespace {

// The tablespace whose presence Oracle's CheckExisting reports as an existing database and which
// its ExecuteCreate drops on request and gives the new user as default.
constexpr std::string_view kTablespace = catalogue::kOracleTablespace;
// The role that may create tables in a Firebird 3 database it does not own.
constexpr const char* kAdminRole = "RDB$ADMIN";

// A copy from one list to another: a value is set; an empty one leaves the
// line (or adds it) with an empty value.
void CopyValue(ParamText& to, std::string_view toName, const ParamText& from, std::string_view fromName) {
    // An empty source never clears the target: it is set to its own current value, so copying an
    // empty "Password" over "pass=abc" leaves "abc", and a missing target line is added empty.
    const std::string v = from.Value(fromName);
    if (!v.empty()) to.Set(toName, v);
    else to.SetKeepEmpty(toName, to.Value(toName));
}

// Reads a value and removes its line.
std::string Take(ParamText& values, std::string_view name) {
    // Removing the line matters: ReadSettings takes the login rows this way so that ApplyValues
    // never hands them to the connection as parameters.
    std::string v = values.Value(name);
    values.Remove(name);
    return v;
}

bool HasLineBreak(std::string_view v) {
    // The explicit length 3 makes the embedded NUL part of the set; the bare literal would stop at
    // the NUL and search for nothing.
    return v.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos;
}

[[noreturn]] void Refuse(std::string_view row, std::string_view why) {
    // The message is assembled from the fixed parts in Strings with the row's name and the reason
    // between them.
    throw CreatorError(std::string(strings::kValueRefusedStart) + std::string(row) + strings::kValueRefusedMiddle +
                       std::string(why) + strings::kValueRefusedEnd);
}

// A name of that system written bare or quoted by the rules of SqlNames;
// refused with the row's name when it cannot be written at all.
void RequireExpressible(DbKind kind, int dialect, std::string_view row, std::string_view name) {
    std::string why;
    // CanExpressName fills `why` with the reason, which becomes the refusal's text.
    if (!CanExpressName(kind, dialect, name, &why)) Refuse(row, why);
}

// The login language that goes with the language setting.
std::string LoginLanguage() {
    // Lower-cased first, so "RUS" and "rus" give the same login language; any other setting gives
    // English.
    const std::string setting = LowerAscii(strings::kLoginLanguageSetting);
    if (setting == "rus") return "Russian";
    if (setting == "tur") return "Turkish";
    return "English";
}

}  // namespace

// Bracket quoting doubles each closing bracket: "a]b" becomes "[a]]b]", so the name can never end
// the quote early.
std::string MsSqlName(std::string_view name) {
    std::string out = "[";
    for (const char c : name) {
        out += c;
        if (c == ']') out += ']';
    }
    return out + "]";
}

// The N prefix makes the literal Unicode text; SqlStringLiteral does the quoting and escaping.
std::string MsSqlText(std::string_view text) { return "N" + catalogue::SqlStringLiteral(text); }

std::vector<std::string> ServersOfFreeTdsConf(std::string_view text) {
    std::vector<std::string> servers;
    std::size_t pos = 0;
    // Runs while pos <= size so a last line without a newline is still read; after it pos becomes
    // size + 1 and the loop ends.
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = Trim(text.substr(pos, end - pos));
        pos = end + 1;
        // Only trimmed lines of the form [name] are section heads; "[global]\n[srv1]\n" yields
        // just {"srv1"}, since "global" is skipped in any letter case.
        if (line.size() < 2 || line.front() != '[' || line.back() != ']') continue;
        const std::string name(Trim(line.substr(1, line.size() - 2)));
        if (!name.empty() && !IEquals(name, "global")) servers.push_back(name);
    }
    return servers;
}

std::vector<std::string> KnownMsSqlServers() {
    std::vector<std::string> places;
    if (const char* env = std::getenv("FREETDSCONF"); env && *env) places.emplace_back(env);
    if (const char* home = std::getenv("HOME"); home && *home) places.push_back(std::string(home) + "/.freetds.conf");
    places.emplace_back("/etc/freetds/freetds.conf");
    // Places are tried in order FREETDSCONF, ~/.freetds.conf, /etc/freetds/freetds.conf; the first
    // that opens decides, even when it lists no servers, and later files are not read.
    for (const std::string& place : places) {
        std::ifstream f(place);
        if (!f) continue;
        std::ostringstream text;
        text << f.rdbuf();
        return ServersOfFreeTdsConf(text.str());
    }
    return {};
}

// The rows a template shows for each kind, in display order; kinds without a creator get none.
std::vector<std::string_view> TemplateRows(DbKind kind) {
    switch (kind) {
        case kDbKindFirebird:
            return {"Server", "Protocol", "Database", "CharacterSet", "admuser", "admpass", "user", "pass"};
        case kDbKindOracle: return {"Database", "CharacterSet", "admuser", "admpass", "user", "pass"};
        case kDbKindMsSql: return {"Server", "Database", "path", "admuser", "admpass", "user", "pass"};
        default: return {};
    }
}

bool IsTemplateSecret(std::string_view row) { return IEquals(row, "admpass") || IEquals(row, "pass"); }

// Values are overwritten, not merged: "user" is always reset to "vorka", and the kind adds its own
// administrator and database or server defaults.
void FillDefaults(DbKind kind, ParamText& values) {
    values.Set("user", "vorka");
    switch (kind) {
        case kDbKindFirebird:
            values.Set("admuser", "sysdba");
            values.Set("Server", "localhost");
            break;
        case kDbKindOracle:
            values.Set("Database", "vorka_ora");
            values.Set("admuser", "sys");
            values.Set("CharacterSet", store::strings::kOracleCharacterSet);
            break;
        case kDbKindMsSql:
            values.Set("Database", "vorka_ms");
            values.Set("admuser", "sa");
            break;
        default: break;
    }
}

// The administrator name is always reset to the kind's default rather than copied, and no admpass
// is taken from the configuration.
void SettingsFromAlias(DbKind kind, const ParamText& alias, ParamText& values) {
    CopyValue(values, "Database", alias, "Database");
    CopyValue(values, "user", alias, "User_Name");
    CopyValue(values, "pass", alias, "Password");
    switch (kind) {
        case kDbKindFirebird:
            CopyValue(values, "Server", alias, "Server");
            values.Set("admuser", "sysdba");
            CopyValue(values, "Protocol", alias, "Protocol");
            CopyValue(values, "CharacterSet", alias, "CharacterSet");
            break;
        case kDbKindOracle:
            values.Set("admuser", "sys");
            CopyValue(values, "CharacterSet", alias, "CharacterSet");
            break;
        case kDbKindMsSql:
            CopyValue(values, "Server", alias, "Server");
            values.Set("admuser", "sa");
            break;
        default: break;
    }
}

// Only connection rows go back into the configuration; admuser and admpass are never written to
// it.
void SettingsToAlias(DbKind kind, const ParamText& values, ParamText& alias) {
    CopyValue(alias, "Database", values, "Database");
    CopyValue(alias, "User_Name", values, "user");
    CopyValue(alias, "Password", values, "pass");
    switch (kind) {
        case kDbKindFirebird:
            for (const char* n : {"Server", "Protocol", "CharacterSet"}) CopyValue(alias, n, values, n);
            break;
        case kDbKindOracle: CopyValue(alias, "CharacterSet", values, "CharacterSet"); break;
        case kDbKindMsSql: CopyValue(alias, "Server", values, "Server"); break;
        default: break;
    }
}

// --- base

std::unique_ptr<TDBCreator> TDBCreator::Create(DbKind kind, const ParamText& values) {
    // The steps run here rather than in a constructor, where virtual calls would reach only the
    // base versions; the order matters, as CheckValues reads the fields ReadSettings fills and
    // CreateConnection applies only what is left.
    std::unique_ptr<TDBCreator> c;
    switch (kind) {
        case kDbKindFirebird: c = std::make_unique<TDBCreatorIB>(values); break;
        case kDbKindOracle: c = std::make_unique<TDBCreatorOracle>(values); break;
        case kDbKindMsSql: c = std::make_unique<TDBCreatorMSSQL>(values); break;
        default:
            // Any kind other than the three gets no object; the message carries the kind's number.
            throw std::invalid_argument("No database creator for DB kind " + std::to_string(static_cast<int>(kind)));
    }
    c->ReadSettings();
    c->CheckValues();
    c->CreateConnection();
    return c;
}

// Exec and Exists find this connection by kConnectionName, not through the member itself.
TDBCreator::TDBCreator(const ParamText& values) : values_(values), connection_(kConnectionName) {}

TDBCreator::~TDBCreator() {
    // A destructor must not throw, so any failure of the final Close is dropped.
    try {
        connection_.Close();
    } catch (...) {
        // Closing a connection that went away has nothing left to report.
    }
}

void TDBCreator::ReadSettings() {
    admUser_ = Take(values_, "admuser");
    admPass_ = Take(values_, "admpass");
    user_ = Take(values_, "user");
    pass_ = Take(values_, "pass");
}

void TDBCreator::CreateConnection() {
    connection_.SetLoginPrompt(false);
    // Clearing first means only what the subclass sets and ApplyValues copies reaches the driver.
    connection_.Params().Clear();
}

void TDBCreator::ApplyValues() {
    // By now values_ lacks every row ReadSettings took, so e.g. for MS SQL Server neither Database
    // nor path is applied here.
    for (std::size_t i = 0; i < values_.Count(); ++i) connection_.Params().Set(values_.NameAt(i), values_.ValueAt(i));
}

void TDBCreator::CheckValues() const {
    // Every value ends up in a configuration's name=value lines too, where
    // a line break would start a parameter of its own.
    const std::pair<const char*, const std::string*> own[] = {
        {"admuser", &admUser_}, {"admpass", &admPass_}, {"user", &user_}, {"pass", &pass_}};
    // Line breaks are checked before emptiness, and on every remaining value too; the
    // administrator password may be empty, the user's may not.
    for (const auto& [row, value] : own)
        if (HasLineBreak(*value)) Refuse(row, strings::kReasonLineBreak);
    for (std::size_t i = 0; i < values_.Count(); ++i)
        if (HasLineBreak(values_.ValueAt(i))) Refuse(values_.NameAt(i), strings::kReasonLineBreak);
    if (user_.empty()) Refuse("user", strings::kReasonEmpty);
    if (pass_.empty()) Refuse("pass", strings::kReasonEmpty);
}

void TDBCreator::OpenAsAdmin() {
    // Only the administrator's name is logged, never the password.
    Log(5, strings::kLogConnecting + admUser_);
    connection_.Open(admUser_, admPass_);
}

// The connection is closed on both paths; on failure it is closed before the exception is passed
// on unchanged.
void TDBCreator::AsAdmin(const std::function<void()>& work) {
    OpenAsAdmin();
    try {
        work();
    } catch (...) {
        connection_.Close();
        throw;
    }
    connection_.Close();
}

void TDBCreator::LogExisting(const Existing& e) const {
    if (e.Database) Log(5, strings::kLogDatabaseExists);
    if (e.User) Log(5, strings::kLogUserExists);
}

void TDBCreator::Log(int level, const std::string& message) const {
    // Without a log callback messages are silently dropped.
    if (log_) log_(level, message);
}

void TDBCreator::Exec(const std::string& sql) {
    // Statements are logged through MaskSecrets because CREATE USER and CREATE LOGIN text carries
    // the new password.
    Log(5, strings::kLogStatement + MaskSecrets(sql));
    TUniversalQuery q;
    q.BindConnection(kConnectionName);
    q.SetSQL(sql);
    q.ExecQuery();
}

bool TDBCreator::Exists(const std::string& sql) {
    Log(5, strings::kLogStatement + MaskSecrets(sql));
    TUniversalQuery q;
    q.BindConnection(kConnectionName);
    q.SetSQL(sql);
    q.OpenQuery();
    // Any row at all counts as found; the query is closed before the answer is returned.
    const bool found = !q.QueryEof();
    q.CloseQuery();
    return found;
}

// --- Firebird/InterBase

void TDBCreatorIB::CreateConnection() {
    TDBCreator::CreateConnection();
    ParamText& p = connection_.Params();
    p.Set("DB_TYPE", "2");
    p.Set("DriverID", "IB");
    p.Set("SQLDialect", "1");
    p.Set("PageSize", "8192");
    p.Set("ExtendedMetadata", "False");
    // Applied after the fixed settings, so a template row of the same name replaces them.
    ApplyValues();
}

void TDBCreatorIB::CheckValues() const {
    TDBCreator::CheckValues();
    // The database is made in SQL dialect 1, which has no quoted names: the
    // user name must be a plain identifier (the server folds it to upper
    // case). The query layer drops every double quote from dialect 1 text,
    // so one in the password would change it unseen.
    if (!CanExpressName(kDbKindFirebird, 1, UpperAscii(user_))) Refuse("user", strings::kReasonFirebirdUser);
    if (pass_.find('"') != std::string::npos) Refuse("pass", strings::kReasonQuoteInPassword);
}

bool TDBCreatorIB::SameUserAsAdmin() const {
    // Compared as the server compares unquoted user names, so that a user
    // typed as "Sysdba" is never dropped as someone other than SYSDBA.
    return UpperAscii(Trim(user_)) == UpperAscii(Trim(admUser_));
}

// A successful administrator open is taken as proof the database exists; when it fails both flags
// stay false.
TDBCreator::Existing TDBCreatorIB::CheckExisting() {
    Existing e;
    try {
        OpenAsAdmin();
    } catch (const std::exception&) {
        // Without the administrator's login nothing can be told: the
        // creation will show what stands in the way.
        return e;
    }
    e.Database = true;
    if (SameUserAsAdmin()) {
        e.User = true;
    } else {
        // A user whose password is to change cannot log in with the new one;
        // the server's list of users (Firebird 3 and later) still knows it.
        try {
            // The name is looked up upper-cased, as the server stores unquoted names; a failing
            // query, e.g. where SEC$USERS is missing, counts as not found.
            e.User = Exists("SELECT 1 FROM SEC$USERS WHERE SEC$USER_NAME = " +
                            catalogue::SqlStringLiteral(UpperAscii(user_)));
        } catch (const std::exception&) {
            e.User = false;
        }
        // The administrator's session must end before the same connection tries the user's own
        // login.
        connection_.Close();
        if (!e.User) {
            try {
                // A successful login with the user's own password also proves the user exists.
                connection_.Open(user_, pass_);
                e.User = true;
            } catch (const std::exception&) {
                e.User = false;
            }
        }
    }
    // Also closes the user's session and, for the administrator's own name, the administrator's
    // session.
    connection_.Close();
    LogExisting(e);
    return e;
}

void TDBCreatorIB::ExecuteCreate(bool dropDatabase, bool dropUser) {
    ParamText& p = connection_.Params();
    // With DropDatabase set, the administrator's open and close are what carry out the drop; a
    // failure, e.g. no database there, is logged and creation goes on.
    if (dropDatabase) {
        p.Set("DropDatabase", "Yes");
        try {
            Log(5, strings::kLogDropDatabase);
            OpenAsAdmin();
            connection_.Close();
        } catch (const std::exception& e) {
            Log(4, strings::kLogDropIgnored + std::string(e.what()));
        }
        // Reset at once so no later open drops the new database.
        p.Set("DropDatabase", "No");
    }
    Log(5, strings::kLogCreateDatabase);
    // The open inside AsAdmin creates the database; the guard below resets the flag even when that
    // open throws.
    p.Set("CreateDatabase", "Yes");
    // Back to "No" whatever happens: no later open may make a database.
    struct ResetCreate {
        ParamText& Params;
        ~ResetCreate() { Params.Set("CreateDatabase", "No"); }
    } reset{p};
    AsAdmin([&] {
        p.Set("CreateDatabase", "No");
        // The administrator's own login is there already; creating it
        // again could only fail.
        if (SameUserAsAdmin()) return;
        // Unquoted and upper-cased, matching the dialect-1 check in CheckValues.
        const std::string name = UpperAscii(user_);
        if (dropUser) {
            try {
                // A failed drop, e.g. of a user that never existed, is logged and CREATE USER
                // still runs.
                Exec("DROP USER " + name);
            } catch (const std::exception& e) {
                Log(4, strings::kLogDropIgnored + std::string(e.what()));
            }
        }
        // RDB$ADMIN is granted after the user is created; CompleteConfig then names it as the
        // configuration's RoleName.
        Exec("CREATE USER " + name + " PASSWORD " + catalogue::SqlStringLiteral(pass_) + " GRANT ADMIN ROLE");
        Exec("GRANT " + std::string(kAdminRole) + " TO " + name);
    });
    Log(5, strings::kLogCreated);
}

void TDBCreatorIB::CompleteConfig(ParamText& rows) const {
    // The administrator needs no role; every other user gets the one granted at creation.
    if (!SameUserAsAdmin()) rows.Set("RoleName", kAdminRole);
}

// --- MS SQL Server

void TDBCreatorMSSQL::ReadSettings() {
    TDBCreator::ReadSettings();
    // Taken out so they never reach the connection, whose Database is later set to master.
    database_ = Take(values_, "Database");
    path_ = Take(values_, "path");
}

void TDBCreatorMSSQL::CreateConnection() {
    TDBCreator::CreateConnection();
    ParamText& p = connection_.Params();
    p.Set("DB_TYPE", "4");
    p.Set("DriverID", "MSSQL");
    ApplyValues();
}

void TDBCreatorMSSQL::CheckValues() const {
    TDBCreator::CheckValues();
    if (HasLineBreak(database_)) Refuse("Database", strings::kReasonLineBreak);
    if (HasLineBreak(path_)) Refuse("path", strings::kReasonLineBreak);
    if (database_.empty()) Refuse("Database", strings::kReasonEmpty);
    // File-name characters matter only with a path, because the database name then becomes the
    // .mdf and .ldf file names.
    if (!path_.empty() && database_.find_first_of("\\/:*?\"<>|") != std::string::npos)
        Refuse("Database", strings::kReasonFileName);
    // A backslash would make it a Windows login, which a SQL Server login with a password cannot
    // be.
    if (user_.find('\\') != std::string::npos) Refuse("user", strings::kReasonWindowsLogin);
}

TDBCreator::Existing TDBCreatorMSSQL::CheckExisting() {
    // Connects to master because the target database may not exist yet.
    connection_.Params().Set("Database", "master");
    Existing e;
    AsAdmin([&] {
        e.Database = Exists("SELECT 1 WHERE DB_ID(" + MsSqlText(database_) + ") IS NOT NULL");
        e.User = Exists("SELECT 1 FROM master.dbo.syslogins WHERE name = " + MsSqlText(user_));
    });
    LogExisting(e);
    return e;
}

void TDBCreatorMSSQL::ExecuteCreate(bool dropDatabase, bool dropUser) {
    connection_.Params().Set("Database", "master");
    AsAdmin([&] {
        const std::string db = MsSqlName(database_);
        const std::string user = MsSqlName(user_);
        // Unlike the Firebird branch, a failing drop here is not caught and ends the whole
        // creation.
        if (dropDatabase) Exec("DROP DATABASE " + db);
        if (!path_.empty()) {
            std::string folder = path_;
            // E.g. path "D:\data" and database "vorka_ms" give D:\data\vorka_ms.mdf and
            // D:\data\vorka_ms.ldf, with logical names [vorka_ms_DATA] and [vorka_ms_LOG].
            if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
            const std::string data = MsSqlName(database_ + "_DATA"), log = MsSqlName(database_ + "_LOG");
            Exec("CREATE DATABASE " + db + "\r\n ON (NAME = " + data + ", FILENAME = " +
                 MsSqlText(folder + database_ + ".mdf") + ", SIZE = 10, FILEGROWTH = 10% )\r\n LOG ON (NAME = " + log +
                 ", FILENAME = " + MsSqlText(folder + database_ + ".ldf") +
                 ", SIZE = 10, FILEGROWTH = 10%)\r\n COLLATE " + strings::kMsSqlCollation);
        } else {
            Exec("CREATE DATABASE " + db + " COLLATE " + strings::kMsSqlCollation);
        }
        // The login is dropped only when it is not the administrator's own, compared trimmed and
        // without regard to letter case.
        if (dropUser && !IEquals(Trim(user_), Trim(admUser_))) Exec("DROP LOGIN " + user);
        Exec("CREATE LOGIN " + user + " WITH PASSWORD = " + MsSqlText(pass_) + ",\r\nDEFAULT_DATABASE = " + db +
             ", DEFAULT_LANGUAGE = " + LoginLanguage());
        // Switches to the new database so the user, role membership and schema are made there.
        Exec("USE " + db);
        Exec("CREATE USER " + user + " FOR LOGIN " + user);
        // sp_addrolemember takes the user as a text argument, so it gets N'…' instead of brackets.
        Exec("EXEC sp_addrolemember 'DB_OWNER', " + MsSqlText(user_));
        // The user gets its own schema VORKA and has it as default.
        Exec("CREATE SCHEMA VORKA AUTHORIZATION " + user);
        Exec("ALTER USER " + user + " WITH DEFAULT_SCHEMA = VORKA");
    });
    Log(5, strings::kLogCreated);
}

// --- Oracle

void TDBCreatorOracle::CreateConnection() {
    TDBCreator::CreateConnection();
    ParamText& p = connection_.Params();
    p.Set("DB_TYPE", "3");
    p.Set("DriverID", "Ora");
    ApplyValues();
}

void TDBCreatorOracle::CheckValues() const {
    TDBCreator::CheckValues();
    // Checked at the default dialect, the same quoting rules QuotedIdentifier uses for the user
    // below.
    RequireExpressible(kDbKindOracle, kDefaultSqlDialect, "user", user_);
    // The password goes into IDENTIFIED BY as a quoted identifier, which a double quote would end.
    if (pass_.find('"') != std::string::npos) Refuse("pass", strings::kReasonQuoteInPassword);
}

// UpperUtf8 here, unlike Firebird's UpperAscii, so letters beyond ASCII compare without regard to
// case as well.
bool TDBCreatorOracle::SameUserAsAdmin() const { return UpperUtf8(Trim(user_)) == UpperUtf8(Trim(admUser_)); }

TDBCreator::Existing TDBCreatorOracle::CheckExisting() {
    // The administrator logs in with SYSDBA authority; set before AsAdmin opens.
    connection_.Params().Set("AuthMode", "SysDBA");
    Existing e;
    AsAdmin([&] {
        // The presence of the tablespace stands for an existing database; names are compared
        // upper-cased.
        e.Database = Exists("SELECT 1 FROM DBA_TABLESPACES WHERE UPPER(TABLESPACE_NAME) = " +
                            catalogue::SqlStringLiteral(kTablespace));
        e.User = SameUserAsAdmin() ||
                 Exists("SELECT 1 FROM ALL_USERS WHERE UPPER(USERNAME) = " + catalogue::SqlStringLiteral(UpperUtf8(user_)));
    });
    LogExisting(e);
    return e;
}

void TDBCreatorOracle::ExecuteCreate(bool dropDatabase, bool dropUser) {
    connection_.Params().Set("AuthMode", "SysDBA");
    AsAdmin([&] {
        // The name a bare CREATE USER would have made: Oracle folds it to
        // upper case, and a login with the typed name finds it.
        const std::string user = QuotedIdentifier(UpperUtf8(user_));
        const std::string ts(kTablespace);
        // The administrator's own account is neither dropped nor created, but still receives the
        // grants below.
        const bool same = SameUserAsAdmin();
        if (dropDatabase) Exec("DROP TABLESPACE " + ts + " INCLUDING CONTENTS AND DATAFILES CASCADE CONSTRAINTS");
        if (dropUser && !same) Exec("DROP USER " + user + " CASCADE");
        Exec("CREATE TABLESPACE TSVORKA DATAFILE 'tsvorka.dbf' SIZE 150M\r\nAUTOEXTEND ON DEFAULT STORAGE\r\n"
             "(INITIAL 64K NEXT 64K PCTINCREASE 0 MINEXTENTS 1 MAXEXTENTS 4096) NOLOGGING");
        if (!same)
            Exec("CREATE USER " + user + " IDENTIFIED BY " + QuotedIdentifier(pass_) + " DEFAULT TABLESPACE " + ts +
                 " QUOTA UNLIMITED ON " + ts);
        Exec("GRANT DBA TO " + user);
        Exec("GRANT HS_ADMIN_ROLE TO " + user);
    });
    Log(5, strings::kLogCreated);
}

}  // namespace trovix::creators
