#pragma once
// The program's date-time: days since 1899-12-30 00:00 in local time, the fraction
// being the time of day (one millisecond is 1/86 400 000). Every clock reading, NTP
// conversion, log timestamp and clock write goes through this one type.

#include <compare>
#include <cstdint>

namespace tavrel {

struct DateTime {
  double days = 0.0;
  auto operator<=>(const DateTime&) const = default;
};

inline constexpr double kSecondsPerDay = 86'400.0;
inline constexpr double kMillisecondsPerDay = 86'400'000.0;

// A calendar date and time of day, all fields plain numbers.
struct CivilTime {
  int year = 1899;
  int month = 12;       // 1..12
  int day = 30;         // 1..31
  int dayOfWeek = 6;    // 0 = Sunday .. 6 = Saturday
  int hour = 0;         // 0..23
  int minute = 0;       // 0..59
  int second = 0;       // 0..59
  int millisecond = 0;  // 0..999
  bool operator==(const CivilTime&) const = default;
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's algorithms).
std::int64_t DaysFromCivil(int year, int month, int day);
CivilTime CivilFromDays(std::int64_t daysSince1970);

// The date-time rounded to the nearest whole millisecond (halves to even); date and
// time of day both come from that one count, so 0.4 ms before midnight is 00:00:00.000
// of the next day.
CivilTime DecodeDateTime(DateTime value);
DateTime EncodeDateTime(const CivilTime& civil);  // dayOfWeek is ignored

}  // namespace tavrel
