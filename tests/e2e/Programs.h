#pragma once
// What the end-to-end tests share: the two builds of the program, scripted NTP servers
// on loopback port 123, and the files the program reads and writes.

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/Process.h"  // ReadFile, WriteFile
#include "support/LoopbackNtpServer.h"

namespace tavrel::e2e {

// How a server on loopback port 123 answers: with the real time now, with the alarm
// leap indicator of an unsynchronised server, or not at all.
enum class Mode { Usable, Alarm, Silent };

class ScriptedServer {
 public:
  ScriptedServer(const std::string& address, Mode mode);
  int Requests() const { return static_cast<int>(server_.Requests().size()); }

 private:
  loopback::LoopbackNtpServer server_;
};

struct Build {
  std::string name;
  std::filesystem::path executable;
  std::vector<std::string> launcher;            // put before the executable's path
  std::optional<std::filesystem::path> module;  // copied next to the executable
};

inline std::ostream& operator<<(std::ostream& out, const Build& build) { return out << build.name; }

extern const Build kLinux;
extern const Build kWindows;
// The Linux program where no display is named: no window, error boxes on standard error.
extern const std::vector<std::string> kWithoutDisplay;

// The log's lines without their CR LF; a log that does not end in CR LF fails the test.
std::vector<std::string> LogLines(const std::string& log);

// "<timestamp> <rest>" with the timestamp in the log's form.
void ExpectEntry(const std::string& line, const std::string& rest);

}  // namespace tavrel::e2e
