#pragma once
#include <sys/stat.h>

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
    buffer = ZeroedGridVector<char>(bufferBytes);
    std::setvbuf(file, buffer.data(), _IOFBF, bufferBytes);
  }
  ~CFile() {
    if (file != nullptr) std::fclose(file);
  }
  CFile(CFile&& other) noexcept
      : buffer(std::move(other.buffer)), file(std::exchange(other.file, nullptr)) {}
  CFile& operator=(CFile&& other) noexcept {
    if (this != &other) {
      if (file != nullptr) std::fclose(file);
      buffer = std::move(other.buffer);
      file = std::exchange(other.file, nullptr);
    }
    return *this;
  }
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  explicit operator bool() const { return file != nullptr; }
  std::FILE* get() const { return file; }
  // True when the stream was closed without error.
  bool Close() {
    std::FILE* f = std::exchange(file, nullptr);
    return f == nullptr || std::fclose(f) == 0;
  }

 private:
  ZeroedGridVector<char> buffer;  // outlives the stream, which is closed first
  std::FILE* file = nullptr;
};

// The errno of a file that was opened for reading: a folder opens like a
// file on this system but every read of it fails, so the readers refuse it
// at the open with the reason EISDIR; 0 for anything else.
inline int FolderReason(const std::string& path) {
  struct stat s {};
  return ::stat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode) ? EISDIR : 0;
}
