/*
 * Converts between proleptic Gregorian dates and signed tick counts from 1899-12-30, and formats
 * and parses those counts as text. DaysFromEpoch and CivilFromEpochDays are inverse day counts
 * from 1970-01-01. kDayZeroFromEpoch shifts both to day zero. ParseTicks builds on ReadInt and
 * ParseTime, which advance a shared position only as far as they succeed.
 */
#include "db/DateTime.h"

#include <cstdio>

namespace trovix::db {

namespace {
// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
constexpr std::int64_t DaysFromEpoch(int y, int m, int d) {
    // January and February count in the previous year, so each year runs March to February and the
    // leap day falls last.
    y -= m <= 2;
    // Floors toward minus infinity, so negative years land in the right 400-year era.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(d) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Example: 1970-01-01 gives y 1969, era 4, yoe 369, doy 306, doe 135080. Then 4*146097 +
    // 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromEpochDays(std::int64_t z, int& y, int& m, int& d) {
    // Shifts the count so that day 0 is 0000-03-01, which is the inverse of the offset above.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t yy = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

// constexpr: other files compute constants from it during static initialisation.
constexpr std::int64_t kDayZeroFromEpoch = DaysFromEpoch(1899, 12, 30);

bool ReadInt(std::string_view text, std::size_t& pos, std::size_t digits, int& out) {
    // Exactly `digits` digits are required. On failure, pos and out are left as they were.
    if (pos + digits > text.size()) return false;
    int v = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    pos += digits;
    out = v;
    return true;
}

bool ParseTime(std::string_view text, std::size_t& pos, std::int64_t& ticks) {
    int h = 0, mi = 0, s = 0;
    if (!ReadInt(text, pos, 2, h) || pos >= text.size() || text[pos++] != ':') return false;
    if (!ReadInt(text, pos, 2, mi)) return false;
    std::int64_t frac = 0;
    if (pos < text.size() && text[pos] == ':') {
        ++pos;
        if (!ReadInt(text, pos, 2, s)) return false;
        if (pos < text.size() && text[pos] == '.') {
            ++pos;
            int digits = 0;
            // Keeps the first seven fraction digits and consumes the rest without using them,
            // which truncates the value.
            while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
                if (digits < 7) {
                    frac = frac * 10 + (text[pos] - '0');
                    ++digits;
                }
                ++pos;
            }
            if (digits == 0) return false;
            // Pads the fraction to seven digits, so ".5" becomes 5'000'000 ticks.
            for (; digits < 7; ++digits) frac *= 10;
        }
    }
    // Ranges are checked only after the whole time has been read.
    if (h > 23 || mi > 59 || s > 59) return false;
    ticks = ((h * 60LL + mi) * 60 + s) * kTicksPerSecond + frac;
    return true;
}
}  // namespace

std::int64_t DaysFromCivil(int year, int month, int day) {
    return DaysFromEpoch(year, month, day) - kDayZeroFromEpoch;
}

std::int64_t ToTicks(const CivilDateTime& v) {
    return DaysFromCivil(v.Year, v.Month, v.Day) * kTicksPerDay +
           ((v.Hour * 60LL + v.Minute) * 60 + v.Second) * kTicksPerSecond + v.Ticks;
}

std::int64_t TickDay(std::int64_t ticks) {
    // Division truncates toward zero, so a negative remainder steps the day down. Example: -1 tick
    // is day -1, whose time of day is kTicksPerDay - 1.
    std::int64_t day = ticks / kTicksPerDay;
    if (ticks % kTicksPerDay < 0) --day;
    return day;
}

std::int64_t TickTimeOfDay(std::int64_t ticks) {
    return ticks - TickDay(ticks) * kTicksPerDay;
}

CivilDateTime FromTicks(std::int64_t ticks) {
    CivilDateTime r;
    const std::int64_t day = TickDay(ticks);
    // Because of TickDay, rest is never negative, so every field below is 0 or more.
    std::int64_t rest = ticks - day * kTicksPerDay;
    CivilFromEpochDays(day + kDayZeroFromEpoch, r.Year, r.Month, r.Day);
    r.Ticks = rest % kTicksPerSecond;
    rest /= kTicksPerSecond;
    r.Second = static_cast<int>(rest % 60);
    rest /= 60;
    r.Minute = static_cast<int>(rest % 60);
    r.Hour = static_cast<int>(rest / 60);
    return r;
}

std::string FormatTicks(std::int64_t ticks, bool dateOnly, bool timeOnly) {
    const CivilDateTime c = FromTicks(ticks);
    char buf[64];
    std::string out;
    if (!timeOnly) {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", c.Year, c.Month, c.Day);
        out = buf;
        if (dateOnly) return out;
        out += ' ';
    }
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", c.Hour, c.Minute, c.Second);
    out += buf;
    if (c.Ticks != 0) {
        std::snprintf(buf, sizeof buf, ".%07lld", static_cast<long long>(c.Ticks));
        // Ticks is nonzero here, so the seven-digit text has a nonzero digit and the trimming loop
        // stops. Example: 5'000'000 gives ".5".
        std::string frac = buf;
        while (frac.back() == '0') frac.pop_back();
        out += frac;
    }
    return out;
}

bool ParseTicks(std::string_view text, std::int64_t& ticks) {
    std::size_t pos = 0;
    // A colon as the third character selects the time-only form, so "12:30" becomes 45'000
    // seconds, or 450'000'000'000 ticks.
    if (text.size() >= 3 && text[2] == ':') {
        std::int64_t t = 0;
        if (!ParseTime(text, pos, t) || pos != text.size()) return false;
        ticks = t;
        return true;
    }
    int y = 0, m = 0, d = 0;
    bool negative = false;
    if (!text.empty() && text[0] == '-') {
        negative = true;
        ++pos;
    }
    if (!ReadInt(text, pos, 4, y)) return false;
    // A leading minus negates the four-digit year, so "-0001" is year -1.
    if (negative) y = -y;
    if (pos >= text.size() || text[pos++] != '-') return false;
    if (!ReadInt(text, pos, 2, m) || pos >= text.size() || text[pos++] != '-') return false;
    if (!ReadInt(text, pos, 2, d)) return false;
    if (m < 1 || m > 12 || d < 1 || d > 31) return false;
    std::int64_t t = 0;
    if (pos < text.size()) {
        if (text[pos] != ' ' && text[pos] != 'T') return false;
        ++pos;
        // The time has to use up the rest of the text.
        if (!ParseTime(text, pos, t) || pos != text.size()) return false;
    }
    ticks = DaysFromCivil(y, m, d) * kTicksPerDay + t;
    return true;
}

}  // namespace trovix::db
