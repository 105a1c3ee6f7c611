// What the operator reads and the small rules around it: line and error-line
// formats, the table report, the log file and its name, the numbered
// messages, file names that must stay in their folder, the percentage and
// the progress text's update rule, and the comparison of source and target.

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <regex>

#include "db/DbError.h"
#include "platform/Text.h"
#include "schema/Lists.h"
#include "support/TempDir.h"
#include "transfer/Compare.h"
#include "transfer/FileNames.h"
#include "transfer/LogFile.h"
#include "transfer/Messages.h"
#include "transfer/Progress.h"
#include "transfer/Report.h"
#include "transfer/TransferRun.h"

using namespace trovix;
using trovix::test::ReadFile;
using trovix::test::TempDir;

namespace {

// Appends a table that the list then owns and numbers its fields 0, 1, 2… in the order given. It
// returns a reference so the caller can still hang triggers and indexes on the table afterwards.
TTbl& AddTable(TTblList& list, const std::string& name,
               std::initializer_list<std::pair<const char*, TFieldType>> fields) {
    TTbl* t = list.Add(std::make_unique<TTbl>(name));
    int i = 0;
    for (const auto& [n, type] : fields) t->Fields.Add(std::make_unique<TField>(TField{n, type, i++}));
    return *t;
}

// A null generator name leaves the trigger without a generator, so the report lists the trigger
// but adds nothing under the generator heading for it.
void AddTrigger(TTbl& t, const std::string& name, const char* generator) {
    auto tr = std::make_unique<TTrigger>();
    tr->Name = name;
    tr->Table = &t;
    if (generator) tr->Generator = std::make_unique<TGenerator>(TGenerator{generator, 0});
    t.Triggers.Add(std::move(tr));
}

// The index points back to its table, as triggers do, so the report can find it through the table.
void AddIndex(TTbl& t, const std::string& name) {
    auto i = std::make_unique<TIndex>();
    i->Name = name;
    i->Table = &t;
    t.Indexes.Add(std::move(i));
}

}  // namespace

// InfoLine puts the bracketed time, a colon and three spaces before the text, and keeps the text's
// own spaces. Day and month get two digits and the hour does not, as in "9:03:01".
TEST(ReportTest, LinesAndErrorLines) {
    std::tm tm{};
    // tm_year counts from 1900 and tm_mon from zero, so 4 appears as 05 in the expected text.
    // tm_isdst -1 lets mktime work out daylight saving itself.
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 4;
    tm.tm_mday = 7;
    tm.tm_hour = 9;
    tm.tm_min = 3;
    tm.tm_sec = 1;
    tm.tm_isdst = -1;
    // mktime reads the fields as local time, so the expected hour comes back only if InfoLine also
    // prints local time.
    const auto at = std::chrono::system_clock::from_time_t(std::mktime(&tm));
    EXPECT_EQ(InfoLine("Начало копирования данных...", at), "[07.05.2024 9:03:01]:   Начало копирования данных...");
    // The two leading spaces of the text follow the three-space gap, giving five spaces in a row.
    EXPECT_EQ(InfoLine("  x  ", at), "[07.05.2024 9:03:01]:     x  ");
    // Text made only of blanks, tabs and line ends gives an empty line with no time stamp at all.
    EXPECT_EQ(InfoLine(" \t\r\n", at), "");
    EXPECT_EQ(InfoLine("", at), "");

    const db::DbError e("unable to complete network request");
    // The place name and the error message are joined after "Ошибка:" with a colon and two spaces.
    // With no error object, both the message and its separator are left out.
    EXPECT_EQ(ErrorLineText("TOpenClick", &e), "Ошибка:  TOpenClick:  unable to complete network request");
    EXPECT_EQ(ErrorLineText("StartUpload", nullptr), "Ошибка:  StartUpload");

    // Each %s or %d takes the next argument as ready-made text, and %% gives a single percent
    // sign.
    EXPECT_EQ(FormatText("%s %d/%d %d%%", {"Копирование данных", "3", "10", "45"}), "Копирование данных 3/10 45%");
    EXPECT_EQ(FormatText("Inserting data to %s(%d)", {"CARTAB", "100000"}), "Inserting data to CARTAB(100000)");
    // A placeholder with no argument left stays in the result as it was written.
    EXPECT_EQ(FormatText("%s and %s", {"a"}), "a and %s");
}

TEST(ReportTest, TableReport) {
    const struct {
        int Code;
        const char* Name;
    } names[] = {{ftString, "VARCHAR"},  {ftSmallint, "SMALLINT"}, {ftInteger, "INTEGER"}, {ftLargeint, "INTEGER"},
                 {ftBoolean, "BOOLEAN"}, {ftFloat, "FLOAT"},       {ftDate, "DATETIME"},   {ftDateTime, "DATETIME"},
                 {ftTimeStamp, "DATETIME"}, {ftBlob, "BLOB"},      {ftMemo, "BLOB"},       {ftGraphic, "BLOB"},
                 {ftOraBlob, "BLOB"},    {ftWideString, "UNKNOWN"}, {ftBCD, "UNKNOWN"},    {ftTime, "UNKNOWN"},
                 {99, "UNKNOWN"}};
    // Several field types share one name: Largeint reads INTEGER, and Date, DateTime and TimeStamp
    // read DATETIME. Wide strings, BCD, time and out-of-range codes such as 99 read UNKNOWN.
    for (const auto& n : names) EXPECT_EQ(DataTypeName(n.Code), n.Name) << n.Code;

    TTblList targets;
    TTbl& cartab = AddTable(targets, "CARTAB", {{"ID", ftInteger}, {"NAME", ftString}});
    AddTrigger(cartab, "TR_CARTAB", "GEN_CARTAB");
    AddTrigger(cartab, "TR_CARTAB_UPD", nullptr);
    AddIndex(cartab, "IX_NAME");
    // The report is a heading, a separator line, then sections whose entries are indented one
    // space, with fields shown as "name: type". Only TR_CARTAB contributes a generator.
    EXPECT_EQ(GetTableInfo(targets, kDbKindFirebird, "CARTAB"),
              (std::vector<std::string>{"[Таблица 'CARTAB']", "========", "[Поля]:", " ID: INTEGER", " NAME: VARCHAR",
                                        "[Триггеры]:", " TR_CARTAB", " TR_CARTAB_UPD", "[Генераторы]:", " GEN_CARTAB",
                                        "[Индексы]:", " IX_NAME"}));
    // The name lookup is case-sensitive, so a lower-case name is reported as not found, in one
    // line that quotes the name as given.
    EXPECT_EQ(GetTableInfo(targets, kDbKindFirebird, "cartab"),
              (std::vector<std::string>{"[Таблица 'cartab'] не найдена"}));

    // With no fields and no indexes, those section headings disappear entirely. The generator
    // section heading still appears even when it is empty, and under MS SQL Server it reads as
    // counters.
    TTbl& doors = AddTable(targets, "DOORS", {});
    AddTrigger(doors, "TR_DOORS", nullptr);
    EXPECT_EQ(GetTableInfo(targets, kDbKindMsSql, "DOORS"),
              (std::vector<std::string>{"[Таблица 'DOORS']", "========", "[Триггеры]:", " TR_DOORS", "[Счётчики]:"}));
    // Element 4 is the generator heading, which Oracle names sequences.
    EXPECT_EQ(GetTableInfo(targets, kDbKindOracle, "DOORS")[4], "[Сиквенсы]:");
}

TEST(ReportTest, FileNamesStayInTheirFolder) {
    const struct {
        const char* Typed;
        const char* Log;
        const char* Script;
    } cases[] = {
        {"", "Log.txt", "Script.sql"},
        {"   ", "Log.txt", "Script.sql"},
        {" data.log ", "data.log", "data.log"},
        {"report", "report.txt", "report.sql"},
        {"a.b", "a.b.txt", "a.b.sql"},
        {"a.sql", "a.sql", "a.sql"},
        {"журнал.лог", "журнал.лог", "журнал.лог"},
        {"журнал", "журнал.txt", "журнал.sql"},
        {"../../etc/passwd", "passwd.txt", "passwd.sql"},
        {"..\\..\\boot.ini", "boot.ini", "boot.ini"},
        {"..", "Log.txt", "Script.sql"},
        {"dir/", "Log.txt", "Script.sql"},
    };
    // Both names are trimmed and cut to the last part after a slash or backslash. The default
    // extension is added only to a name that still lacks one by the tested rule ("a.b" gets it,
    // "a.sql" and "data.log" do not). An empty result, such as from "..", "dir/" or blanks, falls
    // back to the default name.
    for (const auto& c : cases) {
        EXPECT_EQ(LogFileNameFor(c.Typed), c.Log) << c.Typed;
        // The script name is put together from the same three steps called one by one, with ".sql"
        // and Script.sql as the defaults.
        EXPECT_EQ(WithDefaultExtension(BaseFileName(Trim(c.Typed)), "Script.sql", ".sql"), c.Script) << c.Typed;
    }
    EXPECT_EQ(SafeNamePart("CARTAB"), "CARTAB");
    // Slashes and backslashes become underscores, and so do the dots of "..", which turns "../"
    // into three underscores.
    EXPECT_EQ(SafeNamePart("../x/y\\z"), "___x_y_z");
    // In a run of three dots only the last one is kept.
    EXPECT_EQ(SafeNamePart("a...b"), "a__.b");
    // The explicit length keeps the embedded NUL in the string, and it becomes an underscore too.
    EXPECT_EQ(SafeNamePart(std::string("a\0b", 3)), "a_b");
}

TEST(ReportTest, LogFileOverwritesOncePerProgramStartThenAppends) {
    TempDir dir;
    // The old content is there so that the overwrite on the first write shows.
    test::WriteFile(dir.File("run.txt"), "old line\r\n");
    {
        TLogFile log(dir.Path().string());
        // The first write with append false replaces the old file. Later writes by the same object
        // add to it even with append false.
        EXPECT_TRUE(log.LogFirstWrite());
        EXPECT_TRUE(log.WriteToLog("first", "run", false));
        EXPECT_FALSE(log.LogFirstWrite());
        // Empty text still writes a line end, so the file gets a blank line.
        EXPECT_TRUE(log.WriteToLog("", "run", false));
        // The name is trimmed, so " run " still goes to run.txt, and every line ends in CRLF.
        EXPECT_TRUE(log.WriteToLog("third", " run ", false));
        // LogFileName gives the bare file name, without its folder.
        EXPECT_EQ(log.LogFileName(), "run.txt");
    }
    EXPECT_EQ(ReadFile(dir.File("run.txt")), "first\r\n\r\nthird\r\n");
    {
        TLogFile log(dir.Path().string());
        // A fresh object that writes with append true keeps what the earlier one wrote.
        EXPECT_TRUE(log.WriteToLog("appended", "run", true));
        // An empty name falls back to Log.txt.
        EXPECT_TRUE(log.WriteToLog("x", "", true));
    }
    EXPECT_EQ(ReadFile(dir.File("run.txt")), "first\r\n\r\nthird\r\nappended\r\n");
    EXPECT_EQ(ReadFile(dir.File("Log.txt")), "x\r\n");
    // A log file it creates is its owner's alone; one it found keeps its mode.
    EXPECT_EQ(test::FileMode(dir.File("Log.txt")), 0600u);
    {
        TLogFile log(dir.Path().string());
        // The "../" part is dropped, so the file is written inside the log folder and not beside
        // it.
        EXPECT_TRUE(log.WriteToLog("escape", "../outside", true));
    }
    EXPECT_FALSE(std::filesystem::exists(dir.Path().parent_path() / "outside.txt"));
    EXPECT_EQ(ReadFile(dir.File("outside.txt")), "escape\r\n");
    {
        TLogFile log((dir.Path() / "missing").string());
        // A folder that does not exist is not created: the write reports failure instead.
        EXPECT_FALSE(log.WriteToLog("lost", "x", true));
    }
}

namespace {
// Records the last text, title and style it was given, and returns the answer the test has set, so
// the message calls can be checked without a dialog.
struct FakeBoxes : IMessageBoxes {
    int ShowMessageBox(const std::string& text, const std::string& title, unsigned style) override {
        Text = text;
        Title = title;
        Style = style;
        return Answer;
    }
    std::string Text, Title;
    unsigned Style = 0;
    int Answer = kIdOk;
};
}  // namespace

TEST(ReportTest, NumberedMessagesAndTheYesNoQuestion) {
    FakeBoxes boxes;
    EXPECT_EQ(ShowNumberedMessage(boxes, 103), kIdOk);
    EXPECT_EQ(boxes.Text,
              "Нельзя переносить данные из базы в саму себя. Выберите другой псевдоним и повторите операцию.");
    EXPECT_EQ(boxes.Title, "Программа извлечения и переноса данных (ОАО \"Ренсвик\")");
    EXPECT_EQ(boxes.Style, 0x50u);
    boxes.Answer = kIdCancel;
    // An argument is appended after ": " and a CRLF. The box's answer is passed back unchanged as
    // the return value.
    EXPECT_EQ(ShowNumberedMessage(boxes, 101, "CARTAB"), kIdCancel);
    EXPECT_EQ(boxes.Text, "Отключение от текущих баз. Продолжить?: \r\nCARTAB");
    EXPECT_EQ(boxes.Style, 0x41u);
    ShowNumberedMessage(boxes, 100);
    EXPECT_EQ(boxes.Style, 0x10u);
    ShowNumberedMessage(boxes, 102);
    // Message 102's %s stays unfilled when no argument is passed.
    EXPECT_EQ(boxes.Text, "Каталог %s не существует! Создать?");
    EXPECT_EQ(boxes.Style, 0x44u);
    boxes.Text.clear();
    // Number 104 has no message: nothing is shown and -1 is returned.
    EXPECT_EQ(ShowNumberedMessage(boxes, 104), -1);
    EXPECT_EQ(boxes.Text, "");
    boxes.Answer = kIdNo;
    // AskYesNo uses its own fixed title and style, whatever number was shown before.
    EXPECT_EQ(AskYesNo(boxes, "Вопрос"), kIdNo);
    EXPECT_EQ(boxes.Title, "Внимание!");
    EXPECT_EQ(boxes.Style, 0x4u);
}

TEST(ReportTest, PercentAndProgressUpdateRule) {
    const struct {
        std::int64_t Rows, Total;
        int Percent;
    } cases[] = {{0, 10, 0},      {1, 8, 12},  {1, 40, 2},   {5, 200, 2},   {7, 200, 4},  {3, 8, 38},
                 {100000, 200000, 50}, {200000, 200000, 100}, {300000, 200000, 100}, {5, 0, 0}, {5, -1, 0},
                 {4294967296LL * 3, 4294967296LL * 4, 75}};
    // The percentage rounds halves to even: 1/8 = 12.5 gives 12, 3/8 = 37.5 gives 38, and 7/200 =
    // 3.5 gives 4. More rows than the total caps at 100, a total of zero or less gives 0, and
    // counts above 32 bits work (3·2³² of 4·2³² is 75).
    for (const auto& c : cases) EXPECT_EQ(CopyPercent(c.Rows, c.Total), c.Percent) << c.Rows << "/" << c.Total;

    TProgressState p;
    EXPECT_EQ(p.StatusText(), "Копирование данных");
    EXPECT_TRUE(p.MayUpdate());
    p.SetStartTicks(0xFFFFFF00u);  // the tick counter wraps during the run
    // Once a text is accepted, further offers are refused and the shown text stays as it is, until
    // the next Tick.
    EXPECT_TRUE(p.OfferStatusText("a 1%"));
    EXPECT_FALSE(p.OfferStatusText("a 2%"));
    EXPECT_EQ(p.StatusText(), "a 1%");
    // Tick adds the elapsed time since the start ticks, counted in milliseconds across the wrap:
    // 83000 ms is 00:01:23.
    EXPECT_EQ(p.Tick(0xFFFFFF00u + 83000u), "a 1%: 00:01:23");
    EXPECT_TRUE(p.OfferStatusText("a 3%"));
    p.SetStatusText("b");
    // SetStatusText sets the text directly. Here 90061000 ms is 25 h 1 min 1 s, and hours do not
    // wrap at 24.
    EXPECT_EQ(p.Tick(0xFFFFFF00u + 90061000u), "b: 25:01:01");
    // The argument is in seconds (360000 s is 100 h), and the hours simply grow past two digits.
    EXPECT_EQ(FormatElapsed(360000), "100:00:00");
}

TEST(CompareTest, CompatibleTables) {
    TTblList src, tgt;
    AddTable(src, "SAME", {{"ID", ftInteger}, {"TYPE", ftSmallint}});
    // The extra target column is allowed; only source columns must find a match.
    AddTable(tgt, "SAME", {{"ID", ftInteger}, {"TYPE", ftSmallint}, {"EXTRA", ftString}});
    AddTable(src, "EVENTTAB", {{"ID", ftInteger}, {"TYPE", ftInteger}});
    AddTable(tgt, "EVENTTAB", {{"ID", ftInteger}, {"TYPE", ftInteger}});  // identical: keeps TYPE
    AddTable(src, "LOGTAB", {{"ID", ftSmallint}, {"NUMBER", ftInteger}, {"PIC", ftBlob}, {"AT", ftDateTime}});
    // Widening smallint to integer, blob to memo and datetime to timestamp all pass. The
    // lower-case target name number_ still matches NUMBER.
    AddTable(tgt, "LOGTAB", {{"ID", ftInteger}, {"number_", ftInteger}, {"PIC", ftMemo}, {"AT", ftTimeStamp}});
    AddTable(src, "LACKS", {{"ID", ftInteger}, {"NAME", ftString}});
    AddTable(tgt, "LACKS", {{"ID", ftInteger}});
    AddTable(src, "WIDE", {{"ID", ftInteger}, {"BIG", ftInteger}});
    // Integer to largeint does not pass.
    AddTable(tgt, "WIDE", {{"ID", ftInteger}, {"BIG", ftLargeint}});
    AddTable(src, "CARTAB", {{"ID", ftInteger}, {"PASSW", ftBlob}});
    AddTable(tgt, "CARTAB", {{"ID", ftInteger}, {"PASSW", ftString}});
    // Converted by the copy between bytes and hex text, to and from Oracle.
    AddTable(src, "_CARTAB", {{"ID", ftInteger}, {"RIGHTMASK", ftBlob}});
    AddTable(tgt, "_CARTAB", {{"ID", ftInteger}, {"RIGHTMASK", ftString}});
    AddTable(src, "Case", {{"ID", ftInteger}});
    // The entry "Case" finds no target table, so the target CASE keeps false.
    AddTable(tgt, "CASE", {{"ID", ftInteger}});
    AddTable(src, "NOCOLS", {});
    TTbl& noCols = AddTable(tgt, "NOCOLS", {{"ID", ftInteger}});
    // The source table has no columns, so the check leaves this preset flag as it is.
    noCols.Compatible = true;

    // Entries name tables as they are spelled on the source side.
    const std::vector<std::string> entries{"CARTAB", "_CARTAB", "Case", "EVENTTAB", "LACKS", "LOGTAB", "NOCOLS", "SAME", "WIDE"};
    GetEqualFields(entries, src, tgt, kDbKindFirebird, kDbKindOracle);
    EXPECT_TRUE(IsTableCompatible(tgt, "SAME"));
    EXPECT_TRUE(IsTableCompatible(tgt, "EVENTTAB"));
    EXPECT_TRUE(IsTableCompatible(tgt, "LOGTAB"));
    EXPECT_FALSE(IsTableCompatible(tgt, "LACKS"));
    EXPECT_FALSE(IsTableCompatible(tgt, "WIDE"));
    EXPECT_TRUE(IsTableCompatible(tgt, "CARTAB"));  // hex-coded column between kinds 2 and 3
    EXPECT_TRUE(IsTableCompatible(tgt, "_CARTAB"));
    EXPECT_FALSE(IsTableCompatible(tgt, "Case"));
    EXPECT_FALSE(tgt.Find("CASE")->Compatible);
    EXPECT_TRUE(IsTableCompatible(tgt, "NOCOLS"));  // no column: the flag stays

    // Toward MS SQL Server the blob-to-string exception does not apply. Flags set true by the
    // previous call turn false, so each call sets the flags afresh.
    GetEqualFields(entries, src, tgt, kDbKindFirebird, kDbKindMsSql);
    EXPECT_FALSE(IsTableCompatible(tgt, "CARTAB"));
    EXPECT_FALSE(IsTableCompatible(tgt, "_CARTAB"));
    GetEqualFields(entries, src, tgt, kDbKindOracle, kDbKindFirebird);
    EXPECT_TRUE(IsTableCompatible(tgt, "CARTAB"));
    EXPECT_TRUE(IsTableCompatible(tgt, "_CARTAB"));
    GetEqualFields(entries, src, tgt, kDbKindFirebird, kDbKindFirebird);
    EXPECT_FALSE(IsTableCompatible(tgt, "CARTAB"));
    EXPECT_FALSE(IsTableCompatible(tgt, "_CARTAB"));

    // Other table and column names, in any case, also count as hex-coded between Oracle and
    // Firebird.
    EXPECT_TRUE(IsHexCodedColumn(kDbKindOracle, kDbKindFirebird, "passoffice", "Rights"));
    EXPECT_FALSE(IsHexCodedColumn(kDbKindUnknown, kDbKindOracle, "CARTAB", "PASSW"));
    // A table missing from the list reads as not compatible.
    EXPECT_FALSE(IsTableCompatible(TTblList(), "SAME"));
}
