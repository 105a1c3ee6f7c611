// Files a run writes besides the rows: pictures of blob columns (the stored
// JPEG data byte for byte, or decoded into a bitmap) and SQL scripts of the
// target's schema and of the copied rows, one per table or one for the run.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "FirebirdFixture.h"
#include "dbmanager/DemoPictures.h"
#include "transfer/Picture.h"

using namespace trovix;
using trovix::test::FirebirdFixture;
using trovix::test::ReadFile;

namespace {

std::uint32_t Le32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
    return v;
}

class FirebirdExportTest : public FirebirdFixture {};

}  // namespace

TEST_F(FirebirdExportTest, PicturesAsJpegAndAsBitmap) {
    CreatePair({"CREATE TABLE PHOTOS (ID INTEGER NOT NULL PRIMARY KEY, PIC BLOB SUB_TYPE 0)",
                "CREATE TABLE CARTAB (ID INTEGER NOT NULL PRIMARY KEY, PHOTO BLOB SUB_TYPE 0, PASSW BLOB SUB_TYPE 0, "
                "RIGHTMASK BLOB SUB_TYPE 0)"});
    std::mt19937 rng(5);
    const std::vector<std::string> photos = {demo::MakePhoto(rng), demo::MakePhoto(rng), demo::MakePhoto(rng)};
    {
        db::Connection s("transfer_test_fill");
        s.SetParams(Params("source.fdb"));
        s.Open();
        db::ParamList p;
        p.Add("ID").Own().Reset(Storage::Int64);
        p.Add("PIC").Own().Reset(Storage::Bytes);
        for (int i = 0; i < 4; ++i) {
            p.At(0).Own().AppendInt(i);
            if (i == 1)
                p.At(1).Own().AppendNull();
            else
                p.At(1).Own().AppendBytes(photos[static_cast<std::size_t>(i == 0 ? 0 : i - 1)]);
        }
        s.Execute("INSERT INTO PHOTOS (ID, PIC) VALUES (:ID, :PIC)", p);
        // As the product's card table: byte blobs beside the photo; one
        // photo is something else, one mask starts as a JPEG would.
        db::ParamList c;
        c.Add("ID").Own().Reset(Storage::Int64);
        for (const char* name : {"PHOTO", "PASSW", "RIGHTMASK"}) c.Add(name).Own().Reset(Storage::Bytes);
        const std::vector<std::string> cardPhotos = {photos[0], "not a picture", "", photos[1], photos[2]};
        for (int i = 0; i < 5; ++i) {
            const std::size_t k = static_cast<std::size_t>(i);
            c.At(0).Own().AppendInt(i);
            if (cardPhotos[k].empty())
                c.At(1).Own().AppendNull();
            else
                c.At(1).Own().AppendBytes(cardPhotos[k]);
            c.At(2).Own().AppendBytes(std::string("\x01\x00pw") + static_cast<char>('0' + i));
            if (i == 4)
                c.At(3).Own().AppendBytes(std::string("\xFF\xD8\xFF\x00\x07", 5));
            else
                c.At(3).Own().AppendNull();
        }
        s.Execute("INSERT INTO CARTAB (ID, PHOTO, PASSW, RIGHTMASK) VALUES (:ID, :PHOTO, :PASSW, :RIGHTMASK)", c);
    }
    OpenPair();
    const std::string img = dir.Path().string() + "/Img/";

    // JPEG: the stored bytes; the folder is offered once; numbers count rows
    // across blocks and skip nulls.
    TTransferOptions o = Options({"PHOTOS"});
    o.SavePictures = true;
    o.BlockRows = 2;
    Run(o);
    EXPECT_EQ(host.Lines, (std::vector<std::string>{
                              "Выполняется удаление из PHOTOS",
                              "Начало копирования данных...",
                              "Каталог " + img + " не существует!",
                              "Создание каталога " + img + " прошло успешно.",
                              "Запись изображения в файл [JPEG]: " + img + "PHOTOS_PIC_0.jpg",
                              "Запись изображения в файл [JPEG]: " + img + "PHOTOS_PIC_2.jpg",
                              "Запись изображения в файл [JPEG]: " + img + "PHOTOS_PIC_3.jpg",
                              "Проверка: в таблице-приёмнике 4 записей, как и перенесено.",
                              "Перенесено 4 записей.",
                              "Перенос данных из таблицы PHOTOS прошел успешно.",
                              "",
                          }))
        << host.Joined();
    EXPECT_EQ(host.YesNoQuestions, (std::vector<std::string>{"Каталог " + img + " не существует! Создать?"}));
    EXPECT_EQ(ReadFile(img + "PHOTOS_PIC_0.jpg"), photos[0]);
    EXPECT_EQ(test::FileMode(img + "PHOTOS_PIC_0.jpg"), 0600u);
    EXPECT_EQ(ReadFile(img + "PHOTOS_PIC_2.jpg"), photos[1]);
    EXPECT_EQ(ReadFile(img + "PHOTOS_PIC_3.jpg"), photos[2]);
    EXPECT_FALSE(std::filesystem::exists(img + "PHOTOS_PIC_1.jpg"));

    // BMP: decoded pictures of the same size, 24 bits, rows padded to 4 bytes.
    host.Reset();
    o.PicturesAsBmp = true;
    Run(o);
    EXPECT_TRUE(host.YesNoQuestions.empty());
    EXPECT_TRUE(host.Has("Перенос данных из таблицы PHOTOS прошел успешно.")) << host.Joined();
    for (const auto& [file, photo] : {std::pair{"PHOTOS_PIC_0.bmp", 0}, {"PHOTOS_PIC_3.bmp", 2}}) {
        const std::string bmp = ReadFile(img + file);
        const TJpegInfo info = CheckJpeg(photos[static_cast<std::size_t>(photo)]);
        ASSERT_GT(bmp.size(), 54u);
        EXPECT_EQ(bmp.substr(0, 2), "BM");
        EXPECT_EQ(Le32(bmp, 18), static_cast<std::uint32_t>(info.Width));
        EXPECT_EQ(Le32(bmp, 22), static_cast<std::uint32_t>(info.Height));
        EXPECT_EQ(bmp[28], 24);
        const std::size_t stride = (static_cast<std::size_t>(info.Width) * 3 + 3) / 4 * 4;
        EXPECT_EQ(bmp.size(), 54 + stride * static_cast<std::size_t>(info.Height));
        EXPECT_EQ(Le32(bmp, 2), bmp.size());
    }

    // Blobs that are not JPEG pictures are copied and not saved: one line
    // per column for the whole table (blocks of 2 rows), the JPEG pictures
    // of a mixed column are saved, and the table succeeds.
    host.Reset();
    o = Options({"CARTAB"});
    o.SavePictures = true;
    o.BlockRows = 2;
    Run(o);
    auto lines = [this](const std::string& text) {
        return std::count(host.Lines.begin(), host.Lines.end(), text);
    };
    EXPECT_EQ(lines("Таблица CARTAB, поле PHOTO: не изображение - не сохраняется."), 1) << host.Joined();
    EXPECT_EQ(lines("Таблица CARTAB, поле PASSW: не изображение - не сохраняется."), 1);
    EXPECT_EQ(lines("Таблица CARTAB, поле RIGHTMASK: не изображение - не сохраняется."), 1);
    EXPECT_TRUE(host.Has("Перенесено 5 записей."));
    EXPECT_TRUE(host.Has("Перенос данных из таблицы CARTAB прошел успешно."));
    for (const std::string& l : host.Lines) EXPECT_EQ(l.find("Ошибка"), std::string::npos) << l;
    ASSERT_EQ(host.Outcomes.size(), 1u);
    EXPECT_EQ(host.Outcomes[0].Outcome, TTableOutcome::Result::Copied);
    EXPECT_EQ(ReadFile(img + "CARTAB_PHOTO_0.jpg"), photos[0]);
    EXPECT_EQ(ReadFile(img + "CARTAB_PHOTO_3.jpg"), photos[1]);
    EXPECT_EQ(ReadFile(img + "CARTAB_PHOTO_4.jpg"), photos[2]);
    for (const auto& entry : std::filesystem::directory_iterator(img)) {
        const std::string file = entry.path().filename().string();
        if (file.rfind("CARTAB_", 0) != 0) continue;
        EXPECT_TRUE(file == "CARTAB_PHOTO_0.jpg" || file == "CARTAB_PHOTO_3.jpg" || file == "CARTAB_PHOTO_4.jpg")
            << file;
    }
    db::Connection source("transfer_test_source");
    source.SetParams(Params("source.fdb"));
    source.Open();
    const std::string all = "SELECT ID, PHOTO, PASSW, RIGHTMASK FROM CARTAB ORDER BY ID";
    EXPECT_EQ(Rows(*check, all), Rows(source, all));
    EXPECT_EQ(Count(*check, "CARTAB"), 5);
}

TEST_F(FirebirdExportTest, ScriptFilesPerTableAndInOneFile) {
    const std::string trigger = "AS BEGIN IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(GEN_T1, 1); END";
    CreatePair({"CREATE TABLE T1 (ID INTEGER NOT NULL, NAME VARCHAR(20), CONSTRAINT PK_T1 PRIMARY KEY (ID))",
                "CREATE INDEX IX_T1_NAME ON T1 (NAME)", "CREATE GENERATOR GEN_T1",
                "CREATE TRIGGER TR_T1 FOR T1 BEFORE INSERT " + trigger, "CREATE TABLE T2 (ID INTEGER)"},
               {"SET GENERATOR GEN_T1 TO 77", "INSERT INTO T1 VALUES (1, 'a''b')", "INSERT INTO T2 VALUES (5)"});
    OpenPair();
    // The key's index comes with the table: a note, not a statement.
    const std::string schema =
        "-- CREATE UNIQUE  INDEX PK_T1 ON T1 (ID);\r\nCREATE  INDEX IX_T1_NAME ON T1 (NAME);\r\n\r\n"
        "CREATE GENERATOR GEN_T1;\r\nSET GENERATOR GEN_T1 TO 77;\r\n\r\n"
        "SET TERM ^ ;\r\nCREATE TRIGGER TR_T1 FOR T1 ACTIVE BEFORE INSERT POSITION 0 " + trigger +
        "\r\n^\r\nSET TERM ; ^\r\n\r\n";
    const std::string scripts = dir.Path().string() + "/Scripts/";

    // The folder refused: one line, no file, the rows are copied all the same.
    host.YesNoAnswer = kIdNo;
    TTransferOptions o = Options({"T1", "T2"});
    o.WriteScripts = o.ScriptTriggers = o.ScriptIndexes = o.ScriptGenerators = true;
    Run(o);
    EXPECT_EQ(host.YesNoQuestions.size(), 1u);
    EXPECT_TRUE(host.Has("Каталог " + scripts + " не существует! Сохранение файла невозможно!")) << host.Joined();
    EXPECT_FALSE(std::filesystem::exists(scripts));
    EXPECT_EQ(Count(*check, "T1"), 1);

    // One file per table: each holds its own table's objects.
    host.Reset();
    Run(o);
    EXPECT_EQ(ReadFile(scripts + "T1.sql"), schema);
    EXPECT_EQ(ReadFile(scripts + "T2.sql"), "\r\n");
    EXPECT_EQ(test::FileMode(scripts + "T1.sql"), 0600u);

    // One file with the rows: written anew by each run, each object once.
    o.ScriptFilePerTable = false;
    o.ScriptFileName = " dump ";
    o.ScriptData = true;
    for (int i = 0; i < 2; ++i) {
        host.Reset();
        Run(o);
        EXPECT_EQ(ReadFile(scripts + "dump.sql"), schema + "INSERT INTO T1 (ID,NAME) VALUES (1,'a''b');\r\n\r\n"
                                                      "INSERT INTO T2 (ID) VALUES (5);\r\n")
            << host.Joined();
        EXPECT_EQ(test::FileMode(scripts + "dump.sql"), 0600u);
    }
}

// The scripts of a run, fed to isql as written against a database that
// holds only the target's tables, make the target's indexes, generator,
// triggers and rows without one error: trigger bodies carry a terminator of
// their own, a generator two tables share is made once, and the indexes of
// the tables' constraints are left to the constraints, a descending index
// stays descending. Once in one file,
// once in a file per table run one after another.
TEST_F(FirebirdExportTest, ScriptsRunInIsqlAsWritten) {
    const std::vector<std::string> tables = {
        "CREATE TABLE T1 (ID INTEGER NOT NULL, NAME VARCHAR(40), CODE VARCHAR(10), CONSTRAINT PK_T1 PRIMARY KEY (ID), "
        "CONSTRAINT UQ_T1 UNIQUE (CODE))",
        "CREATE TABLE T2 (ID INTEGER NOT NULL PRIMARY KEY, T1_ID INTEGER REFERENCES T1 (ID), TS TIMESTAMP, "
        "PIC BLOB SUB_TYPE 0, NOTE BLOB SUB_TYPE TEXT, PRICE NUMERIC(10,2))"};
    std::vector<std::string> schema = tables;
    schema.insert(schema.end(),
                  {"CREATE INDEX IX_T1_NAME ON T1 (NAME)", "CREATE DESCENDING INDEX IX_T2_TS ON T2 (TS)",
                   "CREATE GENERATOR GEN_SHARED",
                   "CREATE TRIGGER TR_T1 FOR T1 BEFORE INSERT AS BEGIN IF (NEW.ID IS NULL) THEN "
                   "NEW.ID = GEN_ID(GEN_SHARED, 1); NEW.NAME = TRIM(NEW.NAME); END",
                   "CREATE TRIGGER TR_T2 FOR T2 BEFORE INSERT OR UPDATE AS DECLARE X INTEGER; BEGIN X = 1; "
                   "IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(GEN_SHARED, X); END"});
    CreatePair(schema, {"SET GENERATOR GEN_SHARED TO 500", "INSERT INTO T1 VALUES (1, 'it''s; --no comment', 'A')",
                        "INSERT INTO T1 VALUES (2, NULL, 'B')",
                        "INSERT INTO T2 VALUES (1, 1, '2024-05-17 09:03:11.1234', x'00FF01', 'one; two', 12.5)",
                        "INSERT INTO T2 VALUES (2, NULL, NULL, NULL, NULL, NULL)"});
    OpenPair();
    std::filesystem::create_directories(dir.Path() / "Scripts");
    const std::string scripts = dir.Path().string() + "/Scripts/";
    TTransferOptions o = Options({"T1", "T2"});
    o.WriteScripts = o.ScriptTriggers = o.ScriptIndexes = o.ScriptGenerators = o.ScriptData = true;
    o.ScriptFileName = "all";
    const std::vector<std::string> objects = {
        "SELECT RDB$INDEX_NAME, COALESCE(RDB$INDEX_TYPE, 0) FROM RDB$INDICES WHERE RDB$SYSTEM_FLAG = 0 "
        "AND RDB$INDEX_NAME NOT STARTING 'RDB$' ORDER BY 1",
        "SELECT RDB$TRIGGER_NAME FROM RDB$TRIGGERS WHERE RDB$SYSTEM_FLAG = 0 ORDER BY 1",
        "SELECT RDB$GENERATOR_NAME, GEN_ID(GEN_SHARED, 0) FROM RDB$GENERATORS WHERE RDB$SYSTEM_FLAG = 0",
        "SELECT * FROM T1 ORDER BY ID", "SELECT * FROM T2 ORDER BY ID"};
    for (const bool perTable : {false, true}) {
        SCOPED_TRACE(perTable ? "a file per table" : "one file");
        o.ScriptFilePerTable = perTable;
        // The key of T2 on T1 would keep the run from emptying T1 again.
        check->Execute("DELETE FROM T2");
        check->Execute("DELETE FROM T1");
        host.Reset();
        Run(o);
        const std::string fresh = dir.File(perTable ? "fresh_per_table.fdb" : "fresh_one.fdb");
        Create(Params(perTable ? "fresh_per_table.fdb" : "fresh_one.fdb"), tables);
        for (const std::string& file : perTable ? std::vector<std::string>{"T1.sql", "T2.sql"}
                                                : std::vector<std::string>{"all.sql"}) {
            const std::string out = dir.File("isql.out");
            const std::string cmd = "isql-fb -q -bail -user SYSDBA -i '" + scripts + file + "' '" + fresh + "' >'" + out +
                                    "' 2>&1";
            const int status = std::system(cmd.c_str());
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << file << ":\n" << ReadFile(out) << "\n" << ReadFile(scripts + file);
            EXPECT_EQ(ReadFile(out), "") << file;
        }
        db::Connection made("export_test_fresh");
        made.SetParams(Params(perTable ? "fresh_per_table.fdb" : "fresh_one.fdb"));
        made.Open();
        for (const std::string& sql : objects) EXPECT_EQ(Rows(made, sql), Rows(*check, sql)) << sql;
    }
}

TEST_F(FirebirdExportTest, AScriptThatCannotBeWrittenEndsTheRunWithTheTargetSwitchedOn) {
    CreatePair({"CREATE TABLE T1 (ID INTEGER NOT NULL, NAME VARCHAR(20), CONSTRAINT PK_T1 PRIMARY KEY (ID))",
                "CREATE INDEX IX_T1_NAME ON T1 (NAME)", "CREATE GENERATOR GEN_T1",
                "CREATE TRIGGER TR_T1 FOR T1 BEFORE INSERT AS BEGIN NEW.ID = GEN_ID(GEN_T1, 1); END",
                "CREATE TABLE T2 (ID INTEGER)"},
               {"INSERT INTO T1 VALUES (1, 'a')", "INSERT INTO T2 VALUES (5)"});
    test::WriteFile(dir.File("Scripts"), "a file where the folder should be");
    OpenPair();
    TTransferOptions o = Options({"T1", "T2"});
    o.WriteScripts = o.ScriptIndexes = true;
    Run(o);
    const std::string scripts = dir.Path().string() + "/Scripts/";
    // The script is opened before the target is touched.
    EXPECT_EQ(host.Lines, (std::vector<std::string>{
                              "Ошибка при создании каталога " + scripts + ".",
                              "Ошибка:  StartUpload:  cannot open the script file " + scripts +
                                  "T1.sql: Not a directory",
                          }))
        << host.Joined();
    EXPECT_EQ(TriggerInactive("TR_T1") + IndexInactive("IX_T1_NAME"), "00");
    EXPECT_EQ(Count(*check, "T2"), 0);
}

// Rows reach the data script only once committed; a data script that fails
// mid-copy is given up with an error line while the rows are copied.
TEST_F(FirebirdExportTest, TheDataScriptHoldsCommittedRowsOnly) {
    CreatePair({"CREATE TABLE T1 (ID INTEGER NOT NULL PRIMARY KEY, KIND INTEGER)"},
               {"EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 5) DO BEGIN "
                "INSERT INTO T1 VALUES (:I, IIF(:I = 5, 999, 0)); I = I + 1; END END"},
               {"ALTER TABLE T1 ADD CONSTRAINT CK_KIND CHECK (KIND <> 999)"});
    std::filesystem::create_directories(dir.Path() / "Scripts");
    const std::string file = dir.Path().string() + "/Scripts/T1.sql";
    OpenPair();
    TTransferOptions o = Options({"T1"});
    o.WriteScripts = o.ScriptData = true;
    o.BlockRows = 2;
    const auto inserts = [](const std::string& text) {
        std::size_t n = 0;
        for (std::size_t at = text.find("INSERT INTO T1"); at != std::string::npos; at = text.find("INSERT INTO T1", at + 1))
            ++n;
        return n;
    };
    for (const bool perTable : {true, false}) {
        SCOPED_TRACE(perTable ? "per table" : "per block");
        host.Reset();
        o.PerBlockTransaction = !perTable;
        Run(o);
        // Row 5 fails the third block: per table nothing stays, per block
        // the first two blocks.
        EXPECT_EQ(Count(*check, "T1"), perTable ? 0 : 4);
        EXPECT_EQ(inserts(ReadFile(file)), perTable ? 0u : 4u) << ReadFile(file);
        EXPECT_FALSE(std::filesystem::exists(file + ".pending"));
    }

    // The pending rows cannot be written: the script is given up, the copy not.
    db::Connection s("export_test_source");
    s.SetParams(Params("source.fdb"));
    s.Open();
    s.Execute("UPDATE T1 SET KIND = 0");
    std::filesystem::create_directories(file + ".pending");
    test::WriteFile(file + ".pending/x", "x");
    host.Reset();
    o.PerBlockTransaction = false;
    Run(o);
    EXPECT_EQ(Count(*check, "T1"), 5) << host.Joined();
    bool reported = false;
    for (const std::string& l : host.Lines)
        reported = reported || l.rfind("Ошибка:  при записи скрипта данных для таблицы T1:  cannot open the script file", 0) == 0;
    EXPECT_TRUE(reported) << host.Joined();
    EXPECT_TRUE(host.Has("Перенос данных из таблицы T1 произведен с ошибками."));
    ASSERT_EQ(host.Outcomes.size(), 1u);
    EXPECT_EQ(host.Outcomes[0].Outcome, TTableOutcome::Result::CopiedWithErrors);
}
