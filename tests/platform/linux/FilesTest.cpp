#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/linux/Descriptor.h"
#include "platform/linux/Files.h"
#include "platform/linux/LinuxTestSupport.h"
#include "platform/linux/RunHost.h"

namespace tavrel::platform {
namespace {

using namespace std::chrono_literals;
using tavrel::testing::ChildProcess;
using tavrel::testing::ModeOf;
using tavrel::testing::ReadBytes;
using tavrel::testing::RunInChild;
using tavrel::testing::ScopedWorkingDirectory;
using tavrel::testing::TemporaryFolder;
using tavrel::testing::WriteBytes;

// Bytes a text-mode reader would mangle: a zero byte, lone CR and LF, a high byte.
const std::string kAwkwardBytes = std::string("first\r\nsecond\rthird\n\0after zero\xE9", 31);

// Appends a line and counts how often it was asked to.
struct Appender {
  std::string line;
  int calls = 0;
  std::string operator()(std::string_view existing) {
    ++calls;
    return std::string(existing) + line;
  }
};

// The umask for the lifetime of the object.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t previous_;
};

TEST(ReadTextFile, ReadsEveryByteOfAFileInTheWorkingDirectory) {
  const TemporaryFolder folder;
  WriteBytes(folder.File("servers.txt"), kAwkwardBytes);
  const ScopedWorkingDirectory cwd(folder.Path());
  LinuxRunHost host;
  EXPECT_EQ(host.ReadTextFile("servers.txt"), kAwkwardBytes);
}

TEST(ReadTextFile, NamesTheFullPathAndTheSystemTextWhenTheFileCannotBeOpened) {
  const TemporaryFolder folder;
  const ScopedWorkingDirectory cwd(folder.Path());
  LinuxRunHost host;
  try {
    host.ReadTextFile("servers.txt");
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot open file \"" + folder.File("servers.txt") + "\". No such file or directory");
  }
}

TEST(RewriteFile, CreatesAMissingFileWithTheUsualModeForNewFiles) {
  const TemporaryFolder folder;
  const std::string log = folder.File("Tavrel.log");
  const ScopedUmask mask(027);
  Appender append{"entry\r\n"};
  LinuxRunHost host;
  host.RewriteFile(log, std::ref(append));
  EXPECT_EQ(append.calls, 1);
  EXPECT_EQ(ReadBytes(log), "entry\r\n");
  EXPECT_EQ(ModeOf(log), 0640u);
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"Tavrel.log", "Tavrel.log.lock"}));
}

TEST(RewriteFile, HandsOverTheOldBytesExactlyAndKeepsTheFilesMode) {
  const TemporaryFolder folder;
  const std::string log = folder.File("Tavrel.log");
  WriteBytes(log, kAwkwardBytes);
  ::chmod(log.c_str(), 0604);
  std::string seen;
  RewriteFileSafely(log, [&](std::string_view existing) {
    seen = existing;
    return std::string(existing) + "new\r\n";
  });
  EXPECT_EQ(seen, kAwkwardBytes);
  EXPECT_EQ(ReadBytes(log), kAwkwardBytes + "new\r\n");
  EXPECT_EQ(ModeOf(log), 0604u);
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"Tavrel.log", "Tavrel.log.lock"}));
}

// Root passes every permission check of the kernel; the file's own write bits still count.
TEST(RewriteFile, LeavesAReadOnlyFileUntouchedEvenForRoot) {
  const TemporaryFolder folder;
  const std::string log = folder.File("Tavrel.log");
  WriteBytes(log, "old\r\n");
  ::chmod(log.c_str(), 0444);
  Appender append{"new\r\n"};
  try {
    RewriteFileSafely(log, std::ref(append));
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot write file \"" + log + "\". Permission denied");
  }
  EXPECT_EQ(append.calls, 0);
  EXPECT_EQ(ReadBytes(log), "old\r\n");
  EXPECT_EQ(ModeOf(log), 0444u);
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"Tavrel.log", "Tavrel.log.lock"}));
}

struct FolderCase {
  const char* name;
  const char* subfolder;
  mode_t mode;  // 0: the subfolder is not created
};
void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

class RewriteFileInFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(RewriteFileInFolder, FailsWithoutCreatingAnything) {
  const TemporaryFolder folder;
  const std::string sub = folder.File(GetParam().subfolder);
  if (GetParam().mode != 0) {
    ASSERT_EQ(::mkdir(sub.c_str(), GetParam().mode), 0);
    ASSERT_EQ(::chmod(sub.c_str(), GetParam().mode), 0);
    if (::access(sub.c_str(), W_OK) == 0) GTEST_SKIP() << "this user may write any folder";
  }
  Appender append{"new\r\n"};
  EXPECT_THROW(RewriteFileSafely(sub + "/Tavrel.log", std::ref(append)), std::runtime_error);
  EXPECT_EQ(append.calls, 0);
  ::chmod(sub.c_str(), 0755);
  if (GetParam().mode != 0) {
    EXPECT_TRUE(std::filesystem::is_empty(sub));
  } else {
    EXPECT_FALSE(std::filesystem::exists(sub));
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, RewriteFileInFolder,
                         ::testing::Values(FolderCase{"Missing", "gone", 0},
                                           FolderCase{"ReadOnly", "locked", 0555}),
                         [](const auto& info) { return std::string(info.param.name); });

// A disk that fills up half-way: the old log stays as it was and no temporary is left.
TEST(RewriteFile, AFailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  const TemporaryFolder folder;
  const std::string log = folder.File("Tavrel.log");
  WriteBytes(log, kAwkwardBytes);
  const std::string outcome = RunInChild([&]() -> std::string {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit small{64, 64};
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) return "setrlimit failed";
    try {
      RewriteFileSafely(log, [](std::string_view existing) {
        return std::string(existing) + std::string(100, 'x');
      });
    } catch (const std::runtime_error& e) {
      const std::string message = e.what();
      if (message.find("Cannot write file") == std::string::npos ||
          message.find("File too large") == std::string::npos) {
        return "unexpected message: " + message;
      }
      return {};
    }
    return "no exception";
  });
  EXPECT_EQ(outcome, "");
  EXPECT_EQ(ReadBytes(log), kAwkwardBytes);
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"Tavrel.log", "Tavrel.log.lock"}));
}

// Two runs saving at the same moment: every entry of both, and the earlier content, end
// up in the log, each run's entries in their own order.
TEST(RewriteFile, ConcurrentSavesLoseNoEntry) {
  const TemporaryFolder folder;
  const std::string log = folder.File("Tavrel.log");
  WriteBytes(log, "earlier run\r\n");
  constexpr int kSavesPerRun = 50;
  const auto saver = [&log](char run) {
    return [&log, run]() -> std::string {
      for (int i = 0; i < kSavesPerRun; ++i) {
        const std::string line = run + std::to_string(i) + "\r\n";
        RewriteFileSafely(log, [&](std::string_view old) { return std::string(old) + line; });
      }
      return {};
    };
  };
  ChildProcess first(saver('a'));
  ChildProcess second(saver('b'));
  ASSERT_EQ(first.Wait(), "");
  ASSERT_EQ(second.Wait(), "");

  std::istringstream content(ReadBytes(log));
  std::vector<std::string> lines;
  for (std::string line; std::getline(content, line, '\n');) lines.push_back(line);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "earlier run\r");
  int next[2] = {0, 0};
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    ASSERT_TRUE(line.size() > 2 && (line[0] == 'a' || line[0] == 'b')) << line;
    int& expected = next[line[0] - 'a'];
    EXPECT_EQ(line, line[0] + std::to_string(expected) + "\r");
    ++expected;
  }
  EXPECT_EQ(next[0], kSavesPerRun);
  EXPECT_EQ(next[1], kSavesPerRun);
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"Tavrel.log", "Tavrel.log.lock"}));
}

// A run that hangs holding the lock must not make the next one wait for ever. flock
// locks belong to the open file, so a second open in this process meets the lock.
TEST(RewriteFile, GivesUpWhenTheLockIsNotFreedInTime) {
  const TemporaryFolder folder;
  const std::string log = folder.File("Tavrel.log");
  WriteBytes(log, "old\r\n");
  const UniqueDescriptor holder(::open((log + ".lock").c_str(), O_RDONLY | O_CREAT, 0644));
  ASSERT_TRUE(holder);
  ASSERT_EQ(::flock(holder.get(), LOCK_EX), 0);
  Appender append{"new\r\n"};
  try {
    RewriteFileSafely(log, std::ref(append), 200ms);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    const std::string message = e.what();
    EXPECT_EQ(message.rfind("Cannot lock file \"" + log + ".lock\". ", 0), 0u) << message;
  }
  EXPECT_EQ(append.calls, 0);
  EXPECT_EQ(ReadBytes(log), "old\r\n");
}

}  // namespace
}  // namespace tavrel::platform
