#pragma once
// Protocol helpers and the system clock the SNTP client works against.

#include <cstdint>

#include "sntp/DateTime.h"

namespace tavrel {

// The value whose wire bytes (most significant first) are b0, b1, b2, b3.
constexpr std::uint32_t Word32FromBytes(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2,
                                        std::uint8_t b3) {
  return (std::uint32_t{b0} << 24) | (std::uint32_t{b1} << 16) | (std::uint32_t{b2} << 8) |
         std::uint32_t{b3};
}

// The local clock, the zone's bias and the one privileged act of the program.
// The platform supplies the real one; tests inject their own.
class SystemClock {
 public:
  virtual ~SystemClock() = default;

  // The local date-time now, to the millisecond.
  virtual DateTime Now() = 0;

  // The local zone's current UTC bias in days: UTC = local + bias, so positive west of
  // Greenwich (one hour ahead of UTC is -1/24). Daylight saving time is included when it
  // is in force. Throws std::runtime_error with the system's text when it cannot be read.
  virtual double UtcBiasDays() = 0;

  // Writes a local date-time to the system clock; true only when the clock now shows it.
  // Any right this needs is held for the one call. Never throws.
  virtual bool SetLocalClock(DateTime local) = 0;
};

}  // namespace tavrel
