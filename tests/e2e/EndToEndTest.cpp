// Both programs as real processes: a temporary folder holds the executable (bin/) and a
// separate working folder with servers.txt (work/), so the log must land next to the
// executable while the server list comes from the working directory. The servers are
// scripted ones and a real chronyd, all on loopback port 123 inside the sandbox.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/Process.h"
#include "e2e/Programs.h"
#include "support/LoopbackNtpServer.h"
#include "ui/StatusWindowLayout.h"

namespace tavrel::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using loopback::LoopbackNtpServer;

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
    if (GetParam().module) {
      fs::copy_file(*GetParam().module, root_ / "bin" / GetParam().module->filename());
    }
    log_ = executable_;
    log_.replace_extension(".log");
  }

  void TearDown() override {
    if (!root_.empty()) fs::remove_all(root_);
  }

  fs::path work() const { return root_ / "work"; }
  std::string Log() const { return ReadFile(log_); }
  bool LogExists() const { return fs::exists(log_); }
  // A run stopped during its /DELAY:30 countdown: the start entry alone, no server asked.
  void ExpectStoppedInTheCountdown(const ScriptedServer& server) {
    const std::vector<std::string> lines = LogLines(Log());
    ASSERT_EQ(lines.size(), 1u) << Log();
    ExpectEntry(lines[0], "STARTED parameters: /DELAY:30");
    EXPECT_EQ(server.Requests(), 0);
  }
  void Servers(const std::string& text) { WriteFile(work() / "servers.txt", text); }

  // Runs the program to its end and gives its exit code; an error box is found by its
  // title and closed with Return. launcher replaces the build's own.
  int Run(const std::vector<std::string>& arguments, int* errorBoxes = nullptr,
          const std::optional<std::vector<std::string>>& launcher = std::nullopt) {
    Process program(Command(arguments, launcher), work());
    std::set<std::string> boxes;
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (program.Running() && std::chrono::steady_clock::now() < end) {
      if (std::optional<std::string> box = CloseErrorBox()) boxes.insert(*box);
      std::this_thread::sleep_for(100ms);
    }
    if (errorBoxes) *errorBoxes = static_cast<int>(boxes.size());
    output_ = program.Output();
    return program.Wait(0ms).value_or(-1);
  }

  std::vector<std::string> Command(
      const std::vector<std::string>& arguments,
      const std::optional<std::vector<std::string>>& launcher = std::nullopt) const {
    std::vector<std::string> command = launcher.value_or(GetParam().launcher);
    command.push_back(executable_.string());
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
  }

  // What the program told the user: on Linux the error text on standard error.
  const std::string& Output() const { return output_; }

 private:
  // Gives the window id of the error box it closed, if one was open.
  static std::optional<std::string> CloseErrorBox() {
    std::string found;
    RunToEnd({TAVREL_XDOTOOL, "search", "--onlyvisible", "--name", "^Error$"}, "/", 5s, &found);
    // Only a window id counts: a window that goes away during the search makes xdotool
    // report an X error ("BadWindow") in the same output.
    static const std::regex kWindowId(R"(^(\d+)$)");
    std::smatch match;
    std::istringstream lines(found);
    std::string window;
    for (std::string line; window.empty() && std::getline(lines, line);) {
      if (std::regex_match(line, match, kWindowId)) window = match[1];
    }
    if (window.empty()) return std::nullopt;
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
    // On the display: one modal box, and the program ends once Return has answered it.
    int boxes = 0;
    EXPECT_EQ(Run(c.arguments, &boxes), 0);
    EXPECT_EQ(boxes, 1) << Output();
    EXPECT_FALSE(LogExists());
    if (GetParam().name == "linux") {
      // Without a display the Linux program says it on standard error instead.
      EXPECT_EQ(Run(c.arguments, &boxes, kWithoutDisplay), 0);
      EXPECT_EQ(boxes, 0);
      EXPECT_NE(Output().find("Error: " + c.message), std::string::npos) << Output();
      EXPECT_FALSE(LogExists());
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

// The Linux program's --help and --version: answered at once when they are the whole
// command line, ignored words like any other beside anything else.
using LinuxConventions = EndToEnd;

TEST_P(LinuxConventions, HelpAndVersionAloneAnswerWithoutARunALogOrARequest) {
  ScriptedServer usable("127.0.0.4", Mode::Usable);
  Servers("127.0.0.4\n");

  EXPECT_EQ(Run({"--version"}), 0);
  EXPECT_EQ(Output(), "tavrel 1.0.2 (Build 21)\n");
  EXPECT_FALSE(LogExists());

  EXPECT_EQ(Run({"--help"}), 0);
  std::string serverList = (work() / "servers.txt").string();
  serverList += ")\n";
  std::string logLine = "\nLog:         ";
  logLine += log_.string();
  logLine += "\n";
  for (const std::string& text :
       {std::string("Usage: tavrel [/SILENT] [/NOLOG] [/RANDOM] [/DELAY:n]\n"), serverList,
        logLine}) {
    EXPECT_NE(Output().find(text), std::string::npos) << text << " in:\n" << Output();
  }
  EXPECT_FALSE(LogExists());
  EXPECT_EQ(usable.Requests(), 0);
}

TEST_P(LinuxConventions, HelpOrVersionBesideAnotherWordIsAnIgnoredWord) {
  ScriptedServer usable("127.0.0.4", Mode::Usable);
  Servers("127.0.0.4\n");

  EXPECT_EQ(Run({"--help", "/SILENT"}), 0) << Output();
  EXPECT_EQ(Run({"/SILENT", "--version"}), 0) << Output();
  EXPECT_EQ(Run({"--VERSION"}), 0) << Output();

  const std::vector<std::string> lines = LogLines(Log());
  ASSERT_EQ(lines.size(), 6u) << Log();
  ExpectEntry(lines[0], "STARTED parameters: --help /SILENT");
  ExpectEntry(lines[2], "STARTED parameters: /SILENT --version");
  ExpectEntry(lines[4], "STARTED parameters: --VERSION");
  EXPECT_EQ(usable.Requests(), 3);
}

INSTANTIATE_TEST_SUITE_P(LinuxProgram, LinuxConventions, ::testing::Values(kLinux),
                         [](const auto& info) { return info.param.name; });

// The Linux program on a desktop: Xvfb with openbox (started here when no window manager
// runs yet), the status window drawn by the GTK module.
class LinuxDesktop : public EndToEnd {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!WindowManagerRuns()) {
      // Its cache and settings stay in the test's folder.
      windowManager_.emplace(
          std::vector<std::string>{"/usr/bin/env", "XDG_CACHE_HOME=" + (root_ / "wm").string(),
                                   "XDG_CONFIG_HOME=" + (root_ / "wm").string(), TAVREL_OPENBOX,
                                   "--sm-disable"},
          "/");
      for (int i = 0; i < 100 && !WindowManagerRuns(); ++i) std::this_thread::sleep_for(50ms);
      ASSERT_TRUE(WindowManagerRuns()) << windowManager_->Output();
    }
  }

  void TearDown() override {
    windowManager_.reset();  // before its folder goes
    EndToEnd::TearDown();
  }

  static std::string Tool(const std::vector<std::string>& command) {
    std::string output;
    RunToEnd(command, "/", 10s, &output);
    return output;
  }

  static bool WindowManagerRuns() {
    return Tool({TAVREL_XPROP, "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") !=
           std::string::npos;
  }

  // The id of the visible top-level window with this exact title, once it shows.
  static std::optional<std::string> WaitForWindow(const std::string& title, Process& program) {
    for (int i = 0; i < 100 && program.Running(); ++i) {
      const std::string found =
          Tool({TAVREL_XDOTOOL, "search", "--onlyvisible", "--name", "^" + title + "$"});
      if (!found.empty()) return found.substr(0, found.find('\n'));
      std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
  }

  struct Rect {
    long left = 0, top = 0, width = 0, height = 0;
  };

  static long Field(const std::string& text, const std::string& label) {
    const std::size_t at = text.find(label);
    return at == std::string::npos ? -1 : std::stol(text.substr(at + label.size()));
  }

  static Rect Geometry(const std::string& window) {
    const std::string info = Tool({TAVREL_XWININFO, "-id", window});
    return {Field(info, "Absolute upper-left X:"), Field(info, "Absolute upper-left Y:"),
            Field(info, "Width:"), Field(info, "Height:")};
  }

  // The window manager's frame around a client: its parent below the root.
  static Rect OuterFrame(const std::string& client) {
    const std::string tree = Tool({TAVREL_XWININFO, "-tree", "-id", client});
    static const std::regex kParent(R"(Parent window id: (0x[0-9a-f]+))");
    static const std::regex kRoot(R"(Root window id: (0x[0-9a-f]+))");
    std::smatch parent, root;
    if (!std::regex_search(tree, parent, kParent) || !std::regex_search(tree, root, kRoot) ||
        parent[1] == root[1]) {
      return Geometry(client);
    }
    return Geometry(parent[1]);
  }

  // The work area the window manager announces (the whole screen of openbox without panels).
  static Rect WorkArea() {
    static const std::regex kArea(R"(= (\d+), (\d+), (\d+), (\d+))");
    const std::string text = Tool({TAVREL_XPROP, "-root", "_NET_WORKAREA"});
    std::smatch area;
    if (!std::regex_search(text, area, kArea)) return {};
    return {std::stol(area[1]), std::stol(area[2]), std::stol(area[3]), std::stol(area[4])};
  }

  static std::string MappedLibraries(Process& program, pid_t pid) {
    if (!program.Running()) return "(ended)";
    return ReadFile("/proc/" + std::to_string(pid) + "/maps");
  }

  std::optional<Process> windowManager_;
};

TEST_P(LinuxDesktop, ShowsTheWindowInTheCornerAndAWindowManagerCloseEndsTheCountdown) {
  ScriptedServer usable("127.0.0.4", Mode::Usable);
  Servers("127.0.0.4\n");
  Process program(Command({"/DELAY:30"}), work());

  const std::optional<std::string> window = WaitForWindow("Tavrel", program);
  ASSERT_TRUE(window) << program.Output();
  // Openbox frames the window after mapping it; give the place a moment to settle.
  std::this_thread::sleep_for(1s);
  const Rect frame = OuterFrame(*window);
  const Rect client = Geometry(*window);
  const Rect area = WorkArea();
  ASSERT_GT(area.width, 0);
  EXPECT_EQ(frame.left + frame.width, area.left + area.width - 10);
  EXPECT_EQ(frame.top + frame.height, area.top + area.height - 10);
  EXPECT_GT(frame.height, client.height) << "the window manager's caption bar is outside";
  EXPECT_EQ(client.width, 274);
  EXPECT_EQ(client.height, 141);
  const std::string properties =
      Tool({TAVREL_XPROP, "-id", *window, "WM_NAME", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE"});
  EXPECT_NE(properties.find("WM_NAME(STRING) = \"Tavrel\""), std::string::npos) << properties;
  EXPECT_NE(properties.find("_NET_WM_WINDOW_TYPE_UTILITY"), std::string::npos) << properties;
  EXPECT_NE(properties.find("_NET_WM_STATE_ABOVE"), std::string::npos) << properties;
  EXPECT_NE(properties.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << properties;

  // The build's artefact: what the window looks like during a run.
  fs::create_directories(TAVREL_ARTIFACTS);
  std::ostringstream crop;
  crop << frame.width << "x" << frame.height << "+" << frame.left << "+" << frame.top;
  Tool({TAVREL_IMPORT, "-window", "root", "-crop", crop.str(),
        std::string(TAVREL_ARTIFACTS) + "/status-window-gtk.png"});

  // Alt+F4: openbox's close, a WM_DELETE_WINDOW to the program.
  const auto closed = std::chrono::steady_clock::now();
  Tool({TAVREL_XDOTOOL, "windowactivate", "--sync", *window, "key", "alt+F4"});
  ASSERT_TRUE(program.Wait(10s)) << "the countdown went on after the close";
  EXPECT_LT(std::chrono::steady_clock::now() - closed, 5s);
  EXPECT_EQ(program.Wait(0ms), 0);
  ExpectStoppedInTheCountdown(usable);
}

TEST_P(LinuxDesktop, ASilentRunOnADisplayShowsNoWindowAndMapsNoGtk) {
  // Two servers that never answer keep the run alive for two receive time-outs.
  ScriptedServer first("127.0.0.2", Mode::Silent);
  ScriptedServer second("127.0.0.3", Mode::Silent);
  Servers("127.0.0.2\n127.0.0.3\n");
  Process program(Command({"/SILENT"}), work());
  std::this_thread::sleep_for(1500ms);

  const std::string maps = MappedLibraries(program, program.Id());
  ASSERT_NE(maps, "(ended)");
  for (const char* library : {"libgtk", "libgdk", "libX11", "libwayland", "tavrel-gtk"}) {
    EXPECT_EQ(maps.find(library), std::string::npos) << library;
  }
  EXPECT_TRUE(Tool({TAVREL_XDOTOOL, "search", "--onlyvisible", "--name", "^Tavrel$"}).empty());
  ASSERT_TRUE(program.Wait(20s));
  EXPECT_EQ(LogLines(Log()).size(), 3u) << Log();
}

TEST_P(LinuxDesktop, AMissingOrBrokenModuleIsToldAndTheRunGoesOnWithoutAWindow) {
  ScriptedServer usable("127.0.0.4", Mode::Usable);
  Servers("127.0.0.4\n");
  const fs::path module = executable_.parent_path() / "tavrel-gtk.so";
  struct Case {
    std::string name;
    std::optional<std::string> content;  // none: no module at all
    std::string note;
  };
  const Case cases[] = {
      {"missing", std::nullopt, "tavrel: The window module tavrel-gtk.so is missing"},
      {"not a shared object", "garbage",
       "tavrel: Cannot load the window module " + module.string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(module);
    if (c.content) WriteFile(module, *c.content);
    fs::remove(log_);
    EXPECT_EQ(Run({"/NOLOG", "/DELAY:1"}), 0);
    EXPECT_NE(Output().find(c.note), std::string::npos) << Output();
    EXPECT_NE(Output().find("going on without a window."), std::string::npos) << Output();
    EXPECT_EQ(usable.Requests(), 1 + static_cast<int>(&c - cases));
  }
}

INSTANTIATE_TEST_SUITE_P(OnXvfb, LinuxDesktop, ::testing::Values(kLinux),
                         [](const auto& info) { return info.param.name; });

// --- The Windows program's status window, as the system sees it (tests/e2e/WindowProbe.cpp)
// on the sandbox's 1024 x 768 screen with its window manager.

struct ProbedControl {
  std::string className;
  ui::Rect bounds;
  std::string text;
};

struct ProbedWindow {
  ui::Edges frame;
  bool visible = false;
  unsigned long exStyle = 0;
  ui::Size client;
  ui::Edges workArea;
  std::map<int, ProbedControl> controls;  // by id: the position in creation order, from 1
  std::optional<ui::Point> closeButton;
};

std::optional<ProbedWindow> ProbeStatusWindow(const std::vector<std::string>& options) {
  std::vector<std::string> command{TAVREL_WINE64, TAVREL_WIN64_PROBE};
  command.insert(command.end(), options.begin(), options.end());
  std::string output;
  if (RunToEnd(command, "/", 90s, &output) != 0) {
    ADD_FAILURE() << "no status window:\n" << output;
    return std::nullopt;
  }
  ProbedWindow window;
  std::istringstream lines(output);
  ProbedControl* last = nullptr;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // Wine's console ends lines so
    std::istringstream item(line);
    std::string kind;
    item >> kind;
    if (kind == "window") {
      item >> window.frame.left >> window.frame.top >> window.frame.right >> window.frame.bottom >>
          window.visible >> std::hex >> window.exStyle;
    } else if (kind == "client") {
      item >> window.client.width >> window.client.height;
    } else if (kind == "workarea") {
      item >> window.workArea.left >> window.workArea.top >> window.workArea.right >>
          window.workArea.bottom;
    } else if (kind == "close") {
      ui::Point at;
      item >> at.x >> at.y;
      window.closeButton = at;
    } else if (kind == "control") {
      int id = 0;
      ProbedControl control;
      ui::Rect& b = control.bounds;
      item >> id >> control.className >> b.left >> b.top >> b.width >> b.height;
      std::getline(item, control.text);
      if (!control.text.empty()) control.text.erase(0, 1);  // the blank before the text
      last = &(window.controls[id] = control);
    } else if (last != nullptr) {
      last->text += "\n" + line;  // a text with line breaks goes on
    }
  }
  return window;
}

void SaveScreenshot(const std::string& name) {
  fs::create_directories(TAVREL_ARTIFACTS);
  std::string output;
  EXPECT_EQ(
      RunToEnd({TAVREL_IMPORT, "-window", "root", (fs::path(TAVREL_ARTIFACTS) / name).string()},
               "/", 30s, &output),
      0)
      << output;
}

class StatusWindow : public EndToEnd {
 protected:
  std::vector<std::string> Command(const std::vector<std::string>& arguments) const {
    std::vector<std::string> command = GetParam().launcher;
    command.push_back(executable_.string());
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
  }
};

TEST_P(StatusWindow, ShowsTheRunInTheCornerAndItsCloseEndsTheCountdown) {
  ScriptedServer usable("127.0.0.4", Mode::Usable);
  Servers("127.0.0.4\n");
  Process program(Command({"/DELAY:30"}), work());

  const std::optional<ProbedWindow> window =
      ProbeStatusWindow({"--wait", "60", "--visible", "--text", "8", "Waiting"});
  ASSERT_TRUE(window);
  // No panel on this screen: the work area is the screen, and the outer frame ends 10 px
  // left of and above its corner.
  EXPECT_EQ(window->workArea.right, 1024);
  EXPECT_EQ(window->workArea.bottom, 768);
  EXPECT_EQ(window->frame.right, 1014);
  EXPECT_EQ(window->frame.bottom, 758);
  EXPECT_EQ(window->client, ui::kWindow.clientSize);
  EXPECT_TRUE(window->visible);
  EXPECT_EQ(window->exStyle & 0x00000080, 0x80u) << "WS_EX_TOOLWINDOW";
  EXPECT_EQ(window->exStyle & 0x00000008, 0x08u) << "WS_EX_TOPMOST";
  EXPECT_EQ(window->exStyle & 0x00040000, 0u) << "WS_EX_APPWINDOW";

  // Every control at its place, in creation order, with its text.
  ASSERT_EQ(window->controls.size(), ui::kControlCount);
  for (std::size_t i = 0; i < ui::kControlCount; ++i) {
    const ui::ControlSpec& design = ui::kControls[i];
    const ProbedControl& control = window->controls.at(static_cast<int>(i) + 1);
    SCOPED_TRACE(std::string(design.name));
    const char* kinds[] = {"TBevel", "TLabel", "TImage"};
    EXPECT_EQ(control.className, kinds[static_cast<int>(design.kind)]);
    EXPECT_EQ(control.bounds.left, design.bounds.left);
    EXPECT_EQ(control.bounds.top, design.bounds.top);
    if (design.autoSize) {  // sized to its text: one line, inside the window
      EXPECT_GT(control.bounds.width, 0);
      EXPECT_LE(control.bounds.Right(), ui::kWindow.clientSize.width);
      EXPECT_EQ(control.bounds.height, ui::kDesignTextHeight);
    } else {
      EXPECT_EQ(control.bounds, design.bounds);
    }
    if (design.name == "lVersion") {
      EXPECT_EQ(control.text, "Version 1.0.2 (Build 21) 31 Jul 2008");
    } else if (design.name == "lStatus") {
      EXPECT_TRUE(
          std::regex_match(control.text, std::regex(R"(Waiting\.\.\. \d+ second\(s\) left\.)")))
          << control.text;
    } else {
      EXPECT_EQ(control.text, design.caption);  // lServer stays empty during the countdown
    }
  }
  SaveScreenshot("status-window-countdown-win64.png");

  // The close button, clicked as a user would; the run ends at the next slice of its pause.
  ASSERT_TRUE(window->closeButton);
  RunToEnd({TAVREL_XDOTOOL, "mousemove", "--sync", std::to_string(window->closeButton->x),
            std::to_string(window->closeButton->y)},
           "/", 10s);
  std::this_thread::sleep_for(300ms);  // Wine sees the pointer arrive before the press
  RunToEnd({TAVREL_XDOTOOL, "click", "1"}, "/", 10s);
  EXPECT_EQ(program.Wait(10s), std::optional<int>(0)) << "still counting down";
  ExpectStoppedInTheCountdown(usable);
}

TEST_P(StatusWindow, AClosedWindowDuringThePauseBeforeAnAttemptSkipsThatServer) {
  ScriptedServer alarm("127.0.0.3", Mode::Alarm);
  ScriptedServer usable("127.0.0.4", Mode::Usable);
  Servers("127.0.0.3\n127.0.0.4\n");
  Process program(Command({}), work());

  // Closed as the close button does, the moment the second server is shown.
  ASSERT_TRUE(ProbeStatusWindow({"--wait", "60", "--text", "7", "127.0.0.4", "--close"}));
  EXPECT_EQ(program.Wait(20s), std::optional<int>(0));
  const std::vector<std::string> lines = LogLines(Log());
  ASSERT_EQ(lines.size(), 2u) << Log();
  ExpectEntry(lines[1],
              "Server: 127.0.0.3  Status: ERROR adjusting time  Exception: False Function Result");
  EXPECT_EQ(usable.Requests(), 0);
}

TEST_P(StatusWindow, ALongServerNameIsCutOffOnScreenButKeptWhole) {
  // Listed twice, so that the window shows it for two attempts: time for the screenshot.
  const std::string name = "a-server-name-far-too-long-for-the-status-window.invalid";
  Servers(name + "\n" + name + "\n");
  Process program(Command({}), work());

  const std::optional<ProbedWindow> window =
      ProbeStatusWindow({"--wait", "60", "--visible", "--text", "7", name.c_str()});
  SaveScreenshot("status-window-win64.png");  // during an attempt, for the eye
  ASSERT_TRUE(window);
  const ProbedControl& server =
      window->controls.at(static_cast<int>(ui::ControlIndex("lServer")) + 1);
  EXPECT_EQ(server.text, name);
  EXPECT_EQ(server.bounds, ui::Control("lServer").bounds);
  EXPECT_EQ(program.Wait(30s), std::optional<int>(0));
  const std::vector<std::string> lines = LogLines(Log());
  ASSERT_EQ(lines.size(), 3u) << Log();
  EXPECT_NE(lines[1].find("Server: " + name + "  Status: ERROR adjusting time"), std::string::npos)
      << lines[1];
}

INSTANTIATE_TEST_SUITE_P(WindowsProgram, StatusWindow, ::testing::Values(kWindows),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tavrel::e2e
