/*
 * Checks how a run's log is built and stored. FormatLogTimestamp renders the time at the start of
 * each line. AppendStartEntry and AppendAttemptEntry each add one line ending in CR LF, with
 * control characters blanked. MergeLogContent appends new text to existing file content after
 * normalizing that content's line breaks. LogFilePath, RunLogPath and SaveRunLog choose where the
 * file goes and write it through a FakeRunHost. In the worked example, each run's entries are
 * collected in a string and then merged.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/RunLog.h"
#include "support/FakeRunHost.h"

namespace tavrel {
namespace {

using namespace std::string_literals;

// A local date-time of whole milliseconds, plus a part of a millisecond.
DateTime At(int year, int month, int day, int hour, int minute, int second, int millisecond = 0,
            double extraMilliseconds = 0.0) {
  DateTime value = EncodeDateTime({year, month, day, 0, hour, minute, second, millisecond});
  // The extra milliseconds are added as a fraction of a day, which puts the value between whole
  // milliseconds so the rounding cases can be built.
  value.days += extraMilliseconds / kMillisecondsPerDay;
  return value;
}

TEST(FormatLogTimestamp, RoundsToTheMillisecondThenDropsIt) {
  struct Case {
    DateTime value;
    std::string separator;
    std::string text;
  };
  // The millisecond is rounded first, then dropped. 999.6 ms rounds to 1000 and carries into the
  // next second, even across a year end, while 999 and 999.4 stay in the same second. The
  // separator only goes between hour, minute and second; the date always uses dots.
  const Case cases[] = {
      {At(2009, 3, 7, 18, 5, 9), ":", "2009.03.07 18:05:09"},
      {At(2009, 3, 7, 18, 5, 9, 999), ":", "2009.03.07 18:05:09"},
      {At(2009, 3, 7, 18, 5, 9, 999, 0.6), ":", "2009.03.07 18:05:10"},
      {At(2009, 3, 7, 18, 5, 9, 999, 0.4), ":", "2009.03.07 18:05:09"},
      {At(2009, 12, 31, 23, 59, 59, 999, 0.6), ":", "2010.01.01 00:00:00"},
      {At(2024, 2, 29, 7, 0, 0), ":", "2024.02.29 07:00:00"},
      {DateTime{0.0}, ":", "1899.12.30 00:00:00"},
      {At(2009, 3, 7, 18, 5, 9), ".", "2009.03.07 18.05.09"},
      {At(2009, 3, 7, 18, 5, 9), "h", "2009.03.07 18h05h09"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatLogTimestamp(c.value, c.separator), c.text);
  }
}

// The log lines three logged runs add (a /NOLOG run in between adds none).
TEST(RunLog, WorkedExampleOfThreeLoggedRuns) {
  std::string first;
  // The 250 ms of this start time vanish from the text, and the arguments are joined with single
  // spaces after "parameters: ".
  AppendStartEntry(first, At(2009, 3, 7, 18, 5, 9, 250), {"/RANDOM"}, ":");
  // The exception text is appended as given, including its own two leading spaces; an empty one
  // adds nothing.
  AppendAttemptEntry(first, At(2009, 3, 7, 18, 5, 13, 400), "198.51.100.7", "ERROR adjusting time",
                     "  Exception: False Function Result", ":");
  AppendAttemptEntry(first, At(2009, 3, 7, 18, 5, 16, 600), "192.0.2.1", "Time adjusted OK", "",
                     ":");
  std::string second;
  AppendStartEntry(second, At(2009, 3, 8, 7, 30, 2), {"/DELAY:30", "/silent"}, ":");
  AppendAttemptEntry(second, At(2009, 3, 8, 7, 30, 2, 40), "192.0.2.1", "Time adjusted OK", "",
                     ":");
  std::string third;
  // With no arguments the start line is just STARTED, with no "parameters:" part.
  AppendStartEntry(third, At(2009, 3, 9, 7, 31, 15), {}, ":");

  std::string file;
  // Each run is merged onto the file built so far. Every line already ends in CR LF, so each merge
  // adds only that run's text.
  for (const std::string* run : {&first, &second, &third}) file = MergeLogContent(file, *run);
  EXPECT_EQ(file,
            "2009.03.07 18:05:09 STARTED parameters: /RANDOM\r\n"
            "2009.03.07 18:05:13 Server: 198.51.100.7  Status: ERROR adjusting time  Exception: "
            "False Function Result\r\n"
            "2009.03.07 18:05:16 Server: 192.0.2.1  Status: Time adjusted OK\r\n"
            "2009.03.08 07:30:02 STARTED parameters: /DELAY:30 /silent\r\n"
            "2009.03.08 07:30:02 Server: 192.0.2.1  Status: Time adjusted OK\r\n"
            "2009.03.09 07:31:15 STARTED\r\n");
}

TEST(RunLog, EntriesNeverHoldALineBreakBeforeTheirEnd) {
  const DateTime when = At(2009, 3, 7, 18, 5, 9);
  std::string log;
  // A crafted argument or server name must not forge a line of its own.
  AppendStartEntry(log, when, {"/DELAY: 7", "x\r\n2009.03.07 18:05:10 STARTED", ""}, ":");
  // The LF inside the server name becomes a space. The "." separator changes only this entry's
  // timestamp.
  AppendAttemptEntry(log, when, "evil\nname", "ERROR adjusting time",
                     "  Exception: Socket Error # 11001  Host not found.", ".");
  AppendAttemptEntry(log, when, "s", "ERROR adjusting time", "  Exception: ", ":");
  // The CR LF inside the second argument becomes two spaces on the same line. The empty last
  // argument still gets its joining space, which leaves a trailing space before the line end.
  EXPECT_EQ(log,
            "2009.03.07 18:05:09 STARTED parameters: /DELAY: 7 x  2009.03.07 18:05:10 STARTED \r\n"
            "2009.03.07 18.05.09 Server: evil name  Status: ERROR adjusting time  Exception: "
            "Socket Error # 11001  Host not found.\r\n"
            "2009.03.07 18:05:09 Server: s  Status: ERROR adjusting time  Exception: \r\n");
}

// A log shown in a terminal must not drive it: escape sequences, bells and backspaces in
// an argument or a server name are written as one space per byte.
TEST(RunLog, EntriesHoldNoControlCharacter) {
  const DateTime when = At(2009, 3, 7, 18, 5, 9);
  std::string log;
  // Bytes below 0x20 and the byte 0x7F each become one space. Bytes from 0x80 up pass through
  // unchanged, so non-ASCII text survives.
  AppendStartEntry(log, when, {"\x1B]0;owned\x07", "a\bb\x7F", "\xE9t\xC3\xA9"}, ":");
  AppendAttemptEntry(log, when, "host\x1B[2J\tname", "Time adjusted OK", "", ":");
  EXPECT_EQ(log,
            "2009.03.07 18:05:09 STARTED parameters:  ]0;owned  a b  \xE9t\xC3\xA9\r\n"
            "2009.03.07 18:05:09 Server: host [2J name  Status: Time adjusted OK\r\n");
}

TEST(LogFilePath, ReplacesTheFileNamesExtensionOnly) {
  struct Case {
    std::string executable;
    std::string log;
  };
  // Only the part after the last dot of the final path component is replaced, and either slash
  // counts as a separator. Dots in folder names are ignored, a name without a dot gets ".log"
  // added, and a trailing dot leaves an empty extension that becomes "log".
  const Case cases[] = {
      {"C:\\Program Files\\Tavrel\\Tavrel.exe", "C:\\Program Files\\Tavrel\\Tavrel.log"},
      {"/opt/tavrel/tavrel", "/opt/tavrel/tavrel.log"},
      {"/opt/ta.vrel/tavrel", "/opt/ta.vrel/tavrel.log"},
      {"C:\\Tools.d\\Tavrel", "C:\\Tools.d\\Tavrel.log"},
      {"C:/Tools.d\\sub/Tavrel", "C:/Tools.d\\sub/Tavrel.log"},
      {"D:\\x\\Tavrel.v1.exe", "D:\\x\\Tavrel.v1.log"},
      {"/x/tavrel.", "/x/tavrel.log"},
      {"Tavrel.exe", "Tavrel.log"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LogFilePath(c.executable), c.log) << c.executable;
  }
}

TEST(MergeLogContent, RewritesEarlierLinesWithCrLfAndLosesNothing) {
  const std::string entry = "2009.03.09 07:31:15 STARTED\r\n";
  struct Case {
    std::string existing;
    std::string merged;  // without the new entry at its end
  };
  // LF alone, CR alone and CR LF each count as one break and come out as CR LF. So LF followed by
  // CR is two breaks. Blank and whitespace-only lines are kept.
  const Case cases[] = {
      {"", ""},
      {"a\r\nb\r\n", "a\r\nb\r\n"},
      {"a\nb\n", "a\r\nb\r\n"},
      {"a\rb\r", "a\r\nb\r\n"},
      {"a\n\rb\n", "a\r\n\r\nb\r\n"},
      // No final break: the next entry still starts a line of its own.
      {"a\r\nb", "a\r\nb\r\n"},
      {"\r\n\r\n  x  \r\n\t\r\n", "\r\n\r\n  x  \r\n\t\r\n"},
      // From a zero byte on, the bytes stay as they are; the line that holds it stays whole.
      {"a\nb\0c\nd"s, "a\r\nb\0c\nd\r\n"s},
      {"a\n\0c\r\n"s, "a\r\n\0c\r\n"s},
      {"\0"s, "\0\r\n"s},
      {"a\r\n\0\r"s, "a\r\n\0\r"s},
  };
  for (const Case& c : cases) {
    // Lines before a zero byte are rewritten. The line holding the zero and everything after it
    // are copied byte for byte. A final CR LF is added only when the content does not already end
    // in a break, a lone CR included.
    EXPECT_EQ(MergeLogContent(c.existing, entry), c.merged + entry);
  }
  // What was merged once comes through a second merge unchanged.
  const std::string once = MergeLogContent("a\nb\0c\nd"s, entry);
  // Merged content is a fixed point, so later saves never alter earlier lines again.
  EXPECT_EQ(MergeLogContent(once, entry), once + entry);
}

TEST(SaveRunLog, AddsTheEntriesToTheFileNextToTheExecutable) {
  fakes::FakeRunHost host;
  host.modulePath = "C:\\Tavrel\\Tavrel.exe";
  // The existing file has a bare LF and no final break. Saving normalizes it and appends the new
  // text after it.
  host.disk["C:\\Tavrel\\Tavrel.log"] = "old\nline";
  SaveRunLog(true, "new\r\n", host);
  EXPECT_EQ(host.disk["C:\\Tavrel\\Tavrel.log"], "old\r\nline\r\nnew\r\n");

  fakes::FakeRunHost firstRun;
  // With the fake's default module path and no log on disk, the file is created holding only the
  // new text, and nothing else is written.
  SaveRunLog(true, "new\r\n", firstRun);
  EXPECT_EQ(
      firstRun.disk,
      (std::map<std::string, std::string>{{"C:\\Program Files\\Tavrel\\Tavrel.log", "new\r\n"}}));
}

TEST(SaveRunLog, AnInstalledBuildKeepsTheLogInItsLogFolder) {
  fakes::FakeRunHost host;
  host.modulePath = "/usr/bin/tavrel";
  // When a log folder is set, the log goes there, named after the executable with ".log", not next
  // to the executable.
  host.logFolder = "/var/log/tavrel";
  host.disk["/var/log/tavrel/tavrel.log"] = "old\r\n";
  SaveRunLog(true, "new\r\n", host);
  EXPECT_EQ(host.disk,
            (std::map<std::string, std::string>{{"/var/log/tavrel/tavrel.log", "old\r\nnew\r\n"}}));
  EXPECT_EQ(RunLogPath(host), "/var/log/tavrel/tavrel.log");
}

TEST(SaveRunLog, WritesNothingWithLoggingOffAndAbsorbsFailures) {
  fakes::FakeRunHost host;
  SaveRunLog(false, "new\r\n", host);
  // With logging off, no rewrite is even attempted.
  EXPECT_TRUE(host.rewrittenPaths.empty());

  host.rewriteFails = true;
  host.disk["C:\\Program Files\\Tavrel\\Tavrel.log"] = "old\r\n";
  // A failing rewrite is attempted exactly once and its failure is absorbed, and the old content
  // stays as it was.
  EXPECT_NO_THROW(SaveRunLog(true, "new\r\n", host));
  EXPECT_EQ(host.rewrittenPaths.size(), 1u);
  EXPECT_EQ(host.disk["C:\\Program Files\\Tavrel\\Tavrel.log"], "old\r\n");
}

}  // namespace
}  // namespace tavrel
