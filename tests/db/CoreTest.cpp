// The driver-independent parts of the data-access layer: date-time ticks,
// named placeholders, value conversions, column buffers, connection strings
// read as the ODBC drivers read them.

#include <gtest/gtest.h>

#include "db/ColumnBuffer.h"
#include "db/ConnStringText.h"
#include "db/Connection.h"
#include "db/DateTime.h"
#include "db/DbError.h"
#include "db/Params.h"
#include "db/StatementCache.h"
#include "db/ValueConvert.h"

using namespace trovix;
using namespace trovix::db;

// Each case must survive ToTicks, then FormatTicks to the exact text, then ParseTicks back to the
// same ticks and FromTicks back to the civil fields. Fractions have seven digits with trailing
// zeros dropped, so 5'000'000 prints as .5.
TEST(DateTimeTest, CivilRoundTripsAcrossTheWholeRange) {
    const struct { CivilDateTime c; const char* text; } cases[] = {
        {{1899, 12, 30, 0, 0, 0, 0}, "1899-12-30 00:00:00"},
        {{1899, 12, 29, 23, 59, 59, 9'999'999}, "1899-12-29 23:59:59.9999999"},
        {{1, 1, 1, 0, 0, 0, 0}, "0001-01-01 00:00:00"},
        {{1858, 11, 17, 12, 0, 0, 1'000}, "1858-11-17 12:00:00.0001"},
        {{2038, 1, 19, 3, 14, 8, 0}, "2038-01-19 03:14:08"},
        {{9999, 12, 31, 23, 59, 59, 0}, "9999-12-31 23:59:59"},
        {{2000, 2, 29, 6, 7, 8, 5'000'000}, "2000-02-29 06:07:08.5"},
    };
    for (const auto& tc : cases) {
        const std::int64_t t = ToTicks(tc.c);
        EXPECT_EQ(FormatTicks(t), tc.text);
        std::int64_t parsed = 0;
        ASSERT_TRUE(ParseTicks(tc.text, parsed)) << tc.text;
        EXPECT_EQ(parsed, t) << tc.text;
        const CivilDateTime back = FromTicks(t);
        EXPECT_EQ(back.Year, tc.c.Year);
        EXPECT_EQ(back.Day, tc.c.Day);
        EXPECT_EQ(back.Ticks, tc.c.Ticks);
    }
    // Day zero is 1899-12-30. Times before it are negative, and TickDay floors, so tick -1 is day
    // -1 at its last tick.
    EXPECT_LT(ToTicks({1899, 12, 29}), 0);
    EXPECT_EQ(TickDay(-1), -1);
    EXPECT_EQ(TickTimeOfDay(-1), kTicksPerDay - 1);
}

// The text must match exactly: an out-of-range month or hour, slashes, a truncated time and
// trailing characters all fail.
TEST(DateTimeTest, RejectsMalformedText) {
    std::int64_t t = 0;
    for (const char* bad : {"", "2020-13-01", "2020-01-01 25:00", "2020/01/01", "12:3", "2020-01-01x"})
        EXPECT_FALSE(ParseTicks(bad, t)) << bad;
    // A bare time parses as that time on day zero: 10:20:30 is 37230 seconds of ticks.
    ASSERT_TRUE(ParseTicks("10:20:30", t));
    EXPECT_EQ(t, (10 * 3600 + 20 * 60 + 30) * kTicksPerSecond);
}

// Placeholders are found outside double-quoted names, line and block comments, and single-quoted
// literals with doubled quotes, and the :: cast is skipped. Each placeholder becomes the given
// marker, and repeated names stay in order.
TEST(NamedParamsTest, PlaceholdersOutsideLiteralsAndComments) {
    const auto p = ParseNamedParams(
        "INSERT INTO T(\"A:x\", b) values (:Val_A, :Val_b) -- :no\n"
        "/* :none */ WHERE c = ':lit''s :x' AND d::int = :Val_A",
        "?");
    EXPECT_EQ(p.Names, (std::vector<std::string>{"Val_A", "Val_b", "Val_A"}));
    EXPECT_EQ(p.Sql,
              "INSERT INTO T(\"A:x\", b) values (?, ?) -- :no\n"
              "/* :none */ WHERE c = ':lit''s :x' AND d::int = ?");
    // With true as the second argument, a bracketed name such as [a:b] is skipped as well.
    EXPECT_EQ(PlaceholderNames("select [a:b] from t where x=:p", true),
              std::vector<std::string>{"p"});
}

TEST(ValueConvertTest, TextAndNumbers) {
    ColumnBuffer ints(Storage::Int64);
    ints.AppendInt(-9'000'000'000'000'000'000LL);
    ints.AppendNull();
    ints.AppendInt(1);
    EXPECT_EQ(ValueAsText(ints, 0), "-9000000000000000000");
    // A null value renders as empty text, and ftBoolean renders the integer 1 as True.
    EXPECT_EQ(ValueAsText(ints, 1), "");
    EXPECT_EQ(ValueAsText(ints, 2, ftBoolean), "True");

    ColumnBuffer texts(Storage::Text);
    texts.AppendBytes(" 42 ");
    texts.AppendBytes("12,5");
    texts.AppendBytes("abc");
    texts.AppendBytes("1899-12-30 00:00:01");
    // Text is trimmed before parsing, a comma is accepted as the decimal point, a non-number
    // throws DbError, and date text converts to ticks.
    EXPECT_EQ(ValueAsInt(texts, 0), 42);
    EXPECT_DOUBLE_EQ(ValueAsDouble(texts, 1), 12.5);
    EXPECT_THROW(ValueAsInt(texts, 2), DbError);
    EXPECT_EQ(ValueAsTicks(texts, 3), kTicksPerSecond);

    ColumnBuffer d(Storage::Double);
    d.AppendDouble(0.1);
    EXPECT_EQ(ValueAsText(d, 0), "0.1");
}

// FormatScaled places the point scale digits from the right and pads with zeros, so 5 at scale 3
// is 0.005; INT64_MIN must format without overflowing.
TEST(ValueConvertTest, ScaledDecimals) {
    EXPECT_EQ(FormatScaled(-123400, 4), "-12.3400");
    EXPECT_EQ(FormatScaled(5, 3), "0.005");
    EXPECT_EQ(FormatScaled(INT64_MIN, 2), "-92233720368547758.08");
    std::int64_t v = 0;
    ASSERT_TRUE(ParseScaled("-12.34", 4, v));
    EXPECT_EQ(v, -123400);
    // Extra digits are rounded: 1.005 at scale 2 is 100.5 hundredths and becomes 101.
    ASSERT_TRUE(ParseScaled("1.005", 2, v));
    EXPECT_EQ(v, 101);
    ASSERT_TRUE(ParseScaled("-92233720368547758.08", 2, v));
    EXPECT_EQ(v, INT64_MIN);
    // The positive counterpart of INT64_MIN does not fit, so parsing it fails instead of wrapping.
    EXPECT_FALSE(ParseScaled("92233720368547758.08", 2, v));
    EXPECT_FALSE(ParseScaled("1.2.3", 2, v));
}

// Byte slots keep embedded zero bytes, and an empty value stays distinct from a null one.
TEST(ColumnBufferTest, VariableLengthSlotsKeepTheirBytes) {
    ColumnBuffer b(Storage::Bytes);
    b.AppendBytes(std::string("\0\1\2", 3));
    b.AppendNull();
    b.AppendBytes("");
    b.AppendBytes("xyz");
    ASSERT_EQ(b.Rows(), 4u);
    EXPECT_EQ(b.Bytes(0), std::string_view("\0\1\2", 3));
    EXPECT_TRUE(b.IsNull(1));
    EXPECT_FALSE(b.IsNull(2));
    EXPECT_EQ(b.Bytes(2), "");
    EXPECT_EQ(b.Bytes(3), "xyz");
}

TEST(ConnectionTest, UnknownDriverIsNamedInTheError) {
    Connection c("t1");
    c.Params().Set("DriverID", "NOPE");
    try {
        c.Open();
        FAIL() << "opened without a driver";
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find("\"NOPE\""), std::string::npos) << e.what();
    }
    // The connection is found under its name even though Open failed, and the lookup ignores case,
    // since t1 is found as T1.
    EXPECT_EQ(ConnectionManager::Find("T1"), &c);
}

// A DriverID of the driver list whose driver this build leaves out names the
// build switch that brings it; an unknown one lists the DriverIDs there are.
TEST(ConnectionTest, AMissingDriverNamesTheSwitchThatBringsIt) {
    struct Case {
        const char* Id;
        const char* Expected;
    };
    // The Oracle driver is left out of builds with TROVIX_WITH_OCI=OFF; in
    // the others this test's process has not registered it.
    const DriverCatalogEntry* ora = FindInDriverCatalog("ORA");
    ASSERT_NE(ora, nullptr);
    // The expected text depends on whether the catalog marks ORA as built; an unknown DriverID
    // gets the list of known DriverIDs instead.
    const Case cases[] = {
        {"ORA", ora->Built ? "no driver is available for DriverID \"ORA\": its driver is built into this program "
                             "but was not registered"
                           : "no driver is available for DriverID \"ORA\": build with -DTROVIX_WITH_OCI=ON"},
        {"nope", "no driver is available for DriverID \"nope\": this program knows the DriverIDs IB, MSSQL, "
                 "ODBC, ORA"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Id);
        // A DriverID with no registered driver is the precondition for both messages.
        ASSERT_EQ(DriverRegistry::Find(k.Id), nullptr);
        Connection c("missing_driver");
        c.Params().Set("DriverID", k.Id);
        try {
            c.Open();
            FAIL() << "opened without a driver";
        } catch (const DbError& e) {
            EXPECT_NE(std::string(e.what()).find(k.Expected), std::string::npos) << e.what();
        }
    }
}

// The statement cache every driver keeps: by SQL text, the most recently
// given back first, bounded, releasing through the driver's function.
// Whatever a braced value holds, the whole password is masked and the keys
// after it stay readable.
TEST(ConnStringTextTest, PasswordsAreMaskedWholeAsTheDriversReadThem) {
    // A braced value ends at a lone closing brace and a doubled one stands for a literal brace; an
    // unclosed brace swallows the rest of the text. Every password key is masked, and an empty
    // value is left as it is.
    const struct {
        const char* Text;
        const char* Masked;
        const char* Password;  // the value a driver reads
    } cases[] = {
        {"DSN=x;PWD=top;UID=sa", "DSN=x;PWD=***;UID=sa", "top"},
        {"DSN=x;PWD={pa;ss-TAIL}", "DSN=x;PWD=***", "pa;ss-TAIL"},
        {"PWD={a}}b;c};UID=sa", "PWD=***;UID=sa", "a}b;c"},
        {"PWD={x=1;DRIVER=evil};Server=h", "PWD=***;Server=h", "x=1;DRIVER=evil"},
        {"PWD={{open};UID=u", "PWD=***;UID=u", "{open"},
        {"PWD={}}};UID=u", "PWD=***;UID=u", "}"},
        {"Password = { lead } ;UID=u", "Password = ***;UID=u", " lead "},
        {"db_password={never closed;UID=u", "db_password=***", "never closed;UID=u"},
        {"UID=u;PWD=;Server=h", "UID=u;PWD=;Server=h", ""},
        {"PWD=a;PWD={b;c}", "PWD=***;PWD=***", "b;c"},
        {"Server=h;Database=d", "Server=h;Database=d", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(MaskConnStringPasswords(c.Text), c.Masked);
        std::string password;
        bool found = false;
        // When a password key repeats, the loop keeps the last value, which is the one the cases
        // expect.
        for (const ConnStringItem& item : ParseConnStringItems(c.Text))
            if (IsConnPasswordKey(item.Name)) {
                password = item.Value;
                found = true;
            }
        EXPECT_EQ(found, c.Password != nullptr);
        if (c.Password) EXPECT_EQ(password, c.Password);
    }
}

// The cache holds at most 2 statements and calls the release function for each statement it drops.
TEST(StatementCacheTest, KeepsIdleStatementsByTextWithinItsCapacity) {
    struct Stmt {
        std::string Sql;
        int Id;
    };
    std::vector<int> released;
    StatementCache<Stmt> cache(2, [&](Stmt& s) { released.push_back(s.Id); });
    cache.Give("A", std::make_unique<Stmt>(Stmt{"A", 1}));
    // Both statements of one text are kept, and Take returns the most recently given one.
    cache.Give("A", std::make_unique<Stmt>(Stmt{"A", 2}));  // two cursors of one text
    EXPECT_EQ(cache.Take("A")->Id, 2);
    EXPECT_EQ(cache.Take("a"), nullptr);  // texts compare exactly
    cache.Give("B", std::make_unique<Stmt>(Stmt{"B", 3}));
    // Holding A(1), B and C is one over capacity, so A(1), the least recently given, is released.
    cache.Give("C", std::make_unique<Stmt>(Stmt{"C", 4}));  // A(1) is the least recent
    EXPECT_EQ(released, (std::vector<int>{1}));
    EXPECT_EQ(cache.Take("A"), nullptr);
    EXPECT_EQ(cache.Size(), 2u);
    cache.Clear();
    // Clear releases the remaining statements newest first, C(4) before B(3), and leaves the cache
    // empty.
    EXPECT_EQ(released, (std::vector<int>{1, 4, 3}));
    EXPECT_EQ(cache.Take("B"), nullptr);
}
