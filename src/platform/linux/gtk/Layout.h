#pragma once
// The status window as the GTK module draws it: the controls of the window description
// (ui/) in drawing order, scaled to the screen, with the fonts this system has.

#include <string>
#include <vector>

namespace tavrel::platform::gtk {

enum class ControlKind { Bevel, Label, Image };
enum class TextAlign { Left, Right };
enum class ColourRole { ButtonFace, ButtonShadow, ButtonHighlight, WindowText, Link };

struct DrawnFont {
  std::string families;  // a Pango family list: the design's family, then its stand-ins
  int pixelHeight = 0;   // character height (em) in pixels
  bool bold = false;
  bool underline = false;
};

struct DrawnControl {
  std::string name;
  ControlKind kind = ControlKind::Label;
  int left = 0, top = 0, width = 0, height = 0;  // in screen pixels
  bool autoSize = false;  // takes its text's size; otherwise cut off at the box
  TextAlign align = TextAlign::Left;
  bool wrap = false;  // words wrapped within the box
  DrawnFont font;
  ColourRole colour = ColourRole::WindowText;
  bool handCursor = false;
  bool opensLink = false;  // a click opens "http://" + the text
  std::string text;
};

struct WindowLayout {
  std::string caption;
  int clientWidth = 0, clientHeight = 0;
  std::vector<DrawnControl> controls;
};

// The window at a screen resolution in pixels per inch (not positive: 96).
WindowLayout MakeLayout(double pixelsPerInch);

// The families the fonts of the design map to here: the design's own first, then the
// nearest that a Debian desktop has. Tahoma is a narrowed Verdana, and DejaVu Sans is
// Verdana's design (Bitstream Vera), so its condensed cut is the closest stand-in;
// "Small Fonts" (a bitmap face for tiny text) falls back the same way.
std::string FontFamilies(const std::string& designFamily);

struct WorkArea {
  int left, top, right, bottom;  // right and bottom exclusive
};
struct CornerPlace {
  int left, top;
};

// The outer frame's top-left corner so that it ends 10 pixels from the work area's right
// and bottom edges.
CornerPlace CornerPlacement(const WorkArea& area, int outerWidth, int outerHeight);

}  // namespace tavrel::platform::gtk
