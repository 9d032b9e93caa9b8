#include "platform/linux/gtk/Layout.h"

namespace tavrel::platform::gtk {

std::string FontFamilies(const std::string& designFamily) {
  return designFamily + ",DejaVu Sans Condensed,DejaVu Sans,sans-serif";
}

WindowLayout MakeLayout(double /*pixelsPerInch*/) {
  WindowLayout layout;
  layout.caption = "Tavrel";
  layout.clientWidth = 274;
  layout.clientHeight = 141;
  return layout;
}

CornerPlace CornerPlacement(const WorkArea& area, int outerWidth, int outerHeight) {
  return {area.right - outerWidth - 10, area.bottom - outerHeight - 10};
}

}  // namespace tavrel::platform::gtk
