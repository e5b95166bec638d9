/*
 * Copies the head and the input bytes into a temporary file and rewinds it for reading.
 */
#include "TableFile.h"

#include <cstdlib>

TableFile::TableFile(const uint8_t* data, size_t size, std::string_view head)
    : file(std::tmpfile(), &std::fclose) {
  // An empty input skips the second write, so data is not used then.
  if (!file || std::fwrite(head.data(), 1, head.size(), file.get()) != head.size() ||
      (size > 0 && std::fwrite(data, 1, size, file.get()) != size)) {
    std::perror("tmpfile");
    std::abort();
  }
  std::rewind(file.get());
}
