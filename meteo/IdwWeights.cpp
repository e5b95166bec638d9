#include "IdwWeights.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>

#include "core/Lanes.h"
#include "core/ParallelRows.h"
#include "core/WideVectors.h"

// Always inlined: no call passes the wide vectors (see core/Lanes.h). The
// compiler gives its note on their calling convention where it emits the
// wide-vector clones, so it stays off.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {
// Four cells per vector: two SSE registers on plain x86-64, one AVX2
// register in the wide clone; each lane is the plain double product and sum.
using Lanes = double __attribute__((vector_size(32)));
constexpr size_t kLanes = 4;
constexpr size_t kVectors = IdwWeights::kBatch / kLanes;
static_assert(kLanes == static_cast<size_t>(lanes::kWidth), "a weight vector is a lane vector");

// The values of a group's cells from their weighted sums: each sum over
// its cell's weight sum in double precision, rounded to single; missing
// where the weight sum is 0 (its lane's quotient is not used). The
// quotients and roundings of a vector's lanes are those of one cell at a
// time, and the choice of missing is a blend, not a branch per cell.
inline __attribute__((always_inline)) void GroupValues(const Lanes* sum, const float* total,
                                                       float missing, float* value) {
  using lanes::Floats;
  const Floats marker = lanes::Broadcast<Floats>(missing);
  for (size_t c = 0; c < kVectors; ++c) {
    const Floats t = lanes::Load<Floats>(total + kLanes * c);
    const Lanes quotient = sum[c] / lanes::Wide(t);
    lanes::Store(value + kLanes * c, lanes::Select(t == 0, marker, lanes::Narrow(quotient)));
  }
}

// The weight rows (one cache line each) asked for ahead of their use:
// about a group's worth, so that the next group's rows are on their way.
constexpr size_t kAhead = 40;

// A cell's distance to one station is about a sixteenth of the work of a
// cell of an ordinary kernel.
constexpr double kCellStationWork = 1.0 / 16;

// The sets that variables hold, so that a variable with the same stations
// and cells takes one that is made already.
std::mutex sharedLock;
std::vector<std::weak_ptr<IdwWeights>> sharedSets;
// The states of the sharers: one lock for all sets, since a pass over one
// set takes the sharers of its subsets. Taken after sharedLock, never before.
std::mutex sharerLock;
}  // namespace

IdwWeights::IdwWeights(int32_t nrows, const RowExtent* extents, FloatMatrix zoneGrid,
                       float nodata, FloatMatrix x, FloatMatrix y,
                       const interpolation::StationView& s, const interpolation::IdwRule& r,
                       bool aniso)
    : rule(r), anisotropic(aniso) {
  const size_t n = static_cast<size_t>(s.count) + 1;
  stationX.assign(s.x, s.x + n);
  stationY.assign(s.y, s.y + n);
  valid.assign(n, 0);
  const double limit = -static_cast<double>(s.limit);
  for (int32_t k = 1; k <= s.count; ++k)
    if (s.value[k] >= limit) {
      valid[static_cast<size_t>(k)] = 1;
      stations.push_back(k);
    }
  rowGroup.assign(static_cast<size_t>(nrows) + 2, 0);
  rowFinite.assign(static_cast<size_t>(nrows) + 1, 0);
  // The cells counted first: the arrays then take their room once.
  size_t room = 0;
  for (int32_t i = 1; i <= nrows; ++i) {
    size_t cells = 0;
    for (int32_t j = extents[i].first; j <= extents[i].last; ++j)
      if (zoneGrid[i][j] != nodata) ++cells;
    room += (cells + kBatch - 1) / kBatch * kBatch;
  }
  columns.reserve(room);
  cellX.reserve(room);
  cellY.reserve(room);
  size_t groups = 0;
  for (int32_t i = 1; i <= nrows; ++i) {
    rowGroup[static_cast<size_t>(i)] = groups;
    size_t cells = 0;
    for (int32_t j = extents[i].first; j <= extents[i].last; ++j) {
      if (zoneGrid[i][j] == nodata) continue;
      columns.push_back(j);
      cellX.push_back(x[i][j]);
      cellY.push_back(y[i][j]);
      ++cells;
    }
    for (; cells % kBatch != 0; ++cells) {
      columns.push_back(-1);
      cellX.push_back(0);
      cellY.push_back(0);
    }
    groups += cells / kBatch;
  }
  rowGroup[static_cast<size_t>(nrows) + 1] = groups;
  // A sharer's cells hold the extents of the rows, which the rows read,
  // not the whole rectangle.
  rowExtent.assign(static_cast<size_t>(nrows) + 1, RowExtent{});
  rowCell.assign(static_cast<size_t>(nrows) + 1, 0);
  size_t end = 0;
  for (int32_t i = 1; i <= nrows; ++i) {
    const RowExtent e = extents[i];
    rowExtent[static_cast<size_t>(i)] = e;
    if (e.first > e.last) continue;
    const auto first = static_cast<size_t>(std::max(e.first, 0));
    rowCell[static_cast<size_t>(i)] = end > first ? end - first : 0;
    end = rowCell[static_cast<size_t>(i)] + static_cast<size_t>(std::max(e.last, 0)) + 1;
  }
  cellRoom = std::max<size_t>(end, 1);
  runStart.assign(groups, -1);
  for (size_t g = 0; g < groups; ++g) {
    const int32_t* const c = columns.data() + g * kBatch;
    bool run = c[0] >= 0;
    for (size_t k = 1; k < kBatch && run; ++k) run = c[k] == c[0] + static_cast<int32_t>(k);
    if (run) runStart[g] = c[0];
  }
}

void IdwWeights::StoreGroup(size_t g, const float* value, float* out) const {
  if (runStart[g] >= 0) {
    std::memcpy(out + runStart[g], value, kBatch * sizeof(float));
    return;
  }
  for (size_t c = 0; c < kBatch; ++c) {
    const int32_t j = columns[g * kBatch + c];
    if (j >= 0) out[j] = value[c];
  }
}

bool IdwWeights::NumericWeights() const {
  bool numeric = !std::isnan(rule.weight) && (!anisotropic || std::isfinite(rule.ratio));
  for (const int32_t k : stations)
    numeric = numeric && std::isfinite(stationX[static_cast<size_t>(k)]) &&
              std::isfinite(stationY[static_cast<size_t>(k)]);
  // The padding's positions are 0; x - x is 0 only where x is finite.
  // Without a branch, the tests' bits combine as unsigned values.
  unsigned finiteCells = 1;
  for (size_t c = 0; c < columns.size(); ++c)
    finiteCells &= static_cast<unsigned>(cellX[c] - cellX[c] == 0) &
                   static_cast<unsigned>(cellY[c] - cellY[c] == 0);
  return numeric && finiteCells != 0;
}

bool IdwWeights::Affordable() const {
  return stations.empty() || columns.size() <= kMaxWeights / stations.size();
}

bool IdwWeights::SameAs(const IdwWeights& o) const { return valid == o.valid && SameCells(o); }

bool IdwWeights::SameCells(const IdwWeights& o) const {
  return rule.code == o.rule.code && rule.weight == o.rule.weight &&
         rule.maxDistance == o.rule.maxDistance && rule.ratio == o.rule.ratio &&
         anisotropic == o.anisotropic && stationX == o.stationX && stationY == o.stationY &&
         rowGroup == o.rowGroup && columns == o.columns && cellX == o.cellX &&
         cellY == o.cellY && SameExtents(o.rowExtent.data());
}

bool IdwWeights::SameExtents(const RowExtent* extents) const {
  for (size_t i = 1; i < rowExtent.size(); ++i)
    if (rowExtent[i].first != extents[i].first || rowExtent[i].last != extents[i].last)
      return false;
  return true;
}

bool IdwWeights::Includes(const IdwWeights& o) const {
  if (valid.size() != o.valid.size() || valid == o.valid) return false;
  for (size_t k = 0; k < valid.size(); ++k)
    if (o.valid[k] != 0 && valid[k] == 0) return false;
  return true;
}

void IdwWeights::SetReady() {
  const std::lock_guard<std::mutex> hold(sharedLock);
  ready = true;
  base.reset();  // its weights are copied
  // Only the rows that build the weights read which stations may reach a
  // group: its pages serve the step's later blocks.
  ZeroedGridVector<int32_t>().swap(reaching);
  finiteWeights = std::all_of(rowFinite.begin() + 1, rowFinite.end(),
                              [](uint8_t finite) { return finite != 0; });
  for (const std::weak_ptr<IdwWeights>& w : sharedSets) {
    const std::shared_ptr<IdwWeights> other = w.lock();
    if (!other || other.get() == this || !other->ready) continue;
    // The larger set's pass gives a subset's sharers w x 0 at the stations
    // they lack, which is +0 only for a finite w (inf x 0 is NaN).
    const bool larger = Includes(*other) && finiteWeights;
    const bool smaller = other->Includes(*this) && other->finiteWeights;
    if ((larger || smaller) && SameCells(*other)) {
      if (larger) subsets.push_back(other);
      else other->subsets.push_back(weak_from_this());
    }
  }
}

bool IdwWeights::SameAs(int32_t nrows, const RowExtent* extents, FloatMatrix zoneGrid,
                        float nodata, FloatMatrix x, FloatMatrix y,
                        const interpolation::StationView& s, const interpolation::IdwRule& r,
                        bool aniso) const {
  // The constructor's copies compared where they would be made; == as the
  // vectors compare, so a NaN matches nothing.
  if (!(rule.code == r.code && rule.weight == r.weight && rule.maxDistance == r.maxDistance &&
        rule.ratio == r.ratio && anisotropic == aniso))
    return false;
  const size_t n = static_cast<size_t>(s.count) + 1;
  if (valid.size() != n || rowGroup.size() != static_cast<size_t>(nrows) + 2 ||
      !SameExtents(extents))
    return false;
  const double limit = -static_cast<double>(s.limit);
  for (size_t k = 0; k < n; ++k) {
    const uint8_t has = k >= 1 && s.value[k] >= limit ? 1 : 0;
    if (valid[k] != has || !(stationX[k] == s.x[k]) || !(stationY[k] == s.y[k])) return false;
  }
  size_t cell = 0, groups = 0;
  const size_t room = columns.size();
  for (int32_t i = 1; i <= nrows; ++i) {
    if (rowGroup[static_cast<size_t>(i)] != groups) return false;
    size_t cells = 0;
    for (int32_t j = extents[i].first; j <= extents[i].last; ++j) {
      if (zoneGrid[i][j] == nodata) continue;
      if (cell >= room || columns[cell] != j || !(cellX[cell] == static_cast<double>(x[i][j])) ||
          !(cellY[cell] == static_cast<double>(y[i][j])))
        return false;
      ++cell;
      ++cells;
    }
    for (; cells % kBatch != 0; ++cells, ++cell)
      if (cell >= room || columns[cell] != -1 || !(cellX[cell] == 0) || !(cellY[cell] == 0))
        return false;
    groups += cells / kBatch;
  }
  return cell == room && rowGroup[static_cast<size_t>(nrows) + 1] == groups;
}

std::shared_ptr<IdwWeights> IdwWeights::Find(int32_t nrows, const RowExtent* extents,
                                             FloatMatrix zoneGrid, float nodata, FloatMatrix x,
                                             FloatMatrix y, const interpolation::StationView& s,
                                             const interpolation::IdwRule& rule,
                                             bool anisotropic) {
  const std::lock_guard<std::mutex> hold(sharedLock);
  for (const std::weak_ptr<IdwWeights>& w : sharedSets) {
    std::shared_ptr<IdwWeights> other = w.lock();
    if (other && other->ready &&
        other->SameAs(nrows, extents, zoneGrid, nodata, x, y, s, rule, anisotropic))
      return other;
  }
  return nullptr;
}

std::shared_ptr<IdwWeights> IdwWeights::Share(const std::shared_ptr<IdwWeights>& made) {
  const std::lock_guard<std::mutex> hold(sharedLock);
  std::erase_if(sharedSets, [](const std::weak_ptr<IdwWeights>& w) { return w.expired(); });
  for (const std::weak_ptr<IdwWeights>& w : sharedSets) {
    std::shared_ptr<IdwWeights> other = w.lock();
    if (other && other->ready && other->SameAs(*made)) return other;
  }
  const size_t cells = made->columns.size();
  // A made set of more stations, the same cells and rule holds every weight
  // this one needs: they are taken from there, not weighed anew.
  for (const std::weak_ptr<IdwWeights>& w : sharedSets) {
    std::shared_ptr<const IdwWeights> other = w.lock();
    if (other && other->ready && other->Includes(*made) && other->SameCells(*made) &&
        other->NumericWeights()) {
      made->base = std::move(other);
      break;
    }
  }
  if (made->base) made->PlanFromBase();
  else made->PlanGroups();
  const size_t rows = made->groupFirst.back();
  made->totals.resize(cells);
  made->weights.resize(rows * kBatch);
  made->groupStations.resize(rows);
  made->groupCount.resize(cells / kBatch);
  sharedSets.push_back(made);
  return made;
}

namespace {
// Bits k of bits[k / 64] for the stations k = 0..m - 1, at sx[k] and sy[k]
// (padded to whole vectors), that are not beyond the maximum distance from
// the box x0..x1, y0..y1 (the squared distance for the 1/d^2 rule, else
// the distance); four stations a vector, each lane the plain test of one
// station. Returns how many. Inlined into each clone of its caller.
template <bool kSquared>
inline __attribute__((always_inline)) size_t StationsNearBox(
    const double* sx, const double* sy, size_t m, double x0, double x1, double y0, double y1,
    bool anisotropic, double ratio, double maxDistance, uint64_t* bits) {
  using lanes::Doubles;
  const Doubles bx0 = lanes::Broadcast<Doubles>(x0), bx1 = lanes::Broadcast<Doubles>(x1);
  const Doubles by0 = lanes::Broadcast<Doubles>(y0), by1 = lanes::Broadcast<Doubles>(y1);
  const Doubles zero = lanes::Broadcast<Doubles>(0.0);
  size_t n = 0;
  for (size_t k = 0; k < m; k += kLanes) {
    const Doubles px = lanes::Load<Doubles>(sx + k), py = lanes::Load<Doubles>(sy + k);
    // The station's offset from the box, 0 along an axis where it lies
    // within it.
    Doubles dx = lanes::Select(px < bx0, px - bx0, lanes::Select(px > bx1, px - bx1, zero));
    if (anisotropic) dx = dx * ratio;
    const Doubles dy = lanes::Select(py < by0, py - by0, lanes::Select(py > by1, py - by1, zero));
    const Doubles q = dx * dx + dy * dy;
    // As DistanceWeight tests a cell: what is not beyond may reach.
    const auto beyond = kSquared ? q > maxDistance : lanes::Sqrt(q) > maxDistance;
    uint64_t four = 0;
    for (size_t l = 0; l < kLanes; ++l) {
      const bool reaches = beyond[l] == 0 && k + l < m;
      four |= static_cast<uint64_t>(reaches) << l;
      n += reaches ? 1 : 0;
    }
    bits[k / 64] |= four << (k % 64);
  }
  return n;
}
}  // namespace

TALVO_WIDE_CLONES size_t IdwWeights::Reaching(size_t g, const double* sx, const double* sy,
                                              uint64_t* bits) const {
  // The box of the group's cells: no cell lies nearer to a station, and
  // the distances to it are taken with the same operations, so a station
  // that the box puts beyond the maximum distance weighs 0 at every cell.
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  bool any = false, finite = true;
  for (size_t c = 0; c < kBatch; ++c) {
    const size_t cell = g * kBatch + c;
    if (columns[cell] < 0) continue;
    const double x = cellX[cell], y = cellY[cell];
    finite = finite && std::isfinite(x) && std::isfinite(y);
    x0 = any ? std::min(x0, x) : x;
    x1 = any ? std::max(x1, x) : x;
    y0 = any ? std::min(y0, y) : y;
    y1 = any ? std::max(y1, y) : y;
    any = true;
  }
  const size_t m = stations.size();
  const size_t words = (m + 63) / 64;
  if (!(any && finite)) {
    // Without a box every station may reach.
    for (size_t w = 0; w < words; ++w)
      bits[w] = w + 1 < words || m % 64 == 0 ? ~uint64_t{0} : (uint64_t{1} << (m % 64)) - 1;
    return m;
  }
  for (size_t w = 0; w < words; ++w) bits[w] = 0;
  const double ratio = rule.ratio, maxDistance = rule.maxDistance;
  return rule.code == 2000 ? StationsNearBox<true>(sx, sy, m, x0, x1, y0, y1, anisotropic, ratio,
                                                   maxDistance, bits)
                           : StationsNearBox<false>(sx, sy, m, x0, x1, y0, y1, anisotropic,
                                                    ratio, maxDistance, bits);
}

void IdwWeights::PlanGroups() {
  const int32_t nrows = static_cast<int32_t>(rowGroup.size()) - 2;
  const size_t groups = rowGroup.back();
  groupFirst.assign(groups + 1, 0);
  const bool parallel = parallelrows::WorthATeam(
      static_cast<double>(columns.size()) * static_cast<double>(stations.size()) *
      kCellStationWork);
  // The stations with a value side by side, padded to whole vectors.
  const size_t m = stations.size();
  const size_t words = (m + 63) / 64;
  std::vector<double> sx((m + kLanes - 1) / kLanes * kLanes, 0.0), sy(sx.size(), 0.0);
  for (size_t k = 0; k < m; ++k) {
    sx[k] = stationX[static_cast<size_t>(stations[k])];
    sy[k] = stationY[static_cast<size_t>(stations[k])];
  }
  // Tested and counted row by row, then placed in order, then listed row
  // by row from the bits.
  std::vector<uint64_t> bits(groups * words);
  ParallelRows(
      nrows,
      [&](int32_t i) {
        for (size_t g = rowGroup[static_cast<size_t>(i)];
             g < rowGroup[static_cast<size_t>(i) + 1]; ++g)
          groupFirst[g + 1] = Reaching(g, sx.data(), sy.data(), bits.data() + g * words);
      },
      parallel);
  for (size_t g = 0; g < groups; ++g) groupFirst[g + 1] += groupFirst[g];
  reaching.resize(groupFirst[groups]);
  ParallelRows(
      nrows,
      [&](int32_t i) {
        for (size_t g = rowGroup[static_cast<size_t>(i)];
             g < rowGroup[static_cast<size_t>(i) + 1]; ++g) {
          int32_t* to = reaching.data() + groupFirst[g];
          for (size_t w = 0; w < words; ++w)
            for (uint64_t b = bits[g * words + w]; b != 0; b &= b - 1)
              *to++ = stations[w * 64 + static_cast<size_t>(std::countr_zero(b))];
        }
      },
      parallel);
}

void IdwWeights::PlanFromBase() {
  const size_t groups = rowGroup.back();
  const IdwWeights& b = *base;
  groupFirst.assign(groups + 1, 0);
  for (size_t g = 0; g < groups; ++g) {
    size_t n = 0;
    const int32_t* const kept = b.groupStations.data() + b.groupFirst[g];
    for (int32_t k = 0; k < b.groupCount[g]; ++k) n += valid[static_cast<size_t>(kept[k])];
    groupFirst[g + 1] = groupFirst[g] + n;
  }
}

TALVO_WIDE_CLONES void IdwWeights::BuildRowFromBase(int32_t i) {
  const IdwWeights& b = *base;
  for (size_t g = rowGroup[static_cast<size_t>(i)]; g < rowGroup[static_cast<size_t>(i) + 1];
       ++g) {
    // The weight rows of this set's stations, which base weighed as this
    // set would, and the sums over them in order, each rounded to single
    // precision as BuildRow rounds them: a station that base leaves out
    // weighs 0 at each cell of the group, which adds nothing. Four cells a
    // vector, each lane one cell's chain.
    using lanes::Floats;
    Floats sum[kVectors];
    for (size_t c = 0; c < kVectors; ++c) sum[c] = Floats{0, 0, 0, 0};
    double* const w = weights.data() + groupFirst[g] * kBatch;
    int32_t* const kept = groupStations.data() + groupFirst[g];
    const size_t first = b.groupFirst[g];
    int32_t n = 0;
    for (size_t r = first; r < first + static_cast<size_t>(b.groupCount[g]); ++r) {
      const int32_t station = b.groupStations[r];
      if (valid[static_cast<size_t>(station)] == 0) continue;
      const double* const row = b.weights.data() + r * kBatch;
      double* const to = w + static_cast<size_t>(n) * kBatch;
      for (size_t c = 0; c < kVectors; ++c) {
        const lanes::Doubles weight = lanes::Load<lanes::Doubles>(row + kLanes * c);
        sum[c] = lanes::Narrow(lanes::Wide(sum[c]) + weight);
        lanes::Store(to + kLanes * c, weight);
      }
      kept[n++] = station;
    }
    for (size_t c = 0; c < kVectors; ++c)
      lanes::Store(totals.data() + g * kBatch + kLanes * c, sum[c]);
    groupCount[g] = n;
  }
}

bool IdwWeights::Fits(const interpolation::StationView& s) const {
  if (!ready || valid.size() != static_cast<size_t>(s.count) + 1) return false;
  const double limit = -static_cast<double>(s.limit);
  for (int32_t k = 1; k <= s.count; ++k)
    if ((s.value[k] >= limit) != (valid[static_cast<size_t>(k)] != 0)) return false;
  return true;
}

namespace {
// The weights of the 1/d^2 rule of one group, four cells a vector, each
// lane the single cell's operations: the cells' positions x and y and
// whether they are cells (real; not padding); the stations that may reach
// them, candidates[0..m], at sx and sy. Writes the rows of the stations that
// weigh at some cell into w, the stations into kept and the cells' weight
// sums into total; returns how many are kept. Inlined into each clone of
// its caller.
template <bool kAnisotropic>
inline __attribute__((always_inline)) int32_t SquaredWeightsOfGroup(
    const double* x, const double* y, const int32_t* columns, const double* sx, const double* sy,
    const int32_t* candidates, size_t m, double maxDistance, double ratio, double* w,
    int32_t* kept, float* total) {
  using lanes::Doubles;
  using lanes::Floats;
  using Mask = decltype(Doubles{} < Doubles{});
  Doubles px[kVectors], py[kVectors];
  Mask real[kVectors];
  Floats sum[kVectors];
  for (size_t c = 0; c < kVectors; ++c) {
    px[c] = lanes::Load<Doubles>(x + kLanes * c);
    py[c] = lanes::Load<Doubles>(y + kLanes * c);
    for (size_t l = 0; l < kLanes; ++l) real[c][l] = columns[kLanes * c + l] >= 0 ? -1 : 0;
    sum[c] = Floats{0, 0, 0, 0};
  }
  const Doubles zero = lanes::Broadcast<Doubles>(0.0);
  int32_t n = 0;
  for (size_t k = 0; k < m; ++k) {
    const auto station = static_cast<size_t>(candidates[k]);
    double* const row = w + static_cast<size_t>(n) * IdwWeights::kBatch;
    bool any = false;
    for (size_t c = 0; c < kVectors; ++c) {
      const Doubles q = interpolation::SquaredDistanceOf<kAnisotropic>(sx[station], sy[station],
                                                                       px[c], py[c], ratio);
      const Doubles weight =
          lanes::Select(real[c], interpolation::InverseSquareWeightOf(q, maxDistance), zero);
      sum[c] = lanes::Narrow(lanes::Wide(sum[c]) + weight);
      const Mask positive = weight > 0;
      lanes::Store(row + kLanes * c, lanes::Select(positive, weight, zero));
      for (size_t l = 0; l < kLanes; ++l) any = any || positive[l] != 0;
    }
    if (any) kept[n++] = candidates[k];
  }
  for (size_t c = 0; c < kVectors; ++c) lanes::Store(total + kLanes * c, sum[c]);
  return n;
}
}  // namespace

void IdwWeights::NoteFiniteRow(int32_t i) {
  // A kept weight is positive or +inf, and a cell's weight sum adds every
  // weight of the cell: where the sums are finite, so are the weights.
  // A float is finite where its exponent bits are not all set; the test
  // of the bits goes several sums at a time.
  constexpr uint32_t kExponent = 0x7f800000u;
  uint32_t infinite = 0;
  const float* const total = totals.data();
  for (size_t c = rowGroup[static_cast<size_t>(i)] * kBatch;
       c < rowGroup[static_cast<size_t>(i) + 1] * kBatch; ++c) {
    const auto bits = std::bit_cast<uint32_t>(total[c]);
    infinite |= (bits & kExponent) == kExponent ? 1u : 0u;
  }
  rowFinite[static_cast<size_t>(i)] = infinite == 0 ? 1 : 0;
}

void IdwWeights::BuildRow(int32_t i) {
  BuildRowWeights(i);
  NoteFiniteRow(i);
}

TALVO_WIDE_CLONES void IdwWeights::BuildRowWeights(int32_t i) {
  if (base) {
    BuildRowFromBase(i);
    return;
  }
  const interpolation::StationView s{static_cast<int32_t>(stationX.size()) - 1, stationX.data(),
                                     stationY.data(), nullptr, 0};
  const double maxDistance = rule.maxDistance;
  const double ratio = rule.ratio;
  const double exponent = -static_cast<double>(rule.weight);
  for (size_t g = rowGroup[static_cast<size_t>(i)]; g < rowGroup[static_cast<size_t>(i) + 1];
       ++g) {
    if (rule.code == 2000 && lanes::SideBySide()) {
      // The same weights and sums, four cells at a time.
      const size_t first = groupFirst[g];
      const auto group = [&]<bool kAnisotropic>() {
        return SquaredWeightsOfGroup<kAnisotropic>(
            cellX.data() + g * kBatch, cellY.data() + g * kBatch, columns.data() + g * kBatch,
            stationX.data(), stationY.data(), reaching.data() + first, groupFirst[g + 1] - first,
            maxDistance, ratio, weights.data() + first * kBatch, groupStations.data() + first,
            totals.data() + g * kBatch);
      };
      groupCount[g] = anisotropic ? group.template operator()<true>()
                                  : group.template operator()<false>();
      continue;
    }
    double* const w = weights.data() + groupFirst[g] * kBatch;
    float* const total = totals.data() + g * kBatch;
    for (size_t c = 0; c < kBatch; ++c) total[c] = 0;
    int32_t* const kept = groupStations.data() + groupFirst[g];
    // The stations that cannot reach the group would only add zeros to the
    // sums of its cells.
    const int32_t* const candidates = reaching.data() + groupFirst[g];
    const size_t m = groupFirst[g + 1] - groupFirst[g];
    int32_t n = 0;
    for (size_t k = 0; k < m; ++k) {
      double* const row = w + static_cast<size_t>(n) * kBatch;
      bool any = false;
      for (size_t c = 0; c < kBatch; ++c) {
        const size_t cell = g * kBatch + c;
        double weight = 0;
        if (columns[cell] >= 0) {
          const double x = cellX[cell], y = cellY[cell];
          const double q =
              anisotropic ? interpolation::SquaredDistance<true>(s, candidates[k], x, y, ratio)
                          : interpolation::SquaredDistance<false>(s, candidates[k], x, y, ratio);
          weight = interpolation::DistanceWeight(q, rule.code, maxDistance, exponent);
          // The sums of the cells run over the stations in order, as in the
          // direct kernel.
          total[c] = static_cast<float>(total[c] + weight);
        }
        // What is not a positive weight adds nothing to the weighted sum.
        row[c] = weight > 0 ? weight : 0.0;
        any = any || weight > 0;
      }
      if (any) kept[n++] = candidates[k];
    }
    groupCount[g] = n;
  }
}

namespace {
// The weighted sums of one group for V variables, each lane the plain
// double product and sum of RowValues; the group's weights are read once
// for all of them. Inlined into each clone of its caller.
template <size_t V>
inline __attribute__((always_inline)) void WeighGroup(const double* w, const int32_t* kept,
                                                      int32_t n, const double* const* values,
                                                      Lanes (&sum)[V][kVectors]) {
  // Sums and sources in locals of their own: stores to the caller's array
  // could alias the values, which would keep the sums out of registers.
  const double* source[V];
  for (size_t v = 0; v < V; ++v) source[v] = values[v];
  Lanes acc[V][kVectors];
  for (size_t v = 0; v < V; ++v)
    for (size_t c = 0; c < kVectors; ++c) acc[v][c] = Lanes{0, 0, 0, 0};
  for (int32_t k = 0; k < n; ++k, w += IdwWeights::kBatch) {
    __builtin_prefetch(w + kAhead * IdwWeights::kBatch);
    // One vector at a time: a copy of the whole group row would go
    // through the stack.
    Lanes weight[kVectors];
    for (size_t c = 0; c < kVectors; ++c) std::memcpy(&weight[c], w + kLanes * c, sizeof(Lanes));
    const int32_t station = kept[k];
    for (size_t v = 0; v < V; ++v) {
      const double x = source[v][station];
      const Lanes broadcast = {x, x, x, x};
      for (size_t c = 0; c < kVectors; ++c) acc[v][c] += weight[c] * broadcast;
    }
  }
  for (size_t v = 0; v < V; ++v)
    for (size_t c = 0; c < kVectors; ++c) sum[v][c] = acc[v][c];
}
}  // namespace

TALVO_WIDE_CLONES void IdwWeights::RowValues(int32_t i, const double* values, float missing,
                                             float* out) const {
  for (size_t g = rowGroup[static_cast<size_t>(i)]; g < rowGroup[static_cast<size_t>(i) + 1];
       ++g) {
    Lanes sum[1][kVectors];
    WeighGroup<1>(weights.data() + groupFirst[g] * kBatch, groupStations.data() + groupFirst[g],
                  groupCount[g], &values, sum);
    float value[kBatch];
    GroupValues(sum[0], totals.data() + g * kBatch, missing, value);
    StoreGroup(g, value, out);
  }
}

std::shared_ptr<IdwWeights::Sharer> IdwWeights::Join() {
  auto made = std::make_shared<Sharer>();
  const std::lock_guard<std::mutex> hold(sharerLock);
  std::erase_if(sharers, [](const std::weak_ptr<Sharer>& w) { return w.expired(); });
  sharers.push_back(made);
  return made;
}

bool IdwWeights::Holds(const Sharer& sharer) const {
  if (valid.size() != static_cast<size_t>(sharer.count) + 1) return false;
  const double limit = -static_cast<double>(sharer.limit);
  for (int32_t k = 1; k <= sharer.count; ++k) {
    const double v = sharer.values[k];
    const bool has = v >= limit;
    if (has != (valid[static_cast<size_t>(k)] != 0) || (has && !std::isfinite(v))) return false;
  }
  return true;
}

IdwWeights::Pass IdwWeights::BeginPass(const Sharer* own) {
  Pass pass;
  if (!ready) return pass;
  // This set's sharers first, then those of its subsets.
  std::vector<std::shared_ptr<const IdwWeights>> sets{shared_from_this()};
  const std::lock_guard<std::mutex> holdSets(sharedLock);
  for (const std::weak_ptr<const IdwWeights>& w : subsets)
    if (std::shared_ptr<const IdwWeights> set = w.lock()) sets.push_back(std::move(set));
  const std::lock_guard<std::mutex> hold(sharerLock);
  for (const std::shared_ptr<const IdwWeights>& set : sets)
    for (const std::weak_ptr<Sharer>& w : set->sharers) {
      std::shared_ptr<Sharer> other = w.lock();
      if (pass.size() == kMaxPass) return pass;  // the others weigh their own
      if (!other || other.get() == own || other->values == nullptr) continue;
      if (other->state == Sharer::State::Filling || other->state == Sharer::State::Reading)
        continue;
      // A variable that weighs these values itself reads nothing of a pass.
      if (other->state == Sharer::State::Done && set->HoldsWeighed(*other)) continue;
      if (!set->Holds(*other)) continue;
      // Noted at the stations of the sharer's own set, which its read compares.
      other->weighed.resize(set->stations.size());
      for (size_t k = 0; k < set->stations.size(); ++k)
        other->weighed[k] = other->values[set->stations[k]];
      other->source = other->values;
      if (set.get() != this) {
        // A station outside the sharer's set adds w x 0 = +0 to its sums,
        // which leaves them as they are.
        other->masked.assign(valid.size(), 0.0);
        for (const int32_t k : set->stations)
          other->masked[static_cast<size_t>(k)] = other->values[k];
        other->source = other->masked.data();
      }
      other->sums = set->totals.data();
      other->cells.resize(cellRoom);
      other->state = Sharer::State::Filling;
      pass.push_back(std::move(other));
    }
  return pass;
}

void IdwWeights::EndPass(const Pass& pass, bool filled) {
  const std::lock_guard<std::mutex> hold(sharerLock);
  for (const std::shared_ptr<Sharer>& other : pass)
    other->state = filled ? Sharer::State::Ready : Sharer::State::Idle;
}

bool IdwWeights::HoldsWeighed(const Sharer& sharer) const {
  bool same = sharer.weighed.size() == stations.size();
  for (size_t k = 0; k < stations.size() && same; ++k)
    same = std::memcmp(&sharer.weighed[k], &sharer.values[stations[k]], sizeof(double)) == 0;
  return same;
}

bool IdwWeights::BeginRead(Sharer& sharer) {
  const std::lock_guard<std::mutex> hold(sharerLock);
  if (sharer.state != Sharer::State::Ready) return false;
  // The same bits at every station the pass weighed, else the pass's cells
  // are not this step's.
  const bool same = HoldsWeighed(sharer);
  sharer.state = same ? Sharer::State::Reading : Sharer::State::Idle;
  return same;
}

void IdwWeights::Weighs(Sharer& sharer) {
  const std::lock_guard<std::mutex> hold(sharerLock);
  if (sharer.state != Sharer::State::Idle && sharer.state != Sharer::State::Done) return;
  if (sharer.values == nullptr || valid.size() != static_cast<size_t>(sharer.count) + 1) return;
  sharer.weighed.resize(stations.size());
  for (size_t k = 0; k < stations.size(); ++k) sharer.weighed[k] = sharer.values[stations[k]];
  sharer.state = Sharer::State::Done;
}

void IdwWeights::EndRead(Sharer& sharer) {
  const std::lock_guard<std::mutex> hold(sharerLock);
  sharer.state = Sharer::State::Idle;
}


TALVO_WIDE_CLONES void IdwWeights::RowValuesJoint(int32_t i, const double* values,
                                                  float missing, float* out,
                                                  const Pass& pass) const {
  // The caller first, then the sharers; four variables at a time keep their
  // sums in the sixteen vector registers of AVX2, so that four variables
  // read the group's weights once.
  // A sharer of a subset comes with its own weight sums.
  constexpr size_t kMost = kMaxPass + 1;
  const size_t count = pass.size() + 1 < kMost ? pass.size() + 1 : kMost;
  const double* sources[kMost];
  const float* sums[kMost];
  float missings[kMost];
  float* targets[kMost];
  sources[0] = values;
  sums[0] = totals.data();
  missings[0] = missing;
  targets[0] = out;
  for (size_t v = 1; v < count; ++v) {
    sources[v] = pass[v - 1]->source;
    sums[v] = pass[v - 1]->sums;
    missings[v] = pass[v - 1]->missing;
    targets[v] = pass[v - 1]->cells.data() + rowCell[static_cast<size_t>(i)];
  }
  for (size_t g = rowGroup[static_cast<size_t>(i)]; g < rowGroup[static_cast<size_t>(i) + 1];
       ++g) {
    const double* const w = weights.data() + groupFirst[g] * kBatch;
    const int32_t* const kept = groupStations.data() + groupFirst[g];
    const int32_t n = groupCount[g];
    const auto store = [&](size_t v, const Lanes (&sum)[kVectors]) {
      float value[kBatch];
      GroupValues(sum, sums[v] + g * kBatch, missings[v], value);
      StoreGroup(g, value, targets[v]);
    };
    size_t v = 0;
    if (count == 5) {
      // Five still keep their sums in registers: one read of the weights.
      Lanes sum[5][kVectors];
      WeighGroup<5>(w, kept, n, sources, sum);
      for (; v < 5; ++v) store(v, sum[v]);
    }
    for (; v + 4 <= count; v += 4) {
      Lanes sum[4][kVectors];
      WeighGroup<4>(w, kept, n, sources + v, sum);
      for (size_t u = 0; u < 4; ++u) store(v + u, sum[u]);
    }
    for (; v + 2 <= count; v += 2) {
      Lanes sum[2][kVectors];
      WeighGroup<2>(w, kept, n, sources + v, sum);
      store(v, sum[0]);
      store(v + 1, sum[1]);
    }
    if (v < count) {
      Lanes sum[1][kVectors];
      WeighGroup<1>(w, kept, n, sources + v, sum);
      store(v, sum[0]);
    }
  }
}
