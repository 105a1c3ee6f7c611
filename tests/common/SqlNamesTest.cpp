// How names are written into the SQL of each system and dialect, and which
// names cannot be written at all.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "common/SqlNames.h"

using namespace trovix;

namespace {

// A null pointer marks a cell where the name must be refused; the loop compares Expected against
// it by pointer.
constexpr const char* kRefused = nullptr;

struct NameCase {
    std::string Name;
    // Besides dialect 3 Firebird, this column is also the expectation for kDbKindUnknown.
    const char* Firebird3;  // kRefused: cannot be written
    const char* Firebird1;
    const char* Oracle;
    const char* MsSql;
};

}  // namespace

TEST(SqlNamesTest, EachSystemQuotesWhatItCannotTakePlain) {
    // Plain uppercase names pass unquoted everywhere. Dialect 1 cannot quote, so it takes only
    // names that need no quotes, and it writes ORDER bare. Oracle refuses any embedded double
    // quote, which the other systems double. Empty names and names with line breaks or NUL are
    // refused by all systems.
    const NameCase cases[] = {
        {"CARTAB", "CARTAB", "CARTAB", "CARTAB", "CARTAB"},
        {"GEN_CAR$1", "GEN_CAR$1", "GEN_CAR$1", "GEN_CAR$1", "GEN_CAR$1"},
        {"_CARTAB", "\"_CARTAB\"", kRefused, "\"_CARTAB\"", "_CARTAB"},
        {"cartab", "\"cartab\"", kRefused, "\"cartab\"", "cartab"},
        {"CarTab", "\"CarTab\"", kRefused, "\"CarTab\"", "CarTab"},
        {"LOWER COL", "\"LOWER COL\"", kRefused, "\"LOWER COL\"", "\"LOWER COL\""},
        {"A;B", "\"A;B\"", kRefused, "\"A;B\"", "\"A;B\""},
        {"X\" --", "\"X\"\" --\"", kRefused, kRefused, "\"X\"\" --\""},
        {"VICTIM_T\" INACTIVE --", "\"VICTIM_T\"\" INACTIVE --\"", kRefused, kRefused,
         "\"VICTIM_T\"\" INACTIVE --\""},
        {"SAY'HI", "\"SAY'HI\"", kRefused, "\"SAY'HI\"", "\"SAY'HI\""},
        {"ORDER", "\"ORDER\"", "ORDER", "\"ORDER\"", "\"ORDER\""},
        {"User", "\"User\"", kRefused, "\"User\"", "\"User\""},
        {"CODE#1", "\"CODE#1\"", kRefused, "CODE#1", "CODE#1"},
        {"A@B", "\"A@B\"", kRefused, "\"A@B\"", "A@B"},
        {"1ST", "\"1ST\"", kRefused, "\"1ST\"", "\"1ST\""},
        {"ДВЕРИ", "\"ДВЕРИ\"", kRefused, "\"ДВЕРИ\"", "\"ДВЕРИ\""},
        {"", kRefused, kRefused, kRefused, kRefused},
        {"LINE\nBREAK", kRefused, kRefused, kRefused, kRefused},
        {"CR\rX", kRefused, kRefused, kRefused, kRefused},
        {std::string("NUL\0X", 5), kRefused, kRefused, kRefused, kRefused},
    };
    // Every name is checked against six kind and dialect pairs, each of which reads one column of
    // the row.
    for (const NameCase& c : cases) {
        // The second and fifth rows show that an unknown kind follows Firebird and that Oracle
        // ignores the dialect number.
        const struct {
            DbKind Kind;
            int Dialect;
            const char* Expected;
        } systems[] = {
            {kDbKindFirebird, 3, c.Firebird3},
            {kDbKindUnknown, 3, c.Firebird3},  // every other kind is Firebird/InterBase
            {kDbKindFirebird, 1, c.Firebird1},
            {kDbKindOracle, 3, c.Oracle},
            {kDbKindOracle, 1, c.Oracle},      // the dialect is Firebird's alone
            {kDbKindMsSql, 3, c.MsSql},
        };
        for (const auto& s : systems) {
            SCOPED_TRACE("name [" + c.Name + "] kind " + std::to_string(s.Kind) + " dialect " +
                         std::to_string(s.Dialect));
            std::string why;
            // CanExpressName and QuoteName must agree: a refusal has to come with a reason and
            // make QuoteName throw std::invalid_argument.
            const bool can = CanExpressName(s.Kind, s.Dialect, c.Name, &why);
            if (s.Expected == kRefused) {
                EXPECT_FALSE(can);
                EXPECT_FALSE(why.empty());
                EXPECT_THROW(QuoteName(s.Kind, s.Dialect, c.Name), std::invalid_argument);
            } else {
                EXPECT_TRUE(can) << why;
                EXPECT_EQ(QuoteName(s.Kind, s.Dialect, c.Name), s.Expected);
            }
        }
    }
}

// Reasons are checked by substring only; the dialect 1 reason names the dialect in Russian, and
// the exception text shows the quoted form the name would need.
TEST(SqlNamesTest, RefusalsSayWhy) {
    std::string why;
    EXPECT_FALSE(CanExpressName(kDbKindFirebird, 1, "lower col", &why));
    EXPECT_NE(why.find("диалекте SQL 1"), std::string::npos) << why;
    EXPECT_FALSE(CanExpressName(kDbKindOracle, 3, "A\"B", &why));
    EXPECT_NE(why.find("Oracle"), std::string::npos) << why;
    try {
        QuoteName(kDbKindFirebird, 1, "_CARTAB");
        ADD_FAILURE() << "a dialect 1 name that needs quotes must be refused";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("\"_CARTAB\""), std::string::npos) << e.what();
    }
}

// QuotedIdentifier wraps the name without consulting any system, doubling each inner quote; a"b"
// becomes "a""b""".
TEST(SqlNamesTest, ExactNamesDoubleTheirQuotes) {
    EXPECT_EQ(QuotedIdentifier("NAME"), "\"NAME\"");
    EXPECT_EQ(QuotedIdentifier("a\"b\""), "\"a\"\"b\"\"\"");
}
