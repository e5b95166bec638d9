#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/Matrix.h"
#include "core/ZoneSet.h"

// The grids of a lake's balance, as the routing description finds them.
struct LakeGrids {
  FloatMatrix codes = nullptr;         // "lake_codes": the reservoir number of every lake cell
  FloatMatrix maxPonding = nullptr;    // mm
  FloatMatrix ponding = nullptr;       // mm, read and written
  FloatMatrix subbasins = nullptr;     // "zonegrid_soilmodel"
  FloatMatrix elevation = nullptr;     // m a.s.l.
  FloatMatrix evaporation = nullptr;   // mm per step
  FloatMatrix3D percolation = nullptr;  // first layer; may be absent
  FloatMatrix baseflow = nullptr;      // may be absent
  FloatMatrix precipitation = nullptr;  // mm per step
};

// Where the lake lies: the grid geometry and the subbasins of the run.
struct LakePlace {
  float cellsize = 0;
  float nodata = -9999;
  int32_t nrows = 0;
  const RowExtent* rowExtents = nullptr;
  const int32_t* codeToIndex = nullptr;
  int32_t largestCode = 0;
  int32_t tgCode = 0;
};

// The vertical terms of a lake's cells in one step, m3.
struct LakeTerms {
  double ETR = 0, QGW = 0, PREC = 0;
};

// The cells of one lake and its water-level/volume table. The water lies on
// the cells as ponding of the soil model; the lake spreads it as one flat
// surface. Only the cells found at set-up (lake cells inside the model
// domain) take part, in row order.
class LakeCells {
 public:
  // Finds the cells of lake number and builds the table; the file
  // "W_V_Table_%02d.dat" gets the table. 213 when the cells do not share one
  // surface (elevation plus maximum ponding), when the lake has no cell or
  // its table fewer than two volumes; 224 when a cell lies outside the
  // description's subbasin; 225 when the file cannot be created.
  void Init(int32_t number, const LakeGrids& grids, const LakePlace& place, std::ostream& out);

  // Levels and volumes by the table, continued linearly beyond its ends.
  double LevelFromVolume(double V) const;
  double VolumeFromLevel(double level) const;
  // The water on the cells, m3.
  double VolumeFromCells() const;
  // Spreads V as one level over the cells; none (V not above 0) empties them.
  void SetCells(double V);
  // The volume under the level of the first wet cell; 0 when all are dry.
  double VolumeOfFirstWetCell() const;
  // The terms of the wet cells in a step of seconds.
  LakeTerms Terms(double seconds, float dt) const;
  // The area of the wet cells, m2.
  double WetArea() const;

  size_t CellCount() const { return cells.size(); }
  int32_t Rows() const { return static_cast<int32_t>(level.size()); }
  double Level(int32_t k) const { return level[static_cast<size_t>(k)]; }
  double TableVolume(int32_t k) const { return volume[static_cast<size_t>(k)]; }
  // The box of the cells: first column, first row, last column, last row.
  const int32_t* Box() const { return box; }

 private:
  struct Cell {
    int32_t row, col;
  };
  void WriteTable(int32_t number, std::ostream& out) const;

  LakeGrids g;
  float side = 0;  // of a cell, m
  float area = 0;  // of one cell, m2
  std::vector<Cell> cells;
  std::vector<double> level;   // descending
  std::vector<double> volume;  // descending
  int32_t box[4] = {0, 0, 0, 0};
};
