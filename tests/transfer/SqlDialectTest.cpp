// The per-system dialects, where the recording-driver runs do not already
// pin them: which dialect a DB kind gets, the rules each system answers, and
// the script literals of values the runs never carry (booleans, dates,
// times, fractions of a second, empty bytes).

#include <gtest/gtest.h>

#include "db/DateTime.h"
#include "db/Params.h"
#include "transfer/BlockInsert.h"
#include "transfer/Strings.h"
#include "transfer/dialect/SqlDialect.h"

namespace trovix {
namespace {

// One row per kind lists every rule its dialect reports. The BlockRows value is 50000 for Oracle
// and 100000 for the others.
TEST(SqlDialectTest, EachKindGetsItsSystemsRules) {
    const struct {
        DbKind Kind;
        bool Firebird, DropsIndexes, ConstraintIndexes, BlobsRowByRow, CounterTable, ReadFallback;
        std::size_t BlockRows;
        const char* Heading;
        const char* Preview;
    } cases[] = {
        {kDbKindFirebird, true, false, false, false, false, false, 100000, strings::kReportGenerators,
         "select FIRST 1000 * from \"t 1\""},
        // Every kind that is neither Oracle nor MS SQL Server is Firebird/InterBase.
        {kDbKindUnknown, true, false, false, false, false, false, 100000, strings::kReportGenerators,
         "select FIRST 1000 * from \"t 1\""},
        {DbKindOfNumber(7), true, false, false, false, false, false, 100000, strings::kReportGenerators,
         "select FIRST 1000 * from \"t 1\""},
        {kDbKindOracle, false, true, true, false, false, true, 50000, strings::kReportSequences,
         "select * from \"t 1\" WHERE ROWNUM<1000"},
        {kDbKindMsSql, false, false, true, true, true, false, 100000, strings::kReportCounters,
         "select TOP 1000 * from \"t 1\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.Kind));
        // The second argument is the SQL dialect number: 3 here, 1 in the next test.
        const std::unique_ptr<TSqlDialect> d = MakeDialect(c.Kind, 3);
        EXPECT_EQ(d->Kind(), c.Kind);  // an unknown kind is kept as it was given
        EXPECT_EQ(d->IsFirebird(), c.Firebird);
        EXPECT_EQ(d->DropsIndexes(), c.DropsIndexes);
        EXPECT_EQ(d->SwitchesConstraintIndexes(), c.ConstraintIndexes);
        EXPECT_EQ(d->InsertsBlobsRowByRow(), c.BlobsRowByRow);
        // Only the MS SQL Server dialect has counter-table statements, and only Oracle has a
        // fallback read for generators.
        EXPECT_EQ(!d->CounterTableExistsSql().empty(), c.CounterTable);
        EXPECT_EQ(!d->CounterTableCreateSql().empty(), c.CounterTable);
        EXPECT_EQ(!d->GeneratorReadFallbackSql("G").empty(), c.ReadFallback);
        EXPECT_EQ(d->BlockRows(), c.BlockRows);
        EXPECT_STREQ(d->GeneratorsHeading(), c.Heading);
        // Each preview limits the rows its own way (FIRST, ROWNUM or TOP), and the name containing
        // a space is double-quoted.
        EXPECT_EQ(d->PreviewSql("t 1"), c.Preview);
    }
}

TEST(SqlDialectTest, FirebirdDialectOneWritesNamesAsTheyAre) {
    // In dialect 1 a double-quoted text is a string: no name is quoted.
    const std::unique_ptr<TSqlDialect> d = MakeDialect(kDbKindFirebird, 1);
    // Parameters are named Val_ plus the column name, and a CRLF follows each opening parenthesis.
    EXPECT_EQ(d->InsertStatement("CARTAB", {"ID", "NAME"}),
              "INSERT INTO CARTAB(\r\nID,NAME) values (\r\n:Val_ID,:Val_NAME)");
    EXPECT_EQ(d->GeneratorReadSql("GEN_ID"), "select gen_id(GEN_ID, 0) from rdb$database");
    // A trigger name with a space and lower-case letters cannot be written unquoted, and it is
    // refused with invalid_argument.
    EXPECT_THROW(d->TriggerSwitchSql("lower case", "T", false), std::invalid_argument);
}

TEST(SqlDialectTest, TimestampParametersByTheKindsOfBothSides) {
    // Declared towards another family only; kind 0 counts as Firebird.
    const struct {
        DbKind Source, Target;
        TFieldType Declared;
    } cases[] = {
        {kDbKindMsSql, kDbKindFirebird, ftTimeStamp}, {kDbKindOracle, kDbKindUnknown, ftTimeStamp},
        {kDbKindUnknown, kDbKindOracle, ftDateTime},  {kDbKindFirebird, kDbKindMsSql, ftDateTime},
        {kDbKindMsSql, kDbKindOracle, ftUnknown},     {kDbKindUnknown, kDbKindFirebird, ftUnknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("source " + std::to_string(c.Source) + ", target " + std::to_string(c.Target));
        db::Param p("P");
        p.SetSize(8);
        db::ColumnDesc column;
        column.Type = ftTimeStamp;
        // A type is declared only when exactly one side is in the Firebird family. The type is
        // timestamp when the target is in that family and datetime otherwise, and the size set
        // before is cleared to 0 in every case.
        DeclareParam(p, column, c.Source, c.Target);
        EXPECT_EQ(p.Type(), c.Declared);
        EXPECT_EQ(p.Size(), 0);
    }
}

TEST(SqlDialectTest, ScriptLiteralsPerSystem) {
    using db::CivilDateTime;
    // The fraction has seven digits so that each system's precision shows in its literal.
    const std::int64_t stamp = db::ToTicks(CivilDateTime{2024, 5, 17, 9, 3, 11, 1234567});
    const std::int64_t day = db::ToTicks(CivilDateTime{2024, 5, 17});
    // Only the clock part of this value should appear in the time literal.
    const std::int64_t time = db::ToTicks(CivilDateTime{1899, 12, 30, 9, 3, 11});
    struct Value {
        const char* What;
        Storage Kind;
        TFieldType Type;
        std::int64_t Int;
        std::string Bytes;
    };
    const Value values[] = {
        {"true", Storage::Int64, ftBoolean, 1, {}},
        {"false", Storage::Int64, ftBoolean, 0, {}},
        {"boolean 5", Storage::Int64, ftBoolean, 5, {}},
        {"timestamp", Storage::DateTime, ftDateTime, stamp, {}},
        {"date", Storage::DateTime, ftDate, day, {}},
        {"time", Storage::DateTime, ftTime, time, {}},
        {"empty bytes", Storage::Bytes, ftBlob, 0, {}},
    };
    const struct {
        DbKind Kind;
        std::vector<std::string> Literals;  // in the order of values[]
    } cases[] = {
        // Firebird keeps ten-thousandths of a second.
        {kDbKindFirebird,
         {"TRUE", "FALSE", "TRUE", "'2024-05-17 09:03:11.1234'", "'2024-05-17'", "'09:03:11'", "X''"}},
        {kDbKindOracle,
         {"1", "0", "5", "TO_TIMESTAMP('2024-05-17 09:03:11.1234567', 'YYYY-MM-DD HH24:MI:SS.FF')", "'2024-05-17'",
          "'09:03:11'", "EMPTY_BLOB()"}},
        {kDbKindMsSql,
         {"1", "0", "5", "'2024-05-17T09:03:11.1234567'", "'2024-05-17'", "'09:03:11'", "0x"}},
    };
    for (const auto& c : cases) {
        const std::unique_ptr<TSqlDialect> d = MakeDialect(c.Kind, 3);
        // This guards the indexing into Literals below.
        ASSERT_EQ(c.Literals.size(), std::size(values));
        for (std::size_t i = 0; i < std::size(values); ++i) {
            const Value& v = values[i];
            SCOPED_TRACE("kind " + std::to_string(c.Kind) + ", " + v.What);
            db::Param p("P");
            p.SetType(v.Type);
            db::ColumnBuffer& b = p.Own();
            // Row 0 holds the value and row 1 a null, so index 1 must read NULL.
            b.Reset(v.Kind);
            if (v.Kind == Storage::Bytes)
                b.AppendBytes(v.Bytes);
            else
                b.AppendInt(v.Int);
            b.AppendNull();
            // Firebird cuts the fraction to four digits, while Oracle and MS SQL Server keep
            // seven. Firebird writes TRUE for any nonzero boolean; the others print the number
            // itself, such as 5.
            EXPECT_EQ(d->ValueLiteral(p, 0), c.Literals[i]);
            EXPECT_EQ(d->ValueLiteral(p, 1), "NULL");
            EXPECT_EQ(d->ValueLiteral(p, 2), "NULL");  // past the last row
        }
    }
}

}  // namespace
}  // namespace trovix
