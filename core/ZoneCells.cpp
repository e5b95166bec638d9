#include "ZoneCells.h"

#include <algorithm>
#include <span>
#include <vector>

#include "Lanes.h"
#include "WideVectors.h"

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
    run.cell = cells;
    const auto z = static_cast<size_t>(index);
    // The zone's count and weight sum held while the run adds to them, in
    // cell order as before.
    double n = count[z], sum = weightSum[z];
    for (; col <= last && zoneIndex[col] == index; ++col) {
      double w = 1.0;
      if (rowWeights != nullptr && col >= 1 && col <= gridCols) {
        const float cell = rowWeights[col];
        if (cell > -9999.0f) w = cell;
      }
      if (unitWeights && w != 1.0) {
        // Room for every cell of the extents at once: grown cell by cell,
        // the weights were copied again and again into fresh pages.
        unitWeights = false;
        weight.reserve(extentCells);
        weight.assign(cells, 1.0);
      }
      if (!unitWeights) weight.push_back(w);
      ++cells;
      n += 1;
      sum += w;
    }
    count[z] = n;
    weightSum[z] = sum;
    run.last = col - 1;
    streamRuns[index % 2].push_back(run);
  }
}

// The sums' wide lanes stay inside this unit's inlined code (see
// core/Lanes.h), so the note on their calling convention does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

constexpr int32_t kMostTables = 8;

using lanes::Doubles;
using lanes::Floats;
constexpr int32_t kWidth = lanes::kWidth;

// How a cell enters its sums: its value, its weight times its value, its
// weight times its masked value, or its masked value (every weight 1).
enum class Term { Plain, Weighted, Masked, MaskedUnit };

// The terms of one source at cell k on: one cell (F float) or kWidth cells
// side by side (F Floats). A cell where the mask has nodata enters 0.
template <Term T, class F>
inline __attribute__((always_inline)) lanes::DoublesOf<F> CellTerms(const float* values,
                                                                    const float* mask,
                                                                    float maskNodata,
                                                                    const double* weight,
                                                                    int32_t k) {
  using D = lanes::DoublesOf<F>;
  F value = lanes::Load<F>(values + k);
  if constexpr (T == Term::Masked || T == Term::MaskedUnit) {
    if (mask != nullptr)
      value = lanes::Select(lanes::Load<F>(mask + k) == maskNodata, lanes::Broadcast<F>(0.0),
                            value);
  }
  const D x = lanes::Wide(value);
  if constexpr (T == Term::Weighted || T == Term::Masked)
    return lanes::Load<D>(weight + k) * x;
  else
    return x;
}

// kWidth lanes of kWidth cells each made kWidth lanes of kWidth tables:
// rows[t][c] becomes cells[c][t].
inline __attribute__((always_inline)) void Transpose(const Doubles (&rows)[kWidth],
                                                     Doubles (&cells)[kWidth]) {
  static_assert(kWidth == 4);
  const Doubles a = __builtin_shufflevector(rows[0], rows[1], 0, 4, 2, 6);
  const Doubles b = __builtin_shufflevector(rows[0], rows[1], 1, 5, 3, 7);
  const Doubles c = __builtin_shufflevector(rows[2], rows[3], 0, 4, 2, 6);
  const Doubles d = __builtin_shufflevector(rows[2], rows[3], 1, 5, 3, 7);
  cells[0] = __builtin_shufflevector(a, c, 0, 1, 4, 5);
  cells[1] = __builtin_shufflevector(b, d, 0, 1, 4, 5);
  cells[2] = __builtin_shufflevector(a, c, 2, 3, 6, 7);
  cells[3] = __builtin_shufflevector(b, d, 2, 3, 6, 7);
}

// The runs of one stream, one after the other, with the sums of the open
// run's zone held for G tables, kWidth tables to a lane vector (the lanes
// past the G-th add 0 and are never stored). Each lane adds its table's
// terms one cell after the other, as one sum would: the cells go a block
// of kWidth at a time, their terms turned from lanes of cells into lanes
// of tables, or one cell at a time.
template <int G, Term T>
struct Stream {
  static constexpr int Q = (G + kWidth - 1) / kWidth;
  const ZoneCells::Run* run;
  const ZoneCells::Run* end;
  ZoneRecord* const* tables;
  const ZoneCells::Source* sources;
  const double* weight;
  const double* w = nullptr;
  const float* v[G] = {};
  const float* m[G] = {};
  Doubles s[Q] = {};
  int32_t c = 0;

  bool Open() const { return run != end; }
  void Start() {
    if (run == end) return;
    // Unit weights are not kept, nor read.
    if constexpr (T == Term::Weighted || T == Term::Masked)
      w = weight + run->cell - static_cast<size_t>(run->first);
    const auto z = static_cast<size_t>(run->zone);
    for (int g = 0; g < G; ++g) {
      v[g] = sources[g].values[run->row];
      if constexpr (T == Term::Masked || T == Term::MaskedUnit)
        m[g] = sources[g].mask != nullptr ? sources[g].mask[run->row] : nullptr;
      s[g / kWidth][g % kWidth] = tables[g][z].sx;
    }
    c = run->first;
  }
  void Next() {
    const auto z = static_cast<size_t>(run->zone);
    for (int g = 0; g < G; ++g) tables[g][z].sx = s[g / kWidth][g % kWidth];
    ++run;
    Start();
  }
  // Cell k of the open run into the sums sum (the stream's, held apart
  // so that they stay in registers).
  inline __attribute__((always_inline)) void Add(Doubles (&sum)[Q], int32_t k) const {
    for (int q = 0; q < Q; ++q) {
      Doubles x{};
      for (int l = 0; l < kWidth && q * kWidth + l < G; ++l) {
        const int g = q * kWidth + l;
        x[l] = CellTerms<T, float>(v[g], m[g], sources[g].maskNodata, w, k);
      }
      sum[q] += x;
    }
  }
  // Cells k..k + kWidth - 1 of the open run into the sums, in cell order.
  inline __attribute__((always_inline)) void AddBlock(Doubles (&sum)[Q], int32_t k) const {
    for (int q = 0; q < Q; ++q) {
      Doubles rows[kWidth] = {};
      for (int l = 0; l < kWidth && q * kWidth + l < G; ++l) {
        const int g = q * kWidth + l;
        rows[l] = CellTerms<T, Floats>(v[g], m[g], sources[g].maskNodata, w, k);
      }
      Doubles cells[kWidth];
      Transpose(rows, cells);
      for (int j = 0; j < kWidth; ++j) sum[q] += cells[j];
    }
  }
  // The rest of the open run.
  void AddRest(bool blocks) {
    Doubles sum[Q];
    for (int q = 0; q < Q; ++q) sum[q] = s[q];
    int32_t k = c;
    const int32_t to = run->last;
    if (blocks)
      for (; k + kWidth - 1 <= to; k += kWidth) AddBlock(sum, k);
    for (; k <= to; ++k) Add(sum, k);
    for (int q = 0; q < Q; ++q) s[q] = sum[q];
    c = k;
  }
};

// G tables through the cells of two streams of runs whose zones differ:
// each sum is its own chain in cell order, the chains of the tables and of
// the two streams run side by side, a block of cells (or a cell) of each
// stream at a time, so that an addition seldom waits for the one before.
template <int G, Term T>
TALVO_WIDE_CLONES void AddStreams(std::span<const ZoneCells::Run> even,
                                  std::span<const ZoneCells::Run> odd, const double* weight,
                                  ZoneRecord* const* tables, const ZoneCells::Source* sources) {
  const bool blocks = lanes::SideBySide();
  Stream<G, T> a{even.data(), even.data() + even.size(), tables, sources, weight};
  Stream<G, T> b{odd.data(), odd.data() + odd.size(), tables, sources, weight};
  a.Start();
  b.Start();
  while (a.Open() && b.Open()) {
    const int32_t n = std::min(a.run->last - a.c, b.run->last - b.c) + 1;
    Doubles sa[Stream<G, T>::Q], sb[Stream<G, T>::Q];
    for (int q = 0; q < Stream<G, T>::Q; ++q) {
      sa[q] = a.s[q];
      sb[q] = b.s[q];
    }
    int32_t k = 0;
    if (blocks)
      for (; k + kWidth <= n; k += kWidth) {
        a.AddBlock(sa, a.c + k);
        b.AddBlock(sb, b.c + k);
      }
    for (; k < n; ++k) {
      a.Add(sa, a.c + k);
      b.Add(sb, b.c + k);
    }
    for (int q = 0; q < Stream<G, T>::Q; ++q) {
      a.s[q] = sa[q];
      b.s[q] = sb[q];
    }
    a.c += n;
    b.c += n;
    if (a.c > a.run->last) a.Next();
    if (b.c > b.run->last) b.Next();
  }
  for (Stream<G, T>* x : {&a, &b})
    for (; x->Open(); x->Next()) x->AddRest(blocks);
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
