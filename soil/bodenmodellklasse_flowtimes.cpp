/*
 * Sorts the cells of each subbasin into bins by flow time in steps and builds the queues zoneFZT
 * from them. SetUpFlowTimes converts the grid from seconds to steps, sizes each queue by its
 * subbasin's longest time and adds up the cell weights per bin. WriteFlowTimeReport turns these
 * weights into fractions and logs them; last, the weights are summed from the far bins towards bin
 * 1. Without a flow-time grid all cells share bin 1.
 */
#include <algorithm>
#include <cstdio>
#include <ostream>

#include "bodenmodellklasse.h"
#include "core/GridNames.h"

namespace {

const char* const kNoFlowTimeWarning =
    "\n------------------------------------------------------------------------\n\nACHTUNG! Es "
    "wurde kein Fliesszeitengrid fuer den Landoberflaechenabfluss\neinglesen. Es wird nun "
    "angenommen, dass aller Landoberflaechenabfluss\nsofort am Pegel wirksam wird (abgesehen von "
    "der Wirkung des Einzel-\nlinearspeichers. Fliesszeitengrid kann mit Reliefa erzeugt werden, "
    "wobei\ndie Fliesszeiten jeweils in Sekunden angegeben werden und hier in \nIntervalle "
    "umgerechnet werden\n\n------------------------------------------------------------------------"
    "\n\n";

// Opens for appending; the caller closes the handle, also before it throws.
std::FILE* OpenLog(std::ostream& out) {
  std::FILE* log = std::fopen("modell.log", "a");
  if (log == nullptr) {
    out << "logdatei laesst sich nicht oeffnen\n";
    throw ErrorCode(5);
  }
  return log;
}

}  // namespace

void bodenmodellklasse::SetUpFlowTimes() {
  const int32_t n = zoneSet.count;
  const int32_t index = FindGrid(gridname::FlowTimes);
  flowTimes = index != 0 ? gridStore[index].data : nullptr;
  if (flowTimes == nullptr) *out << kNoFlowTimeWarning;
  *out << "looking for longest flow travel time\n";
  maxzeit.assign(static_cast<size_t>(n) + 1, 0.0f);
  if (flowTimes != nullptr) {
    for (SoilCell& c : cells) {
      float& t = flowTimes[c.row][c.col];
      // Written as a negation so that NaN is refused too.
      if (!(t >= 0.0f) || t == nodata) {
        *out << "flow time " << t << " s in row " << c.row << ", column " << c.col << " of "
             << gridStore[index].fileName << " is negative or nodata inside the " << objectName
             << "!\n";
        throw ErrorCode(6);
      }
      const float steps = soilcells::FlowTimeSteps(t, interval);
      if (!(steps <= soilcells::kMaxFlowTimeSteps)) {
        *out << "flow time " << t << " s in row " << c.row << ", column " << c.col << " of "
             << gridStore[index].fileName << " is longer than "
             << soilcells::kMaxFlowTimeSteps << " steps of the " << objectName << "!\n";
        throw ErrorCode(6);
      }
      // Overwrites the linked grid itself, which holds steps instead of seconds from here on.
      t = steps;
      // The queue length below truncates the subbasin's maximum in the same way, so a cell's bin
      // never lies past the end of its queue.
      c.bin = static_cast<int32_t>(t);
      float& longest = maxzeit[static_cast<size_t>(c.subbasin)];
      longest = std::max(longest, t);
    }
  } else {
    for (SoilCell& c : cells) c.bin = 1;
    std::fill(maxzeit.begin() + 1, maxzeit.end(), 1.0f);
  }
  zoneFZT.assign(static_cast<size_t>(n) + 1, {});
  for (int32_t k = 1; k <= n; ++k)
    zoneFZT[static_cast<size_t>(k)].assign(
        static_cast<size_t>(maxzeit[static_cast<size_t>(k)]) + 1, ZoneRecord{});
  // Without a flow-time grid every cell lies in bin 1, which carries the
  // subbasin's weight like any first bin.
  auto cell = cells.begin();
  for (int32_t i = 1; i <= nrows; ++i) {
    if (flowTimes != nullptr) *out << ".";
    // One iterator runs through all rows, which relies on the cells being ordered by row: a cell
    // out of order would stop it there.
    for (; cell != cells.end() && cell->row == i; ++cell) {
      ZoneRecord& bin =
          zoneFZT[static_cast<size_t>(cell->subbasin)][static_cast<size_t>(cell->bin)];
      bin.n += cell->weight;
      bin.RelCellSum += cell->weight;
    }
  }
  if (flowTimes != nullptr) {
    *out << "\n";
    // Has to run before the summing below, since the fractions need each bin's own weight.
    WriteFlowTimeReport();
  } else {
    for (int32_t k = 1; k <= n; ++k) zoneFZT[static_cast<size_t>(k)][1].rel = 1;
    std::FILE* log = OpenLog(*out);
    std::fputs("Fliesszeitverteilung wird nicht berechnet (kein FZT-Grid eingelesen)\n", log);
    std::fclose(log);
  }
  for (int32_t k = 1; k <= n; ++k) {
    std::vector<ZoneRecord>& q = zoneFZT[static_cast<size_t>(k)];
    // Afterwards bin b holds the weight of the cells in bins b and above: weights 2, 3, 5 in bins
    // 1 to 3 become 10, 8, 5. Bin 0 and the fractions in rel stay as they are.
    for (size_t b = q.size() - 1; b >= 2; --b) {
      q[b - 1].n += q[b].n;
      q[b - 1].RelCellSum += q[b].RelCellSum;
    }
  }
}

// Besides logging, sets rel and zonenwert of the bins from 1 on: weights 2, 3, 5 give rel 0.2,
// 0.3, 0.5.
void bodenmodellklasse::WriteFlowTimeReport() {
  std::FILE* log = OpenLog(*out);
  std::fputs("Fliesszeitverteilung:\n", log);
  for (int32_t k = 1; k <= zoneSet.count; ++k) {
    const double code = subbasinTable[static_cast<size_t>(k)].zonenwert;
    const int32_t bins = static_cast<int32_t>(maxzeit[static_cast<size_t>(k)]);
    std::vector<ZoneRecord>& q = zoneFZT[static_cast<size_t>(k)];
    std::fprintf(log, "TG\t%4d\t(%3d\tZonen):", soilcells::CodeOf(static_cast<float>(code)), bins);
    float total = 0;
    for (int32_t b = 1; b <= bins; ++b) total += static_cast<float>(q[static_cast<size_t>(b)].n);
    // Keeps the division below from a zero total and q[1] from an index past the end.
    if (bins <= 0 || total == 0) {
      std::fclose(log);
      *out << "Alle Zellen im Fliesszeitgrid " << gridStore[FindGrid(gridname::FlowTimes)].fileName
           << ", Gebiet " << code << " sind NODATA!\n";
      throw ErrorCode(6);
    }
    for (int32_t b = 1; b <= bins; ++b) {
      ZoneRecord& r = q[static_cast<size_t>(b)];
      r.rel = r.n / total;
      r.zonenwert = b;
      std::fprintf(log, "\t%5.3f", r.rel);
    }
    if (!(q[1].rel > 0)) {
      std::fclose(log);
      *out << "Error in flow-travel-time grid: the first time zone of subbasin " << k
           << " has no cells!\n";
      throw ErrorCode(61);
    }
    std::fputs("\n", log);
  }
  std::fclose(log);
}
