/*
 * Guards a control file with an exclusive flock on a lock file beside it. Take drops any lock this
 * object still has, opens the file, tries the lock without waiting and then writes the process id
 * and the control file name into it. When another run has the lock, that text is read back to name
 * the holder in the refusal. The lock lasts as long as the descriptor in fd: Release closes it and
 * leaves the file in place.
 */
#include "RunLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>

#include "core/StringHelpers.h"

namespace {

constexpr int32_t kCannotOpen = 28;  // as the control file or its compiled copy

std::string WorkingFolder() {
  std::error_code error;
  const std::filesystem::path here = std::filesystem::current_path(error);
  return error ? std::string(".") : here.string();
}

// What the holder wrote into the lock file: "<pid> <control file>".
std::string Holder(int fd) {
  char text[1400] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  std::string holder(text, n > 0 ? static_cast<size_t>(n) : 0);
  while (!holder.empty() && (holder.back() == '\n' || holder.back() == '\r')) holder.pop_back();
  // Split at the first blank, so a name with blanks stays whole: "4711 my run.ctl" gives "the run
  // of my run.ctl (process 4711)".
  const size_t blank = holder.find(' ');
  if (holder.empty() || blank == std::string::npos) return "another run";
  return "the run of " + holder.substr(blank + 1) + " (process " + holder.substr(0, blank) + ")";
}

}  // namespace

std::string RunLock::LockName(const std::string& controlFile) {
  return ReplaceExtension(controlFile, "lock");
}

int32_t RunLock::Take(const std::string& controlFile, std::ostream& out) {
  // flock treats a second open of the same file as a rival, so a lock still held here would refuse
  // its own object.
  Release();
  const std::string name = LockName(controlFile);
  // No O_TRUNC: until the lock is won, the text belongs to the holder.
  const int f = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (f < 0) {
    const int reason = errno;
    out << "error opening the lock file " << name << " of control file " << controlFile
        << SystemReason(reason) << "\n(the control file's folder must be writable)\n";
    return kCannotOpen;
  }
  int locked = 0;
  while ((locked = ::flock(f, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (locked != 0 && errno == EWOULDBLOCK) {
    out << "control file " << controlFile << " is run already in the folder " << WorkingFolder()
        << " by " << Holder(f) << ", which holds the lock file " << name
        << ": wait until that run has ended, or run a copy of the control file under another "
           "name in another folder\n";
    ::close(f);
    return kCannotOpen;
  }
  // A file system without locks runs all the same, unguarded.
  fd = f;
  const std::string holder = std::to_string(::getpid()) + " " + controlFile + "\n";
  // Emptied first, so a shorter text keeps no tail of a longer one.
  if (::ftruncate(fd, 0) == 0) static_cast<void>(::pwrite(fd, holder.data(), holder.size(), 0));
  return 0;
}

void RunLock::Release() {
  if (fd < 0) return;
  ::close(fd);  // closing the last descriptor lets the lock go
  fd = -1;
}
