#pragma once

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

  explicit GridStatistics(double thresholdValue = 0) : threshold(thresholdValue) {}

  void Add(double value, float weight) {
    if (!(value > threshold + 1.0)) return;
    count += weight;
    sum += value * weight;
    sumOfSquares += weight * value * value;
    if (!seen) {
      minimum = maximum = value;
      seen = true;
    } else if (value < minimum) {
      minimum = value;
    } else if (value > maximum) {
      maximum = value;
    }
  }

  // Mean -9999 without a counted value; standard deviation -9999 up to a
  // count of 2, else from the variance in single precision (the variance
  // itself when it is not positive).
  GridStats Get() const;
};
