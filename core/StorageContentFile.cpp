#include "StorageContentFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string_view>
#include <vector>

#include "ErrorCode.h"
#include "Signals.h"
#include "StringHelpers.h"

namespace {

constexpr const char* kDefaultName = "storage.ftz";
// As many links as the system itself follows before it gives up.
constexpr int kMaxLinks = 40;
// The codes the grid writers give for the same failures.
constexpr int32_t kCannotCreate = errcode::GridOpen;
constexpr int32_t kCannotWrite = errcode::ShortWrite;
constexpr int32_t kCannotRename = errcode::GridCloseWrite;

// The folder part of a path, with its last '/' ("" for a bare name).
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file a name stands for at its end: symbolic links followed, a
// relative one from the folder of the link. Empty when the links go round
// or one cannot be read.
std::string LinkTarget(const std::string& path) {
  std::string p = path;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat s {};
    if (::lstat(p.c_str(), &s) != 0 || !S_ISLNK(s.st_mode)) return p;
    std::vector<char> link(static_cast<size_t>(s.st_size > 0 ? s.st_size : 255) + 1);
    const ssize_t n = ::readlink(p.c_str(), link.data(), link.size());
    if (n <= 0 || static_cast<size_t>(n) >= link.size()) return std::string();
    const std::string content(link.data(), static_cast<size_t>(n));
    p = content[0] == '/' ? content : FolderOf(p) + content;
  }
  return std::string();
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the temporary file for this commit alone: a commit that waits for
// another one to finish takes the name only once the other has renamed
// its file away. A link or anything but a regular file at the name is
// refused. -1 on failure.
int OpenTemporary(const std::string& temporary) {
  bool removed = false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Non-blocking, so that a pipe at the name cannot hold the run.
    const int fd = ::open(temporary.c_str(),
                          O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
    // A file left with the rights of a read-only state file is made anew.
    if (fd < 0 && errno == EACCES && !removed && ::unlink(temporary.c_str()) == 0) {
      removed = true;
      continue;
    }
    if (fd < 0) return -1;
    // A file system without locks writes all the same.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat held {}, named {};
    const bool regular = ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode);
    if (regular && ::lstat(temporary.c_str(), &named) == 0 && SameFile(held, named) &&
        ::fcntl(fd, F_SETFL, 0) == 0)
      return fd;
    ::close(fd);
    if (!regular) {
      errno = 0;  // the system saw nothing wrong with it
      return -1;
    }
  }
  return -1;
}

bool WriteAll(int fd, std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

void AppendFormatted(std::string& text, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length > 0) {
    const size_t at = text.size();
    text.resize(at + static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data() + at, static_cast<size_t>(length) + 1, format, again);
    text.resize(at + static_cast<size_t>(length));
  }
  va_end(again);
}

std::string StorageContentFile::Text(Section which) const {
  const Held& held = *sections[which];
  std::string text = held.text;
  for (const GridString& piece : held.pieces) text += piece;
  return text;
}

std::string StorageContentFile::TemporaryName(const std::string& target) {
  return target + ".tmp";
}

int32_t StorageContentFile::Commit(std::ostream& out) const {
  if (!Has(Routing) && !Has(Soil)) return 0;
  const bool named = !name.empty();
  const std::string path = named ? name : std::string(kDefaultName);
  // reason: the errno of the failed call, 0 where the system gave none.
  const auto cannotCreate = [&](int reason) {
    if (named)
      out << "couldn\xB4t open file \"" << path << "\"" << SystemReason(reason)
          << " \n(model version doesn\xB4t support this feature or write access error)\n";
    else
      out << "couldn\xB4t open file \"storage.ftz\"" << SystemReason(reason)
          << " \n(no filename was given or model version \n"
             "doesn\xB4t support this feature or the current user has no write access)\n";
    return kCannotCreate;
  };
  // A link stays a link: its target gets the new state.
  errno = 0;
  const std::string target = LinkTarget(path);
  if (target.empty()) return cannotCreate(errno != 0 ? errno : ELOOP);
  // Only a regular file is replaced; a folder, a device or a pipe under the
  // name stays what it is.
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) return cannotCreate(S_ISDIR(old.st_mode) ? EISDIR : 0);
  const std::string temporary = TemporaryName(target);
  // The interrupt waits while the file is replaced.
  SignalIgnore();
  const int fd = OpenTemporary(temporary);
  if (fd < 0) {
    const int reason = errno;
    SignalInstall();
    return cannotCreate(reason);
  }
  // What an interrupted commit left is overwritten; the file keeps the
  // rights it had.
  int32_t code = 0;
  int reason = 0;
  const auto fail = [&](int32_t failure) {
    code = failure;
    reason = errno;
  };
  if (::ftruncate(fd, 0) != 0 || (exists && ::fchmod(fd, old.st_mode & 07777) != 0))
    fail(kCannotCreate);
  for (const auto& section : sections) {
    if (code != 0 || !section) continue;
    if (!WriteAll(fd, section->text)) fail(kCannotWrite);
    for (const GridString& piece : section->pieces)
      if (code == 0 && !WriteAll(fd, piece)) fail(kCannotWrite);
  }
  if (code == 0 && ::fsync(fd) != 0) fail(kCannotWrite);
  // Renamed while the lock is held, so no other commit can take the file
  // before it is in place.
  if (code == 0 && std::rename(temporary.c_str(), target.c_str()) != 0) fail(kCannotRename);
  if (code == 0) {
    // The new name on the disk too; a file system that cannot sync a
    // folder has the file in place all the same.
    const std::string folder = FolderOf(target);
    const int dir =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  } else {
    ::unlink(temporary.c_str());
    if (code == kCannotCreate)
      cannotCreate(reason);
    else
      out << "error writing storage content file " << path << SystemReason(reason) << "\n";
  }
  ::close(fd);
  SignalInstall();
  return code;
}
