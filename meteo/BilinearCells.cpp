#include "BilinearCells.h"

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
  for (int32_t i = 1; i <= nrows; ++i) {
    rowFirst[static_cast<size_t>(i)] = cells.size();
    for (int32_t j = extents[i].first; j <= extents[i].last; ++j) {
      if (zoneGrid[i][j] == nodata) continue;
      Cell c;
      c.corners = corners[static_cast<size_t>(i) * stride + static_cast<size_t>(j)];
      c.x = x[i][j];
      c.y = y[i][j];
      c.column = j;
      c.kind = interpolation::BilinearSharesOf(s, c.corners, c.x, c.y, c.shares);
      cells.push_back(c);
    }
  }
  rowFirst[static_cast<size_t>(nrows) + 1] = cells.size();
}

void BilinearCells::RowValues(int32_t i, const interpolation::StationView& s,
                              const interpolation::IdwRule& rule, double* work,
                              float* out) const {
  const size_t end = rowFirst[static_cast<size_t>(i) + 1];
  for (size_t k = rowFirst[static_cast<size_t>(i)]; k < end; ++k) {
    const Cell& c = cells[k];
    float value = 0;
    if (!interpolation::BilinearOf(s, c.corners, c.kind, c.shares, value))
      value = interpolation::Idw<true>(s, c.x, c.y, rule, work);
    out[c.column] = value;
  }
}
