/*
 * Checks how memory_handling splits, zeroes, hands out and frees matrices and raw buffers, and how
 * it reports failures. A small subclass, Memory, sets the stream and the object name, so a test
 * can compare the exact message as well as the thrown ErrorCode. Matrices start at index 0
 * although the calls pass 1 as lower bound.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "core/memory_handling.h"

namespace {

class Memory : public memory_handling {
 public:
  explicit Memory(std::ostream& o, std::string name = "snow_model") : memory_handling(o) {
    objectName = std::move(name);
  }
};

TEST(MatrixBlockPlan, SplitsLargeMatricesIntoShrinkingBlocksOfWholeRows) {
  struct Case {
    int64_t lastRow, lastCol;
    std::vector<int64_t> blocks;
  };
  // The blocks add up to lastRow + 1, as row 0 counts too: 523 + 261 + 130 + 65 + 22 = 1001. A row
  // of 1001 floats takes 4004 bytes, so 523 rows fill 2,094,092 bytes and a 524th would pass 2
  // MiB.
  const Case cases[] = {
      {1000, 1000, {523, 261, 130, 65, 22}},
      {10, 10, {5, 5, 1}},
      {1, 10, {2}},  // half the next power of two is below one row plus 24 bytes
      {0, 0, {1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatrixBlockPlan(c.lastRow, (c.lastCol + 1) * 4), c.blocks)
        << c.lastRow << " x " << c.lastCol;
  }
}

TEST(MemoryHandling, NewMatrixIsZeroedWithRowsLaidOutInsideTheirBlocks) {
  std::ostringstream out;
  Memory m(out);
  FloatMatrix a = m.NewMatrix(1, 10, 1, 10);
  for (int r = 0; r <= 10; ++r)
    for (int c = 0; c <= 10; ++c) EXPECT_EQ(a[r][c], 0.0f);
  // rows 0..4 and 5..9 share blocks at a stride of one row
  EXPECT_EQ(a[1], a[0] + 11);
  // Rows 5 to 9 are the second block of the plan {5, 5, 1}; addresses are compared only within a
  // block, as the allocator decides where blocks lie.
  EXPECT_EQ(a[9], a[5] + 4 * 11);
  a[10][10] = 5;
  m.FreeMatrix(a, 1, 10, 1, 10);

  DoubleMatrix d = m.NewDoubleMatrix(1, 1000, 1, 1000);
  EXPECT_EQ(d[0][0], 0.0);
  EXPECT_EQ(d[1000][1000], 0.0);
  m.FreeDoubleMatrix(d, 1, 1000, 1, 1000);

  m.FreeMatrix(nullptr, 1, 10, 1, 10);
  m.FreeDoubleMatrix(nullptr, 1, 10, 1, 10);
  m.FreeMatrix3D(nullptr, 1, 10, 1, 10, 3);
  EXPECT_EQ(out.str(), "");
}

// A matrix for a caller that writes every cell: the block of a freed
// matrix, written all over, comes back with its row 0 and column 0 zero, as
// code that looks at them finds them in a zeroed matrix.
TEST(MemoryHandling, UnwrittenMatrixHasZeroRowAndColumnZeroAlsoInAReusedBlock) {
  std::ostringstream out;
  Memory m(out);
  for (const int64_t side : {10, 300}) {  // a small block, and pool blocks of whole rows
    SCOPED_TRACE(side);
    FloatMatrix dirty = m.NewMatrix(1, side, 1, side);
    for (int64_t r = 0; r <= side; ++r)
      for (int64_t c = 0; c <= side; ++c) dirty[r][c] = 7.0f;
    m.FreeMatrix(dirty, 1, side, 1, side);
    FloatMatrix a = m.NewMatrixUnwritten(1, side, 1, side);
    for (int64_t c = 0; c <= side; ++c) EXPECT_EQ(a[0][c], 0.0f) << "row 0, column " << c;
    for (int64_t r = 1; r <= side; ++r) EXPECT_EQ(a[r][0], 0.0f) << "row " << r << ", column 0";
    // The caller's part: cells outside row 0 and column 0 have no promised content, so they are
    // written here without being read first.
    for (int64_t r = 1; r <= side; ++r)
      for (int64_t c = 1; c <= side; ++c) a[r][c] = 1.0f;
    m.FreeMatrix(a, 1, side, 1, side);
  }
  EXPECT_EQ(out.str(), "");
}

TEST(MemoryHandling, Matrix3DHasOneCellMatrixPerRowWithConsecutiveLayers) {
  std::ostringstream out;
  Memory m(out);
  FloatMatrix3D s = m.NewMatrix3D(1, 4, 1, 6, 3);
  for (int r = 0; r <= 4; ++r)
    for (int c = 0; c <= 6; ++c)
      for (int l = 0; l <= 3; ++l) EXPECT_EQ(s[r][c][l], 0.0f);
  // Layers 0 to 3 make four floats, so the next column starts four floats on.
  EXPECT_EQ(s[2][1], s[2][0] + 4);  // layers of one cell lie together
  s[4][6][3] = 1;
  m.FreeMatrix3D(s, 1, 4, 1, 6, 3);
}

TEST(MemoryHandling, TooLongRowsAreRefusedWithCode1) {
  std::ostringstream out;
  Memory m(out);
  EXPECT_THROW(
      {
        try {
          // 600,000,001 floats take about 2.4 GB, more than a signed 32-bit byte count can hold;
          // the doubles below reach that size with half the columns.
          m.NewMatrix(1, 1, 1, 600'000'000);
        } catch (const ErrorCode& e) {
          EXPECT_EQ(e.value, 1);
          throw;
        }
      },
      ErrorCode);
  EXPECT_EQ(out.str(), "too long matrix rows\n");
  out.str("");
  EXPECT_THROW(m.NewDoubleMatrix(1, 1, 1, 300'000'000), ErrorCode);
  EXPECT_EQ(out.str(), "too long grid rows\n");
}

TEST(MemoryHandling, MemoryErrorNamesTheObjectAndThrowsItsCode) {
  std::ostringstream out;
  Memory m(out);
  try {
    m.MemoryError(7);
    FAIL();
  } catch (const ErrorCode& e) {
    EXPECT_EQ(e.value, 7);
  }
  EXPECT_EQ(out.str(), "Speicherbelegungsfehler in snow_model (7\n");
}

TEST(MemoryHandling, AllocBufferIsZeroedAndFailsWithTheCallersCode) {
  std::ostringstream out;
  Memory m(out);
  auto* b = static_cast<unsigned char*>(m.AllocBuffer(64, 4));
  for (int i = 0; i < 64; ++i) EXPECT_EQ(b[i], 0);
  memory_handling::FreeBuffer(b);
  try {
    // A negative size must end in the failure path, with the second argument as the code.
    m.AllocBuffer(-1, 9);
    FAIL();
  } catch (const ErrorCode& e) {
    EXPECT_EQ(e.value, 9);
  }
}

TEST(MemoryHandling, PowerOfTwoExponent) {
  std::ostringstream out;
  Memory m(out);
  // The exponent is rounded up and does not fall below 0: 5 lies between 4 and 8 and gives 3,
  // while 0.5 gives 0, not -1.
  const std::pair<double, double> cases[] = {{0.5, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}};
  for (auto [x, e] : cases) EXPECT_EQ(m.PowerOfTwoExponent(x), e) << x;
}

}  // namespace
