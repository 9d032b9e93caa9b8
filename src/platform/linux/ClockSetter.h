#pragma once
// The one privileged act of the program on Linux: writing the system clock.

#include <ctime>
#include <optional>

#include "sntp/DateTime.h"

namespace tavrel::platform {

// The UTC instant of a local date-time under the given bias (UTC = local + bias), to the
// millisecond: the local value is rounded exactly as DecodeDateTime rounds it (halves to
// even), the bias to whole milliseconds. Nothing for a value that is not finite or lies
// before 1970-01-01 00:00 UTC (the system clock cannot show it).
std::optional<timespec> UtcTimespecFromLocal(DateTime local, double utcBiasDays);

// Sets CLOCK_REALTIME to that instant with CAP_SYS_TIME held for the call alone. False on
// any refusal or a value the clock cannot show; never throws.
bool SetRealtimeClock(DateTime local, double utcBiasDays) noexcept;

}  // namespace tavrel::platform
