/*
 * Backs the status window's data table with name lookup, the version line, link addresses and the
 * scaling arithmetic. LayoutScale fixes its ratios once at construction. Length and Bounds pass
 * every design length through MulDivRounded with the measured text height over 13, while
 * FontHeight scales by dpi over 96. Bevel bounds are recomputed from the scaled client bottom
 * rather than read from the table.
 */
#include "ui/StatusWindowLayout.h"

#include <cstdint>
#include <stdexcept>

namespace tavrel::ui {

std::size_t ControlIndex(std::string_view name) {
  for (std::size_t i = 0; i < kControls.size(); ++i) {
    if (kControls[i].name == name) return i;
  }
  throw std::out_of_range("The status window has no control named " + std::string(name));
}

std::string VersionLine(std::string_view fileVersionText, std::string_view fileDate) {
  std::string line(kVersionPrefix);
  line.append(fileVersionText).append(" ").append(fileDate);
  return line;
}

std::string LinkAddress(std::string_view labelText) { return "http://" + std::string(labelText); }

// The product is formed in 64 bits, so a * numerator cannot overflow int. The magnitude is
// rounded, then the sign is restored: 7 * 3 / 2 gives (21 + 1) / 2 = 11, and -7 * 3 / 2 gives -11.
int MulDivRounded(int a, int numerator, int denominator) {
  if (denominator == 0) throw std::invalid_argument("Scaling by a zero denominator");
  const std::int64_t product = std::int64_t{a} * numerator;
  const bool negative = (product < 0) != (denominator < 0);
  const std::int64_t magnitude = product < 0 ? -product : product;
  const std::int64_t divisor = denominator < 0 ? -std::int64_t{denominator} : denominator;
  const std::int64_t rounded = (magnitude + divisor / 2) / divisor;
  return static_cast<int>(negative ? -rounded : rounded);
}

// Members are declared dpi_ first, so the later initialisers read the already corrected dpi_. A
// dpi of zero or less becomes 96. At 96, or with no measured height, the ratio is 1 / 1: dpi 120
// with height 16 turns 274 into (4384 + 6) / 13 = 337.
LayoutScale::LayoutScale(int dpi, int scaledTextHeight)
    : dpi_(dpi > 0 ? dpi : kDesignDpi),
      numerator_(dpi_ == kDesignDpi || scaledTextHeight <= 0 ? 1 : scaledTextHeight),
      denominator_(dpi_ == kDesignDpi || scaledTextHeight <= 0 ? 1 : kDesignTextHeight) {}

int LayoutScale::FontHeight(int designPixelHeight) const {
  return MulDivRounded(designPixelHeight, dpi_, kDesignDpi);
}

FontSpec LayoutScale::Font(const FontSpec& design) const {
  FontSpec scaled = design;
  scaled.pixelHeight = FontHeight(design.pixelHeight);
  return scaled;
}

int LayoutScale::Length(int designLength) const {
  return MulDivRounded(designLength, numerator_, denominator_);
}

Size LayoutScale::ClientSize() const {
  return {Length(kWindow.clientSize.width), Length(kWindow.clientSize.height)};
}

// kControls.at throws std::out_of_range for a bad index. Bevel2 comes first: bottom 141, height
// 42, top 99. Bevel1 then sits at 141 - 42 = 99 minus 52, giving top 47.
Rect LayoutScale::Bounds(std::size_t index) const {
  const ControlSpec& control = kControls.at(index);
  if (control.kind != ControlKind::Bevel) {
    const Rect& b = control.bounds;
    return {Length(b.left), Length(b.top), Length(b.width), Length(b.height)};
  }
  // Bottom-aligned: each bevel sits on the one created before it, the first on the edge.
  const Size client = ClientSize();
  int bottom = client.height;
  for (std::size_t i = 0; i < index; ++i) {
    if (kControls[i].kind == ControlKind::Bevel) bottom -= Length(kControls[i].bounds.height);
  }
  const int height = Length(control.bounds.height);
  return {0, bottom - height, client.width, height};
}

// The 10 pixel margin is not scaled.
Point CornerPlacement(const Edges& workArea, Size outerSize) {
  return {workArea.right - outerSize.width - 10, workArea.bottom - outerSize.height - 10};
}

}  // namespace tavrel::ui
