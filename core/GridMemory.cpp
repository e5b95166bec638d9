#include "GridMemory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPooled = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif
#else
constexpr bool kPooled = true;
#endif

constexpr size_t kPage = size_t{1} << 12;
constexpr size_t kHugePage = size_t{1} << 21;
constexpr size_t kRegionBytes = size_t{1} << 26;
// A block above this has a mapping of its own, given back when freed.
constexpr size_t kOwnMapping = kRegionBytes / 4;

size_t RoundUp(size_t bytes, size_t unit) { return (bytes + unit - 1) / unit * unit; }

// bytes (a multiple of the huge page) at a huge-page boundary, zeroed,
// advised for huge pages; nullptr when the system has none to give.
char* MapHuge(size_t bytes) {
  const size_t span = bytes + kHugePage;
  void* p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<uintptr_t>(p);
  const uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start) munmap(p, aligned - start);
  const uintptr_t tail = start + span - (aligned + bytes);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + bytes), tail);
  // Without huge pages the advice fails, and the region is plain memory.
  madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
  return reinterpret_cast<char*>(aligned);
}

// Freed blocks kept in memory at most; beyond it a freed block's pages go
// back to the system (it reads as zero when it serves again), so that runs
// of other grid sizes one after the other do not pile up memory.
constexpr size_t kKeptBytes = size_t{1} << 28;

struct FreedBlock {
  void* block;
  bool kept;  // its pages are still in memory
};

struct Pool {
  std::mutex lock;
  char* next = nullptr;  // the current region's first byte not handed out
  char* end = nullptr;
  std::unordered_map<size_t, std::vector<FreedBlock>> freed;  // by rounded size
  size_t keptBytes = 0;
};

// Never destroyed: a static object may free its grids after every other
// static is gone.
Pool& ThePool() {
  static Pool* const pool = new Pool;
  return *pool;
}

}  // namespace

void* gridmemory::Allocate(size_t bytes) {
  if (!kPooled || bytes < kPooledBytes) return std::calloc(std::max<size_t>(bytes, 1), 1);
  const size_t size = RoundUp(bytes, kPage);
  if (size > kOwnMapping) return MapHuge(RoundUp(size, kHugePage));
  Pool& pool = ThePool();
  void* reused = nullptr;
  {
    const std::lock_guard<std::mutex> hold(pool.lock);
    const auto found = pool.freed.find(size);
    if (found != pool.freed.end() && !found->second.empty()) {
      const FreedBlock f = found->second.back();
      found->second.pop_back();
      if (!f.kept) return f.block;
      pool.keptBytes -= size;
      reused = f.block;
    } else {
      if (static_cast<size_t>(pool.end - pool.next) < size) {
        char* region = MapHuge(kRegionBytes);
        if (region == nullptr) return nullptr;
        pool.next = region;
        pool.end = region + kRegionBytes;
      }
      // Fresh pages are zero already.
      void* block = pool.next;
      pool.next += size;
      return block;
    }
  }
  std::memset(reused, 0, size);
  return reused;
}

void gridmemory::Free(void* block, size_t bytes) {
  if (block == nullptr) return;
  if (!kPooled || bytes < kPooledBytes) {
    std::free(block);
    return;
  }
  const size_t size = RoundUp(bytes, kPage);
  if (size > kOwnMapping) {
    munmap(block, RoundUp(size, kHugePage));
    return;
  }
  Pool& pool = ThePool();
  const std::lock_guard<std::mutex> hold(pool.lock);
  const bool kept = pool.keptBytes + size <= kKeptBytes ||
                    madvise(block, size, MADV_DONTNEED) != 0;
  try {
    pool.freed[size].push_back(FreedBlock{block, kept});
    if (kept) pool.keptBytes += size;
  } catch (...) {
    // No memory to note it in: the block stays unused rather than end a
    // release.
  }
}
