/*
 * Builds the drawn status window from the design description. MakeLayout picks the screen
 * resolution and measures the window font's scaled text height through the caller's callback. It
 * builds the final scale from both, then scales each control's bounds and label font and converts
 * each caption with DisplayText.
 */
#include "platform/linux/gtk/Layout.h"

#include <cmath>

#include "platform/linux/gtk/Text.h"

namespace tavrel::platform::gtk {
namespace {

DrawnFont FontOf(const ui::FontSpec& font) {
  return {FontFamilies(font.family), font.pixelHeight, font.bold, font.underline};
}

}  // namespace

std::string FontFamilies(std::string_view designFamily) {
  return std::string(designFamily) + ",DejaVu Sans Condensed,DejaVu Sans,sans-serif";
}

WindowLayout MakeLayout(double pixelsPerInch,
                        const std::function<int(const DrawnFont&)>& textHeight) {
  // A zero or negative resolution (the caller passes -1 without a screen) falls back to the design
  // dpi; 120.4 rounds to 120.
  const int dpi = pixelsPerInch > 0 ? static_cast<int>(std::lround(pixelsPerInch)) : ui::kDesignDpi;
  // The scaled window font's text height drives the scale; at the design resolution the
  // scale ignores it, so nothing is measured there.
  const ui::LayoutScale fontsOnly(dpi, 0);
  const int measured =
      dpi == ui::kDesignDpi ? 0 : textHeight(FontOf(fontsOnly.Font(ui::kWindow.font)));
  const ui::LayoutScale scale(dpi, measured);

  WindowLayout layout;
  layout.client = scale.ClientSize();
  for (std::size_t i = 0; i < ui::kControls.size(); ++i) {
    const ui::ControlSpec& design = ui::kControls[i];
    DrawnControl control;
    control.design = &design;
    control.bounds = scale.Bounds(i);
    // Only labels get a scaled font; bevels and images keep the empty DrawnFont.
    if (design.kind == ui::ControlKind::Label) control.font = FontOf(scale.Font(design.font));
    control.text = DisplayText(std::string(design.caption));
    layout.controls.push_back(std::move(control));
  }
  return layout;
}

}  // namespace tavrel::platform::gtk
