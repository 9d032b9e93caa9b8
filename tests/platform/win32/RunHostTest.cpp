/*
 * Exercises the Win32 platform layer against the real system: the trimming of system message text,
 * Win32RunHost's message pump and its handling of a quit request, the host's module path, time
 * separator, status window and memory trim, and the system clock's local time. Where Windows
 * itself can give the expected answer, the test asks it, so results follow the machine's locale
 * and clock.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/win32/Win32Platform.h"
#include "platform/win32/Win32Util.h"
#include "ui/Unit6.h"

namespace tavrel::platform {
namespace {

TEST(Win32Util, SystemTextLosesItsClosingFullStopAndLineBreak) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"The system cannot find the file specified.\r\n",
       "The system cannot find the file specified"},
      {"Access is denied.  ", "Access is denied"},
      {"Ends in dots...\r\n\t", "Ends in dots"},
      {"No full stop", "No full stop"},
      {"Inner. Full stop.", "Inner. Full stop"},
      {".\r\n", ""},
      {"", ""},
  };
  // Full stops, spaces, tabs and line breaks are cut from the end in any mix: "Ends in
  // dots...\r\n\t" loses six characters, ".\r\n" becomes empty, and a full stop inside the text
  // stays.
  for (const auto& c : cases) EXPECT_EQ(TrimSystemText(c.text), c.expected) << c.text;
}

TEST(Win32Util, SystemErrorTextComesTrimmedFromTheSystem) {
  const std::string text = SystemErrorText(ERROR_ACCESS_DENIED);
  ASSERT_FALSE(text.empty());
  // A last character that is neither a full stop nor at or below a space shows that the system's
  // text was trimmed before being returned.
  EXPECT_NE(text.back(), '.');
  EXPECT_GT(static_cast<unsigned char>(text.back()), 0x20);
}

LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_APP) {
    // The counter lives in the test and is reached through the window's user data, which must be
    // set before the first WM_APP is dispatched.
    ++*reinterpret_cast<int*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    return 0;
  }
  return ::DefWindowProcA(window, message, wParam, lParam);
}

TEST(Win32RunHost, AQuitRequestDuringAPauseOnlyMarksTheApplicationAsEnding) {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = CountingProc;
  windowClass.hInstance = ::GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "TavrelTestCounter";
  ::RegisterClassA(&windowClass);
  // HWND_MESSAGE makes a message-only window, which is never shown but still takes posted
  // messages.
  const WindowHandle window(::CreateWindowExA(0, "TavrelTestCounter", "", 0, 0, 0, 0, 0,
                                              HWND_MESSAGE, nullptr, windowClass.hInstance,
                                              nullptr));
  ASSERT_TRUE(window);
  int handled = 0;
  ::SetWindowLongPtrA(window.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&handled));

  Win32RunHost host;
  ::PostMessageA(window.get(), WM_APP, 0, 0);
  ::PostQuitMessage(0);
  ::PostMessageA(window.get(), WM_APP, 0, 0);
  // The quit request is posted between two WM_APP messages, so this one call must drain the whole
  // queue and record the quit rather than stop at it.
  host.ProcessMessages();

  EXPECT_EQ(handled, 2);  // messages after the quit request are handled all the same
  EXPECT_TRUE(host.Terminated());
  MSG left{};
  EXPECT_FALSE(::PeekMessageA(&left, nullptr, 0, 0, PM_REMOVE));  // the queue is empty
}

TEST(Win32RunHost, ModuleFilePathIsThisExecutable) {
  std::string path = MakeRunHost()->ModuleFilePath();
  std::transform(path.begin(), path.end(), path.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // 17 is the length of "\tavrel_tests.exe" with its backslash. The path is lowercased first so
  // that letter case does not matter.
  ASSERT_GE(path.size(), 17u);
  EXPECT_EQ(path.substr(path.size() - 17), "\\tavrel_tests.exe");
}

TEST(Win32RunHost, TimeSeparatorIsTheUsersSetting) {
  char expected[8] = {};
  // GetLocaleInfoA returns the number of characters written, terminator included, or 0 on failure.
  // The separator must fit in eight characters.
  ASSERT_GT(::GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STIME, expected, sizeof expected), 0);
  EXPECT_EQ(MakeRunHost()->TimeSeparator(), expected);
}

TEST(Win32RunHost, StatusWindowKeepsTheTextsItWasGiven) {
  const auto host = MakeRunHost();
  const auto form = host->CreateStatusWindow([] {});
  form->SetServer("pool.example");
  form->SetStatus("In progress...");
  EXPECT_EQ(form->Status(), "In progress...");
  host->TrimMemory();  // best effort: must simply not fail
}

TEST(Win32SystemClock, NowIsTheLocalTime) {
  const auto clock = MakeSystemClock();
  SYSTEMTIME before{};
  ::GetLocalTime(&before);
  // Only date fields are compared, since the time of day moves between calls. The two GetLocalTime
  // readings bracket the call to Now.
  const SYSTEMTIME now = ToSystemTime(clock->Now());
  // Same calendar day unless the test runs across midnight.
  SYSTEMTIME after{};
  ::GetLocalTime(&after);
  if (before.wDay == after.wDay) {
    EXPECT_EQ(now.wYear, before.wYear);
    EXPECT_EQ(now.wMonth, before.wMonth);
    EXPECT_EQ(now.wDay, before.wDay);
    EXPECT_EQ(now.wDayOfWeek, before.wDayOfWeek);
  }
}

}  // namespace
}  // namespace tavrel::platform
