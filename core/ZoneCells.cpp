#include "ZoneCells.h"

#include <algorithm>
#include <span>
#include <vector>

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
    streamRuns[index % 2].push_back(run);
  }
}

namespace {

constexpr int32_t kMostTables = 8;

// The value of a cell: the grid's, or 0 where the mask has nodata.
inline double SourceValue(const float* values, const float* mask, float nodata, int32_t col) {
  if (mask != nullptr && mask[col] == nodata) return 0.0;
  return static_cast<double>(values[col]);
}

// How a cell enters its sums: its value, its weight times its value, its
// weight times its masked value, or its masked value (every weight 1).
enum class Term { Plain, Weighted, Masked, MaskedUnit };

// The runs of one stream, one after the other, with the sums of the open
// run's zone held for G tables.
template <int G, Term T>
struct Stream {
  const ZoneCells::Run* run;
  const ZoneCells::Run* end;
  ZoneRecord* const* tables;
  const ZoneCells::Source* sources;
  const double* weight;
  const double* w = nullptr;
  const float* v[G] = {};
  const float* m[G] = {};
  double s[G] = {};
  int32_t c = 0;

  bool Open() const { return run != end; }
  void Start() {
    if (run == end) return;
    w = weight + run->cell - static_cast<size_t>(run->first);
    const auto z = static_cast<size_t>(run->zone);
    for (int g = 0; g < G; ++g) {
      v[g] = sources[g].values[run->row];
      if constexpr (T == Term::Masked || T == Term::MaskedUnit)
        m[g] = sources[g].mask != nullptr ? sources[g].mask[run->row] : nullptr;
      s[g] = tables[g][z].sx;
    }
    c = run->first;
  }
  void Next() {
    const auto z = static_cast<size_t>(run->zone);
    for (int g = 0; g < G; ++g) tables[g][z].sx = s[g];
    ++run;
    Start();
  }
  // Cell k of the open run into its sums.
  inline __attribute__((always_inline)) void Add(int32_t k) {
    for (int g = 0; g < G; ++g) {
      if constexpr (T == Term::Plain)
        s[g] += static_cast<double>(v[g][k]);
      else if constexpr (T == Term::Weighted)
        s[g] += w[k] * static_cast<double>(v[g][k]);
      else if constexpr (T == Term::Masked)
        s[g] += w[k] * SourceValue(v[g], m[g], sources[g].maskNodata, k);
      else
        s[g] += SourceValue(v[g], m[g], sources[g].maskNodata, k);
    }
  }
};

// G tables through the cells of two streams of runs whose zones differ:
// each sum is its own chain in cell order, the chains of the tables and of
// the two streams run side by side, a cell of each stream at a time, so
// that an addition seldom waits for the one before.
template <int G, Term T>
void AddStreams(std::span<const ZoneCells::Run> even, std::span<const ZoneCells::Run> odd,
                const double* weight, ZoneRecord* const* tables,
                const ZoneCells::Source* sources) {
  Stream<G, T> a{even.data(), even.data() + even.size(), tables, sources, weight};
  Stream<G, T> b{odd.data(), odd.data() + odd.size(), tables, sources, weight};
  a.Start();
  b.Start();
  while (a.Open() && b.Open()) {
    const int32_t n = std::min(a.run->last - a.c, b.run->last - b.c) + 1;
    for (int32_t k = 0; k < n; ++k) {
      a.Add(a.c + k);
      b.Add(b.c + k);
    }
    a.c += n;
    b.c += n;
    if (a.c > a.run->last) a.Next();
    if (b.c > b.run->last) b.Next();
  }
  for (Stream<G, T>* x : {&a, &b})
    for (; x->Open(); x->Next())
      for (int32_t k = x->c; k <= x->run->last; ++k) x->Add(k);
}

template <int G>
void AddRuns(std::span<const ZoneCells::Run> even, std::span<const ZoneCells::Run> odd,
             const double* weight, bool unitWeights, ZoneRecord* const* tables,
             const ZoneCells::Source* sources) {
  bool masked = false;
  for (int g = 0; g < G; ++g) masked = masked || sources[g].mask != nullptr;
  if (masked && unitWeights)
    AddStreams<G, Term::MaskedUnit>(even, odd, weight, tables, sources);
  else if (masked)
    AddStreams<G, Term::Masked>(even, odd, weight, tables, sources);
  else if (unitWeights)
    AddStreams<G, Term::Plain>(even, odd, weight, tables, sources);
  else
    AddStreams<G, Term::Weighted>(even, odd, weight, tables, sources);
}

}  // namespace

void ZoneCells::AddSumsOfRows(ZoneRecord* const* tables, const Source* sources, int32_t n,
                              int32_t first, int32_t last) const {
  first = std::max(first, 1);
  last = std::min(last, gridRows);
  if (first > last || rowStreamRuns[0].empty()) return;
  const auto stream = [&](int k) {
    const std::vector<Run>& runsOf = streamRuns[k];
    const std::vector<size_t>& at = rowStreamRuns[k];
    return std::span<const Run>(runsOf.data() + at[static_cast<size_t>(first)],
                                runsOf.data() + at[static_cast<size_t>(last) + 1]);
  };
  const std::span<const Run> even = stream(0), odd = stream(1);
  // Up to eight tables at once: each table's sum is a chain of additions
  // that waits for the one before, and eight chains side by side keep the
  // adder busy where four left it waiting half the time.
  using Pass = void (*)(std::span<const Run>, std::span<const Run>, const double*, bool,
                        ZoneRecord* const*, const Source*);
  static constexpr Pass kPasses[] = {AddRuns<1>, AddRuns<2>, AddRuns<3>, AddRuns<4>,
                                     AddRuns<5>, AddRuns<6>, AddRuns<7>, AddRuns<kMostTables>};
  for (int32_t k = 0; k < n;) {
    const int32_t g = std::min(n - k, kMostTables);
    kPasses[g - 1](even, odd, weight.data(), unitWeights, tables + k, sources + k);
    k += g;
  }
}
