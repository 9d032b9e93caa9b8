/*
 * Turns the system's current time-zone settings into the UTC offset in days, where UTC equals
 * local time plus the offset, and throws the system's error text when the settings cannot be read.
 */
#include <stdexcept>

#include "platform/win32/Win32Platform.h"
#include "platform/win32/Win32Util.h"

namespace tavrel::platform {
namespace {
constexpr double kMinutesPerDay = 1440.0;
}

std::optional<long> ZoneBiasMinutes(DWORD zoneState, const TIME_ZONE_INFORMATION& zone) {
  switch (zoneState) {
    case TIME_ZONE_ID_UNKNOWN:  // a zone without daylight saving time
      return zone.Bias;
    case TIME_ZONE_ID_STANDARD:
      return zone.Bias + zone.StandardBias;
    case TIME_ZONE_ID_DAYLIGHT:
      // For example, a Bias of -60 with a DaylightBias of -60 gives -120 minutes in summer.
      return zone.Bias + zone.DaylightBias;
    default:  // TIME_ZONE_ID_INVALID: the call failed
      return std::nullopt;
  }
}

double UtcBiasDays() {
  TIME_ZONE_INFORMATION zone{};
  const DWORD state = ::GetTimeZoneInformation(&zone);
  const std::optional<long> minutes = ZoneBiasMinutes(state, zone);
  if (!minutes) throw std::runtime_error(SystemErrorText(::GetLastError()));
  // Those -120 minutes become -120 / 1440, about -0.0833 days.
  return static_cast<double>(*minutes) / kMinutesPerDay;
}

}  // namespace tavrel::platform
