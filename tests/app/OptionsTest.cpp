// The options page and its settings file: the round trip through
// trovix.ini, the start-up values of absent or unreadable keys, and the
// rules by which options switch others on and off.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>

#include "app/OptionsPage.h"
#include "app/OptionsStore.h"
#include "support/TempDir.h"

using namespace trovix;
using namespace trovix::app;
using trovix::test::TempDir;
using trovix::test::WriteFile;

namespace {

QString Folder(const TempDir& dir) { return QString::fromStdString(dir.Path().string()); }

TEST(OptionsStore, AbsentFileGivesTheStartUpValues) {
    TempDir dir;
    const TOptionValues v = ReadOptions(Folder(dir));
    EXPECT_EQ(v, TOptionValues{});
    EXPECT_FALSE(v.ClearCBox);
    EXPECT_FALSE(v.FastLoadCBox);  // risky: never on by itself
    EXPECT_TRUE(v.ThreadCBox);
    EXPECT_EQ(v.TransParams, 1);
    EXPECT_TRUE(v.RB1);
    EXPECT_TRUE(v.RB3);
}

TEST(OptionsStore, RoundTripWritesEveryKey) {
    TempDir dir;
    TOptionValues v;
    v.ClearCBox = true;
    v.LogCBox = true;
    v.SaveCBox = true;
    v.ThreadCBox = false;
    v.ScriptCBox = true;
    v.RB1 = false;
    v.RB3 = false;
    v.TransParams = 0;
    v.SaveParams = 1;
    v.LogName = "журнал.log";
    v.ScrName = "all.sql";
    v.CB2 = v.CB4 = true;
    v.FastLoadCBox = true;
    v.RoundCBox = true;
    v.ParallelSpin = 4;
    ASSERT_TRUE(WriteOptions(Folder(dir), v));
    EXPECT_EQ(ReadOptions(Folder(dir) + "/"), v);

    QSettings ini(SettingsFilePath(Folder(dir)), QSettings::IniFormat);
    ini.beginGroup("Config");
    EXPECT_EQ(ini.childKeys().size(), 18);
    EXPECT_EQ(ini.value("FLCB").toString(), "1");
    EXPECT_EQ(ini.value("RCB").toString(), "1");
    EXPECT_EQ(ini.value("PT").toString(), "4");
    EXPECT_EQ(ini.value("TCB").toString(), "0");
    EXPECT_EQ(ini.value("CCB").toString(), "1");
    EXPECT_EQ(ini.value("TP").toString(), "0");
}

TEST(OptionsStore, ValuesThatAreNotIntegersReadAsAbsent) {
    TempDir dir;
    WriteFile(dir.Path() / "trovix.ini", "[Config]\nTCB=yes\nCCB=2\nTP=x\nSP=1\nRB1=0\nRB3=0\nLN=a.b\n");
    const TOptionValues v = ReadOptions(Folder(dir));
    EXPECT_TRUE(v.ThreadCBox);   // "yes" is no integer: absent
    EXPECT_TRUE(v.ClearCBox);    // any integer but 0 is true
    EXPECT_EQ(v.TransParams, 1); // absent
    EXPECT_EQ(v.SaveParams, 1);
    EXPECT_FALSE(v.RB1);
    EXPECT_FALSE(v.RB3);
    EXPECT_EQ(v.LogName, "a.b");
}

// Tables at once: a hand-edited number out of range is brought into it, one
// that is not a number reads as absent (one table at a time).
TEST(OptionsStore, ParallelTablesStayInRange) {
    const struct {
        const char* Line;
        int Tables;
    } cases[] = {{"PT=4", 4}, {"PT=99", 16}, {"PT=0", 1}, {"PT=-3", 1}, {"PT=x", 1}, {"", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Line);
        TempDir dir;
        WriteFile(dir.Path() / "trovix.ini", std::string("[Config]\n") + c.Line + "\n");
        EXPECT_EQ(ReadOptions(Folder(dir)).ParallelSpin, c.Tables);
    }
}

// A line Qt's reader cannot take is dropped by its next write: the file is
// damaged at that line. Lines it takes are not.
TEST(OptionsStore, DamageNamesTheFirstLineQtCannotTake) {
    const struct {
        const char* Text;
        int Line;
    } cases[] = {
        {"[Config]\nCCB=1\n; note\n\nLN=a;b\nSN=x\\\n  continued\n", 0},
        {"[Config]\nCCB=1\n\xff\xfe broken\n", 3},
        {"[Config]\nCCB=1\nno equals sign\nTCB=0\n", 3},
        {"rrr[Config]\nCCB=1\n", 1},
        {"[Config\nCCB=1\n", 1},
        {"[Config]\nkey;CCB=1\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        TempDir dir;
        WriteFile(dir.Path() / "trovix.ini", c.Text);
        EXPECT_EQ(SettingsFileDamage(Folder(dir)), c.Line);
        // A file called sound keeps what was read through a write.
        if (c.Line == 0) {
            const TOptionValues v = ReadOptions(Folder(dir));
            ASSERT_TRUE(WriteOptions(Folder(dir), v));
            EXPECT_EQ(ReadOptions(Folder(dir)), v);
        }
    }
}

class OptionsPageTest : public ::testing::Test {
protected:
    template <typename W>
    W* Find(const char* name) {
        W* w = page_.findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    bool On(const char* name) { return Find<QWidget>(name)->isEnabled(); }
    void Check(const char* name, bool on) { Find<QAbstractButton>(name)->setChecked(on); }

    TOptionsPage page_;
};

TEST_F(OptionsPageTest, FormStatesAndStartUpStatesDiffer) {
    // As created: the clear question is on ...
    EXPECT_TRUE(Find<QCheckBox>("ClearCBox")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>("FastLoadCBox")->isChecked());
    EXPECT_FALSE(On("ScriptCBox"));
    EXPECT_FALSE(On("SaveParams"));
    // ... and without a settings file it is off.
    TempDir dir;
    page_.ReStoreParams(Folder(dir));
    EXPECT_FALSE(Find<QCheckBox>("ClearCBox")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("ThreadCBox")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("InfoCBox")->isChecked());
    EXPECT_EQ(page_.Values(), TOptionValues{});
    EXPECT_FALSE(On("LogName"));
    EXPECT_FALSE(On("Label4"));
}

TEST_F(OptionsPageTest, TablesAtOnceGoToTheValuesAndBack) {
    auto* spin = Find<QSpinBox>("ParallelSpin");
    EXPECT_EQ(spin->value(), 1);
    spin->setValue(3);
    EXPECT_EQ(page_.Values().ParallelSpin, 3);
    spin->setValue(40);  // no more than the run allows
    EXPECT_EQ(page_.Values().ParallelSpin, 16);
    TOptionValues v;
    v.ParallelSpin = 5;
    page_.SetValues(v);
    EXPECT_EQ(spin->value(), 5);
}

TEST_F(OptionsPageTest, OptionsSwitchTheirDependents) {
    Check("LogCBox", true);
    for (const char* n : {"Label4", "LogName", "RB3", "RB4"}) EXPECT_TRUE(On(n)) << n;
    Check("LogCBox", false);
    for (const char* n : {"Label4", "LogName", "RB3", "RB4"}) EXPECT_FALSE(On(n)) << n;

    Check("SaveCBox", true);
    EXPECT_TRUE(On("SaveParams"));
    Check("SaveCBox", false);
    EXPECT_FALSE(On("SaveParams"));

    // The script box comes only from the settings file; its parts decide
    // whether the file choice is open.
    TOptionValues v;
    v.ScriptCBox = true;
    page_.SetValues(v);
    EXPECT_TRUE(Find<QCheckBox>("ScriptCBox")->isChecked());
    EXPECT_FALSE(On("ScriptCBox"));
    for (const char* n : {"CB2", "CB3", "CB4", "CB5"}) EXPECT_TRUE(On(n)) << n;
    for (const char* n : {"RB1", "RB2", "ScrName"}) EXPECT_FALSE(On(n)) << n;
    Check("CB3", true);
    EXPECT_TRUE(On("RB1"));
    EXPECT_TRUE(On("RB2"));
    EXPECT_FALSE(On("ScrName"));
    Check("RB2", true);
    EXPECT_TRUE(On("ScrName"));
    EXPECT_TRUE(On("Label6"));
    Check("RB1", true);
    EXPECT_FALSE(On("ScrName"));
    EXPECT_FALSE(On("Label6"));

    // "Старт" switches a script without parts off.
    Check("CB3", false);
    page_.DropEmptyScriptChoice();
    EXPECT_FALSE(Find<QCheckBox>("ScriptCBox")->isChecked());
    for (const char* n : {"CB2", "RB1", "ScrName"}) EXPECT_FALSE(On(n)) << n;
}

TEST_F(OptionsPageTest, SettingsFileChoosesTheSecondRadioButtons) {
    TempDir dir;
    WriteFile(dir.Path() / "trovix.ini", "[Config]\nRB1=0\nRB3=0\nTP=0\nSP=1\nScCB=1\nCB5=1\nSN=all\n");
    page_.ReStoreParams(Folder(dir));
    EXPECT_TRUE(Find<QRadioButton>("RB2")->isChecked());
    EXPECT_TRUE(Find<QRadioButton>("RB4")->isChecked());
    EXPECT_EQ(page_.Values().TransParams, 0);
    EXPECT_EQ(page_.Values().SaveParams, 1);
    EXPECT_TRUE(On("ScrName"));
    EXPECT_EQ(Find<QLineEdit>("ScrName")->text(), "all");
    EXPECT_FALSE(page_.AppendToLog());

    // What is shown is what is written back.
    TempDir other;
    page_.StoreParams(Folder(other));
    EXPECT_EQ(ReadOptions(Folder(other)), page_.Values());
}

TEST_F(OptionsPageTest, InfoBoxReportsItsState) {
    std::vector<bool> seen;
    page_.OnInfoChanged = [&](bool on) { seen.push_back(on); };
    Check("InfoCBox", false);
    Check("InfoCBox", true);
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
}

}  // namespace
