#pragma once
// The run log: entries collected during the run, added to the log file next to the
// executable at its end without ever losing what the file held.

#include <string>
#include <string_view>
#include <vector>

#include "sntp/DateTime.h"

namespace tavrel {

class RunHost;

// "YYYY.MM.DD HH:NN:SS" with the user's time separator in place of both colons; the
// date-time is rounded to the millisecond first and the milliseconds are then dropped.
std::string FormatLogTimestamp(DateTime value, std::string_view timeSeparator);

// "<timestamp> STARTED[ parameters: <arg> <arg> ...]" CR LF.
void AppendStartEntry(std::string& logText, DateTime start,
                      const std::vector<std::string>& arguments, std::string_view timeSeparator);

// "<timestamp> Server: <server>  Status: <status><attemptError>" CR LF.
void AppendAttemptEntry(std::string& logText, DateTime now, std::string_view server,
                        std::string_view status, std::string_view attemptError,
                        std::string_view timeSeparator);

// The executable's path with its extension (from the last "." of the file name) replaced
// by ".log", or ".log" appended when the file name has none.
std::string LogFilePath(std::string_view executablePath);

// Where the run log lies: LogFilePath of the executable, moved into the host's log folder
// when it has one (/var/log/tavrel/tavrel.log for /usr/bin/tavrel installed so).
std::string RunLogPath(RunHost& host);

// The file's new content: the existing lines each ending in CR LF, then logText.
// From a zero byte in the existing content on, the bytes are carried over unchanged (the
// line it sits in gets no break before it), followed by CR LF unless they end in a break.
std::string MergeLogContent(std::string_view existing, std::string_view logText);

// Adds logText to the log file unless logging is off; absorbs every failure.
void SaveRunLog(bool logEnabled, const std::string& logText, RunHost& host);

}  // namespace tavrel
