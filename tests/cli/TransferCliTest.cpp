// trovix-cli transfer between stored configurations of real Firebird
// databases: exit codes, the time-stamped lines and the summary, the clear
// answers, Ctrl-C, SIGTERM and SIGHUP as the stop button, a reader that
// closes stdout early, the SQL trace of a headless run, and a server killed
// in the middle of a copy.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <pty.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "db/Connection.h"
#include "db/Driver.h"
#include "db/ValueConvert.h"
#include "db/drivers/BuiltinDrivers.h"
#include "dbmanager/ConfigStore.h"
#include "dbmanager/DemoPictures.h"
#include "platform/Registry.h"
#include "CliDatabase.h"
#include "CliProcess.h"
#include "JsonReader.h"
#include "support/TempDir.h"

extern char** environ;

using namespace trovix;
using trovix::test::CliPath;
using trovix::test::ReadFile;
using trovix::test::ShellQuote;
using trovix::test::TempDir;

namespace {

// "DB_TYPE=2\r\nDriverID=IB\r\n..." of an embedded database, or of one on a server.
std::string Config(const std::string& file, const std::map<std::string, std::string>& server = {}) {
    std::string text = "DB_TYPE=2\r\nDriverID=IB\r\nUser_Name=SYSDBA\r\nCharacterSet=WIN1251\r\nSQLDialect=3\r\n"
                       "Database=" + file + "\r\n";
    for (const auto& [k, v] : server) text += k + "=" + v + "\r\n";
    return text;
}

const char* kTable =
    "CREATE TABLE CARDS (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(60), KIND SMALLINT, NOTE BLOB SUB_TYPE TEXT, "
    "PIC BLOB SUB_TYPE BINARY)";

// A port of 127.0.0.1 that takes connections and never answers: the kernel
// completes them, nobody ever accepts them. Fd() is -1 when it could not be
// made.
class SilentPort {
public:
    SilentPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof at;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &len) != 0) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = -1;
            return;
        }
        port_ = ntohs(at.sin_port);
    }
    ~SilentPort() {
        if (fd_ >= 0) ::close(fd_);
    }
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;
    int Fd() const { return fd_; }
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

class TransferCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        db::RegisterBuiltinDrivers();
        if (!db::DriverRegistry::Find("IB")) GTEST_SKIP() << "this build has no Firebird driver";
        registry_ = dir_.File("registry.reg");
        home_ = dir_.File("home");
        std::filesystem::create_directories(home_);
        setenv("TROVIX_REGISTRY", registry_.c_str(), 1);
        setenv("TROVIX_HOME", home_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("TROVIX_REGISTRY");
        unsetenv("TROVIX_HOME");
        db::UnregisterBuiltinDrivers();
    }

    // Creates a database (its configuration stored as `name`) with the
    // product-like table CARDS, its index, generator and trigger.
    void CreateDb(const std::string& name, const std::string& config, bool withCheck = false) {
        store::SetAliasParams(name, config);
        db::Connection c("cli_setup");
        ParamText p(config);
        p.Set("CreateDatabase", "Yes");
        c.SetParams(p);
        c.Open();
        c.Execute(kTable);
        c.Execute("CREATE INDEX IX_CARDS_NAME ON CARDS (NAME)");
        c.Execute("CREATE GENERATOR GEN_CARDS");
        c.Execute("CREATE TRIGGER TR_CARDS FOR CARDS BEFORE INSERT AS BEGIN IF (NEW.ID IS NULL) THEN "
                  "NEW.ID = GEN_ID(GEN_CARDS, 1); END");
        if (withCheck) c.Execute("ALTER TABLE CARDS ADD CONSTRAINT CK_KIND CHECK (KIND <> 999)");
        c.Close();
    }

    void Fill(const std::string& name, int rows, int badRow = -1) {
        db::Connection c("cli_fill");
        c.SetParams(ParamText(store::GetAliasParams(name)));
        c.Open();
        db::ParamList p;
        p.Add("ID").Own().Reset(Storage::Int64);
        p.Add("NAME").Own().Reset(Storage::Text);
        p.Add("KIND").Own().Reset(Storage::Int64);
        p.Add("NOTE").Own().Reset(Storage::Text);
        p.Add("PIC").Own().Reset(Storage::Bytes);
        for (int r = 0; r < rows; ++r) {
            p.At(0).Own().AppendInt(r + 1);
            p.At(1).Own().AppendBytes("Карта " + std::to_string(r));
            p.At(2).Own().AppendInt(r == badRow ? 999 : r % 100);
            p.At(3).Own().AppendBytes(std::string(static_cast<std::size_t>(r % 50 + 10), 'n'));
            p.At(4).Own().AppendBytes(std::string(static_cast<std::size_t>(r % 7 == 0 ? 3000 : 200), static_cast<char>(r)));
        }
        c.StartTransaction();
        c.Execute("INSERT INTO CARDS (ID, NAME, KIND, NOTE, PIC) VALUES (:ID, :NAME, :KIND, :NOTE, :PIC)", p);
        c.Execute("SET GENERATOR GEN_CARDS TO " + std::to_string(rows));
        c.Commit();
    }

    std::string Query(const std::string& config, const std::string& sql) {
        return trovix::test::FirstValue(config, sql);
    }
    // Trigger and index of the target: "00" when both are on.
    std::string Switches(const std::string& config) {
        return Query(config, "SELECT COALESCE(RDB$TRIGGER_INACTIVE, 0) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME='TR_CARDS'") +
               Query(config, "SELECT COALESCE(RDB$INDEX_INACTIVE, 0) FROM RDB$INDICES WHERE RDB$INDEX_NAME='IX_CARDS_NAME'");
    }

    int Run(const std::string& args) {
        const std::string cmd = "cd " + ShellQuote(dir_.Path().string()) + " && " + ShellQuote(CliPath()) + " " + args +
                                " </dev/null >" + ShellQuote(dir_.File("out")) + " 2>" + ShellQuote(dir_.File("err"));
        const int status = std::system(cmd.c_str());
        out_ = ReadFile(dir_.File("out"));
        err_ = ReadFile(dir_.File("err"));
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Starts trovix-cli with stdout (unless given) and stderr to files;
    // returns its pid.
    pid_t Spawn(const std::vector<std::string>& args, int stdoutFd = -1) {
        std::vector<std::string> all = {CliPath()};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        if (stdoutFd >= 0) {
            posix_spawn_file_actions_adddup2(&fa, stdoutFd, 1);
            std::ofstream(dir_.File("out")).flush();  // nothing there, for WaitExit
        } else {
            posix_spawn_file_actions_addopen(&fa, 1, dir_.File("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        posix_spawn_file_actions_addopen(&fa, 2, dir_.File("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        EXPECT_EQ(rc, 0);
        return pid;
    }
    // Waits until the child's stdout holds `text` (false after the timeout).
    bool WaitForOutput(const std::string& text, int seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (ReadFile(dir_.File("out")).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // The child's exit status, or -1 when it ended by a signal, -2 after the timeout.
    int WaitExit(pid_t pid, int seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        int status = 0;
        while (std::chrono::steady_clock::now() < until) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                out_ = ReadFile(dir_.File("out"));
                err_ = ReadFile(dir_.File("err"));
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -2;
    }
    bool OutHas(const std::string& text) const { return out_.find(text) != std::string::npos; }
    // The configurations "src" (with `rows` rows) and "tgt" (empty) of two
    // embedded databases; returns the target's configuration text.
    std::string CreatePair(int rows) {
        const std::string tgt = Config(dir_.File("tgt.fdb"));
        CreateDb("src", Config(dir_.File("src.fdb")));
        CreateDb("tgt", tgt);
        Fill("src", rows);
        return tgt;
    }
    // A log of the program folder switched on: a level in the file's own
    // registry key and an existing file.
    void SwitchLogOn(const std::string& file, std::uint32_t level) {
        auto key = RegKey::Open(RegRoot::CurrentUser, "Software\\KVR\\Logging\\" + file, true);
        ASSERT_TRUE(key);
        key->WriteDWord("MaxLevel", level);
        std::ofstream(home_ + "/" + file).flush();
    }
    // A run of 60000 rows in blocks of 500, stopped by `signal` once the copy
    // has begun: exit 1, no row of the run stays, the target is switched on.
    void ExpectStoppedBy(int signal, const std::string& tgt) {
        const pid_t pid = Spawn({"transfer", "--source", "src", "--target", "tgt", "--all", "--block-rows", "500"});
        ASSERT_TRUE(WaitForOutput("Начало копирования данных...", 60)) << ReadFile(dir_.File("err"));
        kill(pid, signal);
        EXPECT_EQ(WaitExit(pid, 120), 1) << strsignal(signal) << "\n" << out_ << err_;
        EXPECT_TRUE(OutHas("]:   Ошибка:  Перенос данных отменён пользователем\n")) << out_;
        EXPECT_TRUE(OutHas("]:   Выполняется включение индекса: IX_CARDS_NAME\n"));
        EXPECT_TRUE(OutHas("  stopped           -\n"));
        EXPECT_EQ(Query(tgt, "SELECT count(*) FROM CARDS"), "0");
        EXPECT_EQ(Switches(tgt), "00");
    }

    // Starts the private Firebird server with its state in `state`; its
    // settings (TROVIX_FB_HOST, _PORT, _PASSWORD, _PID) by name. The test
    // stops it with StopServer.
    std::map<std::string, std::string> StartServer(const std::string& state) {
        std::map<std::string, std::string> env;
        if (std::system((ShellQuote(kServerScript) + " start " + ShellQuote(state) + " >/dev/null").c_str()) != 0)
            return env;
        std::ifstream f(state + "/server.env");
        std::string line;
        while (std::getline(f, line)) {
            const auto eq = line.find('=');
            if (eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return env;
    }
    static void StopServer(const std::string& state) {
        std::system((ShellQuote(kServerScript) + " stop " + ShellQuote(state) + " >/dev/null 2>&1").c_str());
    }
    // The configuration of a database file on that server.
    static std::string ServerConfig(const std::string& file, std::map<std::string, std::string>& env) {
        return Config(file, {{"Server", env["TROVIX_FB_HOST"]},
                             {"Port", env["TROVIX_FB_PORT"]},
                             {"Password", env["TROVIX_FB_PASSWORD"]},
                             {"Protocol", "TCPIP"}});
    }
    // Seconds from a stop signal to the end of the process (-1: it did not
    // end within 30 s and was killed); the exit status in `status`.
    double SecondsToEnd(pid_t pid, int signal, int& status) {
        const auto at = std::chrono::steady_clock::now();
        kill(pid, signal);
        status = WaitExit(pid, 30);
        if (status == -2) return -1;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - at).count();
    }
    // Starts trovix-cli with `args`, sends Ctrl-C after `wait` and expects
    // it to end within 5 s; its exit status.
    int CtrlCAfter(const std::vector<std::string>& args, std::chrono::milliseconds wait) {
        const pid_t pid = Spawn(args);
        std::this_thread::sleep_for(wait);
        int status = 0;
        const double took = SecondsToEnd(pid, SIGINT, status);
        EXPECT_GE(took, 0) << "still running 30 s after Ctrl-C";
        EXPECT_LT(took, 5) << out_ << err_;
        return status;
    }


    static constexpr const char* kServerScript = TROVIX_FBSERVER_SCRIPT;
    TempDir dir_;
    std::string registry_, home_, out_, err_;
};

}  // namespace

TEST_F(TransferCliTest, CopiesPrintsLinesAndSummary) {
    const std::string src = Config(dir_.File("src.fdb")), tgt = Config(dir_.File("tgt.fdb"));
    CreateDb("src", src);
    CreateDb("tgt", tgt);
    Fill("src", 250);

    EXPECT_EQ(Run("transfer --source src --target tgt --all --block-rows 100 --log-file run --log-overwrite"), 0)
        << out_ << err_;
    EXPECT_TRUE(OutHas("]:   Начало копирования данных...\n")) << out_;
    EXPECT_TRUE(OutHas("]:   Перенесено 250 записей.\n"));
    EXPECT_TRUE(OutHas("]:   Выполняется обновление генератора GEN_CARDS значение = 250\n"));
    EXPECT_TRUE(OutHas("]:   Перенос данных из таблицы CARDS прошел успешно.\n"));
    EXPECT_TRUE(OutHas("Table  Source rows  Rows copied"));
    EXPECT_NE(out_.find("\nCARDS          250          250"), std::string::npos) << out_;
    // The result and what the check after the copy found.
    EXPECT_TRUE(OutHas("  copied            rows ok\n")) << out_;
    EXPECT_EQ(Query(tgt, "SELECT count(*) FROM CARDS"), "250");
    EXPECT_EQ(Switches(tgt), "00");
    // The log file in the program folder holds the same lines, CR LF ended.
    const std::string log = ReadFile(home_ + "/run.txt");
    EXPECT_NE(log.find("]:   Перенесено 250 записей.\r\n"), std::string::npos) << log;

    // The same configuration on both sides is refused.
    EXPECT_EQ(Run("transfer --source src --target src --all"), 1);
    EXPECT_NE(err_.find("Нельзя переносить данные из базы в саму себя."), std::string::npos) << err_;
    // Wrong command lines.
    EXPECT_EQ(Run("transfer --source src --target tgt --tables NOPE"), 2);
    EXPECT_NE(err_.find("\"NOPE\""), std::string::npos) << err_;
    EXPECT_EQ(Run("transfer --source src --target tgt"), 2);
    EXPECT_EQ(Run("transfer --source src --target tgt --all --clear maybe"), 2);
    // A configuration that cannot be opened.
    store::SetAliasParams("gone", Config(dir_.File("missing.fdb")));
    EXPECT_EQ(Run("transfer --source gone --target tgt --all"), 1);
    EXPECT_TRUE(OutHas("]:   Ошибка:  opening the source \"gone\":  ")) << out_;
    EXPECT_NE(err_.find("cannot open the source \"gone\""), std::string::npos) << err_;
}

TEST_F(TransferCliTest, ClearAnswersFromTheCommandLine) {
    const std::string src = Config(dir_.File("src.fdb")), tgt = Config(dir_.File("tgt.fdb"));
    CreateDb("src", src);
    CreateDb("tgt", tgt);
    Fill("src", 20);
    Fill("tgt", 3);

    // Keep: nothing copied, the table counts as not transferred.
    EXPECT_EQ(Run("transfer --source src --target tgt --tables CARDS --clear no-to-all"), 1);
    EXPECT_TRUE(OutHas("]:   Таблица не пуста. Пропускаем её.\n")) << out_;
    EXPECT_TRUE(OutHas("kept: target not empty"));
    EXPECT_EQ(Query(tgt, "SELECT count(*) FROM CARDS"), "3");
    // Asking without a terminal: the question is cancelled, the run ends.
    EXPECT_EQ(Run("transfer --source src --target tgt --tables CARDS --clear ask"), 1);
    EXPECT_TRUE(OutHas("]:   Перенос прерван пользователем.\n")) << out_;
    EXPECT_EQ(Query(tgt, "SELECT count(*) FROM CARDS"), "3");
    // Empty every table.
    EXPECT_EQ(Run("transfer --source src --target tgt --tables CARDS --clear yes-to-all --no-thread"), 0) << out_;
    EXPECT_EQ(Query(tgt, "SELECT count(*) FROM CARDS"), "20");
}

TEST_F(TransferCliTest, AFailedTableExitsNonZero) {
    const std::string src = Config(dir_.File("src.fdb")), tgt = Config(dir_.File("tgt.fdb"));
    CreateDb("src", src);
    CreateDb("tgt", tgt, true);
    Fill("src", 300, 250);
    EXPECT_EQ(Run("transfer --source src --target tgt --all --block-rows 100 --transaction per-block"), 1) << out_;
    EXPECT_TRUE(OutHas("]:   Перенесено 200 записей.\n")) << out_;
    EXPECT_TRUE(OutHas("]:   Перенос данных из таблицы CARDS произведен с ошибками.\n"));
    EXPECT_NE(out_.find("\nCARDS          300          200"), std::string::npos) << out_;
    EXPECT_TRUE(OutHas("  failed            -\n"));
    EXPECT_EQ(Query(tgt, "SELECT count(*) FROM CARDS"), "200");
    EXPECT_EQ(Switches(tgt), "00");
}

TEST_F(TransferCliTest, CtrlCStopsAndLeavesTheTargetSwitchedOn) {
    const std::string src = Config(dir_.File("src.fdb")), tgt = Config(dir_.File("tgt.fdb"));
    CreateDb("src", src);
    CreateDb("tgt", tgt);
    Fill("src", 60000);
    const pid_t pid = Spawn({"transfer", "--source", "src", "--target", "tgt", "--all", "--block-rows", "500"});
    ASSERT_TRUE(WaitForOutput("Начало копирования данных...", 60)) << ReadFile(dir_.File("err"));
    kill(pid, SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    kill(pid, SIGINT);  // a second Ctrl-C while stopping changes nothing
    EXPECT_EQ(WaitExit(pid, 120), 1) << out_ << err_;
    EXPECT_TRUE(OutHas("]:   Ошибка:  Перенос данных отменён пользователем\n")) << out_;
    EXPECT_TRUE(OutHas("]:   Перенесено 0 записей.\n")) << out_;
    EXPECT_TRUE(OutHas("]:   Выполняется включение индекса: IX_CARDS_NAME\n"));
    EXPECT_TRUE(OutHas("  stopped           -\n"));
    EXPECT_NE(err_.find("already stopping"), std::string::npos) << err_;
    EXPECT_EQ(Query(tgt, "SELECT count(*) FROM CARDS"), "0");
    EXPECT_EQ(Switches(tgt), "00");
}

// kill -9 in the middle of a copy leaves the target's trigger and index off,
// named in the journal beside the registry file; "repair" switches them on
// and removes it, and so does the next "transfer" when it opens the target.
TEST_F(TransferCliTest, AKilledRunIsRepaired) {
    const std::string src = Config(dir_.File("src.fdb")), tgt = Config(dir_.File("tgt.fdb"));
    CreateDb("src", src);
    CreateDb("tgt", tgt);
    Fill("src", 60000);
    const std::string journal = dir_.File("journal/tgt.journal");
    EXPECT_EQ(Run("repair --target tgt"), 0) << out_ << err_;
    EXPECT_TRUE(OutHas("]:   Журнал прерванного переноса для tgt не найден: восстанавливать нечего.\n")) << out_;
    EXPECT_EQ(Run("repair --target nope"), 1);
    EXPECT_NE(err_.find("there is no configuration \"nope\""), std::string::npos) << err_;

    for (const bool byRepair : {true, false}) {
        SCOPED_TRACE(byRepair ? "repair" : "transfer");
        const pid_t pid = Spawn({"transfer", "--source", "src", "--target", "tgt", "--all", "--block-rows", "500"});
        ASSERT_TRUE(WaitForOutput("Начало копирования данных...", 60)) << ReadFile(dir_.File("err"));
        kill(pid, SIGKILL);
        ASSERT_EQ(WaitExit(pid, 60), -1) << out_;
        EXPECT_EQ(Switches(tgt), "11");
        EXPECT_EQ(Query(tgt, "SELECT count(*) FROM CARDS"), "0");
        ASSERT_TRUE(std::filesystem::exists(journal));
        const std::string left = ReadFile(journal);
        EXPECT_NE(left.find("\ntrigger\tCARDS\tTR_CARDS\n"), std::string::npos) << left;
        EXPECT_NE(left.find("\nindex\tCARDS\tIX_CARDS_NAME\t\n"), std::string::npos) << left;

        if (byRepair) {
            EXPECT_EQ(Run("repair --target tgt"), 0) << out_ << err_;
        } else {
            EXPECT_EQ(Run("transfer --source src --target tgt --all"), 0) << out_ << err_;
            EXPECT_TRUE(OutHas("]:   Перенесено 60000 записей.\n")) << out_;
        }
        EXPECT_TRUE(OutHas("]:   Найден журнал прерванного переноса для tgt (база " + dir_.File("tgt.fdb") +
                           "): восстанавливается состояние триггеров и индексов.\n"))
            << out_;
        EXPECT_TRUE(OutHas("]:   Выполняется включение триггера: TR_CARDS\n"));
        EXPECT_TRUE(OutHas("]:   Состояние триггеров и индексов восстановлено, журнал удалён.\n"));
        EXPECT_EQ(Switches(tgt), "00");
        EXPECT_FALSE(std::filesystem::exists(journal));
    }

    // What cannot be switched on stays in the journal, and repair says so.
    const std::string gone = "trovix switch journal 1\nconfig\ttgt\ndatabase\t" + dir_.File("tgt.fdb") +
                             "\nkind\t2\ntrigger\tCARDS\tTR_GONE\nend\n";
    std::ofstream(journal, std::ios::binary) << gone;
    EXPECT_EQ(Run("repair --target tgt"), 1) << out_ << err_;
    EXPECT_TRUE(OutHas("]:   Ошибка:  [триггер TR_GONE]:  ")) << out_;
    EXPECT_TRUE(OutHas("]:   Не восстановлено объектов: 1. Журнал сохранён (" + journal + ")")) << out_;
    EXPECT_EQ(ReadFile(journal), gone);
}

// kill -9 during a fast load leaves the target's forced writes off and named
// in the journal; the next run switches them on when it opens the target,
// and its own fast load ends with them on.
TEST_F(TransferCliTest, AKilledFastLoadLeavesForcedWritesOnAfterTheNextOpen) {
    const std::string src = Config(dir_.File("src.fdb")), tgt = Config(dir_.File("tgt.fdb"));
    CreateDb("src", src);
    CreateDb("tgt", tgt);
    Fill("src", 60000);
    const std::string journal = dir_.File("journal/tgt.journal");
    const std::string forcedWrites = "SELECT MON$FORCED_WRITES FROM MON$DATABASE";
    ASSERT_EQ(Query(tgt, forcedWrites), "1");
    const pid_t pid =
        Spawn({"transfer", "--source", "src", "--target", "tgt", "--all", "--block-rows", "500", "--fast-load"});
    ASSERT_TRUE(WaitForOutput("Начало копирования данных...", 60)) << ReadFile(dir_.File("err"));
    kill(pid, SIGKILL);
    ASSERT_EQ(WaitExit(pid, 60), -1) << out_;
    EXPECT_TRUE(OutHas("]:   Быстрая загрузка: отключается принудительная запись на диск базы приёмника.\n")) << out_;
    EXPECT_EQ(Query(tgt, forcedWrites), "0");
    ASSERT_TRUE(std::filesystem::exists(journal));
    EXPECT_NE(ReadFile(journal).find("\nforced_writes\n"), std::string::npos) << ReadFile(journal);

    EXPECT_EQ(Run("transfer --source src --target tgt --all --fast-load"), 0) << out_ << err_;
    EXPECT_TRUE(OutHas("]:   Найден журнал прерванного переноса для tgt")) << out_;
    EXPECT_TRUE(OutHas("]:   Перенесено 60000 записей.\n")) << out_;
    EXPECT_TRUE(OutHas("]:   Включается принудительная запись на диск базы приёмника.\n")) << out_;
    EXPECT_EQ(Query(tgt, forcedWrites), "1");
    EXPECT_EQ(Query(tgt, "SELECT count(*) FROM CARDS"), "60000");
    EXPECT_EQ(Switches(tgt), "00");
    EXPECT_FALSE(std::filesystem::exists(journal));
}

// A private server, killed while it receives the rows: the run ends with
// the lost-connection rule and error lines, without a crash or a hang, and
// the target keeps no row of the table (one transaction per table).
TEST_F(TransferCliTest, ServerKilledDuringACopy) {
    const std::string state = dir_.File("server");
    std::map<std::string, std::string> env = StartServer(state);
    ASSERT_FALSE(env.empty()) << "the private Firebird server did not start";
    const std::string targetFile = dir_.File("remote_tgt.fdb");
    const std::string src = Config(dir_.File("src.fdb"));
    const std::string tgt = ServerConfig(targetFile, env);
    CreateDb("src", src);
    CreateDb("tgt", tgt);
    Fill("src", 100000);
    const pid_t pid = Spawn({"transfer", "--source", "src", "--target", "tgt", "--all", "--block-rows", "20000"});
    const bool started = WaitForOutput("Начало копирования данных...", 120);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(std::stoi(env["TROVIX_FB_PID"]), SIGKILL);
    const int exitCode = WaitExit(pid, 180);
    StopServer(state);
    ASSERT_TRUE(started) << ReadFile(dir_.File("err"));
    EXPECT_EQ(exitCode, 1) << out_ << err_;
    EXPECT_TRUE(OutHas("]:   Ошибка:  ")) << out_;
    EXPECT_TRUE(OutHas("]:   Перенос данных из таблицы CARDS произведен с ошибками.\n")) << out_;
    EXPECT_FALSE(OutHas("Перенос данных из таблицы CARDS прошел успешно."));
    // No row stayed, so no generator is set, nor told as set.
    EXPECT_FALSE(OutHas("Выполняется обновление генератора")) << out_;
    // The file itself, opened without the server: no row of the run.
    EXPECT_EQ(Query(Config(targetFile), "SELECT count(*) FROM CARDS"), "0");
    // Its trigger and index could not be switched on again: the journal
    // keeps them for the next opening.
    EXPECT_TRUE(OutHas("]:   Не все отключённые триггеры и индексы включены снова; журнал сохранён (" +
                       dir_.File("journal/tgt.journal") + ")"))
        << out_;
    EXPECT_NE(ReadFile(dir_.File("journal/tgt.journal")).find("\ntrigger\tCARDS\tTR_CARDS\n"), std::string::npos);
}

// A closed terminal or ssh session (SIGHUP) and a plain kill (SIGTERM) stop
// the run as Ctrl-C does.
TEST_F(TransferCliTest, HangupAndTerminateStopLikeCtrlC) {
    const std::string tgt = CreatePair(60000);
    for (const int signal : {SIGHUP, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        ExpectStoppedBy(signal, tgt);
    }
}

// `trovix-cli transfer ... | head`: the reader goes away after the first
// lines; the run goes on to its end and switches the target on, the log file
// gets every line, and the exit status is that of the transfer.
TEST_F(TransferCliTest, AClosedStdoutEndsThePrintingNotTheTransfer) {
    const std::string tgt = CreatePair(60000);
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    const pid_t pid = Spawn({"transfer", "--source", "src", "--target", "tgt", "--all", "--block-rows", "500",
                             "--log-file", "run", "--log-overwrite"},
                            fds[1]);
    ::close(fds[1]);
    std::string head;
    char buffer[4096];
    while (head.find("Начало копирования данных...") == std::string::npos) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    ASSERT_NE(head.find("Начало копирования данных..."), std::string::npos) << head << ReadFile(dir_.File("err"));
    EXPECT_EQ(WaitExit(pid, 180), 0) << err_;
    EXPECT_NE(err_.find("standard output was closed"), std::string::npos) << err_;
    const std::string log = ReadFile(home_ + "/run.txt");
    EXPECT_NE(log.find("]:   Перенесено 60000 записей.\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("]:   Перенос данных из таблицы CARDS прошел успешно.\r\n"), std::string::npos) << log;
    EXPECT_EQ(Query(tgt, "SELECT count(*) FROM CARDS"), "60000");
    EXPECT_EQ(Switches(tgt), "00");
}

// The SQL trace and the instance log of a headless run are switched on as
// the window's are; the totals close the trace at shut-down, after every
// query is gone. The main log, not switched on, is not even created.
TEST_F(TransferCliTest, SqlTraceAndInstanceLogOfAHeadlessRun) {
    const std::string tgt = CreatePair(30);
    SwitchLogOn("trovix-cli_sql.log", 10);
    SwitchLogOn("trovix-cli_inst.log", 2);
    ASSERT_EQ(Run("transfer --source src --target tgt --all"), 0) << out_ << err_;

    const std::string sql = ReadFile(home_ + "/trovix-cli_sql.log");
    EXPECT_NE(sql.find("  !EXEC id="), std::string::npos) << sql;
    EXPECT_NE(sql.find("sql={INSERT INTO CARDS(  ID,NAME,KIND,NOTE,PIC) values (  :Val_ID,"), std::string::npos) << sql;
    EXPECT_NE(sql.find("sql={ALTER INDEX IX_CARDS_NAME INACTIVE}"), std::string::npos) << sql;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(sql, m, std::regex(R"(  total : exec +(\d+) open +(\d+) close +(\d+)\r\n)")))
        << sql;
    EXPECT_GT(std::stoi(m[1]), 0);
    ASSERT_TRUE(std::regex_search(sql, m, std::regex(R"(  total : ctor +(\d+) dtor +(\d+) error +(\d+)\r\n)")));
    EXPECT_EQ(m[1], m[2]) << "every query is gone before the totals";
    EXPECT_EQ(m[3], "0");
    EXPECT_LT(sql.find("total : ctor"), sql.rfind("---------- "));

    const std::string inst = ReadFile(home_ + "/trovix-cli_inst.log");
    EXPECT_NE(inst.find("  !CTOR TUniversalQuery id=1\r\n"), std::string::npos) << inst;
    EXPECT_TRUE(std::regex_search(inst, m, std::regex(R"(  total ctor=(\d+) dtor=(\d+)\r\n)"))) << inst;
    EXPECT_EQ(m[1], m[2]);
    EXPECT_FALSE(std::filesystem::exists(home_ + "/trovix.log"));
}

// On a terminal the progress line names the table with its rows copied, the
// source's rows and the percentage after every block, redrawn in place; the
// same run without a terminal prints no such line (the other tests compare
// that output).
TEST_F(TransferCliTest, ProgressLineOnATerminalMovesEveryBlock) {
    CreatePair(2500);
    std::vector<std::string> all = {CliPath(), "transfer", "--source", "src", "--target", "tgt", "--all",
                                    "--block-rows", "500"};
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    winsize size{};
    size.ws_row = 40;
    size.ws_col = 200;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(pid, 0) << std::strerror(errno);
    if (pid == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    // Everything the terminal showed, until the program closes it (EIO).
    std::string screen;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) {
            screen.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    close(master);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << screen;
    EXPECT_EQ(WEXITSTATUS(status), 0) << screen;
    for (const char* rows : {"500 из 2500 записей (20%)", "1000 из 2500 записей (40%)", "1500 из 2500 записей (60%)",
                             "2000 из 2500 записей (80%)", "2500 из 2500 записей (100%)"}) {
        const std::size_t at = screen.find(std::string("CARDS: ") + rows);
        ASSERT_NE(at, std::string::npos) << rows << "\n" << screen;
        // Drawn over the line before it: the line starts with a carriage
        // return and an erase, and the line ends without a new line.
        const std::size_t start = screen.rfind("\r\033[K", at);
        ASSERT_NE(start, std::string::npos);
        EXPECT_EQ(screen.find('\n', start), screen.find('\n', at)) << screen.substr(start, 200);
    }
    // The lines of the run are not broken by the progress line.
    EXPECT_NE(screen.find("]:   Перенесено 2500 записей.\r\n"), std::string::npos) << screen;

    ASSERT_EQ(Run("transfer --source src --target tgt --all --block-rows 500"), 0) << out_ << err_;
    EXPECT_EQ(out_.find("из 2500 записей"), std::string::npos) << out_;
    EXPECT_EQ(err_.find('\r'), std::string::npos) << err_;
}

// Ctrl-C ends the program within a few seconds whatever it is waiting for.
// Here: a server that takes the connection and never answers the login.
// Without a stop the login timeout ends the open with a line naming the
// side; after a stop the program ends at once, saying nothing is left.
TEST_F(TransferCliTest, CtrlCEndsALoginThatIsNeverAnswered) {
    const SilentPort silent;
    ASSERT_GE(silent.Fd(), 0);
    const int listener = silent.Fd();
    store::SetAliasParams("silent", Config("/nowhere/silent.fdb", {{"Server", "127.0.0.1"},
                                                                   {"Port", std::to_string(silent.Port())},
                                                                   {"Password", "x"},
                                                                   {"Protocol", "TCPIP"}}));
    CreatePair(10);

    {
        // Ctrl-C once the program waits for the login, seen as its connection
        // pending on the listener; a fixed pause could end before a slow
        // start (a loaded machine, a sanitizer build) got that far.
        const pid_t pid = Spawn({"transfer", "--source", "silent", "--target", "tgt", "--all"});
        pollfd pending{listener, POLLIN, 0};
        if (::poll(&pending, 1, 60000) != 1) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            FAIL() << "the program never connected to the silent server";
        }
        int status = 0;
        const double took = SecondsToEnd(pid, SIGINT, status);
        EXPECT_GE(took, 0) << "still running 30 s after Ctrl-C";
        EXPECT_LT(took, 5) << out_ << err_;
        EXPECT_EQ(status, 1) << out_ << err_;
    }
    EXPECT_NE(err_.find("The program ends now"), std::string::npos) << err_;
    EXPECT_NE(err_.find("nothing is left switched off on the target"), std::string::npos) << err_;

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Run("transfer --source silent --target tgt --all --login-timeout 2"), 1) << out_ << err_;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_NE(err_.find("cannot open the source \"silent\""), std::string::npos) << err_;
}

// An ODBC login ends within LoginTimeout (+2 s) whatever the driver does:
// MariaDB Connector/ODBC, which ignores the ODBC login timeout, through
// the CONN_TIMEOUT it is given, and with CONN_TIMEOUT=0 (waiting without
// end) at the program's own deadline; the program then ends at once, its
// abandoned login still waiting on the silent port.
TEST_F(TransferCliTest, OdbcLoginsEndWithinTheLoginTimeout) {
    const char* driver = "/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so";
    if (!std::filesystem::exists(driver)) GTEST_SKIP() << "MariaDB Connector/ODBC (odbc-mariadb) is not installed";
    if (!db::DriverRegistry::Find("ODBC")) GTEST_SKIP() << "this build has no ODBC driver";
    const SilentPort silent;
    ASSERT_GE(silent.Fd(), 0);
    const std::string port = std::to_string(silent.Port());
    CreatePair(1);
    for (const std::string advanced : {"", "CONN_TIMEOUT=0"}) {
        SCOPED_TRACE(advanced);
        store::SetAliasParams("silent_odbc", "DB_TYPE=4\r\nDriverID=ODBC\r\nODBCDriver=" + std::string(driver) +
                                                 "\r\nODBCAdvanced=" + advanced + "\r\nServer=127.0.0.1\r\nPort=" + port +
                                                 "\r\nUser_Name=u\r\nPassword=p\r\nLoginTimeout=2\r\n");
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"config", "test", "silent_odbc"},
              std::vector<std::string>{"transfer", "--source", "src", "--target", "silent_odbc", "--all"}}) {
            SCOPED_TRACE(args[0]);
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(WaitExit(Spawn(args), 60), 1) << out_ << err_;
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4500)) << err_;
            EXPECT_NE(err_.find("PORT=" + port), std::string::npos) << err_;
        }
    }
}

// Ctrl-C while the configurations are read from a registry of 100000 values.
TEST_F(TransferCliTest, CtrlCEndsTheReadingOfAHugeRegistry) {
    CreatePair(10);
    {
        std::ofstream reg(registry_, std::ios::app);
        reg << "\r\n[HKEY_CURRENT_USER\\Software\\KVR\\Filler]\r\n";
        for (int i = 0; i < 100000; ++i) reg << "\"value" << i << "\"=\"" << std::string(40, 'x') << "\"\r\n";
    }
    EXPECT_NE(CtrlCAfter({"transfer", "--source", "src", "--target", "tgt", "--all"}, std::chrono::milliseconds(500)), 0)
        << out_ << err_;
    EXPECT_EQ(Query(Config(dir_.File("tgt.fdb")), "SELECT count(*) FROM CARDS"), "0");
}

// On a server: another client has changed a row of the target and not
// committed. Ctrl-C ends the delete that waits for it at once; the index
// cannot be switched on while that client holds the table, so the program
// ends at the grace, leaving the index to the journal, and the target keeps
// its rows. Then the server freezes in the middle of a copy: the stop cannot
// even be cancelled there, and the program still ends, saying the journal
// names what is left off. Each time the next opening switches it on again.
TEST_F(TransferCliTest, CtrlCEndsALockWaitAndAFrozenServer) {
    const std::string state = dir_.File("server");
    std::map<std::string, std::string> env = StartServer(state);
    ASSERT_FALSE(env.empty());
    const pid_t server = std::stoi(env["TROVIX_FB_PID"]);
    const std::string tgt = ServerConfig(dir_.File("remote_tgt.fdb"), env);
    CreateDb("src", Config(dir_.File("src.fdb")));
    CreateDb("tgt", tgt);
    Fill("src", 100000);
    Fill("tgt", 3);
    {
        db::Connection holder("cli_holder");
        holder.SetParams(ParamText(tgt));
        holder.Open();
        holder.StartTransaction();
        holder.Execute("UPDATE CARDS SET NAME = 'held' WHERE ID = 2");
        const pid_t pid = Spawn({"transfer", "--source", "src", "--target", "tgt", "--all"});
        ASSERT_TRUE(WaitForOutput("Выполняется удаление из CARDS", 60)) << ReadFile(dir_.File("err"));
        std::this_thread::sleep_for(std::chrono::seconds(2));
        int status = 0;
        const double took = SecondsToEnd(pid, SIGINT, status);
        EXPECT_GE(took, 0) << "the delete still waited 30 s after Ctrl-C";
        EXPECT_LT(took, 5) << out_ << err_;
        EXPECT_EQ(status, 1) << out_ << err_;
        EXPECT_TRUE(OutHas("]:   Ошибка:  Перенос данных отменён пользователем\n")) << out_;
        EXPECT_TRUE(OutHas("]:   Выполняется включение индекса: IX_CARDS_NAME\n")) << out_;
        EXPECT_NE(err_.find("The program ends now"), std::string::npos) << err_;
        holder.Rollback();
    }
    EXPECT_EQ(Query(tgt, "SELECT count(*) FROM CARDS"), "3");
    EXPECT_EQ(Run("repair --target tgt"), 0) << out_ << err_;
    EXPECT_EQ(Switches(tgt), "00");

    const pid_t pid = Spawn({"transfer", "--source", "src", "--target", "tgt", "--all", "--block-rows", "20000"});
    const bool started = WaitForOutput("Начало копирования данных...", 60);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(server, SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int status = 0;
    const double took = SecondsToEnd(pid, SIGINT, status);
    kill(server, SIGCONT);
    EXPECT_TRUE(started) << ReadFile(dir_.File("err"));
    EXPECT_GE(took, 0) << "still waiting for the frozen server 30 s after Ctrl-C";
    EXPECT_LT(took, 5) << out_ << err_;
    EXPECT_EQ(status, 1);
    const std::string journal = dir_.File("journal/tgt.journal");
    EXPECT_NE(err_.find("The program ends now"), std::string::npos) << err_;
    EXPECT_NE(err_.find("are named in " + journal), std::string::npos) << err_;
    EXPECT_NE(ReadFile(journal).find("\ntrigger\tCARDS\tTR_CARDS\n"), std::string::npos);
    EXPECT_EQ(Switches(tgt), "11");
    // The server, running again, drops the dead client's transaction; the
    // next opening switches the target on.
    EXPECT_EQ(Run("repair --target tgt"), 0) << out_ << err_;
    EXPECT_EQ(Switches(tgt), "00");
    EXPECT_FALSE(std::filesystem::exists(journal));
    EXPECT_EQ(Query(tgt, "SELECT count(*) FROM CARDS"), "3");
    StopServer(state);
}

// A run with every logger at its highest level and every file it can write
// (scripts of all kinds, pictures, a log file) shows no password anywhere:
// not in its output, not in any file under its folders, not even when the
// target refuses the password. The files that hold rows or SQL are the
// operator's alone (0600).
TEST_F(TransferCliTest, NoPasswordReachesOutputOrFilesAndTheFilesArePrivate) {
    // The target is on a private server, so that a wrong password is really
    // refused; its state (with the server's password) lies outside the run.
    TempDir serverDir;
    const std::string state = serverDir.File("server");
    const std::string script = TROVIX_FBSERVER_SCRIPT;
    std::map<std::string, std::string> env = StartServer(state);
    ASSERT_FALSE(env.empty());
    const std::string right = env["TROVIX_FB_PASSWORD"];
    const std::string wrong = "Wr0ng-" + std::to_string(::getpid()) + "-pass";
    const std::string sourceSecret = "S0urce-" + std::to_string(::getpid()) + "-secret";
    auto target = [&](const std::string& password) {
        return Config(dir_.File("remote_tgt.fdb"), {{"Server", env["TROVIX_FB_HOST"]},
                                                    {"Port", env["TROVIX_FB_PORT"]},
                                                    {"Password", password},
                                                    {"Protocol", "TCPIP"}});
    };
    CreateDb("src", Config(dir_.File("src.fdb"), {{"Password", sourceSecret}}));
    CreateDb("tgt", target(right));
    Fill("src", 40);
    {
        // Some rows carry real pictures, so that picture files are written.
        db::Connection c("cli_pictures");
        c.SetParams(ParamText(store::GetAliasParams("src")));
        c.Open();
        std::mt19937 rng(7);
        db::ParamList p;
        p.Add("PIC").Own().Reset(Storage::Bytes);
        p.Add("ID").Own().Reset(Storage::Int64);
        for (int id = 1; id <= 3; ++id) {
            p.At(0).Own().AppendBytes(demo::MakePhoto(rng));
            p.At(1).Own().AppendInt(id);
        }
        c.StartTransaction();
        c.Execute("UPDATE CARDS SET PIC = :PIC WHERE ID = :ID", p);
        c.Commit();
    }
    // All three loggers of the program folder at their highest level, each
    // file created by the logger itself (no "existing only" mode).
    for (const char* file : {"trovix.log", "trovix-cli_sql.log", "trovix-cli_inst.log"}) {
        auto key = RegKey::Open(RegRoot::CurrentUser, std::string("Software\\KVR\\Logging\\") + file, true);
        ASSERT_TRUE(key);
        key->WriteDWord("MaxLevel", 0x7fffffff);
        key->WriteDWord("Mode", 0);
    }

    const std::string args =
        "transfer --source src --target tgt --all --scripts triggers,indexes,generators,data --pictures jpeg "
        "--log-file run --verbose --verify --create-folders --block-rows 10";
    store::SetAliasParams("tgt", target(wrong));
    const int refused = Run(args);
    const std::string refusedOutput = out_ + err_;
    store::SetAliasParams("tgt", target(right));
    const int copied = Run(args);
    std::system((ShellQuote(script) + " stop " + ShellQuote(state) + " >/dev/null 2>&1").c_str());
    EXPECT_EQ(refused, 1) << refusedOutput;
    EXPECT_NE(refusedOutput.find("password"), std::string::npos) << "refused for its password: " << refusedOutput;
    EXPECT_EQ(copied, 0) << out_ << err_;

    const std::vector<std::string> secrets = {right, wrong, sourceSecret};
    for (const std::string& secret : secrets) {
        ASSERT_FALSE(secret.empty());
        EXPECT_EQ(refusedOutput.find(secret), std::string::npos) << "the refused run printed a password";
        EXPECT_EQ((out_ + err_).find(secret), std::string::npos) << "the run printed a password";
    }
    std::vector<std::string> written;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.Path())) {
        if (!e.is_regular_file()) continue;
        const std::string path = e.path().string();
        // The store of the configurations is where passwords belong.
        if (path == registry_) continue;
        const std::string bytes = ReadFile(e.path());
        for (const std::string& secret : secrets)
            EXPECT_EQ(bytes.find(secret), std::string::npos) << path << " holds a password";
        written.push_back(path);
    }
    // Logs, scripts, pictures and the run's log file: rows and SQL.
    bool sawPicture = false;
    for (const std::string& path : written) {
        const bool picture = path.find("/Img/") != std::string::npos;
        sawPicture = sawPicture || picture;
        if (picture || path.starts_with(home_ + "/") || path.find("/Scripts/") != std::string::npos)
            EXPECT_EQ(trovix::test::FileMode(path), 0600u) << path;
    }
    EXPECT_TRUE(sawPicture);
    for (const std::string& file : {home_ + "/trovix.log", home_ + "/trovix-cli_sql.log",
                                    home_ + "/trovix-cli_inst.log", home_ + "/run.txt", dir_.File("Scripts/CARDS.sql")})
        EXPECT_TRUE(std::filesystem::exists(file)) << file;
}

namespace {

// How a test gets a small file system of its own: a tmpfs mounted directly
// (root), else inside a private mount namespace of `unshare -rm`.
enum class SmallDisk { None, Direct, Namespace };

SmallDisk SmallDiskWay(const std::string& probeDir) {
    std::filesystem::create_directories(probeDir);
    const std::string dir = ShellQuote(probeDir);
    if (std::system(("mount -t tmpfs -o size=64k none " + dir + " >/dev/null 2>&1 && umount " + dir).c_str()) == 0)
        return SmallDisk::Direct;
    if (std::system(("unshare -rm sh -c " + ShellQuote("mount -t tmpfs -o size=64k none " + probeDir) +
                     " >/dev/null 2>&1")
                        .c_str()) == 0)
        return SmallDisk::Namespace;
    return SmallDisk::None;
}

}  // namespace

// The target's disk fills up in the middle of a copy: the run ends with
// error lines and exit status 1; per table the target keeps its old rows,
// per block the blocks committed before; either way its trigger and index
// are on again and the journal is gone.
TEST_F(TransferCliTest, TargetDiskFullKeepsRowsAndSwitchesOn) {
    const std::string disk = dir_.File("disk");
    const SmallDisk way = SmallDiskWay(disk);
    if (way == SmallDisk::None)
        GTEST_SKIP() << "neither mount nor unshare -rm can make a small tmpfs here; the disk-full run is not tested";
    const std::string onDisk = disk + "/tgt.fdb";
    CreateDb("src", Config(dir_.File("src.fdb")));
    CreateDb("tgt", Config(onDisk));
    // The database is made outside the small disk and copied onto it there.
    std::filesystem::create_directories(disk);
    Fill("src", 20000);
    Fill("tgt", 50);
    const std::string seed = dir_.File("seed.fdb");
    std::filesystem::rename(onDisk, seed);
    // Room for the database and a few hundred rows more.
    const auto size = std::filesystem::file_size(seed) + 512 * 1024;

    for (const bool perBlock : {false, true}) {
        SCOPED_TRACE(perBlock ? "per-block" : "per-table");
        const std::string after = dir_.File(perBlock ? "after-block.fdb" : "after-table.fdb");
        const std::string script =
            "mount -t tmpfs -o size=" + std::to_string(size) + " none " + ShellQuote(disk) + " || exit 97\n" +
            "cp " + ShellQuote(seed) + " " + ShellQuote(onDisk) + "\n" +
            "cd " + ShellQuote(dir_.Path().string()) + "\n" + ShellQuote(CliPath()) +
            " transfer --source src --target tgt --all --block-rows 500" +
            (perBlock ? " --transaction per-block" : "") + " </dev/null >out 2>err\n" +
            "rc=$?\ncp " + ShellQuote(onDisk) + " " + ShellQuote(after) + "\n" +
            (way == SmallDisk::Direct ? "umount " + ShellQuote(disk) + "\n" : std::string()) + "exit $rc\n";
        const std::string shell = (way == SmallDisk::Namespace ? "unshare -rm sh -c " : "sh -c ") + ShellQuote(script);
        const int status = std::system(shell.c_str());
        out_ = ReadFile(dir_.File("out"));
        err_ = ReadFile(dir_.File("err"));
        ASSERT_TRUE(WIFEXITED(status)) << shell;
        ASSERT_NE(WEXITSTATUS(status), 97) << "the small disk could not be mounted";
        EXPECT_EQ(WEXITSTATUS(status), 1) << out_ << err_;
        EXPECT_TRUE(OutHas("]:   Ошибка:  ")) << out_;
        EXPECT_TRUE(OutHas("No space left on device")) << out_;
        EXPECT_TRUE(OutHas("]:   Перенос данных из таблицы CARDS произведен с ошибками.\n")) << out_;
        // The first attachment cannot write any more; a fresh one switches on.
        EXPECT_TRUE(OutHas("соединение с приёмником открывается заново")) << out_;
        EXPECT_FALSE(std::filesystem::exists(dir_.File("journal/tgt.journal"))) << out_;
        const std::string cfg = Config(after);
        EXPECT_EQ(Switches(cfg), "00") << out_;
        const int rows = std::stoi(Query(cfg, "SELECT count(*) FROM CARDS"));
        if (perBlock) {
            EXPECT_GT(rows, 0);
            EXPECT_EQ(rows % 500, 0);
            EXPECT_TRUE(OutHas("]:   Перенесено " + std::to_string(rows) + " записей.\n")) << out_;
        } else {
            EXPECT_EQ(rows, 50) << out_;
        }
    }
}

// Two runs into one target: while the first is in the middle of its copy
// (held there by SIGSTOP), a second is refused before it changes anything,
// with a line naming the target and the first run's process; once the first
// is killed its hold goes with it, and the next run restores what it left
// switched off and copies.
TEST_F(TransferCliTest, ASecondRunIntoTheSameTargetIsRefused) {
    const std::string state = dir_.File("server");
    std::map<std::string, std::string> env = StartServer(state);
    ASSERT_FALSE(env.empty()) << "the private Firebird server did not start";
    struct ServerStop {
        std::string State;
        ~ServerStop() { StopServer(State); }
    } stopServer{state};
    // Both on the server: an embedded database is the first run's alone.
    const std::string tgt = ServerConfig(dir_.File("remote_tgt.fdb"), env);
    CreateDb("src", ServerConfig(dir_.File("remote_src.fdb"), env));
    CreateDb("tgt", tgt);
    Fill("src", 60000);
    Fill("tgt", 5);

    const std::string firstOut = dir_.File("first.out");
    const int fd = ::open(firstOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const pid_t first = Spawn({"transfer", "--source", "src", "--target", "tgt", "--all", "--block-rows", "500"}, fd);
    ::close(fd);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ReadFile(firstOut).find("Начало копирования данных...") == std::string::npos &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(first, SIGSTOP);
    ASSERT_NE(ReadFile(firstOut).find("Начало копирования данных..."), std::string::npos) << ReadFile(firstOut);

    EXPECT_EQ(Run("transfer --source src --target tgt --all"), 1) << out_ << err_;
    EXPECT_TRUE(OutHas("]:   Ошибка:  Приёмник занят:  Приёмник tgt (база ")) << out_;
    EXPECT_TRUE(OutHas(") занят другим процессом: в него идёт другой перенос (процесс " + std::to_string(first) +
                       ", блокировка "))
        << out_;
    EXPECT_TRUE(OutHas("Этот перенос не начат, в приёмнике ничего не изменено")) << out_;
    EXPECT_FALSE(OutHas("Выполняется")) << out_;
    EXPECT_NE(err_.find("the target \"tgt\" is held by another run"), std::string::npos) << err_;
    EXPECT_EQ(Query(tgt, "SELECT count(*) FROM CARDS"), "5");

    kill(first, SIGKILL);
    kill(first, SIGCONT);
    EXPECT_EQ(WaitExit(first, 60), -1);
    EXPECT_EQ(Run("transfer --source src --target tgt --all"), 0) << out_ << err_;
    EXPECT_TRUE(OutHas("]:   Состояние триггеров и индексов восстановлено, журнал удалён.\n")) << out_;
    EXPECT_TRUE(OutHas("]:   Перенесено 60000 записей.\n")) << out_;
    EXPECT_EQ(Query(tgt, "SELECT count(*) FROM CARDS"), "60000");
    EXPECT_EQ(Switches(tgt), "00");
    EXPECT_FALSE(std::filesystem::exists(dir_.File("journal/tgt.journal")));
}

// The plan of a transfer: what it reads of both databases, the exit status
// by compatibility, and a target left exactly as it was.
TEST_F(TransferCliTest, PlanShowsTheRunAndChangesNothing) {
    const std::string tgt = CreatePair(3);
    Fill("tgt", 2);
    for (const auto& [name, sql] : {std::pair<std::string, std::string>{"src", "CREATE TABLE DIFF (ID INTEGER, EXTRA INTEGER)"},
                                    {"tgt", "CREATE TABLE DIFF (ID INTEGER)"}}) {
        db::Connection c("cli_diff");
        c.SetParams(ParamText(store::GetAliasParams(name)));
        c.Open();
        c.Execute(sql);
    }
    const std::string state = Query(tgt, "SELECT count(*) FROM CARDS") + Switches(tgt) +
                              Query(tgt, "SELECT gen_id(GEN_CARDS, 0) FROM rdb$database");

    EXPECT_EQ(Run("plan --source src --target tgt --tables CARDS"), 0) << out_ << err_;
    for (const char* line : {"1. CARDS\n", "   Строк в источнике: 3, в приёмнике: 2\n", "   Совместима: да\n",
                             "   Будут выключены триггеры: TR_CARDS\n", "   Будут выключены индексы: IX_CARDS_NAME\n",
                             "   Генератор GEN_CARDS: в источнике 3, в приёмнике 2\n", "   Очистка: строки приёмника (2)"})
        EXPECT_TRUE(OutHas(line)) << line << "\n" << out_;

    EXPECT_EQ(Run("plan --source src --target tgt --all --clear ask"), 1) << out_ << err_;
    EXPECT_TRUE(OutHas("1. CARDS\n")) << out_;
    EXPECT_TRUE(OutHas("2. DIFF\n   Строк в источнике: 0, в приёмнике: 0\n   Совместима: нет. Не могу перенести "
                       "таблицу DIFF: для столбца EXTRA источника в приёмнике нет столбца EXTRA.\n"))
        << out_;
    EXPECT_TRUE(OutHas("будет задан вопрос")) << out_;
    EXPECT_EQ(Query(tgt, "SELECT count(*) FROM CARDS") + Switches(tgt) +
                  Query(tgt, "SELECT gen_id(GEN_CARDS, 0) FROM rdb$database"),
              state);
    EXPECT_EQ(Run("plan --source src --target tgt --tables NOPE"), 2);
}

// The summary file of a run: valid JSON with the tables' results and error
// lines, private, and written also when the run cannot start.
TEST_F(TransferCliTest, SummaryJsonOfACopiedAndAFailedTable) {
    const std::string src = Config(dir_.File("src.fdb")), tgt = Config(dir_.File("tgt.fdb"));
    CreateDb("src", src);
    CreateDb("tgt", tgt, true);
    Fill("src", 30, 20);
    for (const std::string name : {"src", "tgt"}) {
        db::Connection c("cli_t2");
        c.SetParams(ParamText(store::GetAliasParams(name)));
        c.Open();
        c.Execute("CREATE TABLE T2 (ID INTEGER, NAME VARCHAR(20))");
        if (name == "src") c.Execute("INSERT INTO T2 VALUES (1, 'Иванов')");
    }
    const std::string file = dir_.File("summary.json");
    EXPECT_EQ(Run("transfer --source src --target tgt --all --verify --summary-json " + ShellQuote(file)), 1)
        << out_ << err_;
    const std::string text = ReadFile(file);
    const trovix::test::JsonValue doc = trovix::test::JsonReader::Parse(text);
    EXPECT_EQ(doc["exit_status"].Number, 1);
    EXPECT_EQ(doc["source"].String, "src");
    const auto& cards = doc["tables"][0];
    EXPECT_EQ(cards["name"].String, "CARDS");
    EXPECT_EQ(cards["result"].String, "failed");
    EXPECT_FALSE(cards["succeeded"].Bool);
    EXPECT_EQ(cards["rows_copied"].Number, 0);
    ASSERT_FALSE(cards["errors"].Items.empty()) << text;
    EXPECT_EQ(cards["errors"][0].String.rfind("Ошибка: ", 0), 0u) << text;
    EXPECT_NE(text.find("CK_KIND"), std::string::npos) << text;
    const auto& t2 = doc["tables"][1];
    EXPECT_EQ(t2["name"].String, "T2");
    EXPECT_EQ(t2["result"].String, "copied");
    EXPECT_EQ(t2["rows_copied"].Number, 1);
    EXPECT_EQ(t2["source_rows"].Number, 1);
    EXPECT_EQ(t2["check"].String, "checksum ok");
    EXPECT_TRUE(t2["errors"].Items.empty());
    EXPECT_EQ(doc["totals"]["tables"].Number, 2);
    EXPECT_EQ(doc["totals"]["succeeded"].Number, 1);
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path()))
        EXPECT_EQ(entry.path().filename().string().find("summary.json."), std::string::npos) << entry.path();

    // A run that cannot open its source still writes it, over the old one.
    store::SetAliasParams("gone", Config(dir_.File("missing.fdb")));
    EXPECT_EQ(Run("transfer --source gone --target tgt --all --summary-json " + ShellQuote(file)), 1);
    const trovix::test::JsonValue failed = trovix::test::JsonReader::Parse(ReadFile(file));
    EXPECT_EQ(failed["exit_status"].Number, 1);
    EXPECT_TRUE(failed["tables"].Items.empty());
    ASSERT_FALSE(failed["errors"].Items.empty());
    EXPECT_NE(failed["errors"][0].String.find("opening the source \"gone\""), std::string::npos);
}

// Two tables at a time, each over connections of its own: every table's
// lines stay together, and the summary gives each table its own error lines
// in list order.
TEST_F(TransferCliTest, ParallelCopiesTwoTablesAtATime) {
    const std::string src = Config(dir_.File("src.fdb")), tgt = Config(dir_.File("tgt.fdb"));
    CreateDb("src", src);
    CreateDb("tgt", tgt, true);
    Fill("src", 3000, 2500);  // CARDS fails on the target's check
    const std::vector<std::string> others = {"DOORS", "KEYS"};
    for (const std::string name : {"src", "tgt"}) {
        db::Connection c("cli_parallel");
        c.SetParams(ParamText(store::GetAliasParams(name)));
        c.Open();
        for (const std::string& t : others) {
            c.Execute("CREATE TABLE " + t + " (ID INTEGER NOT NULL PRIMARY KEY, NOTE VARCHAR(20))");
            if (name == std::string("src"))
                c.Execute("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 2000) DO BEGIN INSERT INTO " + t +
                          " VALUES (:I, 'n' || :I); I = I + 1; END END");
        }
    }
    const std::string file = dir_.File("summary.json");
    EXPECT_EQ(Run("transfer --source src --target tgt --all --parallel 2 --block-rows 200 --summary-json " +
                  ShellQuote(file)),
              1)
        << out_ << err_;
    EXPECT_TRUE(OutHas("]:   Таблицы переносятся параллельно: до 2 одновременно")) << out_;
    EXPECT_EQ(Query(tgt, "SELECT count(*) FROM CARDS"), "0");
    for (const std::string& t : others) EXPECT_EQ(Query(tgt, "SELECT count(*) FROM " + t), "2000") << t;
    EXPECT_EQ(Switches(tgt), "00");

    const trovix::test::JsonValue doc = trovix::test::JsonReader::Parse(ReadFile(file));
    const std::vector<std::string> names = {"CARDS", "DOORS", "KEYS"};
    ASSERT_EQ(doc["tables"].Items.size(), names.size()) << out_;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto& table = doc["tables"][i];
        EXPECT_EQ(table["name"].String, names[i]);
        EXPECT_EQ(table["result"].String, i == 0 ? "failed" : "copied") << names[i];
        EXPECT_EQ(table["errors"].Items.empty(), i != 0) << names[i];
    }

    // The lines before the summary: none of another table between a
    // table's first and last.
    const std::string lines = out_.substr(0, out_.find("Table  Source rows"));
    for (const std::string& t : names) {
        const std::size_t first = lines.find(t), last = lines.rfind(t);
        ASSERT_NE(first, std::string::npos) << t << "\n" << out_;
        for (const std::string& other : names) {
            if (other == t) continue;
            EXPECT_EQ(lines.substr(first, last - first).find(other), std::string::npos) << t << "/" << other << "\n" << out_;
        }
    }

    EXPECT_EQ(Run("transfer --source src --target tgt --all --parallel 0"), 2);
    EXPECT_EQ(Run("transfer --source src --target tgt --all --parallel 17"), 2);
}
