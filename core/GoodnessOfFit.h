#pragma once
#include "StatisticTypes.h"

// Goodness-of-fit measures from the comparison sums of one zone and shift.
// Pure functions: no state, no I/O.

// Marks a measure that the sums do not define.
constexpr double kUndefinedFit = -9999.0;

// Variance of the observed values, or kUndefinedFit with fewer than three
// observations, without spread or from non-finite sums.
double ObservedVariance(const FitSums& s);

// 1 - (sum of squared differences / (pairs - 1)) / observed variance; 1 for
// a perfect fit; kUndefinedFit with fewer than three pairs or an undefined
// observed variance. The same function gives the logarithmic measure from
// the logarithmic sums.
double RSquare(const FitSums& s);

// Explained-variance measure: 1 - variance of the differences / observed
// variance; defined as RSquare.
double CoefficientOfVariation(const FitSums& s);

// Adds one simulated/observed pair to the linear and logarithmic sums. An
// observation of 0 or below (missing) adds nothing; a simulation of 0 or
// below adds to the linear sums only. Differences, products and logarithms
// are formed in single precision and summed in double.
void AddFitPair(FitSums& linear, FitSums& logarithmic, float simulated, float observed);
