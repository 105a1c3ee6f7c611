#pragma once
// The windows' test frame: a private registry and program folder, two
// embedded Firebird databases made in a temporary folder and stored as the
// configurations "fb_source" and "fb_target", the data module and the main
// window with scripted dialogs.
//
// Source: CARDS (ID, NAME, PHOTO; 25 rows) with the generator GEN_CARDS at
// 25, EXTRA (missing in the target), MISMATCH (A, B). Target: CARDS with one more column, one row, the
// generator GEN_CARDS used by the trigger BI_CARDS and the index
// IX_CARDS_NAME; MISMATCH with A only (so it is not compatible).

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "TestDialogs.h"
#include "app/MainForm.h"
#include "db/Connection.h"
#include "db/Driver.h"
#include "dbmanager/ConfigStore.h"
#include "platform/ParamText.h"
#include "schema/DataModule.h"
#include "support/FirebirdFiles.h"
#include "support/TempDir.h"

namespace trovix::test {

inline constexpr int kSourceCards = 25;

// A private registry file, program folder ("home") and start folder
// ("start") in the test's folder, and their release.
inline void UsePrivateFolders(const TempDir& dir) {
    std::filesystem::create_directories(dir.Path() / "home");
    std::filesystem::create_directories(dir.Path() / "start");
    setenv("TROVIX_REGISTRY", dir.File("registry.reg").c_str(), 1);
    setenv("TROVIX_HOME", (dir.Path() / "home").c_str(), 1);
}
inline void ForgetPrivateFolders() {
    unsetenv("TROVIX_REGISTRY");
    unsetenv("TROVIX_HOME");
}

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override {
        UsePrivateFolders(dir_);
        dm_ = std::make_unique<TDM>();
        if (!db::DriverRegistry::Find("IB")) GTEST_SKIP() << "this build has no Firebird driver";
        if (WithDatabases()) MakeDatabases();
        form_ = std::make_unique<app::TMainForm>(*dm_);
        form_->StartDir = QString::fromStdString((dir_.Path() / "start").string() + "/");
        form_->SetDialogs(&dialogs_);
        BeforeShow();
        form_->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        if (form_) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !form_->RunActive(); }, 60000));
            form_.reset();
        }
        dm_.reset();
        ForgetPrivateFolders();
    }
    virtual bool WithDatabases() const { return true; }
    virtual void BeforeShow() {}

    std::string Home() const { return (dir_.Path() / "home").string() + "/"; }
    std::string Start() const { return (dir_.Path() / "start").string() + "/"; }

    ParamText FbParams(const std::string& file) const { return EmbeddedFbParams(dir_.File(file)); }

    void CreateDatabase(const std::string& file, const std::vector<std::string>& statements) const {
        CreateEmbeddedFb(FbParams(file), statements);
    }

    void MakeDatabases() {
        std::vector<std::string> source = {
            "CREATE TABLE CARDS (ID INTEGER NOT NULL, NAME VARCHAR(40), PHOTO BLOB SUB_TYPE 0)",
            "CREATE TABLE EXTRA (A INTEGER)",
            "CREATE TABLE MISMATCH (A INTEGER, B VARCHAR(10))",
            "CREATE GENERATOR GEN_CARDS",
            "SET GENERATOR GEN_CARDS TO 25",
            "INSERT INTO MISMATCH (A, B) VALUES (1, 'x')",
        };
        for (int i = 1; i <= kSourceCards; ++i)
            source.push_back("INSERT INTO CARDS (ID, NAME, PHOTO) VALUES (" + std::to_string(i) + ", 'card " +
                             std::to_string(i) + "', x'FFD8FF00" + std::string(i % 2 ? "01" : "02") + "')");
        CreateDatabase("src.fdb", source);
        CreateDatabase("dst.fdb", {
            "CREATE TABLE CARDS (ID INTEGER NOT NULL, NAME VARCHAR(40), PHOTO BLOB SUB_TYPE 0, NOTE SMALLINT)",
            "CREATE GENERATOR GEN_CARDS",
            "CREATE TRIGGER BI_CARDS FOR CARDS ACTIVE BEFORE INSERT POSITION 0 AS BEGIN "
            "IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(GEN_CARDS, 1); END",
            "CREATE INDEX IX_CARDS_NAME ON CARDS (NAME)",
            "INSERT INTO CARDS (ID, NAME) VALUES (1000, 'old')",
            "CREATE TABLE MISMATCH (A INTEGER)",
        });
        store::SetAliasParams("fb_source", FbParams("src.fdb").Text());
        store::SetAliasParams("fb_target", FbParams("dst.fdb").Text());
    }

    // A count on the database file, through a connection of its own.
    long long Count(const std::string& file, const std::string& sql) const {
        db::Connection c("app_test_count");
        c.SetParams(FbParams(file));
        c.Open();
        auto cursor = c.OpenCursor(sql);
        db::Block b;
        cursor->Fetch(b, 1);
        const long long n = b.Data.at(0).Int(0);
        cursor.reset();
        c.Close();
        return n;
    }

    template <typename W>
    W* Find(const char* name) const {
        W* w = form_->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void Click(const char* name) { QTest::mouseClick(Find<QAbstractButton>(name), Qt::LeftButton); }
    bool Enabled(const char* name) const { return Find<QWidget>(name)->isEnabled(); }
    void Select(const char* box, const char* alias) {
        auto* b = Find<QComboBox>(box);
        b->setCurrentIndex(b->findText(alias));
    }
    void OpenSource() {
        Select("BoxSource", "fb_source");
        Click("SOpen");
    }
    void OpenBoth() {
        OpenSource();
        Select("BoxTarget", "fb_target");
        Click("TOpen");
    }
    QListWidgetItem* Entry(const char* name) const {
        const auto items = Find<QListWidget>("TBox")->findItems(name, Qt::MatchExactly);
        return items.isEmpty() ? nullptr : items.first();
    }
    QStringList PaneLines(const char* pane = "MDebug") const {
        return Find<QPlainTextEdit>(pane)->toPlainText().split('\n');
    }
    // Lines of the process-information pane without their time stamps.
    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        for (const QString& l : PaneLines()) {
            const int at = l.indexOf("]:   ");
            out.push_back((l.startsWith('[') && at > 0 ? l.mid(at + 5) : l).toStdString());
        }
        return out;
    }

    TempDir dir_;
    std::unique_ptr<TDM> dm_;
    std::unique_ptr<app::TMainForm> form_;
    TestDialogs dialogs_;
};

}  // namespace trovix::test
