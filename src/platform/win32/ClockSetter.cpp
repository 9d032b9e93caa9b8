// The program's one privileged act. The system-time privilege is enabled for the
// SetLocalTime call alone and put back as it was on every path out.

#include "platform/win32/Win32Platform.h"
#include "platform/win32/Win32Util.h"

namespace tavrel::platform {
namespace {

// One privilege entry: the 16-byte record AdjustTokenPrivileges is given both ways.
static_assert(sizeof(TOKEN_PRIVILEGES) == 16);

// Enables one privilege of a token while it lives and restores the token's previous
// state of that privilege when it goes, whatever happened in between.
class PrivilegeEnabled {
 public:
  PrivilegeEnabled(HANDLE token, LUID privilege) : token_(token) {
    replaced_.PrivilegeCount = 1;
    replaced_.Privileges[0].Luid = privilege;
    replaced_.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    DWORD returned = 0;
    // Success here does not mean the account holds the privilege (that shows only as
    // ERROR_NOT_ALL_ASSIGNED); SetLocalTime's own result is what counts.
    enabled_ = ::AdjustTokenPrivileges(token_, FALSE, &replaced_, sizeof previous_, &previous_,
                                       &returned) != FALSE;
  }
  ~PrivilegeEnabled() {
    if (!enabled_) return;
    // The caller may still want SetLocalTime's reason for a refusal.
    const DWORD lastError = ::GetLastError();
    DWORD returned = 0;
    // Nothing useful can be done when this fails; the token is closed right after.
    ::AdjustTokenPrivileges(token_, FALSE, &previous_, sizeof previous_, &replaced_, &returned);
    ::SetLastError(lastError);
  }
  PrivilegeEnabled(const PrivilegeEnabled&) = delete;
  PrivilegeEnabled& operator=(const PrivilegeEnabled&) = delete;

  bool Enabled() const noexcept { return enabled_; }

 private:
  HANDLE token_;
  TOKEN_PRIVILEGES replaced_{};
  TOKEN_PRIVILEGES previous_{};
  bool enabled_ = false;
};

}  // namespace

SYSTEMTIME ToSystemTime(DateTime local) {
  const CivilTime civil = DecodeDateTime(local);
  SYSTEMTIME time{};
  time.wYear = static_cast<WORD>(civil.year);
  time.wMonth = static_cast<WORD>(civil.month);
  time.wDayOfWeek = static_cast<WORD>(civil.dayOfWeek);
  time.wDay = static_cast<WORD>(civil.day);
  time.wHour = static_cast<WORD>(civil.hour);
  time.wMinute = static_cast<WORD>(civil.minute);
  time.wSecond = static_cast<WORD>(civil.second);
  time.wMilliseconds = static_cast<WORD>(civil.millisecond);
  return time;
}

bool SetLocalClock(DateTime local) {
  return SetLocalClock(local,
                       [](const SYSTEMTIME& time) { return ::SetLocalTime(&time) != FALSE; });
}

bool SetLocalClock(DateTime local, const std::function<bool(const SYSTEMTIME&)>& setLocalTime) {
  HANDLE opened = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &opened)) {
    return false;
  }
  const KernelHandle token(opened);

  LUID systemTime{};
  // Giving up here keeps the rule that no other privilege is ever enabled in its place.
  if (!::LookupPrivilegeValueA(nullptr, SE_SYSTEMTIME_NAME, &systemTime)) return false;

  const PrivilegeEnabled privilege(token.get(), systemTime);
  if (!privilege.Enabled()) return false;

  const SYSTEMTIME time = ToSystemTime(local);
  return setLocalTime(time);
}

}  // namespace tavrel::platform
