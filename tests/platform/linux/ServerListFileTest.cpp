// Reading the server list: regular files only, and only root's own when the program runs
// with more rights than its caller.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "platform/linux/Files.h"
#include "platform/linux/LinuxTestSupport.h"

namespace tavrel::platform {
namespace {

using tavrel::testing::RunInChild;
using tavrel::testing::ScopedWorkingDirectory;
using tavrel::testing::TemporaryFolder;
using tavrel::testing::WriteBytes;

constexpr uid_t kRoot = 0;
// Used as the ordinary, non-root owner that chown hands files and folders to.
constexpr uid_t kNobody = 65534;
const std::string kList = "pool.example\n";
// The failure texts are looked up as substrings of the error message, not compared whole.
const std::string kUntrusted = "Cannot use file";
const std::string kNotRegular = "Not a regular file";

enum class Kind { Regular, Fifo, Device, Folder, LinkToRootFile };

struct ListCase {
  const char* name;
  FileTrust trust;
  uid_t folderOwner;
  mode_t folderMode;
  Kind kind;
  uid_t fileOwner;
  mode_t fileMode;
  std::string failure;  // empty: the list is read
};
// Makes gtest name the case by its name field in failure output, instead of dumping the struct's
// bytes.
void PrintTo(const ListCase& c, std::ostream* out) { *out << c.name; }

class ServerListFile : public ::testing::TestWithParam<ListCase> {};

// Lays the case out in a folder of its own and reads "servers.txt" there, in a child so
// that a read that blocks ends as a failure (by the alarm) instead of a hang.
TEST_P(ServerListFile, IsReadOnlyWhenItsKindOwnerAndModesAllow) {
  // Handing files to other owners with chown needs root, so without it every case is skipped.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand files to other owners";
  const ListCase& c = GetParam();
  const TemporaryFolder root;
  const std::string folder = root.File("list");
  // The list gets a folder of its own, so each case can set that folder's owner and mode without
  // touching the temporary folder.
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const std::string path = folder + "/servers.txt";
  switch (c.kind) {
    case Kind::Regular:
      WriteBytes(path, kList);
      break;
    case Kind::Fifo:
      ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
      break;
    // A symbolic link to /dev/zero: following it gives a device that never ends, which the reader
    // must refuse as not a regular file.
    case Kind::Device:
      ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0);
      break;
    case Kind::Folder:
      ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
      break;
    // The link's target lies outside the list folder and belongs to root; under kRootOnly the case
    // expects the link itself to be refused.
    case Kind::LinkToRootFile:
      WriteBytes(root.File("elsewhere.txt"), kList);
      ASSERT_EQ(::symlink(root.File("elsewhere.txt").c_str(), path.c_str()), 0);
      break;
  }
  // Only these kinds get chown and chmod. chmod through the Device link would change /dev/zero
  // itself, and the other kinds keep their defaults.
  if (c.kind == Kind::Regular || c.kind == Kind::Fifo) {
    ASSERT_EQ(::chown(path.c_str(), c.fileOwner, c.fileOwner), 0);
    ASSERT_EQ(::chmod(path.c_str(), c.fileMode), 0);
  }
  // The folder is handed over only after the file was made in it, so the case's folder owner and
  // mode apply to the read alone.
  ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, c.folderOwner), 0);
  ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);

  // The child changes the working directory and sets an alarm, both process-wide, so forking keeps
  // them away from the test process.
  const std::string outcome = RunInChild([&]() -> std::string {
    ::alarm(5);
    const ScopedWorkingDirectory inFolder(folder);
    try {
      // The name is relative on purpose, because the error message checked below must still carry
      // the full path.
      const std::string content = ReadWholeFile("servers.txt", c.trust);
      return c.failure.empty() ? (content == kList ? "" : "read other bytes: " + content)
                               : "read although it should fail with " + c.failure;
    } catch (const std::runtime_error& error) {
      const std::string message = error.what();
      // The message must hold the full path in double quotes followed by a period and a space,
      // e.g. "/tmp/tavrel-test-abc123/list/servers.txt". .
      const std::string expected = "\"" + path + "\". ";
      if (c.failure.empty()) return "failed: " + message;
      if (message.find(c.failure) == std::string::npos ||
          message.find(expected) == std::string::npos ||
          (c.failure == kUntrusted && message.find("owned by root") == std::string::npos)) {
        return "unexpected message: " + message;
      }
      return "";
    }
  });
  EXPECT_EQ(outcome, "");
}

// The Folder case expects this text rather than kNotRegular, so a folder fails when it is opened.
const std::string kOpenFailure = "Cannot open file";

// Each row holds a name, the trust level, the folder's owner and mode, the kind, the file's owner
// and mode, and the expected failure. For example, in RootOnlyWorldWritableFile the mode 0646 ends
// in 6, which gives others write access, so the file must be refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerListFile,
    ::testing::Values(
        // Whoever owns it, as long as the program has no more rights than its caller.
        ListCase{"AnyOwnerNobodysFile", FileTrust::kAnyOwner, kNobody, 0777, Kind::Regular, kNobody,
                 0666, ""},
        // Never blocks, never reads endless bytes: regular files only.
        ListCase{"AnyOwnerFifo", FileTrust::kAnyOwner, kRoot, 0755, Kind::Fifo, kRoot, 0644,
                 kNotRegular},
        ListCase{"AnyOwnerDevice", FileTrust::kAnyOwner, kRoot, 0755, Kind::Device, kRoot, 0644,
                 kNotRegular},
        ListCase{"AnyOwnerFolder", FileTrust::kAnyOwner, kRoot, 0755, Kind::Folder, kRoot, 0755,
                 kOpenFailure},
        ListCase{"RootOnlyRootsFile", FileTrust::kRootOnly, kRoot, 0755, Kind::Regular, kRoot, 0644,
                 ""},
        ListCase{"RootOnlyRootsPrivateFile", FileTrust::kRootOnly, kRoot, 0700, Kind::Regular,
                 kRoot, 0600, ""},
        ListCase{"RootOnlyFileOfTheCaller", FileTrust::kRootOnly, kRoot, 0755, Kind::Regular,
                 kNobody, 0644, kUntrusted},
        ListCase{"RootOnlyGroupWritableFile", FileTrust::kRootOnly, kRoot, 0755, Kind::Regular,
                 kRoot, 0664, kUntrusted},
        ListCase{"RootOnlyWorldWritableFile", FileTrust::kRootOnly, kRoot, 0755, Kind::Regular,
                 kRoot, 0646, kUntrusted},
        ListCase{"RootOnlyFolderOfTheCaller", FileTrust::kRootOnly, kNobody, 0755, Kind::Regular,
                 kRoot, 0644, kUntrusted},
        ListCase{"RootOnlyGroupWritableFolder", FileTrust::kRootOnly, kRoot, 0775, Kind::Regular,
                 kRoot, 0644, kUntrusted},
        ListCase{"RootOnlyStickyWorldWritableFolder", FileTrust::kRootOnly, kRoot, 01777,
                 Kind::Regular, kRoot, 0644, kUntrusted},
        ListCase{"RootOnlyLink", FileTrust::kRootOnly, kRoot, 0755, Kind::LinkToRootFile, kRoot,
                 0644, kUntrusted},
        ListCase{"RootOnlyFifo", FileTrust::kRootOnly, kRoot, 0755, Kind::Fifo, kRoot, 0644,
                 kNotRegular}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrel::platform
