#pragma once
// What the fuzz targets share: a failed property stops the run with a message, which
// libFuzzer reports as a crash and saves the input for.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::fuzz {

inline void Require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The text cut at every occurrence of the separator byte.
inline std::vector<std::string> SplitAt(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Lines as the rules define them, written apart from the program's own splitter: the text
// ends at the first zero byte; after a line's text one CR, then one LF, are its break; the
// last line needs none.
inline std::vector<std::string> ReferenceLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;  // a line has begun that is not finished yet
  std::size_t i = 0;
  while (i < text.size() && text[i] != '\0') {
    const char c = text[i++];
    if (c != '\r' && c != '\n') {
      line += c;
      open = true;
      continue;
    }
    if (c == '\r' && i < text.size() && text[i] == '\n') ++i;
    lines.push_back(line);
    line.clear();
    open = false;
  }
  if (open) lines.push_back(line);
  return lines;
}

}  // namespace tavrel::fuzz
