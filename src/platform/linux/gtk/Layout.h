#pragma once
// The status window as the GTK module draws it: the controls of the window description
// (ui/StatusWindowLayout.h) in drawing order, scaled to the screen, with the fonts this
// system has and the text each label shows now.

#include <functional>
#include <string>
#include <vector>

#include "ui/StatusWindowLayout.h"

namespace tavrel::platform::gtk {

struct DrawnFont {
  std::string families;  // a Pango family list: the design's family, then its stand-ins
  int pixelHeight = 0;   // character height (em) in pixels
  bool bold = false;
  bool underline = false;
};

struct DrawnControl {
  const ui::ControlSpec* design = nullptr;  // kind, alignment, wrap, colour, cursor, link
  ui::Rect bounds;                          // scaled
  DrawnFont font;                           // scaled
  std::string text;                         // valid UTF-8
};

struct WindowLayout {
  ui::Size client;
  std::vector<DrawnControl> controls;
};

// The window at a screen resolution (pixels per inch, not positive for the design's 96).
// textHeight measures the text height of a font at a pixel height, for the scaling rule.
WindowLayout MakeLayout(double pixelsPerInch,
                        const std::function<int(const DrawnFont&)>& textHeight);

// The families a font of the design maps to here: the design's own first, then the nearest
// that a Debian desktop has. Tahoma is a narrowed Verdana, and DejaVu Sans is Verdana's
// design (Bitstream Vera), so its condensed cut is the closest stand-in; "Small Fonts" (a
// Windows bitmap face for tiny text) falls back the same way.
std::string FontFamilies(std::string_view designFamily);

}  // namespace tavrel::platform::gtk
