#include "platform/linux/Files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "platform/linux/Descriptor.h"

namespace tavrel::platform {
namespace {

constexpr std::chrono::milliseconds kLockRetryInterval{20};
constexpr mode_t kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;

[[noreturn]] void Fail(std::string_view operation, const std::string& path, int error) {
  throw std::runtime_error(std::string(operation) + " \"" + path + "\". " + ErrnoText(error));
}

std::string FullPath(const std::string& name) {
  if (!name.empty() && name.front() == '/') return name;
  std::error_code ignored;
  std::string folder = std::filesystem::current_path(ignored).string();
  if (folder.empty()) return name;
  if (folder.back() != '/') folder += '/';
  return folder + name;
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Owned by root, and writable by root alone (no group or other write bit; an access
// list that grants more shows in the group bits).
bool OwnedByRootAlone(const struct stat& status) {
  return status.st_uid == 0 && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

[[noreturn]] void Untrusted(const std::string& path) {
  throw std::runtime_error(
      "Cannot use file \"" + path +
      "\". The program runs with more rights than its caller, so it takes only a regular file "
      "owned by root and writable by nobody else, in a folder owned by root and writable by "
      "nobody else");
}

// flock with a bounded wait: a run that has died holding the lock releases it with its
// descriptors, but a run that hangs must not make every later run hang behind it.
// Returns 0, ETIMEDOUT, or the errno of a lock that cannot be taken at all.
int LockWithin(int fd, int operation, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(fd, operation | LOCK_NB) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return errno;
    if (std::chrono::steady_clock::now() >= deadline) return ETIMEDOUT;
    std::this_thread::sleep_for(kLockRetryInterval);
  }
}

std::string ReadAll(int fd, const std::string& path) {
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) Fail("Cannot read file", path, errno);
    if (count == 0) return content;
    content.append(buffer, static_cast<std::size_t>(count));
  }
}

void WriteAll(int fd, std::string_view content, const std::string& path) {
  while (!content.empty()) {
    const ssize_t count = ::write(fd, content.data(), content.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) Fail("Cannot write file", path, errno);
    if (count == 0) Fail("Cannot write file", path, ENOSPC);
    content.remove_prefix(static_cast<std::size_t>(count));
  }
}

// The mode open(..., 0644) would give a new file under this process's umask.
mode_t NewFileMode() {
  // umask can only be read by setting it; the program has one thread, so nothing can
  // create a file in between with the wrong mask.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0644 & ~mask;
}

// A temporary file that is removed unless it has been put in place.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  ~TemporaryFile() {
    if (!kept_) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  void Keep() noexcept { kept_ = true; }

 private:
  std::string path_;
  bool kept_ = false;
};

// The old file's state that the new one takes over.
struct ExistingFile {
  std::string content;
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  bool exists = false;
};

ExistingFile ReadExisting(const std::string& path) {
  ExistingFile file;
  file.mode = NewFileMode();
  // Non-blocking, so that a FIFO put in the log's place cannot stall the run at open.
  UniqueDescriptor in(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!in) {
    if (errno == ENOENT) return file;  // the first logged run
    Fail("Cannot open file", path, errno);
  }
  struct stat status {};
  if (::fstat(in.get(), &status) != 0) Fail("Cannot open file", path, errno);
  if (!S_ISREG(status.st_mode)) {
    Fail("Cannot open file", path, S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
  }
  // access() alone is not enough: it lets root through everywhere, and a log its owner
  // has made read-only must stay untouched whoever runs the program.
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
    Fail("Cannot write file", path, errno);
  }
  if ((status.st_mode & kAnyWriteBit) == 0) Fail("Cannot write file", path, EACCES);
  file.content = ReadAll(in.get(), path);
  file.mode = status.st_mode & 07777;
  file.owner = status.st_uid;
  file.group = status.st_gid;
  file.exists = true;
  return file;
}

void SyncFolder(const std::string& path) noexcept {
  // Best effort: the new content is in place already, so a failure here must not be
  // reported as a failed save.
  UniqueDescriptor folder(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder) ::fsync(folder.get());
}

}  // namespace

std::string ReadWholeFile(const std::string& name, FileTrust trust) {
  // Checked on what was opened, not on the names: the folder is opened first and the
  // file within it, so neither can be swapped between the check and the read.
  UniqueDescriptor folder;
  int at = AT_FDCWD;
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
  if (trust == FileTrust::kRootOnly) {
    folder.reset(::open(FolderOf(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) {
      const int error = errno;
      Fail("Cannot open file", FullPath(name), error);
    }
    struct stat status {};
    if (::fstat(folder.get(), &status) != 0 || !OwnedByRootAlone(status)) {
      Untrusted(FullPath(name));
    }
    at = folder.get();
    flags |= O_NOFOLLOW;  // a link's target may lie in a folder anyone can write
  }
  const auto slash = name.rfind('/');
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  // Non-blocking, so that a FIFO in the file's place cannot stall the run at open.
  UniqueDescriptor in(::openat(at, base.c_str(), flags));
  if (!in) {
    const int error = errno;  // before FullPath, which may change it
    if (trust == FileTrust::kRootOnly && error == ELOOP) Untrusted(FullPath(name));
    Fail("Cannot open file", FullPath(name), error);
  }
  struct stat status {};
  if (::fstat(in.get(), &status) != 0) Fail("Cannot open file", FullPath(name), errno);
  if (S_ISDIR(status.st_mode)) Fail("Cannot open file", FullPath(name), EISDIR);
  if (!S_ISREG(status.st_mode)) {
    throw std::runtime_error("Cannot open file \"" + FullPath(name) + "\". Not a regular file");
  }
  if (trust == FileTrust::kRootOnly && !OwnedByRootAlone(status)) Untrusted(FullPath(name));
  // Advisory only: it keeps out writers that lock too. Past the wait the file is read
  // as it is rather than not at all.
  LockWithin(in.get(), LOCK_SH, kReadLockWait);
  return ReadAll(in.get(), FullPath(name));
}

void RewriteFileSafely(const std::string& path,
                       const std::function<std::string(std::string_view existing)>& build,
                       std::chrono::milliseconds lockWait) {
  // The log itself is replaced by rename, so it cannot carry the lock; a separate lock
  // file stays in place across runs. It is never removed: removing it would let two runs
  // lock two different files.
  const std::string lockPath = path + ".lock";
  UniqueDescriptor lock(::open(lockPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644));
  if (!lock) Fail("Cannot open file", lockPath, errno);
  // Every user who may write the log must be able to open its lock, whatever the umask of
  // the run that made it (only the owner can change the mode; for others it is harmless).
  ::fchmod(lock.get(), 0644);
  if (const int error = LockWithin(lock.get(), LOCK_EX, lockWait); error == ETIMEDOUT) {
    throw std::runtime_error("Cannot lock file \"" + lockPath +
                             "\". Another run holds it and did not let go in time");
  } else if (error != 0) {
    Fail("Cannot lock file", lockPath, error);
  }

  const ExistingFile old = ReadExisting(path);
  const std::string content = build(old.content);

  std::string tempPath = path + ".XXXXXX";
  UniqueDescriptor out(::mkostemp(tempPath.data(), O_CLOEXEC));
  if (!out) Fail("Cannot create file", tempPath, errno);
  TemporaryFile temp(tempPath);

  WriteAll(out.get(), content, tempPath);
  // Only root can hand a file to another owner; for everyone else the old log was theirs
  // already or the folder's group rules give the same result, so a refusal is harmless.
  if (old.exists && ::fchown(out.get(), old.owner, old.group) != 0) {
    // Keeps this process's owner and group; the content is what matters.
  }
  // After fchown, which may clear the set-id bits.
  if (::fchmod(out.get(), old.mode) != 0) Fail("Cannot set the mode of file", tempPath, errno);
  if (::fsync(out.get()) != 0) Fail("Cannot write file", tempPath, errno);
  if (::close(out.release()) != 0) Fail("Cannot write file", tempPath, errno);
  if (::rename(tempPath.c_str(), path.c_str()) != 0) Fail("Cannot replace file", path, errno);
  temp.Keep();
  SyncFolder(path);
}

}  // namespace tavrel::platform
