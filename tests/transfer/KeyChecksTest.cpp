// What the target's foreign keys and column types forbid a run, decided from
// what was read: the tables that may not be emptied under a table that keeps
// its rows, the delete rules as each catalogue spells them, the columns
// whose values a target would round, and the time it keeps more coarsely.

#include <gtest/gtest.h>

#include <algorithm>

#include "schema/Lists.h"
#include "transfer/ColumnFit.h"
#include "transfer/Compare.h"
#include "transfer/KeyChecks.h"

namespace trovix {
namespace {

using Names = std::vector<std::string>;

// The cases show how DeleteRuleOf reads a catalogue's text: a space or an underscore between words
// gives the same rule, lower case and trailing spaces still read as the rule, and NO ACTION,
// RESTRICT and an empty text all come out as Refuse.
TEST(KeyChecksTest, DeleteRulesAsEachCatalogueSpellsThem) {
    const struct {
        const char* Text;
        TDeleteRule Rule;
    } cases[] = {{"CASCADE", TDeleteRule::Cascade},        {"SET NULL", TDeleteRule::SetNull},
                 {"SET_NULL", TDeleteRule::SetNull},       {"SET DEFAULT", TDeleteRule::SetDefault},
                 {"SET_DEFAULT", TDeleteRule::SetDefault}, {"cascade   ", TDeleteRule::Cascade},
                 {"NO ACTION", TDeleteRule::Refuse},       {"NO_ACTION", TDeleteRule::Refuse},
                 {"RESTRICT", TDeleteRule::Refuse},        {"", TDeleteRule::Refuse}};
    // The spelling goes into the failure message, so a failing case names the catalogue text it
    // came from.
    for (const auto& c : cases) EXPECT_EQ(DeleteRuleOf(c.Text), c.Rule) << c.Text;
}

// RefuseReferencedTables shrinks the emptied list in place and returns one refusal per key that
// binds. A key binds when its referring table is not emptied with it and the target table still
// has rows. A refused table then keeps its rows, so keys from it bind the tables it refers to in
// turn.
TEST(KeyChecksTest, ATableThatAKeptTableRefersToIsNotEmptied) {
    const TForeignKey cascade{"C2", "P2", "FK_C2_P2", TDeleteRule::Cascade};
    const TForeignKey setNull{"C3", "P2", "FK_C3_P2", TDeleteRule::SetNull};
    // Built without a rule; the second case expects for it the same "will not pass" line as a
    // refused delete.
    const TForeignKey refuse{"C4", "P2", "FK_C4_P2"};
    // P2 refers to GP. In the last case P2 is ticked and emptied, but once C2's cascade refuses
    // P2, this key refuses GP as well. P2's line comes before GP's.
    const TForeignKey chain{"P2", "GP", "FK_P2_GP"};
    // A key from P2 to itself: in its case P2 stays emptied and no line is given.
    const TForeignKey self{"P2", "P2", "FK_P2_SELF"};
    const struct {
        const char* Title;
        Names Emptied, Ticked;
        std::vector<TForeignKey> Keys;
        Names Empty;  // target tables without rows
        Names Left;   // still emptied after the checks
        // Each expected line is a refusal's table name followed by its text, in the order the
        // refusals are returned.
        std::vector<std::string> Lines;
    } cases[] = {
        {"an unticked cascade", {"P2"}, {"P2"}, {cascade}, {}, {},
         {"P2: на её строки ссылается таблица C2, не отмеченная для переноса (внешний ключ FK_C2_P2), и удаление её "
          "строк удалило бы и ссылающиеся на них строки таблицы C2. Таблица не очищается и не копируется, её строки "
          "остаются; отметьте для переноса и таблицу C2."}},
        {"set null and a refused delete, one line each", {"P2"}, {"P2"}, {setNull, refuse}, {}, {},
         {"P2: на её строки ссылается таблица C3, не отмеченная для переноса (внешний ключ FK_C3_P2), и удаление её "
          "строк записало бы NULL в ссылки таблицы C3. Таблица не очищается и не копируется, её строки остаются; "
          "отметьте для переноса и таблицу C3.",
          "P2: на её строки ссылается таблица C4, не отмеченная для переноса (внешний ключ FK_C4_P2), и удаление её "
          "строк не пройдёт, пока на них ссылаются строки таблицы C4. Таблица не очищается и не копируется, её "
          "строки остаются; отметьте для переноса и таблицу C4."}},
        {"the referring table emptied too", {"P2", "C2", "C3"}, {"P2", "C2", "C3"}, {cascade, setNull}, {},
         {"P2", "C2", "C3"}, {}},
        {"a target without rows deletes nothing", {"P2"}, {"P2"}, {cascade}, {"P2"}, {"P2"}, {}},
        {"a reference to itself binds nothing", {"P2"}, {"P2"}, {self}, {}, {"P2"}, {}},
        {"a refused table keeps its rows and refers on", {"GP", "P2"}, {"GP", "P2"}, {chain, cascade}, {}, {},
         {"P2: на её строки ссылается таблица C2, не отмеченная для переноса (внешний ключ FK_C2_P2), и удаление её "
          "строк удалило бы и ссылающиеся на них строки таблицы C2. Таблица не очищается и не копируется, её строки "
          "остаются; отметьте для переноса и таблицу C2.",
          "GP: на её строки ссылается таблица P2, которая в этом переносе не копируется и сохраняет свои строки "
          "(внешний ключ FK_P2_GP), и удаление её строк не пройдёт, пока на них ссылаются строки таблицы P2. "
          "Таблица не очищается и не копируется, её строки остаются."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Title);
        // Copied because the call removes refused tables from the list it is given; Left is what
        // should remain.
        Names emptied = c.Emptied;
        // The row test passed in answers true for a table not named in Empty. For example, in the
        // case with Empty = {"P2"} it is false for P2, so the cascade from C2 deletes nothing and
        // P2 stays emptied.
        const auto refusals = RefuseReferencedTables(emptied, c.Ticked, c.Keys, [&](const std::string& t) {
            return std::find(c.Empty.begin(), c.Empty.end(), t) == c.Empty.end();
        });
        EXPECT_EQ(emptied, c.Left);
        std::vector<std::string> lines;
        // The refusal text starts with ": ", so the table name in front of it makes the whole
        // line.
        for (const TKeyRefusal& r : refusals) lines.push_back(r.Table + r.Text);
        EXPECT_EQ(lines, c.Lines);
    }
}

// Builds a column the way a driver would describe it. Precision and scale default to 0 where the
// driver gives none.
TField Column(const char* name, TFieldType type, const char* native, int precision = 0, int scale = 0) {
    TField f;
    f.Name = name;
    f.DataType = type;
    f.NativeType = native;
    f.Precision = precision;
    f.Scale = scale;
    return f;
}

// The columns as each system's driver describes them.
TEST(ColumnFitTest, WhatTheTargetDoesToTheValues) {
    using K = TColumnFit::Kind;
    const DbKind fb = kDbKindFirebird, ms = kDbKindMsSql, ora = kDbKindOracle;
    // The MS SQL float and real columns differ only in their native type name, as both have
    // precision 0. So the different fits expected for them can come only from that name and the
    // system kind.
    const TField numeric18_4 = Column("A", ftBCD, "NUMERIC(18,4)", 18, 4), numeric18_2 = Column("A", ftBCD, "NUMERIC(18,2)", 18, 2),
                 numeric9_2 = Column("A", ftBCD, "NUMERIC(9,2)", 9, 2), fbDouble = Column("A", ftFloat, "DOUBLE PRECISION", 15),
                 fbFloat = Column("A", ftFloat, "FLOAT", 7), msFloat = Column("A", ftFloat, "float"),
                 msReal = Column("A", ftFloat, "real"), oraDouble = Column("A", ftFloat, "BINARY_DOUBLE"),
                 oraSingle = Column("A", ftFloat, "BINARY_FLOAT"), oraNumber = Column("A", ftFloat, "NUMBER(10,2)", 10, 2),
                 integer = Column("A", ftInteger, "INTEGER"), smallint = Column("A", ftSmallint, "SMALLINT"),
                 fbStamp = Column("A", ftTimeStamp, "TIMESTAMP"), msDatetime = Column("A", ftDateTime, "datetime"),
                 msDatetime2 = Column("A", ftTimeStamp, "datetime2", 0, 3), oraDate = Column("A", ftDateTime, "DATE"),
                 oraStamp = Column("A", ftTimeStamp, "TIMESTAMP", 0, 6);
    // Each case has a source and a target column with their systems, the expected kind of fit, and
    // the text that explains it. The text is empty when the fit is Exact.
    const struct {
        const char* Title;
        TField From, To;
        DbKind FromKind, ToKind;
        K Fit;
        const char* What;
    } cases[] = {
        {"smaller scale", numeric18_4, numeric18_2, fb, fb, K::Rounds, "значения округляются до 2 знаков после запятой"},
        {"fewer digits before the point fail instead", numeric18_2, numeric9_2, fb, fb, K::Exact, ""},
        {"double into FLOAT", fbDouble, fbFloat, fb, fb, K::Rounds, "значения округляются до 7 значащих цифр"},
        {"double into real", fbDouble, msReal, fb, ms, K::Rounds, "значения округляются до 7 значащих цифр"},
        {"BINARY_DOUBLE into BINARY_FLOAT", oraDouble, oraSingle, ora, ora, K::Rounds,
         "значения округляются до 7 значащих цифр"},
        {"double into float, both double", fbDouble, msFloat, fb, ms, K::Exact, ""},
        {"FLOAT into double", fbFloat, fbDouble, fb, fb, K::Exact, ""},
        {"double into NUMBER(10,2)", oraDouble, oraNumber, ora, ora, K::Rounds,
         "значения округляются до 2 знаков после запятой"},
        {"fractions into an integer", numeric18_2, integer, fb, fb, K::Rounds, "дробная часть значений пропадает"},
        {"a double into an integer", msFloat, integer, ms, fb, K::Rounds, "дробная часть значений пропадает"},
        {"integer into smallint fails instead", integer, smallint, fb, fb, K::Exact, ""},
        {"Firebird time into datetime", fbStamp, msDatetime, fb, ms, K::TimeCoarser,
         "время хранится с точностью до 1/300 секунды"},
        {"Firebird time into DATE", fbStamp, oraDate, fb, ora, K::TimeCoarser, "время хранится с точностью до секунды"},
        {"datetime into DATE", msDatetime, oraDate, ms, ora, K::TimeCoarser, "время хранится с точностью до секунды"},
        {"datetime2(3) into datetime", msDatetime2, msDatetime, ms, ms, K::TimeCoarser,
         "время хранится с точностью до 1/300 секунды"},
        {"TIMESTAMP(6) into Firebird", oraStamp, fbStamp, ora, fb, K::TimeCoarser,
         "время хранится с точностью до 0,0001 секунды"},
        {"DATE into datetime", oraDate, msDatetime, ora, ms, K::Exact, ""},
        {"datetime into Firebird", msDatetime, fbStamp, ms, fb, K::Exact, ""},
        {"Firebird to Firebird", fbStamp, fbStamp, fb, fb, K::Exact, ""},
    };
    // Both the kind and the text are compared. Take NUMERIC(18,4) into NUMERIC(18,2): the scale
    // drops from 4 to 2, so the fit is Rounds with "2 places". Take NUMERIC(18,2) into
    // NUMERIC(9,2): the scale is kept, so the fit is Exact even though the digits before the point
    // fall from 16 to 7. By the case's title, a value that does not fit fails instead of changing.
    for (const auto& c : cases) {
        const TColumnFit fit = ColumnFit(c.From, c.To, c.FromKind, c.ToKind);
        EXPECT_EQ(fit.Fit, c.Fit) << c.Title;
        EXPECT_EQ(fit.What, c.What) << c.Title;
    }
}

// A rounding column refuses its table unless rounding is allowed; allowed,
// it is a note, as is a coarser time, which never refuses.
TEST(ColumnFitTest, RoundingRefusesUnlessAllowedAndTimeIsANote) {
    // A Firebird source table against an MS SQL target of the same name. AMOUNT loses two places
    // of scale (4 to 2), and AT goes from TIMESTAMP to datetime, which keeps time in steps of
    // 1/300 second.
    TTbl source("PRICES"), target("PRICES");
    source.Fields.Add(std::make_unique<TField>(Column("AMOUNT", ftBCD, "NUMERIC(18,4)", 18, 4)));
    source.Fields.Add(std::make_unique<TField>(Column("AT", ftTimeStamp, "TIMESTAMP")));
    target.Fields.Add(std::make_unique<TField>(Column("AMOUNT", ftBCD, "decimal", 18, 2)));
    target.Fields.Add(std::make_unique<TField>(Column("AT", ftDateTime, "datetime")));

    // With rounding not allowed, the refusal names only AMOUNT. The coarser time of AT does not
    // appear in it, and it also tells the user where to allow rounding.
    const TColumnsCheck refused = CheckColumns(source, target, kDbKindFirebird, kDbKindMsSql, false);
    EXPECT_TRUE(refused.Rounding);
    EXPECT_EQ(refused.Refusal,
              ": столбец AMOUNT источника (NUMERIC(18,4)) в столбце AMOUNT приёмника (decimal) изменился бы без ошибки: "
              "значения округляются до 2 знаков после запятой. Если это допустимо, разрешите округление (trovix-cli "
              "--allow-rounding, в окне \"Разрешить округление\" на странице \"Параметры\").");
    // With rounding allowed, nothing is refused. Both columns come back as notes, each starting
    // with the table's name, and the rounding note says that rounding is allowed.
    const TColumnsCheck allowed = CheckColumns(source, target, kDbKindFirebird, kDbKindMsSql, true);
    EXPECT_EQ(allowed.Refusal, "");
    EXPECT_EQ(allowed.Notes,
              (std::vector<std::string>{
                  "Таблица PRICES: столбец AMOUNT источника (NUMERIC(18,4)) в столбце AMOUNT приёмника (decimal) "
                  "округляется (округление разрешено): значения округляются до 2 знаков после запятой.",
                  "Таблица PRICES: столбец AT источника (TIMESTAMP) в столбце AT приёмника (datetime): время хранится с "
                  "точностью до 1/300 секунды."}));

    // The comparison marks the table by the same rule.
    TTblList sources, targets;
    // Add returns the table it took, so its field list can be filled at once. Only the first field
    // (AMOUNT) is copied to each side, so whether the table is compatible depends on rounding
    // alone.
    sources.Add(std::make_unique<TTbl>("PRICES"))->Fields.Add(std::make_unique<TField>(*source.Fields.Item(0)));
    targets.Add(std::make_unique<TTbl>("PRICES"))->Fields.Add(std::make_unique<TField>(*target.Fields.Item(0)));
    // The comparison is run again for each flag on the same lists. The table should be marked
    // compatible only when rounding is allowed, matching the refusal that CheckColumns gave above.
    for (const bool allow : {false, true}) {
        GetEqualFields({"PRICES"}, sources, targets, kDbKindFirebird, kDbKindMsSql, 3, 3, allow);
        EXPECT_EQ(IsTableCompatible(targets, "PRICES"), allow);
    }
}

}  // namespace
}  // namespace trovix
