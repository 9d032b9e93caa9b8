#include "sntp/DateTime.h"

#include <cmath>
#include <cstdint>

namespace tavrel {
namespace {

// 1970-01-01 as a date-time: the offset between our day count and the civil algorithms'.
constexpr std::int64_t kUnixEpochDays = 25'569;
constexpr std::int64_t kMillisecondsPerDayInt = 86'400'000;

// Floor division: a date-time before the origin still belongs to the day that begins
// at or before it.
constexpr std::int64_t FloorDiv(std::int64_t value, std::int64_t divisor) {
  const std::int64_t quotient = value / divisor;
  return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

}  // namespace

// Counts in a calendar whose years begin on 1 March, so the leap day is the last day of
// a year and the month lengths repeat in a five-month pattern.
std::int64_t DaysFromCivil(int year, int month, int day) {
  const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yearOfEra = y - era * 400;                             // [0, 399]
  const std::int64_t monthFromMarch = month > 2 ? month - 3 : month + 9;    // [0, 11]
  const std::int64_t dayOfYear = (153 * monthFromMarch + 2) / 5 + day - 1;  // [0, 365]
  const std::int64_t dayOfEra =
      yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;  // [0, 146096]
  return era * 146'097 + dayOfEra - 719'468;
}

CivilTime CivilFromDays(std::int64_t daysSince1970) {
  const std::int64_t z = daysSince1970 + 719'468;  // days since 0000-03-01
  const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
  const std::int64_t dayOfEra = z - era * 146'097;  // [0, 146096]
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;  // [0, 399]
  const std::int64_t dayOfYear =
      dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);  // [0, 365]
  const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;       // [0, 11]
  const std::int64_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;

  CivilTime civil;
  civil.day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);  // [1, 31]
  civil.month = static_cast<int>(month);
  civil.year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
  // 1970-01-01 was a Thursday (4).
  civil.dayOfWeek = static_cast<int>(((daysSince1970 + 4) % 7 + 7) % 7);
  return civil;
}

CivilTime DecodeDateTime(DateTime value) {
  // One rounded count for date and time alike, or a value just before midnight would
  // pair the old date with 24:00. nearbyint rounds halves to even in the default mode.
  const auto totalMs = static_cast<std::int64_t>(std::nearbyint(value.days * kMillisecondsPerDay));
  const std::int64_t dayNumber = FloorDiv(totalMs, kMillisecondsPerDayInt);
  std::int64_t msOfDay = totalMs - dayNumber * kMillisecondsPerDayInt;

  CivilTime civil = CivilFromDays(dayNumber - kUnixEpochDays);
  civil.millisecond = static_cast<int>(msOfDay % 1000);
  msOfDay /= 1000;
  civil.second = static_cast<int>(msOfDay % 60);
  msOfDay /= 60;
  civil.minute = static_cast<int>(msOfDay % 60);
  civil.hour = static_cast<int>(msOfDay / 60);
  return civil;
}

DateTime EncodeDateTime(const CivilTime& civil) {
  const std::int64_t dayNumber = DaysFromCivil(civil.year, civil.month, civil.day) + kUnixEpochDays;
  const std::int64_t msOfDay =
      ((static_cast<std::int64_t>(civil.hour) * 60 + civil.minute) * 60 + civil.second) * 1000 +
      civil.millisecond;
  return DateTime{static_cast<double>(dayNumber) +
                  static_cast<double>(msOfDay) / kMillisecondsPerDay};
}

}  // namespace tavrel
