#pragma once
// A child process for the end-to-end tests: started in a folder with arguments, its
// output collected, waited for with a limit, killed if it outlives the test.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavrel::e2e {

class Process {
 public:
  Process(std::vector<std::string> command, const std::filesystem::path& workingDirectory);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // The exit code, or nothing when it did not end within the limit.
  std::optional<int> Wait(std::chrono::milliseconds limit);
  bool Running();
  pid_t Pid() const { return pid_; }
  std::string Output() const;  // standard output and standard error, interleaved

 private:
  pid_t pid_ = -1;
  std::optional<int> exitCode_;
  std::filesystem::path outputFile_;
};

// Runs a command to its end (at most limit) and gives its exit code (-1 on time-out).
int RunToEnd(std::vector<std::string> command, const std::filesystem::path& workingDirectory,
             std::chrono::milliseconds limit, std::string* output = nullptr);

}  // namespace tavrel::e2e
