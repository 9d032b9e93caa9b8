#pragma once
// Reading the server list and rewriting the run log, the Linux way: advisory locks
// between runs, and a log that is replaced atomically instead of rewritten in place.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace tavrel::platform {

// How long a save waits for another run's save to finish before it gives up.
inline constexpr std::chrono::milliseconds kRewriteLockWait{5000};
// How long a read waits for a writer that holds the file's lock before reading anyway.
inline constexpr std::chrono::milliseconds kReadLockWait{1000};

// Whose files a read may take.
enum class FileTrust {
  kAnyOwner,
  // A regular file (not a link) owned by root and writable by nobody else, in a folder
  // owned by root and writable by nobody else: what a process with more rights than its
  // caller may read from a folder the caller chose.
  kRootOnly,
};

// Reads a regular file whole, under a shared lock when one can be had in time. A
// relative name is taken from the current working directory. Throws
// std::runtime_error; when the file cannot be opened, or is no regular file (a FIFO or a
// device, which could block the run for ever, is never read), the message is:
// Cannot open file "<full path>". <system text>; a file that fails kRootOnly gives
// Cannot use file "<full path>". <why>
std::string ReadWholeFile(const std::string& name, FileTrust trust = FileTrust::kAnyOwner);

// Replaces the file's content by build(existing content) without ever losing it: under
// the exclusive lock of "<path>.lock" (waited for at most lockWait), reads the file whole
// (empty when it does not exist), writes build's result to a temporary file beside it,
// flushes it to the disk with the old file's permissions and renames it over the path.
// Throws std::runtime_error naming the operation and the system's text, with the file
// untouched and no temporary file left, when the lock cannot be had, the file cannot be
// read in full, it has no write permission, or any step of the write fails; build is not
// called when the file may not be written.
void RewriteFileSafely(const std::string& path,
                       const std::function<std::string(std::string_view existing)>& build,
                       std::chrono::milliseconds lockWait = kRewriteLockWait);

}  // namespace tavrel::platform
