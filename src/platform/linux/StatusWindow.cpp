/*
 * LinuxForm6 keeps the server, status and version texts itself and builds the desktop window only
 * on the first Show that finds a display. Each setter stores its text and also pushes it to the
 * drawn window once there is one. Show replays the stored texts into a newly built window. If
 * building fails, a note is written, drawn_ stays empty and the next Show tries again.
 */
#include "platform/linux/StatusWindow.h"

#include <exception>

#include "platform/linux/ErrorBox.h"
#include "ui/StatusWindowLayout.h"
#include "version/VersionInfoUnit.h"

namespace tavrel::platform {

LinuxForm6::LinuxForm6(DesktopModule& desktop, std::function<void()> onCloseQuery)
    : desktop_(desktop), onCloseQuery_(std::move(onCloseQuery)) {
  // FormCreate's version line, asked of the version block once, drawn or not.
  std::string fileVersion;
  std::string fileDate;
  // Without a version block both texts stay empty, and VersionLine is given two empty strings.
  if (ExeVersionInfo != nullptr) {
    fileVersion = ExeVersionInfo->FileVersionText();
    fileDate = ExeVersionInfo->StringValue("FileDate");
  }
  versionLine_ = ui::VersionLine(fileVersion, fileDate);
}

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
    // Texts set before the window existed are copied in here, so none set earlier are lost.
    drawn_->SetText("lVersion", versionLine_);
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
