/*
 * Reads a file's version block once, at construction, through the injected services into
 * BlockData, and answers every query by handing that buffer to VerQueryValue. TranslationKey feeds
 * the query path of StringValue, and FixedInfo feeds FileVersionWords and FileVersionText.
 * ExeVersionInfoScope publishes one instance through the global pointer and puts back the previous
 * pointer when destroyed.
 */
#include "version/VersionInfoUnit.h"

#include <cstdio>

namespace tavrel {

const TVersionInfo* ExeVersionInfo = nullptr;

namespace {

constexpr char kTranslationPath[] = "\\VarFileInfo\\Translation";
constexpr char kFixedInfoPath[] = "\\";
constexpr char kStringTablePath[] = "\\StringFileInfo\\";

// The block stores its numbers little-endian whatever the machine; never cast a struct
// over it.
std::uint32_t Word32(std::span<const std::byte> bytes, std::size_t offset) {
  // Callers must guarantee offset + 4 bytes: TranslationEntry checks 4, FixedInfo checks 52.
  return std::to_integer<std::uint32_t>(bytes[offset]) |
         std::to_integer<std::uint32_t>(bytes[offset + 1]) << 8 |
         std::to_integer<std::uint32_t>(bytes[offset + 2]) << 16 |
         std::to_integer<std::uint32_t>(bytes[offset + 3]) << 24;
}

}  // namespace

TVersionInfo::TVersionInfo(std::string filePath, const VersionInfoServices& services)
    : services_(services), FilePath(std::move(filePath)) {
  ReadBlock();
}

void TVersionInfo::ReadBlock() {
  // Cleared first, so a repeated read that fails leaves the block unloaded.
  BlockLoaded = false;
  const VersionInfoSize size = services_.GetFileVersionInfoSize(FilePath);
  BlockSize = size.size;
  BlockHandle = size.handle;
  if (BlockSize == 0) return;
  BlockData.assign(BlockSize, std::byte{0});  // std::bad_alloc leaves BlockLoaded false
  // The handle from the size query goes back unchanged.
  BlockLoaded = services_.GetFileVersionInfo(FilePath, BlockHandle, BlockData);
}

std::optional<std::span<const std::byte>> TVersionInfo::Query(const std::string& queryPath) const {
  if (!BlockLoaded) return std::nullopt;
  // BlockData is mutable, so const queries can pass the writable span the system may convert in
  // place.
  return services_.VerQueryValue(BlockData, queryPath);
}

std::optional<TranslationPair> TVersionInfo::TranslationEntry() const {
  const auto value = Query(kTranslationPath);
  if (!value || value->size() < 4) return std::nullopt;
  const std::uint32_t word = Word32(*value, 0);
  // The low half is the language, the high half the code page: bytes 09 08 E4 04 give 0x0809 and
  // 0x04E4, so the key is "080904E4".
  return TranslationPair{static_cast<std::uint16_t>(word & 0xFFFF),
                         static_cast<std::uint16_t>(word >> 16)};
}

std::string TVersionInfo::TranslationKey() const {
  const auto pair = TranslationEntry();
  if (!pair) return {};
  // Eight digits plus the terminating NUL.
  char key[9] = {};
  std::snprintf(key, sizeof key, "%04X%04X", static_cast<unsigned>(pair->language),
                static_cast<unsigned>(pair->codePage));
  return key;
}

std::optional<FixedFileInfo> TVersionInfo::FixedInfo() const {
  const auto value = Query(kFixedInfoPath);
  if (!value || value->size() < kFixedFileInfoSize) return std::nullopt;
  // Field i is the 32-bit word at byte i * 4, in record order.
  const auto at = [&](std::size_t index) { return Word32(*value, index * 4); };
  return FixedFileInfo{at(0), at(1), at(2), at(3),  at(4),  at(5), at(6),
                       at(7), at(8), at(9), at(10), at(11), at(12)};
}

std::pair<std::uint32_t, std::uint32_t> TVersionInfo::FileVersionWords() const {
  const auto fixed = FixedInfo();
  if (!fixed) return {0, 0};
  return {fixed->dwFileVersionMS, fixed->dwFileVersionLS};
}

std::string TVersionInfo::StringValue(const std::string& name) const {
  if (!BlockLoaded) return {};
  const std::string queryPath = kStringTablePath + TranslationKey() + "\\" + name;
  // A longer path has no room in the query buffer; no entry of ours comes near it.
  if (queryPath.size() > kMaxQueryPathLength) return {};
  const auto value = Query(queryPath);
  if (!value) return {};
  // Up to the first NUL, and never past the value the query delivered.
  std::string text;
  // A value of "1.0\0xx" yields "1.0"; a value without a NUL is taken whole.
  for (const std::byte b : *value) {
    if (b == std::byte{0}) break;
    text.push_back(static_cast<char>(b));
  }
  return text;
}

std::string TVersionInfo::FileVersionText() const {
  const auto [ms, ls] = FileVersionWords();
  return FormatFileVersion(ms, ls);
}

std::string FormatFileVersion(std::uint32_t ms, std::uint32_t ls) {
  char text[48] = {};
  // ms 0x00010000 and ls 0x00020015 give "1.0.2 (Build 21)".
  std::snprintf(text, sizeof text, "%u.%u.%u (Build %u)", static_cast<unsigned>(ms >> 16),
                static_cast<unsigned>(ms & 0xFFFF), static_cast<unsigned>(ls >> 16),
                static_cast<unsigned>(ls & 0xFFFF));
  return text;
}

ExeVersionInfoScope::ExeVersionInfoScope(std::string moduleFilePath,
                                         const VersionInfoServices& services)
    : info_(std::make_unique<TVersionInfo>(std::move(moduleFilePath), services)),
      previous_(ExeVersionInfo) {
  // previous_ was captured before this assignment, so the destructor can restore it.
  ExeVersionInfo = info_.get();
}

// Nested scopes restore correctly only when destroyed in reverse order of creation.
ExeVersionInfoScope::~ExeVersionInfoScope() { ExeVersionInfo = previous_; }

}  // namespace tavrel
