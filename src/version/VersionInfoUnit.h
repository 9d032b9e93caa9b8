#pragma once
// The version block of a file (the Windows version-information resource) and the two
// answers the status window wants from it: the file version as display text and a named
// entry of the string table of the block's first translation. The block is read once, at
// construction; every query answers from memory.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tavrel {

// What a size query reports: the block's size in bytes (0 when the file has none or
// cannot be read) and the value to hand back unchanged to the read.
struct VersionInfoSize {
  std::uint32_t size = 0;
  std::uint32_t handle = 0;
};

// The three version-information calls of the system (GetFileVersionInfoSizeA,
// GetFileVersionInfoA, VerQueryValueA). Windows answers from the file's resource; a
// system without them answers from a store of the same values.
class VersionInfoServices {
 public:
  virtual ~VersionInfoServices() = default;
  virtual VersionInfoSize GetFileVersionInfoSize(const std::string& path) const = 0;
  // Copies the block into buffer (at most its size); true on success.
  virtual bool GetFileVersionInfo(const std::string& path, std::uint32_t handle,
                                  std::span<std::byte> buffer) const = 0;
  // The value at the query path, inside the block, or nothing when it is absent. The
  // block is writable because the system may convert text in place within it.
  virtual std::optional<std::span<const std::byte>> VerQueryValue(
      std::span<std::byte> block, const std::string& queryPath) const = 0;
};

// The first translation pair: a language identifier and a code page.
struct TranslationPair {
  std::uint16_t language = 0;
  std::uint16_t codePage = 0;
  friend bool operator==(const TranslationPair&, const TranslationPair&) = default;
};

// The fixed file information record (VS_FIXEDFILEINFO), field by field.
struct FixedFileInfo {
  std::uint32_t dwSignature = 0;
  std::uint32_t dwStrucVersion = 0;
  std::uint32_t dwFileVersionMS = 0;
  std::uint32_t dwFileVersionLS = 0;
  std::uint32_t dwProductVersionMS = 0;
  std::uint32_t dwProductVersionLS = 0;
  std::uint32_t dwFileFlagsMask = 0;
  std::uint32_t dwFileFlags = 0;
  std::uint32_t dwFileOS = 0;
  std::uint32_t dwFileType = 0;
  std::uint32_t dwFileSubtype = 0;
  std::uint32_t dwFileDateMS = 0;
  std::uint32_t dwFileDateLS = 0;
};
inline constexpr std::size_t kFixedFileInfoSize = 13 * 4;

// Query paths are limited to this many characters (without the terminating NUL).
inline constexpr std::size_t kMaxQueryPathLength = 255;

class TVersionInfo {
 public:
  // Copies the path and reads the block. An allocation failure propagates; every other
  // failure leaves the block unloaded and the queries answering empty.
  TVersionInfo(std::string filePath, const VersionInfoServices& services);
  virtual ~TVersionInfo() = default;
  TVersionInfo(const TVersionInfo&) = delete;
  TVersionInfo& operator=(const TVersionInfo&) = delete;

  void ReadBlock();
  std::optional<TranslationPair> TranslationEntry() const;
  // The first translation pair as 8 uppercase hexadecimal digits, language first
  // ("080904E4"); empty text when there is none.
  std::string TranslationKey() const;
  std::optional<FixedFileInfo> FixedInfo() const;
  // dwFileVersionMS and dwFileVersionLS; zero words when there is no fixed record.
  std::pair<std::uint32_t, std::uint32_t> FileVersionWords() const;
  // The entry of the first translation's string table up to its first NUL; empty text
  // when it cannot be found.
  std::string StringValue(const std::string& name) const;
  std::string FileVersionText() const;

  const std::string& Path() const { return FilePath; }
  bool Loaded() const { return BlockLoaded; }
  std::uint32_t Size() const { return BlockSize; }

 private:
  std::optional<std::span<const std::byte>> Query(const std::string& queryPath) const;

  const VersionInfoServices& services_;
  std::string FilePath;
  bool BlockLoaded = false;
  std::uint32_t BlockSize = 0;
  // The system may rewrite text inside the block while answering a query.
  mutable std::vector<std::byte> BlockData;
  std::uint32_t BlockHandle = 0;
};

// "%d.%d.%d (Build %d)" with major, minor (high and low half of ms) and release, build
// (high and low half of ls), each unsigned 16-bit.
std::string FormatFileVersion(std::uint32_t ms, std::uint32_t ls);

// The running executable's version block: made at start-up by ExeVersionInfoScope, gone
// at shut-down; null outside that time.
extern const TVersionInfo* ExeVersionInfo;

// Makes ExeVersionInfo for the running executable's file and destroys it again. The
// program entry holds one for the life of the program.
class ExeVersionInfoScope {
 public:
  ExeVersionInfoScope(std::string moduleFilePath, const VersionInfoServices& services);
  ~ExeVersionInfoScope();
  ExeVersionInfoScope(const ExeVersionInfoScope&) = delete;
  ExeVersionInfoScope& operator=(const ExeVersionInfoScope&) = delete;

 private:
  std::unique_ptr<TVersionInfo> info_;
  const TVersionInfo* previous_;
};

}  // namespace tavrel
