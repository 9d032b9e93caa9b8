/*
 * Tests the Win32 status window made by CreateStatusWindow. The fixture finds it by class and
 * caption, reads control texts straight from the system, and counts calls of the close callback.
 * The tests check that the window starts hidden, its client size and version line, the styles Show
 * gives it, that closing hides it for good, and that a log-off query runs the close callback.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/win32/Win32Platform.h"
#include "ui/StatusWindowLayout.h"
#include "ui/Unit6.h"
#include "version/VersionInfoUnit.h"

namespace tavrel::platform {
namespace {

// Handles what is queued for this thread's windows, as a pause does.
void HandleMessages() {
  MSG message{};
  // Returns as soon as the queue is empty instead of waiting. The null window takes messages for
  // every window of the thread.
  while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
  }
}

class Win32StatusWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form_ = CreateStatusWindow([this] { ++closeQueries_; }, nullptr);
    // The window is looked up by class and caption, so the fixture needs no handle from the form.
    window_ = ::FindWindowA("TForm6", "Tavrel");
    ASSERT_NE(window_, nullptr) << "no window was made";
  }

  std::string Text(const char* control) const {
    char text[256] = {};
    ::GetWindowTextA(::GetDlgItem(window_, static_cast<int>(ui::ControlIndex(control)) + 1), text,
                     sizeof text);
    return text;
  }

  std::unique_ptr<TForm6> form_;
  HWND window_ = nullptr;
  int closeQueries_ = 0;
};

TEST_F(Win32StatusWindowTest, IsCreatedPlacedAndHiddenWithItsVersionLine) {
  EXPECT_FALSE(::IsWindowVisible(window_));
  RECT client{};
  ::GetClientRect(window_, &client);
  EXPECT_EQ(client.right, 274);
  EXPECT_EQ(client.bottom, 141);
  // The tests make no ExeVersionInfo unless one is in scope: then both answers are empty.
  const std::string expected = ExeVersionInfo
                                   ? ui::VersionLine(ExeVersionInfo->FileVersionText(),
                                                     ExeVersionInfo->StringValue("FileDate"))
                                   : ui::VersionLine("", "");
  EXPECT_EQ(Text("lVersion"), expected);
  EXPECT_EQ(Text("lServer"), "");
  EXPECT_EQ(form_->Status(), "");

  const std::string longName(200, 'x');
  form_->SetServer(longName);
  form_->SetStatus("In progress...");
  EXPECT_EQ(Text("lServer"), longName);  // kept whole; the display cuts it off
  EXPECT_EQ(form_->Status(), "In progress...");
}

TEST_F(Win32StatusWindowTest, ShownWithoutTaskbarButtonAndClosedForGood) {
  ::SetWindowLongA(window_, GWL_EXSTYLE, ::GetWindowLongA(window_, GWL_EXSTYLE) | WS_EX_APPWINDOW);
  form_->Show();
  HandleMessages();
  EXPECT_TRUE(::IsWindowVisible(window_));
  const LONG exStyle = ::GetWindowLongA(window_, GWL_EXSTYLE);
  EXPECT_EQ(exStyle & WS_EX_APPWINDOW, 0);
  EXPECT_NE(exStyle & WS_EX_TOOLWINDOW, 0);
  EXPECT_NE(exStyle & WS_EX_TOPMOST, 0);

  ::SendMessageA(window_, WM_SYSCOMMAND, SC_CLOSE, 0);
  HandleMessages();
  EXPECT_EQ(closeQueries_, 1);
  EXPECT_FALSE(::IsWindowVisible(window_));
  EXPECT_TRUE(::IsWindow(window_));  // hidden, not destroyed

  form_->Show();  // never shown again
  form_->SetStatus("Time adjusted OK");
  HandleMessages();
  EXPECT_FALSE(::IsWindowVisible(window_));
  EXPECT_EQ(form_->Status(), "Time adjusted OK");
}

TEST_F(Win32StatusWindowTest, ALogOffQueryRunsTheCloseQueryAndAnswersYes) {
  for (const bool shown : {false, true}) {
    if (shown) form_->Show();
    // Answering TRUE lets the session end. The close callback runs on each query, whether the
    // window is shown or hidden.
    EXPECT_EQ(::SendMessageA(window_, WM_QUERYENDSESSION, 0, 0), TRUE);
    EXPECT_EQ(::IsWindowVisible(window_) != FALSE, shown);  // not hidden by it
  }
  EXPECT_EQ(closeQueries_, 2);
}

}  // namespace
}  // namespace tavrel::platform
