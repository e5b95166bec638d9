/*
 * Builds the soil model's cell list and its subbasin table from the zone grids. RankZones comes
 * first: it collects the cells valid in both grids, numbers the distinct zone codes from 1 in
 * ascending order and points zoneSet into subbasinTable and subbasinMap. CompleteSubbasins relies
 * on these to give the cells their subbasin index, sum their weights into shares and an area, and
 * create the accumulators. Zone data that cannot be used ends in a thrown ErrorCode.
 */
#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <ostream>

#include "core/ZoneAccumulators.h"
#include "core/StringHelpers.h"
#include "bodenmodellklasse.h"
#include "core/GridNames.h"

namespace {
// Two limits at two stages: 9000 distinct codes pass the ranking and are refused in
// CompleteSubbasins, while the 16001st code already stops the ranking loop.
constexpr int32_t kRankingLimit = 16000;
constexpr int32_t kSubbasinLimit = 8000;
}  // namespace

// Does not return: it throws code, or errcode::LogFile if the log cannot be opened. RankZones
// relies on this, since it goes on to use the rejected value as an index into map.
void bodenmodellklasse::RankingError(const std::string& message, const std::string& logLine,
                                     int32_t code) {
  *out << message;
  std::FILE* log = std::fopen("modell.log", "a");
  if (log == nullptr) {
    // Copied at once, because the stream output that follows may change errno.
    const int reason = errno;
    *out << "error opening log file modell.log" << SystemReason(reason) << "\n";
    throw ErrorCode(errcode::LogFile);
  }
  std::fputs(logLine.c_str(), log);
  std::fclose(log);
  throw ErrorCode(code);
}

void bodenmodellklasse::RankZones() {
  // The model zones belong to the settings object: dropped, not freed.
  modelZoneGrid = gridStore[1].data;
  // Emptied before anything can throw, so that a failed ranking does not leave the counts and
  // pointers of an earlier one.
  zoneSet = ZoneSet{};
  const int32_t index = GetGridIndex(gridname::ZonegridSoilmodel);
  soilZoneGrid = gridStore[index].data;
  zoneGrid = soilZoneGrid;
  soilZoneFileName = gridStore[index].fileName;
  *out << "Reihenfolge der Zonen aus " << soilZoneFileName << " fuer " << objectName
       << " wird ermittelt\n";

  // The one cell set of every later loop: valid in both zone grids.
  // Room for those alone, counted first: room for every cell of the grid
  // would be mostly pages faulted in and zeroed for nothing.
  // The rows' cells are taken through row pointers held in locals: the
  // appends in the loop would make every cell reload them.
  const float none = nodata;
  // Rows and columns count from 1, so the flag of cell (i, j) lies at i * width + j: with 10
  // columns, row 2 and column 3 give 2 * 11 + 3 = 25.
  const size_t width = static_cast<size_t>(ncols) + 1;
  size_t valid = 0;
  for (int32_t i = 1; i <= nrows; ++i) {
    const float* const model = modelZoneGrid[i];
    const float* const soil = soilZoneGrid[i];
    // The same two tests as in the filling loop below; if only one of them changes, the reserved
    // room no longer fits the cells appended.
    for (int32_t j = 1; j <= ncols; ++j) valid += model[j] > none && soil[j] != none ? 1 : 0;
  }
  cells.clear();
  cells.reserve(valid);
  inSet.assign(static_cast<size_t>(nrows + 1) * width, 0);
  int64_t oneSided = 0;
  for (int32_t i = 1; i <= nrows; ++i) {
    const float* const modelRow = modelZoneGrid[i];
    const float* const soilRow = soilZoneGrid[i];
    uint8_t* const inRow = inSet.data() + static_cast<size_t>(i) * width;
    for (int32_t j = 1; j <= ncols; ++j) {
      const bool model = modelRow[j] > none;
      const bool soil = soilRow[j] != none;
      if (model && soil) {
        cells.push_back(SoilCell{i, j, 0, 1, 0, Weight(i, j), SoilCellClass::Soil});
        inRow[j] = 1;
      }
      else if (model != soil)
        ++oneSided;
    }
  }
  if (oneSided > 0)
    *out << "WARNING: " << oneSided << " cells are valid in only one of the zone grid and "
         << soilZoneFileName << ";\nthe " << objectName
         << " leaves them out (nodata in its grids).\n";

  // Slot 0 is no zone: it keeps the zone indices starting at 1, so that 0 in map can mean a code
  // not met yet.
  std::vector<ZoneRecord> ranking(1);
  ranking[0] = ZoneRecord{0, 0, 1.0, 1.0, 0};
  std::vector<int32_t> map(soilcells::kLargestCode + 1, 0);
  int32_t count = 0;
  int32_t largest = 0;
  for (const SoilCell& c : cells) {
    const float v = soilZoneGrid[c.row][c.col];
    if (!soilcells::CodeInRange(v)) {
      char line[1600];
      std::snprintf(line, sizeof line,
                    "%s: %s: Falscher Zonenwert in %s!\n Zonen muessen zwischen 0 und %ld "
                    "liegen!\n",
                    controlFileName.c_str(), objectName.c_str(), soilZoneFileName.c_str(),
                    static_cast<long>(soilcells::kLargestCode));
      RankingError("Falscher Zonenwert in " + soilZoneFileName +
                       "!\n Zonen muessen zwischen 0 und " +
                       std::to_string(soilcells::kLargestCode) + " liegen!\n",
                   line, 3);
    }
    const int32_t code = soilcells::CodeOf(v);
    if (map[static_cast<size_t>(code)] != 0) continue;
    if (++count > kRankingLimit) {
      char line[1600];
      std::snprintf(line, sizeof line, "%s: %s: Zu viele Zonen in %s, es duerfen maximal %d sein!\n",
                    controlFileName.c_str(), objectName.c_str(), soilZoneFileName.c_str(),
                    kRankingLimit);
      RankingError("Zu viele Zonen in " + soilZoneFileName + ", es duerfen maximal " +
                       std::to_string(kRankingLimit) + " sein!\n",
                   line, 4);
    }
    largest = std::max(largest, code);
    // A provisional number in order of appearance, which only marks the code as seen. Codes met as
    // 7, 3, 5 get 1, 2, 3 here; after the sort the map is rewritten to 3 -> 1, 5 -> 2, 7 -> 3.
    map[static_cast<size_t>(code)] = count;
    ranking.push_back(ZoneRecord{0, 0, v, 0, 0});
  }
  // Ascending codes; equal values keep their order.
  std::stable_sort(ranking.begin() + 1, ranking.end(),
                   [](const ZoneRecord& a, const ZoneRecord& b) { return a.zonenwert < b.zonenwert; });
  for (int32_t k = 1; k <= count; ++k)
    map[static_cast<size_t>(soilcells::CodeOf(static_cast<float>(ranking[static_cast<size_t>(k)].zonenwert)))] = k;

  subbasinTable = std::move(ranking);
  // Cut to the largest code used: codes 3, 5 and 7 leave 8 entries. A lookup must therefore check
  // a foreign code against largestCode first.
  subbasinMap.assign(map.begin(), map.begin() + largest + 1);
  zoneSet.count = count;
  zoneSet.largestCode = largest;
  // Both pointers lead into the member vectors, so they are taken after the vectors have their
  // final content; resizing or reassigning either vector makes them invalid.
  zoneSet.zones = subbasinTable.data();
  zoneSet.codeToIndex = subbasinMap.data();
}

// Adds onto the zeros RankZones left in the records, so it may run only once per ranking; a second
// run would double the sums.
void bodenmodellklasse::CompleteSubbasins() {
  const int32_t n = zoneSet.count;
  for (SoilCell& c : cells) {
    c.subbasin = subbasinMap[static_cast<size_t>(soilcells::CodeOf(soilZoneGrid[c.row][c.col]))];
    ZoneRecord& r = subbasinTable[static_cast<size_t>(c.subbasin)];
    r.sx += 1;
    r.n += c.weight;
    r.RelCellSum += c.weight;
  }
  float total = 0;
  for (int32_t k = 1; k <= n; ++k)
    total += static_cast<float>(subbasinTable[static_cast<size_t>(k)].n);
  // Stops before the division by total, and before subbasinTable[1] is read below, which does not
  // exist without a zone.
  if (n == 0 || total == 0) {
    *out << "Alle Zellen im Zonengrid " << soilZoneFileName << " sind NODATA!\n";
    throw ErrorCode(7);
  }
  for (int32_t k = 1; k <= n; ++k)
    subbasinTable[static_cast<size_t>(k)].rel = subbasinTable[static_cast<size_t>(k)].n / total;
  // Slot 0 takes the whole area instead of a share: with cellsize 100 and a weight sum of 250 it
  // is 100 * 100 * 250 / 1000000 = 2.5, square kilometres for a cellsize in metres.
  subbasinTable[0].rel = cellsize * (cellsize * total) / 1000000.0;
  if (n > kSubbasinLimit) {
    *out << "Zu viele Teilgebiete (" << n << ") im Zonengrid im " << objectName << " (max. "
         << kSubbasinLimit << "). Ende!\n";
    throw ErrorCode(4);
  }
  // Code 0 cannot be named in the code row, so its parameters would stay 0.
  if (soilcells::CodeOf(static_cast<float>(subbasinTable[1].zonenwert)) == 0) {
    *out << "\n-----------------error------------\nerror! the subbasin code 0 in "
         << soilZoneFileName << " cannot be given parameters in " << objectName
         << ";\nsubbasin codes must be above 0.\n";
    throw ErrorCode(10);
  }
  SDacc = ZoneAccumulators(zoneSet);
  QIacc = ZoneAccumulators(zoneSet);
  QBBacc = ZoneAccumulators(zoneSet);
}
