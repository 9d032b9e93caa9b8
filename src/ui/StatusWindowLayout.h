#pragma once
// The status window as data: the window's properties, its twelve controls in creation
// order (which is also the drawing order: a later control is drawn over an earlier one),
// the scaling rule for other screen resolutions and the corner placement. Every toolkit
// that draws the window draws this one description; nothing here knows a toolkit.
//
// All lengths are pixels. Bounds are given at the design resolution of 96 pixels per inch.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace tavrel::ui {

inline constexpr int kDesignDpi = 96;
inline constexpr int kDesignTextHeight = 13;

// Character sets as the Windows font mapper numbers them.
inline constexpr int kDefaultCharset = 1;
inline constexpr int kRussianCharset = 204;

struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  int Right() const { return left + width; }
  int Bottom() const { return top + height; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// A screen area by its edges, right and bottom exclusive (as monitor work areas come).
struct Edges {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// pixelHeight is the character height (the cell height without internal leading).
struct FontSpec {
  std::string_view family;
  int pixelHeight = 0;
  bool bold = false;
  bool underline = false;
  int charset = kDefaultCharset;
  friend bool operator==(const FontSpec&, const FontSpec&) = default;
};

enum class ControlKind { Bevel, Label, Image };
enum class Alignment { Left, Right };
enum class ColourRole {
  WindowText,       // text of the window's labels
  Link,             // pure blue, for the two web addresses
  ButtonShadow,     // first row of a bevel's lowered line
  ButtonHighlight,  // second row of a bevel's lowered line
  ButtonFace,       // the window's background
};
enum class Cursor { Default, HandPoint };

// Bevels are aligned to the client area's bottom edge: stacked upwards in creation order,
// as wide as the client area; they draw a lowered line along their top edge.
struct ControlSpec {
  std::string_view name;
  ControlKind kind = ControlKind::Label;
  Rect bounds;
  bool autoSize = false;  // a label sized to its text; its left and top edges stay put
  Alignment alignment = Alignment::Left;
  bool wordWrap = false;  // otherwise one line, cut off at the label's edge
  FontSpec font;
  ColourRole colour = ColourRole::WindowText;
  Cursor cursor = Cursor::Default;
  bool opensLink = false;  // a click opens LinkAddress(caption)
  std::string_view caption;
};

struct WindowSpec {
  std::string_view caption;
  Size clientSize;
  FontSpec font;
  ColourRole background;
  bool toolWindow;       // small caption bar, fixed size, no taskbar button
  bool stayOnTop;        // topmost
  bool closeButtonOnly;  // system menu with close; no minimise, maximise or help
};

inline constexpr FontSpec kWindowFont{"Tahoma", 11};
inline constexpr FontSpec kValueFont{"Tahoma", 11, true};
inline constexpr FontSpec kLinkFont{"Tahoma", 11, false, true};
inline constexpr FontSpec kVersionFont{"Small Fonts", 9, false, false, kRussianCharset};

inline constexpr WindowSpec kWindow{"Tavrel", {274, 141}, kWindowFont, ColourRole::ButtonFace,
                                    true,     true,       true};

// Our own texts.
inline constexpr std::string_view kCopyrightLine = "Copyright (C) 2008 Tavrel developers";
inline constexpr std::string_view kMakerAddress = "tavrel.example";
inline constexpr std::string_view kSiblingAddress = "orvanta.example";
// Three lines of 11 px Tahoma in 260 x 43. The lines are broken by hand, so that the third
// one ends before Label5, which lies on it and ends the sentence with the sibling's address
// whatever the font's widths.
inline constexpr std::string_view kSiblingSentence =
    "This software is a part of the technology of\n"
    "Orvanta - the desktop clock and screensaver\n"
    "Find out more at";
inline constexpr std::string_view kVersionPrefix = "Version ";

inline constexpr std::size_t kControlCount = 12;

// Builders of the table's rows. Field order: name, kind, bounds, autoSize, alignment,
// wordWrap, font, colour, cursor, opensLink, caption.
// clang-format off

// A bevel or an image: drawn, not written.
constexpr ControlSpec Drawing(std::string_view name, ControlKind kind, Rect bounds) {
  const ColourRole colour =
      kind == ControlKind::Bevel ? ColourRole::ButtonShadow : ColourRole::WindowText;
  return {name, kind, bounds, false, Alignment::Left, false, {}, colour, Cursor::Default, false,
          ""};
}
constexpr ControlSpec Label(std::string_view name, Rect bounds, bool autoSize, Alignment alignment,
                            FontSpec font, std::string_view caption, bool wordWrap = false) {
  return {name, ControlKind::Label, bounds, autoSize, alignment, wordWrap, font,
          ColourRole::WindowText, Cursor::Default, false, caption};
}
// A web address: blue, underlined, the hand cursor; a click opens it.
constexpr ControlSpec Link(std::string_view name, Rect bounds, std::string_view caption) {
  return {name, ControlKind::Label, bounds, true, Alignment::Left, false, kLinkFont,
          ColourRole::Link, Cursor::HandPoint, true, caption};
}
// clang-format on

inline constexpr auto kLeft = Alignment::Left;
inline constexpr auto kRight = Alignment::Right;
inline constexpr bool kSizedToText = true;
inline constexpr bool kFixed = false;

// The controls in creation order.
inline constexpr std::array<ControlSpec, kControlCount> kControls{{
    Drawing("Bevel2", ControlKind::Bevel, {0, 99, 274, 42}),
    Drawing("Bevel1", ControlKind::Bevel, {0, 47, 274, 52}),
    Label("Label1", {6, 106, 157, 13}, kSizedToText, kLeft, kWindowFont, kCopyrightLine),
    Link("Label2", {6, 122, 78, 13}, kMakerAddress),
    Drawing("Image1", ControlKind::Image, {7, 8, 32, 32}),
    Label("Label3", {41, 7, 42, 13}, kFixed, kRight, kWindowFont, "Server:"),
    Label("lServer", {86, 7, 186, 13}, kFixed, kLeft, kValueFont, ""),
    Label("lStatus", {86, 24, 186, 13}, kFixed, kLeft, kValueFont, ""),
    Label("Label6", {41, 24, 42, 13}, kFixed, kRight, kWindowFont, "Status:"),
    Label("lVersion", {103, 124, 163, 13}, kFixed, kRight, kVersionFont, kVersionPrefix),
    Label("Label4", {6, 53, 260, 43}, kFixed, kLeft, kWindowFont, kSiblingSentence, true),
    Link("Label5", {92, 79, 113, 13}, kSiblingAddress),
}};

// Position of a control in kControls; throws std::out_of_range for an unknown name.
std::size_t ControlIndex(std::string_view name);
inline const ControlSpec& Control(std::string_view name) { return kControls[ControlIndex(name)]; }

// "Version " + the file version text + one blank + the file date; empty answers leave
// their place empty.
std::string VersionLine(std::string_view fileVersionText, std::string_view fileDate);

// What a click on a link label hands to the shell.
std::string LinkAddress(std::string_view labelText);

// a * numerator / denominator, rounded half away from zero (as the Windows MulDiv).
int MulDivRounded(int a, int numerator, int denominator);

// The scaling rule. At the design resolution nothing is scaled. Otherwise fonts scale by
// dpi / 96, and the client size and the controls' positions and sizes by the scaled
// window font's text height (measured by the toolkit) over 13.
class LayoutScale {
 public:
  LayoutScale(int dpi, int scaledTextHeight);

  int Dpi() const { return dpi_; }
  int FontHeight(int designPixelHeight) const;
  FontSpec Font(const FontSpec& design) const;
  int Length(int designLength) const;
  Size ClientSize() const;
  // The control's bounds in the scaled client area, bottom alignment of the bevels applied.
  Rect Bounds(std::size_t index) const;

 private:
  int dpi_;
  int numerator_;
  int denominator_;
};

// The window's outer top-left corner: its outer frame (caption and borders included) ends
// 10 pixels left of the work area's right edge and 10 above its bottom edge. The work
// area's left and top edges are not used, and nothing keeps the window inside it.
Point CornerPlacement(const Edges& workArea, Size outerSize);

}  // namespace tavrel::ui
