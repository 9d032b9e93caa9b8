#include "run/CommandLine.h"

#include <cstddef>

#include "run/MainFormUnit.h"
#include "run/RunHost.h"

namespace tavrel {
namespace {

constexpr std::size_t kMaxDelayValueLength = 255;
constexpr std::string_view kDelaySwitch = "/DELAY:";

bool IsWordBreak(char c) { return static_cast<unsigned char>(c) <= 32; }

// Only a-z: a locale's folding could turn some 8-bit letter into an ASCII one and make
// an argument match a switch it does not spell.
std::string FoldAsciiUpper(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return folded;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::uint32_t> ParseHexDigits(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  int significant = 0;
  for (char c : digits) {
    const int digit = HexDigitValue(c);
    if (digit < 0) return std::nullopt;
    if (significant > 0 || digit != 0) ++significant;
    // More than 8 significant digits would not fit in 32 bits.
    if (significant > 8) return std::nullopt;
    value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  return value;
}

// The magnitude only; at most 2^31, the size of the most negative value.
std::optional<std::uint32_t> ParseDecimalDigits(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  constexpr std::uint64_t kLimit = 2'147'483'648u;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > kLimit) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view commandLine) {
  // The command line is a C string: a zero byte ends it.
  if (const auto zero = commandLine.find('\0'); zero != std::string_view::npos) {
    commandLine = commandLine.substr(0, zero);
  }
  std::vector<std::string> words;
  std::size_t pos = 0;
  const std::size_t size = commandLine.size();
  for (;;) {
    // Blanks and control characters separate words; an empty quoted pair where a word
    // would start is no word.
    for (;;) {
      while (pos < size && IsWordBreak(commandLine[pos])) ++pos;
      if (pos + 1 < size && commandLine[pos] == '"' && commandLine[pos + 1] == '"') {
        pos += 2;
      } else {
        break;
      }
    }
    std::string word;
    while (pos < size && !IsWordBreak(commandLine[pos])) {
      if (commandLine[pos] == '"') {
        const std::size_t close = commandLine.find('"', pos + 1);
        const std::size_t end = close == std::string_view::npos ? size : close;
        word.append(commandLine.substr(pos + 1, end - pos - 1));
        pos = close == std::string_view::npos ? size : close + 1;
      } else {
        word += commandLine[pos++];
      }
    }
    if (word.empty()) break;
    words.push_back(std::move(word));
  }
  // The first word is the program's own path, not an argument.
  if (!words.empty()) words.erase(words.begin());
  return words;
}

std::optional<std::int32_t> ConvertDelayValue(std::string_view text) {
  std::size_t pos = text.find_first_not_of(' ');
  if (pos == std::string_view::npos) return std::nullopt;
  bool negative = false;
  if (text[pos] == '-' || text[pos] == '+') {
    negative = text[pos] == '-';
    ++pos;
  }
  const std::string_view rest = text.substr(pos);

  std::optional<std::uint32_t> bits;
  if (rest.starts_with('$') || rest.starts_with('x') || rest.starts_with('X')) {
    bits = ParseHexDigits(rest.substr(1));
  } else if (rest.starts_with("0x") || rest.starts_with("0X")) {
    bits = ParseHexDigits(rest.substr(2));
  } else {
    bits = ParseDecimalDigits(rest);
    // 2^31 is only in range as the magnitude of a negative number.
    if (bits && *bits == 0x8000'0000u && !negative) return std::nullopt;
  }
  if (!bits) return std::nullopt;
  // Hex digits are 32 bits read as signed; a sign then negates that value, wrapping as
  // 32-bit arithmetic does (so -$80000000 stays the most negative number).
  const std::uint32_t result = negative ? 0u - *bits : *bits;
  return static_cast<std::int32_t>(result);
}

bool ParseOptions(const std::vector<std::string>& arguments, RunState& state, RunHost& host) {
  for (const auto& argument : arguments) {
    const std::string folded = FoldAsciiUpper(argument);
    if (folded == "/SILENT") {
      state.SilentMode = true;
    } else if (folded == "/NOLOG") {
      state.LogEnabled = false;
    } else if (folded == "/RANDOM") {
      state.RandomOrder = true;
    } else if (folded.starts_with(kDelaySwitch)) {
      const std::string_view value =
          std::string_view(argument).substr(kDelaySwitch.size(), kMaxDelayValueLength);
      const auto seconds = ConvertDelayValue(value);
      if (!seconds) {
        host.ShowErrorBox("Wrong parameter: " + argument);
        return false;
      }
      state.DelaySeconds = *seconds;
      state.DelayGiven = true;
    }
  }
  return true;
}

}  // namespace tavrel
