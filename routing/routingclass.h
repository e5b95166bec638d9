#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AL_class.h"
#include "AreaTable.h"
#include "ChannelParameters.h"
#include "LakeExchangeRecord.h"
#include "RoutingDescriptionArgs.h"
#include "SP_class.h"
#include "core/TimeSeriesTable.h"
#include "core/modelobject.h"
#include "riverflow_table.h"
#include "wqtab.h"

class StorageSectionReader;

// One routing description: the water arriving at the outlet of its TG
// subbasin, made of the TG's own runoff and the outflow of its channels
// (OL: one subbasin each, SUMTRIB: several subbasins summed, ZL: an
// inflow). Channel index i runs over 0..C, 0 being the TG itself, then the
// OL, SUMTRIB and ZL channels in the order they were added. Only the water
// row of the shared arrays exists.
class routingclass : public modelobject {
 public:
  // error is 0 on success, else the code of the failure (1 allocation,
  // 41 a TG code that names no subbasin, 33 a grid of the lakes missing
  // under a lake switch other than 0, 103 anything else).
  routingclass(int32_t& error, std::ostream& out, const RoutingDescriptionArgs& args);

  // Frees everything the description owns and prints its trace; does not
  // call the base release.
  void ClearMemory() override;

  // ---- channels and tables ------------------------------------------------
  // Channel i with its code (a subbasin code, or the inflow number of a ZL
  // channel), the "&" codes of a SUMTRIB (entry 0 their count, may be null
  // otherwise), the observed-replacement flag, the ten channel values and
  // the table range. A table that cannot hold a channel is refused with 41.
  virtual void BuildWQTable(int32_t i, int32_t code, const int32_t* memberCodes,
                            int32_t observedReplacement, float kh, float kv, float bm, float bf,
                            float hm, float Mm, float Mf, float slope, float length, float area,
                            float qmin, float qmax, float intervals);
  virtual void ManningVelocity(float Q, float width, float& depth, float& radius,
                               float& velocity, float M, float sI, float tolerance,
                               int32_t maxIterations) const;
  // Row of channel i for a discharge q in mm per step.
  virtual int32_t FindWQRow(int32_t i, float q) const;
  // One file per channel, "wq_table.%.3d" or "wq_tabZL.%.3d" by flow index.
  virtual void WriteWQTables();
  virtual int32_t MaxStorageElements(int32_t m) const;

  // ---- areas and links ------------------------------------------------------
  virtual void CheckAreas();
  // The routing model's flow array [x], sub-interval arrays [s][x], delay-line
  // table [x], observed window [0..20][column] (or null) and observed column
  // per subbasin index. Allocates and fills the delay lines of the channels.
  virtual void LinkFlowArrays(float* flow, float** subIntervals, float** delayLines,
                              float* const* window, const int32_t* observedColumns);
  virtual void InitDelayIndices();
  virtual void SetLakeArrays(float* lakeInflow, float* lakeOutflow);

  // ---- exchange with another sub-model ------------------------------------------
  // Keeps the lake-exchange record (one entry per subbasin index).
  virtual void SetLakeRecord(LakeExchangeRecord* record) { lakeRecord = record; }
  // Keeps the table (one record per subbasin index) and the description's
  // number k; once the flow arrays are linked, fills the records of the
  // subbasins that the OL and SUMTRIB channels carry, withdrawals 0.
  // Null: no table.
  virtual void SetRiverflowTable(riverflow_table* table, int32_t k);
  // Refreshes those records from the flow array; the withdrawals stay.
  virtual void UpdateRiverflowTable();

  // ---- inflows, abstractions and reservoirs ----------------------------------
  // Inflow element elementNumber (counted over OL, SUMTRIB, then ZL) with
  // its number and mode: 1 constant (value in m3/s), 3 intern, 4 extern
  // (fileName, the file line from which the search for the start date
  // begins, and the column: the row's column-th number, the date counted,
  // so value column column - 4 from 1). 37 when the file cannot be opened,
  // 38 when the start row, the start date or the column is not found.
  virtual void SetZuflussModus(int32_t elementNumber, int32_t number, int32_t mode,
                               const std::string& fileName, int64_t startRow, float value,
                               int32_t column, int64_t year, int64_t month, int64_t day,
                               int64_t hour);
  // The step's row of every external inflow into flow [n + number] as mm
  // per step over its channel's catchment area; the readers move on. 35
  // when a file has no row left, 36 when the row's date is not the step's.
  virtual void ReadInflowFiles(float* flowArray, int64_t year, int64_t month, int64_t day,
                               int64_t hour);
  // The next AL or SP of text (cut up to and past the keyword and what the
  // element reads); elementNumber counts every element of the description.
  virtual void SetAblaufModus(std::FILE* control, int32_t elementNumber, std::string& text,
                              int32_t subIntervals, int64_t year, int64_t month, int64_t day,
                              int64_t hour);
  virtual void SetSpeicherParams(std::FILE* control, int32_t elementNumber, std::string& text,
                                 int32_t subIntervals);
  // Creates the output files of the abstractions and reservoirs; the
  // routing model calls it once the whole list is parsed.
  virtual void OpenOutputs();
  virtual void ReadReservoirRules(std::FILE* control);
  virtual void ReadAbstractionRules(std::FILE* control);
  // Writes the buffered rows of every abstraction, then of every reservoir.
  virtual void FlushOutputs();

  // ---- the step ---------------------------------------------------------------
  // Routes one step; a month below 1 marks a warm-up call. Internal
  // abstractions write m3/s into the entries of their inflows, which the
  // inflow's channel converts when it is routed: an inflow whose
  // abstracting description is listed after its own receives the amount of
  // the step before (one step late, in the right unit).
  virtual void RouteTimeStep(int64_t year, int64_t month, int64_t day, int64_t hour);

  // ---- the storage content file -----------------------------------------------
  // Appends the description's block: the delay lines of its channels, the
  // outflow memory, flood share and delay end of their sub-channels and
  // the volume of its reservoirs.
  virtual void WriteStorage(std::string& text) const;
  // Reads the block back; name is the file's, for the messages. 71 when a
  // code, an index or a count differs from the description's or a number
  // is missing.
  virtual void ReadStorage(StorageSectionReader& file, const std::string& name);

  // ---- small operations -------------------------------------------------------
  virtual float MaxSubintervalValue(const float* values) const;
  virtual double GetAbstractionSum() const { return abstractionSum; }
  virtual double Multiply(double a, double b) const { return a * b; }
  virtual double MixConcentration(double c1, double c2, double w1, double w2) const;
  virtual double ConcentrateByLoss(double c, double v, double loss) const;
  // Q [m3/s] over A [km2] during dt [min] as mm per step, and back.
  virtual double M3sToMm(double Q, double A, double dt) const;
  virtual double MmToM3s(double q, double A, double dt) const;

  // ---- read access ------------------------------------------------------------
  int32_t Channels() const { return C; }
  int32_t TGCode() const { return tgCode; }
  float TGArea() const { return tgArea; }
  float TGFactor() const { return tgFactor; }
  int32_t SubIntervals() const { return S; }
  float AreaWeight(int32_t i) const { return areaWeight[static_cast<size_t>(i)]; }
  const ChannelParameters& Channel(int32_t i) const { return channels[static_cast<size_t>(i)]; }
  const wqtab& Table(int32_t i) const { return tables[static_cast<size_t>(i)]; }
  int32_t ChannelCode(int32_t i) const { return channelCode[static_cast<size_t>(i)]; }
  // Flow index of the water channel i carries.
  int32_t SourceIndex(int32_t i) const;
  // The delay line of flow index x, positions 1.. as the sub-channels own them.
  const float* DelayLine(int32_t x) const { return delayLines[x]; }
  // The water arriving at the outlet in every sub-interval, [0] their sum.
  const float* OutletSubIntervals() const { return outlet.data(); }
  int32_t Inflows() const { return nZL; }
  int32_t InflowNumber(int32_t z) const { return inflowNumber[static_cast<size_t>(z)]; }
  int32_t InflowMode(int32_t z) const { return inflowMode[static_cast<size_t>(z)]; }
  float InflowValue(int32_t z) const { return inflowValue[static_cast<size_t>(z)]; }
  int32_t Abstractions() const { return nAL; }
  AL_class& AbstractionElement(int32_t m) { return abstractions[static_cast<size_t>(m)]; }
  int32_t Reservoirs() const { return nSP; }
  SP_class& ReservoirElement(int32_t j) { return reservoirs[static_cast<size_t>(j)]; }

 protected:
  enum class Kind { TG, OL, SUMTRIB, ZL };
  Kind KindOf(int32_t i) const;
  // Subbasin index of a code, 0 for a code that names no subbasin.
  int32_t IndexOf(int32_t code) const;
  // The flow indexes channel i carries a delay line for: the members, then
  // the channel code; for OL and ZL the source index alone.
  std::vector<int32_t> CarriedIndexes(int32_t i) const;
  void RouteChannel(int32_t i);
  void Abstract(int64_t year, int64_t month, int64_t day, int64_t hour);
  void Store(int64_t year, int64_t month, int64_t day, int64_t hour);
  // The index of element elementNumber among the elements of its kind
  // (first: how many elements come before that kind), 1..count.
  int32_t ElementIndex(int32_t elementNumber, int32_t first, int32_t count,
                       const char* kind) const;

  // settings and counts
  float dt = 0;
  int32_t S = 1;
  float tgArea = 0;
  float tgFactor = 1;
  int32_t tgCode = 0;
  int32_t tgIndex = 0;
  int32_t n = 0;
  int32_t nOL = 0;
  int32_t nSUMTRIB = 0;
  int32_t nAmpersand = 0;
  int32_t nZL = 0;
  int32_t nAL = 0;
  int32_t nSP = 0;
  int32_t C = 0;
  int32_t lakeSwitch = 0;
  int32_t readgrids = 0;
  int32_t observedReplacement = 0;

  // per channel index 0..C
  std::vector<int32_t> channelCode;
  std::vector<std::vector<int32_t>> members;  // SUMTRIB: [0] count, [1..m] the "&" codes
  std::vector<float> areaWeight;              // 0..nOL+nSUMTRIB+n&+nZL
  std::vector<ChannelParameters> channels;
  std::vector<wqtab> tables;
  std::vector<double> mixWeight;  // W of the tributary mixing of the step

  // inflows 1..nZL
  std::vector<int32_t> inflowNumber;
  std::vector<int32_t> inflowMode;  // 3 = "intern"
  std::vector<float> inflowValue;   // m3/s
  std::vector<std::unique_ptr<TimeSeriesTable>> inflowReaders;
  std::vector<int32_t> inflowColumn;  // 0-based value column of an external inflow

  // abstractions 1..nAL and reservoirs 1..nSP
  std::vector<int32_t> abstractionNumber;
  std::vector<AL_class> abstractions;
  std::vector<int32_t> reservoirNumber;
  std::vector<SP_class> reservoirs;

  // step working arrays, S+1 floats each
  std::vector<float> outlet;
  std::vector<float> channelInflow;
  double abstractionSum = 0;

  // links to the routing model's arrays
  AreaTable* areaTable = nullptr;
  const int32_t* codeToIndex = nullptr;
  int32_t largestCode = 0;
  float* flow = nullptr;
  float** subIntervals = nullptr;
  float** delayLines = nullptr;
  float* const* window = nullptr;
  const int32_t* observedColumns = nullptr;
  float* lakeInflow = nullptr;
  float* lakeOutflow = nullptr;
  LakeExchangeRecord* lakeRecord = nullptr;
  riverflow_table* riverflow = nullptr;
  int32_t descriptionNumber = 0;
  // the delay lines this description allocated, by flow index
  std::vector<std::vector<float>> ownedLines;
  std::vector<int32_t> ownedLineIndex;

 private:
  using Failure = std::function<void()>;
  // The grids of the lakes' balance; 33 when a required one is missing.
  LakeGrids FindLakeGrids() const;
  void WriteDelayLine(std::string& text, int32_t i, int32_t x) const;
  void WriteSubChannels(std::string& text, int32_t i) const;
  // The riverflow record of flow index x carried by channel i.
  void RefreshRiverflowRecord(int32_t i, int32_t x);
  void WriteRiverflowLines(std::string& text, int32_t x) const;
  void ReadRiverflowLines(StorageSectionReader& file, int32_t x, int32_t& position,
                          const std::string& name);
  // A stored delay line holds water on its way: no position below 0.
  void ReadDelayLine(StorageSectionReader& file, int32_t i, int32_t x, const Failure& fail,
                     const std::string& name);
  // The sub-channel lines of channel i, or of channel partLayout when the
  // lines carry its index; the channel read.
  int32_t ReadSubChannels(StorageSectionReader& file, int32_t i, int32_t partLayout,
                          int32_t& position, const std::string& name);
  // The observed value that replaces a subbasin's simulated inflow, or a
  // negative value when there is none.
  float ObservedValue(int32_t index) const;
};
