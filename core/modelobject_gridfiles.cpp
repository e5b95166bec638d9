// Grid files of modelobject: binary and ASCII grids read, binary grids
// written with their statistics, layered grids read and written.
#include <cctype>
#include <cerrno>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <ostream>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

#include "AsciiFloatReader.h"
#include "HoleSource.h"
#include "StringHelpers.h"
#include "Signals.h"
#include "modelobject.h"
#include "StepEnds.h"

namespace {
constexpr int kOpenRetries = 5;
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
// A fuzzer names missing files all the time; the retries stay, the waits go.
constexpr auto kRetryWait = std::chrono::milliseconds(0);
#else
constexpr auto kRetryWait = std::chrono::milliseconds(200);
#endif
constexpr int32_t kMaxHoleDistance = 10;
constexpr size_t kStreamBuffer = size_t{1} << 18;  // bytes

// Column (1-based) of the first value of a row that is nan or infinite, or
// 0. Such a value would spread through every formula that reads the grid.
int32_t FirstNonFinite(const float* row, int32_t count) {
  for (int32_t j = 0; j < count; ++j)
    if (!std::isfinite(row[j])) return j + 1;
  return 0;
}

// Whether the file's next word, after white space, is longer than a number
// of a grid may be; the file is left where it stood. The scanner's "%f"
// would otherwise hold all of it, however long.
bool NextWordTooLong(std::FILE* f) {
  const long at = std::ftell(f);
  if (at < 0) return false;
  int c;
  while ((c = std::getc(f)) != EOF && std::isspace(c)) {
  }
  size_t length = 0;
  for (; c != EOF && !std::isspace(c) && length <= kMaxNumberText; c = std::getc(f)) ++length;
  std::fseek(f, at, SEEK_SET);
  return length > kMaxNumberText;
}

// Names in the geometry table are cut to their last 35 characters.
std::string_view Tail35(std::string_view name) {
  return name.size() > 35 ? name.substr(name.size() - 35) : name;
}

// A FloatMatrix freed by its owner when the scope ends, also on a failure.
class ScopedMatrix {
 public:
  ScopedMatrix(memory_handling& memory, int32_t rowCount, int32_t colCount)
      : owner(memory), rows(rowCount), cols(colCount),
        matrix(memory.NewMatrix(1, rowCount, 1, colCount)) {}
  ~ScopedMatrix() { owner.FreeMatrix(matrix, 1, rows, 1, cols); }
  ScopedMatrix(const ScopedMatrix&) = delete;
  ScopedMatrix& operator=(const ScopedMatrix&) = delete;
  FloatMatrix get() const { return matrix; }

 private:
  memory_handling& owner;
  int32_t rows, cols;
  FloatMatrix matrix;
};

// Bytes of an open file, or -1; leaves the position at the start.
long FileSize(std::FILE* f) {
  if (std::fseek(f, 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(f);
  std::rewind(f);
  return size;
}
}  // namespace

CFile modelobject::OpenGridForReading(const std::string& path) {
  CFile file(path, "rb", kStreamBuffer);
  for (int retriesLeft = kOpenRetries; !file && retriesLeft > 0; --retriesLeft) {
    const int reason = errno;
    *out << "error opening " << path << SystemReason(reason)
         << ". Will try again in 200ms... (retriesleft = " << retriesLeft << ")"
         << std::endl;  // seen before the wait
    std::this_thread::sleep_for(kRetryWait);
    file = CFile(path, "rb", kStreamBuffer);
  }
  if (!file) {
    const int reason = errno;
    *out << "still error opening " << path << SystemReason(reason) << " - no retry.\n";
    throw ErrorCode(errcode::GridOpenRetried);
  }
  return file;
}

// Floors are compared as doubles: the same answer as comparing them as
// integers, and defined for whatever a corrupt header holds.
bool modelobject::FitsGeometry(const GridHeader& file, float rawX, float rawY) const {
  // The floors alone would accept a grid shifted by many cells when cells
  // are smaller than one unit.
  const double halfCell = 0.5 * cellsize;
  const auto shifted = [halfCell](float fileCorner, float modelCorner) {
    const double diff = std::fabs(static_cast<double>(fileCorner) - modelCorner);
    return diff > 0 && diff >= halfCell;
  };
  return std::floor(file.ncols) == static_cast<float>(ncols) &&
         std::floor(file.nrows) == static_cast<float>(nrows) &&
         std::floor(xllcorner) == file.xllcorner && std::floor(yllcorner) == file.yllcorner &&
         !shifted(rawX, xllcorner) && !shifted(rawY, yllcorner) && cellsize == file.cellsize &&
         !(file.nodata > nodata);
}

void modelobject::PrintGeometryTable(const std::string& path, const GridHeader& file,
                                     std::string_view headLineEnd) const {
  const std::string zoneGrid = gridStore != nullptr ? gridStore[1].fileName : std::string();
  *out << path << " has not the specified grid measures (in " << objectName << headLineEnd
       << Tail35(zoneGrid) << ' ' << Tail35(path) << '\n'
       << ncols << ' ' << file.ncols << '\n'
       << nrows << ' ' << file.nrows << '\n'
       << xllcorner << ' ' << file.xllcorner << '\n'
       << yllcorner << ' ' << file.yllcorner << '\n'
       << cellsize << ' ' << file.cellsize << '\n'
       << nodata << ' ' << file.nodata << '\n';
}

void modelobject::ReadGrid(const std::string& path, FloatMatrix& grid, int32_t fillcode,
                           bool allocate, bool verbose) {
  SignalIgnore();
  CFile file = OpenGridForReading(path);
  std::FILE* f = file.get();
  // The binary header is read first; its first four bytes tell an ASCII
  // grid, which is then read from the start.
  GridHeader h{};
  const size_t headerFloats = std::fread(&h, sizeof(float), 12, f);
  const bool ascii = headerFloats >= 1 && std::memcmp(&h, "ncol", 4) == 0;
  if (verbose) *out << "reading " << path << " for " << objectName << "...\n";

  if (ascii) {
    std::rewind(f);
    h = GridHeader{};
    for (float* item : {&h.ncols, &h.nrows, &h.xllcorner, &h.yllcorner, &h.cellsize, &h.nodata}) {
      const bool word = std::fscanf(f, "%*s") != EOF;
      if (word && NextWordTooLong(f)) {
        *out << "error reading " << path << ": a number of the header is longer than "
             << kMaxNumberText << " characters\n";
        throw ErrorCode(errcode::GridRead);
      }
      if (!word || std::fscanf(f, "%f", item) != 1) {
        *out << "error reading " << path << " \n";
        throw ErrorCode(errcode::GridRead);
      }
    }
  } else if (headerFloats != 12) {
    *out << "error reading " << path << "\n";
    throw ErrorCode(errcode::GridRead);
  }
  const float rawX = h.xllcorner;
  const float rawY = h.yllcorner;
  h.xllcorner = std::floor(h.xllcorner);
  h.yllcorner = std::floor(h.yllcorner);
  gridHeader = h;

  if (!FitsGeometry(h, rawX, rawY)) {
    PrintGeometryTable(path, h, ")!\n");
    if (!file.Close()) {
      *out << "error closing grid " << path << "\n";
      throw ErrorCode(errcode::GridCloseRead);
    }
    throw ErrorCode(errcode::GridGeometry);
  }
  if (allocate) {
    // Every cell is read below, or the grid is freed again.
    grid = NewMatrixUnwritten(1, nrows, 1, ncols);
  } else if (grid == nullptr) {
    *out << "error reading grid " << path
         << " no memory allocated (pointer given to function is NULL)";
    throw ErrorCode(errcode::GridRead);
  }

  // A grid this call allocated is freed again when its cells cannot be
  // read: the caller holds nothing on failure.
  try {
    std::optional<AsciiFloatReader> text;
    const bool plain = ascii && ReadPlainAsciiGrid(f, nrows, ncols, grid);
    if (ascii && !plain) text.emplace(f);
    // A grid read in pieces is whole, and each of its plain decimals is a
    // finite value: nothing is left to read or look at.
    for (int32_t i = 1; !plain && i <= nrows; ++i) {
      if (!ascii) {
        if (std::fread(&grid[i][1], sizeof(float), static_cast<size_t>(ncols), f) !=
            static_cast<size_t>(ncols)) {
          *out << "error reading grid " << path << "\n";
          throw ErrorCode(errcode::GridRead);
        }
      } else if (!plain) {
        for (int32_t j = 1; j <= ncols; ++j) {
          if (!text->Next(grid[i][j])) {
            *out << "error reading grid " << path << " in ASCII-Format in row " << i << ", col "
                 << j;
            if (text->TooLong())
              *out << ": the number is longer than " << kMaxNumberText << " characters";
            *out << "\n";
            throw ErrorCode(errcode::GridRead);
          }
        }
      }
      if (const int32_t j = FirstNonFinite(&grid[i][1], ncols); j != 0) {
        *out << "error reading grid " << path << " in row " << i << ", col " << j << ": "
             << grid[i][j] << " is not a finite value\n";
        throw ErrorCode(errcode::GridRead);
      }
    }
  } catch (const ErrorCode&) {
    if (allocate) {
      FreeMatrix(grid, 1, nrows, 1, ncols);
      grid = nullptr;
    }
    throw;
  }
  if (!file.Close()) {
    *out << "error closing grid " << path << "\n";
    throw ErrorCode(errcode::GridCloseRead);
  }
  if (fillcode == 1) FillHoles(path, grid, h.nodata, verbose);
  SignalDefault();
}

void modelobject::RequireStateRange(FloatMatrix grid, std::string_view name,
                                    const std::string& path, float low, float high) const {
  constexpr float kMargin = 1e-5f;
  const FloatMatrix zones = gridStore[1].data;
  for (int32_t i = 1; i <= nrows; ++i)
    for (int32_t j = 1; j <= ncols; ++j) {
      const float v = grid[i][j];
      if (!(zones[i][j] > nodata) || v == nodata) continue;
      if (v >= low - kMargin && v <= high + kMargin) continue;
      *out << "error in " << name << " read from " << path << ": the value " << v << " in row "
           << i << ", col " << j;
      if (high == std::numeric_limits<float>::max())
        *out << " is below " << low << "\n";
      else
        *out << " is outside " << low << ".." << high << "\n";
      throw ErrorCode(errcode::StoredState);
    }
}

// Fills every nodata cell inside the domain (zone grid, entry 1) with the
// value of the first source that FindHoleSource meets. Sources are taken
// from the grid as read, fills go into a copy, so a filled value never
// serves as a source.
void modelobject::FillHoles(const std::string& path, FloatMatrix grid, float fileNodata,
                            bool verbose) {
  if (verbose) *out << "... " << path << " checking nodata values and replace\n";
  CFile log("modell.log", "a");
  if (!log) {
    const int reason = errno;
    *out << "error opening log file modell.log" << SystemReason(reason) << "\n";
    throw ErrorCode(errcode::LogFile);
  }
  const ScopedMatrix work(*this, nrows, ncols);
  const FloatMatrix filled = work.get();
  const FloatMatrix zones = gridStore[1].data;

  for (int32_t i = 1; i <= nrows; ++i) {
    for (int32_t j = 1; j <= ncols; ++j) {
      if (grid[i][j] == fileNodata) grid[i][j] = nodata;
      filled[i][j] = grid[i][j];
    }
  }
  long holes = 0;
  for (int32_t i = 1; i <= nrows; ++i) {
    for (int32_t j = 1; j <= ncols; ++j) {
      if (grid[i][j] != nodata) {
        if (zones[i][j] == nodata) filled[i][j] = nodata;
        continue;
      }
      if (zones[i][j] == nodata) continue;
      const HoleSource source = FindHoleSource(grid, nrows, ncols, i, j, nodata, kMaxHoleDistance);
      if (!source.found) {
        *out << "In " << path << " is a too big hole at x/y = " << j << "/" << i << "\n!\n";
        std::fprintf(log.get(), "In %s is a too big hole at x/y = %d/%d\n!\n", path.c_str(), j, i);
        throw ErrorCode(errcode::GridHole);
      }
      filled[i][j] = grid[source.row][source.col];
      std::fprintf(log.get(), "y: %d x: %d  in %s %f replaced by %f!\n", i, j, path.c_str(),
                   static_cast<double>(nodata), static_cast<double>(filled[i][j]));
      ++holes;
    }
  }
  if (holes > 0) {
    std::fprintf(log.get(), "in %s: %ld nodata values replaced!\n\n", path.c_str(), holes);
    for (int32_t i = 1; i <= nrows; ++i)
      std::copy(filled[i] + 1, filled[i] + ncols + 1, grid[i] + 1);
  }
}

int32_t modelobject::ReadStackGrid(const std::string& path, FloatMatrix3D& grid) {
  SignalIgnore();
  CFile file(path, "rb", kStreamBuffer);
  if (!file) {
    const int reason = errno;
    *out << "error opening " << path << SystemReason(reason);
    throw ErrorCode(errcode::GridOpen);
  }
  std::FILE* f = file.get();
  *out << "reading " << path << " for " << objectName << "...\n";
  const long fileBytes = FileSize(f);
  GridHeader h{};
  if (std::fread(&h, sizeof(float), 12, f) != 12) {
    *out << "error reading from " << path;
    throw ErrorCode(errcode::GridRead);
  }
  gridHeader = h;
  const bool fits = std::floor(h.ncols) == static_cast<float>(ncols) &&
                    std::floor(h.nrows) == static_cast<float>(nrows) &&
                    h.xllcorner == xllcorner && h.yllcorner == yllcorner &&
                    h.cellsize == cellsize && h.nodata == nodata;
  if (!fits) {
    PrintGeometryTable(path, h, ")\n");
    if (!file.Close()) {
      *out << "erro closing grid grid " << path << "\n";
      throw ErrorCode(errcode::GridCloseRead);
    }
    throw ErrorCode(errcode::GridGeometry);
  }
  // A corrupt layer count must not turn into a huge allocation: the file
  // has to hold every layer of every cell.
  const double topValue = std::floor(h.stddev);
  const double cells = static_cast<double>(nrows) * ncols;
  if (!(topValue >= 0 && topValue < INT32_MAX) ||
      (topValue + 1) * cells * sizeof(float) > static_cast<double>(fileBytes - kGridHeaderBytes)) {
    *out << "error reading from " << path;
    throw ErrorCode(errcode::GridRead);
  }
  const auto top = static_cast<int32_t>(topValue);
  grid = NewMatrix3D(1, nrows, 1, ncols, top);

  const auto layers = static_cast<size_t>(top) + 1;
  std::vector<float> row(static_cast<size_t>(ncols) * layers);
  for (int32_t i = 1; i <= nrows; ++i) {
    const size_t got = std::fread(row.data(), sizeof(float), row.size(), f);
    const auto complete = static_cast<int32_t>(got / layers);
    for (int32_t j = 1; j <= complete; ++j)
      std::memcpy(grid[i][j], &row[static_cast<size_t>(j - 1) * layers], layers * sizeof(float));
    if (got != row.size()) {
      *out << "error reading grid " << path << "at row " << i << ", column " << complete + 1
           << "\n";
      throw ErrorCode(errcode::GridRead);
    }
    if (const int32_t k = FirstNonFinite(row.data(), static_cast<int32_t>(row.size())); k != 0) {
      const auto cell = static_cast<size_t>(k - 1);
      *out << "error reading grid " << path << " at row " << i << ", column "
           << cell / layers + 1 << ", layer " << cell % layers << ": " << row[cell]
           << " is not a finite value\n";
      throw ErrorCode(errcode::GridRead);
    }
  }
  if (!file.Close()) {
    *out << "error closing grid " << path;
    throw ErrorCode(errcode::GridCloseRead);
  }
  SignalDefault();
  return top;
}

GridHeader modelobject::GeometryHeader() const {
  GridHeader h{};
  h.ncols = static_cast<float>(ncols);
  h.nrows = static_cast<float>(nrows);
  h.xllcorner = xllcorner;
  h.yllcorner = yllcorner;
  h.cellsize = cellsize;
  h.nodata = nodata;
  return h;
}

bool modelobject::IsStateGridFile(const std::string& path) const {
  if (gridStore == nullptr) return false;
  for (int32_t k = 1; k < kGridStoreLimit; ++k) {
    const gridinfo& g = gridStore[k];
    if (!g.internalName.empty() && g.stateGrid && g.fileName == path) return true;
  }
  return false;
}

CFile modelobject::CreateGrid(std::ostream& messages, const std::string& path,
                              const GridHeader& header, std::string_view lineEnd) const {
  // At the run's end no grid may be left part written: a state grid is
  // replaced whole, any other is removed when its write fails.
  const bool atRunEnd = StepEnds::At(currentDate, hourShift, endHourIndex).run;
  CFile file = !atRunEnd || !CFile::ReplacedWhole(path) ? CFile::WrittenAnew(path, kStreamBuffer)
               : IsStateGridFile(path) ? CFile::WrittenWhole(path, kStreamBuffer)
                                       : CFile::WrittenAnewOrRemoved(path, kStreamBuffer);
  if (!file) {
    const int reason = errno;
    messages << "error opening " << path << SystemReason(reason) << lineEnd;
    throw ErrorCode(errcode::GridOpen);
  }
  if (std::fwrite(&header, sizeof(float), 12, file.get()) != 12)
    WriteErrorTo(messages, path, errcode::ShortWrite, errno);
  return file;
}

template <typename T>
void modelobject::WriteRows(const std::string& path, T** grid, bool extentsOnly) {
  SignalIgnore();
  DueGrid due{path};
  if constexpr (std::is_same_v<T, float>) {
    due.values = grid;
    due.extentsOnly = extentsOnly;
  } else {
    due.doubles = grid;
  }
  GridWrite result;
  result.messages = out;
  WriteGridsTo({&due, 1}, {&result, 1});
  if (result.code != 0) throw ErrorCode(result.code);
  gridHeader = result.header;
  statistics = result.statistics;
  SignalInstall();
}

// Each row of each file is masked to its extent (a whole float row in
// place and written as it is, doubles and the extents' columns through a
// float row), the statistics of all the files' rows gathered in one pass,
// and the rows written whole; each header's statistics are completed by
// one seek. Touches nothing of the object but the grids: groups go side
// by side.
void modelobject::WriteGridsTo(std::span<const DueGrid> due, std::span<GridWrite> results) const {
  const auto n = static_cast<int32_t>(due.size());
  const auto cols = static_cast<size_t>(ncols);
  struct File {
    CFile file;
    std::string_view lineEnd;
    bool whole = false;  // a float grid masked in place
  };
  File files[kGridsSideBySide];
  GridStatistics stats[kGridsSideBySide];
  GridStatistics* statsOf[kGridsSideBySide];
  const GridHeader geometry = GeometryHeader();
  std::vector<float> converted(cols * static_cast<size_t>(n));
  // A file that fails keeps its message and code, and its stream goes
  // (removed at the run's end, as a failed write leaves it).
  const auto fail = [&](int32_t k, const ErrorCode& e) {
    results[static_cast<size_t>(k)].code = e.value;
    files[k].file = CFile();
  };
  const auto writing = [&](int32_t k) { return results[static_cast<size_t>(k)].code == 0; };
  for (int32_t k = 0; k < n; ++k) {
    const DueGrid& d = due[static_cast<size_t>(k)];
    File& f = files[k];
    f.lineEnd = d.values != nullptr ? "\n" : "";
    f.whole = d.values != nullptr && !d.extentsOnly;
    stats[k] = GridStatistics(nodata);
    statsOf[k] = &stats[k];
    results[static_cast<size_t>(k)].code = 0;
    try {
      f.file = CreateGrid(*results[static_cast<size_t>(k)].messages, d.path, geometry, f.lineEnd);
    } catch (const ErrorCode& e) {
      fail(k, e);
    }
  }

  const float* rows[kGridsSideBySide];
  for (int32_t i = 1; i <= nrows; ++i) {
    const RowExtent extent = rowExtents[i];
    // A grid may hold the columns of the extent alone (the sums, the
    // extremes): only they are read, the others are written as nodata.
    const int32_t first = extent.last > 0 ? std::max(extent.first, 1) : ncols + 1;
    const int32_t last = extent.last > 0 ? std::min(extent.last, ncols) : ncols;
    for (int32_t k = 0; k < n; ++k) {
      const DueGrid& d = due[static_cast<size_t>(k)];
      if (!writing(k)) {
        rows[k] = converted.data() - 1;  // a lane whose sums are dropped
        continue;
      }
      if (files[k].whole) {
        float* const row = d.values[i];
        std::fill(row + 1, row + first, nodata);
        std::fill(row + last + 1, row + ncols + 1, nodata);
        rows[k] = row;
        continue;
      }
      float* const to = converted.data() + cols * static_cast<size_t>(k) - 1;
      std::fill(to + 1, to + first, nodata);
      if (d.values != nullptr) {
        const float* const from = d.values[i];
        std::copy(from + first, from + last + 1, to + first);
      } else {
        const double* const from = d.doubles[i];
        for (int32_t j = first; j <= last; ++j) to[j] = static_cast<float>(from[j]);
      }
      std::fill(to + last + 1, to + ncols + 1, nodata);
      rows[k] = to;
    }
    if (extent.last > 0) {
      // A row whose weights are all 1 takes the statistics without them.
      const float* weights = cellWeights != nullptr ? cellWeights[i] : nullptr;
      if (weights != nullptr) {
        int32_t other = 0;
        for (int32_t j = first; j <= last; ++j) other |= static_cast<int32_t>(weights[j] != 1.0f);
        if (other == 0) weights = nullptr;
      }
      AddRowsSideBySide(statsOf, rows, n, weights, first, last);
    }
    for (int32_t k = 0; k < n; ++k) {
      if (!writing(k)) continue;
      if (std::fwrite(rows[k] + 1, sizeof(float), cols, files[k].file.get()) == cols) continue;
      try {
        WriteErrorTo(*results[static_cast<size_t>(k)].messages, due[static_cast<size_t>(k)].path,
                     errcode::ShortWrite, errno);
      } catch (const ErrorCode& e) {
        fail(k, e);
      }
    }
  }

  for (int32_t k = 0; k < n; ++k) {
    if (!writing(k)) continue;
    GridWrite& result = results[static_cast<size_t>(k)];
    const std::string& path = due[static_cast<size_t>(k)].path;
    std::FILE* const f = files[k].file.get();
    GridHeader h = geometry;
    const GridStats s = stats[k].Get();
    h.count = s.count;
    h.minimum = s.minimum;
    h.maximum = s.maximum;
    h.sum = s.sum;
    h.mean = s.mean;
    h.stddev = s.stddev;
    try {
      const long end = std::ftell(f);
      if (std::fseek(f, kGridStatsOffset, SEEK_SET) != 0 ||
          std::fwrite(&h.count, sizeof(float), 6, f) != 6)
        WriteErrorTo(*result.messages, path, errcode::ShortWrite, errno);
      if (!files[k].file.EndAt(end) || !files[k].file.Close()) {
        const int reason = errno;
        *result.messages << "error closing " << path << SystemReason(reason) << files[k].lineEnd;
        throw ErrorCode(errcode::GridCloseWrite);
      }
    } catch (const ErrorCode& e) {
      fail(k, e);
      continue;
    }
    result.header = h;
    result.statistics = stats[k];
  }
}

// The writers of the output passes write their files from the grid-output
// source as well.
template void modelobject::WriteRows<float>(const std::string&, float**, bool);

void modelobject::WriteGrid(const std::string& path, FloatMatrix grid) {
  WriteRows(path, grid);
}

void modelobject::WriteGrids(std::span<const NamedGrid> grids) {
  std::vector<DueGrid> due;
  due.reserve(grids.size());
  for (const NamedGrid& g : grids) due.push_back(DueGrid{g.path, g.grid});
  WriteDueGrids(due);
}

void modelobject::WriteDoubleGrid(const std::string& path, DoubleMatrix grid) {
  WriteRows(path, grid);
}

void modelobject::WriteStackGrid(const std::string& path, FloatMatrix3D grid, int32_t top) {
  SignalIgnore();
  GridHeader h = GeometryHeader();
  h.stddev = static_cast<float>(top);
  CFile file = CreateGrid(*out, path, h, "");
  std::FILE* f = file.get();

  const auto layers = static_cast<size_t>(std::max(top + 1, 0));
  std::vector<float> row(static_cast<size_t>(ncols) * layers);
  for (int32_t i = 1; i <= nrows; ++i) {
    for (int32_t j = 1; j <= ncols; ++j)
      std::memcpy(&row[static_cast<size_t>(j - 1) * layers], grid[i][j], layers * sizeof(float));
    if (std::fwrite(row.data(), sizeof(float), row.size(), f) != row.size())
      WriteError(path, errcode::ShortWrite, errno);
  }
  gridHeader = h;
  if (!file.EndAt(std::ftell(f)) || !file.Close()) {
    const int reason = errno;
    *out << "error closing " << path << SystemReason(reason);
    throw ErrorCode(errcode::GridCloseWrite);
  }
  SignalInstall();
}
