// The program as a process under the offscreen platform: SIGTERM, SIGINT
// and SIGHUP close its window as the close button would, also after the
// embedded Firebird engine is loaded (it installs handlers of its own), and
// during a run they cancel the open question, let the run end and then
// close. Each case waits for an image the program saves once it is ready.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <filesystem>

#include "AppFixture.h"

using namespace trovix;

namespace {

class SignalTest : public test::AppFixture {
protected:
    // Starts the program on the fixture's files with a step file; false when
    // the marker image did not appear.
    bool StartProgram(QProcess& process, const std::string& steps, const std::string& marker) {
        const std::string stepFile = dir_.File("steps");
        test::WriteFile(stepFile, steps);
        process.setWorkingDirectory(QString::fromStdString(Start()));
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(TROVIX_GUI_BINARY, {"--automate", QString::fromStdString(stepFile)});
        if (!process.waitForStarted(10000)) return false;
        QElapsedTimer t;
        t.start();
        while (!std::filesystem::exists(marker)) {
            if (t.elapsed() > 60000 || process.state() == QProcess::NotRunning) return false;
            QThread::msleep(50);
        }
        return true;
    }
    // Sends the signal; true when the process then ended with status 0.
    static bool EndsCleanly(QProcess& process, int signalNumber) {
        ::kill(static_cast<pid_t>(process.processId()), signalNumber);
        if (!process.waitForFinished(20000)) {
            process.kill();
            process.waitForFinished();
            return false;
        }
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
};

TEST_F(SignalTest, TerminationSignalsCloseTheWindowWithDatabasesOpen) {
    const std::pair<int, const char*> cases[] = {{SIGTERM, "term"}, {SIGINT, "int"}, {SIGHUP, "hup"}};
    for (const auto& [number, name] : cases) {
        SCOPED_TRACE(name);
        std::filesystem::remove(Start() + "trovix.ini");
        const std::string marker = dir_.File(std::string(name) + ".png");
        QProcess process;
        ASSERT_TRUE(StartProgram(process, "open fb_source fb_target\nshot " + marker + "\nwait 600000\n", marker));
        EXPECT_TRUE(EndsCleanly(process, number));
        // Closed as by its close button: the options were stored.
        EXPECT_TRUE(std::filesystem::exists(Start() + "trovix.ini"));
    }
}

TEST_F(SignalTest, SignalDuringRunCancelsTheQuestionAndClosesAfterTheRun) {
    // The clear question of CARDS (the target holds a row) is on screen.
    test::WriteFile(Start() + "trovix.ini", "[Config]\nCCB=1\nTCB=1\n");
    const std::string marker = dir_.File("question.png");
    QProcess process;
    ASSERT_TRUE(StartProgram(process,
                             "open fb_source fb_target\ncheck CARDS\nstart\nshot-modal " + marker + "\nwait 600000\n",
                             marker));
    EXPECT_TRUE(EndsCleanly(process, SIGTERM));
    // Cancelled: the target's row is kept, its trigger is active again.
    EXPECT_EQ(Count("dst.fdb", "SELECT COUNT(*) FROM CARDS"), 1);
    EXPECT_EQ(Count("dst.fdb", "SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = 'BI_CARDS' AND "
                               "COALESCE(RDB$TRIGGER_INACTIVE, 0) = 0"),
              1);
}

}  // namespace
