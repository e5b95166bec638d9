#pragma once
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// Zeroed memory for the blocks of grid rows. A run touches every grid it
// makes, so a fresh page costs it a page fault; most of the start-up's time
// and much of the first step's went into them. Blocks of kPooledBytes and
// more therefore come from large regions advised for huge pages, packed one
// after the other, each a cache line further into its page than the one
// before, and a freed block serves the next block of its size, or, with
// none of that size free, the smallest larger one serves it from its first
// pages and keeps the rest for others. Outside a
// parallel region, and with threads to share them, a region's fresh pages
// are faulted in some megabytes ahead of the blocks on every thread.
// Smaller blocks, and every block in a sanitizer build (which must see each
// one), come from calloc. The regions stay with the process.
namespace gridmemory {

inline constexpr size_t kPooledBytes = size_t{1} << 14;

// Whether blocks come from the regions at all: a sanitizer build must see
// each block, so there every block is calloc's.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kPooled = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kPooled = false;
#else
inline constexpr bool kPooled = true;
#endif
#else
inline constexpr bool kPooled = true;
#endif

// A zeroed block of bytes; nullptr when it cannot be had.
void* Allocate(size_t bytes);
// A zeroed block most of whose pages a run may never touch, such as the
// counts of missing values beside a sum, or room read ahead beyond a short
// run: from regions without huge pages, where an untouched page costs
// nothing (in a huge page it is zeroed with the others). Freed by Free.
void* AllocateSparse(size_t bytes);
// A block whose bytes the caller writes before it reads them, such as a
// stream buffer: a freed block serves it as it stands, not zeroed again.
void* AllocateScratch(size_t bytes);
// Gives back a block of Allocate or AllocateScratch with the same bytes;
// nullptr is ignored.
void Free(void* block, size_t bytes);

// The bytes a scratch block of bytes takes: a pooled one a power of two, so
// that texts of several sizes read one after the other serve each other.
inline size_t ScratchBytes(size_t bytes) {
  if (!kPooled || bytes <= kPooledBytes || bytes > SIZE_MAX / 2) return bytes;
  size_t size = kPooledBytes;
  while (size < bytes) size *= 2;
  return size;
}

// Owns a block of AllocateScratch of at least the bytes asked for.
class ScratchBlock {
 public:
  ScratchBlock() = default;
  explicit ScratchBlock(size_t bytes)
      : block(AllocateScratch(ScratchBytes(bytes))), size(block ? ScratchBytes(bytes) : 0) {}
  ScratchBlock(ScratchBlock&& other) noexcept
      : block(std::exchange(other.block, nullptr)), size(std::exchange(other.size, 0)) {}
  ScratchBlock& operator=(ScratchBlock&& other) noexcept {
    if (this != &other) {
      Free(block, size);
      block = std::exchange(other.block, nullptr);
      size = std::exchange(other.size, 0);
    }
    return *this;
  }
  ScratchBlock(const ScratchBlock&) = delete;
  ScratchBlock& operator=(const ScratchBlock&) = delete;
  ~ScratchBlock() { Free(block, size); }
  char* data() const { return static_cast<char*>(block); }

 private:
  void* block = nullptr;
  size_t size = 0;
};

// Room for n elements of T from get (Allocate, AllocateSparse or
// AllocateScratch), or the allocators' exceptions.
template <typename T>
T* ArrayOf(size_t n, void* (*get)(size_t)) {
  if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
  void* p = get(n * sizeof(T));
  if (p == nullptr) throw std::bad_alloc();
  return static_cast<T*>(p);
}

}  // namespace gridmemory

// The allocator of arrays as large as a grid, from the same memory.
template <typename T>
struct GridAllocator {
  using value_type = T;
  GridAllocator() = default;
  template <typename U>
  GridAllocator(const GridAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    return gridmemory::ArrayOf<T>(n, gridmemory::Allocate);
  }
  void deallocate(T* p, size_t n) noexcept { gridmemory::Free(p, n * sizeof(T)); }
  friend bool operator==(const GridAllocator&, const GridAllocator&) { return true; }
};

template <typename T>
using GridVector = std::vector<T, GridAllocator<T>>;

// The same for arrays sized once and then filled by loops of their own:
// resize leaves the zeros of the fresh block as they are instead of writing
// them again on the calling thread, so that the block's pages are first
// touched where the loops fill them, on every thread. Not for an array that
// shrinks and grows again: the grown elements would keep what they held.
template <typename T>
struct UnwrittenGridAllocator : GridAllocator<T> {
  static_assert(std::is_trivially_default_constructible_v<T>);
  using value_type = T;
  template <typename U>
  struct rebind {
    using other = UnwrittenGridAllocator<U>;
  };
  UnwrittenGridAllocator() = default;
  template <typename U>
  UnwrittenGridAllocator(const UnwrittenGridAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
  friend bool operator==(const UnwrittenGridAllocator&, const UnwrittenGridAllocator&) {
    return true;
  }
};

template <typename T>
using ZeroedGridVector = std::vector<T, UnwrittenGridAllocator<T>>;

// A ZeroedGridVector of AllocateSparse's memory, for an array most of
// whose pages may stay untouched.
template <typename T>
struct SparseGridAllocator : UnwrittenGridAllocator<T> {
  using value_type = T;
  template <typename U>
  struct rebind {
    using other = SparseGridAllocator<U>;
  };
  SparseGridAllocator() = default;
  template <typename U>
  SparseGridAllocator(const SparseGridAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    return gridmemory::ArrayOf<T>(n, gridmemory::AllocateSparse);
  }
  friend bool operator==(const SparseGridAllocator&, const SparseGridAllocator&) { return true; }
};

template <typename T>
using SparseGridVector = std::vector<T, SparseGridAllocator<T>>;

// The allocator of arrays whose elements are written before they are read,
// such as the characters of a string: a freed block serves it as it stands,
// not zeroed again.
template <typename T>
struct ScratchGridAllocator {
  using value_type = T;
  ScratchGridAllocator() = default;
  template <typename U>
  ScratchGridAllocator(const ScratchGridAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return gridmemory::ArrayOf<T>(n, gridmemory::AllocateScratch); }
  void deallocate(T* p, size_t n) noexcept { gridmemory::Free(p, n * sizeof(T)); }
  friend bool operator==(const ScratchGridAllocator&, const ScratchGridAllocator&) {
    return true;
  }
};

// Text of megabytes, such as the pieces of a state section, in the same
// memory: fresh pages of the system's allocator fault in 4 KiB at a time.
using GridString = std::basic_string<char, std::char_traits<char>, ScratchGridAllocator<char>>;
