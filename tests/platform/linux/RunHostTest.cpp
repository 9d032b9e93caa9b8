/*
 * Tests of the Linux run host's signal handling, error text and reported settings. A SIGINT or
 * SIGTERM is only noted by the host's handler. It reaches the status window's close callback once,
 * at the next ProcessMessages, and it waits for a window that does not exist yet. After the first
 * signal, and once the host is gone, the signal's handler is back to the default. Further tests
 * cover the error text written to a descriptor, the executable path, the time separator and
 * terminate flag the host reports, and a status window that keeps its text undrawn until it is
 * shown.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "platform/linux/ErrorBox.h"
#include "platform/linux/RunHost.h"
#include "platform/linux/StatusWindow.h"
#include "ui/Unit6.h"

namespace tavrel::platform {
namespace {

class StopSignal : public ::testing::TestWithParam<int> {};

TEST_P(StopSignal, ReachesTheStatusWindowsCloseQueryOnceAtTheNextMessageHandling) {
  int closeQueries = 0;
  {
    LinuxRunHost host;
    // Message handling runs once before any signal, so the count checked later can only come from
    // the raised signal.
    host.ProcessMessages();
    const auto window = host.CreateStatusWindow([&] { ++closeQueries; });
    // In this single-threaded test, std::raise runs the handler before it returns, so the next
    // line already sees what the handler did.
    ASSERT_EQ(std::raise(GetParam()), 0);
    EXPECT_EQ(closeQueries, 0) << "the handler itself must only take note";
    struct sigaction afterFirst {};
    ASSERT_EQ(::sigaction(GetParam(), nullptr, &afterFirst), 0);
    EXPECT_EQ(afterFirst.sa_handler, SIG_DFL) << "a second signal must end the program at once";
    host.ProcessMessages();
    EXPECT_EQ(closeQueries, 1);
    // A second round must not query again, because the first round consumed the noted stop.
    host.ProcessMessages();
    EXPECT_EQ(closeQueries, 1);
  }
  // The host's handlers are gone with it.
  struct sigaction current {};
  ASSERT_EQ(::sigaction(GetParam(), nullptr, &current), 0);
  EXPECT_EQ(current.sa_handler, SIG_DFL);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) { return info.param == SIGINT ? "Int" : "Term"; });

// A stop requested during start-up, before there is a window, closes it once it exists.
TEST(StopSignal, ArrivingBeforeTheStatusWindowWaitsForIt) {
  LinuxRunHost host;
  // Raised while no window exists: the ProcessMessages right after must keep the stop pending, or
  // the window made later would never be asked to close.
  ASSERT_EQ(std::raise(SIGTERM), 0);
  host.ProcessMessages();
  int closeQueries = 0;
  const auto window = host.CreateStatusWindow([&] { ++closeQueries; });
  host.ProcessMessages();
  EXPECT_EQ(closeQueries, 1);
}

TEST(ErrorBox, WritesTheTextWholeAfterAnErrorMark) {
  int channel[2];
  ASSERT_EQ(::pipe(channel), 0);
  // The CR LF inside the text must come out unchanged; only the "Error: " mark in front and one
  // final newline are added.
  WriteErrorBox("Error loading time server list from servers.txt!\r\nsecond line", channel[1]);
  ::close(channel[1]);
  std::string written;
  char buffer[256];
  for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
    written.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(channel[0]);
  EXPECT_EQ(written, "Error: Error loading time server list from servers.txt!\r\nsecond line\n");
}

TEST(LinuxRunHost, ReportsItsOwnExecutableAndTheSettingsOfASystemWithoutRegionalOnes) {
  LinuxRunHost host;
  const std::string path = host.ModuleFilePath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  // The name of the test binary itself, so the reported path must be this executable's absolute
  // path.
  const std::string name = "/tavrel_tests";
  ASSERT_GE(path.size(), name.size());
  EXPECT_EQ(path.substr(path.size() - name.size()), name);
  EXPECT_EQ(host.TimeSeparator(), ":");
  EXPECT_FALSE(host.TerminateRequested());
  host.Terminate();
  EXPECT_TRUE(host.TerminateRequested());
}

// Until it is shown on a display the window draws nothing and loads nothing.
TEST(LinuxRunHost, StatusWindowKeepsItsTextsUndrawnUntilShown) {
  LinuxRunHost host;
  const auto window = host.CreateStatusWindow([] {});
  // The cast checks that the window is the Linux form, whose Drawn() shows whether anything was
  // rendered; null means nothing was.
  const auto* form = dynamic_cast<LinuxForm6*>(window.get());
  ASSERT_NE(form, nullptr);
  window->SetStatus("In progress...");
  EXPECT_EQ(window->Status(), "In progress...");
  EXPECT_EQ(form->Drawn(), nullptr);
}

}  // namespace
}  // namespace tavrel::platform
