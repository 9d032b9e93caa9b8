#pragma once
// Reading the server list and rewriting the run log, the Linux way: advisory locks
// between runs, and a log that is replaced atomically instead of rewritten in place.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace tavrel::platform {

// How long a save waits for other runs' saves to finish before it gives up. A save holds
// the lock for a read, a write and a flush; twenty runs ending together on a busy machine
// queue for seconds, and a run that gives up loses its entries. The lock goes with its
// holder, so a killed run never makes the others wait this long.
inline constexpr std::chrono::milliseconds kRewriteLockWait{30000};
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

// Replaces the file's content by build(existing content) without ever losing it.
// A path that is a symbolic link stands for the file it leads to, which is rewritten in
// its own folder (the link stays). Under the exclusive lock of that folder (flock on the
// folder itself, waited for at most lockWait, so no lock file is left beside the log), it
// removes the temporary copies killed runs left, reads the file whole (empty when it does
// not exist), creates a temporary copy beside it (never through a link), writes build's
// result to it, gives it the old file's mode, owner and group (the group alone when the
// owner cannot be given), flushes it to the disk and renames it over the file.
// Throws std::runtime_error naming the operation and the system's text, with the file
// untouched and no temporary file left, when the lock cannot be had, the file cannot be
// read in full, it or its folder may not be written, or any step of the write fails;
// build is not called when the file may not be written.
void RewriteFileSafely(const std::string& path,
                       const std::function<std::string(std::string_view existing)>& build,
                       std::chrono::milliseconds lockWait = kRewriteLockWait);

}  // namespace tavrel::platform
