/*
 * Builds output file names by cutting the registered name once into directory and base, then
 * putting a suffix made from a date or code behind them. With appends to the whole base, while
 * LayeredDated joins its parts itself because it shortens the base.
 */
#include "GridOutputName.h"

#include <cstdio>

namespace {
// Two-digit (or wider) fields of a date, formatted as printf does.
std::string Format(const char* format, long long a, long long b = 0, long long c = 0) {
  char text[96];
  // Arguments arrive widened to long long, so each field needs an ll specifier; those a format
  // does not use are ignored.
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}
}  // namespace

GridOutputName::GridOutputName(std::string_view fileName) {
  const size_t slash = fileName.find_last_of("/\\");
  const size_t plainStart = slash == std::string_view::npos ? 0 : slash + 1;
  directory = fileName.substr(0, plainStart);
  const std::string_view plain = fileName.substr(plainStart);
  // When no further dot follows, find gives npos and substr keeps the whole name.
  base = plain.substr(0, plain.find('.', 1));
}

std::string GridOutputName::With(std::string_view suffix) const {
  std::string name = directory;
  name += base;
  name += suffix;
  return name;
}

std::string GridOutputName::Dated(const StepDate& d) const {
  return With(Format("_%02lld%02lld.%03lld", d.month, d.day, d.hour));
}

std::string GridOutputName::Aggregated(int32_t aggregation, const StepDate& d) const {
  const long long yy = d.year % 100;
  switch (aggregation) {
    case 1:
      return With(".sum");
    case 2:
      return With(Format("_%02lld00.sum", yy));
    case 3:
      return With(Format("_%02lld%02lld.sum", yy, d.month));
    case 4:
      // The day moves into the extension: 7 March 1984 gives "_8403.07s".
      return With(Format("_%02lld%02lld.%02llds", yy, d.month, d.day));
    case 5:
      return With(".mit");
    case 6:
      return With(Format("_%02lld00.mit", yy));
    case 7:
      return With(Format("_%02lld%02lld.mit", yy, d.month));
    case 8:
      return With(Format("_%02lld%02lld.%02lldm", yy, d.month, d.day));
    default:
      return {};
  }
}

std::string GridOutputName::VegetationPeriod(int32_t code, int64_t year) const {
  // For 1984 and code 2 this gives "_0084_vegper.mit".
  return With(Format(code == 2 ? "_%04lld_vegper.mit" : "_%04lld_vegper.sum", year % 100));
}

std::string GridOutputName::LayeredDated(const StepDate& d) const {
  std::string name = directory;
  // A base shorter than four characters is taken whole.
  name += std::string_view(base).substr(0, 4);
  name += Format("%02lld%02lld.%03lld", d.month, d.day, d.hour);
  return name;
}
