#include "StateGridList.h"

#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "CFile.h"
#include "ErrorCode.h"
#include "GridMemory.h"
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
  // Read into before they are looked at: pool memory that need not be
  // zeroed, whose pages the grid files' stream buffers have touched before.
  const gridmemory::ScratchBlock block(2 * kChunk);
  if (block.data() == nullptr) return false;
  unsigned char* const one = reinterpret_cast<unsigned char*>(block.data());
  unsigned char* const other = one + kChunk;
  for (;;) {
    const size_t n = std::fread(one, 1, kChunk, first.get());
    if (std::fread(other, 1, kChunk, second.get()) != n || std::memcmp(one, other, n) != 0)
      return false;
    if (n < kChunk) return std::ferror(first.get()) == 0 && std::ferror(second.get()) == 0;
  }
}

// The hashes h[0..N-1] of N files carried over data[k][0..n-1] each, side
// by side: each its own chain, byte after byte.
template <size_t N>
void HashSideBySide(uint64_t* h, const unsigned char* const* data, size_t n) {
  uint64_t lane[N];
  for (size_t k = 0; k < N; ++k) lane[k] = h[k];
  for (size_t i = 0; i < n; ++i)
    for (size_t k = 0; k < N; ++k) lane[k] = (lane[k] ^ data[k][i]) * kPrime;
  for (size_t k = 0; k < N; ++k) h[k] = lane[k];
}

// The checksums of the files, each as StateGridList::Checksum gives it, up
// to eight at a time side by side: a file's hash is a chain of
// multiplications, each waiting on the one before, and the chains of the
// other files fill the wait. None for a file that cannot be read.
std::vector<std::optional<uint64_t>> ChecksumsSideBySide(
    const std::vector<const std::string*>& paths) {
  constexpr size_t kSide = 8;
  std::vector<std::optional<uint64_t>> sums(paths.size());
  // Read into before they are looked at, as above.
  const gridmemory::ScratchBlock block(kSide * kChunk);
  unsigned char* const chunks = reinterpret_cast<unsigned char*>(block.data());
  // Without the block each file is hashed on its own.
  if (chunks == nullptr) {
    for (size_t k = 0; k < paths.size(); ++k) sums[k] = StateGridList::Checksum(*paths[k]);
    return sums;
  }
  for (size_t first = 0; first < paths.size(); first += kSide) {
    const size_t count = std::min(kSide, paths.size() - first);
    CFile files[kSide];
    uint64_t h[kSide];
    bool reading[kSide] = {};
    for (size_t k = 0; k < count; ++k) {
      h[k] = kOffset;
      const std::string& path = *paths[first + k];
      if (FolderReason(path) != 0) continue;
      files[k] = CFile(path, "rb");
      reading[k] = static_cast<bool>(files[k]);
    }
    for (;;) {
      // The files still read, and the bytes each of them read now.
      size_t n[kSide] = {};
      size_t reads = 0;
      size_t common = kChunk;
      size_t which[kSide] = {};
      const unsigned char* data[kSide] = {};
      uint64_t lane[kSide] = {};
      for (size_t k = 0; k < count; ++k) {
        if (!reading[k]) continue;
        n[k] = std::fread(chunks + k * kChunk, 1, kChunk, files[k].get());
        common = std::min(common, n[k]);
        which[reads] = k;
        data[reads] = chunks + k * kChunk;
        lane[reads] = h[k];
        ++reads;
      }
      if (reads == 0) break;
      // The bytes every file still read has, side by side; then the rest
      // of each.
      switch (reads) {
        case 1: HashSideBySide<1>(lane, data, common); break;
        case 2: HashSideBySide<2>(lane, data, common); break;
        case 3: HashSideBySide<3>(lane, data, common); break;
        case 4: HashSideBySide<4>(lane, data, common); break;
        case 5: HashSideBySide<5>(lane, data, common); break;
        case 6: HashSideBySide<6>(lane, data, common); break;
        case 7: HashSideBySide<7>(lane, data, common); break;
        default: HashSideBySide<8>(lane, data, common); break;
      }
      for (size_t r = 0; r < reads; ++r) {
        const size_t k = which[r];
        h[k] = lane[r];
        for (size_t i = common; i < n[k]; ++i) h[k] = (h[k] ^ data[r][i]) * kPrime;
        if (n[k] < kChunk) {
          reading[k] = false;
          if (std::ferror(files[k].get()) == 0) sums[first + k] = h[k];
        }
      }
    }
  }
  return sums;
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
  // bytes costs a small part of hashing them: a file of the bytes of one
  // before it takes its checksum, and the others are hashed side by side.
  struct Named {
    const std::string* fileName;
    off_t size;         // of a regular file, else -1
    size_t same;        // the first of the grids before it with its bytes
    size_t hashed;      // the place of its own among those hashed
  };
  constexpr size_t kNone = SIZE_MAX;
  std::vector<Named> named;
  std::vector<const std::string*> hashed;
  for (int32_t k = 1; k < kGridStoreLimit; ++k) {
    const gridinfo& g = store[k];
    if (g.internalName.empty() || !g.stateGrid || !g.writtenAtEnd) continue;
    struct stat file {};
    const bool regular = ::stat(g.fileName.c_str(), &file) == 0 && S_ISREG(file.st_mode);
    Named n{&g.fileName, regular ? file.st_size : -1, kNone, kNone};
    if (regular)
      for (size_t j = 0; j < named.size() && n.same == kNone; ++j)
        if (named[j].same == kNone && named[j].size == n.size &&
            SameBytes(*named[j].fileName, g.fileName))
          n.same = j;
    if (n.same == kNone) {
      n.hashed = hashed.size();
      hashed.push_back(&g.fileName);
    }
    named.push_back(n);
  }
  const std::vector<std::optional<uint64_t>> sums = ChecksumsSideBySide(hashed);
  std::string text;
  for (const Named& n : named) {
    const size_t own = n.same == kNone ? n.hashed : named[n.same].hashed;
    // A file read whole while compared and not when hashed is hashed again.
    const std::optional<uint64_t> sum =
        sums[own] || n.same == kNone ? sums[own] : Checksum(*n.fileName);
    if (sum) text += Hex(*sum) + " " + *n.fileName + "\n";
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
