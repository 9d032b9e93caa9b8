// The Linux program as a caller with fewer rights than the program (a copy granted
// CAP_SYS_TIME with setcap, started as nobody through setpriv), and as a silent run that
// is asked to stop. Inside the sandbox only: root, private network, clock guard.

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

constexpr uid_t kNobody = 65534;

// Whether CAP_SYS_TIME is in a set ("CapEff:", "CapPrm:") of a process, as the kernel
// reports it.
bool HasSysTime(pid_t pid, const std::string& set) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(set, 0) == 0) {
      return ((std::stoull(line.substr(set.size()), nullptr, 16) >> CAP_SYS_TIME) & 1u) != 0;
    }
  }
  return false;
}

class LinuxProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("TAVREL_IN_SANDBOX") == nullptr || ::geteuid() != 0) {
      GTEST_SKIP() << "needs the sandbox of scripts/sandbox.sh";
    }
    char pattern[] = "/tmp/tavrel-rights-XXXXXX";
    root_ = mkdtemp(pattern);
    fs::permissions(root_, fs::perms(0755));
    fs::create_directories(root_ / "bin");
    fs::create_directories(work());
    fs::permissions(root_ / "bin", fs::perms(0755));
    fs::permissions(work(), fs::perms(0755));
    executable_ = root_ / "bin" / "tavrel";
    fs::copy_file(TAVREL_LINUX_EXE, executable_);
  }
  void TearDown() override {
    if (!root_.empty()) fs::remove_all(root_);
  }

  fs::path work() const { return root_ / "work"; }

  // The list, owned by owner with mode, in the work folder owned by folderOwner with
  // folderMode.
  void Servers(const std::string& text, uid_t owner, mode_t mode, uid_t folderOwner,
               mode_t folderMode) {
    const fs::path list = work() / "servers.txt";
    WriteFile(list, text);
    ASSERT_EQ(::chown(list.c_str(), owner, owner), 0);
    ASSERT_EQ(::chmod(list.c_str(), mode), 0);
    ASSERT_EQ(::chown(work().c_str(), folderOwner, folderOwner), 0);
    ASSERT_EQ(::chmod(work().c_str(), folderMode), 0);
  }

  fs::path root_;
  fs::path executable_;
};

struct RightsCase {
  const char* name;
  bool setcap;  // the copy holds cap_sys_time+p: it runs with more rights than nobody
  uid_t listOwner;
  mode_t listMode;
  uid_t folderOwner;
  mode_t folderMode;
  bool listTaken;
};
void PrintTo(const RightsCase& c, std::ostream* out) { *out << c.name; }

class CallerWithFewerRights : public LinuxProgram,
                              public ::testing::WithParamInterface<RightsCase> {};

TEST_P(CallerWithFewerRights, TakesTheServerListOnlyFromRoot) {
  const RightsCase& c = GetParam();
  if (c.setcap) {
    std::string output;
    ASSERT_EQ(
        RunToEnd({"/usr/sbin/setcap", "cap_sys_time+p", executable_.string()}, "/", 10s, &output),
        0)
        << output;
  }
  std::atomic<pid_t> program{0};
  std::atomic<int> permittedDuringExchange{-1};
  std::atomic<int> effectiveDuringExchange{-1};
  LoopbackNtpServer server(
      [&](const loopback::Request& request) -> std::vector<loopback::Datagram> {
        if (const pid_t pid = program.load(); pid > 0) {
          permittedDuringExchange = HasSysTime(pid, "CapPrm:") ? 1 : 0;
          effectiveDuringExchange = HasSysTime(pid, "CapEff:") ? 1 : 0;
        }
        return {{loopback::Bytes(loopback::MakeReply(request.message, NtpNow(), NtpNow())),
                 std::nullopt}};
      },
      Ipv4Endpoint{0x7F00'000B, 123});  // 127.0.0.11
  Servers("127.0.0.11\n", c.listOwner, c.listMode, c.folderOwner, c.folderMode);

  Process run({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--",
               executable_.string(), "/SILENT"},
              work());
  program = run.Id();
  ASSERT_EQ(run.Wait(30s), std::optional<int>(0)) << run.Output();

  if (c.listTaken) {
    EXPECT_EQ(server.Requests().size(), 1u) << run.Output();
    EXPECT_EQ(run.Output().find("Error"), std::string::npos) << run.Output();
    // The right is permitted by the file but off while the program talks to the network.
    EXPECT_EQ(permittedDuringExchange.load(), c.setcap ? 1 : 0);
    EXPECT_EQ(effectiveDuringExchange.load(), 0);
  } else {
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_NE(run.Output().find("Error loading time server list from servers.txt!"),
              std::string::npos)
        << run.Output();
    EXPECT_NE(run.Output().find("Cannot use file \"" + (work() / "servers.txt").string() +
                                "\". The program runs with more rights than its caller"),
              std::string::npos)
        << run.Output();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CallerWithFewerRights,
    ::testing::Values(
        RightsCase{"RootsListInRootsFolder", true, 0, 0644, 0, 0755, true},
        RightsCase{"CallersList", true, kNobody, 0644, 0, 0755, false},
        RightsCase{"RootsListInTheCallersFolder", true, 0, 0644, kNobody, 0755, false},
        RightsCase{"RootsListAnyoneMayWrite", true, 0, 0666, 0, 0755, false},
        RightsCase{"RootsListInAFolderAnyoneMayWrite", true, 0, 0644, 0, 01777, false},
        // Without the file capability the program has the caller's rights, and the
        // caller's list is theirs to choose.
        RightsCase{"CallersListWithoutTheCapability", false, kNobody, 0644, kNobody, 0755, true}),
    [](const auto& info) { return std::string(info.param.name); });

// SIGTERM during the first exchange of a silent run: that exchange ends, its entry is
// saved, and no further server is asked.
TEST_F(LinuxProgram, ASilentRunEndsAfterTheCurrentExchangeOnTheFirstSignal) {
  std::vector<std::unique_ptr<LoopbackNtpServer>> servers;
  for (std::uint32_t last : {12u, 13u, 14u}) {
    servers.push_back(std::make_unique<LoopbackNtpServer>(
        [](const loopback::Request&) { return std::vector<loopback::Datagram>{}; },
        Ipv4Endpoint{0x7F00'0000 + last, 123}));
  }
  WriteFile(work() / "servers.txt", "127.0.0.12\n127.0.0.13\n127.0.0.14\n");

  Process run({executable_.string(), "/SILENT"}, work());
  // Into the first exchange: the start timer is 0.5 s, the wait for a reply 2 s.
  for (int i = 0; i < 200 && servers[0]->Requests().empty(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(servers[0]->Requests().size(), 1u);
  run.Signal(SIGTERM);
  ASSERT_EQ(run.Wait(30s), std::optional<int>(0)) << run.Output();

  EXPECT_TRUE(servers[1]->Requests().empty());
  EXPECT_TRUE(servers[2]->Requests().empty());
  const std::string log = ReadFile(root_ / "bin" / "tavrel.log");
  EXPECT_NE(log.find("STARTED parameters: /SILENT\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Server: 127.0.0.12  Status: ERROR adjusting time  Exception: False "
                     "Function Result\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("127.0.0.13"), std::string::npos) << log;
}

}  // namespace
}  // namespace tavrel::e2e
