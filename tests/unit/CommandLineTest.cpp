/*
 * Table-driven tests for three command-line steps: SplitCommandLine turns one command-line string
 * into argument words, ConvertDelayValue reads a delay value into an optional 32-bit count of
 * seconds, and ParseOptions applies the words to a RunState and reports a bad value through the
 * fake host's error boxes. Each case carries its input and expected outcome, and a PrintTo
 * overload makes gtest name a failing case by its input. The ParseOptions cases start from a
 * default RunState, so the fields a case leaves at their defaults also check that nothing else was
 * set.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "run/CommandLine.h"
#include "run/MainFormUnit.h"
#include "support/FakeRunHost.h"

namespace tavrel {
namespace {

using namespace std::string_literals;
using Words = std::vector<std::string>;

// The whole command line, program path included, and the words expected once the path is dropped;
// arguments defaults to empty, so a case with no words needs only its text.
struct SplitCase {
  std::string commandLine;
  Words arguments = {};
};

// Found by gtest through argument-dependent lookup in this namespace; printing only the command
// line keeps a failing case's name short.
void PrintTo(const SplitCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(c.commandLine);
}

class SplitCommandLineTest : public ::testing::TestWithParam<SplitCase> {};

// Whole vectors are compared, so both the words and their count must match.
TEST_P(SplitCommandLineTest, ReadsTheArgumentsAsWindowsDoes) {
  EXPECT_EQ(SplitCommandLine(GetParam().commandLine), GetParam().arguments);
}

// A quote pair inside a word opens and closes an empty quoted stretch, so "a""b" gives ab. The
// last case uses the s suffix so the string really holds the NUL and the text after it; a plain
// literal would end at the NUL before SplitCommandLine saw it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitCommandLineTest,
    ::testing::Values(SplitCase{"", {}}, SplitCase{"Tavrel.exe", {}},
                      SplitCase{"Tavrel.exe /SILENT /delay:5", {"/SILENT", "/delay:5"}},
                      // The program's path is dropped, quoted or not.
                      SplitCase{"\"C:\\Program Files\\Tavrel\\Tavrel.exe\" /NOLOG", {"/NOLOG"}},
                      // Blanks and every control character separate words.
                      SplitCase{"  Tavrel.exe\t/A \x01\x1F/B\x7F  ", {"/A", "/B\x7F"}},
                      // Quoted stretches keep their blanks; the quotes are not part of the word.
                      SplitCase{"T \"/DELAY: 7\"", {"/DELAY: 7"}},
                      SplitCase{"T /DELAY:\"7 \"", {"/DELAY:7 "}},
                      SplitCase{"T a\"b c\"d", {"ab cd"}}, SplitCase{"T \"a\"\"b\"", {"ab"}},
                      SplitCase{"T a\"\"b", {"ab"}}, SplitCase{"T \"\ta\x01\"", {"\ta\x01"}},
                      // An unclosed quote runs to the end of the text.
                      SplitCase{"T \"a b", {"a b"}},
                      // Quote pairs where a word would start are skipped, and skipping goes on.
                      SplitCase{"T \"\" b", {"b"}}, SplitCase{"T \"\"\"\"x", {"x"}},
                      SplitCase{"T a \"\"", {"a"}},
                      // Only the end of the text gives an empty word, and that ends the arguments.
                      SplitCase{"T a \"", {"a"}},
                      // Eight-bit bytes are word characters.
                      SplitCase{"T caf\xE9 \xA0x", {"caf\xE9", "\xA0x"}},
                      // The command line is a C string.
                      SplitCase{"T a\0b c"s, {"a"}}));

// An empty seconds means the value must be rejected.
struct DelayCase {
  std::string value;
  std::optional<std::int32_t> seconds;
};

void PrintTo(const DelayCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.value); }

class ConvertDelayValueTest : public ::testing::TestWithParam<DelayCase> {};

TEST_P(ConvertDelayValueTest, AcceptsExactlyTheNumberForms) {
  // The raw value is streamed into the failure message next to the two results.
  EXPECT_EQ(ConvertDelayValue(GetParam().value), GetParam().seconds) << GetParam().value;
}

// kMin is written as -2147483647 - 1 because 2147483648 does not fit in a 32-bit int, so
// -2147483648 would be a negated wider literal.
constexpr std::int32_t kMax = 2147483647;
constexpr std::int32_t kMin = -2147483647 - 1;

// Leading blanks are allowed before the sign. Hex is introduced by $, x, X, 0x or 0X after an
// optional sign and may use all 32 bits, which wrap into the signed range: $FFFFFFFF is -1, so
// -$FFFFFFFF negates it to 1. Leading zeros count toward no limit, as the 23-digit 42 shows.
INSTANTIATE_TEST_SUITE_P(
    Accepted, ConvertDelayValueTest,
    ::testing::Values(DelayCase{"10", 10}, DelayCase{"0", 0}, DelayCase{"-0", 0},
                      DelayCase{"+7", 7}, DelayCase{"-5", -5}, DelayCase{"0010", 10},
                      DelayCase{" 7", 7}, DelayCase{"   -7", -7}, DelayCase{"2147483647", kMax},
                      DelayCase{"-2147483648", kMin}, DelayCase{"00000000000000000000042", 42},
                      DelayCase{"$1E", 30}, DelayCase{"x1e", 30}, DelayCase{"X1E", 30},
                      DelayCase{"0x1E", 30}, DelayCase{"0X1e", 30}, DelayCase{"+0x10", 16},
                      DelayCase{"-x10", -16}, DelayCase{"$7fffffff", kMax},
                      DelayCase{"$80000000", kMin}, DelayCase{"$FFFFFFFF", -1},
                      DelayCase{"-$FFFFFFFF", 1}, DelayCase{"-$80000000", kMin},
                      DelayCase{"$000000001", 1}, DelayCase{"0x0000000000FFFFFFFF", -1}));

// Rejected are a bare sign or prefix, doubled signs, a blank after the sign, trailing or tab
// characters, units, fractions and exponents, decimal outside the int32 range although $80000000
// is accepted, hex wider than 32 bits, a prefix after a zero and a string holding a NUL after its
// digits.
INSTANTIATE_TEST_SUITE_P(
    Rejected, ConvertDelayValueTest,
    ::testing::Values(DelayCase{"", {}}, DelayCase{" ", {}}, DelayCase{"-", {}}, DelayCase{"+", {}},
                      DelayCase{"$", {}}, DelayCase{"x", {}}, DelayCase{"X", {}},
                      DelayCase{"0x", {}}, DelayCase{"-0X", {}}, DelayCase{"--5", {}},
                      DelayCase{"+-5", {}}, DelayCase{"- 5", {}}, DelayCase{"7 ", {}},
                      DelayCase{"\t7", {}}, DelayCase{"10s", {}}, DelayCase{"1.5", {}},
                      DelayCase{"1e3", {}}, DelayCase{"2147483648", {}},
                      DelayCase{"+2147483648", {}}, DelayCase{"-2147483649", {}},
                      DelayCase{"99999999999999999999", {}}, DelayCase{"$100000000", {}},
                      DelayCase{"0x1G", {}}, DelayCase{"0xx1", {}}, DelayCase{"$$1", {}},
                      DelayCase{"$ 1", {}}, DelayCase{"0x-1", {}}, DelayCase{"00x10", {}},
                      DelayCase{"7\0"s, {}}));

// Each default is what a fresh RunState must hold after ParseOptions leaves it alone, so a case
// lists only what it changes; LogEnabled starts true.
struct OptionsCase {
  Words arguments = {};
  bool succeeds = true;
  bool silent = false;
  bool random = false;
  bool logEnabled = true;
  bool delayGiven = false;
  std::int32_t delaySeconds = 0;
  std::string errorBox = {};  // the one box shown, if any
};

void PrintTo(const OptionsCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(c.arguments);
}

class ParseOptionsTest : public ::testing::TestWithParam<OptionsCase> {};

// All five state fields and the box list are checked in every case, so a case also proves which
// options were not applied.
TEST_P(ParseOptionsTest, SetsTheOptionsOrShowsOneBox) {
  const OptionsCase& c = GetParam();
  RunState state;
  fakes::FakeRunHost host;
  EXPECT_EQ(ParseOptions(c.arguments, state, host), c.succeeds);
  EXPECT_EQ(state.SilentMode, c.silent);
  EXPECT_EQ(state.RandomOrder, c.random);
  EXPECT_EQ(state.LogEnabled, c.logEnabled);
  EXPECT_EQ(state.DelayGiven, c.delayGiven);
  EXPECT_EQ(state.DelaySeconds, c.delaySeconds);
  // An empty errorBox means no box at all, not one box with empty text.
  EXPECT_EQ(host.errorBoxes, c.errorBox.empty() ? Words{} : Words{c.errorBox});
}

// 254 zeros and a 7 make a value of exactly 255 characters after "/DELAY:", so the x appended in
// its case is the 256th and must be ignored for the value to read as 7.
const std::string kLongDelay = "/DELAY:" + std::string(254, '0') + "7";

// Only the exact option words count: a dash, a missing slash, a suffix, a trailing blank or two
// options run together are ignored without a box, and so is /DELAY without its colon. "/DELAY: 7"
// passes because leading blanks are allowed, a later /DELAY overrides an earlier one, and options
// read before a bad value stay set.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseOptionsTest,
    ::testing::Values(
        OptionsCase{.arguments = {}}, OptionsCase{.arguments = {"/silent"}, .silent = true},
        OptionsCase{.arguments = {"/Silent", "/SILENT"}, .silent = true},
        OptionsCase{
            .arguments = {"-SILENT", "SILENT", "/SILENT:1", "/SILENT/NOLOG", "/SILENT ", "extra"}},
        // Only a-z are folded: a locale's upper case of 0xFD (dotless i) would be "I".
        OptionsCase{.arguments = {"/S\xFDLENT"}},
        OptionsCase{.arguments = {"/nolog", "/Random"}, .random = true, .logEnabled = false},
        OptionsCase{.arguments = {"/DELAY", "/DELAY 5"}},
        OptionsCase{.arguments = {"/delay:10"}, .delayGiven = true, .delaySeconds = 10},
        OptionsCase{.arguments = {"/DELAY: 7"}, .delayGiven = true, .delaySeconds = 7},
        OptionsCase{.arguments = {"/DeLaY:$1E"}, .delayGiven = true, .delaySeconds = 30},
        OptionsCase{.arguments = {"/DELAY:-5"}, .delayGiven = true, .delaySeconds = -5},
        OptionsCase{.arguments = {"/DELAY:$FFFFFFFF"}, .delayGiven = true, .delaySeconds = -1},
        OptionsCase{.arguments = {"/DELAY:5", "/DELAY:9"}, .delayGiven = true, .delaySeconds = 9},
        // The value is read up to its 255th character; what follows is not looked at.
        OptionsCase{.arguments = {kLongDelay + "x"}, .delayGiven = true, .delaySeconds = 7},
        OptionsCase{
            .arguments = {"/DELAY:"}, .succeeds = false, .errorBox = "Wrong parameter: /DELAY:"},
        OptionsCase{.arguments = {"/DELAY:10s"},
                    .succeeds = false,
                    .errorBox = "Wrong parameter: /DELAY:10s"},
        OptionsCase{.arguments = {"/DELAY:7 "},
                    .succeeds = false,
                    .errorBox = "Wrong parameter: /DELAY:7 "},
        OptionsCase{.arguments = {"/delay:2147483648"},
                    .succeeds = false,
                    .errorBox = "Wrong parameter: /delay:2147483648"},
        // The box shows with /SILENT too, and the arguments after a bad value are not read.
        OptionsCase{.arguments = {"/SILENT", "/DELAY:abc", "/NOLOG"},
                    .succeeds = false,
                    .silent = true,
                    .errorBox = "Wrong parameter: /DELAY:abc"},
        OptionsCase{.arguments = {"/DELAY:5", "/DELAY:x", "/RANDOM"},
                    .succeeds = false,
                    .delayGiven = true,
                    .delaySeconds = 5,
                    .errorBox = "Wrong parameter: /DELAY:x"}));

}  // namespace
}  // namespace tavrel
