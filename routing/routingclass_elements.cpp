// The inflows, abstractions and reservoirs of a routing description.
#include <cerrno>
#include <cstdio>
#include <ostream>

#include "routingclass.h"
#include "core/StringHelpers.h"

namespace {

constexpr int32_t kEndOfInflowFile = 35;
constexpr int32_t kInflowDate = 36;
constexpr int32_t kCannotOpen = 37;
constexpr int32_t kNotFound = 38;
constexpr uint64_t kInflowBudget = 100000;

// The number that follows the first keyword in text; text is cut after the
// number. False when there is no keyword or no number after it.
bool CutAfterNumber(std::string& text, const char* keyword, int32_t& number) {
  // The keyword goes first, then the number: "x AL 3 rest" becomes " 3 rest", which gives number 3
  // with two characters consumed and leaves " rest". If no number follows, text has already lost
  // everything up to and including the keyword, so a caller cannot try again on it.
  const size_t k = text.find(keyword);
  if (k == std::string::npos) return false;
  text.erase(0, k + std::char_traits<char>::length(keyword));
  int consumed = 0;
  // %n stores how many characters were read and does not count towards the result of sscanf, so 1
  // is the full success value here.
  if (std::sscanf(text.c_str(), "%d%n", &number, &consumed) != 1) return false;
  text.erase(0, static_cast<size_t>(consumed));
  return true;
}

}  // namespace

// Turns an element number, which runs through the kinds of element one after another, into an
// index from 1 within one kind. The argument first is the number of elements in the kinds before
// it: with first = 5 and count = 2, elements 6 and 7 give 1 and 2, while 5 and 8 are reported and
// throw. The callers index their arrays with the result without a further check.
int32_t routingclass::ElementIndex(int32_t elementNumber, int32_t first, int32_t count,
                                   const char* kind) const {
  const int32_t index = elementNumber - first;
  if (index < 1 || index > count) {
    *out << "routing description of TG " << tgCode << ": element " << elementNumber
         << " is not one of its " << count << " " << kind << "\n";
    throw ErrorCode(errcode::OtherException);
  }
  return index;
}

// Mode 4 ties the inflow to a file: the file is opened, moved to the start row and then searched
// for the starting date. The matching row stays the current one, because ReadInflowFiles uses the
// current row before it moves on. The other modes need no file and only store a constant, which
// mode 3 sets to zero.
void routingclass::SetZuflussModus(int32_t elementNumber, int32_t number, int32_t mode,
                                   const std::string& fileName, int64_t startRow, float value,
                                   int32_t column, int64_t year, int64_t month, int64_t day,
                                   int64_t hour) {
  const int32_t z = ElementIndex(elementNumber, nOL + nSUMTRIB, nZL, "inflows (ZL)");
  const auto uz = static_cast<size_t>(z);
  inflowNumber[uz] = number;
  inflowMode[uz] = mode;
  if (mode != 4) {
    inflowValue[uz] = mode == 3 ? 0.0f : value;
    return;
  }
  TimeSeriesTable& t = *inflowReaders[uz];
  const int32_t headers = t.Open(fileName, 0, kInflowBudget);
  if (t.state == TimeSeriesTable::kCannotOpen) {
    *out << "error opening " << fileName << " for inflow " << z << SystemReason(t.openError)
         << "\n";
    throw ErrorCode(kCannotOpen);
  }
  // The start row counts the file's lines from 1, header lines included.
  int64_t moved = 0;
  // With 4 header lines and startRow 10 the loop ends at moved = 5, since 5 + 4 reaches 9. A start
  // row inside the header lines skips nothing.
  while (moved + headers < startRow - 1) {
    t.Next();
    if (t.state == TimeSeriesTable::kEnd) {
      *out << "error searching in " << fileName << " for row " << startRow
           << "\nactual reached row: " << moved + headers << "\n";
      throw ErrorCode(kNotFound);
    }
    ++moved;
  }
  // The search below calls Next before it looks at a date. Without this step back the start row
  // itself would never be compared.
  t.MoveRow(-1);
  for (;;) {
    t.Next();
    if (t.state == TimeSeriesTable::kEnd) {
      *out << "starting date " << day << "." << month << "." << year << ", " << hour << ". h in "
           << fileName << " not found (search started at row " << startRow << ")\n";
      throw ErrorCode(kNotFound);
    }
    int32_t y = 0, m = 0, d = 0, h = 0;
    t.GetDate(y, m, d, h);
    // Years written without their century are taken as 19xx, so 95 becomes 1995. ReadInflowFiles
    // applies the same rule; the two must stay alike, or a row found here would fail the date
    // check there.
    if (y < 1000) y += 1900;
    if (y == year && m == month && d == day && h == hour) break;
  }
  // The column counts the row's numbers, the four of the date included: a
  // column of the date is no inflow either.
  if (column < 5 || t.columnCount < static_cast<int64_t>(column) - 4) {
    *out << " there is not the required number of columns in " << fileName << " for reading ZL["
         << z << "] and the follwoing " << 0 << " tracer values starting from column " << column
         << "\n";
    throw ErrorCode(kNotFound);
  }
  // GetValue counts from 0 behind the four date columns, so column 5 is value 0 and column 7 is
  // value 2.
  inflowValue[uz] = t.GetValue(column - 5);
  inflowColumn[uz] = column - 5;
}

// Puts one time step's values of the mode 4 inflows into flowArray and moves each reader on by one
// row. SetZuflussModus must have placed the reader on the row of the first step. From then on the
// rows have to follow the model's steps exactly: a gap or a repeated row ends in the date error
// and is not skipped.
void routingclass::ReadInflowFiles(float* flowArray, int64_t year, int64_t month, int64_t day,
                                   int64_t hour) {
  for (int32_t z = 1; z <= nZL; ++z) {
    const auto uz = static_cast<size_t>(z);
    if (inflowMode[uz] != 4) continue;
    TimeSeriesTable& t = *inflowReaders[uz];
    // The end is noticed one call late on purpose: the Next after the last row only sets the
    // state, so the last row is still used and the error comes if another step asks for data.
    if (t.state == TimeSeriesTable::kEnd) {
      *out << "error reading from " << t.fileName << " (or from its buffer) for inflow "
           << inflowNumber[uz] << "\nreached end of file!\n";
      throw ErrorCode(kEndOfInflowFile);
    }
    int32_t y = 0, m = 0, d = 0, h = 0;
    t.GetDate(y, m, d, h);
    if (y < 1000) y += 1900;
    if (y != year || m != month || d != day || h != hour) {
      *out << "error comparing dates in " << t.fileName << ":\n     read: " << y << "." << m << "."
           << d << ", " << h << ". h,\nshould be: " << year << "." << month << "." << day << ", "
           << hour << ". h.\n";
      throw ErrorCode(kInflowDate);
    }
    // The channels of the inflows come after those of the tributaries, and the conversion to mm
    // uses the inflow channel's own area, not that of the subbasin.
    const ChannelParameters& c = channels[static_cast<size_t>(nOL + nSUMTRIB + z)];
    flowArray[n + inflowNumber[uz]] = static_cast<float>(
        M3sToMm(static_cast<double>(t.GetValue(inflowColumn[uz])), static_cast<double>(c.area),
                static_cast<double>(dt)));
    t.Next();
  }
}

// Takes the AL number out of the text and hands the remainder to the abstraction. The number is
// kept beside the index m because the two can differ: m selects the array entry, while the number
// selects the flow entry that Abstract feeds.
void routingclass::SetAblaufModus(std::FILE*, int32_t elementNumber, std::string& text, int32_t,
                                  int64_t year, int64_t month, int64_t day, int64_t hour) {
  const int32_t m = ElementIndex(elementNumber, nOL + nSUMTRIB + nZL, nAL, "abstractions (AL)");
  int32_t number = 0;
  if (!CutAfterNumber(text, "AL", number)) {
    *out << "routing description of TG " << tgCode << ": no number after \"AL\" of abstraction "
         << m << "\n";
    throw ErrorCode(44);
  }
  abstractionNumber[static_cast<size_t>(m)] = number;
  abstractions[static_cast<size_t>(m)].ParseDescription(number, text, year, month, day, hour);
}

// Works like SetAblaufModus with the keyword "SP". SetUp takes no arguments and so has to follow
// ParseDescription.
void routingclass::SetSpeicherParams(std::FILE*, int32_t elementNumber, std::string& text,
                                     int32_t) {
  const int32_t j =
      ElementIndex(elementNumber, nOL + nSUMTRIB + nZL + nAL, nSP, "reservoirs (SP)");
  int32_t number = 0;
  if (!CutAfterNumber(text, "SP", number)) {
    *out << "routing description of TG " << tgCode << ": no number after \"SP\" of reservoir "
         << j << "\n";
    throw ErrorCode(35);
  }
  reservoirNumber[static_cast<size_t>(j)] = number;
  SP_class& r = reservoirs[static_cast<size_t>(j)];
  r.ParseDescription(number, text);
  r.SetUp();
}

void routingclass::OpenOutputs() {
  for (int32_t m = 1; m <= nAL; ++m) abstractions[static_cast<size_t>(m)].OpenOutput();
  for (int32_t j = 1; j <= nSP; ++j) reservoirs[static_cast<size_t>(j)].OpenOutput();
}

void routingclass::ReadReservoirRules(std::FILE* control) {
  for (int32_t j = 1; j <= nSP; ++j) reservoirs[static_cast<size_t>(j)].ReadRule(control);
}

void routingclass::ReadAbstractionRules(std::FILE* control) {
  for (int32_t m = 1; m <= nAL; ++m) abstractions[static_cast<size_t>(m)].ReadRule(control);
}

void routingclass::FlushOutputs() {
  for (int32_t m = 1; m <= nAL; ++m) abstractions[static_cast<size_t>(m)].Flush(1);
  for (int32_t j = 1; j <= nSP; ++j) reservoirs[static_cast<size_t>(j)].Flush(1);
}

// Lets the abstractions take their water one after another. Without reservoirs each one sees the
// flow already reduced by those before it. With reservoirs the flow is left alone here and Store
// charges abstractionSum to the last reservoir. Call this before Store in a time step: Store reads
// the sum, and the volume offered as available must be the one before the new balance.
void routingclass::Abstract(int64_t year, int64_t month, int64_t day, int64_t hour) {
  const bool warmUp = month < 1;
  const auto A = static_cast<double>(tgArea / tgFactor);
  const auto minutes = static_cast<double>(dt);
  abstractionSum = 0;
  // From the last reservoir: what it holds after the step before.
  const float available =
      nSP > 0 ? static_cast<float>(
                    M3sToMm(reservoirs[static_cast<size_t>(nSP)].Volume() / minutes / 60, A, minutes))
              : flow[tgIndex];
  for (int32_t m = 1; m <= nAL; ++m) {
    AL_class& e = abstractions[static_cast<size_t>(m)];
    const float a = e.Abstraction(flow, abstractionSum, available, year, month, day, hour);
    const auto value = static_cast<float>(MmToM3s(static_cast<double>(a), A, minutes));
    if (!warmUp) e.BufferRow(year, month, day, hour, value);
    // No lower bound: the amount is at most the step's mean, so a
    // sub-interval below the mean can go below 0.
    if (nSP == 0) {
      // Done only without reservoirs, since Store would otherwise take the same water a second
      // time.
      flow[tgIndex] -= a;
      for (int32_t s = 1; s <= S; ++s) subIntervals[s][tgIndex] -= a;
    }
    // Only a connected element has an inflow entry to feed; the routing
    // model's link check refuses an internal abstraction without one.
    if (e.Internal() && e.Connected()) {
      // The entry is found by the element's own number, in the same way as ReadInflowFiles finds
      // its entries, and not by the position m.
      const int32_t x = n + abstractionNumber[static_cast<size_t>(m)];
      for (int32_t s = 1; s <= S; ++s) subIntervals[s][x] = value;
      flow[x] = value;
    }
  }
}

// flow[tgIndex] is the running value of the chain: it is converted for Balance, then overwritten
// with the outflow, which the next pass reads as its inflow. Without reservoirs nothing changes.
void routingclass::Store(int64_t year, int64_t month, int64_t day, int64_t hour) {
  const bool warmUp = month < 1;
  const auto A = static_cast<double>(tgArea / tgFactor);
  const auto minutes = static_cast<double>(dt);
  // In series: each reservoir takes the one before's outflow; the last one
  // loses what the abstractions took.
  for (int32_t j = 1; j <= nSP; ++j) {
    SP_class& r = reservoirs[static_cast<size_t>(j)];
    const auto inflow = static_cast<float>(MmToM3s(static_cast<double>(flow[tgIndex]), A, minutes));
    // A rate times 60 times the minutes gives the volume of the step: 2 m3/s over 60 minutes is
    // 7200 m3. Nothing is charged during the warm-up.
    const double abstracted =
        j == nSP && !warmUp ? MmToM3s(abstractionSum, A, minutes) * 60 * minutes : 0;
    r.Balance(dt, inflow, year, month, day, hour, 0, abstracted);
    flow[tgIndex] = static_cast<float>(M3sToMm(r.Outflow(), A, minutes));
    // The balance knows one outflow per step, so the sub-intervals lose their differences and all
    // get that value.
    for (int32_t s = 1; s <= S; ++s) subIntervals[s][tgIndex] = flow[tgIndex];
    // The warm-up still runs the balance, so the volumes develop, but it leaves no output behind.
    if (warmUp) continue;
    // The array is optional. Its entry receives the volume left in the last reservoir, expressed
    // as mm per step by the same formula as the available amount in Abstract.
    if (j == nSP && lakeOutflow != nullptr)
      lakeOutflow[tgIndex] = static_cast<float>(M3sToMm(r.Volume() / 60 / minutes, A, minutes));
    r.BufferRow(year, month, day, hour);
  }
}
