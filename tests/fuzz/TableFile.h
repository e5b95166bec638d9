#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>

// The fuzz input as an open temporary file, optionally after a first line
// (a section name), positioned at its start.
class TableFile {
 public:
  TableFile(const uint8_t* data, size_t size, std::string_view head = {});
  std::FILE* get() const { return file.get(); }

 private:
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file;
};
