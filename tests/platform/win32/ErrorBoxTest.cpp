// The error box where nobody can see it: a window station that is not visible (a service,
// a task that runs whether the user is logged on or not) gets the text on standard error,
// and the run goes on as if the box had been closed.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/win32/Win32Platform.h"
#include "platform/win32/Win32Util.h"

namespace tavrel::platform {
namespace {

// Everything written to the pipe's other end so far.
std::string Drain(HANDLE readEnd) {
  std::string text;
  DWORD available = 0;
  while (::PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
    std::string chunk(available, '\0');
    DWORD got = 0;
    if (!::ReadFile(readEnd, chunk.data(), available, &got, nullptr) || got == 0) break;
    text.append(chunk.data(), got);
  }
  return text;
}

struct Pipe {
  Pipe() {
    HANDLE r = nullptr;
    HANDLE w = nullptr;
    if (::CreatePipe(&r, &w, nullptr, 1 << 16)) {
      read.reset(r);
      write.reset(w);
    }
  }
  KernelHandle read;
  KernelHandle write;
};

TEST(Win32ErrorBox, WriteErrorTextPutsTheWholeTextOnOneLine) {
  Pipe pipe;
  ASSERT_TRUE(pipe.read && pipe.write);
  WriteErrorText(pipe.write.get(), "Empty server list in servers.txt");
  WriteErrorText(nullptr, "nowhere to go");               // no standard error: nothing
  WriteErrorText(INVALID_HANDLE_VALUE, "nowhere to go");  // and no failure either
  EXPECT_EQ(Drain(pipe.read.get()), "Error: Empty server list in servers.txt\r\n");
}

// In a window station of its own, which is not the visible one, the box must not wait
// for a click that can never come.
TEST(Win32ErrorBox, WithoutAVisibleWindowStationTheTextGoesToStandardError) {
  ASSERT_TRUE(WindowStationVisible()) << "the test's own station should be the visible one";
  HWINSTA original = ::GetProcessWindowStation();
  HWINSTA hidden = ::CreateWindowStationA("TavrelHiddenStation", 0, WINSTA_ALL_ACCESS, nullptr);
  ASSERT_NE(hidden, nullptr) << ::GetLastError();
  ASSERT_TRUE(::SetProcessWindowStation(hidden));
  const bool visible = WindowStationVisible();
  Pipe pipe;
  HANDLE originalError = ::GetStdHandle(STD_ERROR_HANDLE);
  if (!visible) {
    ::SetStdHandle(STD_ERROR_HANDLE, pipe.write.get());
    ShowErrorBox("Wrong parameter: /DELAY:x");
    ::SetStdHandle(STD_ERROR_HANDLE, originalError);
  }
  ::SetProcessWindowStation(original);
  ::CloseWindowStation(hidden);
  if (visible) GTEST_SKIP() << "this system shows a new window station as visible";
  EXPECT_EQ(Drain(pipe.read.get()), "Error: Wrong parameter: /DELAY:x\r\n");
}

}  // namespace
}  // namespace tavrel::platform
