// Column rules: renamed columns, hex-text byte columns and their conversion
// by the kinds of the run.

#include <gtest/gtest.h>

#include <stdexcept>

#include "schema/Lists.h"
#include "transfer/ColumnRules.h"

using namespace trovix;

namespace {
// DB kinds of a configuration.
constexpr DbKind kUnknown = kDbKindUnknown, kFb = kDbKindFirebird, kOra = kDbKindOracle, kMs = kDbKindMsSql;

// Twenty-two NUL characters: what BinToHex gives for empty input, and what is bound when a null
// source goes to an Oracle target from Firebird or MS SQL.
const std::string kNoValue(22, '\0');
}  // namespace

// Renames apply only to listed table and column pairs of a known kind, matched without regard to
// case: NUMBER becomes number_ in LOGTAB but stays in EVENTTAB, and a trailing space or extra
// character in either name stops the match.
TEST(ColumnRulesTest, TargetFieldName) {
    const struct {
        DbKind kind;
        const char* table;
        const char* column;
        const char* expected;
    } cases[] = {
        {kFb, "eventtab", "Type", "eventtype"},
        {kOra, "EventTab", "TYPE", "eventtype"},
        {kMs, "EVENTTAB", "type", "eventtype"},
        {kFb, "EVENTTAB", "NUMBER", "NUMBER"},
        {kFb, "LOGTAB", "NUMBER", "number_"},
        {kMs, "LOGTAB", "Type", "logtype"},
        {kOra, "his_cartab", "number", "number_"},
        {kFb, "COMPTAB", "Name", "compname"},
        {kMs, "RULESTABRES", "PRIOR", "rulesprior"},
        {kMs, "CASHREGISTER", "NUMBER", "number_"},
        {kFb, "CARTAB", "NUMBER", "NUMBER"},
        {kFb, "EVENTTAB2", "TYPE", "TYPE"},
        {kFb, "EVENTTAB", "TYPE2", "TYPE2"},
        {kFb, "EVENTTAB ", "TYPE", "TYPE"},
        {kUnknown, "EVENTTAB", "TYPE", "TYPE"},
        {kUnknown, "LOGTAB", "number", "number"},
        {DbKindOfNumber(1), "CLITAB", "NUMBER", "NUMBER"},
        {DbKindOfNumber(5), "CLITAB", "NUMBER", "NUMBER"},
        {kFb, "EVENTTAB", "Тип", "Тип"},
    };
    // The failure message names the kind and the pair, so one bad row among many can be found.
    for (const auto& c : cases)
        EXPECT_EQ(TargetFieldName(c.kind, c.table, c.column), c.expected)
            << "kind " << c.kind << ", " << c.table << "." << c.column;
}

// The source name is kept only when the target list holds it with exactly that case; otherwise the
// rename rule decides.
TEST(ColumnRulesTest, ResolveTargetColumnKeepsAColumnTheTargetHas) {
    const std::vector<std::string> sameLayout{"ID", "TYPE", "NUMBER"};
    const std::vector<std::string> otherLayout{"ID", "eventtype"};
    const std::vector<std::string> otherCase{"ID", "type"};
    EXPECT_EQ(ResolveTargetColumn(kFb, "EVENTTAB", "TYPE", sameLayout), "TYPE");
    EXPECT_EQ(ResolveTargetColumn(kFb, "EVENTTAB", "TYPE", otherLayout), "eventtype");
    // The target's lowercase type does not count as TYPE, so the rename to eventtype still
    // applies.
    EXPECT_EQ(ResolveTargetColumn(kFb, "EVENTTAB", "TYPE", otherCase), "eventtype");
    EXPECT_EQ(ResolveTargetColumn(kFb, "EVENTTAB", "ID", otherLayout), "ID");
    EXPECT_EQ(ResolveTargetColumn(kUnknown, "EVENTTAB", "TYPE", otherLayout), "TYPE");

    // The field-list overload reads names from TFields; a null list means no target layout is
    // known, so the rename is always taken.
    TTbl target("LOGTAB");
    target.Fields.Add(std::make_unique<TField>(TField{"NUMBER", ftInteger, 0}));
    target.Fields.Add(std::make_unique<TField>(TField{"logtype", ftInteger, 1}));
    EXPECT_EQ(ResolveTargetColumn(kMs, "LOGTAB", "NUMBER", &target.Fields), "NUMBER");
    EXPECT_EQ(ResolveTargetColumn(kMs, "LOGTAB", "TYPE", &target.Fields), "logtype");
    EXPECT_EQ(ResolveTargetColumn(kMs, "LOGTAB", "NUMBER", nullptr), "number_");

    // The newer layout into the older one: a renamed column the target
    // lacks goes back to its historic name.
    EXPECT_EQ(ResolveTargetColumn(kFb, "EVENTTAB", "eventtype", sameLayout), "TYPE");
    // The reverse applies only when the target holds the historic name; with neither name present,
    // or for a table or kind without rules, the name passes unchanged.
    EXPECT_EQ(ResolveTargetColumn(kFb, "LOGTAB", "number_", sameLayout), "NUMBER");
    EXPECT_EQ(ResolveTargetColumn(kFb, "EVENTTAB", "eventtype", otherLayout), "eventtype");
    EXPECT_EQ(ResolveTargetColumn(kFb, "CLITAB", "eventtype", sameLayout), "eventtype");
    EXPECT_EQ(ResolveTargetColumn(kUnknown, "EVENTTAB", "eventtype", sameLayout), "eventtype");
}

// Each hex column belongs to its own table; the leading underscore is required, and both names
// match without regard to case.
TEST(ColumnRulesTest, IsHexTextColumn) {
    const struct {
        const char* table;
        const char* column;
        bool expected;
    } cases[] = {
        {"_CARTAB", "PASSW", true},     {"_cartab", "RightMask", true},
        {"_CLIDOORACCESS", "doors", true}, {"CARTAB", "PASSW", false},
        {"CLIDOORACCESS", "DOORS", false}, {"_CARTAB", "DOORS", false},
        {"_CLIDOORACCESS", "PASSW", false}, {"_CARTAB", "PASSW2", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsHexTextColumn(c.table, c.column), c.expected) << c.table << "." << c.column;
}

// Each byte becomes two uppercase digits, so n bytes give 2n characters.
TEST(ColumnRulesTest, BinToHex) {
    EXPECT_EQ(BinToHex(std::string("\x0A\xFF", 2)), "0AFF");
    EXPECT_EQ(BinToHex(std::string("\x00\x01\xab", 3)), "0001AB");
    EXPECT_EQ(BinToHex(""), kNoValue);
    EXPECT_EQ(BinToHex("").size(), 22u);
}

// The byte count is the number of whole pairs rounded up to even: length 3 has 1 pair, giving 2
// bytes with the odd last character as a byte of its own, while length 5 has 2 pairs and drops its
// last character.
TEST(ColumnRulesTest, HexToBinLengthRule) {
    const struct {
        const char* text;
        std::string expected;
    } cases[] = {
        {"", ""},
        {"4", ""},                                  // length 1 gives no byte
        {"41", "A"},
        {"414", std::string("\x41\x04", 2)},        // the odd last character alone
        {"4142", "AB"},
        {"41424", "AB"},                            // length 5 gives 2: last one dropped
        {"4142434", std::string("ABC\x04", 4)},     // length 7 gives 4
        {"414243444", "ABCD"},                      // length 9 gives 4
        {"0aFf", std::string("\x0A\xFF", 2)},
        {"00", std::string(1, '\0')},
    };
    for (const auto& c : cases) EXPECT_EQ(HexToBin(c.text), c.expected) << '"' << c.text << '"';
}

// The exception message carries the whole input. For 414G4 the length rule reads the pair 4G, so
// it throws.
TEST(ColumnRulesTest, HexToBinRejectsANonHexPair) {
    for (const char* text : {"4G", "41 2", "41-1", "0x41", "41Я1", "414G4"}) {
        try {
            HexToBin(text);
            ADD_FAILURE() << "converted " << text;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
        }
    }
    // A bad character that the length rule drops is never read.
    EXPECT_EQ(HexToBin("4142G"), "AB");
}

// Every case binds exactly one row that is never null: Text storage for ftString and Bytes storage
// for ftBlob.
TEST(ColumnRulesTest, SetHexTextParamByKinds) {
    const std::string bytes("\x0A\xFF", 2);
    const struct {
        DbKind source, target;
        bool null;           // the source value is null
        const char* value;   // the source value otherwise
        TFieldType type;     // what is bound
        std::string bound;
    } cases[] = {
        // Oracle target from Firebird/InterBase or MS SQL: hex text.
        {kFb, kOra, false, "\x0A\xFF", ftString, "0AFF"},
        {kMs, kOra, false, "\x0A\xFF", ftString, "0AFF"},
        {kFb, kOra, true, "", ftString, kNoValue},
        {kMs, kOra, true, "", ftString, kNoValue},
        // Other targets from Oracle: bytes from the hex text.
        {kOra, kFb, false, "0AFF", ftBlob, bytes},
        {kOra, kMs, false, "0aff", ftBlob, bytes},
        {kOra, kUnknown, false, "414", ftBlob, std::string("\x41\x04", 2)},
        {kOra, kFb, true, "", ftBlob, ""},
        // Oracle target from Oracle or an unknown kind: the text unchanged.
        {kOra, kOra, false, "0AFF", ftString, "0AFF"},
        {kUnknown, kOra, false, "0AFF", ftString, "0AFF"},
        {kOra, kOra, true, "", ftString, ""},
        // Neither side Oracle: the bytes unchanged.
        {kFb, kMs, false, "\x0A\xFF", ftBlob, bytes},
        {kMs, kFb, false, "0AFF", ftBlob, "0AFF"},
        {kUnknown, kFb, true, "", ftBlob, ""},
    };
    for (const auto& c : cases) {
        db::ColumnBuffer source(Storage::Bytes);
        if (c.null)
            source.AppendNull();
        else
            source.AppendBytes(c.value);
        // The parameter starts empty; the call adds the converted value of the given source row.
        db::Param p("Val_PASSW");
        SetHexTextParam(p, source, 0, c.source, c.target);
        const db::ColumnBuffer& v = p.Values();
        SCOPED_TRACE("source " + std::to_string(c.source) + " target " + std::to_string(c.target) +
                     (c.null ? " null" : ""));
        ASSERT_EQ(v.Rows(), 1u);
        EXPECT_FALSE(v.IsNull(0));
        EXPECT_EQ(p.Type(), c.type);
        EXPECT_EQ(v.Kind(), c.type == ftString ? Storage::Text : Storage::Bytes);
        EXPECT_EQ(v.Bytes(0), c.bound);
    }
}

// Each call appends one row taken from the given source row, so calling for rows 0 to 2 in order
// fills slots 0 to 2.
TEST(ColumnRulesTest, SetHexTextParamFillsSlotsInRowOrder) {
    db::ColumnBuffer source(Storage::Text);
    source.AppendBytes("0102");
    source.AppendNull();
    source.AppendBytes("FF");
    source.AppendBytes("ZZ");

    db::ColumnBuffer other(Storage::Int64);
    db::Param p("Val_DOORS");
    // Binding over a referenced buffer switches the parameter to its own buffer, so the other
    // buffer stays untouched.
    p.Refer(&other);  // a referenced buffer gives way to the parameter's own
    for (std::size_t row = 0; row < 3; ++row) SetHexTextParam(p, source, row, kOra, kMs);
    EXPECT_FALSE(p.IsReference());
    const db::ColumnBuffer& v = p.Values();
    ASSERT_EQ(v.Rows(), 3u);
    EXPECT_EQ(v.Bytes(0), std::string("\x01\x02", 2));
    // A null hex source to an MS SQL target binds empty bytes, not a null.
    EXPECT_FALSE(v.IsNull(1));
    EXPECT_EQ(v.Bytes(1), "");
    EXPECT_EQ(v.Bytes(2), "\xFF");
    // ZZ is no hex pair; the throw leaves the rows already bound as they were, still three.
    EXPECT_THROW(SetHexTextParam(p, source, 3, kOra, kMs), std::invalid_argument);
    EXPECT_EQ(p.Values().Rows(), 3u);
}
