#pragma once
// The application object and OS services of the Linux program. There is no window
// system here: the error box goes to standard error, the status window is never drawn,
// and SIGINT or SIGTERM stand in for the system's request to close it.

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/linux/Signals.h"
#include "run/RunHost.h"

namespace tavrel::platform {

class LinuxRunHost final : public RunHost {
 public:
  // Installs the SIGINT and SIGTERM handlers for as long as the host lives.
  // logFolder: see RunHost::LogFolder.
  explicit LinuxRunHost(std::string logFolder = {}) : logFolder_(std::move(logFolder)) {}

  void ShowErrorBox(const std::string& text) override;
  // Passes a stop signal that arrived to the status window's close query, once per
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
  std::function<void()> closeQuery_;
  bool terminateRequested_ = false;
};

}  // namespace tavrel::platform
