#pragma once
// The application object and OS services of the Linux program. On a display the status
// window and the error box are drawn by the desktop module (GTK), loaded the first time
// one of them is shown; without one the error box goes to standard error and the status
// window is never drawn. SIGINT or SIGTERM stand in for the system's request to close it.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/DesktopModule.h"
#include "platform/linux/Signals.h"
#include "run/RunHost.h"

namespace tavrel::platform {

class LinuxRunHost final : public RunHost {
 public:
  // Installs the SIGINT and SIGTERM handlers for as long as the host lives.
  // logFolder: see RunHost::LogFolder. desktopModuleCandidates: where to look for the
  // desktop module (tests name their own).
  explicit LinuxRunHost(
      std::string logFolder = {},
      std::vector<std::string> desktopModuleCandidates = DesktopModuleCandidates())
      : logFolder_(std::move(logFolder)), desktop_(std::move(desktopModuleCandidates)) {}

  void ShowErrorBox(const std::string& text) override;
  // Handles the display's pending events (when the desktop module is loaded), then
  // passes a stop signal that arrived to the status window's close query, once per
  // arrival. A signal before the window exists waits for it.
  void ProcessMessages() override;
  void Sleep(int milliseconds) override;
  void Terminate() override;
  std::unique_ptr<TForm6> CreateStatusWindow(std::function<void()> onCloseQuery) override;
  void TrimMemory() override;
  std::uint32_t RandomSeed() override;
  std::string TimeSeparator() override;
  std::string ModuleFilePath() override;
  std::string LogFolder() override { return logFolder_; }
  std::string ReadTextFile(const std::string& name) override;
  void RewriteFile(const std::string& path,
                   const std::function<std::string(std::string_view existing)>& build) override;

  // Whether the run has asked the application to end (the process ends when main returns).
  bool TerminateRequested() const noexcept { return terminateRequested_; }

 private:
  std::string logFolder_;
  StopSignals stopSignals_;
  DesktopModule desktop_;
  std::function<void()> closeQuery_;
  bool terminateRequested_ = false;
};

}  // namespace tavrel::platform
