#include "BilinearCells.h"

#include <map>
#include <tuple>

BilinearCells::BilinearCells(int32_t nrows, const RowExtent* extents, FloatMatrix zoneGrid,
                             float nodata, FloatMatrix x, FloatMatrix y,
                             const interpolation::Corners* corners, size_t stride,
                             const interpolation::StationView& s) {
  rowFirst.assign(static_cast<size_t>(nrows) + 2, 0);
  size_t room = 0;
  for (int32_t i = 1; i <= nrows; ++i)
    for (int32_t j = extents[i].first; j <= extents[i].last; ++j)
      if (zoneGrid[i][j] != nodata) ++room;
  cells.reserve(room);
  std::map<std::tuple<int32_t, int32_t, int32_t, int32_t>, int32_t> known;
  for (int32_t i = 1; i <= nrows; ++i) {
    rowFirst[static_cast<size_t>(i)] = cells.size();
    for (int32_t j = extents[i].first; j <= extents[i].last; ++j) {
      if (zoneGrid[i][j] == nodata) continue;
      const interpolation::Corners& c =
          corners[static_cast<size_t>(i) * stride + static_cast<size_t>(j)];
      Cell cell;
      cell.column = j;
      // The kind depends on the corners alone, the shares on the position.
      const interpolation::BilinearKind kind =
          interpolation::BilinearSharesOf(s, c, x[i][j], y[i][j], cell.shares);
      const auto [at, fresh] = known.try_emplace(std::make_tuple(c.ur, c.ul, c.ll, c.lr),
                                                 static_cast<int32_t>(squares.size()));
      if (fresh) {
        Square q;
        q.corners = c;
        q.kind = kind;
        squares.push_back(q);
      }
      cell.square = at->second;
      cells.push_back(cell);
    }
  }
  rowFirst[static_cast<size_t>(nrows) + 1] = cells.size();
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

void BilinearCells::RowValues(int32_t i, const interpolation::StationView& s,
                              const interpolation::IdwRule& rule, const float* x,
                              const float* y, double* work, float* out) const {
  const Square* const square = squares.data();
  const size_t end = rowFirst[static_cast<size_t>(i) + 1];
  for (size_t k = rowFirst[static_cast<size_t>(i)]; k < end; ++k) {
    const Cell& c = cells[k];
    const Square& q = square[c.square];
    float value = 0;
    if (!q.usable)
      value = interpolation::Idw<true>(s, x[c.column], y[c.column], rule, work);
    else if (q.kind == interpolation::BilinearKind::Single)
      value = static_cast<float>(q.ul);
    else
      value = interpolation::BilinearBlend(c.shares, q.ul, q.ur, q.ll, q.lr);
    out[c.column] = value;
  }
}
