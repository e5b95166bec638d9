#pragma once
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

// A seasonal rule table of a reservoir (volume [m3] against outflow [m3/s])
// or of an abstraction (discharge [m3/s] against abstraction [m3/s]): R rows
// of ascending x, C seasonal columns, each ending on a day of the year.
// Arrays are 1-based; y and slope are [column][row].
struct RuleTable {
  int32_t rows = 0;
  int32_t columns = 0;
  std::vector<int32_t> days;  // 1..C
  std::vector<float> x;       // 1..R
  std::vector<std::vector<float>> y;
  std::vector<std::vector<float>> slope;  // to the next row, 0 in the last row
};

namespace ruletable {

// Sum of the month lengths before month (February 28, no leap days) plus
// day; a month outside 1..12 counts the months that exist.
int32_t DayOfYear(int64_t month, int64_t day);

// The season of a day: 1 up to days[1] (and always with one column), else
// the first column whose day is not before it, the last column after all.
int32_t Column(const RuleTable& t, int32_t dayOfYear);

// y of column k at x: from the highest row r below the last with x > x[r]
// (strictly), along its slope; 0 when no row qualifies.
double Interpolate(const RuleTable& t, int32_t k, double x);

// Slopes of every column from the rows read.
void ComputeSlopes(RuleTable& t);

// Positions file on the line after the first line whose first word is name;
// false at the end of the file. A section line without a line end that ends
// the file is not found.
bool FindSection(std::FILE* file, const std::string& name);

// Reads the section's head line and its R rows into t. A missing section,
// a row count below 1, a head item that is not a number, fewer than R rows
// or a row whose first C + 1 items are not all numbers prints a message
// naming the section on out and throws 34.
void Read(std::FILE* file, const std::string& section, std::ostream& out, RuleTable& t);

// The next line of file without its line end; false at the end of the file.
bool ReadLine(std::FILE* file, std::string& line);

// The items of a line, split at blanks and tabs (line ends and carriage
// returns at its end dropped).
std::vector<std::string> Items(const std::string& line);

// True when item is a finite number written with "0123456789.eE+-" only.
bool IsNumber(const std::string& item, double& value);

}  // namespace ruletable
