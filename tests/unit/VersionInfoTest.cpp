/*
 * Tests TVersionInfo, which reads a file's version block once through a VersionInfoServices
 * object: a size query, then a read with the handle that query returned, then value queries
 * against the block read. A fake serves values from a map keyed by query path and records each
 * path and handle it is given, so the tests can check call counts and exact query strings. Further
 * tests cover how version words are formatted, the empty answers when no block is loaded, the
 * scope that sets ExeVersionInfo, and the real services on this test program.
 */
#include <gtest/gtest.h>

#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "TavrelVersion.h"
#include "platform/Platform.h"
#include "ui/StatusWindowLayout.h"
#include "version/VersionInfoUnit.h"

namespace tavrel {
namespace {

// Builds a raw value one byte per listed number, as the block would store it.
std::vector<std::byte> Bytes(std::initializer_list<unsigned> values) {
  std::vector<std::byte> bytes;
  for (const unsigned v : values) bytes.push_back(std::byte(v));
  return bytes;
}

// Appends one NUL by default, the terminator string values carry; passing false leaves it off to
// model an unterminated value.
std::vector<std::byte> Text(std::string_view text, bool nul = true) {
  std::vector<std::byte> bytes;
  for (const char c : text) bytes.push_back(static_cast<std::byte>(c));
  if (nul) bytes.push_back(std::byte{0});
  return bytes;
}

// The three calls, answering from a table of query paths; it records what it was asked.
class FakeVersionInfoServices final : public VersionInfoServices {
 public:
  // Logs the path and reports blockSize with a fixed handle that the read is expected to receive
  // unchanged.
  VersionInfoSize GetFileVersionInfoSize(const std::string& path) const override {
    sizeQueries.push_back(path);
    return {blockSize, 0x5EED};
  }
  bool GetFileVersionInfo(const std::string& /*path*/, std::uint32_t handle,
                          std::span<std::byte> buffer) const override {
    // Throwing before the handle is logged lets a test see the exception leave the constructor.
    if (readThrows) throw std::bad_alloc();
    handlesRead.push_back(handle);
    // Marks the filled buffer so VerQueryValue can check it is handed this same block.
    buffer[0] = std::byte{0x42};
    return readSucceeds;
  }
  // Answers only an exact path match, with a view into the stored vector, and checks the block's
  // size and marker on every query.
  std::optional<std::span<const std::byte>> VerQueryValue(
      std::span<std::byte> block, const std::string& queryPath) const override {
    queries.push_back(queryPath);
    EXPECT_EQ(block.size(), blockSize);
    EXPECT_EQ(block[0], std::byte{0x42});  // the block that was read, not a copy of nothing
    const auto found = values.find(queryPath);
    if (found == values.end()) return std::nullopt;
    return std::span<const std::byte>(found->second);
  }

  // A size of zero stands for a file with no version block. The logs are mutable because the
  // interface methods are const.
  std::uint32_t blockSize = 64;
  bool readSucceeds = true;
  bool readThrows = false;
  std::map<std::string, std::vector<std::byte>> values;
  mutable std::vector<std::string> sizeQueries;
  mutable std::vector<std::uint32_t> handlesRead;
  mutable std::vector<std::string> queries;
};

// The translation bytes read as the pair 0x0809 and 0x04E4, which gives the key 080904E4 used by
// the string paths below. Comments, Unterminated and Inner cover an empty value, a value with no
// NUL and a value with an inner NUL.
FakeVersionInfoServices OwnBlock() {
  FakeVersionInfoServices services;
  std::vector<std::byte> fixed(kFixedFileInfoSize);
  const auto fixedWords = Bytes({0xBD, 0x04, 0xEF, 0xFE, 0, 0, 1, 0,  // signature, struct version
                                 0, 0, 1, 0, 0x15, 0, 2, 0});         // 0x00010000, 0x00020015
  std::copy(fixedWords.begin(), fixedWords.end(), fixed.begin());
  services.values["\\"] = fixed;
  services.values["\\VarFileInfo\\Translation"] = Bytes({0x09, 0x08, 0xE4, 0x04});
  services.values["\\StringFileInfo\\080904E4\\FileDate"] = Text("31 Jul 2008");
  services.values["\\StringFileInfo\\080904E4\\Comments"] = Text("");
  services.values["\\StringFileInfo\\080904E4\\Unterminated"] = Text("no nul", false);
  services.values["\\StringFileInfo\\080904E4\\Inner"] = Text(std::string("a\0b", 3));
  return services;
}

// Each 32-bit word splits into two 16-bit halves, high half first: 0x000A0B0C gives 10 and 0x0B0C
// = 2828, and 0x00000001 gives release 0 and build 1.
TEST(FormatFileVersion, FourUnsignedSixteenBitNumbers) {
  struct Case {
    std::uint32_t ms, ls;
    const char* text;
  };
  for (const Case& c :
       {Case{0x00010000, 0x00020015, "1.0.2 (Build 21)"},  // release 2, build 21
        Case{0xFFFF0000, 0x0000FFFF, "65535.0.0 (Build 65535)"}, Case{0, 0, "0.0.0 (Build 0)"},
        Case{0xFFFFFFFF, 0xFFFFFFFF, "65535.65535.65535 (Build 65535)"},
        Case{0x000A0B0C, 0x00000001, "10.2828.0 (Build 1)"}}) {
    EXPECT_EQ(FormatFileVersion(c.ms, c.ls), c.text) << std::hex << c.ms << " " << c.ls;
  }
}

// All lookups below must come from the one block fetched at construction.
TEST(TVersionInfo, AnswersFromTheBlockReadOnce) {
  const FakeVersionInfoServices services = OwnBlock();
  const TVersionInfo info("C:\\Tavrel.exe", services);
  EXPECT_TRUE(info.Loaded());
  EXPECT_EQ(services.sizeQueries, std::vector<std::string>{"C:\\Tavrel.exe"});
  EXPECT_EQ(services.handlesRead, std::vector<std::uint32_t>{0x5EED});  // handed back unchanged

  EXPECT_EQ(info.TranslationEntry(), (TranslationPair{0x0809, 0x04E4}));
  EXPECT_EQ(info.TranslationKey(), "080904E4");
  ASSERT_TRUE(info.FixedInfo());
  EXPECT_EQ(info.FixedInfo()->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(info.FileVersionWords(), std::make_pair(0x00010000u, 0x00020015u));
  EXPECT_EQ(info.FileVersionText(), "1.0.2 (Build 21)");
  EXPECT_EQ(info.StringValue("FileDate"), "31 Jul 2008");
  EXPECT_EQ(info.StringValue("Comments"), "");            // present and empty
  EXPECT_EQ(info.StringValue("NoSuchEntry"), "");         // absent
  EXPECT_EQ(info.StringValue("Unterminated"), "no nul");  // never past the value
  EXPECT_EQ(info.StringValue("Inner"), "a");              // up to the first NUL
  EXPECT_EQ(services.sizeQueries.size(), 1u);             // the file is not opened again
}

TEST(TVersionInfo, QueryPathsAreBoundedAndUseOnlyTheFirstTranslation) {
  FakeVersionInfoServices services = OwnBlock();
  services.values.erase("\\VarFileInfo\\Translation");
  const TVersionInfo noTranslation("x", services);
  // Without a translation the key is empty, yet the string query is still sent with an empty key
  // segment.
  EXPECT_EQ(noTranslation.TranslationKey(), "");
  EXPECT_EQ(noTranslation.StringValue("FileDate"), "");
  EXPECT_EQ(services.queries.back(), "\\StringFileInfo\\\\FileDate");  // two backslashes

  const FakeVersionInfoServices own = OwnBlock();
  const TVersionInfo info("x", own);
  // The prefix with the key takes 25 characters, so this name makes the whole path exactly the
  // limit.
  const std::string fits(kMaxQueryPathLength - std::string("\\StringFileInfo\\080904E4\\").size(),
                         'N');
  info.StringValue(fits);
  EXPECT_EQ(own.queries.back().size(), kMaxQueryPathLength);
  EXPECT_EQ(info.StringValue(fits + "N"), "");  // no room for it: not asked at all
  // The translation lookup stays the last query, so the string path that was too long was never
  // asked for.
  EXPECT_EQ(own.queries.back(), "\\VarFileInfo\\Translation");
}

TEST(TVersionInfo, WithoutABlockEveryAnswerIsEmpty) {
  struct Case {
    const char* what;
    std::uint32_t size;
    bool readSucceeds;
  };
  // With size zero the read is skipped; with a failed read it happens once. Either way Size keeps
  // the reported size, no value is queried, and the text falls back to all-zero words.
  for (const Case& c : {Case{"no version block", 0, true}, Case{"the read fails", 64, false}}) {
    FakeVersionInfoServices services = OwnBlock();
    services.blockSize = c.size;
    services.readSucceeds = c.readSucceeds;
    const TVersionInfo info("x", services);
    EXPECT_FALSE(info.Loaded()) << c.what;
    EXPECT_EQ(info.Size(), c.size) << c.what;
    EXPECT_EQ(services.handlesRead.size(), c.size == 0 ? 0u : 1u) << c.what;
    EXPECT_FALSE(info.TranslationEntry()) << c.what;
    EXPECT_FALSE(info.FixedInfo()) << c.what;
    EXPECT_EQ(info.TranslationKey(), "") << c.what;
    EXPECT_EQ(info.StringValue("FileDate"), "") << c.what;
    EXPECT_EQ(info.FileVersionText(), "0.0.0 (Build 0)") << c.what;
    EXPECT_TRUE(services.queries.empty()) << c.what;
  }

  FakeVersionInfoServices throwing = OwnBlock();
  throwing.readThrows = true;
  // A bad_alloc from the read leaves the constructor instead of producing an unloaded object.
  EXPECT_THROW(TVersionInfo("x", throwing), std::bad_alloc);
}

// ExeVersionInfo is null outside the scope; the scope points it at an object for the given path
// and clears it again when it ends.
TEST(ExeVersionInfo, LivesForItsScope) {
  const FakeVersionInfoServices services = OwnBlock();
  EXPECT_EQ(ExeVersionInfo, nullptr);
  {
    const ExeVersionInfoScope scope("C:\\Tavrel.exe", services);
    ASSERT_NE(ExeVersionInfo, nullptr);
    EXPECT_EQ(ExeVersionInfo->Path(), "C:\\Tavrel.exe");
  }
  EXPECT_EQ(ExeVersionInfo, nullptr);
}

// This system's own calls on this test program: on Windows its resource (the program's
// own Tavrel.rc is linked into it), on Linux the store written from the same source.
TEST(SystemVersionInfo, TheProgramsOwnVersionBlock) {
  const TVersionInfo info(platform::ModuleFilePath(), platform::SystemVersionInfoServices());
  ASSERT_TRUE(info.Loaded());
  EXPECT_EQ(info.TranslationKey(), "080904E4");
  EXPECT_EQ(info.FileVersionText(), "1.0.2 (Build 21)");
  EXPECT_EQ(info.StringValue("FileDate"), "31 Jul 2008");
  EXPECT_EQ(info.StringValue("FileVersion"), "1.0.2.21");
  EXPECT_EQ(info.StringValue("filedate"), "31 Jul 2008");  // names ignore case
  EXPECT_EQ(info.StringValue("Comments"), "");
  EXPECT_EQ(info.StringValue("NoSuchEntry"), "");
  // Every string in version::kStrings must come back unchanged, which ties the block to that same
  // list.
  for (const auto& [name, value] : version::kStrings) {
    EXPECT_EQ(info.StringValue(std::string(name)), value) << name;
  }
  ASSERT_TRUE(info.FixedInfo());
  const FixedFileInfo fixed = *info.FixedInfo();
  EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed.dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed.dwProductVersionLS, 0x00020015u);
  EXPECT_EQ(fixed.dwFileFlagsMask, 0x3Fu);
  EXPECT_EQ(fixed.dwFileOS, 4u);
  EXPECT_EQ(fixed.dwFileType, 1u);
  EXPECT_EQ(ui::VersionLine(info.FileVersionText(), info.StringValue("FileDate")),
            "Version 1.0.2 (Build 21) 31 Jul 2008");

  // Another file without a version block answers empty text.
  const TVersionInfo other(platform::ModuleFilePath() + ".none",
                           platform::SystemVersionInfoServices());
  // A path with no version block leaves the object unloaded, and string lookups give empty text.
  EXPECT_FALSE(other.Loaded());
  EXPECT_EQ(other.StringValue("FileDate"), "");
}

}  // namespace
}  // namespace tavrel
