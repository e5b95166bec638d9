/*
 * Averages cell values over the zones of a grid and writes one dated text row for every
 * stepsPerRow steps. WriteHeader creates the file; then each step runs BeginStep, the AddCell,
 * AddRow or AddFixed calls, and EndStep. The sums live in the caller's zone records, and EndStep
 * turns them into values in a row buffer. Flush appends that buffer to the file when it is full,
 * and Finish writes the rest and frees the memory. A type of -1 marks a statistic that is off or
 * failed, and the calls of this cycle then leave it alone.
 */
#include "zonalstatistic.h"
#include "StringHelpers.h"

#include <cerrno>
#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdarg>
#include <new>
#include <ostream>

#include "ErrorCode.h"
#include "ParallelRows.h"
#include "Signals.h"

namespace {
constexpr int32_t kOpenFailed = 15;
constexpr int32_t kCloseFailed = 16;
constexpr int64_t kTotalOnlyCapacity = 6553;
// Precision from which values are written in the shortest form.
constexpr int32_t kShortFormPrecision = 99;
// Adding a cell's value to a sum is about a quarter of the work of a cell of
// an ordinary kernel.
constexpr double kSumWork = 0.25;

template <typename T>
void Release(std::vector<T>& v) {
  std::vector<T>().swap(v);
}
}  // namespace

// A failure during set-up is not thrown: error becomes 1 and the object is off. A statcode that
// means off is no failure and leaves error at 0. Zone table, weights and output list are kept as
// pointers and must outlive the statistic.
zonalstatistic::zonalstatistic(int32_t& error, std::ostream& stream, StatisticRecord*, int32_t,
                               FloatMatrix weightGrid, int32_t gridRows, int32_t gridCols,
                               ZoneRecord* zoneTable, int32_t zoneTotal, int32_t statcode,
                               int32_t digits, std::string_view path, int32_t listLength,
                               const int32_t* list)
    : out(&stream) {
  error = 0;
  const DecodedStatcode code = DecodeStatcode(statcode);
  if (code.Off()) {
    type = -1;
    constructed = 1;
    return;
  }
  try {
    weights = weightGrid;
    nrows = gridRows;
    ncols = gridCols;
    type = code.type;
    stepsPerRow = code.stepsPerRow;
    zones = zoneTable;
    zoneCount = zoneTotal;
    precision = digits;
    filePath = path;
    outputList = list;
    // A null list counts as empty, and a length of 12 with 5 zones is cut to 5.
    listCount = list == nullptr ? 0 : std::clamp(listLength, 0, std::max(zoneCount, 0));

    // The search for position j starts at zone index j: the list must give
    // its codes in zone-table order.
    listMap.assign(static_cast<size_t>(listCount) + 1, 0);
    // With zone codes 3, 5, 7 and the list 3, 7, listMap gets 1 and 3. StoreZoneValue counts on
    // the same order, as it compares a zone with the next list entry alone.
    for (int32_t j = 1; j <= listCount; ++j) {
      int32_t found = 0;
      for (int32_t i = j; i <= zoneCount && found == 0; ++i)
        if (static_cast<int32_t>(zones[i].zonenwert) == outputList[j]) found = i;
      if (found == 0) {
        *out << "\n\n ------ error ------\n\n there is a code in the output list which no zone "
                "exists for ("
             << outputList[j] << ")\n";
        throw ErrorCode(1);
      }
      listMap[static_cast<size_t>(j)] = found;
    }

    int64_t m = 0;
    if (type == 1 || type == 3) {
      m = 2;
      valueCount = 2;
      capacity = kTotalOnlyCapacity;
    } else if (type == 2 || type == 4) {
      // Index 0 is unused and the last one is the total: 3 zones take elements 1 to 3 and the
      // total element 4, so m is 5.
      m = int64_t{zoneCount} + 2;
      valueCount = int64_t{zoneCount} + 1;
      capacity = kBufferBytes / ((int64_t{zoneCount} + 1) * 4 + 32);
    } else {
      m = int64_t{listCount} + 2;
      valueCount = int64_t{listCount} + 1;
      capacity = kBufferBytes / ((int64_t{listCount} + 1) * 4 + 32);
    }
    // When not even one row fits into the buffer size, there is still room for one, and every row
    // is then flushed at once.
    capacity = std::max<int64_t>(capacity, 1);

    // The buffer's room is taken now, its rows are made as the steps fill
    // them: a short run touches only the pages of the rows it writes. A row
    // keeps its place in the room, so its values never move.
    rowBuffer.reserve(static_cast<size_t>(capacity) + 1);
    rowBuffer.resize(1);
    rowValues.reserve(static_cast<size_t>(capacity * m));
    rowWidth = m;
    latest.assign(static_cast<size_t>(m), 0.0);
    second.assign(static_cast<size_t>(m), 0.0);
    areaShares.assign(static_cast<size_t>(m), 0.0);
    codes.assign(static_cast<size_t>(m), 0.0);

    for (int32_t i = 0; i <= zoneCount; ++i) {
      zones[i].n = 0;
      zones[i].sx = 0;
      zones[i].RelCellSum = 0;
    }
    if (stepsPerRow >= 2) {
      try {
        const size_t count = static_cast<size_t>(zoneCount) + 1;
        runningN.assign(count, 0.0);
        runningSx.assign(count, 0.0);
        runningWeight.assign(count, 0.0);
      } catch (const std::bad_alloc&) {
        *out << "no free memory in zonalstatistik::zonalstatistik \n";
        throw;
      }
    }
    constructed = 1;
  } catch (...) {
    error = 1;
    constructed = 0;
    type = -1;  // every later call does nothing
    FreeBuffers();
  }
}

// A file is still open here when an exception came between Open and Close. The result of fclose is
// ignored, because a destructor must not throw.
zonalstatistic::~zonalstatistic() {
  if (file != nullptr) std::fclose(file);
}

void zonalstatistic::Open(const char* mode) {
  file = std::fopen(filePath.c_str(), mode);
  if (file == nullptr) {
    const int reason = errno;
    *out << "error opening \n" << filePath << SystemReason(reason) << "\n";
    throw ErrorCode(kOpenFailed);
  }
}

void zonalstatistic::Close() {
  if (file == nullptr) return;
  // A write that failed earlier counts as a failed close: the file is
  // incomplete.
  const bool writeFailed = std::ferror(file) != 0;
  const int rc = std::fclose(file);
  // Cleared before the throw, so that the destructor does not close the file again.
  file = nullptr;
  if (writeFailed || rc != 0) {
    *out << "Fehler beim Schliessen " << filePath << "\n";
    throw ErrorCode(kCloseFailed);
  }
}

// Short texts are formatted in a local array. A longer one is formatted again straight into the
// string: for 300 characters it grows by 301, since vsnprintf also writes a terminating zero, and
// is cut back to 300. A formatting error appends nothing.
void zonalstatistic::AppendFormat(std::string& text, const char* format, ...) {
  char local[256];
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf uses up args, so the second needs its own copy.
  va_copy(again, args);
  const int n = std::vsnprintf(local, sizeof local, format, args);
  va_end(args);
  if (n > 0 && static_cast<size_t>(n) < sizeof local) {
    text.append(local, static_cast<size_t>(n));
  } else if (n > 0) {
    const size_t start = text.size();
    text.resize(start + static_cast<size_t>(n) + 1);
    std::vsnprintf(text.data() + start, static_cast<size_t>(n) + 1, format, again);
    text.resize(start + static_cast<size_t>(n));
  }
  va_end(again);
}

void zonalstatistic::WriteText(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), file);
}

// Writes each buffered row with the columns 1 to valueIndex, as the last row left it. Append mode
// keeps the header and the rows of earlier flushes.
void zonalstatistic::Flush() {
  if (type < 0 || rows == 0) return;
  SignalIgnore();
  *out << "write " << filePath;
  Open("a+");
  for (int64_t r = 1; r <= rows; ++r) {
    const DatedRow& row = rowBuffer[static_cast<size_t>(r)];
    line.clear();
    AppendFormat(line, "%2" PRId64 "\t%2" PRId64 "\t%2" PRId64 "\t%2" PRId64, row.year,
                 row.month, row.day, row.hour);
    for (int64_t k = 1; k <= valueIndex; ++k) {
      if (precision >= kShortFormPrecision)
        AppendFormat(line, "\t%.6g", static_cast<double>(row.values[k]));
      else
        AppendFormat(line, "\t%.*f", precision, static_cast<double>(row.values[k]));
    }
    line.push_back('\n');
    WriteText(line);
  }
  Close();
  *out << "(" << (valueIndex * 4 + 32) * rows << " of " << kBufferBytes << " buffer-bytes)\n";
  SignalInstall();
  // Reached after a successful close only. When Open or Close throws, the rows stay counted, and
  // StartRow may then have to grow past the reserved room.
  rows = 0;
  valueIndex = 0;
}

// A cell of weight 0.5 with value 4 and one of weight 1 with value 1, both above weightThreshold,
// give sx 3 and RelCellSum 1.5, so the mean is 2. Weight 1 is used when there are no weights, the
// cell lies outside the grid or its weight is not above the threshold.
void zonalstatistic::AddCell(int32_t row, int32_t col, int32_t zoneIndex, double value) {
  if (type < 0) return;
  ZoneRecord& z = zones[zoneIndex];
  double w = 1.0;
  if (weights != nullptr && row >= 1 && row <= nrows && col >= 1 && col <= ncols) {
    const float cell = weights[row][col];
    if (cell > weightThreshold) w = cell;
  }
  // fixed cells have their counts and weights entered already
  if (fixedCells == nullptr) {
    z.n += 1;
    z.RelCellSum += w;
  }
  z.sx += w * value;
}

// A run of columns in the same zone is summed in locals and stored once: the
// same additions in the same order, without a store and reload per cell.
void zonalstatistic::AddRow(int32_t row, int32_t first, int32_t last, const int32_t* zoneIndex,
                            const float* values) {
  if (type < 0) return;
  if (fixedCells != nullptr) {
    for (int32_t col = first; col <= last; ++col)
      if (zoneIndex[col] >= 0) AddCell(row, col, zoneIndex[col], static_cast<double>(values[col]));
    return;
  }
  const float* rowWeights = weights != nullptr && row >= 1 && row <= nrows ? weights[row] : nullptr;
  int32_t col = first;
  while (col <= last) {
    const int32_t index = zoneIndex[col];
    if (index < 0) {
      ++col;
      continue;
    }
    // The locals start from the stored sums, so a zone that comes up again later in the row
    // continues where its last run ended.
    ZoneRecord& z = zones[index];
    double n = z.n;
    double weightSum = z.RelCellSum;
    double sx = z.sx;
    for (; col <= last && zoneIndex[col] == index; ++col) {
      n += 1;
      double w = 1.0;
      if (rowWeights != nullptr && col >= 1 && col <= ncols) {
        const float cell = rowWeights[col];
        if (cell > weightThreshold) w = cell;
      }
      weightSum += w;
      sx += w * static_cast<double>(values[col]);
    }
    z.n = n;
    z.RelCellSum = weightSum;
    z.sx = sx;
  }
}

// Counts the step for EndStep and clears the sums. With fixed cells, n and the weight are put back
// each time, because EndStep adds those of earlier steps to them for mean types.
void zonalstatistic::BeginStep() {
  if (type < 0) return;
  ++stepCounter;
  if (fixedCells != nullptr) {
    for (int32_t i = 0; i <= zoneCount; ++i) {
      zones[i].n = fixedCells->Count(i);
      zones[i].sx = 0;
      zones[i].RelCellSum = fixedCells->WeightSum(i);
    }
    return;
  }
  for (int32_t i = 0; i <= zoneCount; ++i) {
    zones[i].n = 0;
    zones[i].sx = 0;
    zones[i].RelCellSum = 0;
  }
}

// The precomputed counts and weight sums replace those of AddCell, which holds just for the same
// weights, grid size and zone count; a difference in these is refused. The address is kept, so
// cells must outlive its use here.
void zonalstatistic::FixCells(const ZoneCells& cells) {
  if (type < 0) return;
  if (!cells.Built() || cells.Weights() != weights || cells.Rows() != nrows ||
      cells.Columns() != ncols || cells.ZoneCount() != zoneCount)
    throw ErrorCode(errcode::OtherException);
  fixedCells = &cells;
  for (int32_t i = 0; i <= zoneCount; ++i) {
    zones[i].n = cells.Count(i);
    zones[i].RelCellSum = cells.WeightSum(i);
  }
}

// Null and switched-off statistics are skipped together with their source, so tables and on stay
// parallel. One bound to other cells is refused, as its preset counts would not belong to these
// sums.
zonalstatistic::FixedRows::FixedRows(const ZoneCells& fixed, zonalstatistic* const* statistics,
                                     const ZoneCells::Source* sources, int32_t n)
    : cells(&fixed) {
  // Eight statistics side by side keep one core busiest; with more threads
  // than that takes, pairs give more tasks.
  const int32_t threads = parallelrows::LoopThreads();
  groupSize = threads > 1 ? 2 : 8;
  tables.reserve(static_cast<size_t>(std::max(n, 0)));
  on.reserve(tables.capacity());
  for (int32_t k = 0; k < n; ++k) {
    zonalstatistic* s = statistics[k];
    if (s == nullptr || s->type < 0) continue;
    if (s->fixedCells != &fixed) throw ErrorCode(errcode::OtherException);
    tables.push_back(s->zones);
    on.push_back(sources[k]);
  }
}

// Rounded up: 5 tables in groups of 2 make 3 groups, and the last group then gets 5 - 4 = 1 table.
int32_t zonalstatistic::FixedRows::Groups() const {
  return (static_cast<int32_t>(tables.size()) + groupSize - 1) / groupSize;
}

void zonalstatistic::FixedRows::operator()(int32_t group, int32_t first, int32_t last) const {
  const auto count = static_cast<int32_t>(tables.size());
  const int32_t from = group * groupSize;
  cells->AddSumsOfRows(tables.data() + from, on.data() + from, std::min(groupSize, count - from),
                       first, last);
}

// Adds one step's values to several statistics, after their BeginStep and before their EndStep;
// each must have been bound to these cells by FixCells. A group covers all rows but has its own
// slice of the tables, so groups can run side by side.
void zonalstatistic::AddFixed(const ZoneCells& cells, zonalstatistic* const* statistics,
                              const ZoneCells::Source* sources, int32_t n) {
  const FixedRows sums(cells, statistics, sources, n);
  const int32_t groups = sums.Groups();
  const double work = static_cast<double>(cells.CellCount()) * sums.Statistics();
  ParallelRows(
      groups, [&](int32_t g) { sums(g - 1, 1, cells.Rows()); },
      groups > 1 && parallelrows::WorthATeam(work * kSumWork));
}

int32_t zonalstatistic::ZoneColumnCount() const {
  switch (Columns()) {
    case StatColumns::AllZones:
      return zoneCount;
    case StatColumns::ListZones:
      return listCount;
    case StatColumns::TotalOnly:
      break;
  }
  return 0;
}

int32_t zonalstatistic::ZoneOfColumn(int32_t j) const {
  return Columns() == StatColumns::ListZones ? listMap[static_cast<size_t>(j)] : j;
}

// Rows are made on first use and used again after a flush, which resets rows but keeps rowBuffer.
// The values of row r start at element (r - 1) * rowWidth: with a width of 5, row 3 starts at 10.
// Old values are not cleared, so the caller must store each column.
DatedRow& zonalstatistic::StartRow(int64_t year, int64_t month, int64_t day, int64_t hour) {
  ++rows;
  if (static_cast<size_t>(rows) >= rowBuffer.size()) {
    const float* const room = rowValues.data();
    rowValues.resize(static_cast<size_t>(rows * rowWidth), 0.0f);
    rowBuffer.push_back(DatedRow{});
    // Within the room nothing moves; beyond it every row is pointed anew.
    const int64_t from = rowValues.data() == room ? rows : 1;
    for (int64_t r = from; r <= rows; ++r)
      rowBuffer[static_cast<size_t>(r)].values = rowValues.data() + (r - 1) * rowWidth;
  }
  DatedRow& row = rowBuffer[static_cast<size_t>(rows)];
  row.year = year;
  row.month = month;
  row.day = day;
  row.hour = hour;
  lastYear = year;
  lastMonth = month;
  lastDay = day;
  lastHour = hour;
  valueIndex = 0;
  return row;
}

// Must be called with rising zone index after StartRow. With a list, a zone is stored when its
// code equals the next list entry: for codes 3, 5, 7 and the list 3, 7, zone 2 is dropped and zone
// 3 goes to column 2. Total-only output stores nothing here.
void zonalstatistic::StoreZoneValue(DatedRow& row, int32_t i, double value) {
  const StatColumns columns = Columns();
  if (columns == StatColumns::AllZones) {
    valueIndex = i;
  } else if (columns == StatColumns::ListZones && valueIndex < listCount &&
             static_cast<int32_t>(zones[i].zonenwert) ==
                 outputList[static_cast<size_t>(valueIndex) + 1]) {
    ++valueIndex;
  } else {
    return;
  }
  row.values[valueIndex] = static_cast<float>(value);
  latest[static_cast<size_t>(valueIndex)] = value;
}

void zonalstatistic::EndStep(int64_t year, int64_t month, int64_t day, int64_t hour) {
  if (type < 0) return;
  const bool running = stepsPerRow > 1;
  const bool mean = MeanType();
  // A mean type also collects counts and weights of the earlier steps. A summing type keeps those
  // of the current step, so with equal weights its result is the sum of the step means.
  if (running) {
    for (int32_t i = 0; i <= zoneCount; ++i) {
      const auto k = static_cast<size_t>(i);
      zones[i].sx += runningSx[k];
      if (mean) {
        zones[i].n += runningN[k];
        zones[i].RelCellSum += runningWeight[k];
      }
    }
  }
  const bool complete = stepCounter == stepsPerRow;
  DatedRow* row = complete ? &StartRow(year, month, day, hour) : nullptr;

  double total = 0;
  for (int32_t i = 1; i <= zoneCount; ++i) {
    const ZoneRecord& z = zones[i];
    const double zoneMean = z.n > 0 ? z.sx / z.RelCellSum : 0.0;
    // rel weights the zone within the total: shares of 0.25 and 0.75 with means of 4 and 8 give 1
    // + 6 = 7. A zone without cells adds 0.
    total += zoneMean * z.rel;
    if (complete) StoreZoneValue(*row, i, zoneMean);
  }

  if (running) {
    for (int32_t i = 0; i <= zoneCount; ++i) {
      const auto k = static_cast<size_t>(i);
      runningN[k] = zones[i].n;
      runningSx[k] = zones[i].sx;
      runningWeight[k] = zones[i].RelCellSum;
    }
  }
  if (!complete) return;
  // valueIndex stands at the last zone column, or at 0 for total-only output, so the total goes
  // into the column after it.
  ++valueIndex;
  row->values[valueIndex] = static_cast<float>(total);
  latest[static_cast<size_t>(valueIndex)] = total;
  if (running) {
    std::fill(runningN.begin(), runningN.end(), 0.0);
    std::fill(runningSx.begin(), runningSx.end(), 0.0);
    std::fill(runningWeight.begin(), runningWeight.end(), 0.0);
  }
  stepCounter = 0;
  if (rows >= capacity) Flush();
}

// A null latest marks a free entry, and the search begins at first. Without a registry or a free
// entry the answer is -1, and the callers still write their file.
int32_t zonalstatistic::Register(StatisticRecord* registry, int32_t registryCapacity,
                                 int32_t first, const StatisticRecord& record) {
  if (registry == nullptr) return -1;
  for (int32_t i = std::max(first, 0); i < registryCapacity; ++i) {
    if (registry[i].latest == nullptr) {
      registry[i] = record;
      return i;
    }
  }
  return -1;
}

// Mode w empties an existing file, so this has to come before the first Flush. The file stays open
// for the caller's header lines. key is set before registering, because the record takes its
// address; key and the arrays must not be reallocated while the registry is in use.
int32_t zonalstatistic::CreateFileAndRegister(std::string_view title, std::string_view module,
                                              StatisticRecord* registry,
                                              int32_t registryCapacity) {
  SignalIgnore();
  Open("w");
  key.assign(title);
  key.append("_submodel:");
  key.append(module);
  return Register(registry, registryCapacity, 0,
                  StatisticRecord{lastYear, lastMonth, lastDay, lastHour, valueCount,
                                  latest.data(), second.data(), areaShares.data(), key.c_str(),
                                  codes.data()});
}

int32_t zonalstatistic::WriteHeader(std::string_view title, std::string_view module,
                                    StatisticRecord* registry, int32_t registryCapacity) {
  if (type < 0) return -1;
  const int32_t index = CreateFileAndRegister(title, module, registry, registryCapacity);

  const int32_t columns = ZoneColumnCount();
  line.assign("YY\tMM\tDD\tHH");
  for (int32_t j = 1; j <= columns; ++j) {
    const ZoneRecord& z = zones[ZoneOfColumn(j)];
    AppendFormat(line, "\t\"%.0lf\"", z.zonenwert);
    const auto k = static_cast<size_t>(j);
    latest[k] = 0;
    second[k] = 0;
    codes[k] = static_cast<int32_t>(z.zonenwert);
  }
  line.append("\ttot_average\n");
  WriteText(line);

  line.assign(key);
  line.push_back('\n');
  WriteText(line);

  line.assign("--\t--\t--\t--");
  for (int32_t j = 1; j <= columns; ++j) {
    const ZoneRecord& z = zones[ZoneOfColumn(j)];
    AppendFormat(line, "\t%.7lf", z.rel);
    areaShares[static_cast<size_t>(j)] = z.rel;
  }
  line.append("\t1.0000\n");
  WriteText(line);

  const auto t = static_cast<size_t>(columns) + 1;
  latest[t] = 0;
  second[t] = 0;
  codes[t] = 0;
  areaShares[t] = 1.0;
  Close();
  SignalDefault();
  return index;
}

void zonalstatistic::FreeBuffers() {
  Release(rowBuffer);
  Release(rowValues);
  Release(latest);
  Release(second);
  Release(areaShares);
  Release(codes);
  Release(listMap);
  Release(runningN);
  Release(runningSx);
  Release(runningWeight);
  key.clear();
  key.shrink_to_fit();
}

namespace {
// One switch for all statistics of the process; atomic, so another thread may set it.
std::atomic<bool> dropUnwritten{false};
}  // namespace

void zonalstatistic::DropUnwrittenRows(bool on) { dropUnwritten = on; }

// Turns the statistic off, so a second call does nothing. Sums of a row whose steps are not
// complete are not in the buffer and are not written. Registry records point into the freed arrays
// and must not be read afterwards.
void zonalstatistic::Finish() {
  if (type < 0) return;
  if (rows > 0 && constructed != 0 && !dropUnwritten) Flush();
  FreeBuffers();
  type = -1;
}
