#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <optional>
#include <vector>

#include "platform/win32/Win32Platform.h"

namespace tavrel::platform {
namespace {

struct BiasCase {
  DWORD state;
  long bias;
  long standardBias;
  long daylightBias;
  std::optional<long> expected;
};

TEST(Win32TimeZone, BiasFollowsTheStateInForce) {
  const std::vector<BiasCase> cases = {
      {TIME_ZONE_ID_UNKNOWN, -60, 0, -60, -60},    // no daylight saving: Bias alone
      {TIME_ZONE_ID_STANDARD, -60, 0, -60, -60},   // standard time
      {TIME_ZONE_ID_DAYLIGHT, -60, 0, -60, -120},  // daylight saving time in force
      {TIME_ZONE_ID_STANDARD, 300, 15, -60, 315},  // StandardBias is added too
      {TIME_ZONE_ID_DAYLIGHT, 300, 15, -60, 240},
      {TIME_ZONE_ID_UNKNOWN, 0, 30, -60, 0},  // the other biases do not count
      {TIME_ZONE_ID_INVALID, -60, 0, -60, std::nullopt},
      {3, -60, 0, -60, std::nullopt},
  };
  for (const auto& c : cases) {
    TIME_ZONE_INFORMATION zone{};
    zone.Bias = c.bias;
    zone.StandardBias = c.standardBias;
    zone.DaylightBias = c.daylightBias;
    EXPECT_EQ(ZoneBiasMinutes(c.state, zone), c.expected) << "state " << c.state;
  }
}

TEST(Win32TimeZone, UtcBiasDaysIsTheCurrentStatesMinutesPerDay) {
  TIME_ZONE_INFORMATION zone{};
  const std::optional<long> minutes = ZoneBiasMinutes(::GetTimeZoneInformation(&zone), zone);
  ASSERT_TRUE(minutes.has_value());
  EXPECT_DOUBLE_EQ(UtcBiasDays(), static_cast<double>(*minutes) / 1440.0);
}

struct SystemTimeCase {
  const char* name;
  double days;
  SYSTEMTIME expected;  // year, month, day of week, day, hour, minute, second, ms
};

bool SameTime(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDayOfWeek == b.wDayOfWeek &&
         a.wDay == b.wDay && a.wHour == b.wHour && a.wMinute == b.wMinute &&
         a.wSecond == b.wSecond && a.wMilliseconds == b.wMilliseconds;
}

TEST(Win32ClockSetter, ConvertsToTheCalendarTimeSetLocalTimeIsGiven) {
  const double kMsPerDay = 86'400'000.0;
  const std::vector<SystemTimeCase> cases = {
      {"Thursday morning",
       39653.0 + (9 * 3600'000.0 + 2 * 60'000.0 + 21'500.0) / kMsPerDay,
       {2008, 7, 4, 24, 9, 2, 21, 500}},
      {"0.4 ms before midnight is the next day",
       39654.0 - 0.4 / kMsPerDay,
       {2008, 7, 5, 25, 0, 0, 0, 0}},
      {"the date-time origin", 0.0, {1899, 12, 6, 30, 0, 0, 0, 0}},
      {"a leap day", 39507.75, {2008, 2, 5, 29, 18, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const SYSTEMTIME got = ToSystemTime(DateTime{c.days});
    EXPECT_TRUE(SameTime(got, c.expected))
        << c.name << ": " << got.wYear << '-' << got.wMonth << '-' << got.wDay << " dow "
        << got.wDayOfWeek << ' ' << got.wHour << ':' << got.wMinute << ':' << got.wSecond << '.'
        << got.wMilliseconds;
  }
}

bool IsWine() {
  const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The state of the system-time privilege in this process's token.
DWORD SystemTimePrivilegeAttributes() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return ~DWORD{0};
  LUID systemTime{};
  ::LookupPrivilegeValueA(nullptr, SE_SYSTEMTIME_NAME, &systemTime);
  DWORD size = 0;
  ::GetTokenInformation(token, TokenPrivileges, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  DWORD attributes = ~DWORD{0};
  if (::GetTokenInformation(token, TokenPrivileges, buffer.data(), size, &size)) {
    const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
    for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
      const LUID& id = privileges->Privileges[i].Luid;
      if (id.LowPart == systemTime.LowPart && id.HighPart == systemTime.HighPart) {
        attributes = privileges->Privileges[i].Attributes;
      }
    }
  }
  ::CloseHandle(token);
  return attributes;
}

TEST(Win32ClockSetter, ReportsByItsResultAndLeavesTheTokenAsItWas) {
  const DWORD before = SystemTimePrivilegeAttributes();
  // The clock's own time: harmless even where the call would succeed.
  EXPECT_NO_THROW(SetLocalClock(LocalNow()));
  EXPECT_EQ(SystemTimePrivilegeAttributes(), before);
}

TEST(Win32ClockSetter, WineRefusesAMoveOfAnHourWithoutThePrivilege) {
  // On a real system an account with the right would move its clock: Wine only.
  if (!IsWine()) GTEST_SKIP() << "needs Wine, which never moves the host's clock";
  const DWORD before = SystemTimePrivilegeAttributes();
  EXPECT_FALSE(SetLocalClock(DateTime{LocalNow().days + 1.0 / 24.0}));
  EXPECT_EQ(::GetLastError(), DWORD{ERROR_PRIVILEGE_NOT_HELD});
  EXPECT_EQ(SystemTimePrivilegeAttributes(), before);
}

// The clock write fails (injected): the privilege is back in its previous state, and the
// write's own error is still there for the caller. Where the token holds the privilege,
// the write ran with it enabled.
TEST(Win32ClockSetter, PutsThePrivilegeBackWhenTheClockWriteFails) {
  const DWORD before = SystemTimePrivilegeAttributes();
  DWORD during = ~DWORD{0};
  int calls = 0;
  const bool result = SetLocalClock(LocalNow(), [&](const SYSTEMTIME&) {
    ++calls;
    during = SystemTimePrivilegeAttributes();
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  });
  const DWORD lastError = ::GetLastError();

  EXPECT_FALSE(result);
  ASSERT_EQ(calls, 1);
  EXPECT_EQ(lastError, DWORD{ERROR_INVALID_PARAMETER});
  EXPECT_EQ(SystemTimePrivilegeAttributes(), before);
  if (before != ~DWORD{0}) {  // the token holds the privilege
    EXPECT_NE(during & SE_PRIVILEGE_ENABLED, 0u);
    EXPECT_EQ(before & SE_PRIVILEGE_ENABLED, 0u) << "enabled before the call: nothing to prove";
  }
}

}  // namespace
}  // namespace tavrel::platform
