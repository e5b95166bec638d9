#include "StateGridList.h"

#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "CFile.h"
#include "ErrorCode.h"
#include "StorageSectionReader.h"

namespace {

constexpr uint64_t kOffset = 14695981039346656037ull;
constexpr uint64_t kPrime = 1099511628211ull;
constexpr size_t kChunk = size_t{1} << 16;

// Whether the files a and b hold the same bytes; false when either cannot
// be read whole.
bool SameBytes(const std::string& a, const std::string& b) {
  CFile first(a, "rb"), second(b, "rb");
  if (!first || !second) return false;
  // Read into before they are looked at: not zeroed.
  const std::unique_ptr<unsigned char[]> one(new unsigned char[kChunk]);
  const std::unique_ptr<unsigned char[]> other(new unsigned char[kChunk]);
  for (;;) {
    const size_t n = std::fread(one.get(), 1, kChunk, first.get());
    if (std::fread(other.get(), 1, kChunk, second.get()) != n ||
        std::memcmp(one.get(), other.get(), n) != 0)
      return false;
    if (n < kChunk) return std::ferror(first.get()) == 0 && std::ferror(second.get()) == 0;
  }
}

std::string Hex(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, value);
  return text;
}

}  // namespace

std::optional<uint64_t> StateGridList::Checksum(const std::string& path) {
  if (FolderReason(path) != 0) return std::nullopt;
  CFile f(path, "rb");
  if (!f) return std::nullopt;
  uint64_t h = kOffset;
  const std::unique_ptr<unsigned char[]> chunk(new unsigned char[kChunk]);
  for (;;) {
    const size_t n = std::fread(chunk.get(), 1, kChunk, f.get());
    for (size_t i = 0; i < n; ++i) h = (h ^ chunk[i]) * kPrime;
    if (n < kChunk) break;
  }
  if (std::ferror(f.get()) != 0) return std::nullopt;
  return h;
}

std::string StateGridList::Section(const gridinfo* store) {
  // The grids are not synced to the disk: after a power cut that lost one,
  // its checksum refuses the restart, and syncing a dozen grids at every
  // run's end costs more than a short run's output.
  // The grids of empty storages are often the same bytes, and comparing
  // bytes costs a small part of hashing them one after the other: a file of
  // the bytes of one hashed before takes its checksum.
  struct Hashed {
    const std::string* fileName;
    off_t size;
    uint64_t sum;
  };
  std::vector<Hashed> hashed;
  std::string text;
  for (int32_t k = 1; k < kGridStoreLimit; ++k) {
    const gridinfo& g = store[k];
    if (g.internalName.empty() || !g.stateGrid || !g.writtenAtEnd) continue;
    struct stat file {};
    const bool regular = ::stat(g.fileName.c_str(), &file) == 0 && S_ISREG(file.st_mode);
    std::optional<uint64_t> sum;
    if (regular)
      for (const Hashed& h : hashed)
        if (h.size == file.st_size && SameBytes(*h.fileName, g.fileName)) {
          sum = h.sum;
          break;
        }
    if (!sum) {
      sum = Checksum(g.fileName);
      if (sum && regular) hashed.push_back(Hashed{&g.fileName, file.st_size, *sum});
    }
    if (sum) text += Hex(*sum) + " " + g.fileName + "\n";
  }
  if (text.empty()) return text;
  return std::string(kTag) + "\n" + text + "\n";
}

std::map<std::string, uint64_t> StateGridList::Read(const std::string& fileName,
                                                    std::ostream& out) {
  std::map<std::string, uint64_t> named;
  StorageSectionReader file(out);
  if (!file.Open(fileName) || !file.FindLine(kTag, true)) return named;
  for (;;) {
    const std::string line(file.RestOfLine());
    if (line.empty()) break;  // the section's empty line, or the end of the file
    uint64_t sum = 0;
    int used = 0;
    if (line.size() < 18 || std::sscanf(line.c_str(), "%16" SCNx64 " %n", &sum, &used) != 1 ||
        used < 17 || static_cast<size_t>(used) >= line.size()) {
      out << "error in storage file content reading the state grids in " << fileName
          << ", line " << file.LineNumber() << ": \"" << line.substr(0, 40)
          << "\" is no checksum and grid file name\nTalvo throws...\n";
      throw ErrorCode(errcode::StoredState);
    }
    named[line.substr(static_cast<size_t>(used))] = sum;
    file.SkipLine();
  }
  return named;
}

int32_t StateGridList::Check(const gridinfo* store, const std::string& fileName,
                             std::ostream& out) {
  const std::map<std::string, uint64_t> named = Read(fileName, out);
  if (named.empty()) return 0;
  for (int32_t k = 1; k < kGridStoreLimit; ++k) {
    const gridinfo& g = store[k];
    if (g.internalName.empty() || !g.stateGrid || !g.readBack) continue;
    const auto at = named.find(g.fileName);
    if (at == named.end()) continue;
    const std::optional<uint64_t> sum = Checksum(g.fileName);
    if (sum && *sum == at->second) continue;
    out << "error in storage file content reading " << g.internalName << ": the grid "
        << g.fileName << " does not belong to the storage content file " << fileName
        << " (its checksum is " << (sum ? Hex(*sum) : std::string("unreadable"))
        << ", the file names " << Hex(at->second)
        << "): it is of another step or run, or was written after the file.\n"
           "Start from the state grids and the storage content file of one run's end, or "
           "with read control 0.\nTalvo throws...\n";
    return errcode::StoredState;
  }
  return 0;
}
