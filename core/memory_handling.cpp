/*
 * Builds grid matrices as a table of row pointers over a few large cell blocks, so that
 * m[row][col] works while the rows of a block lie end to end. MatrixBlockPlan splits the rows into
 * blocks, NewRows allocates by that plan, and FreeRows computes the plan again because no layout
 * is stored. A matrix must therefore be freed with the element type, last row and last column it
 * was made with. Failed allocations write a message to the stream and throw an ErrorCode.
 */
#include "memory_handling.h"

#include "GridMemory.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <ostream>

namespace {

constexpr double kBlockLimit = 2147480000.0;  // bytes, a little below 2^31
constexpr int64_t kBlockOverhead = 24;        // bytes assumed per allocation

// For x above 1, two to the result is the smallest power of two not below x: 1000 and 1024 both
// give 10.
double Exponent(double x) {
  double e = 0;
  while (x > 1) {
    x /= 2;
    e += 1;
  }
  return e;
}

// Row size in bytes, checked against the block limit.
bool RowBytes(int64_t lastCol, size_t elemSize, int64_t& rowBytes) {
  if (lastCol < 0) lastCol = -1;  // no columns
  // Computed in double, where a huge column count cannot overflow as an integer product would;
  // rowBytes is set only when the row passes.
  const double bytes = (static_cast<double>(lastCol) + 1.0) * static_cast<double>(elemSize);
  if (bytes + kBlockOverhead > kBlockLimit) return false;
  rowBytes = static_cast<int64_t>(bytes);
  return true;
}

// The bytes of a block of rows, at least one element.
template <typename T>
size_t BlockBytes(size_t rows, size_t cols) {
  return std::max<size_t>(rows * cols, 1) * sizeof(T);
}

template <typename T>
T** NewRows(std::ostream& out, int64_t lastRow, int64_t lastCol, const char* tooLong,
            bool zeroed = true) {
  int64_t rowBytes = 0;
  if (lastRow < 0 || !RowBytes(lastCol, sizeof(T), rowBytes)) {
    out << tooLong;
    throw ErrorCode(errcode::Memory);
  }
  const auto rows = static_cast<size_t>(lastRow) + 1;
  auto** m = static_cast<T**>(std::calloc(rows, sizeof(T*)));
  if (m == nullptr) {
    out << "memory allocation error 1 in matrix()\n";
    throw ErrorCode(errcode::Memory);
  }
  const auto cols = static_cast<size_t>(lastCol + 1);
  size_t start = 0;
  for (int64_t k : MatrixBlockPlan(lastRow, rowBytes)) {
    const auto blockRows = static_cast<size_t>(k);
    T* block = nullptr;
    // The division keeps blockRows * cols from overflowing; a product too large leaves block null
    // and takes the failure path below. With no columns the single block still has one element, to
    // which every row points.
    if (cols == 0 || blockRows <= std::numeric_limits<size_t>::max() / cols)
      block = static_cast<T*>(zeroed ? gridmemory::Allocate(BlockBytes<T>(blockRows, cols))
                                     : gridmemory::AllocateScratch(BlockBytes<T>(blockRows, cols)));
    if (block == nullptr) {
      out << "memory allocation error 2 in matrix()\n";
      throw ErrorCode(errcode::Memory);
    }
    for (size_t r = 0; r < blockRows; ++r) m[start + r] = block + r * cols;
    start += blockRows;
  }
  // Only the cells are left as they come: row 0 and column 0 are zero as in
  // a zeroed matrix.
  if (!zeroed && cols > 0) {
    std::fill_n(m[0], cols, T{});
    for (size_t r = 1; r < rows; ++r) m[r][0] = T{};
  }
  return m;
}

template <typename T>
void FreeRows(std::ostream& out, T** m, int64_t lastRow, int64_t lastCol) {
  if (m == nullptr) return;
  int64_t rowBytes = 0;
  if (lastRow < 0 || !RowBytes(lastCol, sizeof(T), rowBytes)) {
    out << "too long matrix rows\n";
    throw ErrorCode(errcode::Memory);
  }
  const auto cols = static_cast<size_t>(std::max<int64_t>(lastCol, -1) + 1);
  size_t start = 0;
  for (int64_t k : MatrixBlockPlan(lastRow, rowBytes)) {
    // The first row pointer of a block is the block's own address, so row pointers must not be
    // swapped between allocation and release.
    gridmemory::Free(m[start], BlockBytes<T>(static_cast<size_t>(k), cols));
    start += static_cast<size_t>(k);
  }
  std::free(m);
}

}  // namespace

// Each block takes the rows that fit, less the overhead, into the largest power of two below the
// remaining bytes plus overhead. For 100 rows of 400 bytes the plan is 81, 10, 5, 4: 32768 - 24
// bytes hold 81 rows, and the last 1600 bytes fall under the 5 percent limit of 2000.
std::vector<int64_t> MatrixBlockPlan(int64_t lastRow, int64_t rowBytes) {
  std::vector<int64_t> plan;
  const int64_t rows = lastRow + 1;
  if (rows <= 0) return plan;
  const double total = static_cast<double>(rows) * static_cast<double>(rowBytes);
  const double limit = std::trunc(total * 0.05);
  double remaining = total;
  int64_t start = 0;
  for (;;) {
    const double e = Exponent(remaining + kBlockOverhead);
    const double half = std::ldexp(1.0, static_cast<int>(e) - 1);
    // The rest goes out as one block when it is small, when half could not hold even one row, or
    // when rows have no bytes, which would make the division below divide by zero.
    if ((remaining <= limit && std::ldexp(1.0, static_cast<int>(e)) < kBlockLimit) ||
        half < static_cast<double>(rowBytes + kBlockOverhead) || rowBytes == 0) {
      plan.push_back(rows - start);
      return plan;
    }
    const double blockBytes = std::min(half - kBlockOverhead, kBlockLimit);
    int64_t k = static_cast<int64_t>(blockBytes / static_cast<double>(rowBytes));
    k = std::clamp<int64_t>(k, 1, rows - start);
    plan.push_back(k);
    start += k;
    remaining = static_cast<double>(rows - start) * static_cast<double>(rowBytes);
    if (remaining <= 0) return plan;
  }
}

memory_handling::memory_handling(std::ostream& stream) : out(&stream) {}

FloatMatrix memory_handling::NewMatrix(int64_t, int64_t lastRow, int64_t, int64_t lastCol) {
  return NewRows<float>(*out, lastRow, lastCol, "too long matrix rows\n");
}

FloatMatrix memory_handling::NewMatrixUnwritten(int64_t, int64_t lastRow, int64_t,
                                                int64_t lastCol) {
  return NewRows<float>(*out, lastRow, lastCol, "too long matrix rows\n", false);
}

void memory_handling::FreeMatrix(FloatMatrix m, int64_t, int64_t lastRow, int64_t,
                                 int64_t lastCol) {
  FreeRows(*out, m, lastRow, lastCol);
}

DoubleMatrix memory_handling::NewDoubleMatrix(int64_t, int64_t lastRow, int64_t,
                                              int64_t lastCol) {
  return NewRows<double>(*out, lastRow, lastCol, "too long grid rows\n");
}

void memory_handling::FreeDoubleMatrix(DoubleMatrix m, int64_t, int64_t lastRow, int64_t,
                                       int64_t lastCol) {
  FreeRows(*out, m, lastRow, lastCol);
}

FloatMatrix3D memory_handling::NewMatrix3D(int64_t, int64_t lastRow, int64_t, int64_t lastCol,
                                           int64_t lastLayer) {
  if (lastRow < 0) {
    *out << "memory allocation error (1) in 3_d_matrix()\n";
    throw ErrorCode(errcode::Memory);
  }
  const auto rows = static_cast<size_t>(lastRow) + 1;
  auto** m = static_cast<float***>(std::calloc(rows, sizeof(float**)));
  if (m == nullptr) {
    *out << "memory allocation error (1) in 3_d_matrix()\n";
    throw ErrorCode(errcode::Memory);
  }
  try {
    // The table starts out null and FreeRows returns on null, so after a failure at row i the
    // cleanup releases just the rows already made.
    for (size_t i = 0; i < rows; ++i) m[i] = NewMatrix(0, lastCol, 0, lastLayer);
  } catch (...) {
    FreeMatrix3D(m, 0, lastRow, 0, lastCol, lastLayer);
    throw;
  }
  return m;
}

void memory_handling::FreeMatrix3D(FloatMatrix3D m, int64_t, int64_t lastRow, int64_t,
                                   int64_t lastCol, int64_t lastLayer) {
  if (m == nullptr) return;
  for (int64_t i = 0; i <= lastRow; ++i) FreeMatrix(m[i], 0, lastCol, 0, lastLayer);
  std::free(m);
}

void* memory_handling::AllocBuffer(int64_t size, int32_t code) {
  // Size 0 still asks for one byte, since calloc may answer a request for none with null, which
  // would pass for a failure.
  void* buffer = size >= 0 ? std::calloc(static_cast<size_t>(std::max<int64_t>(size, 1)), 1)
                           : nullptr;
  if (buffer == nullptr) MemoryError(code);
  return buffer;
}

void memory_handling::FreeBuffer(void* buffer) { std::free(buffer); }

void memory_handling::MemoryError(int32_t code) {
  *out << "Speicherbelegungsfehler in " << objectName << " (" << code << "\n";
  throw ErrorCode(code);
}

double memory_handling::PowerOfTwoExponent(double x) const { return Exponent(x); }
