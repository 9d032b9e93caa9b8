/*
 * Drives TMainForm through whole runs against fakes: FakeRunHost records window, status, sleep and
 * termination events in trace and holds files in disk and workingDirectory, FakeUdpNetwork plays
 * each server's scripted answer and records the names resolved, and FakeSystemClock supplies the
 * time and records clock writes. Each RunSequence test writes servers.txt and the answers, then
 * Run builds a form with the arguments and calls Timer1Timer, which goes through the whole run to
 * "terminate". Expected traces are built from Attempt blocks, and log texts are compared whole,
 * with timestamps that advance with the pauses taken.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/MainFormUnit.h"
#include "run/RunLog.h"
#include "run/ServerList.h"
#include "support/FakeRunHost.h"
#include "support/FakeSystemClock.h"
#include "support/FakeUdpNetwork.h"

namespace tavrel {
namespace {

using fakes::FakeUdpNetwork;
using Answer = FakeUdpNetwork::Answer;
using Texts = std::vector<std::string>;

constexpr const char* kLogPath = "C:\\Program Files\\Tavrel\\Tavrel.log";
const std::string kInProgress = "status In progress...";
const std::string kAdjusted = "status Time adjusted OK";
const std::string kError = "status ERROR adjusting time";
// Eleven 100 ms slices: PauseSeconds takes ten slices per second and one more, so two seconds give
// the 21 of kPauseAfter.
const std::string kPauseBefore = "sleep 100 x11";  // PauseSeconds(1)
const std::string kPauseAfter = "sleep 100 x21";   // PauseSeconds(2)

// One attempt that nothing cuts short: the pause before it, the exchange, its status and
// the pause after it.
Texts Attempt(const std::string& server, const std::string& outcome) {
  return {"server " + server, kInProgress, "trim", kPauseBefore, "trim", outcome, kPauseAfter};
}

// Flattens the trace pieces in the order given.
Texts Concat(std::initializer_list<Texts> parts) {
  Texts all;
  for (const Texts& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class RunSequence : public ::testing::Test {
 protected:
  void SetUp() override {
    // The start time, 18:05:09, that every STARTED entry shows; the host shares this clock, so its
    // sleeps and the clock writes act on the same time.
    clock.now = EncodeDateTime({2009, 3, 7, 0, 18, 5, 9, 0});
    host.clock = &clock;
  }

  // servers.txt is read from the fake working directory; lines end in CRLF.
  void Servers(const std::string& file) { host.workingDirectory["servers.txt"] = file; }

  void Run(Texts arguments) {
    // A fresh form each time, kept in form so a test can inspect its SNTP client after the run.
    form = std::make_unique<TMainForm>(host, network, clock, std::move(arguments));
    form->Timer1Timer();
  }

  std::string Log() { return host.disk[kLogPath]; }

  fakes::FakeRunHost host;
  fakes::FakeSystemClock clock;
  FakeUdpNetwork network;
  std::unique_ptr<TMainForm> form;
};

TEST_F(RunSequence, TheMainFormAsksPort123AndWaitsForAReplyForALimitedTime) {
  TMainForm mainForm(host, network, clock, {});
  EXPECT_EQ(mainForm.SNTP.Port, 123);
  EXPECT_EQ(mainForm.SNTP.ReceiveTimeout, 2000);
  EXPECT_EQ(mainForm.LogText, "");
  EXPECT_TRUE(mainForm.State.LogEnabled);
  EXPECT_FALSE(mainForm.State.SilentMode || mainForm.State.RandomOrder ||
               mainForm.State.DelayGiven || mainForm.State.StopRequested);
}

// Offset 3600 after the 1-second pause gives the write 18:05:10 + 1 h = 19:05:10; the entry
// follows the 2-second pause, at 19:05:12.
TEST_F(RunSequence, SuccessAtTheFirstServer) {
  Servers("ntp1.example\r\nntp2.example\r\n");
  network.AddServer("ntp1.example", {Answer::Reply, 3600});
  network.AddServer("ntp2.example", {Answer::Reply, 0});
  Run({});

  EXPECT_EQ(host.trace,
            Concat({{"window", "show"}, Attempt("ntp1.example", kAdjusted), {"terminate"}}));
  // Each slice handles messages once and sleeps once, so the two counts match.
  EXPECT_EQ(host.messageCalls, host.sleeps);
  EXPECT_EQ(network.resolved, Texts{"ntp1.example"});
  ASSERT_EQ(clock.clockWrites.size(), 1u);
  EXPECT_EQ(FormatLogTimestamp(clock.clockWrites[0], ":"), "2009.03.07 19:05:10");
  // The attempt entry is written after the clock was set, in the corrected time.
  EXPECT_EQ(Log(),
            "2009.03.07 18:05:09 STARTED\r\n"
            "2009.03.07 19:05:12 Server: ntp1.example  Status: Time adjusted OK\r\n");
  EXPECT_TRUE(host.errorBoxes.empty());
}

// Each failed attempt takes 3 seconds, so good.example starts at 18:05:15; its pause ends at
// 18:05:16, offset -60 sets 18:04:16 and the pause after gives 18:04:18. never.example is never
// asked, and the earlier log's line ends are rewritten as CRLF.
TEST_F(RunSequence, TwoFailuresThenASuccessGiveThreeEntriesInListOrder) {
  Servers("quiet.example\r\ngone.example\r\ngood.example\r\nnever.example\r\n");
  network.AddServer("quiet.example", {Answer::Silence});
  network.AddServer("gone.example", {Answer::SocketFailure, 0, 11001});
  network.AddServer("good.example", {Answer::Reply, -60});
  network.AddServer("never.example", {Answer::Reply});
  host.disk[kLogPath] = "earlier run\n";
  Run({"/DELAY:0", "extra"});

  EXPECT_EQ(host.trace, Concat({{"window", "show"},
                                Attempt("quiet.example", kError),
                                Attempt("gone.example", kError),
                                Attempt("good.example", kAdjusted),
                                {"terminate"}}));
  EXPECT_EQ(network.resolved, (Texts{"quiet.example", "gone.example", "good.example"}));
  EXPECT_EQ(Log(),
            "earlier run\r\n"
            "2009.03.07 18:05:09 STARTED parameters: /DELAY:0 extra\r\n"
            "2009.03.07 18:05:12 Server: quiet.example  Status: ERROR adjusting time  "
            "Exception: False Function Result\r\n"
            "2009.03.07 18:05:15 Server: gone.example  Status: ERROR adjusting time  "
            "Exception: Socket Error # 11001  Host not found.\r\n"
            "2009.03.07 18:04:18 Server: good.example  Status: Time adjusted OK\r\n");
}

// refused.example gives a usable offset, so one write is tried, and its refusal is logged like a
// timeout; odd.example's failure carries no text after Exception.
TEST_F(RunSequence, AllServersFailingEndsTheRunWithoutABox) {
  Servers("quiet.example\r\nrefused.example\r\nodd.example\r\n");
  network.AddServer("quiet.example", {Answer::Silence});
  network.AddServer("refused.example", {Answer::Reply, 30});
  network.AddServer("odd.example", {Answer::UnknownFailure});
  clock.acceptClockWrites = false;  // a usable reply, but the account may not set the clock
  Run({"/SILENT"});

  EXPECT_EQ(network.resolved, (Texts{"quiet.example", "refused.example", "odd.example"}));
  EXPECT_EQ(clock.clockWrites.size(), 1u);
  EXPECT_TRUE(host.errorBoxes.empty());
  EXPECT_EQ(host.trace.back(), "terminate");
  // With /SILENT no time passes between the entries.
  EXPECT_EQ(Log(),
            "2009.03.07 18:05:09 STARTED parameters: /SILENT\r\n"
            "2009.03.07 18:05:09 Server: quiet.example  Status: ERROR adjusting time  "
            "Exception: False Function Result\r\n"
            "2009.03.07 18:05:09 Server: refused.example  Status: ERROR adjusting time  "
            "Exception: False Function Result\r\n"
            "2009.03.07 18:05:09 Server: odd.example  Status: ERROR adjusting time  "
            "Exception: \r\n");
}

// The $7FFFFFFF delay is ignored in silent mode, as no countdown status appears.
TEST_F(RunSequence, SilentModeShowsNoWindowTakesNoSleepsAndCountsNothingDown) {
  Servers("quiet.example\r\ngood.example\r\n");
  network.AddServer("quiet.example", {Answer::Silence});
  network.AddServer("good.example", {Answer::Reply});
  // The largest delay: counting it down would keep the processor busy for a long time.
  Run({"/silent", "/DELAY:$7FFFFFFF"});

  EXPECT_FALSE(host.windowShown);
  EXPECT_EQ(host.sleeps, 0);
  // Pending requests to stop are looked at once before each attempt.
  EXPECT_EQ(host.messageCalls, 2);
  // The labels are still written, and lStatus read back for the log.
  EXPECT_EQ(host.trace,
            (Texts{"window", "server quiet.example", kInProgress, "trim", "trim", kError,
                   "server good.example", kInProgress, "trim", "trim", kAdjusted, "terminate"}));
  EXPECT_EQ(network.resolved, (Texts{"quiet.example", "good.example"}));
}

// A signal or a log-off reaches a silent run between attempts: the run ends after the
// exchange that was running, with that attempt's entry saved.
TEST_F(RunSequence, ASilentRunStopsBetweenAttemptsWhenAskedTo) {
  Servers("one.example\r\ntwo.example\r\nthree.example\r\n");
  for (const char* server : {"one.example", "two.example", "three.example"}) {
    network.AddServer(server, {Answer::Silence});
  }
  // The second message handling is the stop check before the second attempt, so only one server is
  // resolved.
  host.closeWindowAtMessageCall = 2;  // the stop request arrived during the first exchange
  Run({"/SILENT"});

  EXPECT_EQ(network.resolved, Texts{"one.example"});
  EXPECT_EQ(Log(),
            "2009.03.07 18:05:09 STARTED parameters: /SILENT\r\n"
            "2009.03.07 18:05:09 Server: one.example  Status: ERROR adjusting time  "
            "Exception: False Function Result\r\n");
}

TEST_F(RunSequence, CountdownShowsTheSecondsLeftBeforeEachOneSecondPause) {
  Servers("good.example\r\n");
  network.AddServer("good.example", {Answer::Reply});
  // x3 is hex for 3 seconds; each second shown is one PauseSeconds(1), 11 slices.
  Run({"/DELAY:x3"});
  EXPECT_EQ(host.trace, Concat({{"window", "show", "status Waiting... 3 second(s) left.",
                                 kPauseBefore, "status Waiting... 2 second(s) left.", kPauseBefore,
                                 "status Waiting... 1 second(s) left.", kPauseBefore},
                                Attempt("good.example", kAdjusted),
                                {"terminate"}}));
}

// Where a close of the status window takes effect. The nth message handling is the
// nth 100 ms slice of the run's pauses.
struct CloseCase {
  const char* name;
  Texts arguments;
  int closeAtSlice;
  Texts traceAfterWindow;
  Texts serversAsked;
  std::string attemptEntries;
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class RunSequenceClose : public RunSequence, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(RunSequenceClose, StopsAtTheNextSlice) {
  const CloseCase& c = GetParam();
  Servers("quiet.example\r\ngood.example\r\n");
  network.AddServer("quiet.example", {Answer::Silence});
  network.AddServer("good.example", {Answer::Reply});
  host.closeWindowAtMessageCall = c.closeAtSlice;
  Run(c.arguments);

  Texts trace = {"window", "show"};
  trace.insert(trace.end(), c.traceAfterWindow.begin(), c.traceAfterWindow.end());
  trace.push_back("terminate");
  EXPECT_EQ(host.trace, trace);
  EXPECT_EQ(network.resolved, c.serversAsked);
  EXPECT_TRUE(clock.clockWrites.empty());
  // The close query also closes the client's socket.
  EXPECT_FALSE(form->SNTP.Active());
  std::string startEntry = "2009.03.07 18:05:09 STARTED";
  // Every close case has at most one argument, so only the first is added to the STARTED entry.
  if (!c.arguments.empty()) startEntry += " parameters: " + c.arguments[0];
  EXPECT_EQ(Log(), startEntry + "\r\n" + c.attemptEntries);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunSequenceClose,
    ::testing::Values(
        CloseCase{"DuringTheCountdown",
                  {"/DELAY:3"},
                  16,
                  {"status Waiting... 3 second(s) left.", kPauseBefore,
                   "status Waiting... 2 second(s) left.", "sleep 100 x5"},
                  {},
                  ""},
        CloseCase{"BeforeTheFirstAttempt",
                  {},
                  4,
                  {"server quiet.example", kInProgress, "trim", "sleep 100 x4"},
                  {},
                  ""},
        CloseCase{"AfterAFailure",
                  {},
                  11 + 7,
                  {"server quiet.example", kInProgress, "trim", kPauseBefore, "trim", kError,
                   "sleep 100 x7"},
                  {"quiet.example"},
                  "2009.03.07 18:05:10 Server: quiet.example  Status: ERROR adjusting time  "
                  "Exception: False Function Result\r\n"},
        CloseCase{"BeforeTheSecondAttempt",
                  {},
                  11 + 21 + 3,
                  Concat({Attempt("quiet.example", kError),
                          {"server good.example", kInProgress, "trim", "sleep 100 x3"}}),
                  {"quiet.example"},
                  "2009.03.07 18:05:12 Server: quiet.example  Status: ERROR adjusting time  "
                  "Exception: False Function Result\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct StartupCase {
  const char* name;
  Texts arguments;
  // std::nullopt writes no servers.txt at all.
  std::optional<std::string> servers;
  std::string errorBox = {};
};

void PrintTo(const StartupCase& c, std::ostream* os) { *os << c.name; }

class RunSequenceStartup : public RunSequence, public ::testing::WithParamInterface<StartupCase> {};

// The trace holds only "terminate", so no window is shown; no rewritten path and no resolved name
// show that neither the log nor the network was touched.
TEST_P(RunSequenceStartup, FailedCheckShowsOneBoxAndEndsTheRunWithoutTouchingTheLog) {
  const StartupCase& c = GetParam();
  if (c.servers) Servers(*c.servers);
  network.AddServer("good.example", {Answer::Reply});
  Run(c.arguments);
  EXPECT_EQ(host.errorBoxes, Texts{c.errorBox});
  EXPECT_EQ(host.trace, Texts{"terminate"});
  EXPECT_TRUE(host.rewrittenPaths.empty());
  EXPECT_TRUE(network.resolved.empty());
}

// OnlyComments shows that lines starting with ';' and lines of blanks and tabs count as no server.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunSequenceStartup,
    ::testing::Values(StartupCase{"BadDelay",
                                  {"/SILENT", "/DELAY:abc"},
                                  "good.example\r\n",
                                  "Wrong parameter: /DELAY:abc"},
                      StartupCase{
                          "NoServerList",
                          {},
                          std::nullopt,
                          "Error loading time server list from servers.txt!\r\nCannot open file "
                          "\"/data/run/servers.txt\". No such file or directory"},
                      StartupCase{"OnlyComments",
                                  {"/SILENT"},
                                  "; none\r\n \t\r\n\r\n",
                                  "Empty server list in servers.txt"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunSequence, NoLogWritesNothing) {
  Servers("good.example\r\n");
  network.AddServer("good.example", {Answer::Reply});
  Run({"/NOLOG"});
  EXPECT_EQ(network.resolved, Texts{"good.example"});
  EXPECT_TRUE(host.rewrittenPaths.empty());
  EXPECT_TRUE(host.disk.empty());
}

// The host's seed is asked once and the run shuffles with it, so the shared ShuffleServerList with
// seed 77 predicts the order asked.
TEST_F(RunSequence, RandomOrderAsksTheServersInTheShuffledOrder) {
  const StringList servers = {"a.example", "b.example", "c.example", "d.example", "e.example"};
  Servers(SaveStringList(servers));
  for (const auto& server : servers) network.AddServer(server, {Answer::Silence});
  host.seed = 77;
  Run({"/RANDOM", "/SILENT"});

  StringList expected = servers;
  ShuffleServerList(expected, 77);
  EXPECT_EQ(host.seedCalls, 1);
  EXPECT_EQ(network.resolved, expected);
}

TEST_F(RunSequence, AnUnguardedFailureStillEndsTheRun) {
  Servers("good.example\r\n");
  // The first message handling, in the 1-second countdown, throws; Run must not pass it on and the
  // run still ends with "terminate".
  host.onProcessMessages = [] { throw std::runtime_error("window procedure failed"); };
  network.AddServer("good.example", {Answer::Reply});
  EXPECT_NO_THROW(Run({"/DELAY:1"}));
  EXPECT_EQ(host.trace.back(), "terminate");
}

TEST(PauseSeconds, TakesTenSlicesPerSecondAndOneMore) {
  fakes::FakeRunHost host;
  fakes::FakeSystemClock clock;
  fakes::FakeUdpNetwork network;
  TMainForm form(host, network, clock, {});
  struct Case {
    std::uint8_t seconds;
    int slices;
  };
  // 255 seconds, the largest uint8, gives 10 × 255 + 1 = 2551 slices.
  for (const Case& c : {Case{0, 1}, Case{1, 11}, Case{2, 21}, Case{255, 2551}}) {
    host.sleeps = host.messageCalls = 0;
    form.PauseSeconds(c.seconds);
    EXPECT_EQ(host.sleeps, c.slices);
    EXPECT_EQ(host.messageCalls, c.slices);
  }
}

TEST(PauseSeconds, EndsAtTheFirstSliceThatFindsAStopAndAtOnceWhenSilent) {
  fakes::FakeRunHost host;
  fakes::FakeSystemClock clock;
  fakes::FakeUdpNetwork network;
  TMainForm form(host, network, clock, {});
  host.onProcessMessages = [&] {
    if (host.messageCalls == 3) form.State.StopRequested = true;
  };
  form.PauseSeconds(2);
  EXPECT_EQ(host.sleeps, 3);  // the test comes before each slice, not after the last

  // StopRequested is still set, so this pause takes no slice at all.
  form.PauseSeconds(2);
  EXPECT_EQ(host.sleeps, 3);

  form.State.StopRequested = false;
  form.State.SilentMode = true;
  // A silent pause returns at once: neither a sleep nor a message handling is added.
  form.PauseSeconds(2);
  EXPECT_EQ(host.sleeps, 3);
  EXPECT_EQ(host.messageCalls, 3);
}

}  // namespace
}  // namespace tavrel
