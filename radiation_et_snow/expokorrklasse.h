#pragma once
#include <map>
#include <vector>

#include "RadiationKernels.h"
#include "TerrainShadow.h"
#include "core/GridMemory.h"
#include "core/teilmodellklasse.h"

// Radiation and temperature correction for slope, aspect and terrain
// shadow. Its night-temperature copy runs also when the module is off.
class expokorrklasse : public teilmodellklasse {
 public:
  expokorrklasse(int32_t& error, std::ostream& out, const SubmodelArgs& args);
  // The factor grid when the module switch is 1, else none.
  virtual FloatMatrix GetRadiationCorrection() const;
  void TimeStep(int64_t hour, int64_t day, int64_t month, int64_t year) override;
  void ClearMemory() override;
  // With a recompute interval above one step: the factor of the last
  // computing step, its flat-surface sum and the steps since.
  void NameCarriedState(CarriedState& state) override;

  // Adds each domain cell's radiation of one sub-step to the factor grid
  // row (the body of the parallel cell loop; writes only that row).
  void TimeStepRows(int32_t row, const radiationkernel::SubStepSky& sky);
  // Traces the terrain shadow of one sub-step into the Shadow grid, as a
  // computing step does (rows in parallel); expects the grid's domain cells 0.
  void TraceShadow(double azimuth, double elevation);

  int32_t Method() const { return method; }
  float HighestElevation() const { return terrainShadow.highest; }
  // Flat-surface radiation of the last computing step (Wh/m2).
  float FlatSurfaceSum() const { return flatSum; }
  // Computing steps whose factors are kept for a later year.
  size_t KeptSteps() const { return keptSteps.size(); }
  // The sun of sub-step k of the last computing step, and whether its
  // terrain shadow was traced.
  const radiationkernel::SubStepSky& SubStepSun(int32_t k) const {
    return plan[static_cast<size_t>(k)].sky;
  }
  double SubStepAzimuth(int32_t k) const { return plan[static_cast<size_t>(k)].azimuth; }
  double SubStepElevation(int32_t k) const { return plan[static_cast<size_t>(k)].elevation; }
  bool SubStepTraced(int32_t k) const { return plan[static_cast<size_t>(k)].traced; }

 private:
  void ReadSection();
  void LinkGrids();
  FloatMatrix NewOwnGrid();
  int32_t TakeFreeEntry(std::string_view what);
  void PrepareTerrain();
  // The sub-steps of a computing step and the factor of every domain cell.
  void ComputeFactors(int64_t hour, int64_t day, int64_t month);
  // corr_temperature from this step's temperature and sunshine and the last factor.
  void CorrectTemperature();
  void WriteSubStepShadow(int32_t k);
  // What one sub-step needs of the cell loops.
  struct SubStep {
    radiationkernel::SubStepSky sky;
    double azimuth = 0, elevation = 0;  // of the sun in a day sub-step (radians)
    bool traced = false;                // the terrain shadow is traced
    int32_t plane = -1;  // of a day sub-step with radiation: its shadow bits, see shadeBits
    // The Shadow grid takes this sub-step's shadow: it is written, or is
    // the step's last; the others keep their shadow as bits alone.
    bool gridShadow = true;
    TerrainShadow::Aim aim;
    TerrainShadow::Moves moves;  // kept from step to step: no allocation
    // What its rays found in the last computing step that traced it: the
    // same sub-step of the next day has a sun close to it.
    TerrainShadow::Recall recall;
  };
  // A piece of work on one row; the pieces between two steps that need the
  // whole grid (the paths of low-sun rays, a sub-step shadow written) run in
  // one parallel row loop, in order within each row. Trace walks a low-sun
  // sub-step's rays into a set of ray buffers, Add takes the paths marked
  // there as the sub-step's shadow. Add and SubStepAll keep a day
  // sub-step's shadow as bits; AddDays adds the radiation of the day
  // sub-steps daySteps[k] to [k + buffer - 1], each cell in their order, so
  // that the terrain and factor grids are read once for all of them; the
  // first may clear the sums before and the last divide them after.
  struct RowWork {
    enum Kind : uint8_t { Clear, Trace, Add, SubStepAll, AddDays, Divide } kind = Clear;
    int32_t k = 0;       // sub-step; of AddDays the first in daySteps
    int32_t buffer = 0;  // of Trace and Add: the ray buffers; of AddDays how many
    uint8_t ends = 0;    // of AddDays: kClears, kDivides
    static constexpr uint8_t kClears = 1, kDivides = 2;
  };
  // The rays of a low-sun sub-step and the cells their paths shade. The
  // low-sun sub-steps whose rays head the same way along the columns go in
  // batches: their rays are walked in one row loop, whose rows go in the
  // order of the rays, and each sub-step's paths follow the rows (one
  // follower each, since the paths are marked in their order). A batch has
  // a set of buffers per sub-step, and the batch after it in a step the
  // other half of the sets, since the loop that walks its rays also takes
  // the marks of the batch before. The buffers' pages are first touched
  // where the rows and the paths write them, on every thread, not by the
  // stepping thread that makes them.
  struct RayBuffers {
    ZeroedGridVector<int32_t> steps;  // the rays' blocked steps, [(row-1)*ncols + col-1]
    std::vector<int32_t> spans;       // their rows' first and last blocked column, [2*row]
    std::vector<uint64_t> blocked;    // the blocked rays as bits, TerrainShadow::BlockedRow's
    ZeroedGridVector<uint8_t> marks;  // cells the paths shade, flat with a border
  };
  // At most this many low-sun sub-steps to a batch, and no more than the
  // threads of the rows; the two halves of the sets in at most this many
  // bytes, unless a batch of one needs more.
  static constexpr size_t kMostBatch = 8;
  static constexpr size_t kRayBufferBytes = size_t{32} << 20;
  // Where no sunshine grid is read and no sub-step shadow is written, a
  // computing step's factors depend on nothing but its sub-steps' sun and
  // the terrain: they are kept for the same day and hour of a later year of
  // the run, and taken again when that step's sun is the same, bit for bit.
  struct KeptStep {
    std::vector<double> sun;      // the sub-steps' sun they were computed for
    ZeroedGridVector<float> factor;  // the domain cells, row by row
    std::vector<uint8_t> shaded;  // the last sub-step's Shadow on them, a bit each; empty: all 0
  };
  void SunOfPlan();
  bool TakeKept(int64_t key);
  void Keep(int64_t key);
  void RunRowWork(int32_t row);
  void FlushRowWork();
  // The ray buffers of set b, made where missing.
  void HaveRayBuffers(size_t b);
  // FlushRowWork in the rows' order of the rays of the low-sun sub-steps
  // rayBatch, whose paths follow the rows, each traced into the sets from
  // firstSet on.
  void FlushRowWorkMarking(size_t firstSet);
  void ClearShadowRow(int32_t row);
  // The row's Shadow as the bits of a plane: 1 where it is 0.5 or more.
  void KeepShadeBitsRow(int32_t row, int32_t plane);
  // Adds the radiation of the day sub-steps daySteps[from] to [from + n - 1]
  // to the factor row, from their shadow bits in planes 0 to n - 1.
  void AddDaysRow(int32_t row, int32_t from, int32_t n, uint8_t ends);
  uint8_t* ShadeBits(int32_t plane, int32_t row) {
    return shadeBits.data() +
           (static_cast<size_t>(plane) * static_cast<size_t>(nrows + 1) +
            static_cast<size_t>(row)) *
               shadeBitsRow;
  }
  void ClearMarksRow(int32_t row, int32_t buffer);
  void CopyNightTemperatureRow(int32_t row);
  void CorrectTemperatureRow(int32_t row);
  bool Parallel() const;
  RowExtent Extent(int32_t row) const;
  void OutputGrids();

  int32_t method = 2;
  int32_t tkorrCode = 0, exkorrCode = 0, shapeCode = 0;  // Writegrid codes
  float spread = 0;  // degrees C per unit of ln(factor) at full sunshine
  int32_t recomputeInterval = 1;  // steps
  int32_t substeps = 1;
  std::string tkorrName, exkorrName, shapeName;

  FloatMatrix elevation = nullptr;
  FloatMatrix slopeAspect = nullptr;  // degrees
  FloatMatrix slopeAngle = nullptr;   // degrees
  FloatMatrix sunshine = nullptr;     // relative sunshine duration, or none
  FloatMatrix temperature = nullptr;
  int32_t temperatureIndex = -1;
  FloatMatrix temperatureNight = nullptr;  // own copy for intervals above 720 minutes
  int32_t temperatureNightIndex = 0;
  FloatMatrix radiationCorrection = nullptr;
  int32_t radiationIndex = 0;
  FloatMatrix shadow = nullptr;
  int32_t shadowIndex = 0;
  FloatMatrix corrTemperature = nullptr;
  int32_t corrTemperatureIndex = -1;

  int32_t stepCounter = 0;
  float flatSum = 0;            // Wh/m2 on a flat, unshaded surface in the last computing step
  float temperatureWeight = 0;  // 1 when that sum was above 0
  // radiationkernel::CellTerrain of every cell as four arrays, so that the
  // cell loop loads them as vectors: [(row-1)*ncols + col-1]
  struct TerrainColumns {
    GridVector<double> cosSlope, sinSlope, cosAspect, sinAspect;
    // A row's four, indexed by column (1..ncols) as the grids' rows are.
    struct Row {
      const double *cosSlope, *sinSlope, *cosAspect, *sinAspect;
    };
    Row RowAt(int32_t row, int32_t ncols) const {
      const size_t first = static_cast<size_t>(row - 1) * static_cast<size_t>(ncols) - 1;
      return {cosSlope.data() + first, sinSlope.data() + first, cosAspect.data() + first,
              sinAspect.data() + first};
    }
  } terrain;
  std::vector<uint8_t> startsRay;
  TerrainShadow terrainShadow;
  std::vector<SubStep> plan;          // [substeps]
  std::vector<RowWork> rowWork;       // pending, capacity for a whole step
  std::vector<RowWork> waitingWork;   // pending after a batch's paths, capacity for a whole step
  std::vector<RayBuffers> rays;       // [2 * rayBatchSize], made when first used
  size_t rayBatchSize = 1;
  std::vector<int32_t> rayBatch;      // the low-sun sub-steps traced, not yet marked
  // The shadow of every day sub-step of a step, a bit a cell, until AddDays
  // adds their radiation: at most kMostPlanes planes of a bit per column
  // as TerrainShadow::ShadeRowBits gives them.
  static constexpr int32_t kMostPlanes = 32;
  std::vector<uint8_t> shadeBits;  // [(plane * (nrows + 1) + row) * shadeBitsRow + (c - 1) / 8]
  size_t shadeBitsRow = 0;
  int32_t planes = 1;              // of shadeBits
  std::vector<int32_t> daySteps;   // this step's day sub-steps with radiation, in order
  TerrainShadow::Moves traceMoves;    // of TraceShadow
  std::vector<int64_t> domainBefore;  // [row]: domain cells in the rows above it
  std::vector<double> sunKey;         // of this computing step, as KeptStep::sun
  // At most a year of daily steps (366 factor grids of the domain cells, in
  // floats): only steps whose day and hour the run meets again are kept.
  static constexpr size_t kKeptSteps = 366;
  std::map<int64_t, KeptStep> keptSteps;  // by month, day and hour
  std::vector<uint8_t> keptShade;         // Keep's Shadow of the domain cells, 1 or 0 each
};
