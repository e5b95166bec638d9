/*
 * Checks reading and writing of grid files through the fixture's probe: plain grids in binary and
 * ASCII form, grids written from doubles, and layered grids. A test sets the model's domain,
 * produces a file, then compares cells, header, messages, log and the code thrown. The domain has
 * to be set before matrices are made and files read, because a file's geometry is compared with
 * the model's. Rows and columns count from 1 and layers from 0; a binary file is twelve header
 * floats followed by the cells row by row. HoleFilling swaps in a domain of one cell to show which
 * neighbour fills a gap.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "CodeOf.h"
#include "GridFixture.h"
#include "core/CFile.h"
#include "core/Signals.h"

namespace {

// Gives the tests a domain of 3 rows and 4 columns with every cell valid; a test that needs
// another one calls Domain again.
class GridFiles : public GridFixture {
 protected:
  void SetUp() override {
    GridFixture::SetUp();
    TestGrid zones = TestGrid::Filled(3, 4, 1);
    // The fraction lets the tests tell a corner that was floored, 1000, from one taken as it is.
    zones.xllcorner = 1000.25f;
    zones.yllcorner = 2000;
    Domain(zones);
  }
  // Reads path into a new matrix owned by the fixture.
  FloatMatrix Read(const std::string& path, int32_t fillcode = 0, bool verbose = false) {
    FloatMatrix m = nullptr;
    try {
      // The true asks the reader to allocate the matrix, which is why m may start as null.
      probe.ReadGrid(path, m, fillcode, true, verbose);
    } catch (const ErrorCode&) {
      Own(m);  // a failed read may have allocated
      // Passed on so that CodeOf around the call still sees the code.
      throw;
    }
    return Own(m);
  }
  // Each cell holds its own number, so a swapped row or column shows. The 7 lies in row 2, column
  // 3, where later tests replace it in the ASCII text.
  TestGrid Sample() const { return Like({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12.5f}); }
};

TEST_F(GridFiles, WrittenGridCarriesItsStatisticsInTheHeader) {
  TestGrid zones = TestGrid::Filled(2, 2, 1);
  Domain(zones);
  probe.WriteGrid("g.grd", Matrix(Like({1, 2, 3, 4})));

  const BinaryGridFile file = ReadBinaryGrid("g.grd");
  // Twelve header floats and four cells of 4 bytes each: 48 + 16.
  EXPECT_EQ(file.bytes, 64u);
  const GridHeader& h = file.header;
  EXPECT_EQ(h.ncols, 2);
  EXPECT_EQ(h.nrows, 2);
  EXPECT_EQ(h.cellsize, 100);
  EXPECT_EQ(h.nodata, -9999);
  EXPECT_EQ(h.count, 4);
  EXPECT_EQ(h.minimum, 1);
  EXPECT_EQ(h.maximum, 4);
  EXPECT_EQ(h.sum, 10);
  EXPECT_EQ(h.mean, 2.5f);
  // The squared deviations from 2.5 add up to 5. Divided by n - 1 = 3 and not by 4, the root is
  // 1.290994.
  EXPECT_NEAR(h.stddev, 1.290994f, 1e-6);
  EXPECT_EQ(file.grid.values, (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ(probe.LastGridHeader().stddev, h.stddev);
}

TEST_F(GridFiles, AsciiAndBinaryGridsOfTheSameDataReadBackIdentically) {
  const TestGrid sample = Sample();
  WriteBinaryGrid("s.grd", sample);
  WriteAsciiGrid("s.asc", sample);
  // Header words are skipped whatever they say.
  WriteAsciiGrid("odd.asc", sample, {"ncolumns", "rows", "xll", "y", "size", "missing"});

  EXPECT_EQ(Values(Read("s.grd", 0, true)).values, sample.values);
  EXPECT_EQ(probe.Messages(), "reading s.grd for probe...\n");
  EXPECT_EQ(Values(Read("s.asc")).values, sample.values);
  EXPECT_EQ(Values(Read("odd.asc")).values, sample.values);
  // The corners of the header buffer are floored.
  EXPECT_EQ(probe.LastGridHeader().xllcorner, 1000);
  EXPECT_EQ(probe.LastGridHeader().ncols, 4);

  // Into a matrix the caller holds.
  FloatMatrix held = Matrix();
  // With false the reader fills the matrix it is given, so held must already have the size of the
  // domain.
  probe.ReadGrid("s.asc", held, 0, false, false);
  EXPECT_EQ(Values(held).values, sample.values);

  // "NCOLS" is not "ncol": the text is taken as a binary header.
  WriteAsciiGrid("caps.asc", sample,
                 {"NCOLS", "NROWS", "XLLCORNER", "YLLCORNER", "CELLSIZE", "NODATA_VALUE"});
  // The text is long enough to fill a binary header, so reading it succeeds; its bytes taken as
  // floats do not fit the model, hence 24 and not 22.
  EXPECT_EQ(CodeOf([&] { Read("caps.asc"); }), 24);
}

TEST_F(GridFiles, WriterMasksCellsOutsideTheRowExtentsAndWeightsTheStatistics) {
  const float N = -9999;
  // Row 1 spans columns 2..3, row 2 has no valid cell, row 3 is full.
  Domain(Like({N, 1, 1, N, N, N, N, N, 1, 1, 1, 1}));
  // Both cells of row 1 count half, those of row 3 fully, which makes the weighted count and sum
  // differ from plain ones.
  TestGrid weights = Like({0, 0.5f, 0.5f, 0, 0, 0, 0, 0, 1, 1, 1, 1});
  probe.SetCellWeights(Matrix(weights));

  // -9998.5 lies within nodata + 1 and is not counted.
  const TestGrid values = Like({1, 2, 4, 8, 16, 32, 64, 128, -9998.5f, 10, 20, 30});
  const TestGrid masked = Like({N, 2, 4, N, N, N, N, N, -9998.5f, 10, 20, 30});
  FloatMatrix grid = Matrix(values);
  probe.WriteGrid("w.grd", grid);
  EXPECT_EQ(Values(grid).values, masked.values);  // changed in memory too

  const BinaryGridFile file = ReadBinaryGrid("w.grd");
  EXPECT_EQ(file.grid.values, masked.values);
  EXPECT_EQ(file.header.count, 4);  // 0.5 + 0.5 + 3
  EXPECT_EQ(file.header.sum, 63);   // 1 + 2 + 60
  // The extremes are not weighted: the cell with 2 has weight 0.5 and still gives 2.
  EXPECT_EQ(file.header.minimum, 2);
  EXPECT_EQ(file.header.maximum, 30);

  // The double writer writes the same file, and only reads the cells of
  // the extents: a grid of sums holds those alone.
  DoubleMatrix d = probe.NewDoubleMatrix(1, 3, 1, 4);
  for (int32_t r = 1; r <= 3; ++r)
    for (int32_t c = 1; c <= 4; ++c) d[r][c] = values.at(r, c);
  probe.WriteDoubleGrid("d.grd", d);
  // Cell (2, 2) lies outside the extents and keeps its 32 in memory, whereas WriteGrid overwrote
  // it with nodata. The file must hold nodata there all the same, as the comparison below shows.
  EXPECT_EQ(d[2][2], 32);
  // The bounds must be those given to NewDoubleMatrix; the fixture does not own this matrix.
  probe.FreeDoubleMatrix(d, 1, 3, 1, 4);
  EXPECT_EQ(ReadFile("d.grd"), ReadFile("w.grd"));
}

TEST_F(GridFiles, GeometryIsCheckedAgainstTheModel) {
  struct Case {
    const char* what;
    float modelX, modelCellsize;
    float ncols, nrows, x, cellsize, nodata;
    bool accepted;
  };
  // With cells of 100 the corners 1000.25 and 1000.9 agree, as both have the floor 1000, while
  // 1001.25 does not. With small cells that is too coarse: 5 and 5.9 share a floor but lie 90
  // cells apart. There the difference must stay below half a cell, so 0.004 passes for cells of
  // 0.01, and 0.125 fails for cells of 0.25. The nodata value of the file may be lower than the
  // model's, not higher.
  const Case cases[] = {
      {"identical", 1000.25f, 100, 4, 3, 1000.25f, 100, -9999, true},
      {"corner differs in its fraction", 1000.25f, 100, 4, 3, 1000.9f, 100, -9999, true},
      {"lower file nodata", 1000.25f, 100, 4, 3, 1000.25f, 100, -99999, true},
      {"row count floored", 1000.25f, 100, 4, 3.7f, 1000.25f, 100, -9999, true},
      {"small cells, identical", 5, 0.01f, 4, 3, 5, 0.01f, -9999, true},
      {"small cells, within half a cell", 5, 0.01f, 4, 3, 5.004f, 0.01f, -9999, true},
      {"cellsize differs slightly", 1000.25f, 100, 4, 3, 1000.25f, 100.001f, -9999, false},
      {"other column count", 1000.25f, 100, 5, 3, 1000.25f, 100, -9999, false},
      {"other corner", 1000.25f, 100, 4, 3, 1001.25f, 100, -9999, false},
      {"higher file nodata", 1000.25f, 100, 4, 3, 1000.25f, 100, -9998, false},
      {"small cells, 90 cells away on the same floor", 5, 0.01f, 4, 3, 5.9f, 0.01f, -9999, false},
      {"small cells, half a cell away", 5, 0.25f, 4, 3, 5.125f, 0.25f, -9999, false},
  };
  for (const Case& c : cases) {
    probe.SetCorner(c.modelX, probe.Yllcorner());
    probe.SetCellsize(c.modelCellsize);
    std::vector<float> file = {c.ncols, c.nrows, c.x, 2000, c.cellsize, c.nodata, 0, 0, 0, 0, 0, 0};
    // Twelve cells follow the header. The case with 5 columns would need 15, yet it ends with 24,
    // so the geometry is compared before the cells are read.
    file.resize(12 + 12, 1);
    WriteFloats("f.grd", file);
    probe.ClearMessages();
    FloatMatrix m = Matrix();
    const int32_t code = CodeOf([&] { probe.ReadGrid("f.grd", m, 0, false, false); });
    EXPECT_EQ(code, c.accepted ? 0 : 24) << c.what;
    EXPECT_EQ(probe.Messages().empty(), c.accepted) << c.what << "\n" << probe.Messages();
  }
}

TEST_F(GridFiles, GeometryMismatchPrintsBothGeometriesSideBySide) {
  // Longer than the message shows: only the last 35 characters of the name are printed, so the
  // first 8 are missing below.
  const std::string longZones = "catchments/upper_valley/zones_2005_500m.grd";  // 43 characters
  Domain(zoneGrid, longZones);
  TestGrid file = Sample();
  // This corner still agrees with the model's by its floor; the cellsize alone causes the refusal.
  file.xllcorner = 1000.75f;
  file.cellsize = 50;
  WriteBinaryGrid("f.grd", file);
  EXPECT_EQ(CodeOf([&] { Read("f.grd"); }), 24);
  // The model's value stands left and the file's right. The model's corner is printed with its
  // fraction, the file's after flooring, so 1000.75 shows as 1000.
  EXPECT_EQ(probe.Messages(),
            "f.grd has not the specified grid measures (in probe)!\n"
            "ts/upper_valley/zones_2005_500m.grd f.grd\n"
            "4 4\n"
            "3 3\n"
            "1000.25 1000\n"
            "2000 2000\n"
            "100 50\n"
            "-9999 -9999\n");
}

TEST_F(GridFiles, MissingFileIsRetriedFiveTimesWithRealWaitsThenFails21) {
  const auto wallStart = std::chrono::steady_clock::now();
  const std::clock_t cpuStart = std::clock();
  EXPECT_EQ(CodeOf([&] { Read("missing.grd"); }), 21);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  const double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;

  std::string expected;
  // Each line announces one wait, counting down from 5 to 1; the failure after the last wait has a
  // line of its own.
  for (int left = 5; left >= 1; --left)
    expected += "error opening missing.grd: No such file or directory. Will try again in 200ms... "
                "(retriesleft = " + std::to_string(left) + ")\n";
  expected += "still error opening missing.grd: No such file or directory - no retry.\n";
  EXPECT_EQ(probe.Messages(), expected);
  // Five waits of 200 ms make one second; the bound leaves a little room for inexact timers.
  EXPECT_GE(wall, 0.95);
  EXPECT_LT(cpu, 0.5) << "the waits must sleep, not spin";
}

TEST_F(GridFiles, UnreadableHeadersAndDataFailWith22) {
  const TestGrid sample = Sample();
  // Five floats where a header needs twelve.
  WriteFloats("header.grd", {4, 3, 1000, 2000, 100});
  WriteFile("header.asc", "ncols 4\nnrows 3\nxllcorner 1000\n");
  std::vector<float> shortData = {4, 3, 1000.25f, 2000, 100, -9999, 0, 0, 0, 0, 0, 0};
  // One cell short of the twelve the header promises.
  shortData.resize(12 + 11, 1);
  WriteFloats("data.grd", shortData);
  WriteAsciiGrid("data.asc", sample);
  std::string text = ReadFile("data.asc");
  // The blanks on both sides keep the search from matching a 7 inside another number.
  text.replace(text.find(" 7 "), 3, " x ");  // row 2, column 3
  WriteFile("data.asc", text);

  struct Case {
    const char* path;
    const char* message;
  };
  // Only the ASCII reader names the cell when data is missing or unreadable; the binary one names
  // just the file.
  const Case cases[] = {
      {"header.grd", "error reading header.grd\n"},
      {"header.asc", "error reading header.asc \n"},
      {"data.grd", "error reading grid data.grd\n"},
      {"data.asc", "error reading grid data.asc in ASCII-Format in row 2, col 3\n"},
  };
  for (const Case& c : cases) {
    probe.ClearMessages();
    EXPECT_EQ(CodeOf([&] { Read(c.path); }), 22) << c.path;
    EXPECT_EQ(probe.Messages(), c.message);
  }

  WriteBinaryGrid("s.grd", sample);
  probe.ClearMessages();
  FloatMatrix none = nullptr;
  // A null matrix together with false is refused with 22 before anything is stored through the
  // pointer.
  EXPECT_EQ(CodeOf([&] { probe.ReadGrid("s.grd", none, 0, false, false); }), 22);
  EXPECT_EQ(probe.Messages(),
            "error reading grid s.grd no memory allocated (pointer given to function is NULL)");
}

TEST_F(GridFiles, CellsThatAreNotFiniteAreRefusedWith22NamingRowAndColumn) {
  const TestGrid sample = Sample();
  const auto binaryWith = [&](const char* path, int32_t row, int32_t col, float value) {
    TestGrid g = sample;
    g.at(row, col) = value;
    WriteBinaryGrid(path, g);
  };
  binaryWith("nan.grd", 2, 3, NAN);
  binaryWith("inf.grd", 3, 1, INFINITY);
  binaryWith("minf.grd", 1, 4, -INFINITY);
  WriteAsciiGrid("s.asc", sample);
  const std::string text = ReadFile("s.asc");
  const auto asciiWith = [&](const char* path, const char* value) {
    std::string t = text;
    t.replace(t.find(" 7 "), 3, std::string(" ") + value + " ");  // row 2, column 3
    WriteFile(path, t);
  };
  asciiWith("nan.asc", "nan");
  asciiWith("inf.asc", "-Infinity");
  asciiWith("big.asc", "1e40");  // overflows a float
  std::vector<float> layers(3 * 4 * 2, 1);
  // The layers of a cell lie next to each other, so this is element (1 * 4 + 2) * 2 + 1 = 13.
  layers[(1 * 4 + 2) * 2 + 1] = NAN;  // row 2, column 3, layer 1
  WriteLayeredGrid("nan.stk", sample, 1, layers);

  struct Case {
    const char* path;
    const char* message;
  };
  const Case cases[] = {
      {"nan.grd", "error reading grid nan.grd in row 2, col 3: nan is not a finite value\n"},
      {"inf.grd", "error reading grid inf.grd in row 3, col 1: inf is not a finite value\n"},
      {"minf.grd", "error reading grid minf.grd in row 1, col 4: -inf is not a finite value\n"},
      {"nan.asc", "error reading grid nan.asc in row 2, col 3: nan is not a finite value\n"},
      {"inf.asc", "error reading grid inf.asc in row 2, col 3: -inf is not a finite value\n"},
      {"big.asc", "error reading grid big.asc in row 2, col 3: inf is not a finite value\n"},
  };
  for (const Case& c : cases) {
    // Fill code 1 turns on the search that replaces nodata. A value that is not finite must not be
    // treated as such a hole, so the result is the same for both codes.
    for (const int32_t fillcode : {0, 1}) {
      probe.ClearMessages();
      EXPECT_EQ(CodeOf([&] { Read(c.path, fillcode); }), 22) << c.path;
      EXPECT_EQ(probe.Messages(), c.message) << fillcode;
    }
  }

  probe.ClearMessages();
  FloatMatrix3D grid = nullptr;
  EXPECT_EQ(CodeOf([&] { probe.ReadStackGrid("nan.stk", grid); }), 22);
  // The reader may have allocated the layers before it met the bad cell, so they are handed to the
  // fixture; 1 is the top layer.
  if (grid != nullptr) Own(grid, 1);
  EXPECT_EQ(probe.Messages(),
            "reading nan.stk for probe...\n"
            "error reading grid nan.stk at row 2, column 3, layer 1: nan is not a finite value\n");
}

// A number of an ASCII grid is held only up to the length of a control-file
// line: a word without end (a broken file) is refused, not kept in memory.
TEST_F(GridFiles, AsciiNumbersLongerThan1199CharactersAreRefusedWith22) {
  WriteAsciiGrid("s.asc", Sample());
  const std::string text = ReadFile("s.asc");
  const std::string longest = "7." + std::string(1197, '0');  // 1199 characters
  struct Case {
    const char* path;
    std::string from, to;
    int32_t code;
    std::string message;
  };
  // The limit is met from both sides: 1199 characters are read as 7, and one more zero is refused.
  // The header case is 1200 characters long. The last cell shows that the check also holds for the
  // final number of the file.
  const Case cases[] = {
      {"cell.asc", " 7 ", " " + longest + " ", 0, ""},
      {"longcell.asc", " 7 ", " " + longest + "0 ", 22,
       "error reading grid longcell.asc in ASCII-Format in row 2, col 3: the number is longer "
       "than 1199 characters\n"},
      {"header.asc", " 4\n", " 4." + std::string(1198, '0') + "\n", 22,
       "error reading header.asc: a number of the header is longer than 1199 characters\n"},
      {"lastcell.asc", "12.5", "12." + std::string(1300, '5'), 22,
       "error reading grid lastcell.asc in ASCII-Format in row 3, col 4: the number is longer "
       "than 1199 characters\n"},
  };
  for (const Case& c : cases) {
    std::string t = text;
    t.replace(t.find(c.from), c.from.size(), c.to);
    WriteFile(c.path, t);
    probe.ClearMessages();
    FloatMatrix m = nullptr;
    EXPECT_EQ(CodeOf([&] { m = Read(c.path); }), c.code) << c.path << probe.Messages();
    EXPECT_EQ(probe.Messages(), c.message) << c.path;
    if (c.code == 0) {
      EXPECT_EQ(m[2][3], 7.0f);
    }
  }
}

// A 7 x 7 grid whose only domain cell is the hole in its middle (4, 4);
// sources may lie outside the domain.
class HoleFilling : public GridFiles {
 protected:
  void SetUp() override {
    // Calls the base of GridFiles directly, so its 3 x 4 domain is never set up.
    GridFixture::SetUp();
    TestGrid zones = TestGrid::Filled(7, 7, -9999);
    zones.at(4, 4) = 1;
    Domain(zones);
  }
  // The value the hole takes when the given cells (row, column, value) are
  // the only ones with a value.
  float Fill(std::initializer_list<std::tuple<int, int, float>> cells) {
    TestGrid g = Like(std::vector<float>(49, -9999));
    for (auto [r, c, v] : cells) g.at(r, c) = v;
    WriteBinaryGrid("h.grd", g);
    // Fill code 1 starts the search; the other 48 cells are outside the domain, so only the hole
    // is looked at.
    return Values(Read("h.grd", 1)).at(4, 4);
  }
};

// The order of the search decides, not the plain distance. (5, 6) is reached before (3, 5),
// although (3, 5) is nearer to the hole, because the window is narrow above the hole and wide
// below it. A change of the loops that keeps the set of cells but not their order would alter
// filled grids.
TEST_F(HoleFilling, SourceIsTheFirstCellOfTheWidening3RowWindows) {
  EXPECT_EQ(Fill({{3, 4, 5}, {4, 3, 7}}), 5) << "above comes before left";
  EXPECT_EQ(Fill({{3, 5, 5}, {5, 6, 7}}), 7) << "diagonal above right lies only in distance 2";
  EXPECT_EQ(Fill({{4, 5, 5}, {5, 3, 7}}), 5) << "same row before the row below";
  EXPECT_EQ(Fill({{1, 4, 5}, {7, 1, 7}}), 5) << "apex of distance 3 before its lower corner";
  EXPECT_EQ(Fill({{1, 3, 5}, {7, 1, 7}}), 7) << "(-3, -1) only at distance 4";
}

TEST_F(HoleFilling, FilledHolesAreLoggedAndEveryCellOutsideTheDomainBecomesNodata) {
  TestGrid g = Like(std::vector<float>(49, 2));
  g.nodata = -99999;  // converted to the model's nodata before the search
  g.at(4, 4) = -99999;
  // This cell comes first in the search but is nodata itself, so it cannot be the source and the
  // search goes on to a cell with 2.
  g.at(3, 4) = -99999;
  WriteBinaryGrid("h.grd", g);
  const TestGrid read = Values(Read("h.grd", 1, true));
  EXPECT_EQ(read.at(4, 4), 2);
  // The file holds 2 here. Once a hole was filled, cells outside the domain are set to nodata.
  EXPECT_EQ(read.at(1, 1), -9999);
  EXPECT_EQ(read.at(3, 4), -9999);
  EXPECT_EQ(probe.Messages(),
            "reading h.grd for probe...\n... h.grd checking nodata values and replace\n");
  // One hole is counted: the gap at (3, 4) lies outside the domain. The old value is logged as
  // -9999, since the file's -99999 was converted before.
  EXPECT_EQ(ReadFile("modell.log"),
            "y: 4 x: 4  in h.grd -9999.000000 replaced by 2.000000!\n"
            "in h.grd: 1 nodata values replaced!\n\n");

  // Without a hole the grid keeps its values outside the domain.
  g.at(4, 4) = 3;
  WriteBinaryGrid("full.grd", g);
  const TestGrid kept = Values(Read("full.grd", 1));
  EXPECT_EQ(kept.at(1, 1), 2);
  // The file's nodata is converted to the model's even when nothing is filled.
  EXPECT_EQ(kept.at(3, 4), -9999);
}

TEST_F(HoleFilling, SearchEndsAtDistanceTenWith25) {
  Domain(TestGrid::Filled(1, 12, 1));
  // The first value stands in column 11, ten columns from the hole at column 1: the farthest
  // source that is still accepted.
  WriteBinaryGrid("near.grd", Like({-9999, -9999, -9999, -9999, -9999, -9999, -9999, -9999, -9999,
                                    -9999, 6, 7}));
  EXPECT_EQ(Values(Read("near.grd", 1)).at(1, 1), 6);

  // The 7 in column 12 is eleven columns from column 1, one too far.
  WriteBinaryGrid("h.grd", Like({-9999, -9999, -9999, -9999, -9999, -9999, -9999, -9999, -9999,
                                 -9999, -9999, 7}));
  // The first read logged its replacements here; without the removal they would stand before the
  // text expected below.
  std::filesystem::remove("modell.log");
  probe.ClearMessages();
  EXPECT_EQ(CodeOf([&] { Read("h.grd", 1); }), 25);
  EXPECT_EQ(probe.Messages(), "In h.grd is a too big hole at x/y = 1/1\n!\n");
  // The log is closed (so flushed) before the throw.
  EXPECT_EQ(ReadFile("modell.log"), "In h.grd is a too big hole at x/y = 1/1\n!\n");
}

TEST_F(GridFiles, LayeredGridsRoundTripAndAreCheckedStrictly) {
  // The argument is the index of the top layer, so there are three layers, 0 to 2.
  FloatMatrix3D layered = Matrix3D(2);
  for (int32_t r = 1; r <= 3; ++r)
    for (int32_t c = 1; c <= 4; ++c)
      for (int32_t l = 0; l <= 2; ++l) layered[r][c][l] = static_cast<float>(100 * r + 10 * c + l);
  probe.WriteStackGrid("s.stk", layered, 2);
  const std::vector<float> file = ReadFloats("s.stk");
  ASSERT_EQ(file.size(), 12u + 3 * 4 * 3);
  // The last header float holds the top layer, 2, and the five before it stay 0: no statistics are
  // written for layered grids.
  EXPECT_EQ(std::vector<float>(file.begin(), file.begin() + 12),
            (std::vector<float>{4, 3, 1000.25f, 2000, 100, -9999, 0, 0, 0, 0, 0, 2}));
  // The layers vary fastest: column 1 takes elements 0 to 2 after the header, so column 2 starts
  // at 3.
  EXPECT_EQ(file[12 + 3], 120);  // row 1, column 2, layer 0

  FloatMatrix3D back = nullptr;
  EXPECT_EQ(probe.ReadStackGrid("s.stk", back), 2);
  Own(back, 2);
  for (int32_t r = 1; r <= 3; ++r)
    for (int32_t c = 1; c <= 4; ++c)
      for (int32_t l = 0; l <= 2; ++l) EXPECT_EQ(back[r][c][l], layered[r][c][l]);
  EXPECT_EQ(probe.Messages(), "reading s.stk for probe...\n");

  // A corner that differs only in its fraction is refused here.
  std::vector<float> shifted = file;
  // ReadGrid accepts such a corner, as 1000.5 and 1000.25 have the same floor; here the corner is
  // compared as it is.
  shifted[2] = 1000.5f;
  WriteFloats("shifted.stk", shifted);
  probe.ClearMessages();
  FloatMatrix3D none = nullptr;
  EXPECT_EQ(CodeOf([&] { probe.ReadStackGrid("shifted.stk", none); }), 24);
  // rfind with position 0 can match only at the start, so this checks how the message begins.
  EXPECT_EQ(probe.Messages().rfind("reading shifted.stk for probe...\n"
                                   "shifted.stk has not the specified grid measures (in probe)\n"
                                   "zones.grd shifted.stk\n",
                                   0),
            0u)
      << probe.Messages();
  EXPECT_NE(probe.Messages().find("\n1000.25 1000.5\n"), std::string::npos);
  EXPECT_EQ(none, nullptr);

  probe.ClearMessages();
  // A layered grid that cannot be opened fails at once with 26, without the waits and retries of
  // ReadGrid and its code 21.
  EXPECT_EQ(CodeOf([&] { probe.ReadStackGrid("absent.stk", none); }), 26);
  EXPECT_EQ(probe.Messages(), "error opening absent.stk: No such file or directory");
}

TEST_F(GridFiles, CorruptLayerCountIsRefusedBeforeAnythingIsAllocated) {
  const TestGrid geometry = Sample();
  const std::vector<float> twoLayers(3 * 4 * 2, 1);
  // The file holds cells for two layers, so only a top layer of 1 would fit. A top of 2 needs 36
  // cells where 24 exist; a negative or non-finite count is refused as well. The count must be
  // compared with the size of the file before it is used for an allocation.
  for (float top : {1e9f, 3.0f, 2.0f, -1.0f, NAN, INFINITY}) {
    WriteLayeredGrid("c.stk", geometry, top, twoLayers);
    probe.ClearMessages();
    FloatMatrix3D grid = nullptr;
    EXPECT_EQ(CodeOf([&] { probe.ReadStackGrid("c.stk", grid); }), 22) << top;
    EXPECT_EQ(probe.Messages(), "reading c.stk for probe...\nerror reading from c.stk") << top;
    EXPECT_EQ(grid, nullptr) << top;
  }
  WriteFloats("short.stk", {4, 3, 1000.25f});
  FloatMatrix3D grid = nullptr;
  EXPECT_EQ(CodeOf([&] { probe.ReadStackGrid("short.stk", grid); }), 22);
}

TEST_F(GridFiles, WritersReportOpenCloseAndShortWriteFailures) {
  FloatMatrix grid = Matrix(Sample());
  DoubleMatrix dgrid = probe.NewDoubleMatrix(1, 3, 1, 4);
  FloatMatrix3D layered = Matrix3D(1);
  // A Linux device on which writes fail for lack of space; elsewhere only the part with the absent
  // directory runs.
  const bool devFull = std::filesystem::exists("/dev/full");
  struct Case {
    const char* what;
    std::function<void(const std::string&)> write;
    const char* lineEnd;
    const char* onFullDevice;  // the writers that seek flush their buffer there
  };
  // The float and double writers go back in the file, which flushes the buffer and brings the
  // error out as 18. The layered one does not, and its small grid fits the buffer, so the error
  // shows only on closing.
  const Case cases[] = {
      {"float", [&](const std::string& p) { probe.WriteGrid(p, grid); }, "\n",
       "write error /dev/full ! (18): No space left on device\n"},
      {"double", [&](const std::string& p) { probe.WriteDoubleGrid(p, dgrid); }, "",
       "write error /dev/full ! (18): No space left on device\n"},
      {"layered", [&](const std::string& p) { probe.WriteStackGrid(p, layered, 1); }, "",
       "error closing /dev/full: No space left on device"},
  };
  for (const Case& c : cases) {
    probe.ClearMessages();
    EXPECT_EQ(CodeOf([&] { c.write("nodir/x.grd"); }), 26) << c.what;
    EXPECT_EQ(probe.Messages(), std::string("error opening nodir/x.grd: No such file or directory") + c.lineEnd)
        << c.what;
    if (!devFull) continue;
    probe.ClearMessages();
    // The code depends on where the failure surfaces, so only the message is compared exactly.
    EXPECT_NE(CodeOf([&] { c.write("/dev/full"); }), 0) << c.what;
    EXPECT_EQ(probe.Messages(), c.onFullDevice) << c.what;
  }
  // Freed before the skip below, which leaves the test.
  probe.FreeDoubleMatrix(dgrid, 1, 3, 1, 4);

  if (!devFull) GTEST_SKIP() << "no /dev/full";
  // A grid larger than the stream's buffer fails on a row.
  Domain(TestGrid::Filled(100, 100, 1));
  probe.ClearMessages();
  EXPECT_EQ(CodeOf([&] { probe.WriteGrid("/dev/full", Matrix()); }), 18);
  EXPECT_EQ(probe.Messages(), "write error /dev/full ! (18): No space left on device\n");
}

// Returns the whole file unchanged, without any line-end conversion; a file that cannot be opened
// gives an empty string.
std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A grid written where an older file stands is the file it makes anew,
// whether the older one was longer or shorter; a write left halfway ends
// where it stood, so that no older tail makes the file look whole.
TEST_F(GridFiles, AGridWrittenOverAnOlderFileIsTheNewFileAlone) {
  FloatMatrix grid = Matrix(Sample());
  DoubleMatrix dgrid = probe.NewDoubleMatrix(1, 3, 1, 4);
  FloatMatrix3D layered = Matrix3D(1);
  const std::function<void(const std::string&)> writers[] = {
      [&](const std::string& p) { probe.WriteGrid(p, grid); },
      [&](const std::string& p) { probe.WriteDoubleGrid(p, dgrid); },
      [&](const std::string& p) { probe.WriteStackGrid(p, layered, 1); }};
  for (const auto& write : writers) {
    // Written where no file stood before, this is the pattern the overwritten files must equal
    // byte for byte.
    write("fresh.grd");
    const std::string fresh = Bytes("fresh.grd");
    // The older file is shorter than the header, exactly as long as the new file, or much longer.
    // The new one has 96 bytes, or 144 with two layers.
    for (const size_t older : {size_t{10}, fresh.size(), size_t{5000}}) {
      // The temporary stream closes at the end of the statement, so the old bytes are on disk
      // before the writer opens the file.
      std::ofstream("older.grd", std::ios::binary) << std::string(older, 'x');
      write("older.grd");
      EXPECT_EQ(Bytes("older.grd"), fresh) << older;
    }
  }
  probe.FreeDoubleMatrix(dgrid, 1, 3, 1, 4);

  std::ofstream("left.bin", std::ios::binary) << std::string(1000, 'x');
  {
    CFile f = CFile::WrittenAnew("left.bin", 64);
    ASSERT_TRUE(f);
    // Three bytes go over a file of 1000. When f leaves the scope, the file must end after them,
    // or the 997 old bytes would remain behind.
    std::fputs("abc", f.get());
  }
  EXPECT_EQ(Bytes("left.bin"), "abc");
}

// Never meant to run: its address is compared to see which handler is set.
void TestHandler(int) {}

TEST_F(GridFiles, InterruptIsIgnoredWhileWorkingThenDefaultAfterReadsAndArmedAfterWrites) {
  const auto action = [] {
    struct sigaction current {};
    // With a null new action, sigaction only reports the current one and changes nothing.
    sigaction(SIGINT, nullptr, &current);
    return current.sa_handler;
  };
  SetInterruptHandler(TestHandler);
  WriteBinaryGrid("s.grd", Sample());
  Read("s.grd");
  EXPECT_EQ(action(), SIG_DFL);
  probe.WriteGrid("w.grd", Matrix());
  // A finished write installs the registered handler, while a finished read leaves the default
  // action, even with a handler registered.
  EXPECT_EQ(action(), &TestHandler);
  WriteFloats("bad.grd", {4, 3});
  EXPECT_EQ(CodeOf([&] { Read("bad.grd"); }), 22);
  // The throw leaves before the action is set back, so the signal is still ignored after a failed
  // read.
  EXPECT_EQ(action(), SIG_IGN);
  // The action belongs to the whole process; without these two calls later tests would run with
  // the interrupt ignored.
  SetInterruptHandler(nullptr);
  SignalDefault();
}

}  // namespace
