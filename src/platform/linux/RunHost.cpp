#include "platform/linux/RunHost.h"

#include <time.h>

#include <cerrno>

#include "platform/linux/Elevation.h"
#include "platform/linux/ErrorBox.h"
#include "platform/linux/Files.h"
#include "platform/linux/Memory.h"
#include "platform/linux/ModulePath.h"
#include "platform/linux/StatusWindow.h"
#include "ui/Unit6.h"

namespace tavrel::platform {

void LinuxRunHost::ShowErrorBox(const std::string& text) {
  if (Desktop* desktop = desktop_.Open()) {
    desktop->ShowErrorBox(text);
  } else {
    WriteErrorBox(text);
  }
}

void LinuxRunHost::ProcessMessages() {
  if (Desktop* desktop = desktop_.Loaded()) desktop->ProcessPendingEvents();
  if (closeQuery_ && StopSignals::TakePending()) closeQuery_();
}

void LinuxRunHost::Sleep(int milliseconds) {
  if (milliseconds <= 0) return;
  timespec remaining{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1'000'000L};
  // A stop signal interrupts the sleep; the rest is slept, the pause looks at the signal
  // after its slice as it does at every slice.
  while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

void LinuxRunHost::Terminate() { terminateRequested_ = true; }

std::unique_ptr<TForm6> LinuxRunHost::CreateStatusWindow(std::function<void()> onCloseQuery) {
  closeQuery_ = std::move(onCloseQuery);
  return std::make_unique<LinuxForm6>(desktop_, closeQuery_);
}

void LinuxRunHost::TrimMemory() { TrimProcessMemory(); }

std::uint32_t LinuxRunHost::RandomSeed() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const auto nanoseconds = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u +
                           static_cast<std::uint64_t>(now.tv_nsec);
  return static_cast<std::uint32_t>(nanoseconds);
}

std::string LinuxRunHost::TimeSeparator() { return ":"; }

std::string LinuxRunHost::ModuleFilePath() { return ExecutablePath(); }

std::string LinuxRunHost::ReadTextFile(const std::string& name) {
  // The server list decides whose clock the machine follows: a caller who may not set
  // the clock must not choose it for a program that may.
  return ReadWholeFile(
      name, RunsWithMoreRightsThanCaller() ? FileTrust::kRootOnly : FileTrust::kAnyOwner);
}

void LinuxRunHost::RewriteFile(const std::string& path,
                               const std::function<std::string(std::string_view existing)>& build) {
  RewriteFileSafely(path, build);
}

}  // namespace tavrel::platform
