/*
 * Checks the calendar helpers of sntp/DateTime against a calendar kept in this test: DaysFromCivil
 * and CivilFromDays convert between a date and a day count, and EncodeDateTime and DecodeDateTime
 * convert between a CivilTime and a DateTime of fractional days whose day 0 is 1899-12-30. One
 * test walks every day of two centuries in both directions, one pins named dates to their values
 * and one pins how decoding rounds to the millisecond.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "sntp/DateTime.h"

namespace tavrel {
namespace {

// dayOfWeek counts from Sunday as 0: 1899-12-30 is a Saturday, 6, and 1900-01-01 a Monday, 1.
CivilTime Civil(int year, int month, int day, int dayOfWeek, int hour = 0, int minute = 0,
                int second = 0, int millisecond = 0) {
  return CivilTime{year, month, day, dayOfWeek, hour, minute, second, millisecond};
}

// The Gregorian rule: 1900 and 2100 are not leap years, 2000 is.
bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Walks the calendar day by day, independently of the algorithms under test, and checks
// both directions and a time of day that differs from day to day.
TEST(DateTime, EveryDayFrom1900To2100RoundTripsThroughDaysAndDateTimes) {
  CivilTime expected = Civil(1900, 1, 1, 1);  // a Monday
  std::int64_t days = DaysFromCivil(1900, 1, 1);
  // 1900-01-01 is 2 and 1970-01-01 is 25569 as DateTime days, so this count, 25567 days before,
  // runs from 1970-01-01.
  EXPECT_EQ(days, -25'567);
  for (std::int64_t step = 0; expected.year <= 2100; ++step, ++days) {
    ASSERT_EQ(DaysFromCivil(expected.year, expected.month, expected.day), days);
    ASSERT_EQ(CivilFromDays(days), expected);

    CivilTime withTime = expected;
    // Spreads the time of day over the whole day from step to step; step 1 gives 7,919,993 ms,
    // 02:11:59.993. The product stays far inside int64 for the roughly 73,000 days walked.
    const std::int64_t msOfDay = (step * 7'919'993) % 86'400'000;
    withTime.hour = static_cast<int>(msOfDay / 3'600'000);
    withTime.minute = static_cast<int>(msOfDay / 60'000 % 60);
    withTime.second = static_cast<int>(msOfDay / 1000 % 60);
    withTime.millisecond = static_cast<int>(msOfDay % 1000);
    ASSERT_EQ(DecodeDateTime(EncodeDateTime(withTime)), withTime);
    // The last millisecond of a day must not round over into the next day when encoded and
    // decoded.
    CivilTime lastMillisecond = expected;
    lastMillisecond.hour = 23;
    lastMillisecond.minute = lastMillisecond.second = 59;
    lastMillisecond.millisecond = 999;
    ASSERT_EQ(DecodeDateTime(EncodeDateTime(lastMillisecond)), lastMillisecond);

    expected.dayOfWeek = (expected.dayOfWeek + 1) % 7;
    if (++expected.day > DaysInMonth(expected.year, expected.month)) {
      expected.day = 1;
      if (++expected.month > 12) {
        expected.month = 1;
        ++expected.year;
      }
    }
  }
}

// Exact equality of doubles holds here because every value is a whole or half number of days,
// which a double stores exactly.
TEST(DateTime, NamedDatesHaveTheirDateTimeValues) {
  struct Case {
    CivilTime civil;
    double days;
  };
  const Case cases[] = {
      {Civil(1899, 12, 30, 6), 0.0},        {Civil(1900, 1, 1, 1), 2.0},
      {Civil(1900, 1, 1, 1, 12), 2.5},      {Civil(1970, 1, 1, 4), 25'569.0},
      {Civil(2000, 2, 29, 2), 36'585.0},    {Civil(2008, 7, 24, 4, 12), 39'653.5},
      {Civil(2036, 2, 7, 4, 12), 49'712.5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeDateTime(c.civil).days, c.days) << c.days;
    EXPECT_EQ(DecodeDateTime(DateTime{c.days}), c.civil) << c.days;
  }
}

// 1/2048 of a day is 42187.5 ms, which rounds to the even 42188, while 126562.5 ms rounds down to
// the even 126562, 0:02:06.562.
TEST(DateTime, DecodeRoundsToTheNearestMillisecondWithHalvesToEven) {
  struct Case {
    double days;
    CivilTime civil;
  };
  const Case cases[] = {
      // What the clock setter is given for 2008-07-24 09:02:21.500 local.
      {39'653.376637731481, Civil(2008, 7, 24, 4, 9, 2, 21, 500)},
      // 0.4 ms before midnight belongs to the next day, date and time alike.
      {39'654.0 - 0.4 / kMillisecondsPerDay, Civil(2008, 7, 25, 5)},
      {39'654.0 - 0.6 / kMillisecondsPerDay, Civil(2008, 7, 24, 4, 23, 59, 59, 999)},
      // 1/2048 and 3/2048 of a day are exactly 42187.5 and 126562.5 ms.
      {1.0 / 2048, Civil(1899, 12, 30, 6, 0, 0, 42, 188)},
      {3.0 / 2048, Civil(1899, 12, 30, 6, 0, 2, 6, 562)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeDateTime(DateTime{c.days}), c.civil) << c.days;
  }
}

}  // namespace
}  // namespace tavrel
