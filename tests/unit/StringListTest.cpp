#include <gtest/gtest.h>

#include <string>

#include "run/StringList.h"

namespace tavrel {
namespace {

using namespace std::string_literals;

struct SplitCase {
  std::string bytes;
  StringList lines;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.bytes); }

class LoadStringListTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(LoadStringListTest, SplitsAtEveryKindOfLineBreak) {
  EXPECT_EQ(LoadStringList(GetParam().bytes), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadStringListTest,
    ::testing::Values(SplitCase{"", {}}, SplitCase{"a", {"a"}}, SplitCase{"a\r\n", {"a"}},
                      SplitCase{"a\r\nb", {"a", "b"}},
                      SplitCase{"a\rb\nc\r\nd\r", {"a", "b", "c", "d"}},
                      // LF then CR is two breaks; CR CR LF is a CR break, then a CR LF one.
                      SplitCase{"a\n\rb", {"a", "", "b"}}, SplitCase{"a\r\r\nb", {"a", "", "b"}},
                      SplitCase{"a\n\n", {"a", ""}}, SplitCase{"\r\n", {""}},
                      SplitCase{"\r\n\r\n", {"", ""}},
                      // Nothing is trimmed, and no byte-order mark is recognised.
                      SplitCase{" a \t\r\n\t", {" a \t", "\t"}},
                      SplitCase{"\xEF\xBB\xBF;x\n", {"\xEF\xBB\xBF;x"}},
                      // The first zero byte ends the text.
                      SplitCase{"a\r\nb\0c\r\nd"s, {"a", "b"}}, SplitCase{"\0a\r\n"s, {}}));

TEST(SaveStringList, EndsEveryLineWithCrLf) {
  EXPECT_EQ(SaveStringList({}), "");
  EXPECT_EQ(SaveStringList({"a"}), "a\r\n");
  EXPECT_EQ(SaveStringList({"", " b ", ""}), "\r\n b \r\n\r\n");
}

TEST(TrimBlanks, RemovesControlBytesAndSpacesButNoEightBitByte) {
  EXPECT_EQ(TrimBlanks("\x01\t a b \x1F\x20\0"s), "a b");
  EXPECT_EQ(TrimBlanks("\x80name\xFF"), "\x80name\xFF");
  EXPECT_EQ(TrimBlanks(" \t\r\n"), "");
  EXPECT_EQ(TrimBlanks(""), "");
}

TEST(OneLine, TurnsEachControlByteIntoOneSpace) {
  EXPECT_EQ(OneLine("first\r\nsecond\nthird\rfourth"), "first  second third fourth");
  EXPECT_EQ(OneLine("\n\r"), "  ");
  // An escape sequence would drive the terminal that shows the log.
  EXPECT_EQ(OneLine("red \x1B[31m\x07"
                    "bell\ttab\x7F"),
            "red  [31m bell tab ");
  EXPECT_EQ(OneLine("nul\0\x01\x1F end"s), "nul    end");
  EXPECT_EQ(OneLine("caf\xC3\xA9 \x80\x9B\xFF ~"), "caf\xC3\xA9 \x80\x9B\xFF ~");
}

}  // namespace
}  // namespace tavrel
