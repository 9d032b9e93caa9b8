// The status window drawn by the desktop module, in this process, on the sandbox's X
// server. What the window looks like and how the window manager treats it is tested end
// to end (tests/e2e); here: which texts the drawn controls show.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/Platform.h"
#include "platform/linux/DesktopModule.h"
#include "platform/linux/RunHost.h"
#include "platform/linux/StatusWindow.h"
#include "version/VersionInfoUnit.h"

namespace tavrel::platform {
namespace {

TEST(Desktop, DrawsTheTextsTheRunSetsBeforeAndAfterTheWindowIsShown) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs the X server of the sandbox";
  const ExeVersionInfoScope versionInfo(ModuleFilePath(), SystemVersionInfoServices());
  LinuxRunHost host({}, {TAVREL_TEST_DESKTOP_MODULE});
  const auto form = host.CreateStatusWindow([] {});
  auto& window = dynamic_cast<LinuxForm6&>(*form);
  form->SetServer("ntp.example");
  form->SetStatus("Waiting... 3 second(s) left.");
  EXPECT_EQ(window.Drawn(), nullptr) << "nothing may be drawn before the window is shown";

  form->Show();
  const DesktopWindow* drawn = window.Drawn();
  ASSERT_NE(drawn, nullptr);
  host.ProcessMessages();
  EXPECT_EQ(drawn->Text("lServer"), "ntp.example");
  EXPECT_EQ(drawn->Text("lStatus"), "Waiting... 3 second(s) left.");
  EXPECT_EQ(drawn->Text("Label3"), "Server:");
  EXPECT_EQ(drawn->Text("Label6"), "Status:");
  EXPECT_EQ(drawn->Text("lVersion"), "Version 1.0.2 (Build 21) 31 Jul 2008");

  // The label keeps the text whole; the window shows it as Pango can: one line feed for
  // CR LF, U+FFFD for a byte that is not UTF-8.
  const std::string raw = "bad \xff byte\r\nnext";
  form->SetStatus(raw);
  EXPECT_EQ(form->Status(), raw);
  EXPECT_EQ(drawn->Text("lStatus"), "bad \xef\xbf\xbd byte\nnext");
  host.ProcessMessages();
}

// With rights from its file (setuid, file capabilities) the program never maps GTK: GTK
// loads code that the user's environment and settings name, and it would hold the rights.
TEST(Desktop, IsNeverOpenedByAProcessWithRightsOfItsOwn) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs the X server of the sandbox";
  EXPECT_FALSE(RunsWithRaisedRights()) << "the tests run without rights of their own";
  DesktopModule module({TAVREL_TEST_DESKTOP_MODULE}, [] { return true; });
  EXPECT_EQ(module.Open(), nullptr);
  EXPECT_EQ(module.Loaded(), nullptr);
  std::ifstream maps("/proc/self/maps");
  const std::string mapped{std::istreambuf_iterator<char>(maps), {}};
  EXPECT_EQ(mapped.find("tavrel-gtk.so"), std::string::npos);
  EXPECT_EQ(mapped.find("libgtk"), std::string::npos);
}

}  // namespace
}  // namespace tavrel::platform
