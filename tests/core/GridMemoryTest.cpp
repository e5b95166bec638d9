#include <gtest/gtest.h>
#include <omp.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "core/GridMemory.h"

namespace {

bool AllZero(const void* block, size_t bytes) {
  const auto* p = static_cast<const unsigned char*>(block);
  return std::all_of(p, p + bytes, [](unsigned char c) { return c == 0; });
}

// Small, pooled, region-sized and own-mapping blocks are zeroed when handed
// out, also when they come back from a freed block that was written over.
TEST(GridMemory, EveryBlockIsZeroedAlsoWhenItServesAgain) {
  for (size_t bytes : {size_t{1}, size_t{100}, gridmemory::kPooledBytes - 1,
                       gridmemory::kPooledBytes, size_t{500000}, size_t{1} << 25}) {
    void* first = gridmemory::Allocate(bytes);
    ASSERT_NE(first, nullptr) << bytes;
    EXPECT_TRUE(AllZero(first, bytes)) << bytes;
    std::memset(first, 0x5a, bytes);
    gridmemory::Free(first, bytes);
    void* again = gridmemory::Allocate(bytes);
    ASSERT_NE(again, nullptr) << bytes;
    EXPECT_TRUE(AllZero(again, bytes)) << bytes;
    gridmemory::Free(again, bytes);
  }
  gridmemory::Free(nullptr, 1000000);
}

// A scratch block is not zeroed when it serves again, but what it held
// never reaches a block of Allocate: written over and freed, the same
// bytes come zeroed from Allocate, and a scratch block keeps its bytes
// until its owner is gone (moved on the way).
TEST(GridMemory, ScratchBlocksLeaveEveryAllocatedBlockZeroed) {
  for (size_t bytes : {size_t{100}, gridmemory::kPooledBytes, size_t{1} << 18, size_t{1} << 25}) {
    for (int round = 0; round < 2; ++round) {
      gridmemory::ScratchBlock scratch(bytes);
      ASSERT_NE(scratch.data(), nullptr) << bytes;
      std::memset(scratch.data(), 0x5a, bytes);
      gridmemory::ScratchBlock moved(std::move(scratch));
      EXPECT_EQ(scratch.data(), nullptr);
      EXPECT_TRUE(std::all_of(moved.data(), moved.data() + bytes,
                              [](char c) { return c == 0x5a; }))
          << bytes;
    }
    void* block = gridmemory::Allocate(bytes);
    ASSERT_NE(block, nullptr) << bytes;
    EXPECT_TRUE(AllZero(block, bytes)) << bytes;
    std::memset(block, 0x33, bytes);
    gridmemory::Free(block, bytes);
    gridmemory::ScratchBlock scratch(bytes);
    ASSERT_NE(scratch.data(), nullptr) << bytes;
    scratch = gridmemory::ScratchBlock(bytes);
    ASSERT_NE(scratch.data(), nullptr) << bytes;
  }
}

// The texts of grids of several sizes read one after the other take the
// same pages: a freed scratch block serves the next of its power of two.
TEST(GridMemory, ScratchBlocksOfNearbySizesServeEachOther) {
  if (!gridmemory::kPooled) GTEST_SKIP() << "every block is the C library's here";
  const size_t first = 777001, second = 1000003;
  ASSERT_EQ(gridmemory::ScratchBytes(first), gridmemory::ScratchBytes(second));
  EXPECT_GE(gridmemory::ScratchBytes(second), second);
  char* held = nullptr;
  {
    const gridmemory::ScratchBlock text(first);
    held = text.data();
  }
  const gridmemory::ScratchBlock next(second);
  // Its first page (each block starts some cache lines into it).
  const auto page = [](const char* p) { return reinterpret_cast<uintptr_t>(p) >> 12; };
  EXPECT_EQ(page(next.data()), page(held));
}

// More freed blocks than the pool keeps in memory: the ones beyond give
// their pages back and still serve again as zeroes.
TEST(GridMemory, BlocksBeyondWhatIsKeptServeAgainZeroed) {
  constexpr size_t kBytes = size_t{8} << 20;
  std::vector<unsigned char*> blocks;
  for (int k = 0; k < 36; ++k) {
    auto* block = static_cast<unsigned char*>(gridmemory::Allocate(kBytes));
    ASSERT_NE(block, nullptr);
    for (size_t at = 0; at < kBytes; at += 4096) block[at] = 0x77;
    blocks.push_back(block);
  }
  for (unsigned char* block : blocks) gridmemory::Free(block, kBytes);
  for (unsigned char*& block : blocks) {
    block = static_cast<unsigned char*>(gridmemory::Allocate(kBytes));
    ASSERT_NE(block, nullptr);
    bool zero = true;
    for (size_t at = 0; at < kBytes; at += 4096) zero = zero && block[at] == 0;
    EXPECT_TRUE(zero);
  }
  for (unsigned char* block : blocks) gridmemory::Free(block, kBytes);
}

// Outside a parallel region the pool faults its fresh pages in ahead of the
// blocks on every thread. What it touches must be no block's yet: blocks
// handed out inside a parallel region, and written there, keep every byte,
// and each later block still comes zeroed.
TEST(GridMemory, PagesFaultedInAheadNeverTouchABlockHandedOut) {
  // A size no test before frees, and more of it inside than is faulted in
  // ahead at once.
  constexpr size_t kBytes = 1000003;
  std::vector<unsigned char*> inside(24, nullptr);
#pragma omp parallel num_threads(2)
#pragma omp single
  for (unsigned char*& block : inside) {
    block = static_cast<unsigned char*>(gridmemory::Allocate(kBytes));
    if (block != nullptr) std::memset(block, 0x5a, kBytes);
  }
  std::vector<unsigned char*> after;
  for (int k = 0; k < 40; ++k) {
    auto* block = static_cast<unsigned char*>(gridmemory::Allocate(kBytes));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(AllZero(block, kBytes)) << k;
    std::memset(block, 0x33, kBytes);
    after.push_back(block);
  }
  for (unsigned char* block : inside) {
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(std::all_of(block, block + kBytes, [](unsigned char c) { return c == 0x5a; }));
    gridmemory::Free(block, kBytes);
  }
  for (unsigned char* block : after) gridmemory::Free(block, kBytes);
}

// Blocks held at the same time never overlap, whatever the threads that
// take and give them back; each keeps what its owner wrote.
TEST(GridMemory, BlocksOfManyThreadsNeverOverlap) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 40;
  std::vector<std::thread> team;
  std::vector<int> faults(kThreads, 0);
  for (int t = 0; t < kThreads; ++t)
    team.emplace_back([t, &faults] {
      for (int round = 0; round < kRounds; ++round) {
        std::vector<std::pair<uint32_t*, size_t>> held;
        for (size_t words : {size_t{5000}, size_t{70000}, size_t{130001}, size_t{5000}}) {
          auto* block = static_cast<uint32_t*>(gridmemory::Allocate(words * sizeof(uint32_t)));
          if (block == nullptr) {
            ++faults[static_cast<size_t>(t)];
            continue;
          }
          const uint32_t mark = static_cast<uint32_t>(t * 1000 + round);
          std::fill(block, block + words, mark);
          held.emplace_back(block, words);
        }
        std::this_thread::yield();
        for (auto [block, words] : held) {
          const uint32_t mark = static_cast<uint32_t>(t * 1000 + round);
          if (!std::all_of(block, block + words, [mark](uint32_t v) { return v == mark; }))
            ++faults[static_cast<size_t>(t)];
          gridmemory::Free(block, words * sizeof(uint32_t));
        }
      }
    });
  for (std::thread& t : team) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(faults[static_cast<size_t>(t)], 0) << "thread " << t;
}

// Blocks of one size held together start at different places of their
// pages, on cache-line boundaries: packed at page starts, grids walked
// together evicted each other's lines.
TEST(GridMemory, BlocksHeldTogetherStartAtDifferentPlacesOfTheirPages) {
  if (!gridmemory::kPooled) GTEST_SKIP() << "every block is calloc's in this build";
  for (size_t bytes : {size_t{1} << 18, size_t{500000}, size_t{1} << 25}) {
    std::vector<void*> blocks;
    std::vector<uintptr_t> offsets;
    for (int k = 0; k < 16; ++k) {
      void* block = gridmemory::Allocate(bytes);
      ASSERT_NE(block, nullptr);
      const auto at = reinterpret_cast<uintptr_t>(block);
      EXPECT_EQ(at % 64, 0u) << bytes;
      offsets.push_back(at % 4096);
      blocks.push_back(block);
    }
    std::sort(offsets.begin(), offsets.end());
    EXPECT_EQ(std::adjacent_find(offsets.begin(), offsets.end()), offsets.end()) << bytes;
    for (void* block : blocks) gridmemory::Free(block, bytes);
  }
}

// A freed block serves smaller blocks of other sizes from its pages, one
// after the other, each zeroed, none overlapping: the blocks of a run's
// later phases take the pages its earlier ones gave back instead of fresh
// ones.
TEST(GridMemory, AFreedBlockServesSmallerBlocksOfOtherSizes) {
  if (!gridmemory::kPooled) GTEST_SKIP() << "every block is calloc's in this build";
  // Larger than any block the other tests free and keep; the second block
  // takes the pages the first leaves, to the page (each block takes its
  // bytes to a page and a page more).
  constexpr size_t kFreed = (size_t{15} << 20) + 12345;
  constexpr size_t kFirst = size_t{9} << 20, kSecond = (size_t{6} << 20) + 12000;
  auto* freed = static_cast<unsigned char*>(gridmemory::Allocate(kFreed));
  ASSERT_NE(freed, nullptr);
  std::memset(freed, 0x5a, kFreed);
  gridmemory::Free(freed, kFreed);
  // The freed block's pages: from its first page, its bytes and a page.
  const auto* pages = reinterpret_cast<const unsigned char*>(
      reinterpret_cast<uintptr_t>(freed) / 4096 * 4096);
  const size_t pagesBytes = (kFreed + 4095) / 4096 * 4096 + 4096;
  const auto inside = [&](const unsigned char* p, size_t bytes) {
    return p >= pages && p + bytes <= pages + pagesBytes;
  };
  auto* first = static_cast<unsigned char*>(gridmemory::Allocate(kFirst));
  auto* second = static_cast<unsigned char*>(gridmemory::Allocate(kSecond));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(inside(first, kFirst));
  EXPECT_TRUE(inside(second, kSecond));
  EXPECT_TRUE(second >= first + kFirst || first >= second + kSecond);
  EXPECT_TRUE(AllZero(first, kFirst));
  EXPECT_TRUE(AllZero(second, kSecond));
  gridmemory::Free(first, kFirst);
  gridmemory::Free(second, kSecond);
}

// A sparse block is zeroed, also when it serves again, and a page written
// in it brings in that page alone, never the huge page around it.
TEST(GridMemory, ASparseBlockFaultsInOnlyThePagesWritten) {
  constexpr size_t kBytes = (size_t{8} << 20) + 4321;
  const auto residentPages = [](const unsigned char* block, size_t bytes) {
    const auto first = reinterpret_cast<uintptr_t>(block) / 4096 * 4096;
    const size_t span = (reinterpret_cast<uintptr_t>(block) + bytes - first + 4095) / 4096;
    std::vector<unsigned char> resident(span);
    if (mincore(reinterpret_cast<void*>(first), span * 4096, resident.data()) != 0) return span;
    return static_cast<size_t>(std::count_if(resident.begin(), resident.end(),
                                             [](unsigned char r) { return (r & 1) != 0; }));
  };
  for (int round = 0; round < 2; ++round) {
    auto* block = static_cast<unsigned char*>(gridmemory::AllocateSparse(kBytes));
    ASSERT_NE(block, nullptr);
    if (gridmemory::kPooled && round == 0) {
      block[kBytes / 2] = 1;
      EXPECT_LE(residentPages(block, kBytes), 2u);
      block[kBytes / 2] = 0;
    }
    EXPECT_TRUE(AllZero(block, kBytes)) << round;
    std::memset(block, 0x5a, kBytes);
    gridmemory::Free(block, kBytes);
  }
  SparseGridVector<int32_t> counts(100000);
  EXPECT_TRUE(AllZero(counts.data(), counts.size() * sizeof(int32_t)));
}

TEST(GridMemory, AGridVectorIsAVectorOfThatMemory) {
  GridVector<double> v(200000, 1.5);
  EXPECT_EQ(v.size(), 200000u);
  EXPECT_EQ(v[199999], 1.5);
  v.assign(300000, 0.0);
  EXPECT_TRUE(AllZero(v.data(), v.size() * sizeof(double)));
  GridVector<double>().swap(v);
  EXPECT_TRUE(v.empty());
}

}  // namespace
