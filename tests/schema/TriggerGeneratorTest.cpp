// The generator search over Firebird trigger texts: a table of texts as
// triggers are written in practice, with the name each one must yield.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "schema/TriggerGenerator.h"

using namespace trovix;

TEST(FbGeneratorOfSource, ReadsGenIdAndNextValueForAsSqlTokens) {
    const struct {
        std::string Source;
        std::optional<std::string> Generator;
    } cases[] = {
        // The two call forms.
        {"AS BEGIN NEW.ID = GEN_ID(GEN_CARTAB_ID, 1); END", "GEN_CARTAB_ID"},
        {"AS BEGIN IF (NEW.ID IS NULL) THEN NEW.ID = NEXT VALUE FOR GEN_X; END", "GEN_X"},
        {"as begin new.id = next value for gen_x; end", "GEN_X"},
        {"AS BEGIN NEW.ID = NEXT\n  VALUE /* sic */ FOR\r\n\tGEN_X; END", "GEN_X"},
        // Blanks, line breaks and comments between the tokens of GEN_ID.
        {"AS BEGIN NEW.ID = GEN_ID( GEN_A,1); END", "GEN_A"},
        {"AS BEGIN NEW.ID = GEN_ID (GEN_A,1); END", "GEN_A"},
        {"AS BEGIN NEW.ID = gen_id\r\n(\r\n  gen_a\r\n  , 1\r\n); END", "GEN_A"},
        {"AS BEGIN NEW.ID = GEN_ID(/* the key */ GEN_A -- counter\n, 1); END", "GEN_A"},
        {"AS BEGIN NEW.ID = GEN_ID(GEN_A, :STEP * 2); END", "GEN_A"},
        // Names: unquoted ones upper-cased, quoted ones exactly as written.
        {"AS BEGIN NEW.ID = GEN_ID(\"gen_lower\", 1); END", "gen_lower"},
        {"AS BEGIN NEW.ID = NEXT VALUE FOR \"Gen \"\"Q\"\" 1\"; END", "Gen \"Q\" 1"},
        {"AS BEGIN NEW.ID = GEN_ID(Gen$2_x, 1); END", "GEN$2_X"},
        // Two calls: the last one in the text wins, whatever its form.
        {"as begin new.a = gen_id(gen_a, 1); new.b = gen_id(gen_b, 1); end", "GEN_B"},
        {"AS BEGIN NEW.A = NEXT VALUE FOR GEN_A; NEW.B = GEN_ID(GEN_B, 1); END", "GEN_B"},
        {"AS BEGIN NEW.A = GEN_ID(GEN_A, 1); NEW.B = NEXT VALUE FOR GEN_B; END", "GEN_B"},
        // Not calls: comments, strings, longer identifiers, column names.
        {"AS BEGIN /* NEW.ID = GEN_ID(GEN_OLD, 1); */ NEW.ID = 1; END", std::nullopt},
        {"AS BEGIN -- NEW.ID = NEXT VALUE FOR GEN_OLD;\n NEW.ID = 1; END", std::nullopt},
        {"AS BEGIN NEW.NOTE = 'GEN_ID(GEN_S, 1) and it''s NEXT VALUE FOR GEN_T'; END", std::nullopt},
        {"AS BEGIN NEW.NOTE = q'{GEN_ID(GEN_S, 1) ' }'; END", std::nullopt},
        {"AS BEGIN NEW.ID = LAST_GEN_ID(GEN_A, 1) + MY_GEN_ID; END", std::nullopt},
        {"AS BEGIN NEW.GEN_ID = 1; X = NEXT_VALUE; END", std::nullopt},
        {"AS BEGIN EXECUTE PROCEDURE \"GEN_ID\"(GEN_A, 1); END", std::nullopt},
        {"AS BEGIN NEW.ID = GEN_ID(GEN_A); END", std::nullopt},
        // The real call after a commented-out one still counts; an unclosed
        // comment or string hides the rest of the text.
        {"AS BEGIN /* GEN_ID(GEN_OLD, 1) */ NEW.ID = GEN_ID(GEN_NEW, 1); END", "GEN_NEW"},
        {"AS BEGIN NEW.ID = GEN_ID(GEN_A, 1); /* GEN_ID(GEN_B, 1)", "GEN_A"},
        {"AS BEGIN NEW.ID = GEN_ID(GEN_A, 1); X = 'GEN_ID(GEN_B, 1)", "GEN_A"},
        // No generator at all.
        {"AS BEGIN NEW.ID = 1; END", std::nullopt},
        {"AS BEGIN END -- no gen_id", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(FbGeneratorOfSource(c.Source), c.Generator) << c.Source;
}
