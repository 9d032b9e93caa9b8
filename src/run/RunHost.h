#pragma once
// What the run needs of the application object and of the operating system. The
// platform layer of each system implements it; tests drive the run with their own.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tavrel {

class TForm6;

class RunHost {
 public:
  virtual ~RunHost() = default;

  // The modal error box: caption "Error", error icon, the text, one "OK" button. Returns
  // when the user has closed it (where no display can be opened, the text goes to
  // standard error instead).
  virtual void ShowErrorBox(const std::string& text) = 0;

  // Handles every pending window message (and, on Linux, a pending SIGINT or SIGTERM,
  // which reaches the status window's close query like a log-off query).
  virtual void ProcessMessages() = 0;
  virtual void Sleep(int milliseconds) = 0;
  // Asks the event loop to end once the run returns.
  virtual void Terminate() = 0;

  // Creates the status window, placed and hidden; onCloseQuery runs when the user closes
  // it or the system asks to log off.
  virtual std::unique_ptr<TForm6> CreateStatusWindow(std::function<void()> onCloseQuery) = 0;

  // Compacts the heap and trims the working set; best effort, reports nothing.
  virtual void TrimMemory() = 0;
  // A seed that differs from run to run (the high-resolution counter's low 32 bits).
  virtual std::uint32_t RandomSeed() = 0;
  // The user's time separator (":" where the system has no such setting).
  virtual std::string TimeSeparator() = 0;
  // Full path of the running executable.
  virtual std::string ModuleFilePath() = 0;
  // The folder an installed build keeps its log in, fixed when it was configured; empty
  // for a portable build, whose log lies next to the executable.
  virtual std::string LogFolder() { return {}; }

  // Reads a file of the current working directory whole, opened for reading while others
  // may read but not write it. Throws std::runtime_error; for a file that cannot be opened
  // the message is: Cannot open file "<full path>". <system text without full stop>
  virtual std::string ReadTextFile(const std::string& name) = 0;

  // Rewrites a log file without ever losing what it held: under a lock shared by every
  // run (bounded wait), reads the whole existing content (empty when there is no file),
  // calls build with it, writes the result to a temporary file in the same folder,
  // flushes it and puts it in place atomically. Throws std::runtime_error and leaves the
  // file untouched when the lock cannot be had, the content cannot be read in full, the
  // file or its folder may not be written, or any write fails.
  virtual void RewriteFile(const std::string& path,
                           const std::function<std::string(std::string_view existing)>& build) = 0;
};

}  // namespace tavrel
