/*
 * Reads the local wall-clock time from the system and packs its fields, down to the millisecond,
 * into a DateTime through EncodeDateTime.
 */
#include "platform/win32/Win32Platform.h"

namespace tavrel::platform {

DateTime LocalNow() {
  SYSTEMTIME now{};
  ::GetLocalTime(&now);
  CivilTime civil;
  civil.year = now.wYear;
  civil.month = now.wMonth;
  civil.day = now.wDay;
  // SYSTEMTIME counts weekdays from 0 for Sunday.
  civil.dayOfWeek = now.wDayOfWeek;
  civil.hour = now.wHour;
  civil.minute = now.wMinute;
  civil.second = now.wSecond;
  civil.millisecond = now.wMilliseconds;
  return EncodeDateTime(civil);
}

}  // namespace tavrel::platform
