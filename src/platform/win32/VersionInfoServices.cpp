// The version-information calls of version.dll, on the file's own resource.

#include <windows.h>
#include <winver.h>

#include <algorithm>

#include "platform/Platform.h"
#include "platform/win32/Win32Platform.h"

namespace tavrel::platform {

namespace {

class Win32VersionInfoServices final : public VersionInfoServices {
 public:
  VersionInfoSize GetFileVersionInfoSize(const std::string& path) const override {
    DWORD handle = 0;
    const DWORD size = ::GetFileVersionInfoSizeA(path.c_str(), &handle);
    return {size, handle};
  }

  bool GetFileVersionInfo(const std::string& path, std::uint32_t handle,
                          std::span<std::byte> buffer) const override {
    return ::GetFileVersionInfoA(path.c_str(), handle, static_cast<DWORD>(buffer.size()),
                                 buffer.data()) != 0;
  }

  std::optional<std::span<const std::byte>> VerQueryValue(
      std::span<std::byte> block, const std::string& queryPath) const override {
    void* value = nullptr;
    UINT length = 0;
    if (!::VerQueryValueA(block.data(), queryPath.c_str(), &value, &length) || value == nullptr) {
      return std::nullopt;
    }
    // The value must lie inside the block; the length counts bytes of binary values and
    // characters (with the NUL) of text, which in this code page are bytes too.
    const auto* begin = static_cast<const std::byte*>(value);
    const auto* end = block.data() + block.size();
    if (begin < block.data() || begin > end) return std::nullopt;
    const auto available = static_cast<std::size_t>(end - begin);
    return std::span<const std::byte>(begin, std::min<std::size_t>(length, available));
  }
};

}  // namespace

const VersionInfoServices& SystemVersionInfoServices() {
  static const Win32VersionInfoServices services;
  return services;
}

}  // namespace tavrel::platform
