/*
 * Reads the real-time clock as a local date-time and sets the clock from one. LocalDateTimeFrom
 * breaks the UTC seconds into local civil fields and encodes them with the millisecond part. Now
 * calls tzset before converting, so a changed zone is seen. SetLocalClock takes the current bias
 * and hands the value to SetRealtimeClock, returning false rather than throwing when the zone
 * cannot be read.
 */
#include "platform/linux/SystemClock.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "platform/linux/Capability.h"
#include "platform/linux/ClockSetter.h"
#include "platform/linux/Descriptor.h"
#include "platform/linux/TimeZone.h"

namespace tavrel::platform {

DateTime LocalDateTimeFrom(const timespec& utc) {
  std::tm local{};
  const std::time_t seconds = utc.tv_sec;
  errno = 0;
  if (::localtime_r(&seconds, &local) == nullptr) {
    // localtime_r may fail without setting errno; EOVERFLOW then stands for a time it cannot
    // convert.
    throw std::runtime_error(ErrnoText(errno != 0 ? errno : EOVERFLOW));
  }
  CivilTime civil;
  // tm_year counts from 1900 and tm_mon from 0: March 2024 is tm_year 124, tm_mon 2.
  civil.year = local.tm_year + 1900;
  civil.month = local.tm_mon + 1;
  civil.day = local.tm_mday;
  civil.dayOfWeek = local.tm_wday;
  civil.hour = local.tm_hour;
  civil.minute = local.tm_min;
  // A leap second (60) is shown as the last ordinary second, as Windows does.
  civil.second = std::min(local.tm_sec, 59);
  // Integer division truncates: 999,999,999 ns gives 999 ms, never 1000.
  civil.millisecond = static_cast<int>(utc.tv_nsec / 1'000'000);
  return EncodeDateTime(civil);
}

LinuxSystemClock::LinuxSystemClock() noexcept { LowerSysTimeCapability(); }

DateTime LinuxSystemClock::Now() {
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) throw std::runtime_error(ErrnoText(errno));
  ::tzset();
  return LocalDateTimeFrom(now);
}

double LinuxSystemClock::UtcBiasDays() { return CurrentUtcBiasDays(); }

bool LinuxSystemClock::SetLocalClock(DateTime local) {
  double bias = 0.0;
  try {
    bias = CurrentUtcBiasDays();
  } catch (...) {
    return false;  // without the zone the local value names no instant
  }
  return SetRealtimeClock(local, bias);
}

}  // namespace tavrel::platform
