/*
 * Composes input files for the interpolation objects, as text or as binary records.
 * StationFileText gathers finished record lines through Add, which Daily1995 calls once per day,
 * and Text puts the heading lines before them. Since Add writes the additional columns at once,
 * their number has to be set before the first record. VariableSection turns its fields into lines
 * whose order is fixed by Text.
 */
#include "MeteoFiles.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {
// The four date words and the additional columns fill the leading places, so a station's number
// stands in the same column as its values in the records. With 17 digits a double is read back
// unchanged.
std::string Header(const std::vector<double>& numbers, int32_t columns) {
  std::ostringstream s;
  s.precision(17);
  s << "YY MM DD HH";
  for (int32_t c = 0; c < columns; ++c) s << " col" << c;
  for (double v : numbers) s << " " << v;
  return s.str();
}
}  // namespace

void StationFileText::Add(int64_t year, int64_t month, int64_t day, int64_t hour,
                          const std::vector<double>& values) {
  std::ostringstream s;
  s.precision(9);
  s << year << " " << month << " " << day << " " << hour;
  for (int32_t c = 0; c < additionalColumns; ++c) s << " c";
  for (double v : values) s << " " << v;
  records.push_back(s.str());
}

// The length of altitude gives the number of stations, so it must be filled first. value() gets
// day and station counted from 1, and days may be at most 365, as the month table ends with
// December.
void StationFileText::Daily1995(int32_t days, double (*value)(int32_t day, int32_t station)) {
  static constexpr int32_t kMonthDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int32_t month = 1, day = 1;
  for (int32_t n = 1; n <= days; ++n) {
    std::vector<double> values;
    for (size_t s = 1; s <= altitude.size(); ++s) values.push_back(value(n, static_cast<int32_t>(s)));
    Add(1995, month, day, 24, values);
    // The day moves on after the record is added: January and February take 31 + 28 = 59 records,
    // so number 60 falls on 1 March.
    if (++day > kMonthDays[month]) {
      day = 1;
      ++month;
    }
  }
}

// The station names are counted from altitude alone; x and y need the same length for the columns
// to line up.
std::string StationFileText::Text() const {
  std::string text = "station data for the tests\n";
  text += Header(altitude, additionalColumns) + "\n";
  text += Header(x, additionalColumns) + "\n";
  text += Header(y, additionalColumns) + "\n";
  text += "YY MM DD HH";
  for (int32_t c = 0; c < additionalColumns; ++c) text += " col" + std::to_string(c);
  for (size_t s = 1; s <= altitude.size(); ++s) text += " s" + std::to_string(s);
  text += "\n";
  for (const std::string& r : records) text += r + "\n";
  return text;
}

void StationFileText::Write(const std::string& path) const {
  std::ofstream(path, std::ios::binary) << Text();
}

void WriteBinaryRegression(const std::string& path, const std::vector<RegressionValues>& records) {
  std::ofstream f(path, std::ios::binary);
  for (const RegressionValues& r : records) {
    // Date and values are written separately, which keeps struct padding out of the file: a record
    // takes 4 * 8 + 11 * 4 = 76 bytes.
    const int64_t date[4] = {r.year, r.month, r.day, r.hour};
    f.write(reinterpret_cast<const char*>(date), sizeof date);
    f.write(reinterpret_cast<const char*>(r.values), sizeof r.values);
  }
}

void WriteTextRegression(const std::string& path, const std::string& heading,
                         const std::vector<RegressionValues>& records) {
  std::ofstream f(path, std::ios::binary);
  f << heading << "\n";
  f.precision(9);
  for (const RegressionValues& r : records) {
    f << r.year << " " << r.month << " " << r.day << " " << r.hour;
    for (float v : r.values) f << " " << v;
    f << "\n";
  }
}

// The month stays January, so the dates are valid for up to 31 entries.
void WriteDailyTextRegression(const std::string& path,
                              const std::vector<std::vector<float>>& days) {
  std::vector<RegressionValues> r;
  int64_t day = 1;
  for (const std::vector<float>& v : days) {
    RegressionValues rv{1995, 1, day++, 24, {}};
    // A short day leaves its remaining values 0, and values after the eleventh are dropped.
    for (size_t k = 0; k < 11 && k < v.size(); ++k) rv.values[k] = v[k];
    r.push_back(rv);
  }
  WriteTextRegression(path, "jr mo dy hr a1 b1 h1 a2 b2 h2 a3 b3 c0 cx cy", r);
}

std::string VariableSection::Text() const {
  std::string t = std::to_string(method) + "  method\n";
  // Station lines go out exactly as given, whereas the regression files below get a trailing
  // comment.
  for (const std::string& s : stationLines) t += s + "\n";
  for (const std::string& r : regressionFiles) t += r + "  regression file\n";
  t += resultGrid + "  result grid\n";
  t += writeCode + "  write code\n";
  t += scaling + "  scaling\n";
  t += statistic + "  statistic\n";
  t += missingLimit + "  nodata value\n";
  t += weight + "  idw weight\n";
  t += fraction + "  idw fraction\n";
  t += distance + "  maximum distance\n";
  t += slope + "  anisotropy slope\n";
  t += ratio + "  anisotropy ratio\n";
  t += lower + "\n" + below + "\n" + upper + "\n" + above + "\n";
  t += scenario + "\n";
  return t;
}

// A positive angle turns counterclockwise. With spacing 10 and 90 degrees, the second node of the
// first row lies at (x0, y0 + 10) and the first node of the second row at (x0 - 10, y0), up to
// rounding.
std::vector<std::array<double, 2>> MeshNodes(int32_t rows, int32_t cols, double spacing,
                                             double x0, double y0, double degrees) {
  const double a = degrees * 3.14159265358979 / 180;
  std::vector<std::array<double, 2>> m;
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c) {
      const double u = c * spacing, v = r * spacing;
      m.push_back({x0 + u * std::cos(a) - v * std::sin(a), y0 + u * std::sin(a) + v * std::cos(a)});
    }
  return m;
}
