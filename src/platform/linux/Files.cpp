#include "platform/linux/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/TemporaryName.h"
#include "platform/linux/Descriptor.h"

namespace tavrel::platform {
namespace {

constexpr std::chrono::milliseconds kLockRetryInterval{20};
constexpr mode_t kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;
// The kernel's own limit on symbolic links followed in one path.
constexpr int kMaxLinkHops = 40;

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

// A file as its folder and its name in that folder.
struct FileLocation {
  std::string folder;
  std::string name;
};

FileLocation Locate(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string ReadLink(const std::string& path) {
  for (std::size_t size = 256; size <= (std::size_t{1} << 20); size *= 2) {
    std::vector<char> buffer(size);
    const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0) Fail("Cannot open file", path, errno);
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(length));
    }
  }
  Fail("Cannot open file", path, ENAMETOOLONG);
}

// Where the file's bytes really live. A log that is a symbolic link (to a shared log
// folder, say) must keep getting its entries: renaming a new copy over the link would put
// a plain file in its place, so the copy is made beside the file the links lead to.
FileLocation ResolveLinks(const std::string& path) {
  std::string current = path;
  for (int hops = 0;; ++hops) {
    struct stat status {};
    if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) break;
    if (hops == kMaxLinkHops) Fail("Cannot open file", path, ELOOP);
    std::string target = ReadLink(current);
    if (target.empty()) Fail("Cannot open file", path, ENOENT);
    if (target.front() != '/') target = Locate(current).folder + "/" + target;
    current = std::move(target);
  }
  if (current != path) {
    // The kernel decides whether this process may follow the link (fs.protected_symlinks
    // refuses links planted in a shared sticky folder); a link to a file that does not
    // exist yet is followed, as an open for writing would.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 && errno != ENOENT)
      Fail("Cannot open file", path, errno);
  }
  return Locate(current);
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

std::string RandomLetters() {
  unsigned long long seed = 0;
  if (::getrandom(&seed, sizeof seed, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof seed)) {
    // Only the name's uniqueness depends on it, and O_EXCL guards that.
    seed = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
  }
  return TemporaryLetters(seed);
}

// The folder the file lives in, open and locked. Every run that writes the file resolves
// it to the same folder, so they all agree on this lock, and it leaves nothing behind.
UniqueDescriptor LockFolder(const FileLocation& file, const std::string& path,
                            std::chrono::milliseconds wait) {
  UniqueDescriptor folder(::open(file.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) Fail("Cannot open folder", file.folder, errno);
  if (const int error = LockWithin(folder.get(), LOCK_EX, wait); error == ETIMEDOUT) {
    throw std::runtime_error("Cannot lock file \"" + path +
                             "\". Another run holds its folder and did not let go in time");
  } else if (error != 0) {
    Fail("Cannot lock file", path, error);
  }
  return folder;
}

// Runs that hold the lock have all finished with their copies, so a copy still there was
// left by a run that was killed. Only regular files named exactly as TemporaryFileName
// names them for this file are removed; a link or anything else by such a name stays.
void RemoveLeftoverCopies(int folder, const std::string& name) {
  const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  const std::unique_ptr<DIR, int (*)(DIR*)> entries(::fdopendir(listing), ::closedir);
  if (!entries) {
    ::close(listing);
    return;
  }
  std::vector<std::string> leftovers;
  while (const dirent* entry = ::readdir(entries.get())) {
    if (IsTemporaryFileName(entry->d_name, name)) leftovers.emplace_back(entry->d_name);
  }
  for (const std::string& leftover : leftovers) {
    struct stat status {};
    if (::fstatat(folder, leftover.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode)) {
      ::unlinkat(folder, leftover.c_str(), 0);  // best effort: another user's copy may stay
    }
  }
}

// A temporary copy that is removed unless it has been put in place.
class TemporaryFile {
 public:
  TemporaryFile(int folder, const std::string& name, const std::string& shownFolder)
      : folder_(folder) {
    for (int attempt = 0; attempt < 100 && !file_; ++attempt) {
      name_ = TemporaryFileName(name, static_cast<unsigned long>(::getpid()), RandomLetters());
      // O_EXCL with O_NOFOLLOW: a name planted in the folder, link or not, is never
      // opened; a clash only means another name.
      file_.reset(::openat(folder_, name_.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (!file_ && errno != EEXIST) Fail("Cannot create file", shownFolder + "/" + name_, errno);
    }
    if (!file_) Fail("Cannot create file", shownFolder + "/" + name_, EEXIST);
    shownPath_ = shownFolder + "/" + name_;
  }
  ~TemporaryFile() {
    file_.reset();
    if (!kept_) ::unlinkat(folder_, name_.c_str(), 0);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int fd() const noexcept { return file_.get(); }
  const std::string& ShownPath() const noexcept { return shownPath_; }

  void Close() {
    if (::close(file_.release()) != 0) Fail("Cannot write file", shownPath_, errno);
  }
  void RenameTo(const std::string& name, const std::string& shownPath) {
    if (::renameat(folder_, name_.c_str(), folder_, name.c_str()) != 0) {
      Fail("Cannot replace file", shownPath, errno);
    }
    kept_ = true;
  }

 private:
  int folder_;
  std::string name_;
  std::string shownPath_;
  UniqueDescriptor file_;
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

ExistingFile ReadExisting(int folder, const std::string& name, const std::string& shownPath) {
  ExistingFile file;
  file.mode = NewFileMode();
  // Non-blocking, so that a FIFO put in the log's place cannot stall the run at open;
  // O_NOFOLLOW, because the links were followed already and a link now is not ours.
  UniqueDescriptor in(
      ::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!in) {
    if (errno == ENOENT) return file;  // the first logged run
    Fail("Cannot open file", shownPath, errno);
  }
  struct stat status {};
  if (::fstat(in.get(), &status) != 0) Fail("Cannot open file", shownPath, errno);
  if (!S_ISREG(status.st_mode)) {
    Fail("Cannot open file", shownPath, S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
  }
  // access() alone is not enough: it lets root through everywhere, and a log its owner
  // has made read-only must stay untouched whoever runs the program. An immutable log
  // fails here for root too.
  if (::faccessat(folder, name.c_str(), W_OK, AT_EACCESS) != 0) {
    Fail("Cannot write file", shownPath, errno);
  }
  if ((status.st_mode & kAnyWriteBit) == 0) Fail("Cannot write file", shownPath, EACCES);
  file.content = ReadAll(in.get(), shownPath);
  file.mode = status.st_mode & 07777;
  file.owner = status.st_uid;
  file.group = status.st_gid;
  file.exists = true;
  return file;
}

// The new copy gets the old file's owner and group. Only root can hand a file to
// another owner; a user who may write a log of someone else's (through its group) keeps
// at least the group, so that the old owner's later runs can still write it.
void TakeOverOwnership(int fd, const ExistingFile& old) {
  if (!old.exists) return;
  if (::fchown(fd, old.owner, old.group) == 0) return;
  if (::fchown(fd, static_cast<uid_t>(-1), old.group) == 0) return;
  // Neither: the copy keeps this process's owner and group; the content is what matters.
}

}  // namespace

std::string ReadWholeFile(const std::string& name, FileTrust trust) {
  // Checked on what was opened, not on the names: the folder is opened first and the
  // file within it, so neither can be swapped between the check and the read.
  UniqueDescriptor folder;
  int at = AT_FDCWD;
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
  const FileLocation location = Locate(name);
  if (trust == FileTrust::kRootOnly) {
    folder.reset(::open(location.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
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
  // Non-blocking, so that a FIFO in the file's place cannot stall the run at open.
  UniqueDescriptor in(
      ::openat(at, trust == FileTrust::kRootOnly ? location.name.c_str() : name.c_str(), flags));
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
  const FileLocation file = ResolveLinks(path);
  const std::string shownPath = file.folder + "/" + file.name;
  // The log itself is replaced by rename, so it cannot carry the lock; its folder can,
  // and every run resolves the log to the same folder.
  const UniqueDescriptor folder = LockFolder(file, path, lockWait);
  RemoveLeftoverCopies(folder.get(), file.name);

  const ExistingFile old = ReadExisting(folder.get(), file.name, shownPath);
  // Made before build is called: a folder that may not be written fails here.
  TemporaryFile temp(folder.get(), file.name, file.folder);
  const std::string content = build(old.content);

  WriteAll(temp.fd(), content, temp.ShownPath());
  TakeOverOwnership(temp.fd(), old);
  // After fchown, which may clear the set-id bits.
  if (::fchmod(temp.fd(), old.mode) != 0) {
    Fail("Cannot set the mode of file", temp.ShownPath(), errno);
  }
  if (::fsync(temp.fd()) != 0) Fail("Cannot write file", temp.ShownPath(), errno);
  temp.Close();
  temp.RenameTo(file.name, shownPath);
  // Best effort: the new content is in place already, so a failure here must not be
  // reported as a failed save.
  ::fsync(folder.get());
}

}  // namespace tavrel::platform
