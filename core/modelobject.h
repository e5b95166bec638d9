#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "CFile.h"
#include "GridHeader.h"
#include "GridStatistics.h"
#include "ProgressCount.h"
#include "StepDate.h"
#include "ZoneSet.h"
#include "gridinfo.h"
#include "memory_handling.h"

// Base of every model object: grid geometry, the weight grid, row extents,
// dates, the shared grid store and the object's control file with its line
// buffers, plus the services all model objects share (control-file reading,
// grid-store access, grid statistics).
class CarriedState;

class modelobject : public memory_handling {
 public:
  modelobject(std::ostream& out, std::string_view controlFileName);
  ~modelobject() override;

  // ---- object state ---------------------------------------------------
  virtual void SetStatus(int32_t s) { status = s; }
  int32_t GetStatus() const { return status; }
  virtual void SetEndDate(int64_t year, int64_t month, int64_t day, int64_t hour);
  virtual void SetInfoInterval(int32_t steps) { infoInterval = steps; }
  virtual int32_t GetInfoInterval() const { return infoInterval; }
  virtual float GetHourShift() const { return hourShift; }
  // Releases what the base holds; every derived release calls it last. It
  // does not close the control file.
  virtual void ClearMemory();
  // Names what the object holds from one step to the next that neither
  // the state grids nor its own section of the storage content file
  // carry (CarriedState.h); nothing by default.
  virtual void NameCarriedState(CarriedState& /*state*/) {}

  // ---- log --------------------------------------------------------------
  // Appends the local time and text to "modell.log"; the first argument is
  // ignored. A log that cannot be opened is skipped silently.
  virtual void WriteLogLine(int64_t ignored, std::string_view text);

  // ---- grid store ---------------------------------------------------------
  virtual void RegisterGrid(int32_t index, std::string_view fileName, FloatMatrix data,
                            FloatMatrix3D layered, int32_t topLayer,
                            std::string_view internalName, int32_t writeCode);
  virtual void ReleaseGrid(int32_t index);
  // Entry index holds a start state that a later run reads back; readBack:
  // this run read it from its file.
  void MarkStateGrid(int32_t index, bool readBack);
  // 0 when absent, without a message.
  virtual int32_t FindGrid(std::string_view internalName) const;
  // Message and ErrorCode 33 when absent.
  virtual int32_t GetGridIndex(std::string_view internalName) const;
  virtual int32_t GetGridIndexOf3(std::string_view name1, std::string_view name2,
                                  std::string_view name3) const;
  virtual int32_t GetGridIndexOf4(std::string_view name1, std::string_view name2,
                                  std::string_view name3, std::string_view name4) const;
  // First entry 1..499 without an internal name, or 500 when all are taken.
  int32_t FirstFreeGridIndex() const;

  // ---- control-file reading -------------------------------------------------
  [[noreturn]] virtual void ControlFileError(std::string_view text1, std::string_view text2) const;
  // reason: the errno of the failed write, whose text follows the message (0: none).
  [[noreturn]] virtual void WriteError(std::string_view path, int32_t code, int reason = 0) const;
  // The same message on messages.
  [[noreturn]] static void WriteErrorTo(std::ostream& messages, std::string_view path, int32_t code,
                                        int reason = 0);
  [[noreturn]] virtual void ReadError(std::string_view path, int32_t code) const;
  // Positions the control file on the line after the first line whose first
  // word is name. Not found: 17 when must is set, else false.
  virtual bool FindSection(std::string_view name, bool must);
  // Reads one value (the format follows from the destination type: %d, %ld,
  // %f, %lf or %s), then the rest of its line as a comment into line.
  // Returns 1; an unreadable value prints the diagnostic block and throws 17.
  int ReadValue(std::FILE* file, int32_t& value, std::string_view label, std::string& line);
  int ReadValue(std::FILE* file, int64_t& value, std::string_view label, std::string& line);
  int ReadValue(std::FILE* file, float& value, std::string_view label, std::string& line);
  int ReadValue(std::FILE* file, double& value, std::string_view label, std::string& line);
  int ReadValue(std::FILE* file, std::string& value, std::string_view label, std::string& line);
  // An integer in any base notation (as %i: 12, 0x0c, 014), otherwise as
  // ReadValue.
  int ReadValueAnyBase(std::FILE* file, int32_t& value, std::string_view label,
                       std::string& line);
  // Two values, the second possibly on a following line; then the rest of
  // the line. Returns 2; an unreadable value throws 17.
  template <typename A, typename B>
  int ReadTwoValues(std::FILE* file, A& first, B& second, std::string_view label,
                    std::string& line) {
    if (ReadItem(file, first) != 1 || ReadItem(file, second) != 1)
      ControlFileError(label, objectName);
    ReadRestOfLine(file, line);
    return 2;
  }
  // A grid's Writegrid code (ReadValue), refused with 10 and the line it
  // stands in when a digit asks for an output that does not exist.
  void ReadWritegrid(std::FILE* file, int32_t& code, std::string_view label, std::string& line,
                     std::string_view grid);
  // A statistic's file name and statcode (ReadTwoValues), the statcode
  // refused like a Writegrid code.
  void ReadStatistic(std::FILE* file, std::string& name, int32_t& statcode,
                     std::string_view label, std::string& line);
  // A value read from the control file outside the range in which its
  // formula means anything: "<label><object> is <value>, but must be <rule>"
  // and code.
  [[noreturn]] void ValueRangeError(std::string_view label, double value, std::string_view rule,
                                    int32_t code = 10) const;
  std::FILE* ControlFile() const { return controlFile; }
  const std::string& ControlFileName() const { return controlFileName; }
  // Opens the control file for reading; code when it cannot be opened.
  void OpenControlFile(int32_t code);
  // Closes the control file; code when the close fails.
  void CloseControlFile(int32_t code);

  // ---- weighted grid statistics ------------------------------------------------
  virtual void ResetStats(double threshold);
  virtual void AddStat(double value, float weight);
  virtual GridStats GetStats() const;

  virtual double LinearInterpolation(double x1, double y1, double x2, double y2, double x) const;

  // ---- grid files ------------------------------------------------------------
  // Binary grid: a GridHeader, then nrows rows of ncols floats, row 1 first.
  // ASCII grid (read only): starts with "ncol"; six word/number pairs (ncols,
  // nrows, xllcorner, yllcorner, cellsize, nodata), then the values row by row.
  // Layered grid: a GridHeader whose last value is the top layer, then the
  // layers 0..top of every cell, row by row.
  // Each operation ignores the keyboard interrupt while it works; readers
  // end with SignalDefault, writers with SignalInstall.

  // Reads a binary or ASCII grid into grid, or into a new matrix stored in
  // grid when allocate is set, after checking its geometry against the
  // object's; with fillcode 1 the nodata holes of the domain are filled.
  virtual void ReadGrid(const std::string& path, FloatMatrix& grid, int32_t fillcode,
                        bool allocate, bool verbose);
  // Reads a layered grid into a new matrix stored in grid; returns its top layer.
  virtual int32_t ReadStackGrid(const std::string& path, FloatMatrix3D& grid);
  // Writes a binary grid whose header holds the weighted statistics of the
  // cells within the row extents; first sets every cell outside the extents
  // to nodata in memory.
  virtual void WriteGrid(const std::string& path, FloatMatrix grid);
  // A grid file's name and its grid, for WriteGrids.
  struct NamedGrid {
    std::string path;
    FloatMatrix grid = nullptr;
  };
  // WriteGrid of each in order, up to four files side by side, their
  // header statistics gathered together; the messages and the code of the
  // first file that fails end it as WriteGrid one after the other would.
  virtual void WriteGrids(std::span<const NamedGrid> grids);
  // The same for a double grid, written as floats.
  virtual void WriteDoubleGrid(const std::string& path, DoubleMatrix grid);
  // Writes a layered grid with the layers 0..top of every cell.
  virtual void WriteStackGrid(const std::string& path, FloatMatrix3D grid, int32_t top);
  // Ends the run (71) at the first cell of the domain whose value is not
  // nodata and lies outside low..high, naming the grid, its file and the
  // cell: a state read back that no run can have left. A margin of 1e-5
  // takes single-precision rounding of the writing run.
  void RequireStateRange(FloatMatrix grid, std::string_view name, const std::string& path,
                         float low, float high) const;
  // Header of the last grid read or written; after ReadGrid its corner
  // coordinates are floored.
  const GridHeader& LastGridHeader() const { return gridHeader; }

  // ---- grid output -------------------------------------------------------------
  // One step of output of grid-store entry index by its Writegrid code: the
  // current values, sums and means per day, month, year or run, the run's
  // extremes and the vegetation-period sums, each written when due at the
  // object's current date.
  virtual void GridOutput2D(int32_t index);
  // GridOutput2D of several entries, their sums in one pass over the rows,
  // then each entry's files in the order given (an entry named once).
  void GridOutputs(std::span<const int32_t> indices);
  void GridOutputs(std::initializer_list<int32_t> indices);
  // The same with beside() run once beside the pass over the rows, before
  // the files: work of the caller's own that only reads the entries' data.
  void GridOutputs(std::span<const int32_t> indices, const std::function<void()>& beside);
  // GridOutputs in three parts, for a caller whose own pass over the rows
  // makes the entries' data: BeginOutputs looks up the step's passes,
  // OutputRow(i) takes row i's sums and extremes once the caller's row is
  // done (every row once, on any thread, in any order), EndOutputs writes
  // the files due. The row is still in the cache, and the step has one
  // pass over the rows less. No other output of the object in between.
  void BeginOutputs(std::span<const int32_t> indices);
  void OutputRow(int32_t i) const;
  void EndOutputs();
  // GridOutput2D, then the entry's layered data by its write mode.
  virtual void GridOutput(int32_t index);

 protected:
  GridHeader gridHeader{};

 private:
  CFile OpenGridForReading(const std::string& path);
  bool FitsGeometry(const GridHeader& file, float rawX, float rawY) const;
  void PrintGeometryTable(const std::string& path, const GridHeader& file,
                          std::string_view headLineEnd) const;
  void FillHoles(const std::string& path, FloatMatrix grid, float fileNodata, bool verbose);
  GridHeader GeometryHeader() const;
  // Creates the file and writes the header; lineEnd ends the open message.
  // At the last step of the run (and at the release) a file is written
  // whole: a failure or a kill on the way never leaves a part of it under
  // its name, and what a later run starts from is on the disk before the
  // storage content file names it.
  // Whether path is the file of a grid-store entry marked as a state grid.
  bool IsStateGridFile(const std::string& path) const;
  CFile CreateGrid(std::ostream& messages, const std::string& path, const GridHeader& header,
                   std::string_view lineEnd) const;
  template <typename T>
  void WriteRows(const std::string& path, T** grid, bool extentsOnly = false);
  // What became of one grid file written by WriteGridsTo: its messages go
  // to messages; code 0 when it was written, with its header and statistics.
  struct GridWrite {
    std::ostream* messages = nullptr;
    int32_t code = 0;
    GridHeader header{};
    GridStatistics statistics;
  };
  struct DueGrid;
  // Up to kGridsSideBySide grid files of distinct names written side by
  // side, row by row, their statistics gathered together; a file that fails
  // leaves the others to go on. The caller holds off the interrupt. A grid
  // of the extents' columns alone (extentsOnly; doubles always) is only
  // read there and leaves the other columns as nodata.
  void WriteGridsTo(std::span<const DueGrid> due, std::span<GridWrite> results) const;
  // Calls row(i, zone row, extent) for every row, the rows in parallel,
  // with beside(), where given, run once beside them.
  template <typename Row>
  void ForExtentRows(Row&& row, const std::function<void()>& beside = {}) const;
  // Calls cell(i, j, valid) for every cell of every row's extent, the rows
  // in parallel.
  template <typename Cell>
  void ForExtents(Cell&& cell) const;
  // Rows 0..nrows of the columns of each row's extent alone (all columns
  // without extents), zeroed, in cells one after the other: rows[i][j] for
  // j in the extent of row i. A row's width before and after the cells, so
  // that every row's pointer, and the columns of any extent off it, stay
  // inside them.
  // Returns the row pointers.
  template <typename T, typename Cells>
  T** ExtentRows(ExtentBlock<T, Cells>& block) const {
    Cells& cells = block.cells;
    std::vector<T*>& rows = block.rows;
    const auto width = static_cast<size_t>(ncols) + 1;
    const auto extent = [&](int32_t i) {
      return rowExtents != nullptr ? rowExtents[i] : RowExtent{1, ncols};
    };
    size_t total = 0;
    for (int32_t i = 1; i <= nrows; ++i) {
      const RowExtent e = extent(i);
      if (e.last >= e.first) total += static_cast<size_t>(e.last - e.first + 1);
    }
    cells.clear();
    cells.resize(total + 2 * width);
    rows.assign(static_cast<size_t>(nrows) + 1, cells.data() + width);
    size_t at = width;
    for (int32_t i = 1; i <= nrows; ++i) {
      const RowExtent e = extent(i);
      rows[static_cast<size_t>(i)] = cells.data() + at;
      if (e.last < e.first) continue;
      rows[static_cast<size_t>(i)] -= e.first;
      at += static_cast<size_t>(e.last - e.first + 1);
    }
    return rows.data();
  }
  void LookUpVegetationGrids(gridinfo& g);
  // What the cell pass of one entry does at a step, looked up before the rows.
  struct OutputPass {
    FloatMatrix data = nullptr;
    FloatMatrix3D layered = nullptr;  // top layer copied into data first
    DoubleMatrix sum = nullptr;
    int32_t rows = 0;  // of the grids
    int32_t* const* missing = nullptr;  // gridinfo::aggregationMissing
    FloatMatrix minimum = nullptr;
    FloatMatrix maximum = nullptr;
    float* minimumBounds = nullptr;  // gridinfo::minimumBounds
    float* maximumBounds = nullptr;
    bool startExtremes = false;
    bool startSums = false;  // the sums' first pass, which writes every cell of the extent
    bool extremes = false;
    FloatMatrix vegetationStart = nullptr;
    FloatMatrix vegetationStop = nullptr;
    DoubleMatrix vegetationSum = nullptr;  // null: no vegetation-period sum
  };
  static void PassRow(const OutputPass& p, int32_t i, const float* zone, RowExtent extent,
                      float missing);
  static void PassRows(std::span<const OutputPass> passes, int32_t i, const float* zone,
                       RowExtent extent, float missing);
  static void ResultRow(double* sum, const int32_t* gap, const float* zone, RowExtent extent,
                        double steps, bool mean, float missing);
  static void RestartRow(double* sum, int32_t* gap, const float* zone, RowExtent extent,
                         float missing);
  // A grid file due at a step: its name and its float or double data.
  struct DueGrid {
    std::string path;
    FloatMatrix values = nullptr;
    DoubleMatrix doubles = nullptr;
    bool extentsOnly = false;  // values holds the extents' columns alone
  };
  // An entry's files due at this step, after its sums, their means made;
  // then, after the files, its sums that start again.
  void DueFiles(gridinfo& g, std::vector<DueGrid>& due);
  void RestartSums(gridinfo& g);
  // Whether a sum of the aggregation code can still be written in this run.
  bool SumsRead(int32_t aggregation) const;
  void WriteDueGrids(const std::vector<DueGrid>& due);
  std::vector<OutputPass> outputPasses;  // of the current GridOutputs, kept for the next
  std::vector<int32_t> outputEntries;
  std::vector<DueGrid> dueGrids;
  // The last step of output (ElapsedHours) and the hours before it.
  static constexpr int64_t kNoOutputStep = INT64_MIN;
  int64_t outputStepHour = kNoOutputStep;
  int64_t outputStepHours = 0;

 protected:
  // A list of entries for GridOutputs that an object fills every step,
  // kept so that the step allocates nothing.
  std::vector<int32_t> outputGroup;

 public:
  // ---- geometry, set by the object itself (the derived constructors) ------
  int32_t Ncols() const { return ncols; }
  int32_t Nrows() const { return nrows; }
  float Xllcorner() const { return xllcorner; }
  float Yllcorner() const { return yllcorner; }
  float Cellsize() const { return cellsize; }
  float Nodata() const { return nodata; }

  bool InDomain(int32_t row, int32_t col) const {
    return gridStore[1].data[row][col] > nodata;
  }
  gridinfo* GridStore() const { return gridStore; }

 protected:
  // Reads one item in the manner of the matching scanf conversion; returns
  // 1 when read, 0 when the text does not match, EOF at the end of the file.
  // A number that is not finite in its type, or that characters other than
  // white space follow directly, is refused with a message on the object's
  // stream and kValueRefused; value then keeps what it held.
  static constexpr int kValueRefused = -2;
  int ReadItem(std::FILE* file, int32_t& value);
  int ReadItem(std::FILE* file, int64_t& value);
  int ReadItem(std::FILE* file, float& value);
  int ReadItem(std::FILE* file, double& value);
  int ReadItem(std::FILE* file, std::string& value);
  // Rest of the current line, line end included; keeps at most 1199
  // characters and discards the remainder of a longer line.
  static void ReadRestOfLine(std::FILE* file, std::string& line);
  template <typename T>
  int ReadNumberItem(std::FILE* file, const char* format, T& value);
  // ReadItem's rule for a number written in a line of text at text[at]
  // (blanks before it skipped): 1 with value (and end, the position after
  // it), 0 when no number stands there, kValueRefused with the message when
  // it is not finite in its type or text is glued to it. unitMayFollow:
  // the text glued to the number is a unit word the caller reads and checks.
  int ReadNumberInText(const std::string& text, size_t at, double& value, size_t* end = nullptr,
                       bool unitMayFollow = false) const;
  int ReadNumberInText(const std::string& text, size_t at, int32_t& value) const;
  // The message and kValueRefused of a number that is outside its type
  // (inRange false or not finite) or has text glued to it; else 1.
  template <typename T>
  int NumberRule(T v, bool inRange, std::string_view glued) const;
  // Whether c (a character or EOF) may follow a number on a value line.
  static bool EndsNumber(int c);
  template <typename T>
  int ReadValueImpl(std::FILE* file, T& value, const char* format, std::string_view label,
                    std::string& line);
  // The diagnostic block of an unreadable value and ControlFileError's
  // message, then where the reading stopped (ReadingPosition); throws 17.
  [[noreturn]] void ValueUnreadable(std::FILE* file, int readStatus, const char* format,
                                    const void* destination, std::string_view label,
                                    const std::string& line);
  // "in section [x], value n, line m of <control file>" for the position of
  // file, when it is the control file within the section FindSection found
  // last: n counts the lines after the section's name, m the file's lines.
  // Empty otherwise.
  std::string ReadingPosition(std::FILE* file) const;
  // After "not found" of a required section: where it was looked for and a
  // near miss of its name.
  void SectionNotFound(std::FILE* file, std::string_view name) const;
  // Names the line at lineStart where a refused output code stands; throws 10.
  [[noreturn]] void OutputCodeRefused(std::FILE* file, long lineStart);
  // The section FindSection found last and the offset of its first value line.
  std::string foundSection;
  long foundSectionStart = -1;
  [[noreturn]] void GridMissingError(std::string_view name) const;
  // Index of the first of names in the store; none: the error block and 33.
  int32_t FirstPresentGrid(std::initializer_list<std::string_view> names) const;

  // grid geometry of the zone grid
  int32_t ncols = 0;
  int32_t nrows = 0;
  float xllcorner = 0;
  float yllcorner = 0;
  float cellsize = 0;
  float nodata = 0;

  int32_t status = 0;
  std::string controlFileName;  // at most 1200 characters
  std::FILE* controlFile = nullptr;
  std::string line1;  // comment of the last value line
  std::string line2;
  DaysPerMonthTable daysPerMonth = kDaysPerMonth;
  // weighted grid statistics
  GridStatistics statistics;

  FloatMatrix cellWeights = nullptr;  // "RelCellArea" or null (every weight 1)
  const RowExtent* rowExtents = nullptr;  // [1..nrows]
  ZoneSet zoneSet;
  StepDate currentDate;
  StepDate startDate;
  StepDate endDate;
  int64_t endHourIndex = 0;
  gridinfo* gridStore = nullptr;  // [0..500], shared by every object of a run
  int32_t infoInterval = 0;
  ProgressCount progress;  // the steps seen, for the progress lines at infoInterval
  float minToIntEnd = 0;  // minutes from a step's time stamp to the end of its interval
  float hourShift = 0;    // minToIntEnd / 60
};
