#pragma once
#include <cstdint>

// Count, minimum, maximum, sum, mean and standard deviation as they go into
// a grid header.
struct GridStats {
  float count, minimum, maximum, sum, mean, stddev;
};

// Weighted statistics of the values above threshold + 1 (the grid's nodata
// + 1), gathered one cell at a time. Add is inline: the grid writers call it
// for every cell they write.
struct GridStatistics {
  double threshold = 0;
  double count = 0;
  double minimum = 0;
  double maximum = 0;
  double sum = 0;
  double sumOfSquares = 0;
  bool seen = false;
  // The same sums of the deviations from the first counted value: a grid of
  // large values with a small spread (coordinates) keeps its variance there.
  double shift = 0;
  double shiftedSum = 0;
  double shiftedSumOfSquares = 0;

  explicit GridStatistics(double thresholdValue = 0) : threshold(thresholdValue) {}

  void Add(double value, float weight) { Take<false>(value, weight); }
  // Add(value, 1): a product with a weight of 1 is the other factor, bit for
  // bit, so the products are left out.
  void AddUnitWeight(double value) { Take<true>(value, 1.0f); }

 private:
  template <bool unitWeight>
  void Take(double value, float weight) {
    if (!(value > threshold + 1.0)) return;
    const auto weighted = [&](double x) { return unitWeight ? x : weight * x; };
    count += weight;
    sum += unitWeight ? value : value * weight;
    sumOfSquares += weighted(value) * value;
    if (!seen) {
      minimum = maximum = shift = value;
      seen = true;
    } else {
      // A value below the minimum lies below the maximum too: the two
      // choices take what the chain of tests took, without a branch.
      minimum = value < minimum ? value : minimum;
      maximum = value > maximum ? value : maximum;
    }
    const double deviation = value - shift;
    shiftedSum += weighted(deviation);
    shiftedSumOfSquares += weighted(deviation) * deviation;
  }

 public:
  // Mean -9999 without a counted value; standard deviation -9999 up to a
  // count of 2, else never negative nor NaN: from the variance in single
  // precision while that agrees with the variance of the shifted sums,
  // from the shifted sums when cancellation has eaten its digits.
  GridStats Get() const;
};

// The statistics of up to kGridsSideBySide grids gathered over the columns
// first..last of a row, each grid in a lane of one vector: the chains of
// additions of one grid wait for each other, those of several do not. Each
// lane does the operations of Add in cell order (of AddUnitWeight where
// weights is null), so every grid gets the bits of its own pass. rows[k][j]
// is grid k's value of column j, weights[j] the weight of column j.
inline constexpr int32_t kGridsSideBySide = 4;
void AddRowsSideBySide(GridStatistics* const* stats, const float* const* rows, int32_t n,
                       const float* weights, int32_t first, int32_t last);
