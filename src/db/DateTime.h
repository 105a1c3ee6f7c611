#pragma once
// Date-time values of the data-access layer: one signed 64-bit count of
// 100-nanosecond ticks since 1899-12-30 00:00:00 (the platform's day zero).
// A date is the tick count of its midnight; a time of day is a count below
// one day (its date part is day zero). Negative values are dates before day
// zero; the range covers years 1 to 9999 exactly, which a double-based
// date-time cannot do at 100 ns resolution.

#include <cstdint>
#include <string>
#include <string_view>

namespace trovix::db {

constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kTicksPerDay = 86'400 * kTicksPerSecond;

struct CivilDateTime {
    int Year = 1899;
    int Month = 12;
    int Day = 30;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    std::int64_t Ticks = 0;  // fraction of the second in 100 ns ticks, 0..9'999'999
};

// Days since day zero of a proleptic Gregorian date.
std::int64_t DaysFromCivil(int year, int month, int day);
std::int64_t ToTicks(const CivilDateTime& value);
CivilDateTime FromTicks(std::int64_t ticks);

// Day number of a tick count, rounding towards minus infinity, and the
// ticks since that day's midnight.
std::int64_t TickDay(std::int64_t ticks);
std::int64_t TickTimeOfDay(std::int64_t ticks);

// "YYYY-MM-DD hh:mm:ss[.fffffff]" (trailing zeros of the fraction dropped);
// with dateOnly / timeOnly the respective part alone.
std::string FormatTicks(std::int64_t ticks, bool dateOnly = false, bool timeOnly = false);
// Accepts "YYYY-MM-DD", "YYYY-MM-DD hh:mm[:ss[.f...]]", "YYYY-MM-DDThh:mm..." and
// "hh:mm[:ss[.f...]]". Returns false on anything else.
bool ParseTicks(std::string_view text, std::int64_t& ticks);

}  // namespace trovix::db
