#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "InterpolationKernels.h"
#include "core/GridMemory.h"
#include "core/Matrix.h"
#include "core/ZoneSet.h"

// The inverse-distance weights of every domain cell to every station that
// has a value, kept from step to step: they depend only on the cell, the
// stations, the distance rule and which stations have a value, so while
// that set stays the same a step only multiplies and adds. Each weight and
// each cell's single-precision weight sum are made exactly as the direct
// kernel makes them, and the weighted sum runs over the stations in the
// same order, so the values are the kernel's to the bit.
//
// The cells of a row go in groups of kBatch side by side (the last group
// padded); a group holds its weights station by station, kBatch at a time,
// so that the sums of neighbouring cells run together. A station beyond the
// maximum distance of every cell of a group would only add zeros, so the
// group leaves it out; one beyond that distance from the group's bounding
// box is not even weighed, and the group keeps room for the others alone.
//
// Once made, a set of weights does not change; variables whose stations,
// rule, cells and stations with a value are the same share one set (Share).
// The variables that hold a set join it (Join); the first of them to
// interpolate in a step then weighs the values of all of them in one pass
// over the weights (RowValuesJoint), and the others take their cells from
// that pass (RowFromPass) when their station values are still the ones it
// weighed, so each value is what RowValues would give.
//
// A set of the same cells and rule whose stations with a value are among
// this set's (a subset) has the same weight at every cell and station it
// keeps, and weight 0 at the others; so this set's pass weighs its sharers
// too, with the value 0 at the stations they lack and their own set's
// weight sums, and the weights of both are read once a step, not twice.
// That holds only while every weight this set keeps is finite (inf x 0 is
// NaN): a set with an infinite weight leaves its subsets' sharers alone.
// Such a subset made after this set takes its weight rows from this set's
// instead of weighing its stations anew, and its weight sums are those rows
// added in the same order, which are the sums it would make itself.
class IdwWeights : public std::enable_shared_from_this<IdwWeights> {
 public:
  // A variable that holds the set, as the pass of another sees it.
  class Sharer {
   public:
    // The variable's station values [0..count], its missing limit L and
    // marker.
    void SetValues(const double* v, int32_t stationCount, float missingLimit,
                   float missingMarker) {
      values = v;
      count = stationCount;
      limit = missingLimit;
      missing = missingMarker;
    }

   private:
    friend class IdwWeights;
    // Done: the variable weighs the values it holds (weighed) itself.
    enum class State { Idle, Filling, Ready, Reading, Done };
    const double* values = nullptr;
    int32_t count = 0;
    float limit = 0;
    float missing = 0;
    State state = State::Idle;
    std::vector<double> weighed;  // the values the pass weighed, at the set's stations
    // For a pass: the values it weighs and the weight sums of their cells;
    // in a pass over a larger set, values with 0 at the stations outside
    // the sharer's own (held in masked).
    const double* source = nullptr;
    const float* sums = nullptr;
    std::vector<double> masked;
    // the pass's values, row by row at their columns, the extents of the
    // rows one after the other (sized once; every cell of the set is filled
    // before a read)
    ZeroedGridVector<float> cells;
  };
  // The sharers whose values one pass weighs beside the caller's.
  using Pass = std::vector<std::shared_ptr<Sharer>>;

  static constexpr size_t kBatch = 8;
  // Above this many weights (8 bytes each) the cells compute their weights
  // every step instead.
  static constexpr size_t kMaxWeights = size_t{1} << 24;
  // At most this many sharers join one pass.
  static constexpr size_t kMaxPass = 7;

  // For the domain cells (zone value not nodata) of rows 1..nrows, whose
  // positions the coordinate grids x and y hold, and the stations of s that
  // have a value; nothing is weighed yet.
  IdwWeights(int32_t nrows, const RowExtent* extents, FloatMatrix zoneGrid, float nodata,
             FloatMatrix x, FloatMatrix y, const interpolation::StationView& s,
             const interpolation::IdwRule& rule, bool anisotropic);

  // False when the weights would exceed kMaxWeights.
  bool Affordable() const;
  // A made set of the same cells, stations and rule that others hold, or
  // else made itself, given room for its weights: its rows then need
  // BuildRow, and SetReady once all are built.
  static std::shared_ptr<IdwWeights> Share(const std::shared_ptr<IdwWeights>& made);
  // The made set that Share would give a set of these cells, stations and
  // rule, or null, found without the copies that a set of its own makes.
  static std::shared_ptr<IdwWeights> Find(int32_t nrows, const RowExtent* extents,
                                          FloatMatrix zoneGrid, float nodata, FloatMatrix x,
                                          FloatMatrix y, const interpolation::StationView& s,
                                          const interpolation::IdwRule& rule, bool anisotropic);
  // True when the set is made and the stations that have a value in s are
  // the ones it was made for.
  bool Fits(const interpolation::StationView& s) const;
  // The weights and weight sums of row i (rows are independent).
  void BuildRow(int32_t i);
  // The set is made: it serves, and takes the sharers of the made sets
  // that are its subsets into its passes (and its own into theirs' supersets).
  void SetReady();
  // Inverse distance of the domain cells of row i from the station values,
  // into out[column]; -L - 1 where no station lies within the distance.
  void RowValues(int32_t i, const double* values, float missing, float* out) const;

  // A new sharer of the set; the set keeps it while the caller holds it.
  std::shared_ptr<Sharer> Join();
  // For a made set: the other sharers whose stations with a value are the
  // set's or one of its subsets', with finite values, and that no pass or
  // read holds now; their values are noted and their cells are filled by
  // the rows of the pass.
  // EndPass hands the cells over, or, after a failed pass, drops them.
  Pass BeginPass(const Sharer* own);
  void EndPass(const Pass& pass, bool filled);
  // RowValues of the caller's values into out, and of every sharer of the
  // pass into its cells, in one pass over the weights of row i.
  void RowValuesJoint(int32_t i, const double* values, float missing, float* out,
                      const Pass& pass) const;
  // True (and the cells held for reading until EndRead) when a pass left
  // the sharer's cells for the values it holds now.
  bool BeginRead(Sharer& sharer);
  void EndRead(Sharer& sharer);
  // The sharer weighs the values it holds now itself (it took nothing from
  // a pass): a later pass leaves it out while it holds them.
  void Weighs(Sharer& sharer);
  // The cells a pass left for the sharer, of row i, at [column].
  const float* RowFromPass(int32_t i, const Sharer& sharer) const {
    return sharer.cells.data() + rowCell[static_cast<size_t>(i)];
  }

 private:
  bool SameAs(const IdwWeights& other) const;
  // The same cells, stations and rule, whichever of the stations have a value.
  bool SameCells(const IdwWeights& other) const;
  // The rows' extents are extents[1..nrows] (a sharer's cells hold them).
  bool SameExtents(const RowExtent* extents) const;
  // The stations with a value of other are some of this set's, not all.
  bool Includes(const IdwWeights& other) const;
  // Every weight is a number (finite coordinates, a numeric exponent and
  // ratio), so that the weight rows, which keep 0 for what is not positive,
  // give back the sums a subset of the stations makes of its own.
  bool NumericWeights() const;
  // The sharer's stations with a value are the set's, and their values finite.
  bool Holds(const Sharer& sharer) const;
  // The sharer holds the values noted in weighed, to the bit.
  bool HoldsWeighed(const Sharer& sharer) const;
  // SameAs a set that the constructor would make of these arguments.
  bool SameAs(int32_t nrows, const RowExtent* extents, FloatMatrix zoneGrid, float nodata,
              FloatMatrix x, FloatMatrix y, const interpolation::StationView& s,
              const interpolation::IdwRule& r, bool aniso) const;
  // The stations that may reach a cell of group g, as bits in the order of
  // stations (bit k of word k / 64), into bits[0..(stations + 63) / 64];
  // sx and sy hold their coordinates in that order, padded to whole lane
  // vectors. Returns how many.
  size_t Reaching(size_t g, const double* sx, const double* sy, uint64_t* bits) const;
  // groupFirst and reaching for the groups of every row.
  void PlanGroups();
  // For a set made from the weights of base: groupFirst for the stations it
  // keeps of each group of base.
  void PlanFromBase();
  // BuildRow from the weight rows of base.
  void BuildRowFromBase(int32_t i);
  // The weights and weight sums of row i, without noting whether they are finite.
  void BuildRowWeights(int32_t i);
  // Notes whether every weight of built row i is finite.
  void NoteFiniteRow(int32_t i);
  // The values of group g's cells, value[0..kBatch], into out[column].
  void StoreGroup(size_t g, const float* value, float* out) const;

  interpolation::IdwRule rule;
  bool anisotropic = false;
  std::vector<double> stationX, stationY;  // [0..n]
  std::vector<uint8_t> valid;              // [0..n]: the station has a value
  std::vector<int32_t> stations;           // the stations with a value, in order
  std::vector<size_t> rowGroup;            // [1..nrows + 1]: first group of the row
  std::vector<uint8_t> rowFinite;          // [1..nrows]: every weight of the built row is finite
  bool finiteWeights = false;              // so is every weight of the made set
  GridVector<int32_t> columns;             // kBatch per group, -1 for padding
  std::vector<RowExtent> rowExtent;        // [0..nrows]: the rows' extents
  // [0..nrows]: row i's column j of a sharer's cells at rowCell[i] + j, the
  // extent of each row apart from every other's; cellRoom of them in all.
  std::vector<size_t> rowCell;
  size_t cellRoom = 1;
  // Per group: its first column where its cells are neighbours in the row
  // (most are), so that their values go out in one copy; else -1.
  std::vector<int32_t> runStart;
  GridVector<double> cellX, cellY;         // kBatch per group
  // Per group from groupFirst[g] on: the stations that may reach it
  // (reaching), then the ones it keeps and their weights, room for those.
  std::vector<size_t> groupFirst;          // [groups + 1]
  ZeroedGridVector<int32_t> reaching;
  ZeroedGridVector<int32_t> groupStations;  // per group: its stations
  std::vector<int32_t> groupCount;         // per group: how many of them
  ZeroedGridVector<float> totals;          // kBatch per group
  ZeroedGridVector<double> weights;        // per group: station by station, kBatch each
  // Until the set is made: a made set of more stations, the same cells and
  // rule whose weight rows it takes, or null.
  std::shared_ptr<const IdwWeights> base;
  bool ready = false;
  std::vector<std::weak_ptr<Sharer>> sharers;
  // The made sets of the same cells and rule whose stations are among this
  // set's (under the lock of the shared sets).
  std::vector<std::weak_ptr<const IdwWeights>> subsets;
};
