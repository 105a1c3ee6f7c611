// The process-information pane: the line format, the error lines, pausing,
// hiding, the log file and its name rules, saving the pane, the numbered
// messages.

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QToolButton>
#include <filesystem>

#include "AppFixture.h"
#include "transfer/Strings.h"

using namespace trovix;
using namespace trovix::test;

namespace {

// Fixture for the pane tests, with WithDatabases returning false; its helpers switch the log file
// on and read it back from the home folder.
class LogPaneTest : public AppFixture {
protected:
    bool WithDatabases() const override { return false; }
    // Turns logging on, types the name as UTF-8, and picks RB3 to append or RB4 to rewrite; an
    // empty name ends up writing Log.txt, as the paused test reads.
    void SetLog(const char* name, bool append) {
        Find<QCheckBox>("LogCBox")->setChecked(true);
        Find<QLineEdit>("LogName")->setText(QString::fromUtf8(name));
        Find<QRadioButton>(append ? "RB3" : "RB4")->setChecked(true);
    }
    std::string LogText(const std::string& name) const {
        // Plain string concatenation, so Home() must end in a separator for this to name a file
        // inside it.
        const std::filesystem::path p = Home() + name;
        return std::filesystem::exists(p) ? ReadFile(p) : std::string("<none>");
    }
};

TEST_F(LogPaneTest, LinesAreTimeStampedAndBlankTextGivesAnEmptyLine) {
    form_->AddInfoLine("first line");
    form_->AddInfoLine("   ");
    form_->AddInfoLine("  keeps its blanks ");
    const QStringList lines = PaneLines();
    ASSERT_EQ(lines.size(), 3);
    // The stamp is day.month.year with a one- or two-digit hour, then "]:" and three spaces before
    // the text.
    const QRegularExpression stamp(R"(^\[\d\d\.\d\d\.\d{4} \d{1,2}:\d\d:\d\d\]:   )");
    EXPECT_TRUE(stamp.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith("]:   first line"));
    EXPECT_EQ(lines[1], "");
    EXPECT_TRUE(lines[2].endsWith("]:     keeps its blanks "));
    EXPECT_TRUE(Enabled("ButSave"));
    Click("ButClear");
    EXPECT_TRUE(Find<QPlainTextEdit>("MDebug")->toPlainText().isEmpty());
    // Clearing leaves nothing to save, so saving is switched off.
    EXPECT_FALSE(Enabled("ButSave"));
}

TEST_F(LogPaneTest, ErrorLinesNameTheOperation) {
    const std::runtime_error e("connection refused");
    form_->HandleException("TOpenClick", &e);
    form_->HandleException("StartUpload", nullptr);
    // Prefix, operation and message are joined by two spaces; with no exception the message part
    // is left off.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Ошибка:  TOpenClick:  connection refused", "Ошибка:  StartUpload"}));
}

TEST_F(LogPaneTest, PausedOrHiddenOutputReachesNeitherPaneNorFile) {
    SetLog("", true);
    form_->AddInfoLine("one");
    // The first click pauses, with the button checked; the second resumes, and nothing added in
    // between reaches the pane or the file.
    Click("ButStop");
    ASSERT_TRUE(Find<QToolButton>("ButStop")->isChecked());
    form_->AddInfoLine("dropped while paused");
    Click("ButStop");
    form_->AddInfoLine("two");
    // Hiding the pane also keeps lines out of the log file, not only out of the pane.
    Find<QCheckBox>("InfoCBox")->setChecked(false);
    EXPECT_FALSE(Find<QWidget>("Panel2")->isVisible());
    form_->AddInfoLine("dropped while hidden");
    Find<QCheckBox>("InfoCBox")->setChecked(true);
    EXPECT_TRUE(Find<QWidget>("Panel2")->isVisible());

    EXPECT_EQ(Lines(), (std::vector<std::string>{"one", "two"}));
    const std::string file = LogText("Log.txt");
    // The file's lines end in CRLF.
    EXPECT_NE(file.find("]:   one\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("]:   two\r\n"), std::string::npos) << file;
    EXPECT_EQ(file.find("dropped"), std::string::npos) << file;
}

TEST_F(LogPaneTest, LogFileNameRulesAndRewriteOncePerStart) {
    struct Case {
        const char* Typed;
        const char* File;
    };
    // "report" gets ".txt" and so does "a.b"; "data.log" and "a.sql" keep their names, and the
    // blanks around " a.sql " are dropped.
    for (const Case& c : {Case{"data.log", "data.log"}, Case{"report", "report.txt"}, Case{"a.b", "a.b.txt"},
                          Case{" a.sql ", "a.sql"}}) {
        SetLog(c.Typed, true);
        form_->AddInfoLine(c.Typed);
        EXPECT_NE(LogText(c.File).find(c.Typed), std::string::npos) << c.Typed;
    }

    // "Перезаписывать" empties an existing file at the first line of the
    // program run only.
    WriteFile(Home() + "old.txt", "from an earlier run\r\n");
    // A new form counts as a new program run, so "old.txt" is emptied at "first" but not again at
    // "second".
    form_.reset();
    form_ = std::make_unique<app::TMainForm>(*dm_);
    form_->SetDialogs(&dialogs_);
    SetLog("old", false);
    form_->AddInfoLine("first");
    form_->AddInfoLine("second");
    const std::string text = LogText("old.txt");
    EXPECT_EQ(text.find("earlier"), std::string::npos) << text;
    EXPECT_NE(text.find("first"), std::string::npos);
    EXPECT_NE(text.find("second"), std::string::npos);
}

TEST_F(LogPaneTest, SaveWritesThePaneAndNumberedMessagesFollowTheCatalogue) {
    form_->AddInfoLine("saved line");
    form_->AddInfoLine("");
    dialogs_.SavePath = QString::fromStdString(dir_.File("pane.txt"));
    Click("ButSave");
    EXPECT_TRUE(dialogs_.SaveSuggested.endsWith("/Log.txt"));
    const std::string saved = ReadFile(dir_.File("pane.txt"));
    // The empty pane line is saved as an empty CRLF line.
    EXPECT_NE(saved.find("]:   saved line\r\n\r\n"), std::string::npos) << saved;
    // Only the owner may read and write the saved file.
    EXPECT_EQ(std::filesystem::status(dir_.File("pane.txt")).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // Message 104 shows no box and gives -1. Message 101 shows one box with the program title and
    // returns the queued answer.
    EXPECT_EQ(form_->ShowNumberedMessage(104), -1);
    EXPECT_TRUE(dialogs_.Boxes.empty());
    dialogs_.BoxAnswers = {kIdCancel};
    EXPECT_EQ(form_->ShowNumberedMessage(101), kIdCancel);
    ASSERT_EQ(dialogs_.Boxes.size(), 1u);
    EXPECT_EQ(dialogs_.Boxes[0].Title, strings::kProgramTitle);
}

}  // namespace
