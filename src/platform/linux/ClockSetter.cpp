#include "platform/linux/ClockSetter.h"

#include <time.h>

#include <cmath>
#include <cstdint>

#include "platform/linux/Capability.h"

namespace tavrel::platform {
namespace {

// 1970-01-01 as a date-time: days from 1899-12-30.
constexpr std::int64_t kUnixEpochDays = 25'569;
constexpr std::int64_t kMillisecondsPerDayInt = 86'400'000;
// Doubles beyond 2^53 no longer hold whole milliseconds apart, and the clock could not
// show such dates anyway.
constexpr double kLargestExactMilliseconds = 9'007'199'254'740'992.0;

std::optional<std::int64_t> RoundedMilliseconds(double days) {
  const double ms = days * kMillisecondsPerDay;
  if (!std::isfinite(ms) || std::fabs(ms) >= kLargestExactMilliseconds) return std::nullopt;
  // nearbyint in the default rounding mode rounds halves to even, as DecodeDateTime does.
  return static_cast<std::int64_t>(std::nearbyint(ms));
}

}  // namespace

std::optional<timespec> UtcTimespecFromLocal(DateTime local, double utcBiasDays) {
  const auto localMs = RoundedMilliseconds(local.days);
  const auto biasMs = RoundedMilliseconds(utcBiasDays);
  if (!localMs || !biasMs) return std::nullopt;
  const std::int64_t unixMs = *localMs + *biasMs - kUnixEpochDays * kMillisecondsPerDayInt;
  if (unixMs < 0) return std::nullopt;
  timespec instant{};
  instant.tv_sec = static_cast<time_t>(unixMs / 1000);
  instant.tv_nsec = static_cast<long>(unixMs % 1000) * 1'000'000L;
  return instant;
}

bool SetRealtimeClock(DateTime local, double utcBiasDays) noexcept {
  const auto instant = UtcTimespecFromLocal(local, utcBiasDays);
  if (!instant) return false;
  const SysTimeCapability right;
  return ::clock_settime(CLOCK_REALTIME, &*instant) == 0;
}

}  // namespace tavrel::platform
