// The variable's control-file section.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <ostream>

#include "meteointerpol.h"
#include "core/StringHelpers.h"

namespace {
constexpr int32_t kStationLineFault = 49;
constexpr int32_t kScenarioFault = 48;
constexpr int32_t kLargestScenarioPoints = 10000;
constexpr std::string_view kAdditionalColumns = "AdditionalColumns=";
constexpr std::string_view kTwelveScenarioGrids =
    "There have to be exactly 12 filenames after the sceario application mode\nreferring to "
    "each of the 12 months if using scenario method 5.\nHowever, if methods 0..4 are used, NO "
    "FILENAMES are allowed there\n (for backwards compatibility reasons)\n";

// Whether the float fits a 32-bit integer once truncated or floored.
bool FitsInt32(double v) {
  return v >= static_cast<double>(std::numeric_limits<int32_t>::min()) &&
         v < 2147483648.0;
}
}  // namespace

void meteointerpol::ReadNumber(float& value, std::string_view label) {
  ReadValue(controlFile, value, label, line1);
  if (std::isnan(value)) ControlFileError(label, objectName);
}

void meteointerpol::ReadStationFileLine(int32_t f) {
  ReadRestOfLine(controlFile, line2);
  std::string& whole = settings.stationFileLines[ToIndex(f)];
  whole = line2;
  while (!whole.empty() && (whole.back() == '\n' || whole.back() == '\r')) whole.pop_back();
  const size_t begin = whole.find_first_not_of(" \t\r\v\f");
  if (begin == std::string::npos) {
    *out << "error reading station data file name nr. " << f << " for interpolation of "
         << objectName << "\n";
    throw ErrorCode(kStationLineFault);
  }
  const size_t end = whole.find_first_of(" \t\r\v\f", begin);
  settings.stationFiles[ToIndex(f)] =
      whole.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  int32_t& columns = settings.additionalColumns[ToIndex(f)];
  columns = 0;
  const size_t at = whole.find(kAdditionalColumns);
  if (at == std::string::npos) return;
  const char* text = whole.c_str() + at + kAdditionalColumns.size();
  char* stop = nullptr;
  errno = 0;
  const long v = std::strtol(text, &stop, 10);
  const std::string label = "AdditionalColumns of station file nr. " + std::to_string(f) + " in ";
  if (stop == text || errno == ERANGE || v < 0 || v > std::numeric_limits<int32_t>::max())
    ControlFileError(label, objectName);
  columns = static_cast<int32_t>(v);
}

// The inverse distance weighs a station by d^(-w) up to the maximum
// distance: with w below 0 the weights grow with the distance and their
// float sum overflows. Method 3 mixes r (1 - f) + f w: outside 0..1 the
// mix extrapolates and two precipitations of 0 or more can give one below
// 0. A maximum distance of 0 or below (no station counts) and a lower limit
// above the upper one (every value is replaced) are unusual, not undefined.
void meteointerpol::CheckRanges() const {
  const InterpolationSettings& s = settings;
  if ((s.method == 1 || s.method == 3) && !(s.idwWeight >= 0))
    ValueRangeError("idw-weight in ", s.idwWeight, "0 or above");
  if (s.method == 3 && !(s.idwFraction >= 0 && s.idwFraction <= 1))
    ValueRangeError("fraction of idw on weighted interpolation (method 3) in ", s.idwFraction,
                    "a share within 0 and 1");
}

void meteointerpol::ReadScenario() {
  InterpolationSettings& s = settings;
  ReadValue(controlFile, s.SzenMeth, "SzenMeth in ", line1);
  if (s.SzenMeth == 5 || s.SzenMeth == 6) {
    for (int32_t month = 1; month <= 12; ++month) {
      std::string name;
      // a word in brackets is the next section's name: a month is missing
      if (ReadItem(controlFile, name) != 1 || name.front() == '[') {
        *out << "error in the control file: scenariogrid for month " << month << " in "
             << objectName << " not found!\n" << kTwelveScenarioGrids;
        throw ErrorCode(errcode::ControlFileValue);
      }
      ReadRestOfLine(controlFile, line1);
      s.scenarioGrids[ToIndex(month)] = name;
    }
    // The names end the section: what follows them is the next section or
    // the end of the file, so a further word is a name too many.
    std::string next;
    const int n = ReadItem(controlFile, next);
    if (n != EOF && (n != 1 || next.front() != '[')) {
      *out << "error in the control file: " << next << " follows the scenariogrid for month 12 in "
           << objectName << "\n" << kTwelveScenarioGrids;
      throw ErrorCode(errcode::ControlFileValue);
    }
    return;
  }
  ReadValue(controlFile, s.SzenNum, "SzenNum in ", line1);
  // A point scenario that multiplies needs points to take its factors from;
  // the points are rows of the control file, as many as a table holds.
  const bool multiplies = s.SzenMeth != 1;
  if (s.SzenNum > kLargestScenarioPoints)
    *out << "SzenNum in " << objectName << " is " << s.SzenNum << ", but must be at most "
         << kLargestScenarioPoints << "\n";
  if (s.SzenNum < 0 || (s.SzenNum < 1 && multiplies) || s.SzenNum > kLargestScenarioPoints)
    ControlFileError("SzenNum in ", objectName);
  s.scenario.assign(ToIndex(s.SzenNum) + 1, ScenarioRow{});
  for (int32_t r = 1; r <= s.SzenNum; ++r) {
    ScenarioRow& row = s.scenario[ToIndex(r)];
    for (int32_t c = 1; c <= 14; ++c) {
      float v = 0;
      if (ReadItem(controlFile, v) != 1 || std::isnan(v)) {
        *out << "\nerror! scenario-data row " << r << ", column " << c << " in " << objectName
             << ": read error!";
        throw ErrorCode(kScenarioFault);
      }
      row[ToIndex(c)] = v;
    }
    ReadRestOfLine(controlFile, line1);
    if (s.SzenMeth == 3)
      for (size_t c = 3; c <= 14; ++c) row[c] = row[c] / 100 + 1;
  }
}

void meteointerpol::ReadSettings() {
  controlFile = std::fopen(controlFileName.c_str(), "rb");
  if (controlFile == nullptr) {
    const int reason = errno;
    *out << "error opening " << controlFileName << SystemReason(reason) << "\n";
    throw ErrorCode(28);
  }
  InterpolationSettings& s = settings;
  FindSection("[" + objectName + "]", true);
  ReadValue(controlFile, s.method,
            "1 [idw], 2 [regress], [3] [idw+regr], 4 [thiessen] 5 [bilinear] 6 [BIGRES] 7 "
            "[bicubic spline] 8 [SPLINERES] 9 [ReadGrid] for ",
            line1);
  s.stationFileCount = s.method == 6 || s.method == 8 ? 2 : 1;
  for (int32_t f = 0; f < s.stationFileCount; ++f) ReadStationFileLine(f);
  s.regressionFiles.assign(ToIndex(regionCount) + 1, std::string());
  for (int32_t k = 1; k <= regionCount; ++k)
    ReadValue(controlFile, s.regressionFiles[ToIndex(k)], "name of the regression file in ", line1);
  ReadValue(controlFile, s.resultGrid, "name of the result grid in ", line1);
  ReadWritegrid(controlFile, s.writeCode, "grid write code for result grid in ", line1,
                s.resultGrid);
  ReadNumber(s.scaling, "scaling factor for ");
  ReadStatistic(controlFile, s.statisticFile, s.statcode, "name of the statistic result file in ",
                line1);
  ReadNumber(s.missingLimit, "nodata value in ");
  // The limit is kept truncated as well, for the undated start of a record.
  if (!(s.missingLimit > 0) || !FitsInt32(std::trunc(static_cast<double>(s.missingLimit))))
    ControlFileError("nodata value in ", objectName);
  s.missingLimitTruncated = static_cast<int32_t>(s.missingLimit);
  ReadNumber(s.idwWeight, "idw-weight in ");
  const double code = std::floor(static_cast<double>(s.idwWeight * 1000));
  if (!FitsInt32(code)) ControlFileError("idw-weight in ", objectName);
  s.idwWeightCode = static_cast<int32_t>(code);
  ReadNumber(s.idwFraction, "fraction of idw on weighted interpolation (method 3)");
  ReadNumber(s.maxDistance, "maximum distance in ");
  s.maxDistanceGiven = s.maxDistance;
  ReadNumber(s.anisotropySlope, "slope of the main axis of the anisotropy ellipse in ");
  ReadNumber(s.anisotropyRatio, "anisotropy b/a in ");
  ReadNumber(s.lowerLimit, "lower limit of results in ");
  // Lines 15 and 16 carry each other's labels; their values are as named here.
  ReadNumber(s.replacementBelow, "upper limit of results in ");
  ReadNumber(s.upperLimit, "lower replacement for limit-exceeding results in ");
  ReadNumber(s.replacementAbove, "upper replacement for limit-exceeding results in ");
  CheckRanges();
  ReadValue(controlFile, s.SzenUse, "SzenUse in ", line1);
  s.SzenMeth = 0;
  if (s.SzenUse == 1) ReadScenario();
  // The 1/d^2 rule compares squared distances.
  if (s.idwWeightCode == 2000) s.maxDistance = s.maxDistance * s.maxDistance;
  const int rc = std::fclose(controlFile);
  controlFile = nullptr;
  if (rc != 0) {
    *out << "error closing " << controlFileName << "\n";
    throw ErrorCode(11);
  }
}
