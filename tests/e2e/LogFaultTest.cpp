// Faults injected while the program saves its log, both builds as real processes: a full
// disk, runs killed at random moments around the save, twenty runs at once on one log,
// and logs that may not or cannot be written. Whatever happens, the log holds its old
// bytes, followed by nothing or by whole entries.
//
// Each test prints a line "faults injected: F, runs: R, bytes lost: L" for the record.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e/Process.h"
#include "e2e/Programs.h"

namespace tavrel::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The server every run asks, and its one attempt entry.
constexpr const char* kServer = "127.0.0.4";
const std::string kAttempt = std::string("Server: ") + kServer + "  Status: Time adjusted OK";

// A log of earlier runs, large enough that reading and writing it takes a moment.
std::string EarlierLog(std::size_t lines) {
  std::string log;
  for (std::size_t i = 0; i < lines; ++i) {
    log += "2009.03.07 18:05:09 Server: earlier-" + std::to_string(i) +
           "  Status: ERROR adjusting time  Exception: False Function Result\r\n";
  }
  return log;
}

// What one run may add: its start entry with its tag, and its attempt entry.
bool IsOneRunsEntries(const std::string& added, const std::string& tag) {
  static const std::string ts = R"(\d{4}\.\d\d\.\d\d \d\d:\d\d:\d\d )";
  const std::regex entries(ts + "STARTED parameters: /SILENT " + tag + "\r\n" + ts +
                           "Server: 127\\.0\\.0\\.4  Status: Time adjusted OK\r\n");
  return std::regex_match(added, entries);
}

// How many bytes of before are missing from after: zero when after begins with before.
std::size_t BytesLost(const std::string& before, const std::string& after) {
  const auto mismatch = std::mismatch(before.begin(), before.end(), after.begin(), after.end());
  return static_cast<std::size_t>(before.end() - mismatch.first);
}

// The names in a folder, sorted.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void Record(const std::string& what, int faults, int runs, std::size_t lost) {
  std::cout << "[ record   ] " << what << ": faults injected: " << faults << ", runs: " << runs
            << ", bytes lost: " << lost << std::endl;
}

// A tmpfs of the given size, mounted in the sandbox's own mount namespace.
class SmallDisk {
 public:
  SmallDisk(const fs::path& where, const std::string& size) : where_(where) {
    fs::create_directories(where_);
    const std::string options = "size=" + size + ",mode=0755";
    mounted_ =
        ::mount("tavrel-test", where_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool Mounted() const { return mounted_; }

  // Writes a filler file until the disk has no byte left.
  void Fill() const {
    const int fd = ::open((where_ / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
  }

 private:
  fs::path where_;
  bool mounted_ = false;
};

// The immutable flag of a file (chattr +i); false when the file system has none.
bool SetImmutable(const fs::path& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

class LogFaults : public ::testing::TestWithParam<Build> {
 protected:
  void SetUp() override {
    if (std::getenv("TAVREL_IN_SANDBOX") == nullptr) {
      GTEST_SKIP() << "needs the sandbox of scripts/sandbox.sh";
    }
    ASSERT_TRUE(fs::exists(GetParam().executable)) << GetParam().executable;
    char pattern[] = "/tmp/tavrel-faults-XXXXXX";
    root_ = ::mkdtemp(pattern);
    fs::create_directories(work());
    WriteFile(work() / "servers.txt", std::string(kServer) + "\n");
    server_ = std::make_unique<ScriptedServer>(kServer, Mode::Usable);
  }

  void TearDown() override {
    server_.reset();
    if (!root_.empty()) fs::remove_all(root_);
  }

  fs::path work() const { return root_ / "work"; }

  // A copy of the program in folder; gives the path of its log.
  fs::path Install(const fs::path& folder) const {
    fs::create_directories(folder);
    const fs::path executable = folder / GetParam().executable.filename();
    fs::copy_file(GetParam().executable, executable, fs::copy_options::overwrite_existing);
    return fs::path(executable).replace_extension(".log");
  }

  // The program in folder as a process: /SILENT and one tag, recorded in its start entry.
  std::unique_ptr<Process> Start(const fs::path& folder, const std::string& tag) const {
    std::vector<std::string> command = GetParam().launcher;
    command.push_back((folder / GetParam().executable.filename()).string());
    command.push_back("/SILENT");
    command.push_back(tag);
    return std::make_unique<Process>(command, work());
  }

  // Runs the program to its end; its exit code.
  int Run(const fs::path& folder, const std::string& tag) const {
    const auto program = Start(folder, tag);
    const std::optional<int> code = program->Wait(60s);
    EXPECT_EQ(code, 0) << program->Output();
    return code.value_or(-1);
  }

  bool Windows() const { return !GetParam().launcher.empty(); }

  fs::path root_;
  std::unique_ptr<ScriptedServer> server_;
};

// A disk that fills up during the save: the old log stays exactly as it was, and nothing
// is left beside it. Once there is room again, the next run saves as usual.
TEST_P(LogFaults, AFullDiskKeepsTheOldLogByteForByte) {
  const SmallDisk disk(root_ / "disk", "24m");
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  const fs::path log = Install(root_ / "disk" / "bin");
  const std::string old = EarlierLog(2000);
  WriteFile(log, old);
  const auto before = Names(log.parent_path());
  disk.Fill();

  Run(log.parent_path(), "full");
  const std::string after = ReadFile(log);
  EXPECT_EQ(after, old);
  EXPECT_EQ(Names(log.parent_path()), before);

  fs::remove(root_ / "disk" / "filler");
  Run(log.parent_path(), "room");
  const std::string later = ReadFile(log);
  EXPECT_EQ(BytesLost(old, later), 0u);
  EXPECT_TRUE(IsOneRunsEntries(later.substr(std::min(old.size(), later.size())), "room"));
  Record(GetParam().name + " full disk", 1, 2, BytesLost(old, after) + BytesLost(old, later));
}

// Runs killed at random moments around their save, several series side by side: after
// each, the log is the old one or the old one plus that run's whole entries. A copy a
// killed run leaves is removed by the next run.
TEST_P(LogFaults, RunsKilledAroundTheSaveLeaveTheOldLogOrWholeEntries) {
  // The sanitizer build runs the same check with fewer runs.
  const int lanes = Windows() ? 4 : 8;
  const int runsPerLane = kSanitized ? 5 : (Windows() ? 10 : 25);
  std::vector<fs::path> logs;
  for (int lane = 0; lane < lanes; ++lane) {
    logs.push_back(Install(root_ / ("lane" + std::to_string(lane))));
    WriteFile(logs.back(), EarlierLog(4000));
  }

  std::random_device device;
  const unsigned seed = device();
  std::cout << "[ record   ] kill delays drawn with seed " << seed << std::endl;

  struct Tally {
    int killed = 0, finished = 0, kept = 0, added = 0;
    std::set<std::string> leftovers;  // the copies killed runs left, each counted once
    std::size_t lost = 0;
    std::vector<std::string> faults;
  };
  std::vector<Tally> tallies(static_cast<std::size_t>(lanes));
  std::vector<std::thread> threads;
  for (int lane = 0; lane < lanes; ++lane) {
    threads.emplace_back([&, lane] {
      Tally& tally = tallies[static_cast<std::size_t>(lane)];
      std::mt19937 random(seed + static_cast<unsigned>(lane));
      // From an eighth of a run before the expected end of its save to that end.
      std::uniform_real_distribution<double> share(0.88, 1.0);
      const fs::path& log = logs[static_cast<std::size_t>(lane)];
      // When a run's save puts the new log in place, counted from its start: measured
      // with the other lanes busy too, kept up to date by every run that gets that far
      // before its kill, and pushed later while kills find the save not even begun.
      std::optional<double> saveTime;
      const auto watch = [&](Process& program, Clock::time_point start,
                             std::optional<Clock::time_point> killAt) {
        struct stat first {};
        ::stat(log.c_str(), &first);
        while (program.Running() && (!killAt || Clock::now() < *killAt)) {
          struct stat now {};
          if (::stat(log.c_str(), &now) == 0 && now.st_ino != first.st_ino) {
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            saveTime = saveTime ? 0.7 * *saveTime + 0.3 * seconds : seconds;
            first = now;
          }
          std::this_thread::sleep_for(1ms);
        }
      };
      {
        const auto start = Clock::now();
        const auto calibration = Start(log.parent_path(), "calibration");
        watch(*calibration, start, std::nullopt);
        EXPECT_EQ(calibration->Wait(60s), 0);
        if (!saveTime) saveTime = std::chrono::duration<double>(Clock::now() - start).count();
      }
      for (int run = 0; run < runsPerLane; ++run) {
        const std::string before = ReadFile(log);
        const std::string tag = "lane" + std::to_string(lane) + "-run" + std::to_string(run);
        const auto start = Clock::now();
        const auto killAt = start + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(*saveTime * share(random)));
        const auto program = Start(log.parent_path(), tag);
        watch(*program, start, killAt);
        const double ranFor = std::chrono::duration<double>(Clock::now() - start).count();
        program->Kill();
        const bool killed = program->Wait(0ms) != 0;
        ++(killed ? tally.killed : tally.finished);
        const std::string after = ReadFile(log);
        tally.lost += BytesLost(before, after);
        if (after == before) {
          ++tally.kept;
        } else if (after.size() > before.size() &&
                   IsOneRunsEntries(after.substr(before.size()), tag)) {
          ++tally.added;
        } else {
          tally.faults.push_back(tag + ": the log is neither the old one nor old plus entries");
        }
        const std::size_t leftoversBefore = tally.leftovers.size();
        for (const auto& entry : fs::directory_iterator(log.parent_path())) {
          const std::string name = entry.path().filename().string();
          if (name.find(".tmp-") != std::string::npos) tally.leftovers.insert(name);
        }
        if (killed && after == before && tally.leftovers.size() == leftoversBefore) {
          *saveTime *= 1.03;
        } else if (!killed) {
          // The run ended before its kill: runs have become quicker than the calibration
          // (a warm Wine server, an idle machine); aim within the run's own length.
          *saveTime = std::min(*saveTime * 0.8, ranFor);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  Tally total;
  for (const Tally& tally : tallies) {
    total.killed += tally.killed;
    total.finished += tally.finished;
    total.kept += tally.kept;
    total.added += tally.added;
    total.leftovers.insert(tally.leftovers.begin(), tally.leftovers.end());
    total.lost += tally.lost;
    for (const std::string& fault : tally.faults) ADD_FAILURE() << fault;
  }
  EXPECT_EQ(total.lost, 0u);
  EXPECT_GT(total.killed, 0);
  // One more run in each folder: no copy of a killed run is left anywhere.
  for (const fs::path& log : logs) {
    Run(log.parent_path(), "last");
    const std::vector<std::string> expected = {GetParam().executable.filename().string(),
                                               log.filename().string()};
    EXPECT_EQ(Names(log.parent_path()), expected);
  }
  std::cout << "[ record   ] " << GetParam().name << ": " << total.killed << " runs killed ("
            << total.kept << " logs kept as they were, " << total.added
            << " with the run's whole entries), " << total.finished << " finished first, "
            << total.leftovers.size() << " killed in the middle of writing the new copy"
            << std::endl;
  Record(GetParam().name + " killed runs", total.killed, lanes * (runsPerLane + 2), total.lost);
}

// Twenty runs started at once on one log: every run's entries are there, whole and
// together, after the earlier content.
TEST_P(LogFaults, TwentyRunsAtOnceKeepEveryEntry) {
  constexpr int kRuns = 20;
  const fs::path log = Install(root_ / "bin");
  const std::string old = EarlierLog(1000);
  WriteFile(log, old);

  std::vector<std::unique_ptr<Process>> programs;
  for (int run = 0; run < kRuns; ++run) {
    programs.push_back(Start(log.parent_path(), "run" + std::to_string(run)));
  }
  for (const auto& program : programs) EXPECT_EQ(program->Wait(120s), 0) << program->Output();

  const std::string after = ReadFile(log);
  ASSERT_EQ(BytesLost(old, after), 0u);
  const std::vector<std::string> lines = LogLines(after.substr(old.size()));
  ASSERT_EQ(lines.size(), 2u * kRuns) << after.substr(old.size());
  std::map<std::string, int> seen;
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
    const std::string start = lines[i].size() > 20 ? lines[i].substr(20) : lines[i];
    ++seen[start];
    ExpectEntry(lines[i + 1], kAttempt);
  }
  for (int run = 0; run < kRuns; ++run) {
    EXPECT_EQ(seen["STARTED parameters: /SILENT run" + std::to_string(run)], 1) << run;
  }
  Record(GetParam().name + " twenty at once", kRuns, kRuns, BytesLost(old, after));
}

// Logs the program may not or cannot write are left exactly as they are; a symlinked log
// keeps its link and its target gets the entries.
TEST_P(LogFaults, ProtectedAndLinkedLogs) {
  int faults = 0;
  int runs = 0;
  std::size_t lost = 0;
  const std::string old = EarlierLog(10);

  {
    SCOPED_TRACE("read-only");
    const fs::path log = Install(root_ / "readonly");
    WriteFile(log, old);
    fs::permissions(log, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    Run(log.parent_path(), "readonly");
    EXPECT_EQ(ReadFile(log), old);
    lost += BytesLost(old, ReadFile(log));
    ++faults, ++runs;
  }
  {
    SCOPED_TRACE("immutable");
    const fs::path log = Install(root_ / "immutable");
    WriteFile(log, old);
    if (!SetImmutable(log, true)) {
      std::cout << "[ record   ] immutable log skipped: " << root_
                << " is on a file system without chattr +i" << std::endl;
    } else {
      Run(log.parent_path(), "immutable");
      const std::string after = ReadFile(log);
      SetImmutable(log, false);
      EXPECT_EQ(after, old);
      lost += BytesLost(old, after);
      ++faults, ++runs;
    }
  }
  {
    SCOPED_TRACE("directory");
    const fs::path log = Install(root_ / "directory");
    fs::create_directories(log);
    WriteFile(log / "inside", old);
    Run(log.parent_path(), "directory");
    EXPECT_TRUE(fs::is_directory(log));
    EXPECT_EQ(ReadFile(log / "inside"), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(log), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(log.parent_path()), fs::directory_iterator()),
              2);
    ++faults, ++runs;
  }
  {
    SCOPED_TRACE("symlinked");
    const fs::path log = Install(root_ / "linked");
    const fs::path target = root_ / "shared" / "tavrel-shared.log";
    fs::create_directories(target.parent_path());
    WriteFile(target, old);
    fs::create_symlink("../shared/tavrel-shared.log", log);
    Run(log.parent_path(), "linked");
    EXPECT_TRUE(fs::is_symlink(log));
    EXPECT_EQ(fs::read_symlink(log), "../shared/tavrel-shared.log");
    const std::string after = ReadFile(target);
    lost += BytesLost(old, after);
    EXPECT_TRUE(IsOneRunsEntries(after.substr(std::min(old.size(), after.size())), "linked"))
        << after.substr(std::min(old.size(), after.size()));
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()),
              1);
    ++faults, ++runs;
  }
  EXPECT_EQ(lost, 0u);
  Record(GetParam().name + " protected and linked logs", faults, runs, lost);
}

// The program in a folder whose name is outside any one code page, deeper than the 260
// characters of MAX_PATH: the log still lands next to it.
TEST_P(LogFaults, ALogNextToAProgramInAFolderOfAnyNameAndLength) {
  fs::path folder = root_ / "\u03a9\u03bc\u03ad\u03b3\u03b1-\u65e5\u672c-\u0436";
  while (folder.string().size() < 300) folder /= std::string(50, 'd');
  const fs::path log = Install(folder);
  const std::string old = EarlierLog(3);
  WriteFile(log, old);
  Run(folder, "deep");
  const std::string after = ReadFile(log);
  EXPECT_EQ(BytesLost(old, after), 0u);
  EXPECT_TRUE(IsOneRunsEntries(after.substr(std::min(old.size(), after.size())), "deep"))
      << after.substr(std::min(old.size(), after.size()));
  EXPECT_EQ(Names(folder).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, LogFaults, ::testing::Values(kLinux, kWindows),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tavrel::e2e
