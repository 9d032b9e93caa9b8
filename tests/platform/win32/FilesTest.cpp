#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/win32/Win32Platform.h"
#include "platform/win32/Win32Util.h"

namespace tavrel::platform {
namespace {

namespace fs = std::filesystem;

// A fresh folder per test, made the current directory; everything in it goes afterwards.
class Win32FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char base[MAX_PATH + 1] = {};
    ASSERT_NE(::GetTempPathA(MAX_PATH, base), 0u);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::string(base) + "tavrel-" + std::to_string(::GetCurrentProcessId()) + "-" +
           info->name();
    ASSERT_TRUE(::CreateDirectoryA(dir_.c_str(), nullptr)) << dir_;
    char previous[MAX_PATH + 1] = {};
    ::GetCurrentDirectoryA(MAX_PATH, previous);
    previous_ = previous;
    ASSERT_TRUE(::SetCurrentDirectoryA(dir_.c_str()));
    char current[MAX_PATH + 1] = {};
    ::GetCurrentDirectoryA(MAX_PATH, current);
    dir_ = current;  // as the system spells it
  }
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

FileHandle OpenElsewhere(const std::string& path, DWORD access, DWORD share) {
  return FileHandle(::CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "(no exception)";
}

TEST_F(Win32FilesTest, ReadsTheBytesAsTheyAre) {
  const std::string bytes("a\r\nb\rc\nd\0e\xff", 11);
  Write("servers.txt", bytes);
  EXPECT_EQ(ReadTextFile("servers.txt"), bytes);
}

TEST_F(Win32FilesTest, AMissingFileNamesItsFullPathAndTheSystemsReason) {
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
  const std::vector<Case> cases = {
      {"another reader", GENERIC_READ, FILE_SHARE_READ, true},
      {"a writer that shares", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
      {"a reader that allows no sharing", GENERIC_READ, 0, false},
  };
  Write("servers.txt", "pool.example\r\n");
  for (const auto& c : cases) {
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
  RewriteFile(Path("Tavrel.log"), [&](std::string_view existing) {
    seen = existing;
    return std::string("first\r\n");
  });
  EXPECT_EQ(seen, "");
  EXPECT_EQ(Read("Tavrel.log"), "first\r\n");
  EXPECT_EQ(Names(), std::set<std::string>{"Tavrel.log"});
}

TEST_F(Win32FilesTest, RewriteHandsOverTheWholeOldContent) {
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
    EXPECT_EQ(built, c.buildFails) << c.name;
    EXPECT_EQ(Read("Tavrel.log"), "kept\r\n") << c.name;
    EXPECT_EQ(Names(), c.names) << c.name;  // no temporary or lock file left behind
    ::SetFileAttributesA(Path("Tavrel.log").c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

TEST_F(Win32FilesTest, RewriteRefusesAFileItCannotReadInFull) {
  Write("Tavrel.log", "kept\r\n");
  const FileHandle writer = OpenElsewhere(Path("Tavrel.log"), GENERIC_WRITE, FILE_SHARE_READ);
  ASSERT_TRUE(writer);
  EXPECT_THROW(RewriteFile(Path("Tavrel.log"), [](std::string_view) { return std::string("x"); }),
               std::runtime_error);
  EXPECT_EQ(Read("Tavrel.log"), "kept\r\n");
  EXPECT_EQ(Names(), std::set<std::string>{"Tavrel.log"});
}

TEST_F(Win32FilesTest, RewriteWaitsForAnotherRunsLockAndThenGivesUp) {
  Write("Tavrel.log", "kept\r\n");
  // Another run in the middle of its rewrite holds the lock file open.
  const FileHandle held(::CreateFileA(Path("Tavrel.log.lock").c_str(),
                                      GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                      FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  ASSERT_TRUE(held);
  EXPECT_EQ(ErrorOf([&] {
              RewriteFile(
                  Path("Tavrel.log"), [](std::string_view) { return std::string("x"); }, 200);
            }).rfind("Cannot lock file \"", 0),
            0u);
  EXPECT_EQ(Read("Tavrel.log"), "kept\r\n");
}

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
