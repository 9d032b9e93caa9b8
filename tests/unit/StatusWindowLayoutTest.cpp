#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/StatusWindowLayout.h"

namespace tavrel::ui {
namespace {

std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (const ControlSpec& c : kControls) names.emplace_back(c.name);
  return names;
}

TEST(StatusWindowLayout, ControlsInCreationOrderWithTheirRoles) {
  EXPECT_EQ(Names(), (std::vector<std::string>{"Bevel2", "Bevel1", "Label1", "Label2", "Image1",
                                               "Label3", "lServer", "lStatus", "Label6", "lVersion",
                                               "Label4", "Label5"}));
  EXPECT_EQ(kWindow.caption, "Tavrel");
  EXPECT_EQ(kWindow.clientSize, (Size{274, 141}));

  // Only the two links are blue, underlined, hand-cursored and clickable.
  for (const ControlSpec& c : kControls) {
    const bool link = c.name == "Label2" || c.name == "Label5";
    EXPECT_EQ(c.opensLink, link) << c.name;
    EXPECT_EQ(c.cursor == Cursor::HandPoint, link) << c.name;
    EXPECT_EQ(c.colour == ColourRole::Link, link) << c.name;
    EXPECT_EQ(c.font.underline, link) << c.name;
    EXPECT_EQ(c.wordWrap, c.name == "Label4") << c.name;
  }
  EXPECT_TRUE(Control("lServer").font.bold);
  EXPECT_TRUE(Control("lStatus").font.bold);
  EXPECT_EQ(Control("lVersion").font, (FontSpec{"Small Fonts", 9, false, false, kRussianCharset}));
  EXPECT_EQ(Control("lVersion").alignment, Alignment::Right);
  EXPECT_EQ(Control("lVersion").bounds.Right(), 266);
  EXPECT_EQ(Control("Label3").alignment, Alignment::Right);
  EXPECT_EQ(Control("Label6").caption, "Status:");
  // Label5 lies on Label4's third line, inside its box, and is drawn after it.
  const Rect sentence = Control("Label4").bounds;
  const Rect link = Control("Label5").bounds;
  EXPECT_GT(ControlIndex("Label5"), ControlIndex("Label4"));
  EXPECT_GE(link.top, sentence.top + 2 * kDesignTextHeight);
  EXPECT_LE(link.Bottom(), sentence.Bottom());
  EXPECT_THROW(ControlIndex("Label7"), std::out_of_range);
}

TEST(StatusWindowLayout, OurOwnTexts) {
  EXPECT_NE(kCopyrightLine.find("Tavrel developers"), std::string_view::npos);
  for (const std::string_view address : {kMakerAddress, kSiblingAddress}) {
    EXPECT_EQ(address.find("://"), std::string_view::npos) << address;
    EXPECT_TRUE(address.ends_with(".example")) << address;
  }
  EXPECT_NE(kSiblingSentence.find("Orvanta"), std::string_view::npos);
  // Three lines; the third one short enough to end before Label5 starts on it.
  EXPECT_EQ(std::count(kSiblingSentence.begin(), kSiblingSentence.end(), '\n'), 2);
  EXPECT_LE(kSiblingSentence.size() - kSiblingSentence.rfind('\n') - 1, 16u);
  EXPECT_EQ(LinkAddress(Control("Label5").caption), "http://orvanta.example");
  EXPECT_EQ(LinkAddress("tavrel.example"), "http://tavrel.example");
}

TEST(StatusWindowLayout, VersionLineLeavesEmptyAnswersEmpty) {
  EXPECT_EQ(VersionLine("1.0.2 (Build 21)", "31 Jul 2008"), "Version 1.0.2 (Build 21) 31 Jul 2008");
  EXPECT_EQ(VersionLine("1.0.2 (Build 21)", ""), "Version 1.0.2 (Build 21) ");
  EXPECT_EQ(VersionLine("", ""), "Version  ");
}

TEST(StatusWindowLayout, MulDivRoundsHalfAwayFromZero) {
  struct Case {
    int a, n, d, expected;
  };
  for (const Case& c : {Case{274, 16, 13, 337}, Case{141, 16, 13, 174}, Case{13, 16, 13, 16},
                        Case{1, 1, 2, 1}, Case{-1, 1, 2, -1}, Case{3, 1, -2, -2},
                        Case{11, 120, 96, 14}, Case{9, 144, 96, 14}, Case{0, 5, 7, 0}}) {
    EXPECT_EQ(MulDivRounded(c.a, c.n, c.d), c.expected) << c.a << "*" << c.n << "/" << c.d;
  }
  EXPECT_THROW(MulDivRounded(1, 1, 0), std::invalid_argument);
}

TEST(StatusWindowLayout, NothingScalesAtTheDesignResolution) {
  // Whatever text height the toolkit measures, 96 dpi is the design itself.
  for (const int measured : {12, 13, 14}) {
    const LayoutScale scale(96, measured);
    EXPECT_EQ(scale.ClientSize(), (Size{274, 141}));
    for (std::size_t i = 0; i < kControlCount; ++i) {
      EXPECT_EQ(scale.Bounds(i), kControls[i].bounds) << kControls[i].name;
    }
    EXPECT_EQ(scale.Font(kVersionFont).pixelHeight, 9);
  }
}

TEST(StatusWindowLayout, OtherResolutionsScaleFontsByDpiAndLengthsByTextHeight) {
  const LayoutScale scale(120, 16);
  EXPECT_EQ(scale.Font(kWindowFont), (FontSpec{"Tahoma", 14}));
  EXPECT_EQ(scale.FontHeight(9), 11);  // 11.25
  EXPECT_EQ(scale.ClientSize(), (Size{337, 174}));
  EXPECT_EQ(scale.Bounds(ControlIndex("lServer")), (Rect{106, 9, 229, 16}));
  // The bevels stay stacked on the bottom edge, whatever the rounding gives.
  const Rect bevel2 = scale.Bounds(ControlIndex("Bevel2"));
  const Rect bevel1 = scale.Bounds(ControlIndex("Bevel1"));
  EXPECT_EQ(bevel2, (Rect{0, 174 - 52, 337, 52}));
  EXPECT_EQ(bevel1.Bottom(), bevel2.top);
  EXPECT_EQ(bevel1.height, 64);
  EXPECT_EQ(bevel1.width, 337);
}

TEST(StatusWindowLayout, CornerPlacementUsesOnlyTheRightAndBottomEdges) {
  struct Case {
    Edges work;
    Size outer;
    Point expected;
  };
  for (const Case& c : {
           // 1024 x 768 with a 30 px taskbar at the bottom.
           Case{{0, 0, 1024, 738}, {280, 163}, {734, 565}},
           // Taskbar at the right or at the top: the corner follows the work area.
           Case{{0, 0, 964, 768}, {280, 163}, {674, 595}},
           Case{{0, 30, 1024, 768}, {280, 163}, {734, 595}},
           // A second monitor to the left of the first.
           Case{{-1280, 0, 0, 1024}, {280, 163}, {-290, 851}},
           // A work area smaller than the window: nothing keeps it inside.
           Case{{0, 0, 200, 100}, {280, 163}, {-90, -73}},
       }) {
    EXPECT_EQ(CornerPlacement(c.work, c.outer), c.expected)
        << c.work.left << "," << c.work.top << "," << c.work.right << "," << c.work.bottom;
  }
}

}  // namespace
}  // namespace tavrel::ui
