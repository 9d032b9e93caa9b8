/*
 * Tests the Linux file code: LinuxRunHost reads a file byte for byte, and RewriteFileSafely hands
 * a file's old bytes to a callback and stores what the callback returns. Each test seeds a
 * TemporaryFolder, runs the code, then checks contents, mode, owner and the folder's entry list,
 * so any leftover temporary copy shows up as an extra name. Changes to process-wide state (file
 * size limit, signal handling, user ids) happen inside RunInChild so the test runner keeps its
 * own. The lock tests hold flock on the log's folder so that a rewrite with a short timeout has to
 * give up.
 */
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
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
  // Appended after whatever existing bytes the rewrite passes in.
  std::string line;
  // Tests pass std::ref(append), so the count stays on this object even if the callable is copied;
  // a count of 0 shows that a failed rewrite never reached the callback.
  int calls = 0;
  std::string operator()(std::string_view existing) {
    ++calls;
    return std::string(existing) + line;
  }
};

// The umask for the lifetime of the object.
class ScopedUmask {
 public:
  // umask returns the mask it replaces, and the destructor puts that mask back.
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }
  // Not copyable, so the old mask is restored exactly once.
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
  // kAwkwardBytes must come back unchanged: no CR LF translation, and no stop at the zero byte.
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
    // The message gives the path joined to the working directory, not the relative name, followed
    // by the system's error text.
    EXPECT_EQ(std::string(e.what()),
              "Cannot open file \"" + folder.File("servers.txt") + "\". No such file or directory");
  }
}

TEST(RewriteFile, CreatesAMissingFileWithTheUsualModeForNewFiles) {
  const TemporaryFolder folder;
  const std::string log = folder.File("Tavrel.log");
  // New files get 0666 with the umask bits cleared: 0666 & ~027 = 0640, the mode expected below.
  const ScopedUmask mask(027);
  Appender append{"entry\r\n"};
  LinuxRunHost host;
  host.RewriteFile(log, std::ref(append));
  EXPECT_EQ(append.calls, 1);
  EXPECT_EQ(ReadBytes(log), "entry\r\n");
  EXPECT_EQ(ModeOf(log), 0640u);
  // Only the log is left, so no lock or temporary file stays beside it.
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"Tavrel.log"}));
}

TEST(RewriteFile, HandsOverTheOldBytesExactlyAndKeepsTheFilesMode) {
  const TemporaryFolder folder;
  const std::string log = folder.File("Tavrel.log");
  WriteBytes(log, kAwkwardBytes);
  ::chmod(log.c_str(), 0604);
  std::string seen;
  // Records the exact bytes handed over, to compare with what was written.
  RewriteFileSafely(log, [&](std::string_view existing) {
    seen = existing;
    return std::string(existing) + "new\r\n";
  });
  EXPECT_EQ(seen, kAwkwardBytes);
  EXPECT_EQ(ReadBytes(log), kAwkwardBytes + "new\r\n");
  // The rewrite keeps the file's existing 0604 mode and does not apply the umask.
  EXPECT_EQ(ModeOf(log), 0604u);
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"Tavrel.log"}));
}

// Root passes every permission check of the kernel; the file's own write bits still count.
TEST(RewriteFile, LeavesAReadOnlyFileUntouchedEvenForRoot) {
  const TemporaryFolder folder;
  const std::string log = folder.File("Tavrel.log");
  WriteBytes(log, "old\r\n");
  ::chmod(log.c_str(), 0444);
  Appender append{"new\r\n"};
  try {
    // Even with root, the rewrite must fail with "Permission denied" because the file has no write
    // bits.
    RewriteFileSafely(log, std::ref(append));
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot write file \"" + log + "\". Permission denied");
  }
  // The callback never runs, so the check happens before the old content is read.
  EXPECT_EQ(append.calls, 0);
  EXPECT_EQ(ReadBytes(log), "old\r\n");
  EXPECT_EQ(ModeOf(log), 0444u);
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"Tavrel.log"}));
}

struct FolderCase {
  const char* name;
  const char* subfolder;
  // For ReadOnly the mode is applied again with chmod, because the mode given to mkdir is reduced
  // by the umask.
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
    // Root passes the write check on a 0555 folder, so the failure this test needs cannot happen.
    if (::access(sub.c_str(), W_OK) == 0) GTEST_SKIP() << "this user may write any folder";
  }
  Appender append{"new\r\n"};
  EXPECT_THROW(RewriteFileSafely(sub + "/Tavrel.log", std::ref(append)), std::runtime_error);
  EXPECT_EQ(append.calls, 0);
  ::chmod(sub.c_str(), 0755);
  // The folder is made writable again first, so the checks and the cleanup can see into it and
  // remove it.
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
    // A 64-byte limit allows the 31 old bytes but not the 131 the callback returns (31 + 100), so
    // the failure comes during the write.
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
  // The parent checks after the child exits: the old bytes are intact, and the entry list below
  // shows the failed copy was removed.
  EXPECT_EQ(ReadBytes(log), kAwkwardBytes);
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"Tavrel.log"}));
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
        // Each line starts with its run's letter and counter, such as "a0", "b49", so the order
        // within each run can be checked.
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
  // Splitting on '\n' leaves the '\r' of each CR LF at the end of the line, which the expected
  // strings include.
  for (std::string line; std::getline(content, line, '\n');) lines.push_back(line);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "earlier run\r");
  int next[2] = {0, 0};
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    ASSERT_TRUE(line.size() > 2 && (line[0] == 'a' || line[0] == 'b')) << line;
    // line[0] - 'a' is 0 for run a and 1 for run b, so each run has its own next expected counter.
    int& expected = next[line[0] - 'a'];
    EXPECT_EQ(line, line[0] + std::to_string(expected) + "\r");
    ++expected;
  }
  // Both counters reach 50 only if no save of either run overwrote another's entry.
  EXPECT_EQ(next[0], kSavesPerRun);
  EXPECT_EQ(next[1], kSavesPerRun);
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"Tavrel.log"}));
}

// A run that hangs holding the lock must not make the next one wait for ever. flock
// locks belong to the open file, so a second open in this process meets the lock.
TEST(RewriteFile, GivesUpWhenTheLockIsNotFreedInTime) {
  const TemporaryFolder folder;
  const std::string log = folder.File("Tavrel.log");
  WriteBytes(log, "old\r\n");
  // The lock is taken on the folder and not on the log, so holding the folder descriptor blocks
  // the rewrite.
  const UniqueDescriptor holder(::open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY));
  ASSERT_TRUE(holder);
  ASSERT_EQ(::flock(holder.get(), LOCK_EX), 0);
  Appender append{"new\r\n"};
  try {
    // The third argument is how long the rewrite waits for the lock before it throws.
    RewriteFileSafely(log, std::ref(append), 200ms);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    const std::string message = e.what();
    // Only the prefix is fixed; the system's error text follows it.
    EXPECT_EQ(message.rfind("Cannot lock file \"" + log + "\". ", 0), 0u) << message;
  }
  EXPECT_EQ(append.calls, 0);
  EXPECT_EQ(ReadBytes(log), "old\r\n");
}

// Runs that reach the log by another name (a link to it, a linked folder) still meet at
// its folder's lock.
TEST(RewriteFile, EveryNameOfTheLogMeetsTheSameLock) {
  const TemporaryFolder root;
  std::filesystem::create_directories(root.Path() / "real");
  const std::string log = root.File("real/Tavrel.log");
  WriteBytes(log, "old\r\n");
  ASSERT_EQ(::symlink("real", root.File("folder-link").c_str()), 0);
  ASSERT_EQ(::symlink("real/Tavrel.log", root.File("log-link").c_str()), 0);
  // Locking the real folder is enough to block all three names below, since they all lead to this
  // one folder.
  const UniqueDescriptor holder(::open(root.File("real").c_str(), O_RDONLY | O_DIRECTORY));
  ASSERT_EQ(::flock(holder.get(), LOCK_EX), 0);
  for (const char* name : {"real/Tavrel.log", "folder-link/Tavrel.log", "log-link"}) {
    Appender append{"new\r\n"};
    // A short timeout keeps the three expected failures quick.
    EXPECT_THROW(RewriteFileSafely(root.File(name), std::ref(append), 100ms), std::runtime_error)
        << name;
    EXPECT_EQ(append.calls, 0) << name;
  }
  EXPECT_EQ(ReadBytes(log), "old\r\n");
}

std::string LinkTarget(const std::string& link) {
  std::error_code error;
  const auto target = std::filesystem::read_symlink(link, error);
  // A name that is not a link gives a marker that cannot equal any expected target, so the
  // comparison fails with a readable value.
  return error ? "(not a link)" : target.string();
}

// A symlinked log keeps its link, and its target gets the entries in its own folder.
TEST(RewriteFile, RewritesTheFileALinkLeadsToAndKeepsTheLink) {
  struct Case {
    const char* name;
    const char* linkTarget;  // as written in the link beside the executable
    bool targetExists;
  };
  const Case cases[] = {
      {"absolute link", "@shared/real.log", true},
      {"relative link", "../shared/real.log", true},
      {"link to a link", "chain.log", true},
      {"link to a file not made yet", "@shared/real.log", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TemporaryFolder root;
    std::filesystem::create_directories(root.Path() / "bin");
    std::filesystem::create_directories(root.Path() / "shared");
    const std::string target = root.File("shared/real.log");
    if (c.targetExists) WriteBytes(target, "old\r\n");
    std::string linkTarget = c.linkTarget;
    // '@' marks a path made absolute under this case's root, since a fixed absolute path cannot be
    // written in the table.
    if (linkTarget.front() == '@') linkTarget = root.File(linkTarget.substr(1));
    const std::string log = root.File("bin/Tavrel.log");
    ASSERT_EQ(::symlink(linkTarget.c_str(), log.c_str()), 0);
    // chain.log sits beside the log, so "link to a link" goes Tavrel.log to chain.log to
    // ../shared/real.log.
    ASSERT_EQ(::symlink("../shared/real.log", root.File("bin/chain.log").c_str()), 0);

    RewriteFileSafely(log, [](std::string_view old) { return std::string(old) + "new\r\n"; });

    // The link is still there with the same target, so the new content went to the target and did
    // not replace the link.
    EXPECT_EQ(LinkTarget(log), linkTarget);
    EXPECT_EQ(ReadBytes(target), c.targetExists ? "old\r\nnew\r\n" : "new\r\n");
    // No temporary copy stays in bin or in shared.
    EXPECT_EQ(TemporaryFolder::EntriesOf(root.Path() / "bin"),
              (std::vector<std::string>{"Tavrel.log", "chain.log"}));
    EXPECT_EQ(TemporaryFolder::EntriesOf(root.Path() / "shared"),
              (std::vector<std::string>{"real.log"}));
  }
}

// Names planted beside the log lead nowhere: the old "<log>.lock" is not opened at all,
// and a link by a temporary copy's name is neither followed nor removed.
TEST(RewriteFile, FollowsNoLinkPlantedBesideTheLog) {
  const TemporaryFolder folder;
  const std::string log = folder.File("Tavrel.log");
  const std::string victim = folder.File("victim");
  WriteBytes(log, "old\r\n");
  WriteBytes(victim, "precious");
  ::chmod(victim.c_str(), 0600);
  const std::string planted[] = {"Tavrel.log.lock", "Tavrel.log.tmp-1-abcdef"};
  for (const std::string& name : planted) {
    ASSERT_EQ(::symlink(victim.c_str(), folder.File(name).c_str()), 0);
  }
  // A link to a name that does not exist: following it would create "missing", which is checked
  // below.
  ASSERT_EQ(
      ::symlink(folder.File("missing").c_str(), folder.File("Tavrel.log.tmp-2-abcdef").c_str()), 0);

  RewriteFileSafely(log, [](std::string_view old) { return std::string(old) + "new\r\n"; });

  EXPECT_EQ(ReadBytes(log), "old\r\nnew\r\n");
  EXPECT_EQ(ReadBytes(victim), "precious");
  EXPECT_EQ(ModeOf(victim), 0600u);
  EXPECT_FALSE(std::filesystem::exists(folder.File("missing")));
  // The planted links are still listed, so they were neither removed nor replaced.
  EXPECT_EQ(folder.Entries(),
            (std::vector<std::string>{"Tavrel.log", "Tavrel.log.lock", "Tavrel.log.tmp-1-abcdef",
                                      "Tavrel.log.tmp-2-abcdef", "victim"}));
}

// A run killed during the rewrite leaves its copy behind; the next run removes it, and
// only it.
TEST(RewriteFile, RemovesTheCopiesKilledRunsLeftAndNothingElse) {
  const TemporaryFolder folder;
  const std::string log = folder.File("Tavrel.log");
  WriteBytes(log, "old\r\n");
  const std::vector<std::string> leftovers = {"Tavrel.log.tmp-123-abcDEF",
                                              "Tavrel.log.tmp-99999-Zz0011"};
  // These two names have the form of the log's temporary copies and must be gone afterwards.
  for (const std::string& name : leftovers) WriteBytes(folder.File(name), "old\r\nhalf");
  // Each of these differs from that form by prefix, suffix or missing "tmp-", and must survive.
  const std::vector<std::string> kept = {"Other.log.tmp-123-abcDEF", "Tavrel.log.AbC123",
                                         "Tavrel.log.tmp-123-abcDEF.bak", "notes.txt"};
  for (const std::string& name : kept) WriteBytes(folder.File(name), "keep");
  // A folder with a matching name is not a leftover copy and must stay.
  ASSERT_EQ(::mkdir(folder.File("Tavrel.log.tmp-7-folder").c_str(), 0755), 0);

  RewriteFileSafely(log, [](std::string_view old) { return std::string(old) + "new\r\n"; });

  EXPECT_EQ(ReadBytes(log), "old\r\nnew\r\n");
  std::vector<std::string> expected = kept;
  expected.push_back("Tavrel.log");
  expected.push_back("Tavrel.log.tmp-7-folder");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folder.Entries(), expected);
}

// A log shared by a group: a member who is not the owner rewrites it; the owner is lost
// (only root may give files away) but the group stays, so the owner can still write it.
// Root keeps both.
TEST(RewriteFile, KeepsTheGroupWhenTheOwnerCannotBeKept) {
  // Only root can give the log to another owner and switch to other user ids in the child.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make files of other users";
  constexpr uid_t kOwner = 61001;
  constexpr uid_t kMember = 61002;
  constexpr gid_t kShared = 61100;
  constexpr gid_t kMembersOwnGroup = 61200;
  const TemporaryFolder folder;
  ::chmod(folder.Path().c_str(), 0777);
  const std::string log = folder.File("Tavrel.log");
  WriteBytes(log, "old\r\n");
  ASSERT_EQ(::chown(log.c_str(), kOwner, kShared), 0);
  ASSERT_EQ(::chmod(log.c_str(), 0664), 0);

  const std::string outcome = RunInChild([&]() -> std::string {
    const gid_t groups[] = {kShared};
    // Groups and gid change first, because once the uid is no longer root those calls would fail.
    if (::setgroups(1, groups) != 0 || ::setgid(kMembersOwnGroup) != 0 || ::setuid(kMember) != 0) {
      return "cannot become the group member";
    }
    RewriteFileSafely(log, [](std::string_view old) { return std::string(old) + "member\r\n"; });
    return {};
  });
  ASSERT_EQ(outcome, "");
  struct stat status {};
  ASSERT_EQ(::stat(log.c_str(), &status), 0);
  // The member's rewrite makes the member the owner, but the shared group and the 0664 mode stay.
  EXPECT_EQ(status.st_uid, kMember);
  EXPECT_EQ(status.st_gid, kShared);
  EXPECT_EQ(status.st_mode & 07777, 0664u);

  // A second rewrite as root keeps the current owner and group, and the log holds every entry in
  // order.
  RewriteFileSafely(log, [](std::string_view old) { return std::string(old) + "root\r\n"; });
  ASSERT_EQ(::stat(log.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, kMember);
  EXPECT_EQ(status.st_gid, kShared);
  EXPECT_EQ(status.st_mode & 07777, 0664u);
  EXPECT_EQ(ReadBytes(log), "old\r\nmember\r\nroot\r\n");
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"Tavrel.log"}));
}

}  // namespace
}  // namespace tavrel::platform
