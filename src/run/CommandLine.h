#pragma once
// The command line: splitting one command-line text into words, the four switches and
// the conversion of the /DELAY: value.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

class RunHost;
struct RunState;

// The arguments of a command line given as one text (Windows' GetCommandLineA): words
// split at bytes 1..32 with double-quoted stretches, the program's own path dropped, up
// to the first empty word.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// A /DELAY: value as a signed 32-bit number: optional leading spaces, one optional sign,
// then decimal digits or "$", "x", "X", "0x", "0X" and at most 8 significant hex digits
// (read as signed 32 bits). Nothing may follow. Nothing is returned for bad input.
std::optional<std::int32_t> ConvertDelayValue(std::string_view text);

// Sets the run options from the arguments. A /DELAY: value that does not convert shows
// "Wrong parameter: <argument>" in the error box and returns false at once.
bool ParseOptions(const std::vector<std::string>& arguments, RunState& state, RunHost& host);

}  // namespace tavrel
