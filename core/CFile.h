#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "GridMemory.h"

// A C stream that is closed when it goes out of scope, so that a failure
// thrown while a file is open never leaves it open. Close() reports the
// result for the callers that must check it.
class CFile {
 public:
  CFile() = default;
  CFile(const std::string& path, const char* mode) : file(std::fopen(path.c_str(), mode)) {}
  // With a stream buffer of bufferBytes, so that whole grid rows pass with
  // few system calls. The buffer is pool memory: one file after the other
  // takes the same pages, where fresh ones would cost page faults.
  CFile(const std::string& path, const char* mode, size_t bufferBytes) : CFile(path, mode) {
    if (file == nullptr) return;
    buffer = gridmemory::ScratchBlock(bufferBytes);
    // Without the block the stream keeps a buffer of its own.
    if (buffer.data() != nullptr) std::setvbuf(file, buffer.data(), _IOFBF, bufferBytes);
  }
  // A file written over in place but left before EndAt and Close (a failed
  // write) ends where writing stood, as an emptied one would: no older
  // tail makes it look whole.
  ~CFile() {
    if (file == nullptr) return;
    if (!removedOnFailure.empty()) {
      std::fclose(file);
      ::unlink(removedOnFailure.c_str());
      return;
    }
    if (!renameTo.empty()) {
      std::fclose(file);
      ::unlink(temporary.c_str());
      return;
    }
    if (inPlace) {
      const long at = std::ftell(file);
      std::fflush(file);
      if (at >= 0) static_cast<void>(ftruncate(fileno(file), at));
    }
    std::fclose(file);
  }
  CFile(CFile&& other) noexcept
      : buffer(std::move(other.buffer)),
        file(std::exchange(other.file, nullptr)),
        inPlace(std::exchange(other.inPlace, false)),
        temporary(std::move(other.temporary)),
        renameTo(std::move(other.renameTo)),
        removedOnFailure(std::move(other.removedOnFailure)) {
    other.renameTo.clear();
    other.removedOnFailure.clear();
  }
  CFile& operator=(CFile&& other) noexcept {
    if (this != &other) {
      CFile gone(std::move(*this));
      buffer = std::move(other.buffer);
      file = std::exchange(other.file, nullptr);
      inPlace = std::exchange(other.inPlace, false);
      temporary = std::move(other.temporary);
      renameTo = std::move(other.renameTo);
      removedOnFailure = std::move(other.removedOnFailure);
      other.renameTo.clear();
      other.removedOnFailure.clear();
    }
    return *this;
  }

  // A file to be written whole, as "wb" would make it: a regular file that
  // is there already is written over in place and cut at EndAt, because
  // emptying it first hands back its pages and disk blocks only to take
  // them again (on a file system that discards freed blocks, most of the
  // cost of writing a grid again); anything else is opened with "wb".
  static CFile WrittenAnew(const std::string& path, size_t bufferBytes) {
    struct stat s {};
    if (stat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode)) {
      CFile f(path, "r+b", bufferBytes);
      if (f) {
        f.inPlace = true;
        return f;
      }
    }
    return CFile(path, "wb", bufferBytes);
  }
  // A file written over as WrittenAnew does, removed when the write fails
  // (left before Close, or Close failing): the end-of-run grids, which a
  // failed run must not leave part written. Only for a name that is free
  // or a regular file, which ReplacedWhole tells.
  static CFile WrittenAnewOrRemoved(const std::string& path, size_t bufferBytes) {
    CFile f = WrittenAnew(path, bufferBytes);
    if (f) f.removedOnFailure = path;
    return f;
  }
  // A file that must never stand half written under its name (the state
  // grids, which belong with the storage content file): written under the
  // temporary name beside it, flushed and renamed into place by Close(), so
  // that a failed write or a kill leaves the old file or the new one. A
  // rename frees the old file's blocks, which on a file system that
  // discards them costs a millisecond a grid, so the seventy-odd output
  // grids of a run's end take WrittenAnewOrRemoved instead. Not synced to
  // the disk: the storage content file names each state grid with its
  // checksum, which refuses a restart from a grid a power cut has lost. Left before, as
  // by a failed write, the temporary file goes and the file under the name
  // stays as it was. Only for a name that is free or a regular file (not a
  // link, a device or a pipe), which WrittenWhole tells.
  static CFile WrittenWhole(const std::string& path, size_t bufferBytes) {
    const std::string temporary = TemporaryName(path);
    CFile f(temporary, "wb", bufferBytes);
    if (f) {
      f.temporary = temporary;
      f.renameTo = path;
    }
    return f;
  }
  static bool ReplacedWhole(const std::string& path) {
    struct stat s {};
    return ::lstat(path.c_str(), &s) != 0 ? errno == ENOENT : S_ISREG(s.st_mode);
  }
  static std::string TemporaryName(const std::string& path) { return path + ".tmp"; }
  // The file ends at offset bytes, where it was written over in place: what
  // an older, longer file held beyond goes. False where that failed.
  bool EndAt(long offset) {
    if (!inPlace || file == nullptr) return true;
    return offset >= 0 && std::fflush(file) == 0 && ftruncate(fileno(file), offset) == 0;
  }
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  explicit operator bool() const { return file != nullptr; }
  std::FILE* get() const { return file; }
  // True when the stream was closed without error (and a file written
  // whole is in place).
  bool Close() {
    std::FILE* f = std::exchange(file, nullptr);
    if (f == nullptr) return true;
    if (!removedOnFailure.empty()) {
      const std::string path = std::exchange(removedOnFailure, std::string());
      if (std::fclose(f) == 0) return true;
      const int reason = errno;
      ::unlink(path.c_str());
      errno = reason;
      return false;
    }
    if (renameTo.empty()) return std::fclose(f) == 0;
    const std::string target = std::exchange(renameTo, std::string());
    int reason = 0;
    bool whole = std::fflush(f) == 0;
    if (!whole) reason = errno;
    if (std::fclose(f) != 0 && whole) {
      whole = false;
      reason = errno;
    }
    if (whole && std::rename(temporary.c_str(), target.c_str()) != 0) {
      whole = false;
      reason = errno;
    }
    if (!whole) {
      ::unlink(temporary.c_str());
      errno = reason;
    }
    return whole;
  }

 private:
  gridmemory::ScratchBlock buffer;  // outlives the stream, which is closed first
  std::FILE* file = nullptr;
  bool inPlace = false;  // an existing file written over, not emptied first
  std::string temporary;  // of a file written whole
  std::string renameTo;   // its name, until it is in place
  std::string removedOnFailure;  // the name of a file removed if its write fails
};

// The errno of a file that was opened for reading: a folder opens like a
// file on this system but every read of it fails, so the readers refuse it
// at the open with the reason EISDIR; 0 for anything else.
inline int FolderReason(const std::string& path) {
  struct stat s {};
  return ::stat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode) ? EISDIR : 0;
}
