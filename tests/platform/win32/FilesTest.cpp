/*
 * Tests of the Win32 file helpers, each run in a fresh folder that the fixture makes the current
 * directory. ReadTextFile must return the bytes unchanged, name the full path and the system's
 * reason on failure, and open only while other handles at most read. RewriteFile hands the old
 * content to a builder and writes the result. On any failure it must leave the log and the folder
 * as they were. Runs are serialized through a named mutex from RewriteLockName, and copies left by
 * killed runs are removed. While a viewer holds the log it appends in place, and it reaches
 * Unicode and over-long paths.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/WidePath.h"
#include "platform/win32/Win32Platform.h"
#include "platform/win32/Win32Util.h"

namespace tavrel::platform {
namespace {

namespace fs = std::filesystem;

// A fresh folder per test, made the current directory; everything in it goes afterwards.
class Win32FilesTest : public ::testing::Test {
 protected:
  // The folder name carries the process id and the test's name, so parallel processes and
  // different tests never share a folder.
  void SetUp() override {
    char base[MAX_PATH + 1] = {};
    ASSERT_NE(::GetTempPathA(MAX_PATH, base), 0u);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::string(base) + "tavrel-" + std::to_string(::GetCurrentProcessId()) + "-" +
           info->name();
    // CreateDirectoryA fails if the folder already exists, so a folder left behind under the same
    // name stops the test here.
    ASSERT_TRUE(::CreateDirectoryA(dir_.c_str(), nullptr)) << dir_;
    char previous[MAX_PATH + 1] = {};
    ::GetCurrentDirectoryA(MAX_PATH, previous);
    previous_ = previous;
    ASSERT_TRUE(::SetCurrentDirectoryA(dir_.c_str()));
    char current[MAX_PATH + 1] = {};
    ::GetCurrentDirectoryA(MAX_PATH, current);
    // Read back after the change so that Path() spells the folder the way the system reports it;
    // tests compare error messages holding that full path.
    dir_ = current;  // as the system spells it
  }
  // The test leaves the folder first, then resets attributes such as the read-only flag some cases
  // set before everything is removed; failures are ignored.
  void TearDown() override {
    ::SetCurrentDirectoryA(previous_.c_str());
    for (const auto& entry : fs::directory_iterator(dir_)) {
      ::SetFileAttributesA(entry.path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

 public:
  std::string Path(const std::string& name) const { return dir_ + "\\" + name; }

  // Write and Read report no failure themselves; the tests check their effects through Read and
  // Names.
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_))
      names.insert(entry.path().filename().string());
    return names;
  }

 private:
  std::string dir_;
  std::string previous_;
};

// Opens the file as another program would, with the given access and sharing, so ReadTextFile or
// RewriteFile meets that sharing while the handle lives.
FileHandle OpenElsewhere(const std::string& path, DWORD access, DWORD share) {
  return FileHandle(::CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Returns the runtime_error's text, or "(no exception)" if the action returns normally; exceptions
// of other types pass through.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "(no exception)";
}

TEST_F(Win32FilesTest, ReadsTheBytesAsTheyAre) {
  // Eleven bytes with CR, LF, an embedded zero and 0xFF. The length is passed explicitly because
  // the literal contains a zero.
  const std::string bytes("a\r\nb\rc\nd\0e\xff", 11);
  Write("servers.txt", bytes);
  EXPECT_EQ(ReadTextFile("servers.txt"), bytes);
}

TEST_F(Win32FilesTest, AMissingFileNamesItsFullPathAndTheSystemsReason) {
  // The expected text is "Cannot open file", the fixture's full path in quotes, a period and a
  // space, then the system's own message for file-not-found.
  EXPECT_EQ(
      ErrorOf([] { ReadTextFile("servers.txt"); }),
      "Cannot open file \"" + Path("servers.txt") + "\". " + SystemErrorText(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(SystemErrorText(ERROR_FILE_NOT_FOUND).empty());
}

TEST_F(Win32FilesTest, OthersMayReadAlongButNotWrite) {
  struct Case {
    const char* name;
    DWORD access;
    DWORD share;
    bool readable;
  };
  // Both a writer, even one that shares reading and writing, and a reader that allows no sharing
  // must keep ReadTextFile from opening the file.
  const std::vector<Case> cases = {
      {"another reader", GENERIC_READ, FILE_SHARE_READ, true},
      {"a writer that shares", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
      {"a reader that allows no sharing", GENERIC_READ, 0, false},
  };
  Write("servers.txt", "pool.example\r\n");
  for (const auto& c : cases) {
    // The other handle stays open during the read and is closed at the end of each iteration, so
    // the cases do not affect one another.
    const FileHandle other = OpenElsewhere(Path("servers.txt"), c.access, c.share);
    ASSERT_TRUE(other) << c.name;
    if (c.readable) {
      EXPECT_EQ(ReadTextFile("servers.txt"), "pool.example\r\n") << c.name;
    } else {
      EXPECT_EQ(ErrorOf([] { ReadTextFile("servers.txt"); }).rfind("Cannot open file \"", 0), 0u)
          << c.name;
    }
  }
}

TEST_F(Win32FilesTest, RewriteCreatesANewFile) {
  std::string seen = "(not called)";
  // For a file that does not exist, the builder must get empty content, and no file besides the
  // log may remain.
  RewriteFile(Path("Tavrel.log"), [&](std::string_view existing) {
    seen = existing;
    return std::string("first\r\n");
  });
  EXPECT_EQ(seen, "");
  EXPECT_EQ(Read("Tavrel.log"), "first\r\n");
  EXPECT_EQ(Names(), std::set<std::string>{"Tavrel.log"});
}

TEST_F(Win32FilesTest, RewriteHandsOverTheWholeOldContent) {
  // Nineteen bytes including a zero, a lone LF and a trailing CR, which must reach the builder
  // unchanged.
  const std::string old("old\nline\0with zero\r", 19);
  Write("Tavrel.log", old);
  RewriteFile(Path("Tavrel.log"),
              [](std::string_view existing) { return std::string(existing) + "new\r\n"; });
  EXPECT_EQ(Read("Tavrel.log"), old + "new\r\n");
  EXPECT_EQ(Names(), std::set<std::string>{"Tavrel.log"});
}

TEST_F(Win32FilesTest, RewriteTouchesNothingWhenItCannotBeDone) {
  struct Case {
    const char* name;
    std::function<void(Win32FilesTest&)> arrange;
    std::string path;
    bool buildFails;
    std::set<std::string> names;  // what the folder holds afterwards
  };
  const std::vector<Case> cases = {
      {"a read-only file",
       [](Win32FilesTest& t) {
         ::SetFileAttributesA(t.Path("Tavrel.log").c_str(), FILE_ATTRIBUTE_READONLY);
       },
       "Tavrel.log",
       false,
       {"Tavrel.log"}},
      {"a folder that does not exist",
       [](Win32FilesTest&) {},
       "missing\\Tavrel.log",
       false,
       {"Tavrel.log"}},
      {"the content is built with an error",
       [](Win32FilesTest&) {},
       "Tavrel.log",
       true,
       {"Tavrel.log"}},
      {"a name that is a folder",
       [](Win32FilesTest& t) { ::CreateDirectoryA(t.Path("Folder.log").c_str(), nullptr); },
       "Folder.log",
       false,
       {"Tavrel.log", "Folder.log"}},
  };
  // Each case starts from the same kept log, then checks that an exception was thrown, whether the
  // builder ran, that the log is unchanged and that no extra file is left.
  for (const auto& c : cases) {
    Write("Tavrel.log", "kept\r\n");
    c.arrange(*this);
    bool built = false;
    const std::string error = ErrorOf([&] {
      RewriteFile(Path(c.path), [&](std::string_view) -> std::string {
        built = true;
        if (c.buildFails) throw std::runtime_error("build failed");
        return "replaced\r\n";
      });
    });
    EXPECT_NE(error, "(no exception)") << c.name;
    // The builder must run only in the case where it throws; in every other case RewriteFile must
    // fail before it builds.
    EXPECT_EQ(built, c.buildFails) << c.name;
    EXPECT_EQ(Read("Tavrel.log"), "kept\r\n") << c.name;
    EXPECT_EQ(Names(), c.names) << c.name;  // no temporary or lock file left behind
    ::SetFileAttributesA(Path("Tavrel.log").c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

// A writer holds the log while sharing reading; RewriteFile must throw and not rewrite from
// content that may be incomplete.
TEST_F(Win32FilesTest, RewriteRefusesAFileItCannotReadInFull) {
  Write("Tavrel.log", "kept\r\n");
  const FileHandle writer = OpenElsewhere(Path("Tavrel.log"), GENERIC_WRITE, FILE_SHARE_READ);
  ASSERT_TRUE(writer);
  EXPECT_THROW(RewriteFile(Path("Tavrel.log"), [](std::string_view) { return std::string("x"); }),
               std::runtime_error);
  EXPECT_EQ(Read("Tavrel.log"), "kept\r\n");
  EXPECT_EQ(Names(), std::set<std::string>{"Tavrel.log"});
}

// Another run in the middle of its rewrite: a thread of this process holds the log's
// mutex (a mutex is its owner thread's, so the test's own thread must not hold it).
class HeldLock {
 public:
  // The constructor waits on taken_, so the mutex is surely held when the test goes on. The
  // destructor sets release_, and the thread releases the mutex before the join returns.
  explicit HeldLock(const std::string& path)
      : taken_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        release_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        holder_([this, name = RewriteLockName(path)] {
          const KernelHandle mutex(::CreateMutexW(nullptr, TRUE, name.c_str()));
          ::SetEvent(taken_.get());
          ::WaitForSingleObject(release_.get(), INFINITE);
          ::ReleaseMutex(mutex.get());
        }) {
    ::WaitForSingleObject(taken_.get(), INFINITE);
  }
  ~HeldLock() {
    ::SetEvent(release_.get());
    holder_.join();
  }

 private:
  // Declared before holder_ and so built before it, because the thread uses both events as soon as
  // it starts.
  KernelHandle taken_;
  KernelHandle release_;
  std::thread holder_;
};

TEST_F(Win32FilesTest, RewriteWaitsForAnotherRunsLockAndThenGivesUp) {
  Write("Tavrel.log", "kept\r\n");
  const HeldLock held(Path("Tavrel.log"));
  EXPECT_EQ(ErrorOf([&] {
              // 200 is passed as the wait limit; while another holder keeps the mutex, the error
              // must start with "Cannot lock file" and the log must stay as it was.
              RewriteFile(
                  Path("Tavrel.log"), [](std::string_view) { return std::string("x"); }, 200);
            }).rfind("Cannot lock file \"", 0),
            0u);
  EXPECT_EQ(Read("Tavrel.log"), "kept\r\n");
}

// Every way of naming the same log leads to the same lock; another log has its own.
TEST_F(Win32FilesTest, EveryNameOfTheLogNamesTheSameLock) {
  Write("Tavrel.log", "");
  const std::wstring lock = RewriteLockName(Path("Tavrel.log"));
  EXPECT_EQ(lock.rfind(L"Global\\Tavrel.log-", 0), 0u);
  // A relative name, another letter case and a ".\" segment must all give the same lock name as
  // the full path.
  EXPECT_EQ(RewriteLockName("Tavrel.log"), lock);
  EXPECT_EQ(RewriteLockName(Path("TAVREL.LOG")), lock);
  EXPECT_EQ(RewriteLockName(Path(".\\Tavrel.log")), lock);
  EXPECT_NE(RewriteLockName(Path("Other.log")), lock);
}

// A run killed during the rewrite leaves its copy behind; the next run removes it, and
// only it.
TEST_F(Win32FilesTest, RewriteRemovesTheCopiesKilledRunsLeftAndNothingElse) {
  Write("Tavrel.log", "old\r\n");
  // Names of the form log name, ".tmp-", digits, "-", then six letters or digits count as copies
  // left by killed runs. Each name in kept departs from that form in one way: another log, no
  // "tmp-" part, or an extra suffix.
  Write("Tavrel.log.tmp-123-abcDEF", "old\r\nhalf");
  Write("Tavrel.log.tmp-99999-Zz0011", "old\r\n");
  const std::set<std::string> kept = {"Other.log.tmp-123-abcDEF", "Tavrel.log.AbC123",
                                      "Tavrel.log.tmp-123-abcDEF.bak", "notes.txt"};
  for (const std::string& name : kept) Write(name, "keep");
  // This name has the pattern's form but is a folder, and it must survive the clean-up.
  ASSERT_TRUE(::CreateDirectoryA(Path("Tavrel.log.tmp-7-folder").c_str(), nullptr));
  RewriteFile(Path("Tavrel.log"),
              [](std::string_view existing) { return std::string(existing) + "new\r\n"; });
  EXPECT_EQ(Read("Tavrel.log"), "old\r\nnew\r\n");
  std::set<std::string> expected = kept;
  expected.insert("Tavrel.log");
  expected.insert("Tavrel.log.tmp-7-folder");
  EXPECT_EQ(Names(), expected);
}

// A viewer that keeps the log open without delete sharing: the log cannot be replaced,
// so the new entries are appended in place, and the viewer's own handle sees them.
TEST_F(Win32FilesTest, RewriteAppendsInPlaceWhileAnotherProgramHoldsTheLog) {
  Write("Tavrel.log", "old\r\n");
  // The sharing leaves out FILE_SHARE_DELETE, so while this handle is open the log cannot be
  // replaced by renaming another file over it.
  const FileHandle viewer =
      OpenElsewhere(Path("Tavrel.log"), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_TRUE(viewer);
  RewriteFile(Path("Tavrel.log"),
              [](std::string_view existing) { return std::string(existing) + "new\r\n"; });
  EXPECT_EQ(Read("Tavrel.log"), "old\r\nnew\r\n");
  char seen[32] = {};
  DWORD got = 0;
  // The viewer's handle still reads from the start of the file, so it sees the old line and the
  // appended one together.
  ASSERT_TRUE(::ReadFile(viewer.get(), seen, sizeof seen, &got, nullptr));
  EXPECT_EQ(std::string(seen, got), "old\r\nnew\r\n");
  EXPECT_EQ(Names(), std::set<std::string>{"Tavrel.log"});

  // Old lines whose breaks the rewrite would change: appending would not give the new
  // content, so nothing is written.
  Write("Other.log", "lf only\n");
  // The old content is "lf only\n", and the new content starts "lf only\r\n", not with the old
  // bytes; appending cannot produce the new content, so the rewrite must fail and write nothing.
  const FileHandle other =
      OpenElsewhere(Path("Other.log"), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_TRUE(other);
  EXPECT_NE(ErrorOf([&] {
              RewriteFile(Path("Other.log"),
                          [](std::string_view) { return std::string("lf only\r\nnew\r\n"); });
            }),
            "(no exception)");
  EXPECT_EQ(Read("Other.log"), "lf only\n");
  EXPECT_EQ(Names(), (std::set<std::string>{"Tavrel.log", "Other.log"}));
}

// Folders outside the ANSI code page and paths longer than MAX_PATH: paths are UTF-8 in
// the program and wide at every system call.
TEST_F(Win32FilesTest, RewriteReachesFoldersOfAnyNameAndLength) {
  const std::wstring base = WideFromUtf8(Path(""));
  const std::wstring unicode = base + L"\x03a9\x03bc\x03ad\x03b3\x03b1-\x65e5\x672c";
  ASSERT_TRUE(::CreateDirectoryW(unicode.c_str(), nullptr));
  std::wstring deep = L"\\\\?\\" + unicode;
  while (deep.size() < 400) {
    deep += L"\\" + std::wstring(60, L'd');
    ASSERT_TRUE(::CreateDirectoryW(deep.c_str(), nullptr));
  }
  for (const std::wstring& folder : {unicode, deep.substr(4)}) {
    const std::string log = Utf8FromWide(folder) + "\\Tavrel.log";
    // Two runs on each folder: the first creates the log, and the second must read it back and
    // extend it.
    for (int run = 0; run < 2; ++run) {
      RewriteFile(log, [run](std::string_view existing) {
        return std::string(existing) + "run " + std::to_string(run) + "\r\n";
      });
    }
    // The log is opened with the wide full path, because the narrow name cannot reach these
    // folders.
    const std::wstring wideLog = WideFullPath(log);
    const FileHandle file(::CreateFileW(wideLog.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file) << log.size();
    char bytes[64] = {};
    DWORD got = 0;
    ASSERT_TRUE(::ReadFile(file.get(), bytes, sizeof bytes, &got, nullptr));
    EXPECT_EQ(std::string(bytes, got), "run 0\r\nrun 1\r\n") << log.size();
  }
  // Removed here: the fixture's clean-up works with short ANSI names.
  std::error_code ignored;
  // Removed through the prefixed path, because the tree is longer than MAX_PATH.
  fs::remove_all(fs::path(L"\\\\?\\" + unicode), ignored);
}

// Three rewrites in a row: each must see the previous content, and afterwards only the log may
// remain, with no lock or temporary file.
TEST_F(Win32FilesTest, RewritesOneAfterAnotherKeepEveryEntry) {
  for (int i = 0; i < 3; ++i) {
    RewriteFile(Path("Tavrel.log"), [i](std::string_view existing) {
      return std::string(existing) + "run " + std::to_string(i) + "\r\n";
    });
  }
  EXPECT_EQ(Read("Tavrel.log"), "run 0\r\nrun 1\r\nrun 2\r\n");
  EXPECT_EQ(Names(), std::set<std::string>{"Tavrel.log"});
}

}  // namespace
}  // namespace tavrel::platform
