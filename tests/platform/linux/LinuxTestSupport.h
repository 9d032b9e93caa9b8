#pragma once
// Small fixtures of the Linux platform tests: forked children, temporary folders, a time
// zone for one test, and a look at the clock guard the tests run under.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavrel::testing {

// A forked child that runs body and reports what it returned: empty for success, else a
// description of what went wrong (gtest assertions cannot report from a child).
class ChildProcess {
 public:
  explicit ChildProcess(const std::function<std::string()>& body) {
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) {
      ::close(channel[0]);
      ::close(channel[1]);
      throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
      ::close(channel[0]);
      std::string message;
      try {
        message = body();
      } catch (const std::exception& e) {
        message = std::string("child threw: ") + e.what();
      } catch (...) {
        message = "child threw";
      }
      message.insert(0, "#");  // marks a child that got as far as reporting
      std::string_view rest = message;
      while (!rest.empty()) {
        const ssize_t n = ::write(channel[1], rest.data(), rest.size());
        if (n <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(n));
      }
      ::_exit(0);
    }
    ::close(channel[1]);
    report_ = channel[0];
  }
  ~ChildProcess() { Wait(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Waits for the child's end; the same text on every call.
  std::string Wait() {
    if (report_ < 0) return outcome_;
    std::string report;
    char buffer[512];
    for (ssize_t n; (n = ::read(report_, buffer, sizeof buffer)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      report.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(report_);
    report_ = -1;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
      outcome_ = "child killed by signal " + std::to_string(WTERMSIG(status));
    } else if (report.empty() || report.front() != '#') {
      outcome_ = "child ended without a report";
    } else {
      outcome_ = report.substr(1);
    }
    return outcome_;
  }

 private:
  pid_t pid_ = -1;
  int report_ = -1;
  std::string outcome_;
};

inline std::string RunInChild(const std::function<std::string()>& body) {
  return ChildProcess(body).Wait();
}

inline constexpr const char* kSkipPrefix = "SKIP: ";

// A fresh folder under the system's temporary folder, removed with all it holds.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrel-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

  // The names in the folder, sorted.
  std::vector<std::string> Entries() const { return EntriesOf(path_); }
  static std::vector<std::string> EntriesOf(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path path_;
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline mode_t ModeOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) throw std::runtime_error("cannot stat " + path);
  return status.st_mode & 07777;
}

// The current working directory for the lifetime of the object.
class ScopedWorkingDirectory {
 public:
  explicit ScopedWorkingDirectory(const std::filesystem::path& folder)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~ScopedWorkingDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }
  ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
  ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

// TZ for the lifetime of the object; the zone rules are read anew both ways.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (previous_) {
      ::setenv("TZ", previous_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> previous_;
};

// What the clock guard does with a clock write, found out with a value the kernel
// itself rejects (tv_nsec of two seconds), so the probe can never move the clock. The
// call goes to the kernel directly because the C library would reject the value first.
enum class ClockGuardMode { kNone, kOk, kEperm };

inline ClockGuardMode CurrentClockGuardMode() {
  const timespec invalid{1, 2'000'000'000};
  errno = 0;
  if (::syscall(SYS_clock_settime, CLOCK_REALTIME, &invalid) == 0) return ClockGuardMode::kOk;
  return errno == EPERM ? ClockGuardMode::kEperm : ClockGuardMode::kNone;
}

}  // namespace tavrel::testing
