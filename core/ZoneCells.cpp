#include "ZoneCells.h"

#include <algorithm>

void ZoneCells::Start(int32_t zoneCount) {
  const size_t zones = static_cast<size_t>(std::max(zoneCount, 0)) + 1;
  count.assign(zones, 0.0);
  weightSum.assign(zones, 0.0);
}

void ZoneCells::AddGridRow(int32_t row, int32_t first, int32_t last, const int32_t* zoneIndex) {
  const float* rowWeights =
      cellWeights != nullptr && row >= 1 && row <= gridRows ? cellWeights[row] : nullptr;
  int32_t col = first;
  while (col <= last) {
    const int32_t index = zoneIndex[col];
    if (index < 0) {
      ++col;
      continue;
    }
    Run run;
    run.row = row;
    run.first = col;
    run.zone = index;
    run.cell = weight.size();
    const auto z = static_cast<size_t>(index);
    for (; col <= last && zoneIndex[col] == index; ++col) {
      double w = 1.0;
      if (rowWeights != nullptr && col >= 1 && col <= gridCols) {
        const float cell = rowWeights[col];
        if (cell > -9999.0f) w = cell;
      }
      weight.push_back(w);
      count[z] += 1;
      weightSum[z] += w;
    }
    run.last = col - 1;
    runs.push_back(run);
  }
}

namespace {

constexpr int32_t kMostTables = 8;

// The value of a cell: the grid's, or 0 where the mask has nodata.
inline double SourceValue(const float* values, const float* mask, float nodata, int32_t col) {
  if (mask != nullptr && mask[col] == nodata) return 0.0;
  return static_cast<double>(values[col]);
}

// G tables through the cells in one pass: each sum is its own chain in cell
// order, the chains of the tables run side by side.
template <int G>
void AddRuns(const auto runs, const double* weight, bool unitWeights, ZoneRecord* const* tables,
             const ZoneCells::Source* sources) {
  bool masked = false;
  for (int g = 0; g < G; ++g) masked = masked || sources[g].mask != nullptr;
  for (const auto& run : runs) {
    const double* w = weight + run.cell - static_cast<size_t>(run.first);
    const auto z = static_cast<size_t>(run.zone);
    const float* v[G];
    double s[G];
    for (int g = 0; g < G; ++g) {
      v[g] = sources[g].values[run.row];
      s[g] = tables[g][z].sx;
    }
    if (!masked && unitWeights) {
      for (int32_t c = run.first; c <= run.last; ++c)
        for (int g = 0; g < G; ++g) s[g] += static_cast<double>(v[g][c]);
    } else if (!masked) {
      for (int32_t c = run.first; c <= run.last; ++c) {
        const double wc = w[c];
        for (int g = 0; g < G; ++g) s[g] += wc * static_cast<double>(v[g][c]);
      }
    } else {
      const float* m[G];
      for (int g = 0; g < G; ++g)
        m[g] = sources[g].mask != nullptr ? sources[g].mask[run.row] : nullptr;
      for (int32_t c = run.first; c <= run.last; ++c) {
        const double wc = w[c];
        for (int g = 0; g < G; ++g)
          s[g] += wc * SourceValue(v[g], m[g], sources[g].maskNodata, c);
      }
    }
    for (int g = 0; g < G; ++g) tables[g][z].sx = s[g];
  }
}

}  // namespace

void ZoneCells::AddSumsOfRows(ZoneRecord* const* tables, const Source* sources, int32_t n,
                              int32_t first, int32_t last) const {
  first = std::max(first, 1);
  last = std::min(last, gridRows);
  if (first > last || rowRuns.empty()) return;
  const std::span<const Run> rows(runs.data() + rowRuns[static_cast<size_t>(first)],
                                  runs.data() + rowRuns[static_cast<size_t>(last) + 1]);
  // Up to eight tables at once: each table's sum is a chain of additions
  // that waits for the one before, and eight chains side by side keep the
  // adder busy where four left it waiting half the time.
  using Pass = void (*)(std::span<const Run>, const double*, bool, ZoneRecord* const*,
                        const Source*);
  static constexpr Pass kPasses[] = {AddRuns<1>, AddRuns<2>, AddRuns<3>, AddRuns<4>,
                                     AddRuns<5>, AddRuns<6>, AddRuns<7>, AddRuns<kMostTables>};
  for (int32_t k = 0; k < n;) {
    const int32_t g = std::min(n - k, kMostTables);
    kPasses[g - 1](rows, weight.data(), unitWeights, tables + k, sources + k);
    k += g;
  }
}
