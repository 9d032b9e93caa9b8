#include "run/RunLog.h"

#include <cstddef>

#include "run/RunHost.h"
#include "run/StringList.h"

namespace tavrel {
namespace {

void AppendPadded(std::string& text, int value, std::size_t width) {
  const long long wide = value;
  const std::string digits = std::to_string(wide < 0 ? -wide : wide);
  if (wide < 0) text += '-';
  if (digits.size() < width) text.append(width - digits.size(), '0');
  text += digits;
}

bool EndsWithLineBreak(std::string_view text) {
  return !text.empty() && (text.back() == '\r' || text.back() == '\n');
}

}  // namespace

std::string FormatLogTimestamp(DateTime value, std::string_view timeSeparator) {
  // DecodeDateTime rounds to the millisecond; the milliseconds are then left out, not
  // rounded into the seconds.
  const CivilTime civil = DecodeDateTime(value);
  std::string text;
  AppendPadded(text, civil.year, 4);
  text += '.';
  AppendPadded(text, civil.month, 2);
  text += '.';
  AppendPadded(text, civil.day, 2);
  text += ' ';
  AppendPadded(text, civil.hour, 2);
  text += timeSeparator;
  AppendPadded(text, civil.minute, 2);
  text += timeSeparator;
  AppendPadded(text, civil.second, 2);
  return text;
}

// Arguments and server names go through OneLine: a CR or LF in them would otherwise
// start a line of the log that no run wrote, and an escape sequence would drive the
// terminal of whoever reads the log.
void AppendStartEntry(std::string& logText, DateTime start,
                      const std::vector<std::string>& arguments, std::string_view timeSeparator) {
  std::string entry = FormatLogTimestamp(start, timeSeparator) + " STARTED";
  if (!arguments.empty()) {
    entry += " parameters:";
    for (const auto& argument : arguments) {
      entry += ' ';
      entry += OneLine(argument);
    }
  }
  entry += "\r\n";
  logText += entry;
}

void AppendAttemptEntry(std::string& logText, DateTime now, std::string_view server,
                        std::string_view status, std::string_view attemptError,
                        std::string_view timeSeparator) {
  std::string entry = FormatLogTimestamp(now, timeSeparator);
  entry += " Server: ";
  entry += OneLine(server);
  entry += "  Status: ";
  entry += OneLine(status);
  entry += OneLine(attemptError);
  entry += "\r\n";
  logText += entry;
}

std::string LogFilePath(std::string_view executablePath) {
  // Windows paths use "\", but accept "/" too: both may appear in a Windows path, and
  // the Linux build sees only "/".
  const std::size_t nameStart = [&] {
    const std::size_t separator = executablePath.find_last_of("/\\");
    return separator == std::string_view::npos ? 0 : separator + 1;
  }();
  const std::size_t dot = executablePath.rfind('.');
  const std::size_t stemEnd =
      dot != std::string_view::npos && dot >= nameStart ? dot : executablePath.size();
  return std::string(executablePath.substr(0, stemEnd)) + ".log";
}

std::string RunLogPath(RunHost& host) {
  std::string path = LogFilePath(host.ModuleFilePath());
  const std::string folder = host.LogFolder();
  if (folder.empty()) return path;
  const std::size_t separator = path.find_last_of("/\\");
  return folder + "/" + path.substr(separator == std::string::npos ? 0 : separator + 1);
}

std::string MergeLogContent(std::string_view existing, std::string_view logText) {
  // A zero byte would end the text for the line splitter, and everything after it would
  // be lost. So only what comes before it is normalised to CR LF lines; from the zero
  // byte on the bytes are carried over as they are.
  const std::size_t zero = existing.find('\0');
  const std::string_view head = existing.substr(0, zero);
  std::string merged = SaveStringList(LoadStringList(head));
  if (zero != std::string_view::npos) {
    const std::string_view tail = existing.substr(zero);
    // The line the zero byte sits in stays one line: no break is put before the byte.
    if (!head.empty() && !EndsWithLineBreak(head)) merged.resize(merged.size() - 2);
    merged += tail;
    if (!EndsWithLineBreak(tail)) merged += "\r\n";
  }
  merged += logText;
  return merged;
}

void SaveRunLog(bool logEnabled, const std::string& logText, RunHost& host) {
  if (!logEnabled) return;
  // A log that cannot be written must not change the run's outcome, so nothing is
  // reported; the host leaves the file as it was when the rewrite fails.
  try {
    host.RewriteFile(RunLogPath(host),
                     [&](std::string_view existing) { return MergeLogContent(existing, logText); });
  } catch (...) {
  }
}

}  // namespace tavrel
