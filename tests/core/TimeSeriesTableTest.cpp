#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TempDirTest.h"
#include "core/ErrorCode.h"
#include "core/TimeSeriesTable.h"

namespace {

struct Row {
  int32_t year, month, day, hour;
  std::vector<float> values;
  bool operator==(const Row&) const = default;
};

void PrintTo(const Row& r, std::ostream* os) {
  *os << r.year << "-" << r.month << "-" << r.day << " " << r.hour << ":";
  for (float v : r.values) *os << " " << v;
}

// Every row from the current one on, in order; checks that the end (state
// 4) is reported by the Next after the last row and never before.
std::vector<Row> ReadAll(TimeSeriesTable& t, int* ends = nullptr) {
  std::vector<Row> rows;
  while (t.state != TimeSeriesTable::kEnd) {
    Row r{};
    t.GetDate(r.year, r.month, r.day, r.hour);
    for (int64_t c = 0; c < t.columnCount; ++c) r.values.push_back(t.GetValue(c));
    rows.push_back(r);
    t.Next();
    if (ends != nullptr && t.state == TimeSeriesTable::kEnd) ++*ends;
  }
  return rows;
}

// n rows of two values: hour i, values i and -i / 4.
std::vector<Row> Expected(int n) {
  std::vector<Row> rows;
  for (int i = 1; i <= n; ++i)
    rows.push_back({1995, 1 + i / 1000, 1 + (i / 24) % 28, i % 24,
                    {static_cast<float>(i), -static_cast<float>(i) / 4.0f}});
  return rows;
}

// The rows as text; every fifth row wrapped over two lines and every
// seventh sharing its line with the next row.
std::string TableText(const std::vector<Row>& rows) {
  std::string text = "YY MM DD HH gauge_1 gauge_2\n";
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    text += std::to_string(r.year) + " " + std::to_string(r.month) + " " +
            std::to_string(r.day) + " " + std::to_string(r.hour);
    text += i % 5 == 4 && i > 0 ? "\n\t" : " ";
    char values[64];
    std::snprintf(values, sizeof values, "%g %.6e", r.values[0], r.values[1]);
    text += values;
    text += i % 7 == 6 ? "   " : "\n";
  }
  return text;
}

class TimeSeriesTableTest : public TempDirTest {};

TEST_F(TimeSeriesTableTest, HeaderLinesEndAtTheFirstLineThatBeginsWithADigit) {
  struct Case {
    std::string text;
    int32_t headers;
    int64_t columns;
  };
  const Case cases[] = {
      {"1995 01 01 01 2.5 3.75\n", 0, 2},
      {"YY MM DD HH a b\n1995 01 01 01 2.5 3.75\n", 1, 2},
      {" 1995 01 01 01 1\n-1 sign\n+2\n\n1995 1 1 1 5e-1\n", 4, 1},
      {"h\r\n1995 1 1 1 1 2 3\r\n", 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WriteFile("t.txt", c.text);
    TimeSeriesTable t;
    EXPECT_EQ(t.Open("t.txt", 0, 1000000), c.headers);
    EXPECT_EQ(t.columnCount, c.columns);
    EXPECT_EQ(t.fileName, "t.txt");
    int32_t y = 0, m = 0, d = 0, h = 0;
    t.GetDate(y, m, d, h);
    EXPECT_EQ(y * 1000000 + m * 10000 + d * 100 + h, 1995010101);
    // A second Open does nothing.
    EXPECT_EQ(t.Open("other.txt", 0, 10), 0);
    EXPECT_EQ(t.fileName, "t.txt");
  }
}

TEST_F(TimeSeriesTableTest, DeliversEveryRowInOrderAcrossRefills) {
  using Buffer = std::pair<int64_t, int32_t>;  // rows in the buffer, state
  struct Case {
    int rows;
    uint64_t budget;  // 24 bytes per row of two values
    // at the start of every buffer, and after the Next on the last row
    std::vector<Buffer> buffers;
  };
  const Case cases[] = {
      {7, 72, {{3, 1}, {3, 1}, {1, 2}, {1, 4}}},
      // exact multiple: the last refill brings nothing, the last row stays
      {6, 72, {{3, 1}, {3, 1}, {1, 4}}},
      {5, 1000000, {{5, 2}, {5, 4}}},
      {4, 1, {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 4}}},  // a budget below one row holds one
      {1000, 168, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    const std::vector<Row> expected = Expected(c.rows);
    WriteFile("q.txt", TableText(expected));
    TimeSeriesTable t("q.txt", 0, c.budget);
    EXPECT_EQ(t.Capacity(), std::max<int64_t>(1, static_cast<int64_t>(c.budget / 24)));
    int ends = 0;
    EXPECT_EQ(ReadAll(t, &ends), expected);
    EXPECT_EQ(ends, 1);
    t.Next();  // the end stays the end, on the last row
    EXPECT_EQ(t.state, TimeSeriesTable::kEnd);
    Row stays{};
    t.GetDate(stays.year, stays.month, stays.day, stays.hour);
    for (int64_t col = 0; col < t.columnCount; ++col) stays.values.push_back(t.GetValue(col));
    EXPECT_EQ(stays, expected.back());

    if (c.buffers.empty()) continue;
    TimeSeriesTable u("q.txt", 0, c.budget);
    std::vector<Buffer> buffers{{u.RowsInBuffer(), u.state}};
    while (u.state != TimeSeriesTable::kEnd) {
      const bool last = u.CurrentRow() == u.RowsInBuffer() - 1;
      u.Next();
      if (last) buffers.emplace_back(u.RowsInBuffer(), u.state);
    }
    EXPECT_EQ(buffers, c.buffers);
  }
}

TEST_F(TimeSeriesTableTest, RowAndColumnAccessStaysInRange) {
  WriteFile("q.txt", "1995 1 1 1 10 20\n1995 1 1 2 11 21\n1995 1 1 3 12 22\n");
  TimeSeriesTable t("q.txt", 0, 1000000);
  EXPECT_EQ(t.state, TimeSeriesTable::kEndOfFile);
  EXPECT_EQ(t.GetValue(-1), -9999.0f);
  EXPECT_EQ(t.GetValue(2), -9999.0f);
  EXPECT_EQ(t.GetValue(1), 20.0f);
  t.SetRow(-2);
  EXPECT_EQ(t.CurrentRow(), 0);
  t.SetRow(4);
  EXPECT_EQ(t.CurrentRow(), 0);
  t.SetRow(3);  // after the last row
  EXPECT_EQ(t.CurrentRow(), 3);
  EXPECT_EQ(t.GetValue(0), -9999.0f);
  t.SetRow(0);
  t.MoveRow(-1);  // before the first row, as callers start
  EXPECT_EQ(t.CurrentRow(), -1);
  t.MoveRow(-1);
  EXPECT_EQ(t.CurrentRow(), -1);
  t.Next();
  EXPECT_EQ(t.GetValue(0), 10.0f);
  t.MoveRow(2);
  EXPECT_EQ(t.GetValue(0), 12.0f);
  t.Next();
  EXPECT_EQ(t.state, TimeSeriesTable::kEnd);
  EXPECT_EQ(t.GetValue(0), 12.0f);  // the last row stays current
}

TEST_F(TimeSeriesTableTest, RowsWithoutValuesHaveNoColumn) {
  WriteFile("q.txt", "YY MM DD HH\n1995 1 1 1\n1995 1 1 2\n");
  TimeSeriesTable t("q.txt", 0, 160);
  EXPECT_EQ(t.columnCount, 0);
  EXPECT_EQ(t.Capacity(), 10);  // budget / 16
  EXPECT_EQ(t.GetValue(0), -9999.0f);
  const auto rows = ReadAll(t);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].hour, 2);
}

TEST_F(TimeSeriesTableTest, LastRowWithoutLineEndIsDelivered) {
  const std::string texts[] = {"1995 1 1 1 2\n1995 1 1 2 3", "1995 1 1 1 2\n1995 1 1 2 3 \t",
                               "1995 1 1 2"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    WriteFile("q.txt", text);
    for (uint64_t budget : {1ull, 1000ull}) {
      TimeSeriesTable t("q.txt", 0, budget);
      const auto rows = ReadAll(t);
      ASSERT_FALSE(rows.empty());
      EXPECT_EQ(rows.back().hour, 2);
      if (t.columnCount > 0) {
        EXPECT_EQ(rows.back().values[0], 3.0f);
      }
    }
  }
}

TEST_F(TimeSeriesTableTest, MalformedRowIsReportedAndEndsTheData) {
  struct Case {
    std::string text;
    size_t delivered;
    int row;
  };
  const Case cases[] = {
      {"1995 1 1 1 2 3\n1995 1 1 2 x 4\n1995 1 1 3 4 5\n", 1, 2},
      {"1995 1 1 1 2 3\n1995 1 1 2 3 4\n1995 1 1 3 4", 2, 3},  // cut short
      {"1995 1 1 1 2 3\n1995 1 1 2 3 4\n--\n", 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WriteFile("bad.txt", c.text);
    for (uint64_t budget : {1ull, 1000ull}) {
      CoutCapture cout;
      TimeSeriesTable t("bad.txt", 0, budget);
      int ends = 0;
      const auto rows = ReadAll(t, &ends);
      EXPECT_EQ(rows.size(), c.delivered);
      EXPECT_EQ(ends, 1);
      EXPECT_EQ(cout.str(), "error reading time-series table bad.txt: data row " +
                                std::to_string(c.row) +
                                " is not a date and 2 values; the data end before it\n");
    }
  }
}

TEST_F(TimeSeriesTableTest, TableWithoutReadableDataRowFailsNamingTheFile) {
  struct Case {
    std::string text;
    int32_t code;
    std::string message;
  };
  const Case cases[] = {
      {"", 202, "error reading time-series table t.txt: no data row after 0 header lines\n"},
      {"YY MM DD HH q\nno data\n", 202,
       "error reading time-series table t.txt: no data row after 2 header lines\n"},
      {"YY\n1995 x 1 1 2\n", 201,
       "error reading time-series table t.txt: the first data row does not begin with year, "
       "month, day and hour\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WriteFile("t.txt", c.text);
    CoutCapture cout;
    try {
      TimeSeriesTable t("t.txt", 0, 1000);
      FAIL() << "no failure";
    } catch (const ErrorCode& e) {
      EXPECT_EQ(e.value, c.code);
    }
    EXPECT_EQ(cout.str(), c.message);
  }
}

// The table is read through a bound on its lines: a huge line or a file
// that never ends a line (a device) ends the reading with a message and
// 201 at the line, at the start or at the refill that meets it; a line at
// the bound is read. The rows before a later line beyond the bound are
// delivered.
TEST_F(TimeSeriesTableTest, ALineBeyondTheBoundEndsTheReadingWith201) {
  const size_t bound = TimeSeriesTable::kLineLimit;
  const auto padded = [](std::string line, size_t length) {
    line.resize(length, line.back() == ' ' ? ' ' : 'z');
    return line + "\n";
  };
  const std::string rows = "1995 1 1 1 2.5\n1995 1 1 2 3.5\n";
  struct Case {
    const char* name;
    std::string text;
    int64_t rowsBefore;  // rows delivered before the failure; -1: no failure
    std::string where;   // what the message names
  };
  const std::vector<Case> cases = {
      {"a heading at the bound", padded("YY MM DD HH q ", bound) + rows, -1, ""},
      {"a row at the bound", padded("1995 1 1 1 2.5 ", bound) + "1995 1 1 2 3.5\n", -1, ""},
      {"a heading beyond it", "YY\n" + padded("x", bound + 1) + rows, 0, "line 2"},
      {"the first row beyond it", padded("1995 1 1 1 2.5 ", bound + 1) + rows, 0, "line 1"},
      {"blanks after a later row beyond it", rows + padded("1995 1 1 3 4.5 ", bound + 1), 2,
       "a line after data row 3"},
      {"a number cut by the bound", rows + "1995 1 1 3 " + std::string(bound, '4') + "\n", 2,
       "a line of data row 3"},
      {"no line end at all", std::string(3 * bound, 'q'), 0, "line 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("t.txt", c.text);
    CoutCapture cout;
    int64_t delivered = 0;
    int32_t code = 0;
    try {
      // two rows to a buffer: the later line is met by a refill
      TimeSeriesTable t("t.txt", 0, 2 * (4 + 16));
      while (t.state != TimeSeriesTable::kEnd) {
        ++delivered;
        t.Next();
      }
    } catch (const ErrorCode& e) {
      code = e.value;
    }
    if (c.rowsBefore < 0) {
      EXPECT_EQ(code, 0) << cout.str().substr(0, 300);
      EXPECT_EQ(delivered, 2);
      continue;
    }
    EXPECT_EQ(code, 201);
    EXPECT_EQ(delivered, c.rowsBefore);
    EXPECT_EQ(cout.str(), "error reading time-series table t.txt: " + c.where +
                              " is longer than " + std::to_string(bound) + " characters\n");
  }
  // a device that never ends a line: the start-up ends instead of hanging
  CoutCapture cout;
  int32_t code = 0;
  try {
    TimeSeriesTable t("/dev/zero", 0, 1000000);
  } catch (const ErrorCode& e) {
    code = e.value;
  }
  EXPECT_EQ(code, 201);
  EXPECT_NE(cout.str().find("/dev/zero: line 1 is longer than"), std::string::npos);
}

TEST_F(TimeSeriesTableTest, MissingFileGivesState3WithoutMessage) {
  CoutCapture cout;
  TimeSeriesTable t;
  EXPECT_EQ(t.state, TimeSeriesTable::kNew);
  EXPECT_EQ(t.Open("missing.txt", 0, 1000), 3);
  EXPECT_EQ(t.state, TimeSeriesTable::kCannotOpen);
  EXPECT_EQ(cout.str(), "");
  TimeSeriesTable u(std::string("missing.txt"), 0, 1000);
  EXPECT_EQ(u.state, TimeSeriesTable::kCannotOpen);
}

}  // namespace
