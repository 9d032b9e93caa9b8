#pragma once
// The Windows layer's parts, one file each, and the two objects the factories of
// platform/Platform.h return. The program entry and the tests use this header; the
// portable core never sees it.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "run/RunHost.h"
#include "sntp/DateTime.h"
#include "sntp/IdGlobalProtocols.h"
#include "ui/Unit6.h"

namespace tavrel::platform {

// --- Time zone (TimeZone.cpp)

// Minutes to add to local time to get UTC for a GetTimeZoneInformation result: the
// bias of the state in force, or nothing for a state that means the call failed.
std::optional<long> ZoneBiasMinutes(DWORD zoneState, const TIME_ZONE_INFORMATION& zone);
// The zone's current UTC bias in days. Throws std::runtime_error with the system's text.
double UtcBiasDays();

// --- Local clock (SystemClock.cpp, ClockSetter.cpp)

DateTime LocalNow();
// The calendar time SetLocalTime is given: rounded to the millisecond, day of week set.
SYSTEMTIME ToSystemTime(DateTime local);
// Holds the system-time privilege for the one SetLocalTime call. Never throws.
bool SetLocalClock(DateTime local);

class Win32SystemClock final : public SystemClock {
 public:
  DateTime Now() override { return LocalNow(); }
  double UtcBiasDays() override { return platform::UtcBiasDays(); }
  bool SetLocalClock(DateTime local) override { return platform::SetLocalClock(local); }
};

// --- Process and user settings (Memory.cpp, RandomSeed.cpp, Locale.cpp, ModulePath.cpp)

void TrimMemory();
std::uint32_t RandomSeed();
std::string TimeSeparator();
std::string ModuleFilePath();

// --- Files (Files.cpp)

// Reads a file whole while others may read it but not write it. Throws
// std::runtime_error; an open failure reads: Cannot open file "<full path>". <text>
std::string ReadTextFile(const std::string& name);

// How long RewriteFile waits for another run to finish with the same file.
inline constexpr DWORD kRewriteLockWaitMs = 5000;
// See RunHost::RewriteFile; lockWaitMs bounds the wait for the lock.
void RewriteFile(const std::string& path,
                 const std::function<std::string(std::string_view existing)>& build,
                 DWORD lockWaitMs = kRewriteLockWaitMs);

// --- Error box (ErrorBox.cpp)

void ShowErrorBox(const std::string& text);

// --- Status window (StatusWindow.cpp)

// The status window drawn from ui/StatusWindowLayout.h, created placed and hidden, owned
// by the application's hidden window; the never-drawn stand-in when no window can be made.
std::unique_ptr<TForm6> CreateStatusWindow(std::function<void()> onCloseQuery,
                                           HWND applicationWindow);

// --- The application object and the OS services the run uses (RunHost.cpp)

class Win32RunHost final : public RunHost {
 public:
  void ShowErrorBox(const std::string& text) override { platform::ShowErrorBox(text); }
  void ProcessMessages() override;
  void Sleep(int milliseconds) override;
  void Terminate() override;
  std::unique_ptr<TForm6> CreateStatusWindow(std::function<void()> onCloseQuery) override {
    return platform::CreateStatusWindow(std::move(onCloseQuery), applicationWindow_);
  }
  void TrimMemory() override { platform::TrimMemory(); }
  std::uint32_t RandomSeed() override { return platform::RandomSeed(); }
  std::string TimeSeparator() override { return platform::TimeSeparator(); }
  std::string ModuleFilePath() override { return platform::ModuleFilePath(); }
  std::string ReadTextFile(const std::string& name) override {
    return platform::ReadTextFile(name);
  }
  void RewriteFile(const std::string& path,
                   const std::function<std::string(std::string_view existing)>& build) override {
    platform::RewriteFile(path, build);
  }

  // True once a quit request was taken from the queue or Terminate was called.
  bool Terminated() const noexcept { return terminated_; }
  // The application's hidden top-level window: owner of the status window and of what
  // the shell opens from it.
  void SetApplicationWindow(HWND window) noexcept { applicationWindow_ = window; }

 private:
  bool terminated_ = false;
  HWND applicationWindow_ = nullptr;
};

}  // namespace tavrel::platform
