// The two file accesses of a run: reading the server list whole, and rewriting the log
// so that neither a failure nor a second run at the same moment loses what it held.
// Paths arrive as UTF-8 and go to the wide-character calls (see WidePath.h).

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/TemporaryName.h"
#include "platform/win32/WidePath.h"
#include "platform/win32/Win32Platform.h"
#include "platform/win32/Win32Util.h"

namespace tavrel::platform {
namespace {

[[noreturn]] void ThrowFileError(const char* what, const std::wstring& path, DWORD error) {
  throw std::runtime_error(std::string(what) + " \"" + ShownPath(path) + "\". " +
                           SystemErrorText(error));
}

// Readers may share the file; a writer may not, so no half-written text is read.
FileHandle OpenForReading(const std::wstring& path) {
  return FileHandle(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::string ReadToEnd(HANDLE file, const std::wstring& path) {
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

void WriteAll(HANDLE file, std::string_view bytes, const std::wstring& path) {
  while (!bytes.empty()) {
    const auto count = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), count, &written, nullptr) || written == 0) {
      ThrowFileError("Cannot write file", path, ::GetLastError());
    }
    bytes.remove_prefix(written);
  }
  if (!::FlushFileBuffers(file)) ThrowFileError("Cannot write file", path, ::GetLastError());
}

// The path the system itself gives an open file or folder: links and junctions
// followed, short names made long, the letters' case as stored.
std::wstring FinalPathOf(HANDLE handle) {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD length = ::GetFinalPathNameByHandleW(
        handle, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
    if (length == 0) return {};
    if (length < buffer.size()) return std::wstring(buffer.data(), length);
    buffer.resize(length + 1);
  }
  return {};
}

FileHandle OpenForQuery(const std::wstring& path) {
  // No access to the content and every sharing mode: never in anyone's way. Backup
  // semantics open folders too.
  return FileHandle(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// A file as its folder and its name in that folder.
struct FileLocation {
  std::wstring folder;
  std::wstring name;
  std::wstring Path() const { return folder + L"\\" + name; }
};

FileLocation Split(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return {L".", path};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

// Where the log's bytes really live, spelled the same way by every run whatever path it
// was started by: a symbolic link to the log is followed (the new copy is made beside
// the file it leads to, and the link stays), and the folder is the system's own
// spelling of it. A path the system cannot say more of is used as it is.
FileLocation ResolveLog(const std::wstring& path) {
  if (const FileHandle file = OpenForQuery(path)) {
    if (std::wstring final = FinalPathOf(file.get()); !final.empty()) return Split(final);
  }
  FileLocation location = Split(path);
  if (const FileHandle folder = OpenForQuery(location.folder)) {
    if (std::wstring final = FinalPathOf(folder.get()); !final.empty()) location.folder = final;
  }
  return location;
}

std::uint64_t Fnv1a(std::wstring_view text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const wchar_t c : text) {
    for (int shift = 0; shift < 16; shift += 8) {
      hash ^= static_cast<std::uint8_t>(static_cast<std::uint16_t>(c) >> shift);
      hash *= 1099511628211ull;
    }
  }
  return hash;
}

std::wstring LockNameOf(const FileLocation& log) {
  // File names are compared without regard to case.
  std::wstring key = log.Path();
  if (!key.empty()) ::CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
  wchar_t hex[17] = {};
  const std::uint64_t hash = Fnv1a(key);
  for (int i = 0; i < 16; ++i) hex[i] = L"0123456789abcdef"[(hash >> (60 - 4 * i)) & 0xF];
  // Global: a run of a scheduled task and a run on the user's desktop sit in different
  // sessions and must still meet at the same lock.
  return L"Global\\Tavrel.log-" + std::wstring(hex);
}

// The lock every run takes before it touches a log: a mutex named after the log's full
// path, so nothing is left beside the log. The system releases it when its holder dies
// (an abandoned mutex is taken over), so a crash never leaves a stale lock behind.
class NamedLock {
 public:
  NamedLock(const std::wstring& name, const std::wstring& path, DWORD waitMs) {
    const ULONGLONG deadline = ::GetTickCount64() + waitMs;
    for (;;) {
      mutex_.reset(::CreateMutexW(nullptr, FALSE, name.c_str()));
      if (mutex_) break;
      const DWORD error = ::GetLastError();
      // A mutex another user's run made and holds right now: wait as for any holder.
      if (error != ERROR_ACCESS_DENIED || ::GetTickCount64() >= deadline) {
        ThrowFileError("Cannot lock file", path, error);
      }
      ::Sleep(50);
    }
    const ULONGLONG now = ::GetTickCount64();
    const DWORD left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
    const DWORD result = ::WaitForSingleObject(mutex_.get(), left);
    // Abandoned: its holder died; what it left is cleaned up under the lock.
    if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED) {
      ThrowFileError("Cannot lock file", path,
                     result == WAIT_TIMEOUT ? ERROR_TIMEOUT : ::GetLastError());
    }
  }
  ~NamedLock() { ::ReleaseMutex(mutex_.get()); }
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;

 private:
  KernelHandle mutex_;
};

// Runs that hold the lock have all finished with their copies, so a copy still there was
// left by a run that was killed. Only plain files named exactly as TemporaryFileName
// names them for this log are deleted.
void RemoveLeftoverCopies(const FileLocation& log) {
  const std::string logName = Utf8FromWide(log.name);
  const std::wstring pattern = log.folder + L"\\" + log.name + WideFromUtf8(kTemporaryInfix) + L"*";
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return;
  std::vector<std::wstring> leftovers;
  do {
    const bool plain =
        (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    if (plain && IsTemporaryFileName(Utf8FromWide(found.cFileName), logName)) {
      leftovers.emplace_back(found.cFileName);
    }
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  for (const std::wstring& name : leftovers) {
    ::DeleteFileW((log.folder + L"\\" + name).c_str());  // best effort
  }
}

// The whole content, or empty text when there is no such file yet.
std::string ReadExisting(const std::wstring& path) {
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
  explicit TempFile(const FileLocation& log) {
    const std::string logName = Utf8FromWide(log.name);
    for (int attempt = 0; attempt < 100 && !file_; ++attempt) {
      const unsigned long long seed =
          (static_cast<unsigned long long>(RandomSeed()) << 16) ^ ::GetTickCount64() ^ attempt;
      path_ =
          log.folder + L"\\" +
          WideFromUtf8(TemporaryFileName(logName, ::GetCurrentProcessId(), TemporaryLetters(seed)));
      // CREATE_NEW: whatever already has the name, a link included, is never opened.
      file_.reset(::CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!file_ && ::GetLastError() != ERROR_FILE_EXISTS) {
        ThrowFileError("Cannot create file", path_, ::GetLastError());
      }
    }
    if (!file_) ThrowFileError("Cannot create file", path_, ERROR_FILE_EXISTS);
  }
  ~TempFile() {
    file_.reset();
    if (!moved_) ::DeleteFileW(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  void Write(std::string_view bytes) { WriteAll(file_.get(), bytes, path_); }

  // True once the copy is in place; false with the system's error when the target may
  // not be replaced.
  bool MoveTo(const std::wstring& target, DWORD& error) {
    file_.reset();
    if (!::MoveFileExW(path_.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      error = ::GetLastError();
      return false;
    }
    moved_ = true;
    return true;
  }

 private:
  std::wstring path_;
  FileHandle file_;
  bool moved_ = false;
};

// Another program (a log viewer, a virus scanner) holds the log open without letting it
// be deleted, so it cannot be replaced; it may still be written. The new content is the
// old one plus the new entries, so appending the entries gives the same file. A failed
// append is cut off again, so the file keeps exactly its old content.
void AppendInPlace(const std::wstring& path, std::string_view old, std::string_view added) {
  const FileHandle file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) ThrowFileError("Cannot write file", path, ::GetLastError());
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.get(), &size))
    ThrowFileError("Cannot read file", path, ::GetLastError());
  // Someone else wrote to it since it was read: appending would not give the new content.
  if (static_cast<unsigned long long>(size.QuadPart) != old.size()) {
    ThrowFileError("Cannot write file", path, ERROR_SHARING_VIOLATION);
  }
  LARGE_INTEGER end{};
  end.QuadPart = size.QuadPart;
  if (!::SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN)) {
    ThrowFileError("Cannot write file", path, ::GetLastError());
  }
  try {
    WriteAll(file.get(), added, path);
  } catch (...) {
    ::SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN);
    ::SetEndOfFile(file.get());
    ::FlushFileBuffers(file.get());
    throw;
  }
}

}  // namespace

std::wstring RewriteLockName(const std::string& path) {
  return LockNameOf(ResolveLog(WideFullPath(path)));
}

std::string ReadTextFile(const std::string& name) {
  const std::wstring path = WideFullPath(name);
  const FileHandle file = OpenForReading(path);
  if (!file) ThrowFileError("Cannot open file", path, ::GetLastError());
  return ReadToEnd(file.get(), path);
}

void RewriteFile(const std::string& path,
                 const std::function<std::string(std::string_view existing)>& build,
                 DWORD lockWaitMs) {
  const FileLocation log = ResolveLog(WideFullPath(path));
  const std::wstring target = log.Path();
  const NamedLock lock(LockNameOf(log), target, lockWaitMs);
  RemoveLeftoverCopies(log);

  // MoveFileEx might replace a read-only file on some systems; the user's protection
  // must hold on all of them.
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    ThrowFileError("Cannot write file", target, ERROR_ACCESS_DENIED);
  }

  const std::string existing = ReadExisting(target);
  // Made before build is called: a folder that may not be written fails here.
  TempFile temp(log);
  const std::string content = build(existing);
  temp.Write(content);
  DWORD error = ERROR_SUCCESS;
  if (temp.MoveTo(target, error)) return;
  const bool held = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
  const bool appended = content.size() >= existing.size() &&
                        std::string_view(content).substr(0, existing.size()) == existing;
  if (!held || !appended || attributes == INVALID_FILE_ATTRIBUTES) {
    ThrowFileError("Cannot replace file", target, error);
  }
  AppendInPlace(target, existing, std::string_view(content).substr(existing.size()));
}

}  // namespace tavrel::platform
