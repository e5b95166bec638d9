#include "TerrainShadow.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/ParallelRows.h"
#include "core/WideVectors.h"

// The shadow's lane vectors stay inside this unit's inlined code, so the
// note on their calling convention does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

using Aim = TerrainShadow::Aim;

// One step of a ray: one cell along the major axis, and one along the minor
// axis whenever the accumulator runs out.
template <bool RowsMajor>
inline void Advance(const Aim& a, int32_t& r, int32_t& c, int32_t& accumulator) {
  if (RowsMajor)
    r += a.rowStep;
  else
    c += a.colStep;
  accumulator -= a.numerator;
  if (accumulator <= 0) {
    accumulator += a.denominator;
    if (RowsMajor)
      c += a.colStep;
    else
      r += a.rowStep;
  }
}

// The ray walks until the grid edge, until it has risen above the highest
// elevation, or until a cell rises above it.
template <bool RowsMajor>
int32_t Walk(const TerrainShadow& t, const Aim& a, int32_t r0, int32_t c0) {
  int32_t r = r0, c = c0;
  float height = t.elevation[r0][c0];
  int32_t accumulator = a.denominator / 2;
  int32_t steps = 0;
  while (r != a.lastRow && c != a.lastCol && height < t.highest) {
    height += a.gain;
    Advance<RowsMajor>(a, r, c, accumulator);
    ++steps;
    const float z = t.elevation[r][c];
    if (z != t.nodata && z > height) return steps;
  }
  return 0;
}

// The same walk on the copy of the elevation model along the moves all rays
// share, ending as soon as the ray has risen above all terrain ahead of it.
// The steps a ray from (r0, c0) takes before it stands on the last row or
// column, whichever comes first.
inline int32_t StepsLeft(const Aim& a, int32_t r0, int32_t c0) {
  const int32_t rowsLeft = std::abs(a.lastRow - r0), colsLeft = std::abs(a.lastCol - c0);
  return a.rowsMajor ? std::min(rowsLeft, a.stepsToMinor[colsLeft])
                     : std::min(colsLeft, a.stepsToMinor[rowsLeft]);
}

inline int32_t WalkAhead(const TerrainShadow& t, const Aim& a, int32_t r0, int32_t c0) {
  const ptrdiff_t start = static_cast<ptrdiff_t>(r0) * t.FlatWidth() + c0;
  const float* z = t.flatElevation.data() + t.Pad() + start;
  const float* high = a.ahead + start;
  const ptrdiff_t* offsets = a.offsets;
  const int32_t steps = StepsLeft(a, r0, c0);
  float height = z[0];
  for (int32_t i = 0; i < steps; ++i) {
    if (!(height < high[offsets[i]])) return 0;
    height += a.gain;
    // a cell without elevation is -infinity in the copy
    if (z[offsets[i + 1]] > height) return i + 1;
  }
  return 0;
}

// The rays of the start cells c0 .. c0 + kLanes - 1 of row r0 walked side by
// side, one lane each: they share their moves, so each step reads the
// lanes' cells as one run of the copy. Every lane does the sums and tests of
// WalkAhead in its order, so blocked[j] is what WalkAhead gives that cell;
// 0 for lanes whose cell starts no ray. A lane ends where WalkAhead's steps
// end, on the last row or column, whose highs are -infinity. Lanes that
// have ended keep reading beside the others, a group's width and, until
// the next test, a few steps beyond them (the copies' padding).
constexpr int kLanes = 8;
using Floats = float __attribute__((vector_size(4 * kLanes)));
using Ints = int32_t __attribute__((vector_size(4 * kLanes)));

// By reference: a wide vector by value would change the calling convention
// between the clones.
inline __attribute__((always_inline)) void Load(Floats& v, const float* p) {
  std::memcpy(&v, p, sizeof v);
}

// Whether any lane is still walking: four 64-bit words, which both the
// plain and the wide clone test without taking the lanes apart.
inline __attribute__((always_inline)) bool AnyOf(const Ints& v) {
  uint64_t words[4];
  std::memcpy(words, &v, sizeof words);
  return ((words[0] | words[1]) | (words[2] | words[3])) != 0;
}

// The lanes whose cell starts a ray, from one byte a cell (lanes beyond
// the row start none).
inline __attribute__((always_inline)) void StartingLanes(Ints& active, const uint8_t* starts,
                                                         int32_t lanes) {
  if (lanes == kLanes) {
    using Bytes = int8_t __attribute__((vector_size(kLanes)));
    Bytes bytes;
    std::memcpy(&bytes, starts, sizeof bytes);
    active = __builtin_convertvector(bytes != 0, Ints);
    return;
  }
  active = Ints{};
  for (int32_t j = 0; j < lanes; ++j) active[j] = starts[j] != 0 ? -1 : 0;
}

// One step of the lanes from the cells at here to those at next (offsets
// from their start cells): the lanes that have not risen above the terrain
// ahead move on, and those the next cells rise above are blocked there.
inline __attribute__((always_inline)) void GroupStep(const float* z, const float* high,
                                                     ptrdiff_t here, ptrdiff_t next, float gain,
                                                     Floats& height, Ints& steps, Ints& active,
                                                     Ints& result) {
  Floats ahead, h;
  Load(ahead, high + here);
  active &= height < ahead;
  height += gain;
  steps -= active;  // the steps of the lanes still walking
  Load(h, z + next);
  // a cell without elevation is -infinity in the copy
  const Ints hit = active & (h > height);
  result |= hit & steps;
  active &= ~hit;
}

// blocked: the step of the blocking cell of each active lane, 0 for the
// others and for rays that end unblocked; walked: each lane's steps, of an
// unblocked one those before the step whose terrain ahead it had risen
// above (it read the moves' first walked + 1 offsets).
inline __attribute__((always_inline)) void WalkAheadGroup(const TerrainShadow& t, const Aim& a,
                                                          int32_t r0, int32_t c0, Ints active,
                                                          Ints& blocked, Ints& walked) {
  const ptrdiff_t start = static_cast<ptrdiff_t>(r0) * t.FlatWidth() + c0;
  const float* z = t.flatElevation.data() + t.Pad() + start;
  const float* high = a.ahead + start;
  const ptrdiff_t* offsets = a.offsets;
  const float gain = a.gain;
  Floats height;
  Load(height, z);
  Ints result{}, steps{};
  // Side by side until every lane has ended (tested every fourth step): a
  // lane that has ended early costs less than a walk of its own would.
  if (AnyOf(active))
    for (int32_t i = 0;; i += 4) {
      GroupStep(z, high, offsets[i], offsets[i + 1], gain, height, steps, active, result);
      GroupStep(z, high, offsets[i + 1], offsets[i + 2], gain, height, steps, active, result);
      GroupStep(z, high, offsets[i + 2], offsets[i + 3], gain, height, steps, active, result);
      GroupStep(z, high, offsets[i + 3], offsets[i + 4], gain, height, steps, active, result);
      if (!AnyOf(active)) break;
    }
  blocked = result;
  walked = steps;
}

// The rays of the group of row r0 from c0 on (lanes of them in the row)
// whose cells start one, less those the aim's recall knows unblocked; the
// recall then holds what the walked ones found. blocked as WalkAheadGroup's.
// The recall's bytes are tested as bytes and the masks widened at once, as
// StartingLanes does: widening the values would go lane by lane.
using Bytes = int8_t __attribute__((vector_size(kLanes)));
inline __attribute__((always_inline)) void WalkRecalledGroup(const TerrainShadow& t, const Aim& a,
                                                             int32_t r0, int32_t c0,
                                                             const uint8_t* starts, int32_t lanes,
                                                             Ints& blocked) {
  Ints active, walked;
  if (a.unblockedWithin == nullptr) {
    StartingLanes(active, starts, lanes);
    WalkAheadGroup(t, a, r0, c0, active, blocked, walked);
    return;
  }
  uint8_t* known = a.unblockedWithin +
                   static_cast<ptrdiff_t>(r0 - 1) * static_cast<ptrdiff_t>(t.ncols) + (c0 - 1);
  // A group beyond the row's end through copies of its lanes: the cells
  // after them belong to the next row, which another thread may walk.
  uint8_t startsPart[kLanes] = {}, knownPart[kLanes] = {};
  const uint8_t* startsHere = starts;
  uint8_t* here = known;
  if (lanes < kLanes) {
    std::memcpy(startsPart, starts, static_cast<size_t>(lanes));
    std::memcpy(knownPart, known, static_cast<size_t>(lanes));
    startsHere = startsPart;
    here = knownPart;
  }
  Bytes startBytes, within;
  std::memcpy(&startBytes, startsHere, sizeof startBytes);
  std::memcpy(&within, here, sizeof within);
  // A ray that ended on the moves' first n cells read their offsets alone
  // (n at most 127).
  const int8_t shared = static_cast<int8_t>(std::min(a.sharedMoves, 127));
  const Bytes walks = (startBytes != 0) & ~((within != 0) & (within <= shared));
  uint64_t anyWalks;
  std::memcpy(&anyWalks, &walks, sizeof anyWalks);
  if (anyWalks == 0) {
    // most groups of a sun close to the last one's: nothing to walk or keep
    blocked = Ints{};
    return;
  }
  active = __builtin_convertvector(walks, Ints);
  WalkAheadGroup(t, a, r0, c0, active, blocked, walked);
  // The walked lanes' own cells read (none where blocked or beyond a byte),
  // the others' kept; the lanes' low bytes taken as one shuffle.
  const Ints read = walked + 1;
  const Ints mine = (blocked == 0) & (read <= 127) & read;
  using Bytes32 = int8_t __attribute__((vector_size(4 * kLanes)));
  Bytes32 all;
  std::memcpy(&all, &mine, sizeof all);
  const Bytes low = __builtin_shufflevector(all, all, 0, 4, 8, 12, 16, 20, 24, 28);
  const Bytes fresh = (walks & low) | (~walks & within);
  std::memcpy(here, &fresh, sizeof fresh);
  if (lanes < kLanes) std::memcpy(known, knownPart, static_cast<size_t>(lanes));
}

// Whether the four groups of row r0 from c0 on (all within the row) hold no
// ray that walks: none starts, or the aim's recall knows it unblocked, as
// WalkRecalledGroup tests each lane. Most groups of a sun close to the last
// one's are passed so, four at a time.
constexpr int32_t kFourGroups = 4 * kLanes;
inline __attribute__((always_inline)) bool NoneWalksOf4(const TerrainShadow& t, const Aim& a,
                                                        int32_t r0, int32_t c0,
                                                        const uint8_t* starts) {
  using Bytes4 = int8_t __attribute__((vector_size(kFourGroups)));
  const uint8_t* known = a.unblockedWithin +
                         static_cast<ptrdiff_t>(r0 - 1) * static_cast<ptrdiff_t>(t.ncols) +
                         (c0 - 1);
  Bytes4 startBytes, within;
  std::memcpy(&startBytes, starts, sizeof startBytes);
  std::memcpy(&within, known, sizeof within);
  const int8_t shared = static_cast<int8_t>(std::min(a.sharedMoves, 127));
  const Bytes4 walks = (startBytes != 0) & ~((within != 0) & (within <= shared));
  uint64_t words[4];
  std::memcpy(words, &walks, sizeof words);
  return ((words[0] | words[1]) | (words[2] | words[3])) == 0;
}

// The eight cells of the group from starts on start no ray.
inline __attribute__((always_inline)) bool NoStartOf8(const uint8_t* starts) {
  uint64_t bytes;
  std::memcpy(&bytes, starts, sizeof bytes);
  return bytes == 0;
}

// Moves a line takes beyond the grid.
constexpr int32_t kBeyond = 8;

// The eighth of the compass a ray heads to: its quarter, and whether it
// moves along the rows or the columns.
inline int32_t Octant(int32_t rowStep, int32_t colStep, bool rowsMajor) {
  return (rowStep > 0 ? 1 : 0) + (colStep > 0 ? 2 : 0) + (rowsMajor ? 4 : 0);
}

}  // namespace

void TerrainShadow::FindHighs() {
  constexpr float none = std::numeric_limits<float>::lowest();
  const size_t width = static_cast<size_t>(ncols) + 2;
  const size_t cells = (static_cast<size_t>(nrows) + 2) * width;
  const size_t pad = static_cast<size_t>(Pad());
  constexpr float noElevation = -std::numeric_limits<float>::infinity();
  flatElevation.assign(cells + 2 * pad, noElevation);
  float* flat = flatElevation.data() + pad;
  startColumns.assign(2 * (static_cast<size_t>(nrows) + 1), 0);
  for (int32_t r = 1; r <= nrows; ++r) {
    int32_t first = ncols + 1, last = ncols;
    const uint8_t* starts =
        startsRay->data() + static_cast<size_t>(r - 1) * static_cast<size_t>(ncols) - 1;
    for (int32_t c = 1; c <= ncols; ++c) {
      const float z = elevation[r][c];
      flat[static_cast<size_t>(r) * width + static_cast<size_t>(c)] = z != nodata ? z : noElevation;
      if (starts[c] != 0) {
        first = std::min(first, c);
        last = c;
      }
    }
    startColumns[2 * static_cast<size_t>(r)] = first;
    startColumns[2 * static_cast<size_t>(r) + 1] = first <= ncols ? last : ncols;
  }
  // The eight are independent: each on a thread of its own, which also
  // takes its fresh pages.
  const auto findOctant = [&](int32_t k) {
    const bool rowsMajor = k > 4;
    const int32_t rowStep = (k - 1) % 2 == 0 ? -1 : 1;
    const int32_t colStep = (k - 1) % 4 < 2 ? -1 : 1;
    auto& octant = ahead[Octant(rowStep, colStep, rowsMajor)];
    octant.assign(cells + 2 * pad, none);  // the border holds no terrain
    float* high = octant.data() + pad;
    const ptrdiff_t w = static_cast<ptrdiff_t>(width);
    // A ray moves one cell along its major axis each step and at most
    // one along the minor: all it can reach lies in the cone of the
    // next cell on the major axis and of the one diagonal to it.
    const ptrdiff_t major = rowsMajor ? rowStep * w : colStep;
    const ptrdiff_t diagonal = rowStep * w + colStep;
    // from the edges the octant heads to back toward the others
    for (int32_t i = 0; i < nrows; ++i) {
      const int32_t r = rowStep > 0 ? nrows - i : 1 + i;
      for (int32_t j = 0; j < ncols; ++j) {
        const int32_t c = colStep > 0 ? ncols - j : 1 + j;
        const ptrdiff_t o = r * w + c;
        // -infinity where there is no elevation
        high[o] = std::max(std::max(high[o + major], high[o + diagonal]), flat[o]);
      }
    }
    // A ray on the last row or column of its way has ended.
    constexpr float end = -std::numeric_limits<float>::infinity();
    const ptrdiff_t lastRow = rowStep > 0 ? nrows : 1, lastCol = colStep > 0 ? ncols : 1;
    for (ptrdiff_t c = 1; c <= ncols; ++c) high[lastRow * w + c] = end;
    for (ptrdiff_t r = 1; r <= nrows; ++r) high[r * w + lastCol] = end;
  };
  ParallelRows(8, findOctant, parallelrows::WorthATeam(static_cast<double>(cells)));
}

TerrainShadow::Aim TerrainShadow::AimAt(double a, double e, Moves* moves) const {
  Aim aim;
  if (a <= 1.570796326795) {
    aim.colStep = 1;
    aim.rowStep = -1;
  } else if (a <= 3.14159265359) {
    aim.colStep = 1;
    aim.rowStep = 1;
  } else if (a <= 4.7123889803850005) {
    aim.colStep = -1;
    aim.rowStep = 1;
  } else {
    aim.colStep = -1;
    aim.rowStep = -1;
  }
  aim.lowSun = e <= 0.3;
  aim.rowsMajor = std::fabs(std::cos(a)) > 0.707106781;
  if (aim.rowsMajor) {
    aim.numerator = static_cast<int32_t>(std::fabs(nrows * std::sin(a) / std::cos(a)));
    aim.denominator = nrows;
    aim.gain = static_cast<float>(std::tan(e) * std::fabs(cellsize / std::cos(a)));
  } else {
    aim.numerator = static_cast<int32_t>(std::fabs(ncols * std::cos(a) / std::sin(a)));
    aim.denominator = ncols;
    aim.gain = static_cast<float>(std::tan(e) * std::fabs(cellsize / std::sin(a)));
  }
  aim.lastRow = aim.rowStep < 0 ? 1 : nrows;
  aim.lastCol = aim.colStep > 0 ? ncols : 1;
  // A sinking ray (sun below the horizon) may still be blocked after it
  // passed the highs: it keeps to the highest elevation alone.
  if (flatElevation.empty() || moves == nullptr) return aim;
  if (aim.gain >= 0)
    aim.ahead = ahead[Octant(aim.rowStep, aim.colStep, aim.rowsMajor)].data() + Pad();
  const ptrdiff_t width = FlatWidth();
  const ptrdiff_t majorStep = aim.rowsMajor ? aim.rowStep * width : aim.colStep;
  const ptrdiff_t minorStep = aim.rowsMajor ? aim.colStep : aim.rowStep * width;
  const int32_t majorCells = aim.rowsMajor ? nrows : ncols;
  const int32_t minorCells = aim.rowsMajor ? ncols : nrows;
  // the line goes on a few steps beyond the grid for rays walked together
  const int32_t beyond = kBeyond;
  moves->offsets.assign(static_cast<size_t>(majorCells + beyond) + 1, 0);
  moves->stepsToMinor.assign(static_cast<size_t>(minorCells) + 1, INT32_MAX);
  moves->stepsToMinor[0] = 0;
  ptrdiff_t offset = 0;
  int32_t accumulator = aim.denominator / 2, minorMoves = 0;
  for (int32_t i = 1; i <= majorCells + beyond; ++i) {
    offset += majorStep;
    accumulator -= aim.numerator;
    if (accumulator <= 0) {
      accumulator += aim.denominator;
      offset += minorStep;
      if (++minorMoves <= minorCells && i < majorCells)
        moves->stepsToMinor[static_cast<size_t>(minorMoves)] = i;
    }
    moves->offsets[static_cast<size_t>(i)] = offset;
  }
  aim.offsets = moves->offsets.data();
  aim.stepsToMinor = moves->stepsToMinor.data();
  return aim;
}

void TerrainShadow::Remember(Aim& aim, Recall& recall) const {
  if (aim.ahead == nullptr || aim.offsets == nullptr) {
    recall.offsets.clear();
    return;
  }
  const size_t cells = static_cast<size_t>(nrows) * static_cast<size_t>(ncols);
  const size_t moves = static_cast<size_t>(aim.rowsMajor ? nrows : ncols) + kBeyond + 1;
  const int32_t octant = Octant(aim.rowStep, aim.colStep, aim.rowsMajor);
  size_t shared = 0;
  if (recall.unblockedWithin.size() != cells) {
    recall.unblockedWithin.assign(cells, 0);
  } else if (octant == recall.octant && aim.gain >= recall.gain) {
    // a lower sun's rays would be lower: nothing carries over
    const size_t n = std::min(moves, recall.offsets.size());
    while (shared < n && recall.offsets[shared] == aim.offsets[shared]) ++shared;
  }
  // Without shared moves no ray is known, and every ray that starts walks
  // and sets its cell anew; the cells that start none stay 0.
  recall.offsets.assign(aim.offsets, aim.offsets + moves);
  recall.gain = aim.gain;
  recall.octant = octant;
  aim.unblockedWithin = recall.unblockedWithin.data();
  aim.sharedMoves = static_cast<int32_t>(shared);
}

int32_t TerrainShadow::BlockedAfter(const Aim& a, int32_t r0, int32_t c0) const {
  if (a.ahead != nullptr) return WalkAhead(*this, a, r0, c0);
  return a.rowsMajor ? Walk<true>(*this, a, r0, c0) : Walk<false>(*this, a, r0, c0);
}

namespace {

// The blocked start cells of one row, each given to shaded(c): the rays of
// the groups that hold the row's start cells walked side by side.
template <class Shaded>
inline __attribute__((always_inline)) void BlockedStarts(const TerrainShadow& t, const Aim& a,
                                                         int32_t row, Shaded&& shaded) {
  const int32_t ncols = t.ncols;
  const uint8_t* starts =
      t.startsRay->data() + static_cast<size_t>(row - 1) * static_cast<size_t>(ncols) - 1;
  if (a.ahead == nullptr) {
    for (int32_t c = 1; c <= ncols; ++c)
      if (starts[c] != 0 && t.BlockedAfter(a, row, c) > 0) shaded(c);
    return;
  }
  const int32_t firstStart = t.startColumns[2 * static_cast<size_t>(row)];
  const int32_t lastStart = t.startColumns[2 * static_cast<size_t>(row) + 1];
  for (int32_t c = firstStart - (firstStart - 1) % kLanes; c <= lastStart; c += kLanes) {
    if (a.unblockedWithin != nullptr && c + kFourGroups - 1 <= ncols &&
        NoneWalksOf4(t, a, row, c, starts + c)) {
      c += kFourGroups - kLanes;
      continue;
    }
    const int32_t lanes = std::min(kLanes, ncols - c + 1);
    if (lanes == kLanes && NoStartOf8(starts + c)) continue;
    Ints blocked;
    WalkRecalledGroup(t, a, row, c, starts + c, lanes, blocked);
    if (!AnyOf(blocked)) continue;
    for (int32_t j = 0; j < lanes; ++j)
      if (blocked[j] > 0) shaded(c + j);
  }
}

}  // namespace

TALVO_WIDE_CLONES void TerrainShadow::ShadeRow(const Aim& a, int32_t row,
                                               FloatMatrix shadow) const {
  float* shade = shadow[row];
  BlockedStarts(*this, a, row, [shade](int32_t c) { shade[c] = 1; });
}

TALVO_WIDE_CLONES void TerrainShadow::ShadeRowBits(const Aim& a, int32_t row,
                                                   uint8_t* bits) const {
  std::memset(bits, 0, BitsBytes());
  BlockedStarts(*this, a, row, [bits](int32_t c) {
    bits[(c - 1) / 8] = static_cast<uint8_t>(bits[(c - 1) / 8] | (1u << ((c - 1) % 8)));
  });
}

namespace {

// The first and last column of a row's steps that is not 0 (first > last:
// none).
void SpanOfRow(const int32_t* out, int32_t ncols, int32_t* span) {
  int32_t first = 1, last = ncols;
  while (first <= ncols && out[first] == 0) ++first;
  while (last >= first && out[last] == 0) --last;
  span[0] = first;
  span[1] = last;
}

// Whether the 16 steps from p on are all 0: four loads of four, which the
// compiler would otherwise keep as sixteen.
inline bool NoneOf16(const int32_t* p) {
  using Four = int32_t __attribute__((vector_size(16)));
  Four a, b, c, d;
  std::memcpy(&a, p, sizeof a);
  std::memcpy(&b, p + 4, sizeof b);
  std::memcpy(&c, p + 8, sizeof c);
  std::memcpy(&d, p + 12, sizeof d);
  const Four any = (a | b) | (c | d);
  uint64_t halves[2];
  std::memcpy(halves, &any, sizeof halves);
  return (halves[0] | halves[1]) == 0;
}

}  // namespace

TALVO_WIDE_CLONES void TerrainShadow::BlockedRow(const Aim& a, int32_t row, int32_t* steps,
                                                 int32_t* spans, uint64_t* blockedBits) const {
  const size_t first = static_cast<size_t>(row - 1) * static_cast<size_t>(ncols);
  const uint8_t* starts = startsRay->data() + first - 1;
  int32_t* out = steps + first - 1;
  uint64_t* bits = nullptr;
  if (blockedBits != nullptr) {
    bits = blockedBits + static_cast<size_t>(row) * BlockedBitsRow();
    std::fill(bits, bits + BlockedBitsRow(), uint64_t{0});
  }
  if (a.ahead == nullptr) {
    for (int32_t c = 1; c <= ncols; ++c) out[c] = starts[c] != 0 ? BlockedAfter(a, row, c) : 0;
    if (spans != nullptr) SpanOfRow(out, ncols, spans + 2 * static_cast<ptrdiff_t>(row));
    if (bits != nullptr)
      for (int32_t c = 1; c <= ncols; ++c)
        if (out[c] != 0) bits[(c - 1) / 64] |= uint64_t{1} << ((c - 1) % 64);
    return;
  }
  // The groups that hold the row's start cells walk; the cells before and
  // after them start no ray.
  const int32_t firstStart = startColumns[2 * static_cast<size_t>(row)];
  const int32_t lastStart = startColumns[2 * static_cast<size_t>(row) + 1];
  const int32_t firstGroup = firstStart - (firstStart - 1) % kLanes;
  int32_t c = firstGroup;
  // The span from the groups that walked: most rows have few blocked rays
  // among many zeros, which a search from both ends would read again.
  int32_t firstBlocked = ncols + 1, lastBlocked = 0;
  // With bits, groups without a ray that walks store nothing.
  const bool passes = bits != nullptr && a.unblockedWithin != nullptr;
  for (; c <= lastStart; c += kLanes) {
    if (passes && c + kFourGroups - 1 <= ncols && NoneWalksOf4(*this, a, row, c, starts + c)) {
      c += kFourGroups - kLanes;
      continue;
    }
    const int32_t lanes = std::min(kLanes, ncols - c + 1);
    Ints blocked{};
    if (lanes < kLanes || !NoStartOf8(starts + c))
      WalkRecalledGroup(*this, a, row, c, starts + c, lanes, blocked);
    // With bits, the steps of the groups with a blocked ray alone: the
    // paths read no others, and the rest of the steps need not stream.
    const bool stores = bits == nullptr || AnyOf(blocked);
    if (stores && lanes == kLanes) {
      std::memcpy(out + c, &blocked, sizeof blocked);
    } else if (stores) {
      for (int32_t j = 0; j < lanes; ++j) out[c + j] = blocked[j];
    }
    if (!AnyOf(blocked)) continue;
    uint64_t group = 0;
    for (int32_t j = 0; j < lanes; ++j)
      if (blocked[j] != 0) {
        firstBlocked = std::min(firstBlocked, c + j);
        lastBlocked = c + j;
        group |= uint64_t{1} << j;
      }
    // a group's eight bits lie within one word: groups start at 1, 9, 17, ...
    if (bits != nullptr) bits[(c - 1) / 64] |= group << ((c - 1) % 64);
  }
  if (bits == nullptr) {
    std::fill(out + 1, out + std::min(firstGroup, ncols + 1), 0);
    if (c <= ncols) std::fill(out + c, out + ncols + 1, 0);
  }
  if (spans == nullptr) return;
  // none: first > last, as SpanOfRow gives it
  int32_t* span = spans + 2 * static_cast<ptrdiff_t>(row);
  span[0] = lastBlocked == 0 ? ncols + 1 : firstBlocked;
  span[1] = lastBlocked == 0 ? ncols : lastBlocked;
}

TALVO_WIDE_CLONES void TerrainShadow::ShadePaths(const Aim& a, const int32_t* steps, uint8_t* marks,
                                                 const int32_t* spans, int32_t first, int32_t last,
                                                 const uint64_t* blockedBits) const {
  // Start cells from the side away from the sun, so that cells shaded by an
  // earlier ray's path end at once.
  const int32_t firstRow = a.rowStep < 0 ? nrows : 1;
  const ptrdiff_t* offsets = a.offsets;
  const bool east = a.colStep > 0;
  for (int32_t ri = std::max(first, 1) - 1; ri < std::min(last, nrows); ++ri) {
    const int32_t r0 = firstRow + ri * a.rowStep;
    const int32_t* rowSteps = steps + static_cast<size_t>(r0 - 1) * static_cast<size_t>(ncols) - 1;
    uint8_t* rowMarks = marks + static_cast<ptrdiff_t>(r0) * FlatWidth();
    // the start cell and the cells before the blocking one, unless shaded
    const auto shade = [&](int32_t c0) {
      uint8_t* path = rowMarks + c0;
      if (*path != 0) return;
      for (int32_t k = 0, n = rowSteps[c0]; k < n; ++k) path[offsets[k]] = 1;
    };
    if (blockedBits != nullptr) {
      // from one blocked ray to the next, in the order of the rays
      const size_t words = BlockedBitsRow();
      const uint64_t* bits = blockedBits + static_cast<size_t>(r0) * words;
      for (size_t n = 0; n < words; ++n) {
        const size_t w = east ? n : words - 1 - n;
        const int32_t base = 64 * static_cast<int32_t>(w) + 1;
        for (uint64_t word = bits[w]; word != 0;) {
          const int32_t b = east ? __builtin_ctzll(word) : 63 - __builtin_clzll(word);
          word &= ~(uint64_t{1} << b);
          shade(base + b);
        }
      }
      continue;
    }
    int32_t lo = 1, hi = ncols;
    if (spans != nullptr) {
      lo = spans[2 * static_cast<ptrdiff_t>(r0)];
      hi = spans[2 * static_cast<ptrdiff_t>(r0) + 1];
    }
    // the row's columns lo..hi in the order of the rays, sixteen cells
    // without a blocked ray passed at once
    for (int32_t n = 0, width = hi - lo + 1; n < width;) {
      if (n + 16 <= width && NoneOf16(rowSteps + (east ? lo + n : hi - n - 15))) {
        n += 16;
        continue;
      }
      const int32_t c0 = east ? lo + n : hi - n;
      ++n;
      if (rowSteps[c0] != 0) shade(c0);
    }
  }
}

TALVO_WIDE_CLONES void TerrainShadow::MarkRow(const uint8_t* marks, int32_t row, int32_t first,
                                              int32_t last, FloatMatrix shadow) const {
  const uint8_t* rowMarks = marks + static_cast<ptrdiff_t>(row) * FlatWidth();
  const float* zones = zone[row];
  float* shade = shadow[row];
  const float none = nodata;  // a copy the stores cannot alias
  int32_t c = first;
  // A group's cells at a time: its eight marks widened at once, and the
  // selects as bit masks (1.0f where marked, the old value outside the
  // domain).
  const Ints one = Ints{} + 0x3f800000;  // the bits of 1.0f
  for (; c + kLanes - 1 <= last; c += kLanes) {
    Bytes bytes;
    std::memcpy(&bytes, rowMarks + c, sizeof bytes);
    const Ints marked = __builtin_convertvector(bytes != 0, Ints);
    Floats zones8, old;
    Load(zones8, zones + c);
    Load(old, shade + c);
    const Ints inDomain = zones8 != none;
    Ints oldBits;
    std::memcpy(&oldBits, &old, sizeof oldBits);
    const Ints bits = (inDomain & marked & one) | (~inDomain & oldBits);
    std::memcpy(shade + c, &bits, sizeof bits);
  }
  for (; c <= last; ++c) shade[c] = zones[c] != none ? (rowMarks[c] != 0 ? 1.0f : 0.0f) : shade[c];
}

TALVO_WIDE_CLONES void TerrainShadow::MarkRowBits(const uint8_t* marks, int32_t row,
                                                  uint8_t* bits) const {
  const uint8_t* rowMarks = marks + static_cast<ptrdiff_t>(row) * FlatWidth();
  // Eight cells a byte: their marks as bytes of 0 or 1, gathered into the
  // top byte by one product (the eight shifted copies do not overlap). The
  // last byte reads beyond the row into the border and the next row's marks.
  using MarkBytes = uint8_t __attribute__((vector_size(kLanes)));
  const size_t n = BitsBytes() - kBitsPadding;
  for (size_t b = 0; b < n; ++b) {
    // most rows' marks are few: 32 cells without one at a time
    if (b + 4 <= n) {
      uint64_t words[4];
      std::memcpy(words, rowMarks + 1 + 8 * b, sizeof words);
      if (((words[0] | words[1]) | (words[2] | words[3])) == 0) {
        std::memset(bits + b, 0, 4);
        b += 3;
        continue;
      }
    }
    MarkBytes v;
    std::memcpy(&v, rowMarks + 1 + 8 * b, sizeof v);
    const MarkBytes ones = (v != 0) & 1;
    uint64_t word;
    std::memcpy(&word, &ones, sizeof word);
    bits[b] = static_cast<uint8_t>((word * 0x0102040810204080ull) >> 56);
  }
}

void TerrainShadow::ShadePaths(const Aim& a, const int32_t* steps, FloatMatrix shadow) const {
  if (a.offsets != nullptr) {
    // Start cells shaded already (2) end at once, as on the grid; only the
    // paths' cells (1) are set.
    std::vector<uint8_t> marks(FlatCells(), 0);
    const auto at = [this](int32_t r, int32_t c) {
      return static_cast<size_t>(r) * static_cast<size_t>(FlatWidth()) + static_cast<size_t>(c);
    };
    for (int32_t r = 1; r <= nrows; ++r)
      for (int32_t c = 1; c <= ncols; ++c)
        if (zone[r][c] != nodata && shadow[r][c] >= 0.5f) marks[at(r, c)] = 2;
    ShadePaths(a, steps, marks.data());
    for (int32_t r = 1; r <= nrows; ++r)
      for (int32_t c = 1; c <= ncols; ++c)
        if (marks[at(r, c)] == 1 && zone[r][c] != nodata) shadow[r][c] = 1;
    return;
  }
  // Start cells from the side away from the sun, so that cells shaded by an
  // earlier ray's path end at once.
  const int32_t firstRow = a.rowStep < 0 ? nrows : 1;
  const int32_t firstCol = a.colStep > 0 ? 1 : ncols;
  for (int32_t ri = 0; ri < nrows; ++ri) {
    const int32_t r0 = firstRow + ri * a.rowStep;
    const int32_t* rowSteps = steps + static_cast<size_t>(r0 - 1) * static_cast<size_t>(ncols) - 1;
    for (int32_t ci = 0; ci < ncols; ++ci) {
      const int32_t c0 = firstCol + ci * a.colStep;
      const int32_t blockedAfter = rowSteps[c0];
      if (blockedAfter == 0 || shadow[r0][c0] >= 0.5f) continue;
      // the start cell and the domain cells before the blocking one
      int32_t r = r0, c = c0;
      int32_t accumulator = a.denominator / 2;
      for (int32_t k = 0;; ++k) {
        if (zone[r][c] != nodata) shadow[r][c] = 1;
        if (k + 1 >= blockedAfter) break;
        if (a.rowsMajor)
          Advance<true>(a, r, c, accumulator);
        else
          Advance<false>(a, r, c, accumulator);
      }
    }
  }
}

void TerrainShadow::Trace(double azimuth, double sunElevation, FloatMatrix shadow) const {
  Moves moves;
  const Aim aim = AimAt(azimuth, sunElevation, &moves);
  if (!aim.lowSun) {
    for (int32_t r = 1; r <= nrows; ++r) ShadeRow(aim, r, shadow);
    return;
  }
  std::vector<int32_t> steps(static_cast<size_t>(nrows) * static_cast<size_t>(ncols));
  for (int32_t r = 1; r <= nrows; ++r) BlockedRow(aim, r, steps.data());
  ShadePaths(aim, steps.data(), shadow);
}
