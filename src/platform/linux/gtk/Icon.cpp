/*
 * Decodes the icon file built into the module into GDK images. DecodeIcon checks the directory
 * header and reads each 16-byte entry's size and offset. It passes that slice to DecodeBitmap and
 * keeps only the images that decode, widest first. DecodeBitmap accepts only uncompressed 32-bit
 * bitmaps and copies their rows top-down into RGBA. ProgramIcon decodes the embedded bytes once
 * and returns that same list on every call.
 */
#include "platform/linux/gtk/Icon.h"

#include <algorithm>

namespace tavrel::platform::gtk {

// The bytes of src/resources/Tavrel.ico (generated at build time).
extern const unsigned char kTavrelIco[];
extern const std::size_t kTavrelIcoSize;

namespace {

// Little-endian read of width bytes at at: bytes 10 00 at width 2 give 16. The caller checks the
// bounds.
std::uint32_t Little(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | bytes[at + i];
  return value;
}

// One image of the directory: a BITMAPINFOHEADER of 32 bits per pixel, no compression,
// rows bottom-up in BGRA, twice the height (colour rows, then the unused AND mask).
GObjectPtr<GdkPixbuf> DecodeBitmap(std::span<const std::uint8_t> image) {
  constexpr std::size_t kHeaderSize = 40;
  // The header size field also marks where the pixels start, so a value under 40 would point back
  // into the header.
  if (image.size() < kHeaderSize || Little(image, 0, 4) < kHeaderSize) return {};
  const auto width = static_cast<std::int32_t>(Little(image, 4, 4));
  const auto doubledHeight = static_cast<std::int32_t>(Little(image, 8, 4));
  const std::uint32_t bitCount = Little(image, 14, 2);
  const std::uint32_t compression = Little(image, 16, 4);
  if (bitCount != 32 || compression != 0) return {};
  if (width <= 0 || width > 256 || doubledHeight <= 0 || doubledHeight > 512) return {};
  // The height field counts colour and mask rows: a 32x32 image stores 64 and gives a height of
  // 32.
  const int height = doubledHeight / 2;
  const std::size_t pixels = Little(image, 0, 4);
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  // Only the colour rows must fit after the header; the mask rows after them are never read.
  if (pixels > image.size() ||
      image.size() - pixels < rowBytes * static_cast<std::size_t>(height)) {
    return {};
  }
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height));
  if (!pixbuf) return {};
  guchar* target = gdk_pixbuf_get_pixels(pixbuf.get());
  // Rows may be padded past width*4, so each target row is addressed by the stride.
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* source =
        image.data() + pixels + rowBytes * static_cast<std::size_t>(height - 1 - y);
    guchar* row = target + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      // BGRA to RGBA: blue and red swap, green and alpha stay.
      row[x * 4 + 0] = source[x * 4 + 2];
      row[x * 4 + 1] = source[x * 4 + 1];
      row[x * 4 + 2] = source[x * 4 + 0];
      row[x * 4 + 3] = source[x * 4 + 3];
    }
  }
  return pixbuf;
}

}  // namespace

std::vector<GObjectPtr<GdkPixbuf>> DecodeIcon(std::span<const std::uint8_t> file) {
  std::vector<GObjectPtr<GdkPixbuf>> images;
  constexpr std::size_t kDirectorySize = 6;
  constexpr std::size_t kEntrySize = 16;
  // Reserved word 0 and type 1 mark an icon file; anything else gives no images.
  if (file.size() < kDirectorySize || Little(file, 0, 2) != 0 || Little(file, 2, 2) != 1) {
    return images;
  }
  const std::size_t count = Little(file, 4, 2);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = kDirectorySize + i * kEntrySize;
    // A count larger than the entries present stops at the file's end.
    if (entry + kEntrySize > file.size()) break;
    const std::size_t size = Little(file, entry + 8, 4);
    const std::size_t offset = Little(file, entry + 12, 4);
    // Compared as a subtraction so that offset plus size cannot overflow.
    if (offset > file.size() || size > file.size() - offset) continue;
    if (GObjectPtr<GdkPixbuf> image = DecodeBitmap(file.subspan(offset, size))) {
      images.push_back(std::move(image));
    }
  }
  // The stable sort keeps directory order among images of the same width.
  std::stable_sort(images.begin(), images.end(), [](const auto& a, const auto& b) {
    return gdk_pixbuf_get_width(a.get()) > gdk_pixbuf_get_width(b.get());
  });
  return images;
}

const std::vector<GObjectPtr<GdkPixbuf>>& ProgramIcon() {
  static const std::vector<GObjectPtr<GdkPixbuf>> icon =
      DecodeIcon(std::span<const std::uint8_t>(kTavrelIco, kTavrelIcoSize));
  return icon;
}

}  // namespace tavrel::platform::gtk
