/*
 * Tests of the Linux time-zone code, each run under a TZ set by ScopedTimeZone. UtcBiasDaysAt
 * gives a zone's offset at one instant, with daylight saving time counted.
 * LinuxSystemClock::UtcBiasDays follows a TZ changed after the clock was made. LocalDateTimeFrom
 * turns a timespec into local calendar time and truncates it to whole milliseconds. Biases are
 * minutes divided by 1440, the minutes of a day, and are positive west of Greenwich.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "platform/linux/LinuxTestSupport.h"
#include "platform/linux/SystemClock.h"
#include "platform/linux/TimeZone.h"
#include "sntp/DateTime.h"

namespace tavrel::platform {
namespace {

using tavrel::testing::ScopedTimeZone;

// Two fixed instants half a year apart, so zones with daylight saving time show both of their
// offsets.
constexpr std::time_t kJanuary15Noon2024 = 1'705'320'000;  // 2024-01-15 12:00:00 UTC
constexpr std::time_t kJuly15Noon2024 = 1'721'044'800;     // 2024-07-15 12:00:00 UTC

// "Europe/Berlin" as a test name: letters and digits only, made unique by the row.
std::string ZoneTestName(const char* zone, std::size_t row) {
  // Only letters and digits are kept. "America/New_York" in row 3 becomes "AmericaNewYork_3", and
  // the row suffix keeps two rows of the same zone apart.
  std::string name;
  for (const char* c = zone; *c != '\0'; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  }
  return name + "_" + std::to_string(row);
}

struct BiasCase {
  const char* zone;
  std::time_t at;
  double minutes;  // UTC = local + bias: positive west of Greenwich
};
void PrintTo(const BiasCase& c, std::ostream* out) { *out << c.zone << " at " << c.at; }

class UtcBiasAt : public ::testing::TestWithParam<BiasCase> {};

TEST_P(UtcBiasAt, IsTheZonesOffsetAtThatInstantWithDaylightSavingTime) {
  const BiasCase& c = GetParam();
  const ScopedTimeZone zone(c.zone);
  // Worked example: Berlin at the July instant gives -120 minutes, and -120 / 1440 = -0.08333
  // days.
  EXPECT_DOUBLE_EQ(UtcBiasDaysAt(c.at), c.minutes / 1440.0);
}

INSTANTIATE_TEST_SUITE_P(Zones, UtcBiasAt,
                         ::testing::Values(BiasCase{"UTC", kJanuary15Noon2024, 0},
                                           BiasCase{"Europe/Berlin", kJanuary15Noon2024, -60},
                                           BiasCase{"Europe/Berlin", kJuly15Noon2024, -120},
                                           BiasCase{"America/New_York", kJanuary15Noon2024, 300},
                                           BiasCase{"America/New_York", kJuly15Noon2024, 240},
                                           BiasCase{"Asia/Kolkata", kJuly15Noon2024, -330},
                                           BiasCase{"Asia/Kathmandu", kJanuary15Noon2024, -345}),
                         [](const auto& info) {
                           return ZoneTestName(info.param.zone, info.index);
                         });

// Zones without daylight saving time, so the date of the test run does not matter.
TEST(LinuxSystemClock, UtcBiasDaysFollowsTzSetAfterStartUp) {
  // The clock is made before any TZ change, so each block checks that it reads the zone anew
  // rather than keeping the one from construction.
  LinuxSystemClock clock;
  {
    const ScopedTimeZone zone("UTC");
    EXPECT_DOUBLE_EQ(clock.UtcBiasDays(), 0.0);
  }
  {
    // POSIX TZ strings give the offset west of UTC, so "IST-5:30" lies 5:30 east, which is -330
    // minutes.
    const ScopedTimeZone zone("IST-5:30");
    EXPECT_DOUBLE_EQ(clock.UtcBiasDays(), -330 / 1440.0);
  }
  {
    const ScopedTimeZone zone("EST5");
    EXPECT_DOUBLE_EQ(clock.UtcBiasDays(), 300 / 1440.0);
  }
}

struct ReadingCase {
  const char* zone;
  CivilTime expected;
};
void PrintTo(const ReadingCase& c, std::ostream* out) { *out << c.zone; }

class LocalDateTimeOfReading : public ::testing::TestWithParam<ReadingCase> {};

TEST_P(LocalDateTimeOfReading, IsTheLocalCalendarTimeWithTruncatedMilliseconds) {
  const ScopedTimeZone zone(GetParam().zone);
  // 2008-07-24 09:02:21.500999999 UTC, a Thursday.
  const timespec reading{1'216'890'141, 500'999'999};
  // 500999999 ns gives 500 ms, not 501, because the value is truncated. In Pago Pago, 11 hours
  // behind, 09:02 UTC becomes 22:02 of the previous day, with day of week 3 instead of 4.
  EXPECT_EQ(DecodeDateTime(LocalDateTimeFrom(reading)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Zones, LocalDateTimeOfReading,
    ::testing::Values(ReadingCase{"UTC", {2008, 7, 24, 4, 9, 2, 21, 500}},
                      ReadingCase{"Europe/Berlin", {2008, 7, 24, 4, 11, 2, 21, 500}},
                      ReadingCase{"America/New_York", {2008, 7, 24, 4, 5, 2, 21, 500}},
                      ReadingCase{"Pacific/Kiritimati", {2008, 7, 24, 4, 23, 2, 21, 500}},
                      ReadingCase{"Pacific/Pago_Pago", {2008, 7, 23, 3, 22, 2, 21, 500}}),
    [](const auto& info) { return ZoneTestName(info.param.zone, info.index); });

}  // namespace
}  // namespace tavrel::platform
