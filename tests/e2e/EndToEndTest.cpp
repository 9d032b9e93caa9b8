// Both programs as real processes: a temporary folder holds the executable (bin/) and a
// separate working folder with servers.txt (work/), so the log must land next to the
// executable while the server list comes from the working directory. The servers are
// scripted ones and a real chronyd, all on loopback port 123 inside the sandbox.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/Process.h"
#include "support/LoopbackNtpServer.h"

namespace tavrel::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using loopback::LoopbackNtpServer;
using loopback::NtpNow;

// How a server on loopback port 123 answers: with the real time now, with the alarm
// leap indicator of an unsynchronised server, or not at all.
enum class Mode { Usable, Alarm, Silent };

class ScriptedServer {
 public:
  ScriptedServer(const std::string& address, Mode mode)
      : server_(
            [mode](const loopback::Request& request) -> std::vector<loopback::Datagram> {
              if (mode == Mode::Silent) return {};
              TNTPGram reply = loopback::MakeReply(request.message, NtpNow(), NtpNow());
              if (mode == Mode::Alarm) reply.LiVnMode |= 0xC0;
              return {{loopback::Bytes(reply), std::nullopt}};
            },
            Ipv4Endpoint{ParseLiteralIPv4(address).value(), 123}) {}

  int Requests() const { return static_cast<int>(server_.Requests().size()); }

 private:
  LoopbackNtpServer server_;
};

struct Build {
  std::string name;
  fs::path executable;
  std::vector<std::string> launcher;  // put before the executable's path
};

std::ostream& operator<<(std::ostream& out, const Build& build) { return out << build.name; }

const Build kLinux{"linux", TAVREL_LINUX_EXE, {}};
const Build kWindows{"win64", TAVREL_WIN64_EXE, {TAVREL_WINE64}};

std::vector<std::string> LogLines(const std::string& log) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(log.substr(start, end - start));
  }
  EXPECT_EQ(start, log.size()) << "the log must end with CR LF";
  return lines;
}

// "<timestamp> <rest>" with the timestamp in the log's form.
void ExpectEntry(const std::string& line, const std::string& rest) {
  static const std::regex kTimestamp(R"(^\d{4}\.\d\d\.\d\d \d\d:\d\d:\d\d $)");
  ASSERT_GE(line.size(), 20u) << line;
  EXPECT_TRUE(std::regex_match(line.substr(0, 20), kTimestamp)) << line;
  EXPECT_EQ(line.substr(20), rest);
}

// A chronyd that only serves (-x: it never touches the clock), bound to one loopback
// address. With "local" it answers as a stratum-8 server from its first reply; without it
// it answers unsynchronised (leap 3, stratum 0).
class Chronyd {
 public:
  Chronyd(const fs::path& folder, const std::string& address, bool local) {
    fs::create_directories(folder);
    std::ostringstream conf;
    conf << "bindaddress " << address
         << "\nport 123\ncmdport 0\nbindcmdaddress /\nallow 127.0.0.0/8\n"
         << "pidfile " << (folder / "chronyd.pid").string() << "\n"
         << (local ? "local stratum 8\n" : "");
    WriteFile(folder / "chronyd.conf", conf.str());
    process_.emplace(std::vector<std::string>{TAVREL_CHRONYD, "-x", "-d", "-u", "root", "-f",
                                              (folder / "chronyd.conf").string()},
                     folder);
    WaitUntilBound(address);
  }

 private:
  // chronyd is ready once its socket shows in /proc/net/udp.
  void WaitUntilBound(const std::string& address) {
    unsigned a, b, c, d;
    std::sscanf(address.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
    char needle[32];
    std::snprintf(needle, sizeof needle, "%02X%02X%02X%02X:007B", d, c, b, a);
    for (int i = 0; i < 200 && ReadFile("/proc/net/udp").find(needle) == std::string::npos; ++i) {
      std::this_thread::sleep_for(25ms);
    }
    ASSERT_NE(ReadFile("/proc/net/udp").find(needle), std::string::npos)
        << "chronyd did not start:\n"
        << process_->Output();
  }

  std::optional<Process> process_;
};

class EndToEnd : public ::testing::TestWithParam<Build> {
 protected:
  void SetUp() override {
    if (std::getenv("TAVREL_IN_SANDBOX") == nullptr) {
      GTEST_SKIP() << "needs the sandbox of scripts/sandbox.sh";
    }
    ASSERT_TRUE(fs::exists(GetParam().executable)) << GetParam().executable;
    char pattern[] = "/tmp/tavrel-e2e-XXXXXX";
    root_ = mkdtemp(pattern);
    fs::create_directories(root_ / "bin");
    fs::create_directories(work());
    executable_ = root_ / "bin" / GetParam().executable.filename();
    fs::copy_file(GetParam().executable, executable_);
    log_ = executable_;
    log_.replace_extension(".log");
  }

  void TearDown() override {
    if (!root_.empty()) fs::remove_all(root_);
  }

  fs::path work() const { return root_ / "work"; }
  std::string Log() const { return ReadFile(log_); }
  bool LogExists() const { return fs::exists(log_); }
  void Servers(const std::string& text) { WriteFile(work() / "servers.txt", text); }

  // Runs the program to its end and gives its exit code; an error box the Windows
  // program shows is found by its title and closed with Return.
  int Run(const std::vector<std::string>& arguments, int* errorBoxes = nullptr) {
    std::vector<std::string> command = GetParam().launcher;
    command.push_back(executable_.string());
    command.insert(command.end(), arguments.begin(), arguments.end());
    Process program(command, work());
    std::set<std::string> boxes;
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (program.Running() && std::chrono::steady_clock::now() < end) {
      if (!GetParam().launcher.empty()) {
        if (std::optional<std::string> box = CloseErrorBox()) boxes.insert(*box);
      }
      std::this_thread::sleep_for(100ms);
    }
    if (errorBoxes) *errorBoxes = static_cast<int>(boxes.size());
    output_ = program.Output();
    return program.Wait(0ms).value_or(-1);
  }

  // What the program told the user: on Linux the error text on standard error.
  const std::string& Output() const { return output_; }

 private:
  // Gives the window id of the error box it closed, if one was open.
  static std::optional<std::string> CloseErrorBox() {
    std::string found;
    RunToEnd({TAVREL_XDOTOOL, "search", "--name", "^Error$"}, "/", 5s, &found);
    if (found.empty()) return std::nullopt;
    const std::string window = found.substr(0, found.find('\n'));
    RunToEnd({TAVREL_XDOTOOL, "windowfocus", "--sync", window, "key", "Return"}, "/", 5s);
    return window;
  }

  std::string output_;

 protected:
  fs::path root_;
  fs::path executable_;
  fs::path log_;
};

TEST_P(EndToEnd, TriesServersInOrderUntilOneAnswersUsablyAndAppendsToTheLog) {
  ScriptedServer silent("127.0.0.2", Mode::Silent);
  ScriptedServer alarm("127.0.0.3", Mode::Alarm);
  ScriptedServer usable("127.0.0.4", Mode::Usable);
  ScriptedServer neverAsked("127.0.0.9", Mode::Usable);
  Servers("; test servers\r\n  127.0.0.2\t\r\n\r\n127.0.0.3\n127.0.0.4\r127.0.0.9\r\n");
  WriteFile(log_, "an earlier run\r\nits last line has no break");

  EXPECT_EQ(Run({"/SILENT", "extra"}), 0) << Output();

  const std::vector<std::string> lines = LogLines(Log());
  ASSERT_EQ(lines.size(), 6u) << Log();
  EXPECT_EQ(lines[0], "an earlier run");
  EXPECT_EQ(lines[1], "its last line has no break");
  ExpectEntry(lines[2], "STARTED parameters: /SILENT extra");
  ExpectEntry(lines[3],
              "Server: 127.0.0.2  Status: ERROR adjusting time  Exception: False Function Result");
  ExpectEntry(lines[4],
              "Server: 127.0.0.3  Status: ERROR adjusting time  Exception: False Function Result");
  ExpectEntry(lines[5], "Server: 127.0.0.4  Status: Time adjusted OK");
  EXPECT_EQ(neverAsked.Requests(), 0);
}

TEST_P(EndToEnd, PausesAndCountsDownWhenNotSilent) {
  ScriptedServer usable("127.0.0.4", Mode::Usable);
  Servers("127.0.0.4\n");

  EXPECT_EQ(Run({"/delay:1"}), 0) << Output();

  const std::vector<std::string> lines = LogLines(Log());
  ASSERT_EQ(lines.size(), 2u) << Log();
  ExpectEntry(lines[0], "STARTED parameters: /delay:1");
  ExpectEntry(lines[1], "Server: 127.0.0.4  Status: Time adjusted OK");
}

TEST_P(EndToEnd, NoLogWritesNothingAndRandomStillAsksOneServer) {
  ScriptedServer first("127.0.0.4", Mode::Usable);
  ScriptedServer second("127.0.0.5", Mode::Usable);
  Servers("127.0.0.4\n127.0.0.5\n");

  EXPECT_EQ(Run({"/NOLOG", "/RANDOM", "/SILENT"}), 0) << Output();

  EXPECT_FALSE(LogExists());
  EXPECT_EQ(first.Requests() + second.Requests(), 1);
}

TEST_P(EndToEnd, AnUnknownHostIsLoggedWithTheSocketErrorText) {
  Servers("no-such-host.invalid\nlocalhost\n");
  ScriptedServer local("127.0.0.1", Mode::Usable);

  EXPECT_EQ(Run({"/SILENT"}), 0) << Output();

  const std::vector<std::string> lines = LogLines(Log());
  ASSERT_EQ(lines.size(), 3u) << Log();
  ExpectEntry(lines[1],
              "Server: no-such-host.invalid  Status: ERROR adjusting time  Exception: "
              "Socket Error # 11001  Host not found.");
  ExpectEntry(lines[2], "Server: localhost  Status: Time adjusted OK");
}

struct StartupFailure {
  std::string name;
  std::optional<std::string> serverList;  // none: no servers.txt in the working folder
  std::vector<std::string> arguments;
  std::string message;
};

TEST_P(EndToEnd, StartupChecksShowOneErrorBoxAndLeaveTheLogAlone) {
  const StartupFailure cases[] = {
      {"missing list",
       std::nullopt,
       {"/SILENT"},
       "Error loading time server list from servers.txt!\r\nCannot open file \"" +
           (work() / "servers.txt").string() + "\". "},
      {"comments only",
       "; nothing\r\n   \r\n\t; still nothing\n",
       {},
       "Empty server list in servers.txt"},
      {"bad delay", "127.0.0.4\n", {"/SILENT", "/DELAY:x"}, "Wrong parameter: /DELAY:x"},
  };
  // A servers.txt next to the executable must not count: only the working folder does.
  WriteFile(executable_.parent_path() / "servers.txt", "127.0.0.4\n");
  for (const StartupFailure& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(work() / "servers.txt");
    if (c.serverList) Servers(*c.serverList);
    int boxes = 0;
    EXPECT_EQ(Run(c.arguments, &boxes), 0);
    EXPECT_FALSE(LogExists());
    if (GetParam().launcher.empty()) {
      EXPECT_NE(Output().find(c.message), std::string::npos) << Output();
    } else {
      EXPECT_EQ(boxes, 1);
    }
  }
}

TEST_P(EndToEnd, SynchronisesAgainstChronyAndRejectsItWhileUnsynchronised) {
  Chronyd synchronised(root_ / "chrony-local", "127.0.0.5", true);
  Chronyd unsynchronised(root_ / "chrony-alone", "127.0.0.6", false);
  Servers("127.0.0.6\n127.0.0.5\n");

  EXPECT_EQ(Run({"/SILENT"}), 0) << Output();

  const std::vector<std::string> lines = LogLines(Log());
  ASSERT_EQ(lines.size(), 3u) << Log();
  ExpectEntry(lines[1],
              "Server: 127.0.0.6  Status: ERROR adjusting time  Exception: False Function Result");
  ExpectEntry(lines[2], "Server: 127.0.0.5  Status: Time adjusted OK");
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, EndToEnd, ::testing::Values(kLinux, kWindows),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tavrel::e2e
