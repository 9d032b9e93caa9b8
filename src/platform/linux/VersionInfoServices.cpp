// The version-information calls of a system that keeps no version resource in its
// executables: the running program's block is built from the store the build wrote
// (TavrelVersion.h, from the same source as the Windows resource), and the queries walk
// that block. Every other file has no block.

#include <algorithm>
#include <cctype>
#include <cstring>

#include "TavrelVersion.h"
#include "platform/Platform.h"
#include "platform/linux/ModulePath.h"
#include "version/VersionInfoUnit.h"

namespace tavrel::platform {

// Here the module is the executable itself, so its path is the one IsOwnFile compares against.
std::string ModuleFilePath() { return ExecutablePath(); }

namespace {

constexpr std::uint32_t kFixedSignature = 0xFEEF04BD;
constexpr std::uint32_t kFixedStructVersion = 0x00010000;
// The translation word follows the fixed record, and the strings begin after that single 4-byte
// word.
constexpr std::size_t kTranslationOffset = kFixedFileInfoSize;
constexpr std::size_t kStringsOffset = kTranslationOffset + 4;

// Appends the word least significant byte first: 0x01020304 is written as 04 03 02 01.
void PutWord32(std::vector<std::byte>& block, std::uint32_t word) {
  for (int shift = 0; shift < 32; shift += 8) block.push_back(std::byte(word >> shift & 0xFF));
}

// Each text ends in a NUL, which is what TextAt splits the entries on.
void PutText(std::vector<std::byte>& block, std::string_view text) {
  for (const char c : text) block.push_back(static_cast<std::byte>(c));
  block.push_back(std::byte{0});
}

// The fixed record, the translation pair, then every entry as name NUL value NUL.
std::vector<std::byte> StoreBlock() {
  using namespace version;
  std::vector<std::byte> block;
  const std::uint32_t ms = std::uint32_t{kFileVersion[0]} << 16 | kFileVersion[1];
  const std::uint32_t ls = std::uint32_t{kFileVersion[2]} << 16 | kFileVersion[3];
  // The same ms/ls pair is written twice, and the last two words are always zero.
  for (const std::uint32_t word :
       {kFixedSignature, kFixedStructVersion, ms, ls, ms, ls, kFileFlagsMask, kFileFlags, kFileOs,
        kFileType, kFileSubtype, std::uint32_t{0}, std::uint32_t{0}}) {
    PutWord32(block, word);
  }
  // Code page in the high half, language in the low half.
  PutWord32(block, std::uint32_t{kCodePage} << 16 | kLanguage);
  for (const auto& [name, value] : kStrings) {
    PutText(block, name);
    PutText(block, value);
  }
  return block;
}

// Key and entry names compare without regard to case, as the Windows query does.
bool SameName(std::string_view a, std::string_view b) {
  // The four-iterator std::equal also demands equal lengths, so a prefix of a name never matches.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// The NUL-terminated text at offset, or nothing when the block ends first.
std::optional<std::string_view> TextAt(std::span<const std::byte> block, std::size_t offset) {
  // Needs offset below the block size, or the memchr length wraps around; the query loop checks
  // both offsets before calling.
  const auto* begin = reinterpret_cast<const char*>(block.data()) + offset;
  const void* nul = std::memchr(begin, 0, block.size() - offset);
  if (nul == nullptr) return std::nullopt;
  return std::string_view(begin, static_cast<std::size_t>(static_cast<const char*>(nul) - begin));
}

class StoreVersionInfoServices final : public VersionInfoServices {
 public:
  VersionInfoSize GetFileVersionInfoSize(const std::string& path) const override {
    if (!IsOwnFile(path)) return {};
    // The handle part is always 0; another file gets the empty size.
    return {static_cast<std::uint32_t>(block_.size()), 0};
  }

  bool GetFileVersionInfo(const std::string& path, std::uint32_t /*handle*/,
                          std::span<std::byte> buffer) const override {
    if (!IsOwnFile(path) || buffer.empty()) return false;
    // Copies only what fits: a short buffer gets a cut-off block and still true, and later queries
    // then find fewer entries or none.
    std::copy_n(block_.begin(), std::min(buffer.size(), block_.size()), buffer.begin());
    return true;
  }

  std::optional<std::span<const std::byte>> VerQueryValue(
      std::span<std::byte> writable, const std::string& queryPath) const override {
    const std::span<const std::byte> block(writable);
    // A block too short for the fixed record and the translation answers no query.
    if (block.size() < kStringsOffset) return std::nullopt;
    // The root path compares exactly; the other paths compare through SameName.
    if (queryPath == "\\") return block.subspan(0, kFixedFileInfoSize);
    if (SameName(queryPath, "\\VarFileInfo\\Translation")) {
      return block.subspan(kTranslationOffset, 4);
    }
    constexpr std::string_view kTable = "\\StringFileInfo\\";
    const std::string_view path(queryPath);
    if (path.size() < kTable.size() || !SameName(path.substr(0, kTable.size()), kTable)) {
      return std::nullopt;
    }
    // For "\StringFileInfo\<key>\FileVersion", rest is "<key>\FileVersion"; the key must match
    // kTranslationKey, and name becomes "FileVersion".
    const std::string_view rest = path.substr(kTable.size());
    const std::size_t slash = rest.find('\\');
    if (slash == std::string_view::npos ||
        !SameName(rest.substr(0, slash), version::kTranslationKey)) {
      return std::nullopt;
    }
    const std::string_view name = rest.substr(slash + 1);
    // Walks name/value pairs, stopping at the first name or value that has no terminator before
    // the block ends.
    for (std::size_t offset = kStringsOffset; offset < block.size();) {
      const auto entry = TextAt(block, offset);
      if (!entry) break;
      const std::size_t valueOffset = offset + entry->size() + 1;
      if (valueOffset >= block.size()) break;
      const auto value = TextAt(block, valueOffset);
      if (!value) break;
      // The span includes the value's NUL, so its size is the text length plus one.
      if (SameName(*entry, name)) return block.subspan(valueOffset, value->size() + 1);
      offset = valueOffset + value->size() + 1;
    }
    return std::nullopt;
  }

 private:
  static bool IsOwnFile(const std::string& path) {
    try {
      // ExecutablePath may throw; any std::exception counts as another file.
      return !path.empty() && path == ExecutablePath();
    } catch (const std::exception&) {
      return false;
    }
  }

  std::vector<std::byte> block_ = StoreBlock();
};

}  // namespace

const VersionInfoServices& SystemVersionInfoServices() {
  // One instance for the process, built on the first call and holding the block from then on.
  static const StoreVersionInfoServices services;
  return services;
}

}  // namespace tavrel::platform
