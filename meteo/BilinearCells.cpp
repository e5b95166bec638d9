#include "BilinearCells.h"

#include <map>
#include <tuple>

#include "core/Lanes.h"
#include "core/WideVectors.h"

BilinearCells::BilinearCells(int32_t nrows, const RowExtent* extents, FloatMatrix zoneGrid,
                             float nodata, FloatMatrix x, FloatMatrix y,
                             const interpolation::Corners* corners, size_t stride,
                             const interpolation::StationView& s) {
  rowRun.assign(static_cast<size_t>(nrows) + 2, 0);
  size_t room = 0;
  for (int32_t i = 1; i <= nrows; ++i)
    for (int32_t j = extents[i].first; j <= extents[i].last; ++j)
      if (zoneGrid[i][j] != nodata) ++room;
  positions.reserve(room);
  std::map<std::tuple<int32_t, int32_t, int32_t, int32_t>, int32_t> known;
  for (int32_t i = 1; i <= nrows; ++i) {
    rowRun[static_cast<size_t>(i)] = runs.size();
    const size_t rowStart = runs.size();
    for (int32_t j = extents[i].first; j <= extents[i].last; ++j) {
      if (zoneGrid[i][j] == nodata) continue;
      const interpolation::Corners& c =
          corners[static_cast<size_t>(i) * stride + static_cast<size_t>(j)];
      interpolation::SquarePosition cell;
      // The kind depends on the corners alone, the shares on the position.
      const interpolation::BilinearKind kind =
          interpolation::BilinearPositionOf(s, c, x[i][j], y[i][j], cell);
      // Most cells have the corners of the run before them: no look-up.
      int32_t square = -1;
      if (runs.size() > rowStart) {
        const interpolation::Corners& p = squares[static_cast<size_t>(runs.back().square)].corners;
        if (p.ur == c.ur && p.ul == c.ul && p.ll == c.ll && p.lr == c.lr)
          square = runs.back().square;
      }
      if (square < 0) {
        const auto [at, fresh] = known.try_emplace(std::make_tuple(c.ur, c.ul, c.ll, c.lr),
                                                   static_cast<int32_t>(squares.size()));
        if (fresh) {
          Square q;
          q.corners = c;
          q.kind = kind;
          squares.push_back(q);
        }
        square = at->second;
      }
      const bool extends = runs.size() > rowStart && runs.back().square == square &&
                           runs.back().column + runs.back().count == j;
      if (extends)
        ++runs.back().count;
      else
        runs.push_back(Run{square, j, 1, positions.size()});
      positions.push_back(cell);
    }
  }
  rowRun[static_cast<size_t>(nrows) + 1] = runs.size();
}

void BilinearCells::TakeValues(const interpolation::StationView& s) {
  for (Square& q : squares) {
    q.usable = interpolation::BilinearUsable(s, q.corners, q.kind);
    if (!q.usable) continue;
    q.ul = s.value[q.corners.ul];
    if (q.kind != interpolation::BilinearKind::Blend) continue;
    q.ur = s.value[q.corners.ur];
    q.ll = s.value[q.corners.ll];
    q.lr = s.value[q.corners.lr];
  }
}

// Always inlined: no call passes the wide vectors (see core/Lanes.h). The
// compiler gives its note on their calling convention where it emits the
// wide-vector clones, so it stays off.
#pragma GCC diagnostic ignored "-Wpsabi"

// The blends of a run's cells side by side, in AVX2 registers where the
// machine has them; every lane takes one cell's products and sums in order.
// The cells whose corners give no value take the inverse distance squared
// lanes::kWidth at a time: each cell's weight sum is a chain of dependent
// steps, and the chains of several cells side by side keep the processor
// busy.
TALVO_WIDE_CLONES void BilinearCells::RowValues(int32_t i, const interpolation::StationView& s,
                                                const interpolation::IdwRule& rule,
                                                const float* x, const float* y, double* work,
                                                float* out) const {
  constexpr int32_t kWidth = lanes::kWidth;
  lanes::Doubles px{}, py{};
  int32_t column[kWidth];
  int32_t waiting = 0;
  const auto flush = [&] {
    // The places left repeat the last cell.
    for (int32_t c = waiting; c < kWidth; ++c) {
      px[c] = px[waiting - 1];
      py[c] = py[waiting - 1];
    }
    const lanes::Floats value = interpolation::IdwSquaredOf<true>(s, px, py, rule);
    for (int32_t c = 0; c < waiting; ++c) out[column[c]] = value[c];
    waiting = 0;
  };
  const bool squared = rule.code == 2000 && lanes::SideBySide();
  const size_t end = rowRun[static_cast<size_t>(i) + 1];
  for (size_t r = rowRun[static_cast<size_t>(i)]; r < end; ++r) {
    const Run& run = runs[r];
    const Square& q = squares[static_cast<size_t>(run.square)];
    float* const o = out + run.column;
    if (!q.usable && squared) {
      for (int32_t c = 0; c < run.count; ++c) {
        const int32_t j = run.column + c;
        px[waiting] = x[j];
        py[waiting] = y[j];
        column[waiting] = j;
        if (++waiting == kWidth) flush();
      }
    } else if (!q.usable) {
      for (int32_t c = 0; c < run.count; ++c)
        o[c] = interpolation::Idw<true>(s, x[run.column + c], y[run.column + c], rule, work);
    } else if (q.kind == interpolation::BilinearKind::Single) {
      const auto value = static_cast<float>(q.ul);
      for (int32_t c = 0; c < run.count; ++c) o[c] = value;
    } else {
      const double ul = q.ul, ur = q.ur, ll = q.ll, lr = q.lr;
      const interpolation::SquarePosition* const at = positions.data() + run.first;
      for (int32_t c = 0; c < run.count; ++c)
        o[c] = interpolation::BilinearBlend(interpolation::SharesAt(at[c]), ul, ur, ll, lr);
    }
  }
  if (waiting > 0) flush();
}
