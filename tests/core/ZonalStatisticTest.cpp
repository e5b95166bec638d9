#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TempDirTest.h"
#include "core/ErrorCode.h"
#include "core/Lanes.h"
#include "core/ParallelRows.h"
#include "core/ZoneCells.h"
#include "core/zonalstatistic.h"

namespace {

// A 1-based float grid.
struct TestGrid {
  TestGrid(int32_t rows, int32_t cols, std::vector<float> rowMajor)
      : data(static_cast<size_t>((rows + 1) * (cols + 1)), 0.0f),
        rowPointers(static_cast<size_t>(rows + 1)) {
    for (int32_t r = 0; r <= rows; ++r)
      rowPointers[static_cast<size_t>(r)] = data.data() + r * (cols + 1);
    for (int32_t r = 1; r <= rows; ++r)
      for (int32_t c = 1; c <= cols; ++c)
        rowPointers[static_cast<size_t>(r)][c] = rowMajor[static_cast<size_t>((r - 1) * cols + c - 1)];
  }
  FloatMatrix matrix() { return rowPointers.data(); }
  std::vector<float> data;
  std::vector<float*> rowPointers;
};

// Zone table [0..n]: record 0 holds the domain area, then code and share
// of every zone.
std::vector<ZoneRecord> Zones(const std::vector<std::pair<int, double>>& codeAndShare) {
  std::vector<ZoneRecord> z(codeAndShare.size() + 1);
  z[0].rel = 12.5;
  for (size_t i = 0; i < codeAndShare.size(); ++i) {
    z[i + 1].zonenwert = codeAndShare[i].first;
    z[i + 1].rel = codeAndShare[i].second;
  }
  return z;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream s(text);
  for (std::string l; std::getline(s, l);) lines.push_back(l);
  return lines;
}

class ZonalStatistic : public TempDirTest {
 protected:
  std::unique_ptr<zonalstatistic> Make(int32_t statcode, std::vector<ZoneRecord>& zones,
                                       FloatMatrix weights, int32_t precision = 3,
                                       const std::vector<int32_t>& list = {},
                                       const std::string& path = "stat.txt") {
    listStore = list;
    listStore.insert(listStore.begin(), static_cast<int32_t>(list.size()));
    int32_t error = -1;
    auto s = std::make_unique<zonalstatistic>(
        error, messages, registry.data(), 100, weights, 2, 3, zones.data(),
        static_cast<int32_t>(zones.size()) - 1, statcode, precision, path,
        static_cast<int32_t>(list.size()), list.empty() ? nullptr : listStore.data());
    lastError = error;
    return s;
  }
  std::vector<StatisticRecord> registry = std::vector<StatisticRecord>(101);
  std::vector<int32_t> listStore;
  std::ostringstream messages;
  int32_t lastError = 0;
};

TEST_F(ZonalStatistic, TwoZonesWriteHeaderAndWeightedMeansWithTotal) {
  std::vector<ZoneRecord> zones = Zones({{3, 0.25}, {8, 0.75}});
  TestGrid weights(2, 3, {1.0f, 0.5f, 2.0f, -9999.0f, 1.0f, 0.5f});
  auto s = Make(2001, zones, weights.matrix());
  ASSERT_EQ(lastError, 0);
  ASSERT_TRUE(s->Constructed());

  double taken = 0;
  registry[0].latest = &taken;  // entry 0 is taken: the next free one is used
  EXPECT_EQ(s->WriteHeader("temperature", "meteo", registry.data(), 100), 1);
  EXPECT_STREQ(registry[1].key, "temperature_submodel:meteo");
  EXPECT_EQ(registry[1].valueCount, 3);
  EXPECT_EQ(registry[1].codes[1], 3);
  EXPECT_EQ(registry[1].codes[2], 8);
  EXPECT_EQ(registry[1].areaShares[2], 0.75);
  EXPECT_EQ(registry[1].areaShares[3], 1.0);

  // Step 1: zone 3 has the weights 1, 0.5 and 1 (a weight of -9999 counts
  // as 1): (2 + 2 + 6) / 2.5 = 4; zone 8: (2 + 3 + 2.5) / 3.5 = 2.142857;
  // total 0.25 * 4 + 0.75 * 2.142857 = 2.607143.
  s->BeginStep();
  const int zoneOf[2][3] = {{1, 1, 2}, {1, 2, 2}};
  const double value[2][3] = {{2, 4, 1}, {6, 3, 5}};
  for (int r = 1; r <= 2; ++r)
    for (int c = 1; c <= 3; ++c) s->AddCell(r, c, zoneOf[r - 1][c - 1], value[r - 1][c - 1]);
  s->EndStep(2020, 1, 1, 1);
  // Step 2: zone 8 has no cell (0, also in the total); a cell off the grid
  // weighs 1: (1 + 4) / 2 = 2.5; total 0.625.
  s->BeginStep();
  s->AddCell(1, 1, 1, 1.0);
  s->AddCell(3, 1, 1, 4.0);
  s->EndStep(2020, 1, 1, 2);
  EXPECT_EQ(registry[1].latest[1], 2.5);
  EXPECT_EQ(registry[1].latest[3], 0.625);

  s->Finish();
  EXPECT_EQ(ReadFile("stat.txt"),
            "YY\tMM\tDD\tHH\t\"3\"\t\"8\"\ttot_average\n"
            "temperature_submodel:meteo\n"
            "--\t--\t--\t--\t0.2500000\t0.7500000\t1.0000\n"
            "2020\t 1\t 1\t 1\t4.000\t2.143\t2.607\n"
            "2020\t 1\t 1\t 2\t2.500\t0.000\t0.625\n");
  EXPECT_EQ(messages.str(), "write stat.txt(88 of 262143 buffer-bytes)\n");
}

TEST_F(ZonalStatistic, ARowAddsWhatItsCellsAddOneByOne) {
  TestGrid weights(2, 3, {1.0f, 0.5f, 2.0f, -9999.0f, 1.0f, 0.3f});
  const int32_t zoneOf[2][4] = {{0, 1, -1, 2}, {0, 1, 2, 2}};  // -1: left out
  const float value[2][4] = {{0, 2.5f, 99, 1.1f}, {0, 6, 3.3f, 5}};
  std::vector<std::string> files;
  for (bool rows : {false, true}) {
    std::vector<ZoneRecord> zones = Zones({{3, 0.25}, {8, 0.75}});
    const std::string path = rows ? "rows.txt" : "cells.txt";
    auto s = Make(2001, zones, weights.matrix(), 6, {}, path);
    ASSERT_EQ(lastError, 0);
    s->BeginStep();
    for (int32_t r = 1; r <= 2; ++r) {
      if (rows) {
        s->AddRow(r, 1, 3, zoneOf[r - 1], value[r - 1]);
        continue;
      }
      for (int32_t c = 1; c <= 3; ++c)
        if (zoneOf[r - 1][c] >= 0) s->AddCell(r, c, zoneOf[r - 1][c], value[r - 1][c]);
    }
    s->EndStep(2020, 1, 1, 1);
    s->Finish();
    files.push_back(ReadFile(path));
  }
  EXPECT_EQ(files[0], files[1]);
  EXPECT_EQ(files[0], "2020\t 1\t 1\t 1\t4.250000\t2.121212\t2.653409\n");
}

// Runs of one zone, broken by left-out cells and by other zones, on and off
// the weight grid (3 columns): the sums of every zone are the ones the cells
// give one by one, to the last bit. The values differ by orders of magnitude
// so that any other order of the additions shows.
TEST_F(ZonalStatistic, ARowSumsEveryZoneInColumnOrder) {
  TestGrid weights(2, 3, {0.7f, 1.3f, -9999.0f, 0.1f, 2.9f, 0.3f});
  struct Case {
    const char* name;
    std::vector<int32_t> zoneOf;  // columns 1..n
  };
  const Case cases[] = {
      {"one run", {1, 1, 1, 1, 1, 1, 1, 1}},
      {"alternating", {1, 2, 1, 2, 1, 2, 1, 2}},
      {"runs broken by left-out cells", {2, 2, -1, 2, 2, -5, -1, 2, 1, 1}},
      {"runs across the grid's edge", {0, 0, 1, 1, 1, 1, 2, 2, 2, 0, 0}},
      {"nothing taken", {-1, -1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t n = static_cast<int32_t>(c.zoneOf.size());
    std::vector<int32_t> zoneOf(1, -1);
    zoneOf.insert(zoneOf.end(), c.zoneOf.begin(), c.zoneOf.end());
    std::vector<float> value(static_cast<size_t>(n) + 1, 0.0f);
    for (int32_t col = 1; col <= n; ++col)
      value[static_cast<size_t>(col)] = (col % 3 == 0 ? 3.0e7f : 0.1f) * (col % 2 == 0 ? -1.0f : 1.0f) +
                                        0.3f * static_cast<float>(col);
    for (int32_t row : {1, 2, 3}) {  // row 3 lies off the weight grid
      SCOPED_TRACE(row);
      std::vector<ZoneRecord> byCells = Zones({{3, 0.25}, {8, 0.75}});
      std::vector<ZoneRecord> byRow = byCells;
      auto cells = Make(2001, byCells, weights.matrix(), 3, {}, "cells.txt");
      auto rows = Make(2001, byRow, weights.matrix(), 3, {}, "rows.txt");
      for (std::vector<ZoneRecord>* z : {&byCells, &byRow})
        (*z)[1].sx = 0.1;  // a sum entered by the owner before the cells
      for (int32_t col = 1; col <= n; ++col)
        if (zoneOf[static_cast<size_t>(col)] >= 0)
          cells->AddCell(row, col, zoneOf[static_cast<size_t>(col)], value[static_cast<size_t>(col)]);
      rows->AddRow(row, 1, n, zoneOf.data(), value.data());
      for (size_t i = 0; i < byCells.size(); ++i) {
        EXPECT_EQ(byRow[i].n, byCells[i].n) << "zone " << i;
        EXPECT_EQ(byRow[i].RelCellSum, byCells[i].RelCellSum) << "zone " << i;
        EXPECT_EQ(byRow[i].sx, byCells[i].sx) << "zone " << i;
      }
    }
  }
}

// Cells fixed at start-up: nine statistics over a 60 x 150 grid (left-out
// cells, zone 0, runs across rows, weights of -9999 and below the grid's
// last row), some whose mask counts a cell with 0, some over two steps per
// row, with and without the weights, summed together in groups at 1, 3 and
// 8 threads inside a step region and outside one: every zone's count,
// weight sum and sum and every file are the ones the rows give one
// statistic at a time, to the last bit.
TEST_F(ZonalStatistic, FixedCellsSumWhatTheRowsSumWhateverTheGroupsAndThreads) {
  // enough cells for the groups to run as tasks
  constexpr int32_t rows = 60, cols = 150, statistics = 9;
  std::vector<float> w(static_cast<size_t>((rows - 1) * cols));  // the last row has no weight
  for (size_t k = 0; k < w.size(); ++k)
    w[k] = k % 7 == 3   ? -9999.0f
           : k % 5 == 1 ? -12000.0f
                        : 0.25f + 0.37f * static_cast<float>(k % 11);
  w.resize(static_cast<size_t>(rows * cols), 0.0f);
  TestGrid weights(rows, cols, w);
  weights.rowPointers[static_cast<size_t>(rows)] = nullptr;  // never read: off the weight grid
  std::vector<RowExtent> extents(static_cast<size_t>(rows) + 1);
  std::vector<std::vector<int32_t>> zoneOf(static_cast<size_t>(rows) + 1,
                                           std::vector<int32_t>(cols + 1, -1));
  for (int32_t r = 1; r <= rows; ++r) {
    extents[static_cast<size_t>(r)] = r == 4 ? RowExtent{} : RowExtent{r % 2 + 1, cols - r % 3};
    for (int32_t c = 1; c <= cols; ++c)
      zoneOf[static_cast<size_t>(r)][static_cast<size_t>(c)] =
          (r * c) % 6 == 5 ? -1 : (c + r / 2) % 4 == 0 ? 0 : 1 + (c / 3 + r) % 3;
  }
  std::vector<TestGrid> values, masks;
  for (int32_t k = 0; k < statistics; ++k) {
    std::vector<float> v(static_cast<size_t>(rows * cols));
    for (size_t i = 0; i < v.size(); ++i)
      v[i] = (i % 3 == 0 ? 3.0e7f : 0.1f) * ((i + static_cast<size_t>(k)) % 2 == 0 ? -1.0f : 1.0f) +
             0.3f * static_cast<float>(i) + static_cast<float>(k);
    std::vector<float> m(v.size(), 1.0f);
    for (size_t i = 0; i < m.size(); i += 4) m[i] = -9999.0f;
    masks.emplace_back(rows, cols, m);
    // the value under the mask's nodata would make the sum nan
    for (size_t i = 0; i < v.size(); i += 4) v[i] = k == 5 || k == 6 ? std::nanf("") : v[i];
    values.emplace_back(rows, cols, v);
  }
  const auto statcode = [](int32_t k) { return k % 4 == 2 ? 2002 : 2001; };
  // the groups of four and of two: unmasked, masked, and one alone
  const auto masked = [](int32_t k) { return k == 5 || k == 6; };
  const auto zoneRow = [&](int32_t r) { return zoneOf[static_cast<size_t>(r)].data(); };

  // The cell weights of the grid, and none (every weight 1).
  for (const FloatMatrix weightGrid : {weights.matrix(), FloatMatrix{nullptr}}) {
    SCOPED_TRACE(weightGrid != nullptr ? "weights" : "no weights");
    const auto make = [&](std::vector<ZoneRecord>& zones, const std::string& path, int32_t k) {
      int32_t error = -1;
      auto s = std::make_unique<zonalstatistic>(error, messages, registry.data(), 100, weightGrid,
                                                rows, cols, zones.data(), 3, statcode(k), 99, path,
                                                0, nullptr);
      EXPECT_EQ(error, 0);
      s->WriteHeader("t", "m", registry.data(), 100);
      return s;
    };
    // The rows one statistic at a time: the masked cells enter 0.
    std::vector<std::vector<ZoneRecord>> rowZones(statistics,
                                                  Zones({{3, 0.2}, {5, 0.3}, {8, 0.5}}));
    std::vector<std::unique_ptr<zonalstatistic>> byRows;
    for (int32_t k = 0; k < statistics; ++k)
      byRows.push_back(make(rowZones[static_cast<size_t>(k)], "rows" + std::to_string(k), k));
    std::vector<std::vector<float>> rowValue(static_cast<size_t>(rows) + 1,
                                             std::vector<float>(cols + 1));
    for (int32_t step = 1; step <= 4; ++step)
      for (int32_t k = 0; k < statistics; ++k) {
        zonalstatistic& s = *byRows[static_cast<size_t>(k)];
        s.BeginStep();
        for (int32_t r = 1; r <= rows; ++r) {
          for (int32_t c = 1; c <= cols; ++c) {
            const bool off = masked(k) && masks[static_cast<size_t>(k)].matrix()[r][c] == -9999.0f;
            rowValue[static_cast<size_t>(r)][static_cast<size_t>(c)] =
                off ? 0.0f
                    : values[static_cast<size_t>(k)].matrix()[r][c] * static_cast<float>(step);
          }
          s.AddRow(r, extents[static_cast<size_t>(r)].first, extents[static_cast<size_t>(r)].last,
                   zoneRow(r), rowValue[static_cast<size_t>(r)].data());
        }
        s.EndStep(2020, 1, step, 24);
        if (step == 4) s.Finish();
      }
    std::vector<std::string> expected;
    for (int32_t k = 0; k < statistics; ++k)
      expected.push_back(ReadFile("rows" + std::to_string(k)));

    // followed: the sums follow the rows of a loop, a range of rows at a time
    for (const int threads : {1, 3, 8})
      for (const bool region : {false, true})
        for (const bool followed : {false, true}) {
          SCOPED_TRACE(std::to_string(threads) +
                       (region ? " threads in a step region" : " threads") +
                       (followed ? ", following the rows" : ""));
          const ZoneCells cells(rows, cols, extents.data(), zoneRow, weightGrid, 3);
          std::vector<std::vector<ZoneRecord>> zones(statistics,
                                                     Zones({{3, 0.2}, {5, 0.3}, {8, 0.5}}));
          std::vector<std::unique_ptr<zonalstatistic>> fixed;
          std::vector<zonalstatistic*> all;
          for (int32_t k = 0; k < statistics; ++k) {
            fixed.push_back(make(zones[static_cast<size_t>(k)], "fixed" + std::to_string(k), k));
            fixed.back()->FixCells(cells);
            all.push_back(fixed.back().get());
          }
          std::vector<TestGrid> scaled;  // grids of their own: a copy would share the rows
          for (int32_t k = 0; k < statistics; ++k)
            scaled.emplace_back(rows, cols, std::vector<float>(static_cast<size_t>(rows * cols)));
          omp_set_num_threads(threads);
          const auto steps = [&] {
            for (int32_t step = 1; step <= 4; ++step) {
              std::vector<ZoneCells::Source> sources;
              for (int32_t k = 0; k < statistics; ++k) {
                TestGrid& g = scaled[static_cast<size_t>(k)];
                for (int32_t r = 1; r <= rows; ++r)
                  for (int32_t c = 1; c <= cols; ++c)
                    g.matrix()[r][c] =
                        values[static_cast<size_t>(k)].matrix()[r][c] * static_cast<float>(step);
                const FloatMatrix mask =
                    masked(k) ? masks[static_cast<size_t>(k)].matrix() : nullptr;
                sources.push_back({g.matrix(), mask, -9999.0f});
                fixed[static_cast<size_t>(k)]->BeginStep();
              }
              if (followed) {
                const zonalstatistic::FixedRows sums(cells, all.data(), sources.data(), statistics);
                ParallelRowsFollowed(
                    rows, [](int32_t) {}, sums.Groups(), sums);
              } else {
                zonalstatistic::AddFixed(cells, all.data(), sources.data(), statistics);
              }
              for (int32_t k = 0; k < statistics; ++k) {
                const auto& a = zones[static_cast<size_t>(k)];
                // the rows' tables hold the last step's sums
                if (step == 4)
                  for (size_t i = 0; i < a.size(); ++i) {
                    const ZoneRecord& b = rowZones[static_cast<size_t>(k)][i];
                    if (statcode(k) == 2002) continue;  // their tables hold the row's sums
                    EXPECT_EQ(a[i].n, b.n) << k << " zone " << i;
                    EXPECT_EQ(a[i].RelCellSum, b.RelCellSum) << k << " zone " << i;
                    EXPECT_EQ(std::isnan(a[i].sx), std::isnan(b.sx)) << k << " zone " << i;
                    if (!std::isnan(b.sx)) {
                      EXPECT_EQ(a[i].sx, b.sx) << k << " zone " << i;
                    }
                  }
                fixed[static_cast<size_t>(k)]->EndStep(2020, 1, step, 24);
              }
            }
          };
          if (region)
            StepRegion(steps);
          else
            steps();
          omp_set_num_threads(1);
          for (int32_t k = 0; k < statistics; ++k) {
            fixed[static_cast<size_t>(k)]->Finish();
            EXPECT_EQ(ReadFile("fixed" + std::to_string(k)), expected[static_cast<size_t>(k)])
                << "statistic " << k;
          }
        }
  }
}

// Long runs of two zones of unequal size, as a catchment's subbasins give
// them (the smaller zone's runs end first, the larger goes on alone), with
// cells left out between and every number of tables from 1 to 11: each
// zone's sum is the one its cells give added one after the other in row
// and column order, to the last bit, with the cells side by side and one
// by one, with and without weights and masks.
TEST(ZoneCellsSums, LongRunsAddEachZoneInCellOrder) {
  constexpr int32_t rows = 9, cols = 70, most = 11;
  std::vector<RowExtent> extents(static_cast<size_t>(rows) + 1);
  std::vector<std::vector<int32_t>> zoneOf(static_cast<size_t>(rows) + 1,
                                           std::vector<int32_t>(cols + 1, -1));
  std::vector<float> w(static_cast<size_t>(rows * cols)), m(w.size());
  for (int32_t r = 1; r <= rows; ++r) {
    extents[static_cast<size_t>(r)] = RowExtent{r % 3 + 1, cols - r % 4};
    const int32_t split = 7 + 5 * r;  // zone 1 left of it, zone 2 right
    for (int32_t c = 1; c <= cols; ++c)
      zoneOf[static_cast<size_t>(r)][static_cast<size_t>(c)] =
          c == split + 1 || (r == 5 && c > 40 && c < 47) ? -1 : c <= split ? 1 : 2;
  }
  for (size_t k = 0; k < w.size(); ++k) {
    w[k] = 0.25f + 0.37f * static_cast<float>(k % 13);
    m[k] = k % 9 == 4 ? -9999.0f : 1.0f;
  }
  TestGrid weights(rows, cols, w), mask(rows, cols, m);
  std::vector<TestGrid> values;
  for (int32_t t = 0; t < most; ++t) {
    std::vector<float> v(w.size());
    // values of very different size, so that the order of the additions shows
    for (size_t k = 0; k < v.size(); ++k)
      v[k] = (k % 5 == 0 ? 3.0e7f : 0.1f) * ((k + static_cast<size_t>(t)) % 2 == 0 ? -1.0f : 1.0f) +
             0.3f * static_cast<float>(k) + 0.01f * static_cast<float>(t);
    values.emplace_back(rows, cols, v);
  }
  const auto zoneRow = [&](int32_t r) { return zoneOf[static_cast<size_t>(r)].data(); };
  for (const FloatMatrix weightGrid : {weights.matrix(), FloatMatrix{nullptr}})
    for (const bool masked : {false, true})
      for (const bool oneByOne : {false, true}) {
        SCOPED_TRACE(std::string(weightGrid != nullptr ? "weights" : "no weights") +
                     (masked ? ", masked" : "") + (oneByOne ? ", one by one" : ""));
        lanes::SetSideBySide(!oneByOne);
        const ZoneCells cells(rows, cols, extents.data(), zoneRow, weightGrid, 2);
        for (int32_t n = 1; n <= most; ++n) {
          std::vector<std::vector<ZoneRecord>> zones(static_cast<size_t>(n),
                                                     std::vector<ZoneRecord>(3));
          std::vector<ZoneRecord*> tables;
          std::vector<ZoneCells::Source> sources;
          std::vector<double> expected(static_cast<size_t>(n) * 3, 0.0);
          for (int32_t t = 0; t < n; ++t) {
            tables.push_back(zones[static_cast<size_t>(t)].data());
            // every other table masked: a group mixes masked and plain sources
            const FloatMatrix tableMask = masked && t % 2 == 0 ? mask.matrix() : nullptr;
            sources.push_back({values[static_cast<size_t>(t)].matrix(), tableMask, -9999.0f});
            for (int32_t r = 1; r <= rows; ++r)
              for (int32_t c = extents[static_cast<size_t>(r)].first;
                   c <= extents[static_cast<size_t>(r)].last; ++c) {
                const int32_t z = zoneOf[static_cast<size_t>(r)][static_cast<size_t>(c)];
                if (z < 0) continue;
                const double value =
                    tableMask != nullptr && tableMask[r][c] == -9999.0f
                        ? 0.0
                        : static_cast<double>(values[static_cast<size_t>(t)].matrix()[r][c]);
                const double weight =
                    weightGrid != nullptr ? static_cast<double>(weightGrid[r][c]) : 1.0;
                expected[static_cast<size_t>(t * 3 + z)] += weight * value;
              }
          }
          cells.AddSumsOfRows(tables.data(), sources.data(), n, 1, rows);
          for (int32_t t = 0; t < n; ++t)
            for (int32_t z = 1; z <= 2; ++z)
              EXPECT_EQ(zones[static_cast<size_t>(t)][static_cast<size_t>(z)].sx,
                        expected[static_cast<size_t>(t * 3 + z)])
                  << n << " tables, table " << t << ", zone " << z;
        }
      }
  lanes::SetSideBySide(true);
}

// A weight grid whose first cells weigh 1 (or -9999, which counts as 1)
// and later ones do not: the first cells still enter with 1, the later
// with their weights, and the counts and weight sums are those of every
// cell; a grid of ones alone gives the sums of no grid at all.
TEST(ZoneCellsSums, WeightsThatDifferFromOneOnlyLaterWeighEveryCell) {
  constexpr int32_t rows = 3, cols = 9;
  struct Case {
    const char* name;
    int32_t firstOther;  // index of the first cell whose weight is not 1; -1: none
    float before;        // the weight of the cells before it
  };
  const Case cases[] = {
      {"ones", -1, 1.0f},
      {"ones, then others", 13, 1.0f},
      {"no weight, then others", 13, -9999.0f},
      {"another at the last cell", rows * cols - 1, 1.0f},
  };
  std::vector<RowExtent> extents(static_cast<size_t>(rows) + 1, RowExtent{1, cols});
  const auto zoneOf = [](int32_t r, int32_t c) { return (r + c) % 3 == 0 ? -1 : c <= 4 ? 1 : 2; };
  std::vector<std::vector<int32_t>> zoneRows(static_cast<size_t>(rows) + 1,
                                             std::vector<int32_t>(cols + 1, -1));
  std::vector<float> v(static_cast<size_t>(rows * cols));
  for (int32_t r = 1; r <= rows; ++r)
    for (int32_t c = 1; c <= cols; ++c) {
      zoneRows[static_cast<size_t>(r)][static_cast<size_t>(c)] = zoneOf(r, c);
      v[static_cast<size_t>((r - 1) * cols + c - 1)] = 1.5f + 0.25f * static_cast<float>(r * c);
    }
  TestGrid values(rows, cols, v);
  const auto zoneRow = [&](int32_t r) { return zoneRows[static_cast<size_t>(r)].data(); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> w(v.size());
    for (size_t k = 0; k < w.size(); ++k)
      w[k] = c.firstOther >= 0 && k >= static_cast<size_t>(c.firstOther)
                 ? 0.5f + 0.75f * static_cast<float>(k % 4)
                 : c.before;
    TestGrid weights(rows, cols, w);
    const ZoneCells cells(rows, cols, extents.data(), zoneRow, weights.matrix(), 2);
    double count[3] = {}, weightSum[3] = {}, sum[3] = {};
    for (int32_t r = 1; r <= rows; ++r)
      for (int32_t col = 1; col <= cols; ++col) {
        const int32_t z = zoneOf(r, col);
        if (z < 0) continue;
        const float cell = weights.matrix()[r][col];
        const double weight = cell > -9999.0f ? static_cast<double>(cell) : 1.0;
        count[z] += 1;
        weightSum[z] += weight;
        sum[z] += weight * static_cast<double>(values.matrix()[r][col]);
      }
    std::vector<ZoneRecord> zones(3);
    ZoneRecord* const tables[] = {zones.data()};
    const ZoneCells::Source sources[] = {{values.matrix()}};
    cells.AddSumsOfRows(tables, sources, 1, 1, rows);
    for (int32_t z = 1; z <= 2; ++z) {
      EXPECT_EQ(cells.Count(z), count[z]) << "zone " << z;
      EXPECT_EQ(cells.WeightSum(z), weightSum[z]) << "zone " << z;
      EXPECT_EQ(zones[static_cast<size_t>(z)].sx, sum[z]) << "zone " << z;
    }
    if (c.firstOther < 0) {
      const ZoneCells unweighted(rows, cols, extents.data(), zoneRow, nullptr, 2);
      std::vector<ZoneRecord> plain(3);
      ZoneRecord* const plainTables[] = {plain.data()};
      unweighted.AddSumsOfRows(plainTables, sources, 1, 1, rows);
      for (int32_t z = 1; z <= 2; ++z)
        EXPECT_EQ(plain[static_cast<size_t>(z)].sx, zones[static_cast<size_t>(z)].sx);
    }
  }
}

// Cells that do not fit the statistic (another weight grid or zone count)
// are refused, and a statistic not fixed on the cells is not summed over them.
TEST_F(ZonalStatistic, FixedCellsMustFitTheStatistic) {
  std::vector<ZoneRecord> zones = Zones({{3, 0.25}, {8, 0.75}});
  TestGrid weights(2, 3, {1.0f, 0.5f, 2.0f, -9999.0f, 1.0f, 0.5f});
  TestGrid other(2, 3, {1.0f, 0.5f, 2.0f, -9999.0f, 1.0f, 0.5f});
  std::vector<RowExtent> extents(3, RowExtent{1, 3});
  const int32_t zoneOf[4] = {-1, 1, 2, 1};
  const auto zoneRow = [&](int32_t) { return zoneOf; };
  auto s = Make(2001, zones, weights.matrix());
  ASSERT_EQ(lastError, 0);
  const ZoneCells otherWeights(2, 3, extents.data(), zoneRow, other.matrix(), 2);
  const ZoneCells otherZones(2, 3, extents.data(), zoneRow, weights.matrix(), 3);
  for (const ZoneCells* cells : {&otherWeights, &otherZones}) {
    try {
      s->FixCells(*cells);
      ADD_FAILURE() << "fixed on cells that do not fit";
    } catch (const ErrorCode& e) {
      EXPECT_EQ(e.value, errcode::OtherException);
    }
  }
  const ZoneCells cells(2, 3, extents.data(), zoneRow, weights.matrix(), 2);
  EXPECT_EQ(cells.Count(1), 4);
  EXPECT_EQ(cells.WeightSum(1), 1.0 + 2.0 + 1.0 + 0.5);
  EXPECT_EQ(cells.WeightSum(2), 0.5 + 1.0);
  zonalstatistic* const unfixed[] = {s.get()};
  const ZoneCells::Source sources[] = {{weights.matrix()}};
  try {
    zonalstatistic::AddFixed(cells, unfixed, sources, 1);
    ADD_FAILURE() << "summed over cells it was not fixed on";
  } catch (const ErrorCode& e) {
    EXPECT_EQ(e.value, errcode::OtherException);
  }
}

// Zone 1 (code 1): cells of weight 1 and 3 with t and t + 4, step mean
// t + 3; zone 2 (code 2): one cell of weight 2 with 10. Rows every 24 steps,
// dated by the step that completes them; the 2 steps after row 2 never
// complete a row.
TEST_F(ZonalStatistic, RowsAggregateTheirStepsByStatcodeType) {
  struct Case {
    int32_t statcode;
    std::vector<int32_t> list;
    std::string row1, row2;
  };
  const Case cases[] = {
      {1024, {}, "12.750", "24.750"},  // mean of 15.5 / 39.5 and 10
      {2024, {}, "15.500\t10.000\t12.750", "39.500\t10.000\t24.750"},
      {3024, {}, "306.000", "594.000"},  // sum of the step totals
      {4024, {}, "372.000\t240.000\t306.000", "948.000\t240.000\t594.000"},
      {5024, {2}, "10.000\t12.750", "10.000\t24.750"},
      {6024, {2}, "240.000\t306.000", "240.000\t594.000"},
      {7024, {2}, "306.000", "594.000"},  // above 6: total only, summed
  };
  TestGrid weights(2, 3, {1.0f, 3.0f, 2.0f, 1.0f, 1.0f, 1.0f});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statcode);
    std::vector<ZoneRecord> zones = Zones({{1, 0.5}, {2, 0.5}});
    messages.str("");
    auto s = Make(c.statcode, zones, weights.matrix(), 3, c.list);
    ASSERT_EQ(lastError, 0);
    s->WriteHeader("t", "m", registry.data(), 100);
    for (int t = 1; t <= 50; ++t) {
      s->BeginStep();
      s->AddCell(1, 1, 1, t);
      s->AddCell(1, 2, 1, t + 4);
      s->AddCell(1, 3, 2, 10);
      s->EndStep(2021, 3, 1 + t / 24, t % 24);
    }
    EXPECT_EQ(s->RowsBuffered(), 2);
    s->Finish();
    const auto lines = Lines(ReadFile("stat.txt"));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[3], "2021\t 3\t 2\t 0\t" + c.row1);
    EXPECT_EQ(lines[4], "2021\t 3\t 3\t 0\t" + c.row2);
    registry.assign(101, StatisticRecord{});
  }
}

TEST_F(ZonalStatistic, FlushAppendsRowsAndReportsBufferBytes) {
  struct Case {
    int32_t statcode;
    std::vector<int32_t> list;
    int steps;
    std::string bytes;
  };
  const Case cases[] = {
      {1001, {}, 10, "360"},  // (1 * 4 + 32) * 10
      {2001, {}, 3, "132"},   // (3 * 4 + 32) * 3
      {5001, {8}, 4, "160"},  // (2 * 4 + 32) * 4
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statcode);
    std::vector<ZoneRecord> zones = Zones({{3, 0.25}, {8, 0.75}});
    auto s = Make(c.statcode, zones, nullptr, 3, c.list);
    s->WriteHeader("t", "m", registry.data(), 100);
    for (int t = 1; t <= c.steps; ++t) {
      s->BeginStep();
      s->AddCell(1, 1, 2, t);
      s->EndStep(2000, 1, 1, t);
    }
    messages.str("");
    s->Flush();
    EXPECT_EQ(messages.str(), "write stat.txt(" + c.bytes + " of 262143 buffer-bytes)\n");
    EXPECT_EQ(Lines(ReadFile("stat.txt")).size(), 3u + c.steps);
    messages.str("");
    s->Flush();  // nothing buffered: nothing written, nothing printed
    s->Finish();
    EXPECT_EQ(messages.str(), "");
    EXPECT_EQ(Lines(ReadFile("stat.txt")).size(), 3u + c.steps);
    registry.assign(101, StatisticRecord{});
  }
}

TEST_F(ZonalStatistic, BufferCapacityKeepsAFullBufferNearItsByteLimit) {
  struct Case {
    int32_t statcode;
    int zones;
    std::vector<int32_t> list;
    int64_t capacity;
  };
  const Case cases[] = {
      {1001, 2, {}, 6553},
      {2001, 1000, {}, 64},  // 262143 / 4036
      {5001, 2, {1, 2}, 5957},
      {2001, 70000, {}, 1},  // a row larger than the limit still fits once
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statcode);
    std::vector<std::pair<int, double>> codes;
    for (int i = 1; i <= c.zones; ++i) codes.emplace_back(i, 1.0 / c.zones);
    std::vector<ZoneRecord> zones = Zones(codes);
    auto s = Make(c.statcode, zones, nullptr, 3, c.list);
    ASSERT_EQ(lastError, 0);
    EXPECT_EQ(s->Capacity(), c.capacity);
  }
}

TEST_F(ZonalStatistic, FullBufferIsWrittenByTheStepThatFillsIt) {
  std::vector<std::pair<int, double>> codes;
  for (int i = 1; i <= 1000; ++i) codes.emplace_back(i, 0.001);
  std::vector<ZoneRecord> zones = Zones(codes);
  auto s = Make(2001, zones, nullptr);
  s->WriteHeader("t", "m", registry.data(), 100);
  for (int t = 1; t <= 64; ++t) {
    s->BeginStep();
    s->EndStep(2000, 1, 1, t);
    if (t == 63) {
      EXPECT_EQ(messages.str(), "");
      EXPECT_EQ(Lines(ReadFile("stat.txt")).size(), 3u);
    }
  }
  EXPECT_EQ(messages.str(), "write stat.txt(258304 of 262143 buffer-bytes)\n");
  EXPECT_EQ(Lines(ReadFile("stat.txt")).size(), 3u + 64u);
  EXPECT_EQ(s->RowsBuffered(), 0);
}

TEST_F(ZonalStatistic, OutputListSelectsZoneColumnsInListOrder) {
  std::vector<ZoneRecord> zones = Zones({{3, 0.5}, {5, 0.25}, {7, 0.25}});
  auto s = Make(5001, zones, nullptr, 1, {3, 7});
  ASSERT_EQ(lastError, 0);
  s->WriteHeader("q", "soil", registry.data(), 100);
  s->BeginStep();
  s->AddCell(1, 1, 1, 2.0);
  s->AddCell(1, 2, 2, 4.0);
  s->AddCell(1, 3, 3, 8.0);
  s->EndStep(1999, 12, 31, 23);
  s->Finish();
  // The total covers every zone: 0.5 * 2 + 0.25 * 4 + 0.25 * 8.
  EXPECT_EQ(ReadFile("stat.txt"),
            "YY\tMM\tDD\tHH\t\"3\"\t\"7\"\ttot_average\n"
            "q_submodel:soil\n"
            "--\t--\t--\t--\t0.5000000\t0.2500000\t1.0000\n"
            "1999\t12\t31\t23\t2.0\t8.0\t4.0\n");
}

TEST_F(ZonalStatistic, OutputListCodeWithoutZoneFromItsPositionFailsConstruction) {
  struct Case {
    int32_t statcode;
    std::vector<int32_t> list;
    std::string code;
  };
  const Case cases[] = {
      {5001, {3, 4}, "4"},
      {5001, {7, 3}, "3"},  // 3 exists, but before the position searched from
      {2001, {9}, "9"},     // the list is checked for every type
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    std::vector<ZoneRecord> zones = Zones({{3, 0.5}, {5, 0.25}, {7, 0.25}});
    messages.str("");
    auto s = Make(c.statcode, zones, nullptr, 3, c.list);
    EXPECT_EQ(lastError, 1);
    EXPECT_FALSE(s->Constructed());
    EXPECT_EQ(messages.str(),
              "\n\n ------ error ------\n\n there is a code in the output list which no zone "
              "exists for (" +
                  c.code + ")\n");
    EXPECT_EQ(s->WriteHeader("t", "m", registry.data(), 100), -1);
    s->Finish();
    EXPECT_FALSE(std::filesystem::exists("stat.txt"));
  }
}

TEST_F(ZonalStatistic, StatcodeUpTo1000IsOffAndWritesNothing) {
  std::vector<ZoneRecord> zones = Zones({{3, 1.0}});
  auto s = Make(1000, zones, nullptr);
  EXPECT_EQ(lastError, 0);
  EXPECT_TRUE(s->Constructed());
  EXPECT_TRUE(s->Off());
  EXPECT_EQ(s->WriteHeader("t", "m", registry.data(), 100), -1);
  s->BeginStep();
  s->AddCell(1, 1, 1, 5.0);
  s->EndStep(2000, 1, 1, 1);
  s->Flush();
  s->Finish();
  EXPECT_FALSE(std::filesystem::exists("stat.txt"));
  EXPECT_EQ(registry[0].latest, nullptr);
  EXPECT_EQ(zones[1].n, 0);  // the accumulators are left alone
}

TEST_F(ZonalStatistic, PrecisionGivesDecimalsOrTheShortForm) {
  struct Case {
    int32_t precision;
    std::string row;
  };
  const Case cases[] = {{3, "2.643"}, {0, "3"}, {7, "2.6428571"}, {99, "2.64286"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.precision);
    std::vector<ZoneRecord> zones = Zones({{3, 1.0}});
    auto s = Make(1001, zones, nullptr, c.precision);
    s->WriteHeader("t", "m", registry.data(), 100);
    s->BeginStep();
    s->AddCell(1, 1, 1, 37.0 / 14.0);
    s->EndStep(2000, 1, 1, 1);
    s->Finish();
    EXPECT_EQ(Lines(ReadFile("stat.txt")).back(), "2000\t 1\t 1\t 1\t" + c.row);
    registry.assign(101, StatisticRecord{});
  }
}

TEST_F(ZonalStatistic, UnopenableFileFails15WithItsPath) {
  std::vector<ZoneRecord> zones = Zones({{3, 1.0}});
  auto s = Make(1001, zones, nullptr, 3, {}, "no/such/dir/stat.txt");
  try {
    s->WriteHeader("t", "m", registry.data(), 100);
    FAIL() << "no failure";
  } catch (const ErrorCode& e) {
    EXPECT_EQ(e.value, 15);
  }
  EXPECT_EQ(messages.str(), "error opening \nno/such/dir/stat.txt: No such file or directory\n");
}

// The system's reason follows the path: a folder that is a regular file
// stops the write also for root; a read-only folder does for other users.
TEST_F(ZonalStatistic, UnopenableFileNamesTheSystemsReason) {
  WriteFile("plain", "");
  std::filesystem::create_directory("locked");
  std::filesystem::permissions("locked", std::filesystem::perms::owner_read |
                                             std::filesystem::perms::owner_exec);
  const bool lockedHolds = !std::ofstream("locked/probe");
  struct Case {
    const char* path;
    const char* reason;
    bool applies;
  };
  const Case cases[] = {{"plain/stat.txt", "Not a directory", true},
                        {"locked/stat.txt", "Permission denied", lockedHolds}};
  for (const Case& c : cases) {
    if (!c.applies) continue;
    messages.str("");
    std::vector<ZoneRecord> zones = Zones({{3, 1.0}});
    auto s = Make(1001, zones, nullptr, 3, {}, c.path);
    try {
      s->WriteHeader("t", "m", registry.data(), 100);
      ADD_FAILURE() << c.path << ": no failure";
    } catch (const ErrorCode& e) {
      EXPECT_EQ(e.value, 15) << c.path;
    }
    EXPECT_EQ(messages.str(), std::string("error opening \n") + c.path + ": " + c.reason + "\n");
  }
  std::filesystem::permissions("locked", std::filesystem::perms::owner_all);
  if (!lockedHolds) GTEST_SKIP() << "a read-only folder does not stop this user's writes (root)";
}

}  // namespace
