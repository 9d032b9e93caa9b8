/*
 * Makes any text fit for display: line ends become single line feeds, then GLib makes the bytes
 * valid UTF-8.
 */
#include "platform/linux/gtk/Text.h"

#include <glib.h>

namespace tavrel::platform::gtk {

std::string DisplayText(const std::string& text) {
  std::string lines;
  lines.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      lines += '\n';
      // A CR LF pair yields one feed, so "a\r\nb" becomes "a\nb".
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      lines += text[i];
    }
  }
  gchar* valid = g_utf8_make_valid(lines.data(), static_cast<gssize>(lines.size()));
  std::string result(valid);
  g_free(valid);
  return result;
}

}  // namespace tavrel::platform::gtk
