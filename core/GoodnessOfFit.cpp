/*
 * Derives fit measures from running sums, so the pairs themselves need not be kept. AddFitPair
 * feeds the sums pair by pair; both fit measures later divide by ObservedVariance, so sums it
 * rejects leave them undefined too. Undefined results come back as kUndefinedFit, not as NaN or
 * infinity.
 */
#include "GoodnessOfFit.h"

#include <cmath>

namespace {

// The observed squares arrive rounded to single precision, so a spread
// below this share of the sum of squares cannot be told from none.
constexpr double kNoSpread = 1e-6;

bool Finite(const FitSums& s) {
  return std::isfinite(s.pairs) && std::isfinite(s.differenceSum) &&
         std::isfinite(s.differenceSquareSum) && std::isfinite(s.observedCount) &&
         std::isfinite(s.observedSum) && std::isfinite(s.observedSquareSum);
}

double Checked(double measure) { return std::isfinite(measure) ? measure : kUndefinedFit; }

}  // namespace

double ObservedVariance(const FitSums& s) {
  if (!Finite(s) || !(s.observedCount > 2)) return kUndefinedFit;
  // Observations 1, 2, 3 give 14 - 6 * 6 / 3 = 2, hence a variance of 2 / 2 = 1.
  const double spread = s.observedSquareSum - s.observedSum * s.observedSum / s.observedCount;
  if (!(spread > kNoSpread * std::fabs(s.observedSquareSum))) return kUndefinedFit;
  return Checked(spread / (s.observedCount - 1));
}

double RSquare(const FitSums& s) {
  if (!(s.pairs > 2)) return kUndefinedFit;
  const double observed = ObservedVariance(s);
  // An exact comparison is enough: a defined variance is above 0 and cannot equal the marker.
  if (observed == kUndefinedFit) return kUndefinedFit;
  const double error = s.differenceSquareSum / (s.pairs - 1);
  if (error == 0) return 1.0;
  return Checked(1.0 - error / observed);
}

double CoefficientOfVariation(const FitSums& s) {
  if (!(s.pairs > 2)) return kUndefinedFit;
  const double observed = ObservedVariance(s);
  if (observed == kUndefinedFit) return kUndefinedFit;
  // Taking out the mean difference forgives a constant offset: 1, 2, 3 simulated as 2, 3, 4 gives
  // 3 - 3 * 3 / 3 = 0 and so 1.0, where RSquare gives 1 - 1.5 / 1 = -0.5.
  const double differences =
      (s.differenceSquareSum - s.differenceSum * s.differenceSum / s.pairs) / (s.pairs - 1);
  if (differences == 0) return 1.0;
  return Checked(1.0 - differences / observed);
}

namespace {
// One observation and its difference to the simulation.
void AddToSums(FitSums& sums, float observed, float difference) {
  sums.observedCount += 1;
  sums.observedSum += observed;
  sums.observedSquareSum += observed * observed;
  sums.pairs += 1;
  sums.differenceSum += difference;
  sums.differenceSquareSum += difference * difference;
}
}  // namespace

void AddFitPair(FitSums& linear, FitSums& logarithmic, float simulated, float observed) {
  if (!(observed > 0)) return;
  AddToSums(linear, observed, simulated - observed);
  // The linear sums already hold this pair, so the logarithmic ones may count fewer.
  if (!(simulated > 0)) return;
  const float logObserved = std::log(observed);
  AddToSums(logarithmic, logObserved, std::log(simulated) - logObserved);
}
