#pragma once
// The program's icon (the MAINICON artwork of src/resources/Tavrel.ico, built into the
// module) as GDK images.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/linux/gtk/GObjectPtr.h"

namespace tavrel::platform::gtk {

// The 32-bit images of an icon file (straight alpha, as the .ico keeps them), largest
// first. Entries of another form, and anything that does not fit in the file, are left
// out rather than read past its end.
std::vector<GObjectPtr<GdkPixbuf>> DecodeIcon(std::span<const std::uint8_t> file);

// The images of the program's own icon, largest first.
const std::vector<GObjectPtr<GdkPixbuf>>& ProgramIcon();

}  // namespace tavrel::platform::gtk
