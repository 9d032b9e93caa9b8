#pragma once
// The program's texts as GTK takes them.

#include <string>

namespace tavrel::platform::gtk {

// Valid UTF-8 for Pango (bytes that are not become U+FFFD), every CR LF or lone CR made
// one line feed.
std::string DisplayText(const std::string& text);

}  // namespace tavrel::platform::gtk
