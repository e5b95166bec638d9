#include "GridMemory.h"

#include <omp.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ParallelRows.h"

namespace {

constexpr size_t kPage = size_t{1} << 12;
constexpr size_t kHugePage = size_t{1} << 21;
constexpr size_t kRegionBytes = size_t{1} << 26;
// A block above this has a mapping of its own, given back when freed.
constexpr size_t kOwnMapping = kRegionBytes / 4;

size_t RoundUp(size_t bytes, size_t unit) { return (bytes + unit - 1) / unit * unit; }

// Blocks packed into aligned regions start at the same place of a page, and
// the row blocks of the grids at large powers of two: a kernel that walks a
// dozen grids at the same cell then finds all of them in the same cache sets
// and evicts its own lines. Each block therefore starts a cache line further
// into its first page than the one before (64 places), a page more taken.
constexpr size_t kLine = 64;
constexpr size_t kColours = kPage / kLine;

// The pages a pooled block of bytes takes, its colour's room included.
size_t PooledSize(size_t bytes) { return RoundUp(bytes, kPage) + kPage; }

// The block's first page, where the colour's offset is undone.
void* PageOf(void* block) {
  return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(block) & ~(kPage - 1));
}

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

// bytes at a page boundary, zeroed, kept from huge pages: a page that no
// one touches then costs nothing.
char* MapPlain(size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  madvise(p, bytes, MADV_NOHUGEPAGE);
  return static_cast<char*>(p);
}

// Freed blocks kept in memory at most; beyond it a freed block's pages go
// back to the system (it reads as zero when it serves again), so that runs
// of other grid sizes one after the other do not pile up memory.
constexpr size_t kKeptBytes = size_t{1} << 28;

struct FreedBlock {
  void* block;
  bool kept;  // its pages are still in memory
};

// Fresh pages are faulted in ahead of the blocks by this many bytes at a
// time, on every thread: a page fault zeroes its page, which on one thread
// made up most of a start-up, and on a virtual machine may run at well
// under 1 GB/s. Loops that write a grid on the calling thread then find its
// pages in place.
constexpr size_t kTouchAhead = size_t{1} << 24;

// Faults in the pages of [from, to) with the threads of a parallel region,
// a huge page at a time to whichever thread is free (on a busy machine some
// get no core), or in a step region with its team. Only with more than one
// thread, and not inside a row loop: on one thread the blocks' own first
// writes fault the same pages.
void TouchInParallel(char* from, char* to) {
  const uintptr_t base = reinterpret_cast<uintptr_t>(from) & ~(kHugePage - 1);
  const auto pages =
      static_cast<int64_t>((reinterpret_cast<uintptr_t>(to) - base + kHugePage - 1) / kHugePage);
  const auto touch = [&](int64_t k) {
    const uintptr_t page = base + static_cast<uintptr_t>(k) * kHugePage;
    char* const first = std::max(from, reinterpret_cast<char*>(page));
    char* const last = std::min(to, reinterpret_cast<char*>(page + kHugePage));
    for (volatile char* p = first; p < last; p += kPage) *p = 0;
  };
  if (parallelrows::stepTeam != nullptr) {
    ParallelRows(static_cast<int32_t>(pages), [&](int32_t row) { touch(row - 1); });
    return;
  }
#pragma omp parallel for schedule(dynamic, 1)
  for (int64_t k = 0; k < pages; ++k) touch(k);
}

bool CanTouchInParallel() {
  if (parallelrows::stepTeam != nullptr) return !InsideRowLoop() && omp_get_num_threads() > 1;
  return omp_in_parallel() == 0 && omp_get_max_threads() > 1;
}

struct Pool {
  explicit Pool(bool sparsePages) : sparse(sparsePages) {}
  const bool sparse;  // regions without huge pages, nothing faulted in ahead
  std::mutex lock;
  char* next = nullptr;  // the current region's first byte not handed out
  char* end = nullptr;
  char* touched = nullptr;  // the current region's first byte not faulted in
  std::unordered_map<size_t, std::vector<FreedBlock>> freed;  // by rounded size
  size_t keptBytes = 0;
  size_t colour = 0;  // of the next block handed out
  std::vector<std::pair<char*, char*>> regions;  // of a sparse pool, to tell its blocks
};

// Never destroyed: a static object may free its grids after every other
// static is gone.
Pool& ThePool() {
  static Pool* const pool = new Pool(false);
  return *pool;
}

Pool& TheSparsePool() {
  static Pool* const pool = new Pool(true);
  return *pool;
}

char* MapRegion(const Pool& pool, size_t bytes) {
  return pool.sparse ? MapPlain(bytes) : MapHuge(bytes);
}

// The pool whose region holds the page of a block up to kOwnMapping.
Pool& PoolOf(void* page) {
  Pool& sparse = TheSparsePool();
  const std::lock_guard<std::mutex> hold(sparse.lock);
  for (const auto& [from, to] : sparse.regions)
    if (page >= from && page < to) return sparse;
  return ThePool();
}

// The size of the smallest freed block larger than size that could hold it
// as well as a rest that serves again, or the end. A block freed at one
// size then serves blocks of others: the text of the grid files read at
// start-up, the weights kept for the steps, hold pages that later blocks
// would otherwise fault in fresh.
std::unordered_map<size_t, std::vector<FreedBlock>>::iterator SmallestAbove(Pool& pool,
                                                                             size_t size) {
  auto best = pool.freed.end();
  for (auto it = pool.freed.begin(); it != pool.freed.end(); ++it)
    if (!it->second.empty() && it->first >= size + PooledSize(gridmemory::kPooledBytes) &&
        (best == pool.freed.end() || it->first < best->first))
      best = it;
  return best;
}

// The pages of freed block f (of blockSize) beyond the size taken from its
// start stay freed, as a block of their own.
void KeepRest(Pool& pool, size_t blockSize, size_t size, const FreedBlock& f) {
  const size_t rest = blockSize - size;
  try {
    pool.freed[rest].push_back(FreedBlock{static_cast<char*>(f.block) + size, f.kept});
  } catch (...) {
    // No memory to note it in: the rest stays unused.
    if (f.kept) pool.keptBytes -= rest;
  }
}

}  // namespace

namespace {

// A block of the pool, zeroed unless the caller writes its bytes before it
// reads them.
void* PooledBlock(Pool& pool, size_t bytes, bool zeroed) {
  const size_t size = PooledSize(bytes);
  char* page = nullptr;
  bool zero = true;
  size_t colour = 0;
  {
    const std::lock_guard<std::mutex> hold(pool.lock);
    colour = pool.colour;
    pool.colour = (pool.colour + 1) % kColours;
    if (size > kOwnMapping) {
      page = MapRegion(pool, RoundUp(size, kHugePage));
    } else {
      auto found = pool.freed.find(size);
      if (found == pool.freed.end() || found->second.empty()) found = SmallestAbove(pool, size);
      if (found != pool.freed.end()) {
        const FreedBlock f = found->second.back();
        found->second.pop_back();
        page = static_cast<char*>(f.block);
        if (f.kept) {
          pool.keptBytes -= size;
          zero = false;
        }
        if (found->first > size) KeepRest(pool, found->first, size, f);
      } else {
        if (static_cast<size_t>(pool.end - pool.next) < size) {
          char* region = MapRegion(pool, kRegionBytes);
          if (region == nullptr) return nullptr;
          if (pool.sparse) {
            try {
              pool.regions.emplace_back(region, region + kRegionBytes);
            } catch (...) {
              munmap(region, kRegionBytes);
              return nullptr;
            }
          }
          pool.next = region;
          pool.end = region + kRegionBytes;
          pool.touched = region;
        }
        // Fresh pages are zero already.
        page = pool.next;
        pool.next += size;
        // Only bytes no block holds yet are touched: a block handed out
        // in a parallel region moves the mark past itself untouched.
        if (pool.next > pool.touched) {
          char* to = pool.next;
          if (!pool.sparse && CanTouchInParallel()) {
            const size_t ahead =
                std::max(static_cast<size_t>(pool.next - pool.touched), kTouchAhead);
            to = pool.touched +
                 std::min(static_cast<size_t>(pool.end - pool.touched), RoundUp(ahead, kHugePage));
            TouchInParallel(pool.touched, to);
          }
          pool.touched = to;
        }
      }
    }
  }
  if (page == nullptr) return nullptr;
  char* block = page + colour * kLine;
  if (!zero && zeroed) std::memset(block, 0, bytes);
  return block;
}

}  // namespace

void* gridmemory::Allocate(size_t bytes) {
  if (!kPooled || bytes < kPooledBytes) return std::calloc(std::max<size_t>(bytes, 1), 1);
  return PooledBlock(ThePool(), bytes, true);
}

void* gridmemory::AllocateSparse(size_t bytes) {
  if (!kPooled || bytes < kPooledBytes) return std::calloc(std::max<size_t>(bytes, 1), 1);
  return PooledBlock(TheSparsePool(), bytes, true);
}

void* gridmemory::AllocateScratch(size_t bytes) {
  if (!kPooled || bytes < kPooledBytes) return std::malloc(std::max<size_t>(bytes, 1));
  return PooledBlock(ThePool(), bytes, false);
}

void gridmemory::Free(void* block, size_t bytes) {
  if (block == nullptr) return;
  if (!kPooled || bytes < kPooledBytes) {
    std::free(block);
    return;
  }
  const size_t size = PooledSize(bytes);
  void* page = PageOf(block);
  if (size > kOwnMapping) {
    munmap(page, RoundUp(size, kHugePage));
    return;
  }
  Pool& pool = PoolOf(page);
  const std::lock_guard<std::mutex> hold(pool.lock);
  const bool kept = pool.keptBytes + size <= kKeptBytes ||
                    madvise(page, size, MADV_DONTNEED) != 0;
  try {
    pool.freed[size].push_back(FreedBlock{page, kept});
    if (kept) pool.keptBytes += size;
  } catch (...) {
    // No memory to note it in: the block stays unused rather than end a
    // release.
  }
}
