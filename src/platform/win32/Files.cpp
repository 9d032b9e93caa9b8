// The two file accesses of a run: reading the server list whole, and rewriting the log
// so that neither a failure nor a second run at the same moment loses what it held.

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

#include "platform/win32/Win32Platform.h"
#include "platform/win32/Win32Util.h"

namespace tavrel::platform {
namespace {

[[noreturn]] void ThrowFileError(const char* what, const std::string& path, DWORD error) {
  throw std::runtime_error(std::string(what) + " \"" + path + "\". " + SystemErrorText(error));
}

// The name joined with the current directory (a full name stays as it is).
std::string FullPathName(const std::string& name) {
  const DWORD needed = ::GetFullPathNameA(name.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return name;
  std::string path(needed, '\0');
  const DWORD length = ::GetFullPathNameA(name.c_str(), needed, path.data(), nullptr);
  if (length == 0 || length >= needed) return name;
  path.resize(length);
  return path;
}

// Readers may share the file; a writer may not, so no half-written text is read.
FileHandle OpenForReading(const std::string& path) {
  return FileHandle(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::string ReadToEnd(HANDLE file, const std::string& path) {
  std::string content;
  std::array<char, 64 * 1024> chunk;
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr)) {
      ThrowFileError("Cannot read file", path, ::GetLastError());
    }
    if (got == 0) return content;
    content.append(chunk.data(), got);
  }
}

// The lock every run takes before it touches a log: a file beside it that only one
// handle can have open. The system deletes it when the handle goes, even when the
// process dies, so a crash never leaves a stale lock behind.
FileHandle LockFile(const std::string& path, DWORD waitMs) {
  const std::string lockPath = path + ".lock";
  const ULONGLONG deadline = ::GetTickCount64() + waitMs;
  for (;;) {
    FileHandle lock(::CreateFileA(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                                  nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (lock) return lock;
    const DWORD error = ::GetLastError();
    // Another run holds it, or its lock is being deleted right now (which also reads as
    // access denied). A folder that may not be written gives access denied with no lock
    // file there at all: nothing to wait for.
    const bool busy = error == ERROR_SHARING_VIOLATION ||
                      (error == ERROR_ACCESS_DENIED &&
                       (::GetFileAttributesA(lockPath.c_str()) != INVALID_FILE_ATTRIBUTES ||
                        ::GetLastError() == ERROR_ACCESS_DENIED));
    if (!busy || ::GetTickCount64() >= deadline) ThrowFileError("Cannot lock file", path, error);
    ::Sleep(50);
  }
}

// The whole content, or empty text when there is no such file yet.
std::string ReadExisting(const std::string& path) {
  const FileHandle file = OpenForReading(path);
  if (!file) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return {};
    ThrowFileError("Cannot open file", path, error);
  }
  return ReadToEnd(file.get(), path);
}

// The new content is written beside the file and only then put in its place, so the
// file holds either its old content or the whole new one. Deleted unless moved.
class TempFile {
 public:
  explicit TempFile(std::string path)
      : path_(std::move(path)),
        file_(::CreateFileA(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {
    if (!file_) ThrowFileError("Cannot create file", path_, ::GetLastError());
  }
  ~TempFile() {
    file_.reset();
    if (!moved_) ::DeleteFileA(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  void Write(std::string_view bytes) {
    while (!bytes.empty()) {
      const auto count = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
      DWORD written = 0;
      if (!::WriteFile(file_.get(), bytes.data(), count, &written, nullptr) || written == 0) {
        ThrowFileError("Cannot write file", path_, ::GetLastError());
      }
      bytes.remove_prefix(written);
    }
    if (!::FlushFileBuffers(file_.get()))
      ThrowFileError("Cannot write file", path_, ::GetLastError());
  }

  void MoveTo(const std::string& target) {
    file_.reset();
    if (!::MoveFileExA(path_.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      ThrowFileError("Cannot replace file", target, ::GetLastError());
    }
    moved_ = true;
  }

 private:
  std::string path_;
  FileHandle file_;
  bool moved_ = false;
};

}  // namespace

std::string ReadTextFile(const std::string& name) {
  const FileHandle file = OpenForReading(name);
  if (!file) {
    const DWORD error = ::GetLastError();
    ThrowFileError("Cannot open file", FullPathName(name), error);
  }
  return ReadToEnd(file.get(), FullPathName(name));
}

void RewriteFile(const std::string& path,
                 const std::function<std::string(std::string_view existing)>& build,
                 DWORD lockWaitMs) {
  const FileHandle lock = LockFile(path, lockWaitMs);

  // MoveFileExA might replace a read-only file on some systems; the user's protection
  // must hold on all of them.
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    ThrowFileError("Cannot write file", path, ERROR_ACCESS_DENIED);
  }

  const std::string existing = ReadExisting(path);
  const std::string content = build(existing);

  TempFile temp(path + ".tmp");
  temp.Write(content);
  temp.MoveTo(path);
}

}  // namespace tavrel::platform
