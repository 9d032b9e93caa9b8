#pragma once
// The local clock, the zone's bias and the clock setter of Linux.

#include <ctime>

#include "sntp/IdGlobalProtocols.h"

namespace tavrel::platform {

// The local date-time of a CLOCK_REALTIME reading under the current zone rules, to the
// whole millisecond (truncated, as the Windows clock reports it).
DateTime LocalDateTimeFrom(const timespec& utc);

class LinuxSystemClock final : public SystemClock {
 public:
  // A process that starts with CAP_SYS_TIME effective (root, or a file capability with
  // the effective bit) lowers it here, so that it is on for the clock write alone.
  LinuxSystemClock() noexcept;
  DateTime Now() override;
  double UtcBiasDays() override;
  // Converts with the bias of this moment, the same one the NTP conversions used.
  bool SetLocalClock(DateTime local) override;
};

}  // namespace tavrel::platform
