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

#include "run/RunHost.h"
#include "sntp/DateTime.h"
#include "sntp/IdGlobalProtocols.h"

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
// The same with the clock write itself given: tests put a failing one in its place.
bool SetLocalClock(DateTime local, const std::function<bool(const SYSTEMTIME&)>& setLocalTime);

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

// The modal error box; where the process's window station is not visible, the text goes
// to standard error instead and the call returns as if the box had been closed.
void ShowErrorBox(const std::string& text);
// Whether the process's window station is one a user sees (WSF_VISIBLE).
bool WindowStationVisible();
// "Error: " + text + CR LF on the handle; best effort, reports nothing.
void WriteErrorText(HANDLE output, std::string_view text);

// --- The application object and the OS services the run uses (RunHost.cpp)

class Win32RunHost final : public RunHost {
 public:
  void ShowErrorBox(const std::string& text) override { platform::ShowErrorBox(text); }
  void ProcessMessages() override;
  void Sleep(int milliseconds) override;
  void Terminate() override;
  std::unique_ptr<TForm6> CreateStatusWindow(std::function<void()> onCloseQuery) override;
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

 private:
  bool terminated_ = false;
};

}  // namespace tavrel::platform
