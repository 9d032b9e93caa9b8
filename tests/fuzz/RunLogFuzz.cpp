// The run log: entries built from fuzzed arguments, server names, statuses and errors,
// added to a fuzzed existing log. Checked: every entry is one line and keeps its texts
// byte for byte (line breaks and control characters may only become spaces); the old
// content survives as the carry-over rules say, NUL bytes included; a second merge
// changes nothing; two runs in a row give what one run with both runs' entries gives.
//
// Input: the existing log, then optionally 0xFF 0xFF and fields separated by 0xFF:
// [0] eight bytes for the date-time, [1] a byte choosing the time separator, then the
// arguments up to an empty field, then (server, status, error) triples.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "run/RunLog.h"
#include "run/StringList.h"
#include "support/FakeRunHost.h"

namespace tavrel::fuzz {
namespace {

// 1900-01-01 to 9999-12-31 23:59:58, the span of a four-digit year (short of its last
// second, which could round into the year 10000).
constexpr double kFirstDay = 2.0;
constexpr double kLastDay = 2'958'466.0 - 2.0 / 86'400.0;

std::string WithoutLineBreaks(std::string_view text) {
  std::string kept;
  for (char c : text) {
    if (c != '\r' && c != '\n') kept += c;
  }
  return kept;
}

bool IsDigits(std::string_view text) {
  return text.find_first_not_of("0123456789") == std::string_view::npos;
}

int Number(std::string_view digits) { return std::stoi(std::string(digits)); }

// The timestamp: "YYYY.MM.DD HH<sep>NN<sep>SS", the date-time rounded to the millisecond
// and the milliseconds then dropped.
void CheckTimestamp(DateTime value, const std::string& separator) {
  const std::string text = FormatLogTimestamp(value, separator);
  const std::size_t s = separator.size();
  Require(text.size() == 17 + 2 * s, "a timestamp has its fixed length");
  Require(text[4] == '.' && text[7] == '.' && text[10] == ' ' && text.substr(13, s) == separator &&
              text.substr(15 + s, s) == separator,
          "a timestamp has its full stops, space and time separators");
  const std::string_view t = text;
  const std::string_view parts[] = {t.substr(0, 4),  t.substr(5, 2),      t.substr(8, 2),
                                    t.substr(11, 2), t.substr(13 + s, 2), t.substr(15 + 2 * s, 2)};
  for (std::string_view part : parts) Require(IsDigits(part), "a timestamp's fields are digits");
  CivilTime civil{Number(parts[0]), Number(parts[1]), Number(parts[2]), 0,
                  Number(parts[3]), Number(parts[4]), Number(parts[5]), 0};
  Require(civil.month >= 1 && civil.month <= 12 && civil.day >= 1 && civil.hour < 24 &&
              civil.minute < 60 && civil.second < 60,
          "a timestamp's fields are in range");
  // The day exists: encoding and decoding it gives the same calendar date.
  const CivilTime back = DecodeDateTime(EncodeDateTime(civil));
  Require(back.year == civil.year && back.month == civil.month && back.day == civil.day,
          "a timestamp names a day that exists");
  // The second shown is the one that holds the date-time rounded to the millisecond
  // (half a millisecond of slack for the direction a tie rounds in).
  const double shownMs = std::round(EncodeDateTime(civil).days * kMillisecondsPerDay);
  const double valueMs = value.days * kMillisecondsPerDay;
  Require(shownMs <= valueMs + 0.5 && valueMs - 0.5 < shownMs + 1000.0,
          "a timestamp shows the second of its date-time");
}

// The entry's texts come through byte for byte, except that a line break (and, where the
// log blanks them, another control character) becomes one space.
void CheckCarriedText(std::string_view written, std::string_view original) {
  Require(written.size() == original.size(), "an entry's text keeps its length");
  for (std::size_t i = 0; i < original.size(); ++i) {
    const auto c = static_cast<unsigned char>(original[i]);
    if (c == '\r' || c == '\n') {
      Require(written[i] == ' ', "a line break in an entry's text becomes a space");
    } else if (c >= 0x20 && c != 0x7F) {
      Require(written[i] == original[i], "an entry's printable bytes stay as they are");
    } else {
      Require(written[i] == original[i] || written[i] == ' ',
              "a control character stays or becomes a space");
    }
  }
}

struct Attempt {
  std::string server;
  std::string status;
  std::string error;
};

// Builds the run's entries and checks each; gives the entries' text.
std::string BuildEntries(DateTime when, const std::string& separator,
                         const std::vector<std::string>& arguments,
                         const std::vector<Attempt>& attempts) {
  const std::string stamp = FormatLogTimestamp(when, separator);
  std::string logText;
  AppendStartEntry(logText, when, arguments, separator);
  for (const Attempt& a : attempts) {
    AppendAttemptEntry(logText, when, a.server, a.status, a.error, separator);
  }

  const std::vector<std::string> lines = SplitAt(logText, '\n');
  Require(lines.size() == attempts.size() + 2 && lines.back().empty(),
          "every entry is one line ending in a line break");
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const std::string& line = lines[i];
    Require(!line.empty() && line.back() == '\r' && line.find('\r') == line.size() - 1,
            "an entry's only line break is the CR LF at its end");
    Require(line.starts_with(stamp), "an entry begins with its timestamp");
  }

  std::string_view start = std::string_view(lines[0]).substr(stamp.size());
  start.remove_suffix(1);
  Require(start.starts_with(" STARTED"), "the start entry says STARTED");
  start.remove_prefix(8);
  if (!arguments.empty()) {
    Require(start.starts_with(" parameters:"), "arguments follow \" parameters:\"");
    start.remove_prefix(12);
  }
  for (const std::string& argument : arguments) {
    Require(start.starts_with(' '), "each argument follows one space");
    CheckCarriedText(start.substr(1, argument.size()), argument);
    start.remove_prefix(std::min(start.size(), 1 + argument.size()));
  }
  Require(start.empty(), "the start entry holds nothing more");

  for (std::size_t i = 0; i < attempts.size(); ++i) {
    const Attempt& a = attempts[i];
    std::string_view rest = std::string_view(lines[i + 1]).substr(stamp.size());
    rest.remove_suffix(1);
    const std::string expected = " Server: " + a.server + "  Status: " + a.status + a.error;
    CheckCarriedText(rest, expected);
    Require(
        rest.starts_with(" Server: ") && rest.substr(9 + a.server.size()).starts_with("  Status: "),
        "an attempt entry names its server and status");
  }
  return logText;
}

// The carry-over: the old content, then the run's entries byte for byte.
void CheckMerge(std::string_view existing, const std::string& logText) {
  const std::string merged = MergeLogContent(existing, logText);
  Require(merged.ends_with(logText), "the run's entries are added byte for byte");
  const std::string carried = merged.substr(0, merged.size() - logText.size());

  Require(WithoutLineBreaks(carried) == WithoutLineBreaks(existing),
          "no byte of the old log is lost or added, line breaks aside");
  Require(carried.empty() == existing.empty(), "an empty log gives nothing to carry over");
  Require(carried.empty() || carried.back() == '\r' || carried.back() == '\n',
          "the run's first entry starts a line of its own");
  Require(ReferenceLines(carried) == ReferenceLines(existing),
          "the old lines before any zero byte stay as they were");

  const std::size_t zero = existing.find('\0');
  if (zero == std::string_view::npos) {
    // No zero byte: every old line followed by CR LF, exactly.
    std::string expected;
    for (const std::string& line : ReferenceLines(existing)) expected += line + "\r\n";
    Require(carried == expected, "every old line is carried over with CR LF");
  } else {
    // From the zero byte on the old bytes stay exactly as they were.
    const std::size_t carriedZero = carried.find('\0');
    Require(carriedZero != std::string::npos &&
                std::string_view(carried).substr(carriedZero).starts_with(existing.substr(zero)),
            "the old bytes from a zero byte on are carried over unchanged");
  }

  Require(MergeLogContent(carried, "") == carried, "carrying over twice changes nothing");
  Require(MergeLogContent(merged, logText) == MergeLogContent(existing, logText + logText),
          "two runs in a row give what one run with both runs' entries gives");
}

void CheckSaveRunLog(std::string_view existing, const std::string& logText) {
  fakes::FakeRunHost host;
  const std::string path = "C:\\Program Files\\Tavrel\\Tavrel.log";
  host.disk[path] = std::string(existing);
  SaveRunLog(false, logText, host);
  Require(host.disk.at(path) == existing && host.rewrittenPaths.empty(),
          "with logging off the log is not touched");
  SaveRunLog(true, logText, host);
  Require(host.disk.at(path) == MergeLogContent(existing, logText),
          "a save adds the entries to the log");

  fakes::FakeRunHost firstRun;
  SaveRunLog(true, logText, firstRun);
  Require(firstRun.disk.at(path) == logText, "a first save writes the entries alone");
}

}  // namespace
}  // namespace tavrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavrel::fuzz;
  const std::string_view input = AsText(data, size);
  const std::size_t mark = input.find("\xFF\xFF");
  const std::string_view existing = input.substr(0, mark);
  std::vector<std::string> fields;
  if (mark != std::string_view::npos) fields = SplitAt(input.substr(mark + 2), '\xFF');
  // Arguments, names and messages are C strings: they never hold a zero byte.
  for (std::string& field : fields) std::erase(field, '\0');
  fields.resize(std::max<std::size_t>(fields.size(), 2));

  std::uint64_t bits = 0;
  for (char c : fields[0]) bits = bits * 257 + static_cast<unsigned char>(c);
  // Whole microseconds between the first and the last day a four-digit year can show.
  constexpr auto kSpanMicros = static_cast<std::uint64_t>((kLastDay - kFirstDay) * 86'400e6);
  const double micros = static_cast<double>(bits % kSpanMicros);
  const tavrel::DateTime when{kFirstDay + micros / (tavrel::kMillisecondsPerDay * 1000.0)};
  static const char* const kSeparators[] = {":", ".", "h", " ", "::"};
  const std::string separator =
      kSeparators[fields[1].empty() ? 0 : static_cast<unsigned char>(fields[1][0]) % 5];

  std::vector<std::string> arguments;
  std::size_t i = 2;
  for (; i < fields.size() && !fields[i].empty(); ++i) arguments.push_back(fields[i]);
  std::vector<Attempt> attempts;
  for (++i; i + 2 < fields.size(); i += 3)
    attempts.push_back({fields[i], fields[i + 1], fields[i + 2]});

  CheckTimestamp(when, separator);
  const std::string logText = BuildEntries(when, separator, arguments, attempts);
  CheckMerge(existing, logText);
  CheckSaveRunLog(existing, logText);
  return 0;
}
