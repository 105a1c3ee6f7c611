/*
 * Converts one slot of a ColumnBuffer between its storages and formats and parses scaled decimals.
 * Each ValueAs* function returns a zero value for a null slot, then switches on the buffer's
 * storage kind, trimming and parsing text. Failures go through Fail, which throws DbError quoting
 * at most 60 characters. AppendConverted chooses the reader by the destination's storage.
 */
#include "db/ValueConvert.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "db/DateTime.h"
#include "db/DbError.h"
#include "platform/Text.h"

namespace trovix::db {

namespace {
[[noreturn]] void Fail(std::string_view value, const char* wanted) {
    std::string shown(value.substr(0, 60));
    throw DbError("'" + shown + "' is not a valid " + wanted + " value");
}
}  // namespace

std::string FormatDouble(double value) {
    char buf[64];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
    // With no precision given, to_chars writes the shortest text that reads back to the same
    // double.
    if (ec != std::errc()) return "0";
    return std::string(buf, ptr);
}

std::string FormatScaled(std::int64_t unscaled, int scale) {
    if (scale <= 0) {
        std::string s = std::to_string(unscaled);
        // A zero or negative scale counts in tens: unscaled 12 with scale -2 gives "1200", and
        // zero stays "0" with no zeros appended.
        for (int i = 0; i < -scale && unscaled != 0; ++i) s += '0';
        return s;
    }
    const bool negative = unscaled < 0;
    // Work on the magnitude as unsigned so that INT64_MIN is handled.
    std::uint64_t mag = negative ? 0 - static_cast<std::uint64_t>(unscaled)
                                 : static_cast<std::uint64_t>(unscaled);
    std::string digits = std::to_string(mag);
    // Pads so that at least one digit comes before the point: 5 with scale 3 becomes "0005", then
    // "0.005".
    if (digits.size() <= static_cast<std::size_t>(scale))
        digits.insert(0, static_cast<std::size_t>(scale) + 1 - digits.size(), '0');
    digits.insert(digits.size() - static_cast<std::size_t>(scale), 1, '.');
    return negative ? "-" + digits : digits;
}

bool ParseScaled(std::string_view text, int scale, std::int64_t& unscaled) {
    text = Trim(text);
    if (text.empty()) return false;
    bool negative = false;
    std::size_t i = 0;
    if (text[0] == '-' || text[0] == '+') {
        negative = text[0] == '-';
        ++i;
    }
    // Accept exponent forms through double parsing when they appear.
    if (text.find_first_of("eE") != std::string_view::npos) {
        double d = 0;
        auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
        if (ec != std::errc() || p != text.data() + text.size()) return false;
        // Rounding goes through the double, so "1.5e2" at scale 2 gives 15000, and digits beyond a
        // double's precision are lost.
        const double scaled = std::round(d * std::pow(10.0, scale));
        // The negated comparison also rejects NaN, and 9.2e18 stays inside int64's range, so the
        // cast is defined.
        if (!(std::fabs(scaled) < 9.2e18)) return false;
        unscaled = static_cast<std::int64_t>(scaled);
        return true;
    }
    unsigned __int128 acc = 0;
    int fracDigits = 0;
    bool seenDot = false, any = false;
    int roundDigit = -1;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        // Either '.' or ',' is the decimal separator, but only one may appear.
        if (c == '.' || c == ',') {
            if (seenDot) return false;
            seenDot = true;
            continue;
        }
        if (c < '0' || c > '9') return false;
        any = true;
        // Digits beyond the scale are not accumulated; only the first of them is kept, for
        // rounding. "1.2349" at scale 2 reads 123 with round digit 4.
        if (seenDot && fracDigits >= scale) {
            if (roundDigit < 0) roundDigit = c - '0';
            continue;
        }
        acc = acc * 10 + static_cast<unsigned>(c - '0');
        if (seenDot) ++fracDigits;
        // Stops once the value passes 2^64, long before the 128-bit accumulator could overflow;
        // the exact int64 range is checked after the loop.
        if (acc > (static_cast<unsigned __int128>(1) << 64)) return false;
    }
    if (!any) return false;
    // Fills in the missing fraction digits: "1.5" at scale 3 reads 15 with one fraction digit and
    // becomes 1500.
    for (; fracDigits < scale; ++fracDigits) acc *= 10;
    // Rounds the magnitude up, so halves go away from zero for either sign: "-0.125" at scale 2
    // reads 12 with round digit 5 and gives -13.
    if (roundDigit >= 5) acc += 1;
    // A negative result may reach one more than INT64_MAX, which is INT64_MIN.
    const unsigned __int128 limit =
        negative ? static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max()) + 1
                 : static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max());
    if (acc > limit) return false;
    unscaled = negative ? static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(acc))
                        : static_cast<std::int64_t>(acc);
    return true;
}

std::string ValueAsText(const ColumnBuffer& v, std::size_t row, TFieldType type) {
    if (v.IsNull(row)) return {};
    switch (v.Kind()) {
        case Storage::Int64:
            // Booleans are kept in Int64 storage; only the type ftBoolean turns them into words.
            if (type == ftBoolean) return v.Int(row) != 0 ? "True" : "False";
            return std::to_string(v.Int(row));
        case Storage::Double:
            return FormatDouble(v.Double(row));
        case Storage::DateTime:
            return FormatTicks(v.Int(row), type == ftDate, type == ftTime);
        case Storage::Text:
        case Storage::Bytes:
            return std::string(v.Bytes(row));
    }
    return {};
}

std::int64_t ValueAsInt(const ColumnBuffer& v, std::size_t row) {
    if (v.IsNull(row)) return 0;
    switch (v.Kind()) {
        case Storage::Int64:
        case Storage::DateTime:
            return v.Int(row);
        case Storage::Double: {
            const double d = std::round(v.Double(row));
            // Rejects NaN, infinities and magnitudes the cast could not hold; 2.5 rounds to 3.
            if (!(std::fabs(d) < 9.2e18)) Fail(FormatDouble(v.Double(row)), "integer");
            return static_cast<std::int64_t>(d);
        }
        case Storage::Text:
        case Storage::Bytes: {
            const std::string_view t = Trim(v.Bytes(row));
            long long r = 0;
            // When ParseInt64 rejects the text, it is read as a decimal rounded at scale 0 ("12.5"
            // gives 13), then as a true/false word.
            if (ParseInt64(t, r)) return r;
            std::int64_t scaled = 0;
            if (ParseScaled(t, 0, scaled)) return scaled;
            if (IEquals(t, "true")) return 1;
            if (IEquals(t, "false")) return 0;
            Fail(t, "integer");
        }
    }
    return 0;
}

double ValueAsDouble(const ColumnBuffer& v, std::size_t row) {
    if (v.IsNull(row)) return 0;
    switch (v.Kind()) {
        case Storage::Int64:
        case Storage::DateTime:
            return static_cast<double>(v.Int(row));
        case Storage::Double:
            return v.Double(row);
        case Storage::Text:
        case Storage::Bytes: {
            std::string t(Trim(v.Bytes(row)));
            // A comma is read as the decimal point, so "3,25" gives 3.25.
            for (char& c : t)
                if (c == ',') c = '.';
            double d = 0;
            auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
            if (ec != std::errc() || p != t.data() + t.size() || t.empty()) Fail(t, "floating-point");
            return d;
        }
    }
    return 0;
}

std::int64_t ValueAsTicks(const ColumnBuffer& v, std::size_t row) {
    if (v.IsNull(row)) return 0;
    switch (v.Kind()) {
        case Storage::DateTime:
        case Storage::Int64:
            return v.Int(row);
        case Storage::Double:
            // A day count with a fraction, the way a double date-time is kept.
            return static_cast<std::int64_t>(std::llround(v.Double(row) * kTicksPerDay));
        case Storage::Text:
        case Storage::Bytes: {
            std::int64_t t = 0;
            const std::string_view s = Trim(v.Bytes(row));
            if (!ParseTicks(s, t)) Fail(s, "date-time");
            return t;
        }
    }
    return 0;
}

bool ValueAsBool(const ColumnBuffer& v, std::size_t row) {
    if (v.IsNull(row)) return false;
    if (v.Kind() == Storage::Text || v.Kind() == Storage::Bytes) {
        const std::string_view t = Trim(v.Bytes(row));
        // Words are checked first; any other text falls through to ValueAsInt, so "2" is true.
        if (IEquals(t, "true") || IEquals(t, "t") || IEquals(t, "yes") || IEquals(t, "y")) return true;
        if (IEquals(t, "false") || IEquals(t, "f") || IEquals(t, "no") || IEquals(t, "n")) return false;
    }
    return ValueAsInt(v, row) != 0;
}

void AppendConverted(const ColumnBuffer& src, std::size_t row, TFieldType srcType, ColumnBuffer& dst,
                     TFieldType dstType) {
    if (src.IsNull(row)) {
        dst.AppendNull();
        return;
    }
    switch (dst.Kind()) {
        case Storage::Int64:
            // A ftBoolean destination takes the ValueAsBool reading, so the text "yes" is stored
            // as 1.
            dst.AppendInt(dstType == ftBoolean ? (ValueAsBool(src, row) ? 1 : 0) : ValueAsInt(src, row));
            break;
        case Storage::Double:
            dst.AppendDouble(ValueAsDouble(src, row));
            break;
        case Storage::DateTime:
            dst.AppendInt(ValueAsTicks(src, row));
            break;
        case Storage::Text:
        case Storage::Bytes:
            // Text and bytes are copied as they are, untrimmed. Other storages are formatted with
            // the source's type, so a ftDate source gives the date text alone.
            if (src.Kind() == Storage::Text || src.Kind() == Storage::Bytes)
                dst.AppendBytes(src.Bytes(row));
            else
                dst.AppendBytes(ValueAsText(src, row, srcType));
            break;
    }
}

}  // namespace trovix::db
