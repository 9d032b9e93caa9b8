/*
 * Checks conversion between local DateTime values and NTP timestamps. A DateTime counts days, with
 * 2.0 as 1900-01-01; a timestamp has 32-bit seconds and a 32-bit binary fraction. A bias in days
 * turns local time into UTC. LocalToNtpTimestamp truncates and wraps the seconds past the 2036 era
 * boundary, and NtpTimestampToLocal picks the era from the top bit of the seconds.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>

#include "sntp/DateTime.h"
#include "sntp/IdSNTP.h"

namespace tavrel {
namespace {

constexpr double kOneHourEastBias = -60.0 / 1440.0;  // UTC = local - 1 h

CivilTime Civil(int year, int month, int day, int dayOfWeek, int hour, int minute, int second,
                int millisecond) {
  return CivilTime{year, month, day, dayOfWeek, hour, minute, second, millisecond};
}

TEST(NtpTimestamp, LocalDateTimesConvertByTruncation) {
  struct Case {
    double local;
    double bias;
    NtpTimestamp expected;
  };
  // Worked cases. 1/1024 day is 84.375 s, and 0.375 × 2^32 = 1,610,612,736. For 39,653.5 the bias
  // moves local noon to 11:00 UTC, 39,651.458… days after 1900, which is 3,425,886,000 s. 49,712.5
  // is 4,294,987,200 s after 1900, which passes 2^32 by 19,904.
  const Case cases[] = {
      {2.0, 0.0, {0, 0}},  // 1900-01-01 00:00 UTC
      {2.5, 0.0, {43'200, 0}},
      {2.0 + 1.0 / 1024, 0.0, {84, 1'610'612'736}},       // 84.375 s
      {39'653.5, kOneHourEastBias, {3'425'886'000u, 0}},  // 2008-07-24 12:00 local
      // Up to the era boundary, 2036-02-07 06:28:16 UTC, seconds count from 1900...
      {49'712.0, 0.0, {4'294'944'000u, 0}},
      {49'712.25, 0.0, {4'294'965'600u, 0}},
      // ...and from it on, they count from the boundary.
      {49'712.5, 0.0, {19'904, 0}},
      {49'712.75, 0.0, {41'504, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LocalToNtpTimestamp(DateTime{c.local}, c.bias), c.expected) << c.local;
  }
}

TEST(NtpTimestamp, DateTimesBefore1900AreRefused) {
  // NaN is refused with the same exception as a day before 1900.
  EXPECT_THROW(LocalToNtpTimestamp(DateTime{1.5}, 0.0), std::out_of_range);
  EXPECT_THROW(LocalToNtpTimestamp(DateTime{std::numeric_limits<double>::quiet_NaN()}, 0.0),
               std::out_of_range);
}

TEST(NtpTimestamp, TimestampsConvertToLocalDateTimesInTheirEra) {
  struct Case {
    NtpTimestamp timestamp;
    double bias;
    CivilTime local;
  };
  // A fraction becomes milliseconds as fraction × 1000 / 2^32, truncated. 4,294,967 gives 0.9999…
  // and so 0, while 4,294,968 gives just over 1. All ones gives 999, never 1000.
  const Case cases[] = {
      {{3'425'886'000u, 0}, kOneHourEastBias, Civil(2008, 7, 24, 4, 12, 0, 0, 0)},
      {{3'425'886'000u, 0}, 0.0, Civil(2008, 7, 24, 4, 11, 0, 0, 0)},
      {{0x80000000u, 0}, 0.0, Civil(1968, 1, 20, 6, 3, 14, 8, 0)},  // oldest: top bit set
      {{0xFFFFFFFFu, 0}, 0.0, Civil(2036, 2, 7, 4, 6, 28, 15, 0)},
      // A clear top bit is the era that begins 2036-02-07 06:28:16 UTC, not 1900.
      {{0, 0}, 0.0, Civil(2036, 2, 7, 4, 6, 28, 16, 0)},
      {{19'904, 0}, 0.0, Civil(2036, 2, 7, 4, 12, 0, 0, 0)},
      {{0x7FFFFFFFu, 0}, 0.0, Civil(2104, 2, 26, 2, 9, 42, 23, 0)},
      // The fraction becomes whole milliseconds, truncated: the next second never shows.
      {{3'425'886'000u, 2'147'483'648u}, 0.0, Civil(2008, 7, 24, 4, 11, 0, 0, 500)},
      {{3'425'886'000u, 536'870'912u}, 0.0, Civil(2008, 7, 24, 4, 11, 0, 0, 125)},
      {{3'425'886'000u, 4'294'967'295u}, 0.0, Civil(2008, 7, 24, 4, 11, 0, 0, 999)},
      {{3'425'886'000u, 4'294'967u}, 0.0, Civil(2008, 7, 24, 4, 11, 0, 0, 0)},
      {{3'425'886'000u, 4'294'968u}, 0.0, Civil(2008, 7, 24, 4, 11, 0, 0, 1)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeDateTime(NtpTimestampToLocal(c.timestamp, c.bias)), c.local)
        << c.timestamp.seconds << "/" << c.timestamp.fraction;
  }
}

TEST(NtpTimestamp, WorkedValuesConvertBackToTheirDateTime) {
  EXPECT_NEAR(NtpTimestampToLocal({3'425'886'000u, 0}, kOneHourEastBias).days, 39'653.5, 1e-9);
  // 19,904 s past the boundary maps exactly onto 49,712.5 days, so this comparison needs no
  // tolerance, unlike the biased value above.
  EXPECT_EQ(NtpTimestampToLocal({19'904, 0}, 0.0).days, 49'712.5);
}

}  // namespace
}  // namespace tavrel
