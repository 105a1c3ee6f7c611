// The driver conformance suite: the same cases run against every backend a
// test file instantiates it with (see BackendContext.h).

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conformance/DriverConformance.h"
#include "db/DateTime.h"
#include "db/DbError.h"
#include "db/ValueConvert.h"
#include "platform/Text.h"

using namespace trovix;
using namespace trovix::db;
using trovix::test::BackendContext;
using trovix::test::BackendFactory;
using trovix::test::ColumnKind;
using trovix::test::DriverConformance;

namespace {

// Order of the kinds tried in the round-trip case. Column Ck there is the k-th kind the backend
// supports, not the k-th enum value, because unsupported kinds are skipped.
const ColumnKind kAllKinds[] = {
    ColumnKind::Int16,     ColumnKind::Int32, ColumnKind::Int64,   ColumnKind::Decimal, ColumnKind::Double,
    ColumnKind::FixedChar, ColumnKind::VarChar, ColumnKind::Date,  ColumnKind::Time,    ColumnKind::TimeStamp,
    ColumnKind::Memo,      ColumnKind::Blob,  ColumnKind::Boolean,
};

// Builds `n` copies of `s` after one reservation; `n` of 0 gives an empty string. Repeat("Ж", 60)
// is 60 characters, exactly the VARCHAR(60) the suite declares.
std::string Repeat(std::string_view s, std::size_t n) {
    std::string r;
    r.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) r.append(s);
    return r;
}

// Deterministic pseudo-random bytes: each byte is bits 16 to 23 of the state after one step.
// Unsigned arithmetic wraps, so the same `n` and `seed` always give the same content. Written and
// expected values can therefore be rebuilt without keeping a copy.
std::string Bytes(std::size_t n, unsigned seed) {
    std::string b(n, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (char& c : b) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return b;
}

// Turns a civil date and time into the tick count the buffers hold. `frac` is in 100 ns ticks, so
// 9'999'999 is the last tick of its second.
std::int64_t Ticks(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, std::int64_t frac = 0) {
    return ToTicks(CivilDateTime{y, mo, d, h, mi, s, frac});
}

// Normalizes decimal text by parsing it into an integer scaled by `scale` and formatting that
// back. With scale 4, "-12.34" and "-12.3400" both come out the same, so the expected text matches
// what the backend returns. A parse failure is recorded without stopping the case.
std::string DecimalText(std::string_view digits, int scale) {
    // "12.34" written with exactly `scale` decimals.
    std::int64_t v = 0;
    EXPECT_TRUE(ParseScaled(digits, scale, v)) << digits;
    return FormatScaled(v, scale);
}

// The values one column kind cycles through, in the storage a source block
// would hold them.
void AppendCase(const BackendContext& ctx, ColumnKind kind, std::size_t i, ColumnBuffer& b) {
    // Picks the value by `i` modulo the kind's case count, so each kind cycles on its own. The
    // caller passes row plus column index, which shifts the columns against each other. The
    // buffer's storage must be the one StorageOfKind gives for `kind`, since every branch uses the
    // matching Append call.
    switch (kind) {
        case ColumnKind::Int16: {
            // Both SMALLINT extremes plus 0 and -1. Buffers hold every integer as 64-bit.
            const std::int64_t v[] = {-32768, 32767, 0, -1};
            b.AppendInt(v[i % 4]);
            break;
        }
        case ColumnKind::Int32: {
            // INT extremes test that 32-bit values cross the 64-bit buffer unchanged.
            const std::int64_t v[] = {std::numeric_limits<std::int32_t>::min(),
                                      std::numeric_limits<std::int32_t>::max(), 0, 7};
            b.AppendInt(v[i % 4]);
            break;
        }
        case ColumnKind::Int64: {
            // INT64 minimum and maximum test that nothing on the path narrows to 32 bits or to a
            // double.
            const std::int64_t v[] = {std::numeric_limits<std::int64_t>::min(),
                                      std::numeric_limits<std::int64_t>::max(), 0, -42};
            b.AppendInt(v[i % 4]);
            break;
        }
        case ColumnKind::Decimal: {
            // Decimals travel as text. The extremes come from the backend's DecimalMax, e.g.
            // "-99999999999999.9999" with the defaults, so an exact decimal type must keep all 18
            // digits.
            const int s = ctx.DecimalScale();
            const std::string v[] = {DecimalText("-" + ctx.DecimalMax(), s), DecimalText(ctx.DecimalMax(), s),
                                     DecimalText("-12.34", s), DecimalText("0", s)};
            b.AppendBytes(v[i % 4]);
            break;
        }
        case ColumnKind::Double: {
            // Five cases, so this kind cycles with period 5 rather than 4. denorm_min and max are
            // checked bit for bit by ExpectSameCell, so any conversion through a narrower type
            // shows.
            const double v[] = {1.5e300, -0.1, std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::max(), 0.0};
            b.AppendDouble(v[i % 5]);
            break;
        }
        case ColumnKind::FixedChar: {
            // "ABCDEFGHIJ" fills CHAR(10) and " x" keeps a leading blank. Read-back must equal
            // these exact bytes, so the shorter values must come back without padding to 10.
            const std::string v[] = {"АБВ", "ABCDEFGHIJ", " x", ""};
            b.AppendBytes(v[i % 4]);
            break;
        }
        case ColumnKind::VarChar: {
            // Sixty Cyrillic characters fill VARCHAR(60) exactly, which only fits if the size
            // counts characters. The last case carries both quote kinds, which must survive
            // binding.
            const std::string v[] = {"", "Привет, мир! Ёё", Repeat("Ж", 60), "plain 'quoted' \"text\""};
            b.AppendBytes(v[i % 4]);
            break;
        }
        case ColumnKind::Date: {
            // Years 1 to 9999 test the full date range.
            const std::int64_t v[] = {Ticks(1, 1, 1), Ticks(1850, 6, 15), Ticks(2100, 12, 31), Ticks(9999, 12, 31)};
            // A backend without wide dates gets 1 March of 1999 to 2002 instead, picked by i % 4.
            b.AppendInt(ctx.HasWideDates() ? v[i % 4] : Ticks(1999 + static_cast<int>(i % 4), 3, 1));
            break;
        }
        case ColumnKind::Time: {
            // Two values are times of day on 1899-12-30. The raw 1000 ticks is 100 µs and falls
            // below a coarse resolution. With a 1 ms resolution (10'000 ticks), the 9'999'999
            // fraction must come back as 9'990'000.
            const std::int64_t v[] = {0, Ticks(1899, 12, 30, 23, 59, 59, 9'999'999),
                                      Ticks(1899, 12, 30, 12, 34, 56, 1'234'000), 1000};
            b.AppendInt(v[i % 4]);
            break;
        }
        case ColumnKind::TimeStamp: {
            // 1700, a half second on the day before 1899-12-30, a leap day, and the last
            // millisecond of 9999. The narrow fallback keeps only the leap day without a fraction.
            const std::int64_t v[] = {Ticks(1700, 1, 1), Ticks(1899, 12, 29, 23, 59, 59, 5'000'000),
                                      Ticks(2040, 2, 29, 13, 14, 15, 1'234'000),
                                      Ticks(9999, 12, 31, 23, 59, 59, 9'999'000)};
            b.AppendInt(ctx.HasWideDates() ? v[i % 4] : Ticks(2040, 2, 29, 13, 14, 15));
            break;
        }
        case ColumnKind::Memo: {
            // A text of 1000 repeats tests long memo values, and the last case tests that CR LF
            // and LF are kept as written.
            const std::string v[] = {"", Repeat("Длинный текст мемо. ", 1000), "short memo",
                                     "Многострочный\r\nтекст\n"};
            b.AppendBytes(v[i % 4]);
            break;
        }
        case ColumnKind::Blob: {
            // Every byte value 0 to 255, 100000 pseudo-random bytes, and three zero bytes. The
            // length argument keeps all three NULs; a plain literal would give an empty string.
            std::string all(256, '\0');
            for (int c = 0; c < 256; ++c) all[static_cast<std::size_t>(c)] = static_cast<char>(c);
            const std::string v[] = {"", all, Bytes(100000, 7), std::string("\0\0\0", 3)};
            b.AppendBytes(v[i % 4]);
            break;
        }
        case ColumnKind::Boolean:
            // Even indexes write true (1), odd ones false (0).
            b.AppendInt(i % 2 == 0 ? 1 : 0);
            break;
    }
}

// Buffer storage of a parameter column. Decimal, FixedChar, VarChar and Memo fall to Text through
// the default branch, matching AppendBytes in AppendCase.
Storage StorageOfKind(ColumnKind kind) {
    switch (kind) {
        case ColumnKind::Int16: case ColumnKind::Int32: case ColumnKind::Int64: case ColumnKind::Boolean:
            return Storage::Int64;
        case ColumnKind::Double:
            return Storage::Double;
        case ColumnKind::Date: case ColumnKind::Time: case ColumnKind::TimeStamp:
            return Storage::DateTime;
        case ColumnKind::Blob:
            return Storage::Bytes;
        default:
            return Storage::Text;
    }
}

// Declared parameter type for each kind. The final ftUnknown is reached only by a value outside
// the enumeration.
TFieldType ParamTypeOfKind(ColumnKind kind) {
    switch (kind) {
        case ColumnKind::Int16: return ftSmallint;
        case ColumnKind::Int32: return ftInteger;
        case ColumnKind::Int64: return ftLargeint;
        case ColumnKind::Decimal: return ftBCD;
        case ColumnKind::Double: return ftFloat;
        case ColumnKind::FixedChar: return ftFixedChar;
        case ColumnKind::VarChar: return ftString;
        case ColumnKind::Date: return ftDate;
        case ColumnKind::Time: return ftTime;
        case ColumnKind::TimeStamp: return ftTimeStamp;
        case ColumnKind::Memo: return ftMemo;
        case ColumnKind::Blob: return ftBlob;
        case ColumnKind::Boolean: return ftBoolean;
    }
    return ftUnknown;
}

// Compares one read cell with the value written, exactly; date-times at the
// backend's resolution (kept ticks are the written ones cut down to it).
void ExpectSameCell(const ColumnBuffer& want, std::size_t w, const ColumnBuffer& got, std::size_t g,
                    const std::string& where, std::int64_t tickResolution = 1) {
    // An ASSERT here returns only from this helper. A null mismatch therefore skips the value
    // check for this cell, and the caller goes on.
    ASSERT_EQ(want.IsNull(w), got.IsNull(g)) << where;
    if (want.IsNull(w)) return;
    // Switches on the written storage. The read side goes through ValueAsInt, so integers and
    // date-times may come back in another storage.
    switch (want.Kind()) {
        case Storage::Int64:
            EXPECT_EQ(ValueAsInt(got, g), want.Int(w)) << where;
            break;
        case Storage::DateTime: {
            const std::int64_t t = want.Int(w);
            // Floors the written ticks to a multiple of the resolution, also below zero. For t =
            // 9'999'999 and resolution 10'000 the cut is 9'990'000. For t = -15 and resolution 10:
            // -15 % 10 is -5, (-5 + 10) % 10 is 5, so the cut is -20.
            const std::int64_t cut = t - ((t % tickResolution) + tickResolution) % tickResolution;
            EXPECT_EQ(ValueAsInt(got, g), cut) << where << ": " << FormatTicks(t);
            break;
        }
        case Storage::Double: {
            // Doubles must come back as doubles and are compared by their bytes, so -0.0 differs
            // from 0.0 and any rounding fails.
            ASSERT_EQ(got.Kind(), Storage::Double) << where;
            const double a = want.Double(w), b = got.Double(g);
            EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << where << ": " << FormatDouble(a) << " != " << FormatDouble(b);
            break;
        }
        case Storage::Text:
        case Storage::Bytes:
            // Text and binary must match byte for byte, including length.
            EXPECT_EQ(got.Bytes(g), want.Bytes(w)) << where;
            break;
    }
}

}  // namespace

// Each case builds a fresh context from the factory. BackendUnavailable turns into a skip, and the
// test body does not run. Any other exception propagates to gtest.
void DriverConformance::SetUp() {
    try {
        ctx_ = GetParam().Make();
    } catch (const trovix::test::BackendUnavailable& e) {
        GTEST_SKIP() << e.what();
    }
}

// Drops the context so the next case starts from a new one made in SetUp.
void DriverConformance::TearDown() { ctx_.reset(); }

// Expects the count query to yield exactly one row within a fetch of up to 10, and returns its
// first cell.
std::int64_t DriverConformance::Count(const std::string& table) {
    auto cur = C().OpenCursor("SELECT COUNT(*) FROM " + table);
    Block b;
    EXPECT_EQ(cur->Fetch(b, 10), 1u);
    return ValueAsInt(b.Data[0], 0);
}

// Fetches in blocks of up to 1000 rows and copies them cell by cell into one block, so callers can
// index rows of the whole result.
Block DriverConformance::ReadAll(const std::string& sql, const CursorOptions& options) {
    auto cur = C().OpenCursor(sql, {}, options);
    Block all, part;
    while (cur->Fetch(part, 1000) > 0) {
        // Column descriptions come from the first non-empty block, set once.
        if (all.Columns.empty()) all.Reset(part.Columns);
        for (std::size_t c = 0; c < part.Data.size(); ++c)
            for (std::size_t r = 0; r < part.Rows(); ++r) {
                // Nulls, doubles and text or bytes get their own Append calls. Int64 and DateTime
                // storage both travel as integers.
                const ColumnBuffer& x = part.Data[c];
                if (x.IsNull(r))
                    all.Data[c].AppendNull();
                else if (x.Kind() == Storage::Double)
                    all.Data[c].AppendDouble(x.Double(r));
                else if (x.Kind() == Storage::Text || x.Kind() == Storage::Bytes)
                    all.Data[c].AppendBytes(x.Bytes(r));
                else
                    all.Data[c].AppendInt(x.Int(r));
            }
    }
    // An empty result still gets the cursor's column descriptions, so callers can check types and
    // column count.
    if (all.Columns.empty()) all.Reset(cur->Columns());
    // A fetch returning zero rows must leave the cursor at its end.
    EXPECT_TRUE(cur->Eof());
    return all;
}

TEST_P(DriverConformance, EveryTypeRoundTripsExactly) {
    std::vector<ColumnKind> kinds;
    // Builds one column per kind the backend can hold, named C0, C1 and so on in the order kept in
    // `kinds`.
    std::string ddl = "CREATE TABLE T_TYPES (ID INTEGER NOT NULL PRIMARY KEY";
    for (ColumnKind k : kAllKinds) {
        const std::string t = ctx_->TypeName(k);
        // An empty type name means the backend lacks the kind.
        if (t.empty()) continue;
        // The text cases hold Cyrillic, so a backend that cannot store it loses all three text
        // kinds.
        if (!ctx_->StoresCyrillic() && (k == ColumnKind::FixedChar || k == ColumnKind::VarChar || k == ColumnKind::Memo))
            continue;
        ddl += ", C" + std::to_string(kinds.size()) + " " + t;
        kinds.push_back(k);
    }
    ddl += ")";
    C().Execute(ddl);

    // 13 rows: every kind cycles through its cases, every column is null in
    // some rows, and the last row is null everywhere.
    const std::size_t rows = 13;
    // Parameter 0 is the ID, and column k's parameter sits at k + 1. Every parameter owns its
    // buffer.
    ParamList params;
    Param& id = params.Add("Val_ID");
    id.SetType(ftInteger);
    // Reset fixes the storage kind; the per-pass Clear calls below empty the buffers and keep it.
    id.Own().Reset(Storage::Int64);
    std::string sql = "INSERT INTO T_TYPES (ID";
    std::string values = ") VALUES (:Val_ID";
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        const std::string name = "Val_C" + std::to_string(k);
        sql += ", C" + std::to_string(k);
        values += ", :" + name;
        Param& p = params.Add(name);
        p.SetType(ParamTypeOfKind(kinds[k]));
        p.Own().Reset(StorageOfKind(kinds[k]));
    }
    sql += values + ")";

    for (std::size_t pass = 0; pass < 2; ++pass) {
        // Pass 0: one array execution; pass 1: one row per server call.
        C().SetArrayDmlSize(pass == 0 ? 2147483647 : 1);
        // Empties the table so pass 1 can reuse IDs 0 to 12 without key clashes.
        C().Execute("DELETE FROM T_TYPES");
        // Buffers are refilled each pass so both passes send identical rows.
        id.Own().Clear();
        for (std::size_t k = 0; k < kinds.size(); ++k) params.At(k + 1).Own().Clear();
        for (std::size_t r = 0; r < rows; ++r) {
            id.Own().AppendInt(static_cast<std::int64_t>(r));
            for (std::size_t k = 0; k < kinds.size(); ++k) {
                ColumnBuffer& b = params.At(k + 1).Own();
                // Column k is null where (r + k) % 6 == 5: for C0 that is rows 5 and 11, for C1
                // rows 4 and 10. Row 12 is null in every column. The shift makes nulls and cases
                // land on different rows per column.
                if (r == rows - 1 || (r + k) % 6 == 5)
                    b.AppendNull();
                else
                    AppendCase(*ctx_, kinds[k], r + k, b);
            }
        }
        // An INSERT of an array reports all 13 rows as affected.
        EXPECT_EQ(C().Execute(sql, params), static_cast<std::int64_t>(rows));

        // ORDER BY ID lines the read rows up with the parameter rows.
        const Block got = ReadAll("SELECT * FROM T_TYPES ORDER BY ID");
        ASSERT_EQ(got.Rows(), rows);
        ASSERT_EQ(got.Columns.size(), kinds.size() + 1);
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            const ColumnDesc& d = got.Columns[k + 1];
            // The reported field type must be the backend's expected code for the kind.
            EXPECT_EQ(d.Type, ctx_->ExpectedType(kinds[k]))
                << ctx_->TypeName(kinds[k]) << " came back as " << FieldTypeName(d.Type);
            // Every cell is compared with the value sent, with date-times cut to the backend's
            // resolution.
            for (std::size_t r = 0; r < rows; ++r)
                ExpectSameCell(params.At(k + 1).Values(), r, got.Data[k + 1], r,
                               "pass " + std::to_string(pass) + ", " + ctx_->TypeName(kinds[k]) + ", row " +
                                   std::to_string(r),
                               ctx_->TimeResolutionTicks());
        }
    }
}

// A parameter declared from the column's description (type, precision and
// scale) carries the decimal extremes and the smallest step exactly.
TEST_P(DriverConformance, DecimalsDeclaredFromTheColumnRoundTripExactly) {
    // The AMOUNT column uses the backend's decimal type.
    C().Execute("CREATE TABLE T_DEC (ID INTEGER NOT NULL PRIMARY KEY, AMOUNT " +
                ctx_->TypeName(ColumnKind::Decimal) + ")");
    const int scale = ctx_->DecimalScale();
    ColumnDesc amount;
    {
        // A query of the empty table gives the column description, precision and scale included,
        // and the cursor is closed within the block.
        auto cur = C().OpenCursor("SELECT AMOUNT FROM T_DEC");
        amount = cur->Columns().at(0);
        cur->Close();
    }
    // The scale read from the column must agree with what the context declares.
    EXPECT_EQ(amount.Scale, scale);
    EXPECT_GT(amount.Precision, 0);
    // The smallest step at the scale, negative: for scale 4 it is "-0.0001".
    const std::string step = "-0." + std::string(static_cast<std::size_t>(scale - 1), '0') + "1";
    // Normalized texts of both extremes, zero and the step are the exact strings expected back.
    const std::vector<std::string> values = {DecimalText("-" + ctx_->DecimalMax(), scale),
                                             DecimalText(ctx_->DecimalMax(), scale), DecimalText("0", scale),
                                             DecimalText(step, scale)};
    ParamList params;
    ColumnBuffer& ids = params.Add("Val_ID").Own();
    ids.Reset(Storage::Int64);
    Param& p = params.Add("Val_AMOUNT");
    // DeclareLike copies the column's type, precision and scale onto the parameter.
    p.DeclareLike(amount);
    EXPECT_EQ(p.Precision(), amount.Precision);
    EXPECT_EQ(p.Scale(), scale);
    ColumnBuffer& v = p.Own();
    // Values are bound as text, so the driver converts them to the declared decimal without going
    // through a double.
    v.Reset(Storage::Text);
    for (std::size_t i = 0; i < values.size(); ++i) {
        ids.AppendInt(static_cast<std::int64_t>(i));
        v.AppendBytes(values[i]);
    }
    // Four rows affected, one per value.
    EXPECT_EQ(C().Execute("INSERT INTO T_DEC (ID, AMOUNT) VALUES (:Val_ID, :Val_AMOUNT)", params), 4);

    auto cur = C().OpenCursor("SELECT AMOUNT FROM T_DEC ORDER BY ID");
    Block b;
    ASSERT_EQ(cur->Fetch(b, 10), values.size());
    // Read back as text, each value must equal the normalized input, scale and sign included.
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(ValueAsText(b.Data[0], i), values[i]) << i;
}

// Declared sizes must be reported in characters: 60 for the VARCHAR and 10 for the CHAR, whatever
// the bytes per character.
TEST_P(DriverConformance, TextSizesAreCharacters) {
    C().Execute("CREATE TABLE T_SIZES (A " + ctx_->TypeName(ColumnKind::VarChar) + ", B " +
                ctx_->TypeName(ColumnKind::FixedChar) + ")");
    auto cur = C().OpenCursor("SELECT A, B FROM T_SIZES");
    ASSERT_EQ(cur->Columns().size(), 2u);
    EXPECT_EQ(cur->Columns()[0].Size, 60);
    EXPECT_EQ(cur->Columns()[1].Size, 10);
    // Backends that fold unquoted names to lower case report them so.
    EXPECT_EQ(UpperAscii(cur->Columns()[0].Name), "A");
}

TEST_P(DriverConformance, ArrayExecutionCarriesLargeBlocksWithBlobs) {
    // 2500 rows with NULLs and blobs up to 40000 bytes test one array execution of a large block.
    C().Execute("CREATE TABLE T_BLOCK (ID INTEGER NOT NULL PRIMARY KEY, NAME " + ctx_->TypeName(ColumnKind::VarChar) +
                ", DATA " + ctx_->TypeName(ColumnKind::Blob) + ", NOTE " + ctx_->TypeName(ColumnKind::Memo) + ")");
    // The rows sit in "source" buffers and are bound by reference, as a
    // transfer binds a fetched block.
    const std::size_t rows = 2500;
    // Cycle of six blob sizes, from empty to 40000 bytes.
    const std::size_t blobSizes[] = {0, 10, 2000, 9000, 40000, 300};
    // Source buffers outside any parameter; they must live as long as `params` refers to them.
    ColumnBuffer ids(Storage::Int64), names(Storage::Text), data(Storage::Bytes), notes(Storage::Text);
    for (std::size_t r = 0; r < rows; ++r) {
        ids.AppendInt(static_cast<std::int64_t>(r));
        names.AppendBytes("Строка " + std::to_string(r));
        // DATA is null on rows 3, 10, 17 and so on.
        if (r % 7 == 3)
            data.AppendNull();
        else
            data.AppendBytes(Bytes(blobSizes[r % 6], static_cast<unsigned>(r)));
        // NOTE is null where r % 5 == 1. Other rows get r % 500 repeats, so row 0 holds an empty
        // but non-null text.
        if (r % 5 == 1)
            notes.AppendNull();
        else
            notes.AppendBytes(Repeat("примечание ", r % 500));
    }
    ParamList params;
    // Refer binds the parameter to the local buffer by pointer instead of copying it.
    params.Add("Val_ID").Refer(&ids);
    params.Add("Val_NAME").Refer(&names);
    params.Add("Val_DATA").Refer(&data);
    params.Add("Val_NOTE").Refer(&notes);
    // Only DATA and NOTE get explicit types; ID and NAME are left to the driver.
    params.At(2).SetType(ftBlob);
    params.At(3).SetType(ftMemo);
    // All 2500 rows go out in one Execute and must all count as affected.
    EXPECT_EQ(C().Execute("INSERT INTO T_BLOCK (ID, NAME, DATA, NOTE) VALUES (:Val_ID, :Val_NAME, :Val_DATA, :Val_NOTE)",
                          params),
              static_cast<std::int64_t>(rows));

    const Block got = ReadAll("SELECT ID, NAME, DATA, NOTE FROM T_BLOCK ORDER BY ID");
    ASSERT_EQ(got.Rows(), rows);
    for (std::size_t r = 0; r < rows; ++r) {
        ExpectSameCell(ids, r, got.Data[0], r, "id " + std::to_string(r));
        ExpectSameCell(names, r, got.Data[1], r, "name " + std::to_string(r));
        ExpectSameCell(data, r, got.Data[2], r, "data " + std::to_string(r));
        ExpectSameCell(notes, r, got.Data[3], r, "note " + std::to_string(r));
        // Stops comparing after the first row with any failure, so one mismatch does not print
        // thousands of messages.
        if (HasFailure()) break;
    }

    // An offset and a row count pick a part of the arrays.
    C().Execute("DELETE FROM T_BLOCK");
    // A count of 300 from offset 1000 sends array rows 1000 to 1299, the same bound buffers, now
    // partly.
    EXPECT_EQ(C().Execute("INSERT INTO T_BLOCK (ID, NAME, DATA, NOTE) VALUES (:Val_ID, :Val_NAME, :Val_DATA, :Val_NOTE)",
                          params, 300, 1000),
              300);
    // The inserted IDs must be exactly that range.
    const Block part = ReadAll("SELECT MIN(ID), MAX(ID), COUNT(*) FROM T_BLOCK");
    // MIN must be the offset.
    EXPECT_EQ(ValueAsInt(part.Data[0], 0), 1000);
    EXPECT_EQ(ValueAsInt(part.Data[1], 0), 1299);
    EXPECT_EQ(ValueAsInt(part.Data[2], 0), 300);
}

TEST_P(DriverConformance, FailingRowRollsBackTheWholeArrayExecution) {
    // Three columns with a blob test a failure in the middle of an array that carries large
    // values.
    C().Execute("CREATE TABLE T_FAIL (ID INTEGER NOT NULL PRIMARY KEY, N " + ctx_->TypeName(ColumnKind::Int32) +
                ", DATA " + ctx_->TypeName(ColumnKind::Blob) + ")");
    const std::size_t rows = 600;
    ParamList params;
    ColumnBuffer& ids = params.Add("Val_ID").Own();
    ids.Reset(Storage::Int64);
    ColumnBuffer& ns = params.Add("Val_N").Own();
    // N is sent as text, so the driver must convert it to the integer column.
    ns.Reset(Storage::Text);
    ColumnBuffer& data = params.Add("Val_DATA").Own();
    data.Reset(Storage::Bytes);
    for (std::size_t r = 0; r < rows; ++r) {
        // Row 437 repeats row 12's key, so the array fails on row 437.
        ids.AppendInt(r == 437 ? 12 : static_cast<std::int64_t>(r));  // row 437 repeats row 12's key
        ns.AppendBytes(std::to_string(r));
        // Every third row carries a 20000-byte blob and the rest 50 bytes.
        data.AppendBytes(Bytes(r % 3 == 0 ? 20000 : 50, static_cast<unsigned>(r)));
    }
    const std::string sql = "INSERT INTO T_FAIL (ID, N, DATA) VALUES (:Val_ID, :Val_N, :Val_DATA)";

    // Under auto-commit nothing stays.
    try {
        // Under auto-commit the whole array must be undone, not only the failing row.
        C().Execute(sql, params);
        FAIL() << "the duplicate key was accepted";
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()), "");
        EXPECT_EQ(e.Category(), DbErrorCategory::ConstraintViolation) << e.what();
        // Only backends that can name the failing row are held to it.
        if (ctx_->ReportsFailedRow()) {
            EXPECT_EQ(e.FailedRow(), 437) << e.what();
        }
    }
    EXPECT_EQ(Count("T_FAIL"), 0);
    // The failing row is named by its place in the parameter arrays.
    try {
        // With count 500 and offset 10 both rows 12 and 437 are sent. FailedRow is the array index
        // 437, not 427 inside the sent slice.
        C().Execute(sql, params, 500, 10);  // rows 10 to 509
        FAIL() << "the duplicate key was accepted";
    } catch (const DbError& e) {
        if (ctx_->ReportsFailedRow()) {
            EXPECT_EQ(e.FailedRow(), 437) << e.what();
        }
    }
    EXPECT_EQ(Count("T_FAIL"), 0);
    // Sent in server calls of 100 rows, row 437 clashes with a row of the
    // execution's first call, whose rows the failing call does not carry.
    C().SetArrayDmlSize(100);
    // Calls of 100 rows put row 12 in the first call (0 to 99) and row 437 in the fifth (400 to
    // 499). The earlier calls' rows must vanish too.
    try {
        C().Execute(sql, params);
        ADD_FAILURE() << "the duplicate key was accepted";
    } catch (const DbError& e) {
        EXPECT_EQ(e.Category(), DbErrorCategory::ConstraintViolation) << e.what();
        if (ctx_->ReportsFailedRow()) {
            EXPECT_EQ(e.FailedRow(), 437) << e.what();
        }
    }
    // Back to unlimited rows per call, so later executions go out in one call again.
    C().SetArrayDmlSize(2147483647);
    EXPECT_EQ(Count("T_FAIL"), 0);

    // A value the column cannot take fails before anything reaches the server.
    ids.Clear();
    // Only IDs and N are refilled; DATA keeps its 600 entries, one per row.
    ns.Clear();
    for (std::size_t r = 0; r < rows; ++r) {
        ids.AppendInt(static_cast<std::int64_t>(r));
        // Row 77's text is no number, so converting it for the INT column fails in the driver.
        ns.AppendBytes(r == 77 ? "seventy-seven" : std::to_string(r));
    }
    try {
        C().Execute(sql, params);
        FAIL() << "a text that is no number was accepted";
    } catch (const DbError& e) {
        // The driver itself names row 77, so this holds whether or not the backend reports failed
        // rows. The message must quote the bad value.
        EXPECT_EQ(e.FailedRow(), 77) << e.what();
        EXPECT_NE(std::string(e.what()).find("seventy-seven"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Count("T_FAIL"), 0);

    // Inside an explicit transaction the caller rolls back; rows of earlier
    // statements go with it, the failed execution left nothing of its own.
    C().StartTransaction();
    // A one-row parameter list built from scalar setters.
    ParamList one;
    one.Add("Val_ID").SetInt(100000);
    one.Add("Val_N").SetInt(1);
    // The null is given a blob type, so the driver knows how to bind it.
    one.Add("Val_DATA").SetNull(ftBlob);
    EXPECT_EQ(C().Execute(sql, one), 1);
    ns.Clear();
    ids.Clear();
    for (std::size_t r = 0; r < rows; ++r) {
        // Row 500 repeats the key 100000 inserted just before in this transaction.
        ids.AppendInt(r == 500 ? 100000 : static_cast<std::int64_t>(r));
        ns.AppendBytes(std::to_string(r));
    }
    // The array fails on the duplicate, yet the transaction must stay open for the caller.
    EXPECT_THROW(C().Execute(sql, params), DbError);
    EXPECT_TRUE(C().InTransaction());
    {
        // Inside the transaction only the single earlier row is seen; the failed array left no row
        // behind.
        auto cur = C().OpenCursor("SELECT COUNT(*) FROM T_FAIL");
        Block b;
        cur->Fetch(b, 1);
        EXPECT_EQ(ValueAsInt(b.Data[0], 0), 1);
    }
    // Rolling back removes the earlier row too and ends the transaction.
    C().Rollback();
    EXPECT_FALSE(C().InTransaction());
    EXPECT_EQ(Count("T_FAIL"), 0);
}

TEST_P(DriverConformance, ExplicitTransactionsCommitAndRollBack) {
    C().Execute("CREATE TABLE T_TX (ID INTEGER)");
    // A second connection shows what other sessions see.
    auto other = ctx_->OpenAnother();
    // Counts rows as seen through the given connection, from one fetched row.
    auto count = [&](Connection& c) {
        auto cur = c.OpenCursor("SELECT COUNT(*) FROM T_TX");
        Block b;
        cur->Fetch(b, 1);
        return ValueAsInt(b.Data[0], 0);
    };
    EXPECT_FALSE(C().InTransaction());
    C().StartTransaction();
    EXPECT_TRUE(C().InTransaction());
    C().Execute("INSERT INTO T_TX VALUES (1)");
    EXPECT_EQ(count(C()), 1);
    // An uncommitted insert is visible to its own connection only.
    EXPECT_EQ(count(*other), 0);
    C().Rollback();
    // After Rollback the row is gone for its own connection as well.
    EXPECT_EQ(count(C()), 0);

    C().StartTransaction();
    C().Execute("INSERT INTO T_TX VALUES (2)");
    C().Commit();
    EXPECT_FALSE(C().InTransaction());
    // A commit ends the transaction and makes the row visible to the other connection.
    EXPECT_EQ(count(*other), 1);

    // Auto-commit: visible to others at once.
    C().Execute("INSERT INTO T_TX VALUES (3)");
    // Without a transaction the insert is committed at once.
    EXPECT_EQ(count(*other), 2);
}

TEST_P(DriverConformance, CursorsReadInBlocksUntilEof) {
    C().Execute("CREATE TABLE T_CUR (ID INTEGER)");
    ParamList params;
    ColumnBuffer& ids = params.Add("Val_ID").Own();
    ids.Reset(Storage::Int64);
    // IDs 0 to 49 are inserted by one array execution below.
    for (int i = 0; i < 50; ++i) ids.AppendInt(i);
    C().Execute("INSERT INTO T_CUR VALUES (:Val_ID)", params);

    auto cur = C().OpenCursor("SELECT ID FROM T_CUR ORDER BY ID");
    Block b;
    std::vector<std::size_t> sizes;
    std::int64_t next = 0;
    // Fetch returns the rows it put in `b`, so the loop ends on the first empty fetch.
    while (std::size_t n = cur->Fetch(b, 7)) {
        sizes.push_back(n);
        for (std::size_t r = 0; r < b.Rows(); ++r) EXPECT_EQ(b.Data[0].Int(r), next++);
    }
    // 50 rows in blocks of 7: seven full blocks and one of 1.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{7, 7, 7, 7, 7, 7, 7, 1}));
    EXPECT_TRUE(cur->Eof());
    // Fetching past the end returns 0 and leaves the block empty.
    EXPECT_EQ(cur->Fetch(b, 7), 0u);
    EXPECT_EQ(b.Rows(), 0u);
    cur->Close();
    // A second Close is allowed.
    cur->Close();
    // Fetching from a closed cursor throws.
    EXPECT_THROW(cur->Fetch(b, 7), DbError);
}

// A block ends by the bytes of its values too: uniform rows fill it up to
// the limit, an odd large row ends it past the limit by less than its own
// size, and every row still arrives once, in order.
TEST_P(DriverConformance, CursorBlocksEndByTheirBytes) {
    C().Execute("CREATE TABLE T_BYTES (ID INTEGER NOT NULL PRIMARY KEY, DATA " + ctx_->TypeName(ColumnKind::Blob) +
                ")");
    // Rows of 100000 bytes, one of 700000, and a block limit of 350000 bytes.
    constexpr std::size_t kRow = 100000, kLarge = 700000, kLimit = 350000;
    ParamList params;
    ColumnBuffer& ids = params.Add("Val_ID").Own();
    ColumnBuffer& data = params.Add("Val_DATA").Own();
    ids.Reset(Storage::Int64);
    data.Reset(Storage::Bytes);
    params.At(1).SetType(ftBlob);
    std::vector<std::size_t> sizes;
    for (int i = 0; i < 12; ++i) {
        // Row 4 is the single large row.
        sizes.push_back(i == 4 ? kLarge : kRow);
        ids.AppendInt(i);
        data.AppendBytes(Bytes(sizes.back(), static_cast<unsigned>(i)));
    }
    C().Execute("INSERT INTO T_BYTES (ID, DATA) VALUES (:Val_ID, :Val_DATA)", params);

    CursorOptions options;
    // MaxBlockBytes limits each block by data size, while the row limit of 1000 is never reached.
    options.MaxBlockBytes = kLimit;
    auto cur = C().OpenCursor("SELECT ID, DATA FROM T_BYTES ORDER BY ID", {}, options);
    Block b;
    std::vector<std::size_t> blocks;
    std::int64_t next = 0;
    while (std::size_t n = cur->Fetch(b, 1000)) {
        blocks.push_back(n);
        for (std::size_t r = 0; r < n; ++r, ++next) {
            EXPECT_EQ(ValueAsInt(b.Data[0], r), next);
            // Each read blob is compared with the source row at its absolute index `next`, which
            // runs on across blocks.
            ExpectSameCell(data, static_cast<std::size_t>(next), b.Data[1], r, "row " + std::to_string(next));
        }
        // Without its last row, a block must be below the limit. The first block's three rows give
        // 200000 blob bytes after dropping the last, under 350000.
        const std::size_t last = b.Data[1].Bytes(n - 1).size();
        EXPECT_LT(b.DataBytes() - last, kLimit) << "block " << blocks.size() << " was full before its last row";
    }
    EXPECT_EQ(next, 12);
    // Three rows of 100 KB fit in 350 KB, a fourth would not.
    ASSERT_FALSE(blocks.empty());
    // Three uniform rows hold 300000 bytes, and a fourth would pass 350000, so the first block has
    // 3.
    EXPECT_EQ(blocks.front(), 3u);
    // Twelve rows at three per uniform block give at least four blocks, whatever the large row
    // does.
    EXPECT_GE(blocks.size(), 4u);
}

TEST_P(DriverConformance, NamedParametersRepeatAndMustBeGiven) {
    C().Execute("CREATE TABLE T_NP (ID INTEGER, NAME " + ctx_->TypeName(ColumnKind::VarChar) + ")");
    C().Execute("INSERT INTO T_NP VALUES (1, 'one')");
    C().Execute("INSERT INTO T_NP VALUES (2, 'two')");
    C().Execute("INSERT INTO T_NP VALUES (3, 'three')");
    ParamList p;
    // One value for :P serves both of its uses, so the query matches IDs 1 and 2.
    p.Add("P").SetInt(1, ftInteger);
    auto cur = C().OpenCursor("SELECT NAME FROM T_NP WHERE ID = :P OR ID = :P + 1 ORDER BY ID", p);
    Block b;
    ASSERT_EQ(cur->Fetch(b, 10), 2u);
    EXPECT_EQ(b.Data[0].Bytes(0), "one");
    EXPECT_EQ(b.Data[0].Bytes(1), "two");
    try {
        // A name with no parameter must raise an error whose message names it.
        C().OpenCursor("SELECT NAME FROM T_NP WHERE ID = :Missing", p);
        FAIL() << "a missing parameter was not noticed";
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find("Missing"), std::string::npos) << e.what();
    }
}

TEST_P(DriverConformance, TableNamesListUserTablesInOrder) {
    // B_TAB is created first, so the sorted result shows the list is ordered by name and not by
    // creation.
    C().Execute("CREATE TABLE B_TAB (ID INTEGER)");
    C().Execute("CREATE TABLE A_TAB (ID INTEGER)");
    C().Execute("CREATE VIEW V_A AS SELECT ID FROM A_TAB");
    // Backends that fold unquoted names to lower case report them so.
    auto upper = [](std::vector<std::string> names) {
        for (std::string& n : names) n = UpperAscii(n);
        return names;
    };
    // By default views are listed with tables.
    EXPECT_EQ(upper(C().GetTableNames()), (std::vector<std::string>{"A_TAB", "B_TAB", "V_A"}));
    TableListOptions noViews;
    // With Views off only the two tables remain.
    noViews.Views = false;
    EXPECT_EQ(upper(C().GetTableNames(noViews)), (std::vector<std::string>{"A_TAB", "B_TAB"}));
}

TEST_P(DriverConformance, TypeMappingRulesConvertTheValues) {
    C().Execute("CREATE TABLE T_MAP (ID INTEGER, D " + ctx_->TypeName(ColumnKind::Decimal) + ", S " +
                ctx_->TypeName(ColumnKind::Int16) + ")");
    // The second row holds NULLs to test that mapping keeps them.
    C().Execute("INSERT INTO T_MAP VALUES (1, 12.5, 7)");
    C().Execute("INSERT INTO T_MAP VALUES (2, NULL, NULL)");
    // A cursor without rules gives the columns' source types, which the rules below must match.
    auto plain = C().OpenCursor("SELECT D, S FROM T_MAP");
    const ColumnDesc decimal = plain->Columns()[0];
    const ColumnDesc smallint = plain->Columns()[1];
    plain->Close();

    CursorOptions options;
    // One rule maps the decimal's source type to dtDouble and the other maps the smallint's to
    // dtInt32.
    options.MapRules.push_back({decimal.SourceType, 0, -1, 0, -1, DataType::dtDouble});
    options.MapRules.push_back({smallint.SourceType, 0, 0, -1, -1, DataType::dtInt32});
    const Block b = ReadAll("SELECT D, S FROM T_MAP ORDER BY ID", options);
    ASSERT_EQ(b.Rows(), 2u);
    // The mapped columns must report the field types of their targets, and the source type must
    // follow the rule.
    EXPECT_EQ(b.Columns[0].Type, ftFloat);
    EXPECT_EQ(b.Columns[1].Type, ftInteger);
    EXPECT_EQ(b.Columns[0].SourceType, DataType::dtDouble);
    ASSERT_EQ(b.Data[0].Kind(), Storage::Double);
    // 12.5 is exact in binary, so the mapped double can be compared with ==.
    EXPECT_EQ(b.Data[0].Double(0), 12.5);
    EXPECT_EQ(b.Data[1].Int(0), 7);
    // NULLs stay NULL through the mapping.
    EXPECT_TRUE(b.Data[0].IsNull(1));
    EXPECT_TRUE(b.Data[1].IsNull(1));
}

TEST_P(DriverConformance, ServerErrorsCarryTheServersMessage) {
    try {
        // Misspelled SQL must fail on the server.
        C().Execute("SELEC 1 FROM NOWHERE");
        FAIL() << "a syntax error was accepted";
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()), "");
        // A server error carries a nonzero native code and a five-character SQLSTATE.
        EXPECT_NE(e.NativeCode(), 0);
        EXPECT_EQ(e.SqlState().size(), 5u) << e.SqlState();
    }
    // The failed statement leaves the connection open and no transaction started.
    EXPECT_TRUE(C().Connected());
    EXPECT_FALSE(C().InTransaction());
}

// Callers decide by the category the driver sets from its codes, never by
// the server's wording.
TEST_P(DriverConformance, ErrorsCarryTheirCategory) {
    const std::string i32 = ctx_->TypeName(ColumnKind::Int32);
    // The parent table gives the foreign key something to reference.
    C().Execute("CREATE TABLE T_PARENT (ID " + i32 + " NOT NULL PRIMARY KEY)");
    // T_CHILD has a foreign key, a CHECK, a NOT NULL and a UNIQUE column, so each case below
    // breaks exactly one rule.
    C().Execute("CREATE TABLE T_CHILD (ID " + i32 + " NOT NULL PRIMARY KEY, PARENT_ID " + i32 +
                " REFERENCES T_PARENT (ID), N " + i32 + " NOT NULL CHECK (N >= 0), CODE " + i32 +
                " UNIQUE)");
    C().Execute("INSERT INTO T_PARENT (ID) VALUES (1)");
    // Child row 1 holds code 7 and references parent 1, setting up the duplicate and
    // referenced-parent cases.
    C().Execute("INSERT INTO T_CHILD (ID, PARENT_ID, N, CODE) VALUES (1, 1, 0, 7)");
    // Each case inserts with an unused ID or leaves CODE null, so it fails for its named reason
    // only.
    const struct {
        const char* What;
        const char* Sql;
        DbErrorCategory Category;
    } cases[] = {
        {"duplicate primary key", "INSERT INTO T_CHILD (ID, PARENT_ID, N) VALUES (1, 1, 0)",
         DbErrorCategory::ConstraintViolation},
        {"duplicate unique value", "INSERT INTO T_CHILD (ID, PARENT_ID, N, CODE) VALUES (2, 1, 0, 7)",
         DbErrorCategory::ConstraintViolation},
        {"missing parent", "INSERT INTO T_CHILD (ID, PARENT_ID, N) VALUES (3, 99, 0)",
         DbErrorCategory::ConstraintViolation},
        {"referenced parent", "DELETE FROM T_PARENT", DbErrorCategory::ConstraintViolation},
        {"check", "INSERT INTO T_CHILD (ID, PARENT_ID, N) VALUES (4, 1, -5)", DbErrorCategory::ConstraintViolation},
        {"not null", "INSERT INTO T_CHILD (ID, PARENT_ID, N) VALUES (5, 1, NULL)",
         DbErrorCategory::ConstraintViolation},
        {"syntax", "SELEC 1 FROM NOWHERE", DbErrorCategory::Other},
        {"unknown table", "INSERT INTO T_NOWHERE (ID) VALUES (1)", DbErrorCategory::Other},
    };
    for (const auto& c : cases) {
        // Labels any failure with the case's name.
        SCOPED_TRACE(c.What);
        try {
            C().Execute(c.Sql);
            ADD_FAILURE() << "accepted: " << c.Sql;
        } catch (const DbError& e) {
            // Categories are compared by name so a failure prints readable values.
            EXPECT_EQ(CategoryName(e.Category()), CategoryName(c.Category)) << e.what();
        }
    }
    // None of the failing statements may drop the connection.
    EXPECT_TRUE(C().Connected());
}

// Lets the binary run when no test file instantiates the suite, instead of gtest reporting the
// suite as uninstantiated.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DriverConformance);
