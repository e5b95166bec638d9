#pragma once
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "GridMemory.h"
#include "Matrix.h"

// What the models hold from one step to the next that neither their own
// sections of the storage content file nor the state grids they write
// carry: sums and means of a day under way, the memories of the last day,
// capacities that follow the roots day by day. The models name these
// values; the application writes them as a section of their own,
// "[carried_state]", after the soil section, where the readers of the
// routing and soil sections never look, and a run that goes on from the
// state grids reads them back. Every number is written as the shortest
// text that reads back to the same bits.
//
// Section layout: the tag line, then per value list a line "<name>
// <count>" followed by its values, a line of them at a time (a grid: one
// row per line), then an empty line.
class CarriedState {
 public:
  enum class Kind { Float, Double, Int };
  struct Entry {
    std::string name;  // without blanks
    Kind kind = Kind::Float;
    size_t count = 0;
    size_t perLine = 10;
    std::function<double(size_t)> get;
    std::function<void(size_t, double)> set;
    // Where the section's writer takes a float list without a call of get
    // per value, when given: values[0..count-1], or the cells 1.. of the
    // rows 1.. of a grid, perLine / depth cells a row, each cell's layers
    // 0..depth-1 one after the other.
    const float* floats = nullptr;
    const float* const* gridRows = nullptr;
    const float* const* const* layerRows = nullptr;
    size_t depth = 1;
    // A value read back must be finite and within [low, high]; a grid's
    // nodata stands only where the run has it.
    double low = 0;
    double high = 0;
    bool nodataAllowed = false;
    float nodata = 0;
  };

  static constexpr const char* kTag = "[carried_state]";
  static constexpr double kAny = 3.4e38;  // every finite float

  void Add(Entry entry) { entries.push_back(std::move(entry)); }
  // Cells 1..rows x 1..cols of a grid, a row per line; restored, when
  // given, is set once the grid is read back.
  void AddGrid(const std::string& name, FloatMatrix grid, int32_t rows, int32_t cols,
               float nodata, double low, double high, bool* restored = nullptr);
  // Cells 1..rows x 1..cols of a grid with layers 0..top per cell, a row
  // per line.
  void AddLayers(const std::string& name, FloatMatrix3D grid, int32_t rows, int32_t cols,
                 int32_t top, float nodata, double low, double high);
  // values[0..count-1].
  void AddFloats(const std::string& name, float* values, size_t count, double low, double high);
  void AddDoubles(const std::string& name, double* values, size_t count, double low,
                  double high);
  void AddInt(const std::string& name, int32_t* value, int32_t low, int32_t high);
  bool Empty() const { return entries.empty(); }
  const std::vector<Entry>& Entries() const { return entries; }

  // The section's text, its tag line first and its empty line last; or
  // that text in pieces, in order, as the storage content file takes them.
  std::string Section() const;
  std::vector<GridString> Pieces() const;
  // Reads the section of the file fileName back into the named values.
  // A file without the section (of an older run) leaves them as they are,
  // and so does a list the file does not hold; a list the run does not
  // know is passed over. A count that differs from the run's, a value that
  // cannot be read or lies outside its range is reported on out with the
  // line and ends with 71; nothing changes before every list is read.
  // False when the file holds no section.
  bool Restore(const std::string& fileName, std::ostream& out) const;

 private:
  std::vector<Entry> entries;
};
