#pragma once
// The database creators: an empty product database ("template") with the
// login or user that owns it, on Firebird/InterBase, MS SQL Server or
// Oracle. A creator takes the template values (name=value lines, see
// TemplateRows), checks what exists already and runs the system's
// statements as the administrator through its own connection
// "create_DB_template".
//
// Every value the operator typed that reaches SQL text is written in the
// system's quoted form (names in [..] or "..", texts in N'..' or '..', the
// closing character doubled); a value that no quoting can carry (a NUL or a
// line break, a double quote in an Oracle name, a name a Firebird dialect 1
// database can hold only in quotes) is refused with CreatorError before
// anything is sent. The server folds unquoted user names to upper case
// (Firebird, Oracle); the creators write that folded form, so the user made
// is the one a login with the typed name reaches.
//
// Thread rules: a creator and its connection are used by one thread (the UI
// thread or the command line); only one creator exists at a time, since
// its connection is found by name.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/DbKind.h"
#include "db/Connection.h"
#include "platform/ParamText.h"

namespace trovix::creators {

// A template value that cannot be used; the message names the row and
// says what to change.
class CreatorError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kConnectionName = "create_DB_template";

// The template rows of a kind, in the order the dialog shows them; empty for
// a kind without a creator.
std::vector<std::string_view> TemplateRows(DbKind kind);
// True for the rows whose values are passwords.
bool IsTemplateSecret(std::string_view row);

// The class operations of the creators, by kind.
// Defaults of a new database: "user" = "vorka" and the kind's own.
void FillDefaults(DbKind kind, ParamText& values);
// Template values from a configuration's rows (the administrator password
// stays empty: it is typed).
void SettingsFromAlias(DbKind kind, const ParamText& alias, ParamText& values);
// A configuration's rows from the template values.
void SettingsToAlias(DbKind kind, const ParamText& values, ParamText& alias);

// Receives what a creator does: a level (5 info, 2 error, as the schema
// library's levels) and a line. Statements arrive with passwords masked.
using CreatorLog = std::function<void(int level, const std::string& message)>;

class TDBCreator {
public:
    struct Existing {
        bool Database = false;
        bool User = false;
    };

    // The creator of the kind with the template values (ReadSettings,
    // CreateConnection, the values checked). Throws CreatorError for an
    // unusable value and std::invalid_argument for a kind without a creator.
    static std::unique_ptr<TDBCreator> Create(DbKind kind, const ParamText& values);
    virtual ~TDBCreator();
    TDBCreator(const TDBCreator&) = delete;
    TDBCreator& operator=(const TDBCreator&) = delete;

    virtual Existing CheckExisting() = 0;
    // Drops what is asked to be dropped and creates the database and the
    // user. An error stops it and reaches the caller; what was done stays.
    virtual void ExecuteCreate(bool dropDatabase, bool dropUser) = 0;

    // Rows a configuration of the new database needs beyond the template
    // values (after a successful ExecuteCreate).
    virtual void CompleteConfig(ParamText& rows) const { (void)rows; }

    void SetLog(CreatorLog log) { log_ = std::move(log); }
    db::Connection& Connection() noexcept { return connection_; }
    // The template values left after ReadSettings (the connection's extra
    // parameters).
    const ParamText& Values() const noexcept { return values_; }

protected:
    explicit TDBCreator(const ParamText& values);
    virtual void ReadSettings();
    virtual void CreateConnection();
    // Refuses values that no quoting can carry.
    virtual void CheckValues() const;

    // Opens as the administrator (closing first).
    void OpenAsAdmin();
    // Opens as the administrator, does the work and closes whatever happens.
    void AsAdmin(const std::function<void()>& work);
    void LogExisting(const Existing& e) const;
    // Runs a statement through a query bound to the connection.
    void Exec(const std::string& sql);
    // Opens a check query: true when it returns at least one row.
    bool Exists(const std::string& sql);
    void Log(int level, const std::string& message) const;
    // The connection's parameters: base ones, then the remaining values.
    void ApplyValues();

    ParamText values_;
    db::Connection connection_;
    std::string admUser_, admPass_, user_, pass_;

private:
    CreatorLog log_;
};

// Firebird/InterBase: the database file on the server, the user in the
// server's security database with the admin role. Firebird 3 lets only the
// database's owner and holders of RDB$ADMIN create tables, so the user is
// granted that role in the new database and its configuration names it.
class TDBCreatorIB : public TDBCreator {
public:
    explicit TDBCreatorIB(const ParamText& values) : TDBCreator(values) {}
    Existing CheckExisting() override;
    void ExecuteCreate(bool dropDatabase, bool dropUser) override;
    // The user works in the database through the role RDB$ADMIN.
    void CompleteConfig(ParamText& rows) const override;

protected:
    void CreateConnection() override;
    void CheckValues() const override;

private:
    bool SameUserAsAdmin() const;
};

// MS SQL Server: the database (files in a folder of the server, or its
// default), the login, the database user owning the schema VORKA.
class TDBCreatorMSSQL : public TDBCreator {
public:
    explicit TDBCreatorMSSQL(const ParamText& values) : TDBCreator(values) {}
    Existing CheckExisting() override;
    void ExecuteCreate(bool dropDatabase, bool dropUser) override;

protected:
    void ReadSettings() override;
    void CreateConnection() override;
    void CheckValues() const override;

private:
    std::string database_, path_;
};

// Oracle: the tablespace TSVORKA and the user with the DBA role.
class TDBCreatorOracle : public TDBCreator {
public:
    explicit TDBCreatorOracle(const ParamText& values) : TDBCreator(values) {}
    Existing CheckExisting() override;
    void ExecuteCreate(bool dropDatabase, bool dropUser) override;

protected:
    void CreateConnection() override;
    void CheckValues() const override;

private:
    bool SameUserAsAdmin() const;
};

// The MS SQL Server servers the client knows by name: the sections of the
// FreeTDS configuration ($FREETDSCONF, else ~/.freetds.conf, else
// /etc/freetds/freetds.conf) other than [global], in their order; empty
// when there is none.
std::vector<std::string> KnownMsSqlServers();
// The same from a configuration text.
std::vector<std::string> ServersOfFreeTdsConf(std::string_view text);

// Quoting used by the creators (pure; exposed for the tests).
// [name] with ] doubled.
std::string MsSqlName(std::string_view name);
// N'text' with ' doubled.
std::string MsSqlText(std::string_view text);

}  // namespace trovix::creators
