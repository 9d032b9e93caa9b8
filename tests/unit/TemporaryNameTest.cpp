/*
 * Checks the naming scheme for temporary files. TemporaryFileName joins a base name, ".tmp-", a
 * decimal number, a hyphen and six letters. IsTemporaryFileName must accept exactly that shape for
 * the same base name and reject every near miss. TemporaryLetters supplies the six letters from a
 * seed, and distinct seeds must give distinct strings.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/TemporaryName.h"

namespace tavrel::platform {
namespace {

TEST(TemporaryFileName, IsRecognisedAndNothingElseIs) {
  EXPECT_EQ(TemporaryFileName("Tavrel.log", 4711, "aZ09xy"), "Tavrel.log.tmp-4711-aZ09xy");
  EXPECT_TRUE(IsTemporaryFileName("Tavrel.log.tmp-4711-aZ09xy", "Tavrel.log"));
  // The all-ones seed is the largest one, so even its letters must still form a name that is
  // recognised.
  EXPECT_TRUE(IsTemporaryFileName(TemporaryFileName("t.log", 1, TemporaryLetters(~0ull)), "t.log"));
  const char* others[] = {"Tavrel.log",
                          "Tavrel.log.lock",
                          "Tavrel.log.AbC123",  // an older version's copy, or a user's file
                          "Tavrel.log.tmp-",
                          "Tavrel.log.tmp-4711",
                          "Tavrel.log.tmp-4711-",
                          "Tavrel.log.tmp--aZ09xy",
                          "Tavrel.log.tmp-47a1-aZ09xy",
                          "Tavrel.log.tmp-4711-aZ09x",
                          "Tavrel.log.tmp-4711-aZ09xyz",
                          "Tavrel.log.tmp-4711-aZ.9xy",
                          "Tavrel.log.tmp-4711-aZ09xy.bak",
                          "Tavrel.log.tmp-4711-4712-aZ09xy",
                          "Other.log.tmp-4711-aZ09xy",
                          "xTavrel.log.tmp-4711-aZ09xy"};
  // Each near miss breaks the shape in one way: wrong or prefixed base, missing or non-digit
  // number, five or seven letters, a dot among them, an extra suffix or a second number.
  for (const char* other : others) EXPECT_FALSE(IsTemporaryFileName(other, "Tavrel.log")) << other;
}

TEST(TemporaryLetters, SpreadsTheSeedOverSixLetters) {
  std::set<std::string> seen;
  // Multiplying by 7919 keeps the seeds far apart; 1000 distinct results show no two of these
  // seeds share letters.
  for (unsigned long long seed = 0; seed < 1000; ++seed) seen.insert(TemporaryLetters(seed * 7919));
  EXPECT_EQ(seen.size(), 1000u);
  EXPECT_EQ(TemporaryLetters(0), "AAAAAA");
}

}  // namespace
}  // namespace tavrel::platform
