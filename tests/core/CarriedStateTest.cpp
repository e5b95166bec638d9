#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "TempDirTest.h"
#include "core/CarriedState.h"
#include "core/ErrorCode.h"
#include "core/memory_handling.h"

namespace {

// The text of a list as the section writes it: its name and count, then
// each value's shortest text, perLine to a line.
template <typename List>
std::string ListText(const char* name, const List& values, size_t perLine = 10) {
  std::string text = std::string(name) + " " + std::to_string(std::size(values)) + "\n";
  for (size_t i = 0; i < std::size(values); ++i) {
    char number[32];
    text.append(number, std::to_chars(number, number + sizeof number, values[i]).ptr);
    text += (i + 1) % perLine == 0 || i + 1 == std::size(values) ? '\n' : ' ';
  }
  return text;
}

// A grid of 2 x 3 cells (rows and columns from 1), one nodata cell, a list
// of floats, of doubles and a count.
class Carried : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    for (size_t r = 0; r < 3; ++r) rows[r] = cells[r];
    grid = rows;
  }
  void Name(CarriedState& s) {
    s.AddGrid("grid", grid, 2, 3, -9999, 0, 1);
    s.AddFloats("floats", floats, 4, -CarriedState::kAny, CarriedState::kAny);
    s.AddDoubles("doubles", doubles, 2, 0, CarriedState::kAny);
    s.AddInt("count", &count, 0, 7);
  }
  // The values as they stand, bit for bit.
  std::vector<uint64_t> Bits() const {
    std::vector<uint64_t> bits;
    const auto add = [&](const void* p, size_t n) {
      uint64_t b = 0;
      std::memcpy(&b, p, n);
      bits.push_back(b);
    };
    for (size_t r = 1; r <= 2; ++r)
      for (size_t c = 1; c <= 3; ++c) add(&cells[r][c], sizeof(float));
    for (const float& f : floats) add(&f, sizeof f);
    for (const double& d : doubles) add(&d, sizeof d);
    add(&count, sizeof count);
    return bits;
  }
  // The file of a run: an older soil section, then the carried state.
  void WriteState() {
    CarriedState s;
    Name(s);
    WriteFile("state.ste", "[soil_model]\n1 (number of subasins)\n\n" + s.Section());
  }

  float cells[3][4] = {{0, 0, 0, 0}, {0, 0.1f, 1.0f / 3, 0.7f}, {0, -9999, 0, 1}};
  float* rows[3] = {};
  FloatMatrix grid = nullptr;
  float floats[4] = {1.0f / 7, -3.4e38f, std::numeric_limits<float>::denorm_min(), 123456.79f};
  double doubles[2] = {1.0 / 3, 2.718281828459045};
  int32_t count = 5;
  std::ostringstream out;
};

// What a run leaves is what the next run reads, to the last bit; a file of
// an older run, without the section, leaves the values as they are.
TEST_F(Carried, ValuesReadBackAsTheyWereAndAnOlderFileLeavesThem) {
  WriteState();
  const std::vector<uint64_t> written = Bits();
  for (size_t r = 1; r <= 2; ++r)
    for (size_t c = 1; c <= 3; ++c)
      if (cells[r][c] != -9999) cells[r][c] = 0.5f;
  floats[0] = 0;
  doubles[1] = 0;
  count = 0;
  CarriedState s;
  Name(s);
  EXPECT_TRUE(s.Restore("state.ste", out)) << out.str();
  EXPECT_EQ(Bits(), written);

  WriteFile("old.ste", "[routing_model]\n\n[soil_model]\n1 (number of subasins)\n\n");
  const std::vector<uint64_t> before = Bits();
  EXPECT_FALSE(s.Restore("old.ste", out));
  EXPECT_FALSE(s.Restore("missing.ste", out));
  EXPECT_EQ(Bits(), before);
  EXPECT_EQ(out.str(), "");
}

// A list the run does not hold is passed over; one the file does not hold
// keeps the run's values.
TEST_F(Carried, AnUnknownListIsPassedOverAndAMissingOneKept) {
  WriteFile("state.ste",
            "[carried_state]\nother 3\n1 2\n3\ncount 1\n6\n\n[carried_state]\ncount 1\n2\n");
  CarriedState s;
  Name(s);
  const std::vector<uint64_t> before = Bits();
  EXPECT_TRUE(s.Restore("state.ste", out)) << out.str();
  EXPECT_EQ(count, 6);
  count = 5;
  EXPECT_EQ(Bits(), before);
}

// A list that does not fit the run, a value that cannot be read or lies
// outside its range ends the reading with 71 and the line; nothing read
// before it changes.
struct BadList {
  const char* name;
  const char* section;  // after the tag line
  const char* message;
};

class CarriedRefused : public Carried, public ::testing::WithParamInterface<BadList> {};

TEST_P(CarriedRefused, EndsWith71AndTheLineAndChangesNothing) {
  const BadList& b = GetParam();
  WriteFile("state.ste", std::string("[soil_model]\n\n[carried_state]\n") + b.section);
  CarriedState s;
  Name(s);
  const std::vector<uint64_t> before = Bits();
  try {
    s.Restore("state.ste", out);
    ADD_FAILURE() << "accepted";
  } catch (const ErrorCode& e) {
    EXPECT_EQ(e.value, 71);
  }
  EXPECT_NE(out.str().find(b.message), std::string::npos) << out.str();
  EXPECT_EQ(Bits(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, CarriedRefused,
    ::testing::Values(
        BadList{"Count", "count 1\n4\ngrid 5\n0 0 0\n0 0\n\n",
                "grid in state.ste, line 6: 5 values where the run holds 6"},
        BadList{"Header", "count 1\n4\ngrid\n", "the carried state in state.ste, line 6"},
        BadList{"Text", "count 1\n4\nfloats 4\n1 2 x 4\n\n",
                "floats in state.ste, line 7: value 3 is no number (\"x 4\")"},
        BadList{"Short", "count 1\n4\nfloats 4\n1 2\n\n", "floats in state.ste"},
        BadList{"Infinite", "floats 4\n1 2 inf 4\n\n", "value 3 is no number"},
        BadList{"Above", "count 1\n4\ngrid 6\n0 0 0\n-9999 0 1.5\n\n",
                "grid in state.ste, line 8: value 6, 1.5, is outside [0, 1]"},
        BadList{"Below", "doubles 2\n1\n-1e-300\n\n",
                "doubles in state.ste, line 6: value 2, -1e-300, is outside"},
        BadList{"CountAbove", "count 1\n8\n\n", "count in state.ste, line 5: value 1, 8,"},
        BadList{"NodataInACell", "grid 6\n-9999 0 0\n-9999 0 1\n\n",
                "grid in state.ste, line 5: value 1, -9999 (nodata), stands where the run "
                "has a value"}),
    [](const ::testing::TestParamInfo<BadList>& p) { return p.param.name; });

// The section stands after the sections the older readers look for, and
// the numbers of a grid row stay on one line.
TEST_F(Carried, TheSectionHasAGridRowPerLine) {
  CarriedState s;
  Name(s);
  const std::string text = s.Section();
  EXPECT_EQ(text.rfind("[carried_state]\ngrid 6\n0.1 0.33333334 0.7\n-9999 0 1\n",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("\ncount 1\n5\n\n"), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
}

// Every value is the text std::to_chars gives it: whole numbers near the
// bound where the exponent form would be as short or shorter, signed
// zeros, fractions, and values beyond an int.
TEST_F(Carried, ValuesAreTheShortestTextThatReadsBack) {
  const double values[] = {0.0,     -0.0,     1,         -1,       -9999,    25,
                           250,     10000,    -10000,    99999,    -99999,   100000,
                           -100000, 120000,   1e6,       16777216, 99999.5,  0.5,
                           -0.2,    1e-45,    2147483648.0, -3e9,  1e300,    -1e-300,
                           99999.00000001, std::numeric_limits<double>::infinity()};
  std::vector<float> fl;
  std::vector<double> db(std::begin(values), std::end(values));
  for (const double v : values) fl.push_back(static_cast<float>(v));
  CarriedState s;
  s.AddFloats("f", fl.data(), fl.size(), -CarriedState::kAny, CarriedState::kAny);
  s.AddDoubles("d", db.data(), db.size(), -CarriedState::kAny, CarriedState::kAny);
  const std::string expected = "[carried_state]\n" + ListText("f", fl) + ListText("d", db);
  EXPECT_EQ(s.Section().rfind(expected, 0), 0u) << s.Section();
}

// Values that come back after others, more distinct ones than are kept by
// their bits, and values whose bits differ only in their low or high part:
// each is still its own text.
TEST_F(Carried, ValuesThatComeBackAreEachTheirOwnText) {
  std::vector<float> fl;
  std::vector<double> db;
  for (int round = 0; round < 3; ++round)
    for (int k = 0; k < 700; ++k) {
      const float f = static_cast<float>(k * 37 % 700) * 0.001f;
      fl.push_back(f);
      fl.push_back(std::nextafter(f, 1.0f));
      const double d = static_cast<double>(k * 37 % 700) * 0.001;
      db.push_back(d);
      db.push_back(std::nextafter(d, 1.0));
      uint64_t bits = 0;
      std::memcpy(&bits, &d, sizeof d);
      bits ^= uint64_t{1} << 40;
      double high = 0;
      std::memcpy(&high, &bits, sizeof high);
      db.push_back(high);
    }
  CarriedState s;
  s.AddFloats("f", fl.data(), fl.size(), -CarriedState::kAny, CarriedState::kAny);
  s.AddDoubles("d", db.data(), db.size(), -CarriedState::kAny, CarriedState::kAny);
  const std::string expected = "[carried_state]\n" + ListText("f", fl) + ListText("d", db);
  EXPECT_EQ(s.Section(), expected + "\n");
}

// Runs of one value across the ends of lines, of every length, of a list,
// of a grid's rows and of a grid of nodata alone: each line ends where it
// does, with each value's own text.
TEST_F(Carried, RunsOfAValueEndWithTheirLines) {
  std::vector<float> runs;
  for (int length = 1; length <= 40; ++length)
    runs.insert(runs.end(), static_cast<size_t>(length), static_cast<float>(length) * 0.1f);
  std::vector<double> runsOfDoubles(runs.begin(), runs.end());
  constexpr int32_t kRows = 4, kCols = 7;
  std::vector<float> nodataCells(static_cast<size_t>(kRows + 1) * (kCols + 1), -9999.0f);
  std::vector<float*> nodataRows(kRows + 1);
  for (size_t r = 0; r <= kRows; ++r) nodataRows[r] = &nodataCells[r * (kCols + 1)];
  CarriedState s;
  s.AddFloats("runs", runs.data(), runs.size(), -CarriedState::kAny, CarriedState::kAny);
  s.AddDoubles("doubles", runsOfDoubles.data(), runsOfDoubles.size(), -CarriedState::kAny,
               CarriedState::kAny);
  s.AddGrid("nodata", nodataRows.data(), kRows, kCols, -9999, 0, 1);
  const std::string expected =
      "[carried_state]\n" + ListText("runs", runs) + ListText("doubles", runsOfDoubles) +
      ListText("nodata", std::vector<float>(size_t{kRows} * kCols, -9999.0f), kCols);
  EXPECT_EQ(s.Section(), expected + "\n");
}

// A grid large enough for its lines to be written side by side: the same
// text at 1 and 8 threads, a grid row per line, and the same bits read
// back.
TEST_F(Carried, ALargeGridIsTheSameTextAtAnyThreadCountAndReadsBack) {
  constexpr int32_t kRows = 300, kCols = 250;
  memory_handling m(out);
  FloatMatrix big = m.NewMatrix(1, kRows, 1, kCols);
  const auto fill = [&] {
    for (int32_t r = 1; r <= kRows; ++r)
      for (int32_t c = 1; c <= kCols; ++c)
        big[r][c] = (r + c) % 17 == 0 ? -9999.0f : static_cast<float>(r) / static_cast<float>(c);
  };
  fill();
  const int threadsBefore = omp_get_max_threads();
  std::vector<std::string> texts;
  for (int threads : {1, 8}) {
    omp_set_num_threads(threads);
    CarriedState s;
    s.AddGrid("big", big, kRows, kCols, -9999, 0, 1e9);
    texts.push_back(s.Section());
  }
  omp_set_num_threads(threadsBefore);
  EXPECT_EQ(texts[0], texts[1]);
  EXPECT_EQ(std::count(texts[0].begin(), texts[0].end(), '\n'), kRows + 3);
  WriteFile("big.ste", texts[0]);
  for (int32_t r = 1; r <= kRows; ++r)
    for (int32_t c = 1; c <= kCols; ++c)
      if (big[r][c] != -9999.0f) big[r][c] = 0.5f;
  CarriedState s;
  s.AddGrid("big", big, kRows, kCols, -9999, 0, 1e9);
  EXPECT_TRUE(s.Restore("big.ste", out)) << out.str();
  bool same = true;
  for (int32_t r = 1; r <= kRows && same; ++r)
    for (int32_t c = 1; c <= kCols && same; ++c)
      same = big[r][c] == ((r + c) % 17 == 0 ? -9999.0f
                                             : static_cast<float>(r) / static_cast<float>(c));
  EXPECT_TRUE(same);
  m.FreeMatrix(big, 1, kRows, 1, kCols);
}

// Values that repeat, as the cells of a grid do: every value is still its
// own text, whether the list is a grid, a grid of layers, an array or one
// that only its get reaches; a zero after a negative zero and a value
// after one of the same size and other sign keep their own texts.
TEST_F(Carried, RepeatedValuesAreEachTheirOwnText) {
  const float runs[] = {-9999, -9999, -9999, 0,     -0.0f, -0.0f, 0,      0,
                        0.2f,  0.2f,  0.13f, 0.2f,  -0.2f, -0.2f, 1e-45f, 1e-45f,
                        75.00001f, 75.00001f, 75.00002f, 250, 250, -250, 3.4e38f, 3.4e38f};
  constexpr size_t kCount = sizeof runs / sizeof runs[0];
  constexpr int32_t kRows = 3, kCols = 4, kTop = 1;  // 3 x 4 cells of 2 layers, 3 x 8 cells
  static_assert(kCount == size_t{kRows} * kCols * (kTop + 1));
  std::vector<float> gridCells(static_cast<size_t>(kRows + 1) * (2 * kCols + 1));
  std::vector<float*> gridRows(kRows + 1);
  std::vector<float> layerCells(static_cast<size_t>(kRows + 1) * (kCols + 1) * (kTop + 1));
  std::vector<float*> cellLayers(static_cast<size_t>(kRows + 1) * (kCols + 1));
  std::vector<float**> layerRows(kRows + 1);
  for (size_t r = 0; r <= kRows; ++r) {
    gridRows[r] = &gridCells[r * (2 * kCols + 1)];
    layerRows[r] = &cellLayers[r * (kCols + 1)];
    for (size_t c = 0; c <= kCols; ++c)
      layerRows[r][c] = &layerCells[(r * (kCols + 1) + c) * (kTop + 1)];
  }
  for (size_t i = 0; i < kCount; ++i) {
    gridRows[i / (2 * kCols) + 1][i % (2 * kCols) + 1] = runs[i];
    layerRows[i / (2 * kCols) + 1][i % (2 * kCols) / 2 + 1][i % 2] = runs[i];
  }
  std::vector<float> array(std::begin(runs), std::end(runs));
  CarriedState s;
  s.AddGrid("grid", gridRows.data(), kRows, 2 * kCols, -9999, -CarriedState::kAny,
            CarriedState::kAny);
  s.AddLayers("layers", layerRows.data(), kRows, kCols, kTop, -9999, -CarriedState::kAny,
              CarriedState::kAny);
  s.AddFloats("array", array.data(), kCount, -CarriedState::kAny, CarriedState::kAny);
  CarriedState::Entry called;
  called.name = "called";
  called.count = kCount;
  called.perLine = 2 * kCols;
  called.get = [&](size_t i) { return static_cast<double>(runs[i]); };
  called.set = [](size_t, double) {};
  s.Add(called);
  const std::string expected = std::string("[carried_state]\n") +
                               ListText("grid", runs, 2 * kCols) +
                               ListText("layers", runs, 2 * kCols) + ListText("array", runs) +
                               ListText("called", runs, 2 * kCols) + "\n";
  EXPECT_EQ(s.Section(), expected);
}

}  // namespace
