#pragma once
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "ErrorCode.h"
#include "Matrix.h"

// Root of every object that owns grid memory. Makes and frees the three
// matrix types (zeroed, in few large blocks of whole rows) and reports an
// allocation failure with one message and an ErrorCode.
class memory_handling {
 public:
  explicit memory_handling(std::ostream& out);
  virtual ~memory_handling() = default;
  memory_handling(const memory_handling&) = delete;
  memory_handling& operator=(const memory_handling&) = delete;

  // The first row and column arguments are accepted and ignored: rows and
  // columns always start at 0.
  virtual FloatMatrix3D NewMatrix3D(int64_t firstRow, int64_t lastRow, int64_t firstCol,
                                    int64_t lastCol, int64_t lastLayer);
  virtual void FreeMatrix3D(FloatMatrix3D m, int64_t firstRow, int64_t lastRow, int64_t firstCol,
                            int64_t lastCol, int64_t lastLayer);
  virtual DoubleMatrix NewDoubleMatrix(int64_t firstRow, int64_t lastRow, int64_t firstCol,
                                       int64_t lastCol);
  virtual void FreeDoubleMatrix(DoubleMatrix m, int64_t firstRow, int64_t lastRow,
                                int64_t firstCol, int64_t lastCol);
  virtual FloatMatrix NewMatrix(int64_t firstRow, int64_t lastRow, int64_t firstCol,
                                int64_t lastCol);
  // As NewMatrix, but the cells of rows and columns 1.. keep what their
  // memory held: for a caller that writes every one of them before any is
  // read. Row 0 and column 0 are zero. Freed by FreeMatrix.
  FloatMatrix NewMatrixUnwritten(int64_t firstRow, int64_t lastRow, int64_t firstCol,
                                 int64_t lastCol);
  virtual void FreeMatrix(FloatMatrix m, int64_t firstRow, int64_t lastRow, int64_t firstCol,
                          int64_t lastCol);
  // Zeroed buffer of size bytes, released with FreeBuffer; MemoryError(code)
  // when it cannot be had.
  virtual void* AllocBuffer(int64_t size, int32_t code);
  static void FreeBuffer(void* buffer);
  [[noreturn]] virtual void MemoryError(int32_t code);
  // 0 for x <= 1, else the number of halvings until x <= 1.
  virtual double PowerOfTwoExponent(double x) const;

  const std::string& ObjectName() const { return objectName; }
  std::ostream& Out() const { return *out; }

 protected:
  std::ostream* out;
  std::string objectName;  // at most 100 characters
};

// Rows per block of a matrix of lastRow+1 rows with rowBytes bytes each:
// the block layout that NewMatrix allocates and FreeMatrix walks again.
std::vector<int64_t> MatrixBlockPlan(int64_t lastRow, int64_t rowBytes);
