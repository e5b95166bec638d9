#pragma once
#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "Matrix.h"
#include "StatisticTypes.h"
#include "ZoneCells.h"
#include "ZoneSet.h"

// Time series of a grid quantity per zone. Every step the owner adds each
// domain cell to its zone (BeginStep, AddCell..., EndStep); every
// stepsPerRow steps one dated row of zone values and their area-weighted
// total is buffered, and the buffer is appended to a tab-separated file
// when full, on Flush and at Finish.
//
// The accumulators are the owner's own table [0..zone count], made by
// ZoneAccumulators from the shared zone set: n (cells), sx (weighted sum)
// and RelCellSum (weight sum) are written here, zonenwert (code) and rel
// (area share) read. The owner may also enter per-zone values into the
// table itself between BeginStep and EndStep.
class zonalstatistic {
 public:
  // error: 0 on success, 1 on any failure (the statistic is then not
  // constructed). The registry is entered only by WriteHeader. outputList
  // is the owner's [1..listCount] of zone codes in zone-table order; it and
  // the zone table must outlive the statistic.
  zonalstatistic(int32_t& error, std::ostream& out, StatisticRecord* registry,
                 int32_t registryCapacity, FloatMatrix weights, int32_t nrows, int32_t ncols,
                 ZoneRecord* zones, int32_t zoneCount, int32_t statcode, int32_t precision,
                 std::string_view filePath, int32_t listCount, const int32_t* outputList);
  virtual ~zonalstatistic();
  zonalstatistic(const zonalstatistic&) = delete;
  zonalstatistic& operator=(const zonalstatistic&) = delete;

  // C stream of the statistic file; 15 / 16 on failure.
  virtual void Open(const char* mode);
  virtual void Close();
  // Appends the buffered rows to the file.
  virtual void Flush();
  // Adds one cell with its weight from the weight grid (1 without one, off
  // the grid or at a weight of -9999 or below). With fixed cells (FixCells)
  // only the weighted value is added, for one of those cells.
  virtual void AddCell(int32_t row, int32_t col, int32_t zoneIndex, double value);
  // AddCell for the columns first..last of a row, in column order, with
  // zoneIndex[col] (a cell of index below 0 is left out) and values[col].
  void AddRow(int32_t row, int32_t first, int32_t last, const int32_t* zoneIndex,
              const float* values);
  virtual void BeginStep();
  // From now on the statistic's cells are those of cells, which must be
  // built on the statistic's weight grid and zone count and outlive it:
  // BeginStep enters their counts and weight sums (here also for a step
  // already begun), and a step adds its values with AddFixed only. Throws
  // 103 when cells do not fit.
  void FixCells(const ZoneCells& cells);
  bool Fixed() const { return fixedCells != nullptr; }
  // Adds source k to statistic k over the cells all n were fixed on: the
  // statistics go through the cells in groups, the groups as parallel tasks;
  // each zone's sum stays in cell order, so the sums do not depend on the
  // threads. Statistics that are off are left out.
  static void AddFixed(const ZoneCells& cells, zonalstatistic* const* statistics,
                       const ZoneCells::Source* sources, int32_t n);
  // The sums of AddFixed made ready to follow the rows of the loop that
  // fills the sources (ParallelRowsFollowed): Groups() followers, each
  // adding its statistics' cells of rows first..last when called; the rows
  // of every group in order give AddFixed's sums. Checks as AddFixed does.
  class FixedRows {
   public:
    FixedRows(const ZoneCells& cells, zonalstatistic* const* statistics,
              const ZoneCells::Source* sources, int32_t n);
    int32_t Groups() const;
    int32_t Statistics() const { return static_cast<int32_t>(tables.size()); }
    void operator()(int32_t group, int32_t first, int32_t last) const;

   private:
    const ZoneCells* cells;
    int32_t groupSize;
    std::vector<ZoneRecord*> tables;
    std::vector<ZoneCells::Source> on;
  };
  virtual void EndStep(int64_t year, int64_t month, int64_t day, int64_t hour);
  // Creates the file with its three header lines and enters the statistic
  // into the first free registry entry; returns its index, -1 when the
  // statistic is off or the registry is full.
  virtual int32_t WriteHeader(std::string_view title, std::string_view module,
                              StatisticRecord* registry, int32_t registryCapacity);
  // Flushes and frees; the statistic is off afterwards.
  virtual void Finish();
  // While on, Finish frees the rows not yet written instead of writing
  // them: the release of a run that failed, which writes nothing more.
  static void DropUnwrittenRows(bool on);

  bool Constructed() const { return constructed; }
  bool Off() const { return type < 0; }
  int64_t Capacity() const { return capacity; }
  int64_t RowsBuffered() const { return rows; }
  int64_t ValueCount() const { return valueCount; }

  // Largest byte size of a full row buffer.
  static constexpr int64_t kBufferBytes = 262143;

 protected:
  StatColumns Columns() const { return DecodedStatcode{type, stepsPerRow}.Columns(); }
  bool MeanType() const { return DecodedStatcode{type, stepsPerRow}.Mean(); }
  // Zone columns of the file and the zone index of column j (1-based).
  int32_t ZoneColumnCount() const;
  int32_t ZoneOfColumn(int32_t j) const;
  // The next buffer row, dated; also the last date.
  DatedRow& StartRow(int64_t year, int64_t month, int64_t day, int64_t hour);
  // Stores the value of zone i of a completed row when the statistic's
  // columns include it.
  void StoreZoneValue(DatedRow& row, int32_t i, double value);
  // Enters a record into the first free registry entry from index first;
  // -1 when none is free.
  static int32_t Register(StatisticRecord* registry, int32_t registryCapacity, int32_t first,
                          const StatisticRecord& record);
  // Creates the statistic file anew (interrupts ignored until the header is
  // written) and enters the statistic under "<title>_submodel:<module>";
  // the registry index, -1 when none is free.
  int32_t CreateFileAndRegister(std::string_view title, std::string_view module,
                                StatisticRecord* registry, int32_t registryCapacity);
  // Writes text to the open file in one call.
  void WriteText(const std::string& text);
  static void AppendFormat(std::string& text, const char* format, ...)
      __attribute__((format(printf, 2, 3)));
  void FreeBuffers();

  int32_t constructed = 0;
  std::ostream* out;
  ZoneRecord* zones = nullptr;
  std::vector<DatedRow> rowBuffer;  // [0..capacity], rows 1..rows in use
  std::vector<float> rowValues;     // capacity blocks of m values
  int64_t rowWidth = 0;             // m, the values a row has room for
  int64_t lastYear = 0, lastMonth = 0, lastDay = 0, lastHour = 0;
  int64_t valueCount = 0;
  // m entries each; shared with the registry entry
  std::vector<double> latest, second, areaShares, codes;
  std::string key;
  int64_t capacity = 0;
  int64_t rows = 0;
  int64_t valueIndex = 0;
  FloatMatrix weights = nullptr;
  const ZoneCells* fixedCells = nullptr;
  int32_t nrows = 0;
  int32_t ncols = 0;
  float weightThreshold = -9999.0f;
  int32_t zoneCount = 0;
  int32_t precision = 0;
  int32_t type = -1;
  int32_t stepsPerRow = 0;
  int32_t listCount = 0;
  const int32_t* outputList = nullptr;  // [1..listCount]
  std::vector<int32_t> listMap;         // [1..listCount] zone index of list position
  std::string filePath;
  std::FILE* file = nullptr;
  int32_t stepCounter = 0;
  // sums of the earlier steps of the row, [0..zone count]; only when a row
  // spans two or more steps
  std::vector<double> runningN, runningSx, runningWeight;
  std::string line;  // row text, reused by every flush
};
