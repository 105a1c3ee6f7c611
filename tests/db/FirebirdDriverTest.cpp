// Firebird driver behaviour beyond the conformance suite, on embedded
// databases: legacy code pages, database creation, the mapping table, inline
// blobs, the shape of array executions, transactions and cursors.

#include <iconv.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "FirebirdContext.h"
#include "db/Connection.h"
#include "db/DateTime.h"
#include "db/DbError.h"
#include "db/ValueConvert.h"
#include "db/drivers/firebird/FirebirdDriver.h"
#include "db/drivers/firebird/FirebirdCharset.h"
#include "db/drivers/firebird/FirebirdConnection.h"
#include "db/drivers/firebird/FirebirdCursor.h"
#include "platform/Text.h"
#include "support/TempDir.h"

using namespace trovix;
using namespace trovix::db;
using trovix::test::CreateFbDatabase;
using trovix::test::FbParams;
using trovix::test::TempDir;

namespace {

// Each Open creates a new numbered file (t1.fdb, t2.fdb, ...) in dir_ and replaces conn_, so one
// test can reopen with another dialect. params_ keeps the latest parameters for tests that build
// extra connections to the same file.
class FirebirdDriverTest : public ::testing::Test {
protected:
    // A new embedded database; dialect and character set as given.
    Connection& Open(int dialect = 3, const std::string& charset = "WIN1251") {
        params_ = FbParams(dir_.File("t" + std::to_string(++count_) + ".fdb"), dialect, charset);
        CreateFbDatabase(params_);
        conn_ = std::make_unique<Connection>("fbtest");
        conn_->SetParams(params_);
        conn_->Open();
        return *conn_;
    }
    // Makes a single Fetch call with a row limit of 100000 into one Block, which is more than any
    // table in these tests holds.
    Block Read(const std::string& sql, const ParamList& params = {}, const CursorOptions& options = {}) {
        auto cur = conn_->OpenCursor(sql, params, options);
        Block b;
        cur->Fetch(b, 100000);
        return b;
    }
    // Fails the test unless the query gives exactly one row, then reads column 0 of that row as an
    // integer.
    std::int64_t Scalar(const std::string& sql) {
        const Block b = Read(sql);
        EXPECT_EQ(b.Rows(), 1u) << sql;
        return ValueAsInt(b.Data[0], 0);
    }
    // Reaches the Firebird connection behind conn_ for driver-only settings such as SetBlockRows.
    // A reference dynamic_cast throws std::bad_cast if the driver is of another kind.
    firebird::FirebirdConnection& Fb() { return dynamic_cast<firebird::FirebirdConnection&>(*conn_->Driver()); }

    TempDir dir_;
    int count_ = 0;
    ParamText params_;
    std::unique_ptr<Connection> conn_;
};

// Writes the same UTF-8 texts into default-charset, NONE, OCTETS and CHAR(8) columns in one
// four-row array insert, then reads them back as UTF-8. Only the OCTETS column comes back as
// bytes.
TEST_F(FirebirdDriverTest, LegacyNoneColumnsHoldTheConfiguredCodePage) {
    Connection& c = Open();
    c.Execute("CREATE TABLE T (ID INTEGER, W VARCHAR(20), N VARCHAR(20) CHARACTER SET NONE, "
              "M BLOB SUB_TYPE TEXT CHARACTER SET NONE, O VARCHAR(8) CHARACTER SET OCTETS, C CHAR(8) CHARACTER SET NONE)");
    ParamList p;
    // Own() gives each parameter its own buffer to fill row by row. ID is switched to int64
    // storage and O to bytes, while the text columns keep their default storage.
    ColumnBuffer& ids = p.Add("ID").Own();
    ids.Reset(Storage::Int64);
    ColumnBuffer& w = p.Add("W").Own();
    ColumnBuffer& n = p.Add("N").Own();
    ColumnBuffer& m = p.Add("M").Own();
    ColumnBuffer& o = p.Add("O").Own();
    o.Reset(Storage::Bytes);
    ColumnBuffer& ch = p.Add("C").Own();
    // The empty and ASCII texts check that neither case upsets the conversion. substr(0, 8) cuts
    // bytes, and here that lands on a character boundary (four two-byte letters), so the CHAR(8)
    // values stay valid UTF-8.
    const std::string texts[] = {"Привет", "Ёжик в тумане", "", "abc"};
    for (int i = 0; i < 4; ++i) {
        ids.AppendInt(i);
        w.AppendBytes(texts[i]);
        n.AppendBytes(texts[i]);
        m.AppendBytes(texts[i] + " — длинный текст");
        // The value starts with a NUL, so the length constructor is needed to keep all three
        // bytes.
        o.AppendBytes(std::string("\0\xFF\x98", 3) + std::to_string(i));
        ch.AppendBytes(texts[i].substr(0, 8));
    }
    // At(3) is M, which is marked as a memo so it binds as a text blob.
    p.At(3).SetType(ftMemo);
    // Execute returns the affected row count: one for each of the four buffered rows.
    EXPECT_EQ(c.Execute("INSERT INTO T VALUES (:ID, :W, :N, :M, :O, :C)", p), 4);

    const Block b = Read("SELECT ID, W, N, M, O, C FROM T ORDER BY ID");
    ASSERT_EQ(b.Rows(), 4u);
    EXPECT_EQ(b.Columns[4].Type, ftVarBytes);
    // NativeType keeps the declared character set, which sets a NONE column apart from a default
    // WIN1251 one.
    EXPECT_EQ(b.Columns[2].NativeType, "VARCHAR(20) CHARACTER SET NONE");
    for (std::size_t r = 0; r < 4; ++r) {
        EXPECT_EQ(b.Data[1].Bytes(r), texts[r]);
        EXPECT_EQ(b.Data[2].Bytes(r), texts[r]);
        EXPECT_EQ(b.Data[3].Bytes(r), texts[r] + " — длинный текст");
        EXPECT_EQ(b.Data[4].Bytes(r), std::string("\0\xFF\x98", 3) + std::to_string(r));
        EXPECT_EQ(b.Data[5].Bytes(r), texts[r].substr(0, 8));
    }
    // The NONE columns hold code page 1251 bytes, as legacy programs wrote them.
    const Block raw = Read("SELECT CAST(N AS VARCHAR(20) CHARACTER SET OCTETS), CAST(W AS VARCHAR(20) CHARACTER SET OCTETS) "
                           "FROM T WHERE ID = 0");
    // Casting to OCTETS exposes the stored bytes. For the same text, the NONE column and the
    // default-charset column hold an identical byte sequence.
    EXPECT_EQ(raw.Data[0].Bytes(0), "\xCF\xF0\xE8\xE2\xE5\xF2");
    EXPECT_EQ(raw.Data[1].Bytes(0), "\xCF\xF0\xE8\xE2\xE5\xF2");

    // Binary values keep their bytes even in a text column.
    ParamList bin;
    // SetBytes makes the value binary, so its NUL and 0xFF bytes reach the text blob unconverted,
    // as the OCTETS read below checks.
    bin.Add("ID").SetInt(9);
    bin.Add("M").SetBytes(std::string("\0\xD0\x98\xFF", 4));
    c.Execute("INSERT INTO T (ID, M) VALUES (:ID, :M)", bin);
    EXPECT_EQ(Read("SELECT CAST(M AS VARCHAR(10) CHARACTER SET OCTETS) FROM T WHERE ID = 9").Data[0].Bytes(0),
              std::string("\0\xD0\x98\xFF", 4));
}

// Identifiers and literals inside the SQL text are converted to the connection's code page before
// sending. The quoted table name comes back intact from GetTableNames, and the stored literal has
// the same bytes as a bound WIN1251 value. A literal with characters WIN1251 lacks makes Execute
// throw, and the message names the code page.
TEST_F(FirebirdDriverTest, StatementTextTravelsInTheConnectionsCodePage) {
    Connection& c = Open();
    c.Execute("CREATE TABLE \"Склад\" (W VARCHAR(20))");
    c.Execute("INSERT INTO \"Склад\" VALUES ('Привет')");
    const Block b = Read("SELECT W, CAST(W AS VARCHAR(20) CHARACTER SET OCTETS) FROM \"Склад\" WHERE W = 'Привет'");
    ASSERT_EQ(b.Rows(), 1u);
    EXPECT_EQ(b.Data[0].Bytes(0), "Привет");
    EXPECT_EQ(b.Data[1].Bytes(0), "\xCF\xF0\xE8\xE2\xE5\xF2");
    EXPECT_EQ(c.GetTableNames(), std::vector<std::string>{"Склад"});
    try {
        c.Execute("INSERT INTO \"Склад\" VALUES ('東京')");
        FAIL() << "a statement with text outside WIN1251 was sent";
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find("WIN1251"), std::string::npos) << e.what();
    }
}

// Both the default-charset column and the NONE column refuse text WIN1251 cannot hold. The error
// names the code page and the offending text. FailedRow is 1 because the second of three rows
// failed, counting from zero.
TEST_F(FirebirdDriverTest, CharactersOutsideTheCodePageAreRefused) {
    Connection& c = Open();
    c.Execute("CREATE TABLE T (W VARCHAR(20), N VARCHAR(20) CHARACTER SET NONE)");
    for (const char* column : {"W", "N"}) {
        ParamList p;
        ColumnBuffer& v = p.Add("V").Own();
        for (const char* t : {"Москва", "東京", "Киев"}) v.AppendBytes(t);
        try {
            c.Execute(std::string("INSERT INTO T (") + column + ") VALUES (:V)", p);
            FAIL() << "text outside WIN1251 was accepted in " << column;
        } catch (const DbError& e) {
            EXPECT_EQ(e.FailedRow(), 1);
            EXPECT_NE(std::string(e.what()).find("WIN1251"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("東京"), std::string::npos) << e.what();
        }
    }
    // The first row of each array was valid, yet nothing is stored: a failing row undoes the whole
    // execution.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM T"), 0);

    // A byte that is no WIN1251 character cannot be turned into UTF-8.
    c.Execute("INSERT INTO T (N) VALUES (CAST(x'419842' AS VARCHAR(3) CHARACTER SET OCTETS))");
    auto cur = c.OpenCursor("SELECT N FROM T");
    Block b;
    try {
        cur->Fetch(b, 10);
        FAIL() << "an undefined byte was delivered";
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find("not valid WIN1251"), std::string::npos) << e.what();
    }
}

// The tables of a single-byte code page must convert exactly as iconv does,
// refusals included; multi-byte code pages keep iconv.
TEST(LegacyCodecTest, TablesAgreeWithIconv) {
    // Runs one iconv call into a buffer of four bytes per input byte plus 16. The result is true
    // only when the whole input converted. out is trimmed to what was written, even on failure, so
    // partial output can be compared too.
    const auto viaIconv = [](const char* to, const char* from, const std::string& in, std::string& out) {
        iconv_t cd = iconv_open(to, from);
        char* src = const_cast<char*>(in.data());
        std::size_t srcLeft = in.size();
        out.assign(in.size() * 4 + 16, '\0');
        char* dst = out.data();
        std::size_t dstLeft = out.size();
        const bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1);
        out.resize(out.size() - dstLeft);
        iconv_close(cd);
        return ok;
    };
    // Valid texts, characters some pages lack, malformed UTF-8 as the labels say, and an embedded
    // NUL that the length constructor keeps.
    const std::vector<std::string> utf8 = {
        "Иванов Пётр", "plain ascii", "€‰№ ё Ё ґ", "東京", "caf\xC3\xA9", "\xC0\x80 overlong",
        "\xED\xA0\x80 surrogate", "cut \xD0", "\xF0\x9F\x98\x80 emoji", std::string("nul\0in", 6), "\x80 stray"};
    // For every single-byte page, all 256 byte values are decoded and compared with iconv, both
    // the success flag and the output. Each byte that decodes is then encoded back and compared
    // again.
    for (const char* fb : {"WIN1251", "WIN1252", "DOS866", "KOI8R", "ISO8859_5", "WIN1250"}) {
        SCOPED_TRACE(fb);
        firebird::LegacyCodec codec;
        codec.Open(fb);
        ASSERT_TRUE(codec.TableDriven());
        const std::string cp = firebird::IconvName(fb);
        for (int b = 0; b < 256; ++b) {
            const std::string in(1, static_cast<char>(b));
            std::string expected, got;
            EXPECT_EQ(codec.Decode(in, got), viaIconv("UTF-8", cp.c_str(), in, expected)) << b;
            EXPECT_EQ(got, expected) << b;
            std::string back;
            // A byte iconv refuses gives empty output, so there is nothing to encode back.
            if (!expected.empty()) {
                std::string reference;
                EXPECT_EQ(codec.Encode(expected, back), viaIconv(cp.c_str(), "UTF-8", expected, reference));
                EXPECT_EQ(back, reference) << b;
            }
        }
        for (const std::string& text : utf8) {
            std::string expected, got;
            const bool ok = viaIconv(cp.c_str(), "UTF-8", text, expected);
            EXPECT_EQ(codec.Encode(text, got), ok) << text;
            // Whatever encodes must decode back to exactly the original UTF-8 text.
            if (ok) {
                EXPECT_EQ(got, expected) << text;
                std::string back;
                EXPECT_TRUE(codec.Decode(got, back));
                EXPECT_EQ(back, text);
            }
        }
    }
    // A multi-byte page is not table-driven, so only a round trip through iconv is checked.
    firebird::LegacyCodec multi;
    multi.Open("SJIS_0208");
    EXPECT_FALSE(multi.TableDriven());
    std::string sjis, back;
    ASSERT_TRUE(multi.Encode("東京", sjis));
    ASSERT_TRUE(multi.Decode(sjis, back));
    EXPECT_EQ(back, "東京");
}

// On a UTF8 connection, characters outside any single-byte page pass in both a VARCHAR and a text
// blob. Size reports the declared 10 characters, although the value is 9 characters and 19 UTF-8
// bytes.
TEST_F(FirebirdDriverTest, Utf8ConnectionsCarryAnyCharacter) {
    Connection& c = Open(3, "UTF8");
    c.Execute("CREATE TABLE T (S VARCHAR(10), M BLOB SUB_TYPE TEXT)");
    ParamList p;
    p.Add("S").SetText("東京 Москва");
    p.Add("M").SetText("東京 — Москва", ftMemo);
    c.Execute("INSERT INTO T VALUES (:S, :M)", p);
    const Block b = Read("SELECT S, M FROM T");
    EXPECT_EQ(b.Data[0].Bytes(0), "東京 Москва");
    EXPECT_EQ(b.Data[1].Bytes(0), "東京 — Москва");
    EXPECT_EQ(b.Columns[0].Size, 10);
}

// Opening a missing file without CreateDatabase must fail with the server's own message and native
// code. The message includes the quoted path, and the connection stays closed.
TEST_F(FirebirdDriverTest, MissingDatabaseFileGivesTheServersMessage) {
    RegisterFirebirdDriver();
    Connection c("missing");
    const std::string path = dir_.File("no-such.fdb");
    c.SetParams(FbParams(path));
    try {
        c.Open();
        FAIL() << "a missing database opened";
    } catch (const DbError& e) {
        const std::string m = e.what();
        EXPECT_NE(m.find("I/O error"), std::string::npos) << m;
        EXPECT_NE(m.find("for file \"" + path + "\""), std::string::npos) << m;
        EXPECT_EQ(e.NativeCode(), 335544344);
    }
    EXPECT_FALSE(c.Connected());
}

// Creates a dialect 1 database with 4096-byte pages under a non-ASCII file name, then reads those
// settings back from the monitoring and system tables. The character set name arrives padded,
// hence TrimRight.
TEST_F(FirebirdDriverTest, CreateDatabaseUsesPageSizeDialectAndCharacterSetAndDropRemovesIt) {
    RegisterFirebirdDriver();
    const std::string path = dir_.File("создана.fdb");
    ParamText p = FbParams(path, 1, "WIN1251");
    p.Set("CreateDatabase", "Yes");
    p.Set("PageSize", "4096");
    {
        Connection c("create");
        c.SetParams(p);
        c.Open();
        auto cur = c.OpenCursor("SELECT MON$PAGE_SIZE, MON$SQL_DIALECT, "
                                "(SELECT RDB$CHARACTER_SET_NAME FROM RDB$DATABASE) FROM MON$DATABASE");
        Block b;
        ASSERT_EQ(cur->Fetch(b, 1), 1u);
        EXPECT_EQ(b.Data[0].Int(0), 4096);
        EXPECT_EQ(b.Data[1].Int(0), 1);
        EXPECT_EQ(TrimRight(b.Data[2].Bytes(0)), "WIN1251");
    }
    EXPECT_TRUE(std::filesystem::exists(path));
    {
        // Creating over an existing file is the server's error.
        Connection c("create_again");
        c.SetParams(p);
        EXPECT_THROW(c.Open(), DbError);
    }
    // CreateDatabase is switched off first, or Open would fail on the existing file as just shown.
    // With DropDatabase, Open removes the file and leaves the connection closed.
    p.Set("CreateDatabase", "No");
    p.Set("DropDatabase", "Yes");
    Connection d("drop");
    d.SetParams(p);
    d.Open();
    EXPECT_FALSE(d.Connected());
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Each case lists the declared type and what the cursor must report for it. Size applies only to
// character and byte types. Precision follows the storage, so NUMERIC(5,2) reports 9 and is named
// NUMERIC(9,2), while NUMERIC(4,1) keeps 4.
TEST_F(FirebirdDriverTest, FieldDescriptionsFollowTheMappingTable) {
    struct Case {
        const char* Type;
        TFieldType Field;
        DataType Source;
        int Size, Precision, Scale;
        const char* Native;
    };
    const Case dialect3[] = {
        {"SMALLINT", ftSmallint, DataType::dtInt16, 0, 0, 0, "SMALLINT"},
        {"INTEGER", ftInteger, DataType::dtInt32, 0, 0, 0, "INTEGER"},
        {"BIGINT", ftLargeint, DataType::dtInt64, 0, 0, 0, "BIGINT"},
        {"NUMERIC(18,4)", ftBCD, DataType::dtBCD, 0, 18, 4, "NUMERIC(18,4)"},
        {"NUMERIC(5,2)", ftBCD, DataType::dtBCD, 0, 9, 2, "NUMERIC(9,2)"},
        {"NUMERIC(4,1)", ftBCD, DataType::dtBCD, 0, 4, 1, "NUMERIC(4,1)"},
        {"DECIMAL(4,1)", ftBCD, DataType::dtBCD, 0, 9, 1, "DECIMAL(9,1)"},  // DECIMAL below 5 digits is an INTEGER
        {"FLOAT", ftFloat, DataType::dtDouble, 0, 7, 0, "FLOAT"},
        {"DOUBLE PRECISION", ftFloat, DataType::dtDouble, 0, 15, 0, "DOUBLE PRECISION"},
        {"CHAR(5)", ftFixedChar, DataType::dtAnsiString, 5, 0, 0, "CHAR(5)"},
        {"VARCHAR(60)", ftString, DataType::dtAnsiString, 60, 0, 0, "VARCHAR(60)"},
        {"CHAR(4) CHARACTER SET OCTETS", ftBytes, DataType::dtByteString, 4, 0, 0, "CHAR(4) CHARACTER SET OCTETS"},
        {"VARCHAR(16) CHARACTER SET OCTETS", ftVarBytes, DataType::dtByteString, 16, 0, 0,
         "VARCHAR(16) CHARACTER SET OCTETS"},
        {"DATE", ftDate, DataType::dtDate, 0, 0, 0, "DATE"},
        {"TIME", ftTime, DataType::dtTime, 0, 0, 0, "TIME"},
        {"TIMESTAMP", ftTimeStamp, DataType::dtTimeStamp, 0, 0, 0, "TIMESTAMP"},
        {"BLOB SUB_TYPE TEXT", ftMemo, DataType::dtMemo, 0, 0, 0, "BLOB SUB_TYPE 1"},
        {"BLOB SUB_TYPE BINARY", ftBlob, DataType::dtBlob, 0, 0, 0, "BLOB SUB_TYPE 0"},
        {"BLOB SUB_TYPE -5", ftBlob, DataType::dtBlob, 0, 0, 0, "BLOB SUB_TYPE -5"},
        {"BOOLEAN", ftBoolean, DataType::dtBoolean, 0, 0, 0, "BOOLEAN"},
    };
    // In dialect 1, DATE reports as TIMESTAMP in both the field type and the native name.
    const Case dialect1[] = {
        {"NUMERIC(15,2)", ftBCD, DataType::dtBCD, 0, 15, 2, "NUMERIC(15,2)"},
        {"NUMERIC(9,3)", ftBCD, DataType::dtBCD, 0, 9, 3, "NUMERIC(9,3)"},
        {"DATE", ftTimeStamp, DataType::dtTimeStamp, 0, 0, 0, "TIMESTAMP"},
    };
    // Open gives each dialect its own database. The cursor is closed before conn_ is reset, so it
    // never outlives its connection.
    for (int dialect : {3, 1}) {
        Connection& c = Open(dialect);
        // Copying into vectors gives both branches of the conditional one type. Binding the result
        // to a const reference keeps that temporary alive for the loop.
        const auto& cases = dialect == 3 ? std::vector<Case>(std::begin(dialect3), std::end(dialect3))
                                         : std::vector<Case>(std::begin(dialect1), std::end(dialect1));
        std::string ddl = "CREATE TABLE T (";
        // Columns are named C0, C1, ..., so position i can be checked by name.
        for (std::size_t i = 0; i < cases.size(); ++i) ddl += (i ? ", C" : "C") + std::to_string(i) + " " + cases[i].Type;
        c.Execute(ddl + ")");
        auto cur = c.OpenCursor("SELECT * FROM T");
        ASSERT_EQ(cur->Columns().size(), cases.size());
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const ColumnDesc& d = cur->Columns()[i];
            SCOPED_TRACE(std::string("dialect ") + std::to_string(dialect) + ": " + cases[i].Type);
            EXPECT_EQ(d.Name, "C" + std::to_string(i));
            EXPECT_EQ(FieldTypeName(d.Type), FieldTypeName(cases[i].Field));
            EXPECT_EQ(d.SourceType, cases[i].Source);
            EXPECT_EQ(d.Size, cases[i].Size);
            EXPECT_EQ(d.Precision, cases[i].Precision);
            EXPECT_EQ(d.Scale, cases[i].Scale);
            EXPECT_EQ(d.NativeType, cases[i].Native);
        }
        cur->Close();
        conn_.reset();
    }
}

// Each value arrives in a storage other than its column's type: text for numbers, timestamps, time
// and boolean, a double for NUMERIC, and a date-time for DATE and VARCHAR. The driver converts
// while binding.
TEST_F(FirebirdDriverTest, ValuesConvertFromTheStorageTheyArriveIn) {
    Connection& c = Open();
    c.Execute("CREATE TABLE T (I INTEGER, N NUMERIC(9,2), D DOUBLE PRECISION, TS TIMESTAMP, DT DATE, TM TIME, "
              "S VARCHAR(30), B BOOLEAN)");
    ParamList p;
    p.Add("I").SetText("42");
    p.Add("N").SetDouble(12.375);
    p.Add("D").SetText("1.5");
    p.Add("TS").SetText("1812-09-07 10:11:12.345");
    p.Add("DT").SetDateTime(ToTicks({2038, 1, 19, 3, 14, 8, 0}), ftDateTime);
    p.Add("TM").SetText("23:59:59.99999");
    p.Add("S").SetDateTime(ToTicks({2001, 2, 3, 4, 5, 6, 0}), ftDateTime);
    p.Add("B").SetText("True");
    c.Execute("INSERT INTO T VALUES (:I, :N, :D, :TS, :DT, :TM, :S, :B)", p);
    const Block b = Read("SELECT I, N, D, TS, DT, TM, S, B FROM T");
    EXPECT_EQ(b.Data[0].Int(0), 42);
    EXPECT_EQ(b.Data[1].Bytes(0), "12.38");  // rounded half away from zero to the scale
    EXPECT_EQ(b.Data[2].Double(0), 1.5);
    EXPECT_EQ(FormatTicks(b.Data[3].Int(0)), "1812-09-07 10:11:12.345");
    // The DATE column drops the 03:14:08 time of day.
    EXPECT_EQ(FormatTicks(b.Data[4].Int(0)), "2038-01-19 00:00:00");
    // The server keeps 100 microseconds; finer digits are cut off.
    EXPECT_EQ(FormatTicks(b.Data[5].Int(0), false, true), "23:59:59.9999");
    // A date-time bound to VARCHAR is stored as this text, with no fraction.
    EXPECT_EQ(b.Data[6].Bytes(0), "2001-02-03 04:05:06");
    EXPECT_EQ(b.Data[7].Int(0), 1);

    ParamList bad;
    // 5'000'000'000 lies beyond the INTEGER range of about 2.1 billion, so the execution must fail
    // with a range error.
    bad.Add("I").SetInt(5'000'000'000LL);
    try {
        c.Execute("INSERT INTO T (I) VALUES (:I)", bad);
        FAIL() << "an integer out of range was accepted";
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find("out of the range"), std::string::npos) << e.what();
    }
}

// With InlineBlobLimit 100, the sizes 0, 99, 100, 101 and 5000 straddle the limit, and a sixth
// NULL row covers nulls. Whether a blob comes inline or through the blob calls, it must read back
// unchanged.
TEST_F(FirebirdDriverTest, BlobsUpToTheLimitArriveInline) {
    Connection& c = Open();
    c.Execute("CREATE TABLE T (ID INTEGER, B BLOB SUB_TYPE BINARY, M BLOB SUB_TYPE TEXT)");
    const std::size_t sizes[] = {0, 99, 100, 101, 5000};
    ParamList p;
    ColumnBuffer& ids = p.Add("ID").Own();
    ids.Reset(Storage::Int64);
    ColumnBuffer& bs = p.Add("B").Own();
    bs.Reset(Storage::Bytes);
    ColumnBuffer& ms = p.Add("M").Own();
    std::vector<std::string> blobs, memos;
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        ids.AppendInt(static_cast<std::int64_t>(i));
        blobs.push_back(std::string(sizes[i], static_cast<char>('a' + i)));
        std::string m;
        while (m.size() < sizes[i] * 2) m += "ж";  // sizes[i] characters, twice the UTF-8 bytes
        memos.push_back(m);
        bs.AppendBytes(blobs.back());
        ms.AppendBytes(memos.back());
    }
    ids.AppendInt(99);
    bs.AppendNull();
    ms.AppendNull();
    // At(2) is M, bound as a text blob.
    p.At(2).SetType(ftMemo);
    c.Execute("INSERT INTO T VALUES (:ID, :B, :M)", p);

    const std::string queries[] = {
        "SELECT ID, B, M FROM T ORDER BY ID",
        // A selectable block cannot be a derived table: its blobs come
        // through the blob calls.
        "EXECUTE BLOCK RETURNS (ID INTEGER, B BLOB SUB_TYPE BINARY, M BLOB SUB_TYPE TEXT) AS BEGIN "
        "FOR SELECT ID, B, M FROM T ORDER BY ID INTO :ID, :B, :M DO SUSPEND; END",
    };
    for (int q = 0; q < 2; ++q) {
        CursorOptions o;
        o.InlineBlobLimit = 100;
        auto cur = c.OpenCursor(queries[q], {}, o);
        // Only the plain SELECT can take blobs inline; the EXECUTE BLOCK cursor must report none.
        EXPECT_EQ(dynamic_cast<firebird::FirebirdCursor&>(*cur).InlineBlobs(), q == 0);
        EXPECT_EQ(cur->Columns()[1].Type, ftBlob);
        EXPECT_EQ(cur->Columns()[2].Type, ftMemo);
        EXPECT_EQ(cur->Columns()[1].Name, "B");
        Block b;
        // The five sized rows plus the NULL row.
        ASSERT_EQ(cur->Fetch(b, 100), std::size(sizes) + 1);
        for (std::size_t i = 0; i < std::size(sizes); ++i) {
            EXPECT_EQ(b.Data[1].Bytes(i), blobs[i]) << "size " << sizes[i];
            EXPECT_EQ(b.Data[2].Bytes(i), memos[i]) << "size " << sizes[i];
        }
        EXPECT_TRUE(b.Data[1].IsNull(std::size(sizes)));
        EXPECT_TRUE(b.Data[2].IsNull(std::size(sizes)));
    }
}

TEST_F(FirebirdDriverTest, ArrayExecutionsAdaptTheirBlocks) {
    Connection& c = Open();
    c.Execute("CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, V INTEGER, S VARCHAR(10))");
    c.Execute("CREATE TABLE R (X INTEGER)");
    c.Execute("INSERT INTO R VALUES (1)");
    ParamList p;
    ColumnBuffer& ids = p.Add("ID").Own();
    ids.Reset(Storage::Int64);
    ColumnBuffer& vs = p.Add("V").Own();
    vs.Reset(Storage::Int64);
    for (int i = 0; i < 600; ++i) {
        ids.AppendInt(i);
        vs.AppendInt(i * 10);
    }
    // Odd block sizes, and the last block shorter.
    Fb().SetBlockRows(7);
    // The third argument limits the execution to the first 100 of 600 buffered rows. In blocks of
    // 7, that is 14 full blocks and one of 2. V sums to 10 × (0 + … + 99) = 49500.
    EXPECT_EQ(c.Execute("INSERT INTO T (ID, V) VALUES (:ID, :V)", p, 100), 100);
    EXPECT_EQ(Scalar("SELECT SUM(V) FROM T"), 49500);
    Fb().SetBlockRows(100);

    // UPDATE and DELETE travel in blocks too and count the rows they touch.
    vs.Clear();
    for (int i = 0; i < 100; ++i) vs.AppendInt(i % 2);
    ParamList u;
    // Binds V to the buffer vs by address, so the 100 parity values just written are used.
    u.Add("V").Refer(&vs);
    // Each of the 100 rows matches the 50 IDs of its parity among 0..99. The count adds up to 100
    // × 50 even though the rows overlap.
    EXPECT_EQ(c.Execute("UPDATE T SET S = 'x' WHERE MOD(ID, 2) = :V", u), 100 * 50);
    // The limit of 2 keeps only parities 0 and 1, which together delete all 100 rows.
    EXPECT_EQ(c.Execute("DELETE FROM T WHERE MOD(ID, 2) = :V", u, 2), 100);

    // Every row of this statement opens three contexts: 255 rows would go
    // over the server's limit of 256, so the driver sends fewer per block.
    c.Execute("DELETE FROM T");
    vs.Clear();
    for (int i = 0; i < 600; ++i) vs.AppendInt(i);
    Fb().SetBlockRows(255);
    // ID takes 0..599 from ids, and V takes 0..599 from vs. Each row adds MAX(X) + MIN(X) = 2,
    // since R holds only the value 1.
    EXPECT_EQ(c.Execute("INSERT INTO T (ID, V) VALUES (:ID, (SELECT MAX(X) FROM R) + (SELECT MIN(X) FROM R) + :V)", p),
              600);
    // 0 + … + 599 = 179700, plus 2 for each of 600 rows = 1200.
    EXPECT_EQ(Scalar("SELECT SUM(V) FROM T"), 600 * 599 / 2 + 1200);

    // One row per server call when asked.
    c.Execute("DELETE FROM T");
    // Each server call now carries one row, yet the count still covers all 600.
    c.SetArrayDmlSize(1);
    EXPECT_EQ(c.Execute("INSERT INTO T (ID, V) VALUES (:ID, :V)", p), 600);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM T"), 600);
}

TEST_F(FirebirdDriverTest, EndingATransactionEndsTheCursorsReadingInIt) {
    Connection& c = Open();
    c.Execute("CREATE TABLE T (ID INTEGER)");
    c.Execute("INSERT INTO T VALUES (1)");
    c.Execute("INSERT INTO T VALUES (2)");
    c.StartTransaction();
    auto inTx = c.OpenCursor("SELECT ID FROM T");
    // Commit ends the transaction the cursor read in, so its next Fetch must fail with a message
    // about the transaction.
    c.Commit();
    Block b;
    try {
        inTx->Fetch(b, 1);
        FAIL() << "a cursor read past the end of its transaction";
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find("transaction"), std::string::npos) << e.what();
    }

    // A cursor outside a transaction has its own and outlives commits.
    auto own = c.OpenCursor("SELECT ID FROM T ORDER BY ID");
    c.StartTransaction();
    c.Execute("INSERT INTO T VALUES (3)");
    c.Commit();
    // EXPECT_GE accepts 2 or 3 rows, so the check does not depend on whether the later insert is
    // visible to the cursor.
    EXPECT_GE(own->Fetch(b, 10), 2u);

    // Closing the connection closes what is still open.
    auto open = c.OpenCursor("SELECT ID FROM T");
    c.Close();
    EXPECT_THROW(open->Fetch(b, 1), DbError);
}

// Without a parameter list, colons in PSQL bodies such as :N stay untouched, so the trigger and
// procedure compile as written.
TEST_F(FirebirdDriverTest, PsqlKeepsItsColonsWhenNoParametersAreGiven) {
    Connection& c = Open();
    c.Execute("CREATE TABLE T (ID INTEGER)");
    c.Execute("CREATE GENERATOR G_T");
    c.Execute("CREATE TRIGGER T_BI FOR T BEFORE INSERT AS BEGIN IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(G_T, 1); END");
    c.Execute("CREATE PROCEDURE P_COUNT RETURNS (N INTEGER) AS BEGIN SELECT COUNT(*) FROM T INTO :N; END");
    c.Execute("INSERT INTO T (ID) VALUES (NULL)");
    c.Execute("INSERT INTO T (ID) VALUES (NULL)");
    // The trigger fills the NULL IDs from the generator as 1 and 2.
    EXPECT_EQ(Scalar("SELECT MAX(ID) FROM T"), 2);
    // An executable procedure delivers its outputs as one row.
    auto cur = c.OpenCursor("EXECUTE PROCEDURE P_COUNT");
    Block b;
    ASSERT_EQ(cur->Fetch(b, 10), 1u);
    EXPECT_EQ(b.Data[0].Int(0), 2);
    // A second Fetch yields no row and leaves the cursor at Eof.
    EXPECT_EQ(cur->Fetch(b, 10), 0u);
    EXPECT_TRUE(cur->Eof());
}

}  // namespace

namespace {

// The stop button: another thread cancels a statement that would run for
// minutes; the statement fails as cancelled and the connection goes on.
TEST_F(FirebirdDriverTest, AnotherThreadCancelsARunningStatement) {
    Connection& c = Open();
    EXPECT_NO_THROW(c.Cancel());  // nothing running: nothing happens
    std::atomic<bool> done = false;
    // The worker writes both values. done is atomic so the polling loop sees it, and error is read
    // only after join.
    std::optional<DbError> error;
    std::thread worker([&] {
        try {
            // A four-way cross join of a system table keeps the server busy long enough to be
            // cancelled.
            auto cur = c.OpenCursor(
                "SELECT COUNT(*) FROM RDB$FIELDS A CROSS JOIN RDB$FIELDS B CROSS JOIN RDB$FIELDS C "
                "CROSS JOIN RDB$FIELDS D");
            Block b;
            cur->Fetch(b, 1);
        } catch (const DbError& e) {
            error = e;
        }
        done = true;
    });
    const auto start = std::chrono::steady_clock::now();
    // The statement may not have reached the server at the first try.
    while (!done && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Cancel repeats every 200 ms until the worker ends. A cancel with nothing running has no
        // effect, as the first call shows.
        if (!done) c.Cancel();
    }
    worker.join();
    ASSERT_TRUE(error.has_value()) << "the statement was not cancelled";
    EXPECT_EQ(error->Category(), DbErrorCategory::Cancelled) << error->what();
    // The cancel must land well before the loop's 60-second bound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    // The same connection still answers a query after the cancel.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM RDB$DATABASE"), 1);
}

// A statement waiting for rows that another transaction holds: the engine
// in process ends neither the wait nor the statement on a cancel, so the
// driver waits in slices. The wait ends at the configured LockTimeout with
// a LockWait error, at once (within a slice) when another thread cancels,
// and each time nothing of the statement stays and the connection goes on.
TEST_F(FirebirdDriverTest, ALockWaitEndsAtItsBoundOrWhenCancelled) {
    Connection& holder = Open();
    holder.Execute("CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, V INTEGER)");
    holder.Execute("INSERT INTO T (ID, V) VALUES (1, 1)");
    holder.Execute("INSERT INTO T (ID, V) VALUES (2, 2)");
    holder.StartTransaction();
    // The holder's open transaction keeps row 2 locked by this update.
    holder.Execute("UPDATE T SET V = 10 WHERE ID = 2");

    // A second connection to the same file, with a 2-second LockTimeout.
    ParamText p = params_;
    p.Set("LockTimeout", "2");
    Connection waiter("fbwaiter");
    waiter.SetParams(p);
    waiter.Open();
    using Clock = std::chrono::steady_clock;

    // The bound: a LockWait error after about LockTimeout seconds.
    auto start = Clock::now();
    try {
        waiter.Execute("DELETE FROM T");
        ADD_FAILURE() << "the delete did not wait for the locked row";
    } catch (const DbError& e) {
        EXPECT_EQ(e.Category(), DbErrorCategory::LockWait) << e.what();
        EXPECT_NE(std::string(e.what()).find("LockTimeout 2 s"), std::string::npos) << e.what();
    }
    // The 1.5 to 10 second window leaves room around the 2-second bound and the slices of the
    // wait.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));

    // The cancel: inside an explicit transaction and in an array execution
    // alike, long before the bound of a minute.
    p.Set("LockTimeout", "60");
    waiter.SetParams(p);
    waiter.Open();
    ParamList rows;
    // Rows 1, 2 and 3, so the array delete waits on its second row, which is the locked one.
    rows.Add("ID").Own().Reset(Storage::Int64);
    for (int id : {1, 2, 3}) rows.At(0).Own().AppendInt(id);
    for (const bool array : {false, true}) {
        SCOPED_TRACE(array ? "array execution" : "one statement");
        waiter.StartTransaction();
        std::optional<DbError> error;
        std::atomic<bool> done = false;
        std::thread worker([&] {
            try {
                if (array)
                    waiter.Execute("DELETE FROM T WHERE ID = :ID", rows);
                else
                    waiter.Execute("DELETE FROM T");
            } catch (const DbError& e) {
                error = e;
            }
            done = true;
        });
        // The 500 ms pause gives the worker time to reach the lock wait, and the clock starts only
        // after it.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        start = Clock::now();
        waiter.Cancel();
        while (!done && Clock::now() - start < std::chrono::seconds(30))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        worker.join();
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->Category(), DbErrorCategory::Cancelled) << error->what();
        // The cancel must end the wait within 5 s, far below the 60-second LockTimeout.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
        // Rolling back undoes any row deleted before the wait, so both runs, and the final delete,
        // find rows 1 and 2.
        waiter.Rollback();
    }

    // Once the holder's transaction ends, the same delete goes through.
    holder.Rollback();
    // Both rows are present again, so the delete counts 2.
    EXPECT_EQ(waiter.Execute("DELETE FROM T"), 2);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM T"), 0);
}

TEST_F(FirebirdDriverTest, WaitsOfTheConfigurationMustBePositiveSeconds) {
    // Open leaves params_ pointing at an existing database, so only the bad value can make the
    // later Opens fail.
    Open();
    // Zero, non-numeric and negative values of either wait must be refused at Open, with the
    // parameter's name in the message.
    for (const char* name : {"LockTimeout", "LoginTimeout"}) {
        for (const char* value : {"0", "soon", "-5"}) {
            ParamText p = params_;
            p.Set(name, value);
            Connection c("fbbad");
            c.SetParams(p);
            try {
                c.Open();
                ADD_FAILURE() << name << "=" << value << " was taken";
            } catch (const DbError& e) {
                EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
            }
        }
    }
}

// Rows of small values fill a whole EXECUTE BLOCK; rows of large values get
// as many rows as fit in the largest block message the driver sends.
TEST_F(FirebirdDriverTest, LargeRowsGetFewerRowsPerServerCall) {
    Connection& c = Open();
    firebird::FirebirdConnection& fb = Fb();
    fb.SetBlockRows(100);
    fb.SetInlineInsertLimit(8192);
    const struct {
        std::size_t BytesPerRow;
        std::size_t Rows;
    } cases[] = {{0, 100}, {40, 100}, {8192, 100}, {16384, 50}, {100000, 8}, {100u << 20, 1}};
    for (const auto& k : cases) EXPECT_EQ(c.MaxArrayRows(k.BytesPerRow), k.Rows) << k.BytesPerRow;
}

}  // namespace
