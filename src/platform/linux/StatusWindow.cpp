#include "platform/linux/StatusWindow.h"

#include <exception>

#include "platform/linux/ErrorBox.h"

namespace tavrel::platform {

LinuxForm6::LinuxForm6(DesktopModule& desktop, std::function<void()> onCloseQuery)
    : desktop_(desktop), onCloseQuery_(std::move(onCloseQuery)) {}

void LinuxForm6::Show() {
  if (!drawn_) {
    Desktop* desktop = desktop_.Open();
    if (desktop == nullptr) return;
    try {
      drawn_ = desktop->CreateStatusWindow(onCloseQuery_);
    } catch (const std::exception& failure) {
      WriteNote(std::string("Cannot build the status window: ") + failure.what() +
                "; going on without a window.");
      return;
    }
    drawn_->SetText("lServer", server_);
    drawn_->SetText("lStatus", status_);
  }
  drawn_->Show();
}

void LinuxForm6::SetServer(const std::string& text) {
  server_ = text;
  if (drawn_) drawn_->SetText("lServer", text);
}

void LinuxForm6::SetStatus(const std::string& text) {
  status_ = text;
  if (drawn_) drawn_->SetText("lStatus", text);
}

}  // namespace tavrel::platform
