/*
 * Reads a seasonal rule table from a section of the control file and evaluates it. Read finds the
 * section, checks each item, fills the 1-based arrays and finally computes the slopes. After that,
 * Column picks the season for a day and Interpolate gives the value in that column.
 */
#include "RuleTable.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "core/ErrorCode.h"
#include "core/StepDate.h"

namespace {
constexpr int32_t kRuleTableError = 34;
}  // namespace

namespace ruletable {

// March 1 gives 31 + 28 + 1 = 60.
int32_t DayOfYear(int64_t month, int64_t day) {
  int32_t sum = 0;
  for (int64_t m = 1; m < month && m <= 12; ++m) sum += kDaysPerMonth[static_cast<size_t>(m)];
  return sum + static_cast<int32_t>(day);
}

int32_t Column(const RuleTable& t, int32_t dayOfYear) {
  if (t.columns <= 1 || dayOfYear <= t.days[1]) return 1;
  // The first match wins, so the season days must ascend. With days 90, 270 and 365, day 100 falls
  // in column 2 and day 366 in column 3.
  for (int32_t k = 2; k <= t.columns; ++k)
    if (dayOfYear <= t.days[static_cast<size_t>(k)]) return k;
  return t.columns;
}

double Interpolate(const RuleTable& t, int32_t k, double x) {
  const std::vector<float>& y = t.y[static_cast<size_t>(k)];
  const std::vector<float>& s = t.slope[static_cast<size_t>(k)];
  // Starting at the last row but one lets values above the table continue along its last slope.
  // For x 0, 100, 200 and y 0, 5, 15, x = 150 gives 5 + 50 * 0.1 = 10. A table of one row skips
  // the loop and gives 0.
  for (int32_t r = t.rows - 1; r >= 1; --r) {
    const auto ur = static_cast<size_t>(r);
    if (x > static_cast<double>(t.x[ur]))
      return static_cast<double>(y[ur]) +
             (x - static_cast<double>(t.x[ur])) * static_cast<double>(s[ur]);
  }
  return 0;
}

void ComputeSlopes(RuleTable& t) {
  t.slope.assign(static_cast<size_t>(t.columns + 1),
                 std::vector<float>(static_cast<size_t>(t.rows + 1), 0.0f));
  for (int32_t k = 1; k <= t.columns; ++k) {
    const std::vector<float>& y = t.y[static_cast<size_t>(k)];
    std::vector<float>& s = t.slope[static_cast<size_t>(k)];
    for (int32_t r = 1; r < t.rows; ++r) {
      const auto ur = static_cast<size_t>(r);
      const float dx = t.x[ur + 1] - t.x[ur];
      // Two rows with equal x would divide by zero, so their slope is set to 0.
      s[ur] = dx == 0.0f ? 0.0f : (y[ur + 1] - y[ur]) / dx;
    }
  }
}

bool ReadLine(std::FILE* file, std::string& line) {
  line.clear();
  int c = std::fgetc(file);
  // Only an end of file before any character counts as no line; an empty line returns true with
  // empty text.
  if (c == EOF) return false;
  while (c != EOF && c != '\n') {
    line.push_back(static_cast<char>(c));
    c = std::fgetc(file);
  }
  return true;
}

bool FindSection(std::FILE* file, const std::string& name) {
  // Searching from the start makes the order of sections in the file irrelevant. On success the
  // file stands at the section's head line, which Read takes next.
  std::rewind(file);
  std::string line;
  while (ReadLine(file, line)) {
    // A last line without its line end does not count.
    if (std::feof(file)) return false;
    const std::vector<std::string> items = Items(line);
    if (!items.empty() && items[0] == name) return true;
  }
  return false;
}

std::vector<std::string> Items(const std::string& line) {
  std::vector<std::string> items;
  std::string item;
  for (const char c : line) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (!item.empty()) items.push_back(item);
      item.clear();
    } else {
      item.push_back(c);
    }
  }
  if (!item.empty()) items.push_back(item);
  return items;
}

bool IsNumber(const std::string& item, double& value) {
  // The character filter keeps out forms strtod would accept, such as "inf", "nan" and
  // hexadecimal. The end test below refuses partly read items like "1-2", and errno catches values
  // out of range.
  if (item.empty() || item.find_first_not_of("0123456789.eE+-") != std::string::npos)
    return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtod(item.c_str(), &end);
  return end == item.c_str() + item.size() && errno == 0 && std::isfinite(value);
}

void Read(std::FILE* file, const std::string& section, std::ostream& out, RuleTable& t) {
  if (!FindSection(file, section)) {
    out << "section " << section << " not found in control file\n";
    throw ErrorCode(kRuleTableError);
  }
  // Throws, so the code after a call to refuse is not reached. By then t may be partly filled and
  // must not be used.
  const auto refuse = [&](const std::string& why) {
    out << "rule table " << section << ": " << why << "\n";
    throw ErrorCode(kRuleTableError);
  };
  std::string line;
  if (!ReadLine(file, line)) refuse("no head line with the row count and the days of the seasons");
  const std::vector<std::string> head = Items(line);
  std::vector<double> numbers;
  for (const std::string& item : head) {
    double v = 0;
    if (!IsNumber(item, v)) refuse("the head line holds \"" + item + "\", which is not a number");
    numbers.push_back(v);
  }
  // Row count and days as whole numbers, as they are meant.
  if (numbers.empty() || numbers[0] < 1 || numbers[0] > 1e9)
    refuse("the row count is not at least 1");
  // Fractions are cut off, so 3.9 means 3 rows; the limit of 1e9 keeps the cast within int32_t. A
  // head line "3 90 270 365" gives 3 rows and 3 columns.
  t.rows = static_cast<int32_t>(numbers[0]);
  t.columns = numbers.size() > 1 ? static_cast<int32_t>(numbers.size()) - 1 : 1;
  t.days.assign(static_cast<size_t>(t.columns + 1), 0);
  if (t.columns == 1) {
    // A placeholder: Column returns 1 for a single column without reading the day.
    t.days[1] = 1;
  } else {
    for (int32_t k = 1; k <= t.columns; ++k) {
      const double d = numbers[static_cast<size_t>(k)];
      if (std::fabs(d) > 1e9) refuse("the day of season " + std::to_string(k) + " is out of range");
      t.days[static_cast<size_t>(k)] = static_cast<int32_t>(d);
    }
  }
  // Entry 0 of each array is a filler that makes the pushed rows start at index 1.
  t.x.assign(1, 0.0f);
  t.y.assign(static_cast<size_t>(t.columns + 1), std::vector<float>(1, 0.0f));
  for (int32_t r = 1; r <= t.rows; ++r) {
    if (!ReadLine(file, line))
      refuse("only " + std::to_string(r - 1) + " of " + std::to_string(t.rows) + " rows found");
    const std::vector<std::string> items = Items(line);
    std::vector<float> row;
    for (size_t j = 0; j <= static_cast<size_t>(t.columns); ++j) {
      double v = 0;
      // Items after the first C + 1 are ignored, but a blank line counts as a row and is refused.
      // The size limit keeps the cast to float finite.
      if (j >= items.size() || !IsNumber(items[j], v) ||
          std::fabs(v) > static_cast<double>(3.0e38f))
        refuse("row " + std::to_string(r) + " does not begin with " +
               std::to_string(t.columns + 1) + " numbers");
      row.push_back(static_cast<float>(v));
    }
    t.x.push_back(row[0]);
    for (int32_t k = 1; k <= t.columns; ++k)
      t.y[static_cast<size_t>(k)].push_back(row[static_cast<size_t>(k)]);
  }
  ComputeSlopes(t);
}

}  // namespace ruletable
