// The command line: the splitting of one command-line text into words, the /DELAY: value
// and the options they set, each against a reading of the rules written apart from the
// program's own code. The input is used three ways: as a Windows command line, as a
// list of Linux argv words (one per line of the input), and as a /DELAY: value.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "run/CommandLine.h"
#include "run/MainFormUnit.h"
#include "support/FakeRunHost.h"

namespace tavrel::fuzz {
namespace {

using Words = std::vector<std::string>;

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

// Words: blanks (codes 1 to 32) and "" pairs are skipped before each word; a word runs to
// the next blank outside a quoted stretch; the quotes are no part of it; the first word
// is the program and the arguments end at the first empty word; a zero byte ends the text.
Words ReferenceSplit(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  Words words;
  std::size_t i = 0;
  for (;;) {
    for (;;) {
      if (i < text.size() && IsBlank(text[i])) {
        ++i;
      } else if (text.substr(i).starts_with("\"\"")) {
        i += 2;
      } else {
        break;
      }
    }
    std::string word;
    bool quoted = false;
    for (; i < text.size(); ++i) {
      if (text[i] == '"') {
        quoted = !quoted;
      } else if (!quoted && IsBlank(text[i])) {
        break;
      } else {
        word += text[i];
      }
    }
    if (word.empty()) break;
    words.push_back(word);
  }
  if (!words.empty()) words.erase(words.begin());
  return words;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Leading spaces, one optional sign, then decimal digits within the signed 32-bit range
// or a hex prefix with at most 8 significant hex digits read as signed 32 bits (which a
// "-" negates, wrapping like 32-bit arithmetic); nothing else, nothing after.
std::optional<std::int32_t> ReferenceDelay(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::string_view digits = text.substr(i);
  bool hex = false;
  if (digits.starts_with("0x") || digits.starts_with("0X")) {
    hex = true;
    digits.remove_prefix(2);
  } else if (digits.starts_with('$') || digits.starts_with('x') || digits.starts_with('X')) {
    hex = true;
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  std::int64_t value = 0;
  if (hex) {
    for (char c : digits) {
      if (!IsHexDigit(c)) return std::nullopt;
    }
    const std::size_t firstSignificant = digits.find_first_not_of('0');
    if (firstSignificant != std::string_view::npos && digits.size() - firstSignificant > 8) {
      return std::nullopt;
    }
    const auto bits = static_cast<std::uint32_t>(std::stoull(std::string(digits), nullptr, 16));
    value = bits >= 0x8000'0000u ? std::int64_t{bits} - 0x1'0000'0000 : std::int64_t{bits};
    if (negative) value = value == -0x8000'0000LL ? value : -value;
    return static_cast<std::int32_t>(value);
  }
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > 0x8000'0000LL) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > 0x7FFF'FFFFLL) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

struct Options {
  bool silent = false;
  bool random = false;
  bool logEnabled = true;
  bool delayGiven = false;
  std::int32_t delaySeconds = 0;
  Words errorBoxes;
  bool succeeded = true;
  bool operator==(const Options&) const = default;
};

Options ReferenceOptions(const Words& arguments) {
  Options options;
  for (const std::string& argument : arguments) {
    std::string folded = argument;
    for (char& c : folded) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    if (folded == "/SILENT") options.silent = true;
    if (folded == "/NOLOG") options.logEnabled = false;
    if (folded == "/RANDOM") options.random = true;
    if (folded.substr(0, 7) == "/DELAY:") {
      const auto seconds = ReferenceDelay(std::string_view(argument).substr(7, 255));
      if (!seconds) {
        options.errorBoxes.push_back("Wrong parameter: " + argument);
        options.succeeded = false;
        return options;
      }
      options.delaySeconds = *seconds;
      options.delayGiven = true;
    }
  }
  return options;
}

void CheckParseOptions(const Words& arguments) {
  RunState state;
  fakes::FakeRunHost host;
  Options actual;
  actual.succeeded = ParseOptions(arguments, state, host);
  actual.silent = state.SilentMode;
  actual.random = state.RandomOrder;
  actual.logEnabled = state.LogEnabled;
  actual.delayGiven = state.DelayGiven;
  actual.delaySeconds = state.DelaySeconds;
  actual.errorBoxes = host.errorBoxes;
  Require(actual == ReferenceOptions(arguments), "ParseOptions sets the options the rules give");
}

void CheckSplit(std::string_view commandLine) {
  const Words words = SplitCommandLine(commandLine);
  Require(words == ReferenceSplit(commandLine), "SplitCommandLine splits as the rules say");
  for (const std::string& word : words) {
    Require(!word.empty(), "no argument is empty");
    Require(word.find_first_of(std::string_view("\"\0", 2)) == std::string::npos,
            "no argument holds a quote or a zero byte");
  }
  // Quoted again, every argument comes back whole and in its place.
  std::string requoted = "\"C:\\Program Files\\Tavrel\\Tavrel.exe\"";
  for (const std::string& word : words) requoted += " \"" + word + "\"";
  Require(SplitCommandLine(requoted) == words, "quoted arguments split back into themselves");
}

void CheckDelay(std::string_view text) {
  Require(ConvertDelayValue(text) == ReferenceDelay(text),
          "ConvertDelayValue accepts exactly the number forms of the rules");
  if (const auto seconds = ConvertDelayValue(text)) {
    // The number written plainly reads back as itself.
    Require(ConvertDelayValue(std::to_string(*seconds)) == seconds,
            "a converted value written in decimal converts to itself");
  }
}

}  // namespace
}  // namespace tavrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavrel::fuzz;
  const std::string_view text = AsText(data, size);

  CheckSplit(text);
  CheckParseOptions(tavrel::SplitCommandLine(text));
  // Linux hands the words over already split: any byte but zero may be in them.
  CheckParseOptions(SplitAt(text.substr(0, text.find('\0')), '\n'));
  CheckDelay(text.substr(0, 300));
  return 0;
}
