// The zone grid that sets the run's geometry, and the zone ranking.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <ostream>
#include <vector>

#include "ZoneLimits.h"
#include "core/AsciiFloatReader.h"
#include "core/GridMemory.h"
#include "core/Signals.h"
#include "core/StringHelpers.h"
#include "defaultini.h"

namespace {
// Largest grid side accepted from a header: beyond this the file is corrupt.
constexpr double kMaxGridSide = 1.0e6;
}  // namespace

// Fills the six header values and the zone matrix from a grid that may be ASCII or binary. The
// outputs are written only after the header and the file size have passed their checks, so a
// refused header leaves the caller's values untouched.
void defaultini::ReadZoneGrid(int32_t* cols, int32_t* rows, float* xll, float* yll,
                              float* cell, float* nodataValue) {
  const std::string& path = gridStore[1].fileName;
  SignalIgnore();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    const int reason = errno;
    *out << "error opening " << path << SystemReason(reason) << "\n";
    throw ErrorCode(21);
  }
  // Holds a reference to the pointer, not a copy. Throws below close the file through it, and
  // setting f to null disarms it.
  struct Closer {
    std::FILE*& f;
    ~Closer() {
      if (f != nullptr) std::fclose(f);
    }
  } closer{f};

  char magic[4] = {};
  const bool ascii = std::fread(magic, 1, 4, f) == 4 && std::memcmp(magic, "ncol", 4) == 0;
  std::rewind(f);
  // An ASCII header fills just the first six entries, while a binary one carries twelve floats.
  // Either way only entries 0 to 5 are used further down.
  float header[12] = {};
  if (ascii) {
    // The keyword is skipped unread, so the header lines count by position: columns, rows, xll,
    // yll, cell size, NODATA.
    for (int k = 0; k < 6; ++k) {
      if (std::fscanf(f, "%*s%f", &header[k]) != 1) {
        *out << "error reading " << path << "\n";
        throw ErrorCode(22);
      }
    }
  } else if (std::fread(header, sizeof(float), 12, f) != 12) {
    *out << "error reading " << path << "\n";
    throw ErrorCode(22);
  }
  const double c = std::floor(header[0]);
  const double r = std::floor(header[1]);
  // Written as a negated range test so that a NaN, for which every comparison is false, is refused
  // too.
  if (!(c >= 1 && c <= kMaxGridSide && r >= 1 && r <= kMaxGridSide)) {
    *out << "error reading " << path << "\n";
    throw ErrorCode(22);
  }
  // Every area, distance and statistic of the run scales with the cell size.
  if (!(std::isfinite(header[4]) && header[4] > 0)) {
    *out << "invalid cell size " << header[4] << " in the zone grid " << path
         << " (it has to be a positive number)\n";
    throw ErrorCode(24);
  }
  // A corrupt header must not turn into a huge allocation: the rest of the
  // file has to hold every value the header announces (an ASCII value takes
  // at least a digit and a separator).
  const long here = std::ftell(f);
  const long size = here >= 0 && std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1;
  const double cells = c * r;
  // For 3 columns and 2 rows this asks for 11 bytes in ASCII (six digits, five separators) and 24
  // in binary. In double the product of two sides of a million cannot overflow.
  const double needed = ascii ? 2 * cells - 1 : cells * sizeof(float);
  if (size < 0 || std::fseek(f, here, SEEK_SET) != 0 ||
      needed > static_cast<double>(size - here)) {
    *out << "error reading grid " << path << "\n";
    throw ErrorCode(22);
  }
  *cols = static_cast<int32_t>(c);
  *rows = static_cast<int32_t>(r);
  *xll = header[2];
  *yll = header[3];
  *cell = header[4];
  *nodataValue = header[5];

  FloatMatrix data = NewMatrix(1, *rows, 1, *cols);
  gridStore[1].data = data;
  Own(1);
  std::optional<AsciiFloatReader> text;
  // The slower value-by-value reader is set up only if the plain reader declines. When the plain
  // reader succeeds, the loop below does not run at all.
  const bool plain = ascii && ReadPlainAsciiGrid(f, *rows, *cols, data);
  if (ascii && !plain) text.emplace(f);
  for (int32_t i = 1; i <= *rows && !plain; ++i) {
    // Matrix columns start at 1, so the shift lets the readers below count from 0.
    float* row = data[i] + 1;
    if (ascii) {
      for (int32_t j = 0; j < *cols; ++j) {
        if (!text->Next(row[j])) {
          *out << "error reading grid " << path << "\n";
          throw ErrorCode(22);
        }
      }
    } else if (std::fread(row, sizeof(float), static_cast<size_t>(*cols), f) !=
               static_cast<size_t>(*cols)) {
      *out << "error reading grid " << path << "\n";
      throw ErrorCode(22);
    }
  }
  const int rc = std::fclose(f);
  // Cleared before the result is tested, because the throw would otherwise make Closer close the
  // same file twice.
  f = nullptr;
  if (rc != 0) {
    *out << "error closing grid " << path << "\n";
    throw ErrorCode(23);
  }
  SignalDefault();
}

// Works in two passes. The first collects the distinct codes and the column range of every row,
// then the zones are sorted so that index 1 is the lowest value. The second adds up the cells per
// zone through the finished code map.
void defaultini::RankZones(gridinfo* store, FloatMatrix weights, const int32_t* colsPtr,
                           const int32_t* rowsPtr, const float* nodataPtr) {
  const int32_t cols = *colsPtr;
  const int32_t rows = *rowsPtr;
  const float nd = *nodataPtr;
  FloatMatrix zones = store[1].data;
  const std::string& path = store[1].fileName;
  *out << "ranking zones from " << path << " for " << objectName << "\n";

  // Pool memory, whose zeros the map takes as they are: both span the
  // largest numbers of zones and codes, of which a grid uses a few.
  GridVector<ZoneRecord> records(kMaxZones + 1);
  ZeroedGridVector<int32_t> map(kMaxZoneCode + 1);
  geometry.rowExtentTable.assign(static_cast<size_t>(rows) + 1, RowExtent{});
  int32_t count = 0;
  int32_t largest = 0;
  auto codeOf = [&](float v) {
    // Truncation toward zero; NaN, infinities and codes outside the map
    // cannot be zones.
    if (!(v > -1.0f && v < kMaxZoneCode + 1.0f)) {
      *out << "invalid zone code in " << path << "!\n (codes has to be between 0 and "
           << kMaxZoneCode << ")!\n";
      throw ErrorCode(3);
    }
    return static_cast<int32_t>(v);
  };
  for (int32_t i = 1; i <= rows; ++i) {
    RowExtent& e = geometry.rowExtentTable[static_cast<size_t>(i)];
    // A row without zone cells keeps this pair, so a loop from first to last runs zero times.
    e = RowExtent{0, -1};
    for (int32_t j = 1; j <= cols; ++j) {
      const float v = zones[i][j];
      // A NaN cell never equals the NODATA value, even if that is NaN itself, so it goes on to
      // codeOf and is refused there.
      if (v == nd) continue;
      if (e.first == 0) e.first = j;
      e.last = j;
      const int32_t code = codeOf(v);
      // Zero means the code has not been met yet, which is why zone numbers start at 1.
      if (map[static_cast<size_t>(code)] == 0) {
        if (++count > kMaxZones) {
          *out << "too much zones in " << path << ", (max. " << kMaxZones << ")!\n";
          throw ErrorCode(4);
        }
        largest = std::max(largest, code);
        map[static_cast<size_t>(code)] = count;
        records[static_cast<size_t>(count)] = ZoneRecord{};
        // Keeps the value of the first cell met, fraction included: after 3.7, a cell of 3.2 joins
        // the same zone, code 3.
        records[static_cast<size_t>(count)].zonenwert = v;
      }
    }
  }
  std::sort(records.begin() + 1, records.begin() + count + 1,
            [](const ZoneRecord& a, const ZoneRecord& b) { return a.zonenwert < b.zonenwert; });
  // Sorting made the numbers in the map stale. Codes met as 7, 2, 5 had 1, 2, 3; now 2, 5, 7 get
  // 1, 2, 3.
  for (int32_t k = 1; k <= count; ++k)
    map[static_cast<size_t>(static_cast<int32_t>(records[static_cast<size_t>(k)].zonenwert))] = k;

  geometry.zoneTable.assign(records.begin(), records.begin() + count + 1);
  geometry.zoneCodeToIndex.assign(map.begin(), map.begin() + largest + 1);
  for (int32_t i = 1; i <= rows; ++i) {
    for (int32_t j = 1; j <= cols; ++j) {
      const float v = zones[i][j];
      if (v == nd) continue;
      ZoneRecord& z = geometry.zoneTable[static_cast<size_t>(
          geometry.zoneCodeToIndex[static_cast<size_t>(static_cast<int32_t>(v))])];
      // Without weights a cell counts as 1. The member sx counts cells regardless of weight, while
      // n and RelCellSum add the weights.
      const double w = weights != nullptr ? weights[i][j] : 1.0;
      z.sx += 1;
      z.n += w;
      z.RelCellSum += w;
    }
  }
  float sum = 0;
  for (int32_t k = 1; k <= count; ++k)
    sum = static_cast<float>(sum + geometry.zoneTable[static_cast<size_t>(k)].n);
  // Weights that add up to zero stop here as well, before the division by sum.
  if (count == 0 || sum == 0) {
    *out << "all cells in the zone grid " << path << " are NODATA!\n";
    throw ErrorCode(7);
  }
  for (int32_t k = 1; k <= count; ++k)
    geometry.zoneTable[static_cast<size_t>(k)].rel =
        geometry.zoneTable[static_cast<size_t>(k)].n / sum;
  const float area = cellsize * (sum * cellsize);
  geometry.zoneTable[0] = ZoneRecord{};
  // In slot 0 rel is no share but the total area: cell size 100 and sum 250 give 2,500,000, stored
  // as 2.5.
  geometry.zoneTable[0].rel = area / 1000000.0;

  // These are plain pointers into the vectors of geometry. Resizing or reassigning one of those
  // vectors means setting its pointer again.
  rowExtents = geometry.rowExtentTable.data();
  zoneSet.zones = geometry.zoneTable.data();
  zoneSet.codeToIndex = geometry.zoneCodeToIndex.data();
  zoneSet.count = count;
  zoneSet.largestCode = largest;
}
