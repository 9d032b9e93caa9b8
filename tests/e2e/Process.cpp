/*
 * Starts a command as a child in its own process group, reading /dev/null and writing standard
 * output and error to one temporary file. Running reaps the child without blocking and stores its
 * exit code, Wait polls Running until a deadline, and the destructor kills the group unless the
 * child was reaped, then deletes the file.
 */
#include "e2e/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tavrel::e2e {

Process::Process(std::vector<std::string> command, const std::filesystem::path& workingDirectory) {
  // mkostemp replaces the Xs in place, so pattern then names the file; the parent's descriptor
  // closes on exec, while the copies dup2 makes in the child stay open.
  char pattern[] = "/tmp/tavrel-e2e-output-XXXXXX";
  const int outputFd = mkostemp(pattern, O_CLOEXEC);
  if (outputFd < 0) throw std::runtime_error("mkstemp failed");
  outputFile_ = pattern;

  std::vector<char*> argv;
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Its own group lets the destructor's kill of -pid_ also reach processes the command starts,
    // such as the program a launcher runs.
    setpgid(0, 0);
    dup2(outputFd, STDOUT_FILENO);
    dup2(outputFd, STDERR_FILENO);
    const int nullFd = open("/dev/null", O_RDONLY);
    dup2(nullFd, STDIN_FILENO);
    // Exit code 126 means the chdir failed and 127 means execv failed, and Wait reports either
    // one; execv needs a full path in argv[0].
    if (chdir(workingDirectory.c_str()) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(outputFd);
}

Process::~Process() {
  if (!exitCode_ && pid_ > 0) {
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  std::error_code ignored;
  std::filesystem::remove(outputFile_, ignored);
}

void Process::Signal(int signalNumber) {
  if (!exitCode_ && pid_ > 0) kill(pid_, signalNumber);
}

bool Process::Running() {
  if (exitCode_) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    // A death by signal maps to 128 plus the signal number, so SIGKILL (9) gives 137.
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  return true;
}

std::optional<int> Process::Wait(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (Running()) {
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return exitCode_;
}

std::string Process::Output() const {
  std::ifstream in(outputFile_, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

int RunToEnd(std::vector<std::string> command, const std::filesystem::path& workingDirectory,
             std::chrono::milliseconds limit, std::string* output) {
  Process process(std::move(command), workingDirectory);
  const std::optional<int> code = process.Wait(limit);
  if (output) *output = process.Output();
  return code.value_or(-1);
}

}  // namespace tavrel::e2e
