#pragma once
// The name of the temporary copy a log rewrite writes before it swaps it in, on every
// system: "<log name>.tmp-<process id>-<six letters or digits>", in the log's own folder.
// The fixed shape lets the next run that holds the log's lock recognise a copy a killed
// run left behind, and remove it without ever touching a file of anyone else's.

#include <string>
#include <string_view>

namespace tavrel::platform {

inline constexpr std::string_view kTemporaryInfix = ".tmp-";
inline constexpr std::string_view kTemporaryLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
inline constexpr std::size_t kTemporaryRandomLength = 6;

// random: kTemporaryRandomLength characters of kTemporaryLetters.
inline std::string TemporaryFileName(std::string_view name, unsigned long pid,
                                     std::string_view random) {
  return std::string(name) + std::string(kTemporaryInfix) + std::to_string(pid) + "-" +
         std::string(random);
}

// kTemporaryRandomLength letters of kTemporaryLetters, chosen by the bytes of seed.
inline std::string TemporaryLetters(unsigned long long seed) {
  std::string letters;
  for (std::size_t i = 0; i < kTemporaryRandomLength; ++i) {
    letters += kTemporaryLetters[seed % kTemporaryLetters.size()];
    seed /= kTemporaryLetters.size();
  }
  return letters;
}

// True for exactly the names TemporaryFileName gives for this name.
inline bool IsTemporaryFileName(std::string_view entry, std::string_view name) {
  if (entry.size() <= name.size() + kTemporaryInfix.size() ||
      entry.substr(0, name.size()) != name ||
      entry.substr(name.size(), kTemporaryInfix.size()) != kTemporaryInfix) {
    return false;
  }
  std::string_view rest = entry.substr(name.size() + kTemporaryInfix.size());
  const std::size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string_view::npos) return false;
  for (const char c : rest.substr(0, dash)) {
    if (c < '0' || c > '9') return false;
  }
  rest.remove_prefix(dash + 1);
  if (rest.size() != kTemporaryRandomLength) return false;
  for (const char c : rest) {
    if (kTemporaryLetters.find(c) == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace tavrel::platform
