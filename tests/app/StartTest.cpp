// Starting with files that cannot be read: a damaged registry of
// configurations, a damaged settings file, a damaged trovix.conf. The window
// comes up all the same, says which file and line to mend, and never writes
// over the damaged file.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <memory>

#include "AppFixture.h"
#include "TestDialogs.h"
#include "app/MainForm.h"
#include "app/StartChecks.h"
#include "dbmanager/ConfigStore.h"
#include "platform/Registry.h"
#include "schema/DataModule.h"
#include "support/TempDir.h"

using namespace trovix;
using trovix::test::ReadFile;
using trovix::test::TempDir;
using trovix::test::WriteFile;

namespace {

class StartWithDamage : public ::testing::Test {
protected:
    void SetUp() override { test::UsePrivateFolders(dir_); }
    void TearDown() override {
        form_.reset();
        dm_.reset();
        test::ForgetPrivateFolders();
    }
    std::string Registry() const { return std::getenv("TROVIX_REGISTRY"); }
    std::string Start() const { return (dir_.Path() / "start").string() + "/"; }

    // The start of main: the checks, the data module, the window, the boxes.
    void StartProgram() {
        const QStringList problems = app::CheckFilesAtStart();
        dm_ = std::make_unique<TDM>();
        form_ = std::make_unique<app::TMainForm>(*dm_);
        form_->StartDir = QString::fromStdString(Start());
        form_->SetDialogs(&dialogs_);
        form_->show();
        form_->ShowStartProblems(problems);
        QApplication::processEvents();
    }
    QString BoxTexts() const {
        QString all;
        for (const auto& b : dialogs_.Boxes) all += QString::fromStdString(b.Text) + "\n";
        return all;
    }

    TempDir dir_;
    std::unique_ptr<TDM> dm_;
    std::unique_ptr<app::TMainForm> form_;
    test::TestDialogs dialogs_;
};

TEST_F(StartWithDamage, DamagedRegistryStartsEmptyAndIsNeverWritten) {
    struct Case {
        const char* Name;
        std::string Bytes;
        int Line;
    };
    std::string random(400, '\0');
    for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<char>((i * 131 + 17) % 256);
    const Case cases[] = {
        {"random bytes", random, 1},
        {"no header", "[HKEY_CURRENT_USER\\Software\\KVR\\DB]\r\n\"a\"=hex:78,da\r\n", 1},
        {"broken dword", "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\KVR\\CONFIG]\r\n"
                         "\"SettingsImported\"=dword:12xy\r\n",
         4},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A file of its own each: the process puts a damaged file out of use
        // for good.
        setenv("TROVIX_REGISTRY", dir_.File(std::to_string(++n) + ".reg").c_str(), 1);
        WriteFile(Registry(), c.Bytes);
        dialogs_.Boxes.clear();
        StartProgram();
        ASSERT_TRUE(form_->isVisible());
        ASSERT_EQ(dialogs_.Boxes.size(), 1u) << BoxTexts().toStdString();
        const QString text = BoxTexts();
        EXPECT_TRUE(text.contains(QString::fromStdString(Registry()))) << text.toStdString();
        EXPECT_TRUE(text.contains(QString("строка %1").arg(c.Line))) << text.toStdString();
        EXPECT_TRUE(text.contains("без сохранённых конфигураций")) << text.toStdString();
        EXPECT_EQ(form_->findChild<QComboBox*>("BoxSource")->count(), 0);

        // Whatever tries to store something is refused, and closing the
        // window stores nothing there either.
        EXPECT_THROW(store::SetAliasParams("new", "DB_TYPE=2\r\nDriverID=IB\r\n"), std::exception);
        EXPECT_THROW(store::SetCurrentAlias("new"), std::exception);
        form_->close();
        form_.reset();
        dm_.reset();
        EXPECT_EQ(ReadFile(Registry()), c.Bytes);
        EXPECT_FALSE(std::filesystem::exists(Registry() + ".tmp"));
    }
}

TEST_F(StartWithDamage, MendedRegistryFileIsUsedAgain) {
    // Out of use is the damaged file of this process only: another file (as
    // after the operator renamed it) works as usual.
    WriteFile(Registry(), "garbage\n");
    StartProgram();
    ASSERT_EQ(dialogs_.Boxes.size(), 1u);
    form_.reset();
    dm_.reset();
    const std::string other = dir_.File("other.reg");
    setenv("TROVIX_REGISTRY", other.c_str(), 1);
    EXPECT_TRUE(app::CheckFilesAtStart().isEmpty());
    store::SetAliasParams("kept", "DB_TYPE=2\r\nDriverID=IB\r\nDatabase=x.fdb\r\n");
    EXPECT_EQ(store::GetAliasList(), "kept\r\n");
}

TEST_F(StartWithDamage, DamagedSettingsFileIsReadAsFarAsItGoesAndNotWritten) {
    const std::string ini = "[Config]\nCCB=1\n\xff\xfe\x01 broken\nTCB=0\n";
    WriteFile(Start() + "trovix.ini", ini);
    StartProgram();
    ASSERT_EQ(dialogs_.Boxes.size(), 1u);
    const QString text = BoxTexts();
    EXPECT_TRUE(text.contains(QString::fromStdString(Start() + "trovix.ini"))) << text.toStdString();
    EXPECT_TRUE(text.contains("строка 3")) << text.toStdString();
    EXPECT_TRUE(form_->findChild<QCheckBox*>("ClearCBox")->isChecked());
    form_->findChild<QCheckBox*>("ClearCBox")->setChecked(false);
    form_->close();
    EXPECT_EQ(ReadFile(Start() + "trovix.ini"), ini);
}

TEST_F(StartWithDamage, DamagedProgramSettingsNameTheLine) {
    WriteFile((dir_.Path() / "home" / "trovix.conf"), "# settings\n\nDefaultPassword=x\n\x01\x02garbage\n");
    StartProgram();
    ASSERT_EQ(dialogs_.Boxes.size(), 1u);
    const QString text = BoxTexts();
    EXPECT_TRUE(text.contains("trovix.conf")) << text.toStdString();
    EXPECT_TRUE(text.contains("строка 4")) << text.toStdString();
}

}  // namespace
