#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "StepDate.h"

// Output file names derived from a grid's registered file name: the
// directory part (up to and including the last '/' or '\') and the base (the
// rest up to its first '.'; a leading '.' belongs to the base, so a name such
// as ".grd" keeps a non-empty base), followed by a suffix.
class GridOutputName {
 public:
  explicit GridOutputName(std::string_view fileName);

  const std::string& Directory() const { return directory; }
  const std::string& Base() const { return base; }
  std::string With(std::string_view suffix) const;

  // Current values written every step or day: base_MMDD.HHH
  std::string Dated(const StepDate& date) const;
  // Sum or mean by the aggregation digit, e.g. base_YYMM.sum; empty for a
  // digit that names no file (0, 9).
  std::string Aggregated(int32_t aggregation, const StepDate& date) const;
  // base_YYYY_vegper.mit (code 2) or .sum (any other code); YYYY is the year
  // modulo 100 with four digits.
  std::string VegetationPeriod(int32_t code, int64_t year) const;
  // Layered grids: the first four characters of the base, then MMDD.HHH.
  std::string LayeredDated(const StepDate& date) const;

 private:
  std::string directory;
  std::string base;
};
