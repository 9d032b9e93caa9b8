#pragma once
// The Linux status window: it keeps the label texts itself, and draws them through the
// desktop module from the moment it is first shown on a display. Until then (and for
// good in a silent run or without a display) it is the window that is never drawn.

#include <functional>
#include <memory>
#include <string>

#include "platform/linux/Desktop.h"
#include "platform/linux/DesktopModule.h"
#include "ui/Unit6.h"

namespace tavrel::platform {

class LinuxForm6 final : public TForm6 {
 public:
  // desktop outlives the window; onCloseQuery runs when the user closes the drawn window.
  LinuxForm6(DesktopModule& desktop, std::function<void()> onCloseQuery);

  // Opens the desktop module and builds the drawn window the first time; without a
  // display or a usable module the window stays undrawn and the run goes on.
  void Show() override;
  void SetServer(const std::string& text) override;
  void SetStatus(const std::string& text) override;
  std::string Status() const override { return status_; }

  // The drawn window, when there is one (for tests).
  const DesktopWindow* Drawn() const noexcept { return drawn_.get(); }

 private:
  DesktopModule& desktop_;
  std::function<void()> onCloseQuery_;
  std::string server_;
  std::string status_;
  std::string versionLine_;
  std::unique_ptr<DesktopWindow> drawn_;
};

}  // namespace tavrel::platform
