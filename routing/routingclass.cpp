/*
 * Computes the water arriving at the outlet of one subbasin: each channel's flow is delayed and
 * retained in a chain of sub-channels, and the results are added to the subbasin's own runoff. The
 * constructor sizes the arrays, CheckAreas turns areas into weights, LinkFlowArrays and
 * InitDelayIndices set the starting state, and RouteTimeStep then advances it step by step. The
 * channel tables must be built before the delay lines, whose length comes from them. Input and
 * result go through arrays of the routing model, so a description further downstream reads what
 * this one wrote, and upstream descriptions have to come first.
 */
#include "routingclass.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <ostream>

#include "ChannelTable.h"
#include "core/GridNames.h"
#include "DischargeUnits.h"
#include "SubChannelStep.h"

namespace {

// Sizes v to count zeroed entries; an allocation that fails prints message
// and throws 1.
template <typename T>
void Sized(std::ostream& out, std::vector<T>& v, size_t count, const char* message) {
  // assign also zeroes entries that already exist. Only bad_alloc is translated here; a count
  // beyond what a vector can hold raises length_error, which the constructor reports as
  // OtherException.
  try {
    v.assign(count, T{});
  } catch (const std::bad_alloc&) {
    out << message;
    throw ErrorCode(errcode::Memory);
  }
}

// clear alone keeps the capacity, hence the shrink request. The elements are destroyed, so
// pointers into them are invalid afterwards.
template <typename T>
void Release(std::vector<T>& v) {
  v.clear();
  v.shrink_to_fit();
}

}  // namespace

// Failures inside the try block are reported through error instead of being thrown, so the object
// exists even when it is only partly built, and the caller has to test error before using it.
routingclass::routingclass(int32_t& error, std::ostream& stream, const RoutingDescriptionArgs& args)
    : modelobject(stream, args.controlFileName) {
  error = 0;
  objectName = "routingmodel";
  dt = args.dt;
  S = args.subIntervals;
  tgArea = static_cast<float>(args.tgArea);
  tgFactor = static_cast<float>(args.tgFactor);
  tgCode = args.tgCode;
  n = args.subbasins.count;
  nOL = args.nOL;
  nSUMTRIB = args.nSUMTRIB;
  nAmpersand = args.nAmpersand;
  nZL = args.nZL;
  nAL = args.nAL;
  nSP = args.nSP;
  // The "&" subbasins are not counted, because they are members of a SUMTRIB channel and not
  // channels themselves. With 2 OL, 1 SUMTRIB and 1 ZL, C is 4 whatever nAmpersand is.
  C = nOL + nSUMTRIB + nZL;
  lakeSwitch = args.lakeSwitch;
  readgrids = args.readgrids;
  areaTable = args.areaTable;
  codeToIndex = args.subbasins.codeToIndex;
  largestCode = args.subbasins.largestCode;
  zoneSet = args.subbasins;
  ncols = args.ncols;
  nrows = args.nrows;
  xllcorner = args.xllcorner;
  yllcorner = args.yllcorner;
  cellsize = args.cellsize;
  nodata = args.nodata;
  gridStore = args.gridStore;
  rowExtents = args.rowExtents;
  try {
    // IndexOf reads codeToIndex, largestCode and n, so these must be set before this line.
    tgIndex = IndexOf(tgCode);
    if (tgIndex == 0 || areaTable == nullptr) {
      *out << "there is no subbasin with code " << tgCode << "\n";
      throw ErrorCode(41);
    }
    // One entry more than there are channels, because index 0 stands for the TG.
    const auto channelsPlusOne = static_cast<size_t>(C + 1);
    Sized(*out, channelCode, channelsPlusOne, "routing: memory allocation error 2 \n");
    Sized(*out, members, channelsPlusOne, "routing: memory allocation error 2 \n");
    Sized(*out, areaWeight, static_cast<size_t>(nOL + nSUMTRIB + nAmpersand + nZL + 1),
          "routing: memory allocation error 3 \n");
    Sized(*out, channels, channelsPlusOne, "routing: memory allocation error 0 \n");
    Sized(*out, tables, channelsPlusOne, "routing: memory allocation error 16 \n");
    Sized(*out, mixWeight, channelsPlusOne, "routing: memory allocation error 2 \n");
    // The outlet arrays exist from the start, so that a description
    // without channels passes its own runoff.
    Sized(*out, outlet, static_cast<size_t>(S + 1), "routing: memory allocation error 16 \n");
    Sized(*out, channelInflow, static_cast<size_t>(S + 1),
          "routing: memory allocation error 16 \n");
    channelCode[0] = tgCode;
    channels[0].kh = channels[0].kv = 0;
    // This is still a plain area; CheckAreas later replaces it with a weight.
    areaWeight[0] = areaTable->area[static_cast<size_t>(tgIndex)];
    if (nZL > 0) {
      Sized(*out, inflowNumber, static_cast<size_t>(nZL + 1), "routing: memory allocation error 2 \n");
      Sized(*out, inflowMode, static_cast<size_t>(nZL + 1), "routing: memory allocation error 2 \n");
      Sized(*out, inflowValue, static_cast<size_t>(nZL + 1), "routing: memory allocation error 2 \n");
      Sized(*out, inflowColumn, static_cast<size_t>(nZL + 1), "routing: memory allocation error 2 \n");
      // Sized cannot be used here: assign copies its value, and a unique_ptr cannot be copied.
      inflowReaders.resize(static_cast<size_t>(nZL + 1));
      for (auto& reader : inflowReaders) reader = std::make_unique<TimeSeriesTable>();
    }
    if (nAL > 0) {
      Sized(*out, abstractionNumber, static_cast<size_t>(nAL + 1),
            "routing: memory allocation error 2 \n");
      abstractions.resize(static_cast<size_t>(nAL + 1));
      for (int32_t m = 1; m <= nAL; ++m)
      {
        // The area passed here is the one from the arguments; CheckAreas hands over the final one
        // with SetArea.
        abstractions[static_cast<size_t>(m)].SetLinks(*out, nullptr, 0, tgCode, tgArea, tgFactor,
                                                      dt);
        abstractions[static_cast<size_t>(m)].SetNameCheck(args.names);
      }
    }
    if (nSP > 0) {
      Sized(*out, reservoirNumber, static_cast<size_t>(nSP + 1),
            "routing: memory allocation error 2 \n");
      reservoirs.resize(static_cast<size_t>(nSP + 1));
      for (int32_t j = 1; j <= nSP; ++j)
      {
        reservoirs[static_cast<size_t>(j)].SetLinks(*out, nullptr, 0, tgCode);
        reservoirs[static_cast<size_t>(j)].SetNameCheck(args.names);
      }
      if (lakeSwitch != 0) {
        // One lookup serves all reservoirs. It is made only under a lake switch other than 0, so
        // that a run without lakes does not need these grids.
        const LakeGrids grids = FindLakeGrids();
        LakePlace place;
        place.cellsize = cellsize;
        place.nodata = nodata;
        place.nrows = nrows;
        place.rowExtents = rowExtents;
        place.codeToIndex = codeToIndex;
        place.largestCode = largestCode;
        place.tgCode = tgCode;
        for (int32_t j = 1; j <= nSP; ++j)
          reservoirs[static_cast<size_t>(j)].SetLake(grids, place, readgrids);
      }
    }
  } catch (const ErrorCode& e) {
    error = e.value;
  } catch (...) {
    error = errcode::OtherException;
  }
}

LakeGrids routingclass::FindLakeGrids() const {
  const auto data = [&](int32_t index) { return gridStore[index].data; };
  LakeGrids g;
  g.codes = data(GetGridIndex(gridname::LakeCodes));
  g.ponding = data(FirstPresentGrid({gridname::PondingStorage, gridname::PondingStorageTop}));
  g.maxPonding = data(GetGridIndex(gridname::MaxPondingStorage));
  g.subbasins = data(GetGridIndex(gridname::ZonegridSoilmodel));
  g.elevation = data(GetGridIndex(gridname::ElevationModel));
  g.evaporation = data(GetGridIndex(gridname::OfLayer(gridname::RealTranspiration, 1)));
  // Percolation and baseflow are optional: index 0 means the grid is absent, and the field then
  // keeps its default.
  if (const int32_t q = FindGrid(gridname::QDown); q != 0) g.percolation = gridStore[q].layered;
  if (const int32_t b = FindGrid(gridname::Baseflow); b != 0) g.baseflow = data(b);
  g.precipitation = data(FirstPresentGrid({gridname::OfLayer(gridname::Throughfall, 0),
                                           gridname::SnowcoverOutflow, gridname::Precipitation}));
  return g;
}

int32_t routingclass::IndexOf(int32_t code) const {
  // The bounds are tested before the table is read, so codeToIndex needs entries 0..largestCode.
  // The result is either 0 or within 1..n, since an entry outside that range counts as unknown
  // too.
  if (codeToIndex == nullptr || code < 0 || code > largestCode) return 0;
  const int32_t index = codeToIndex[code];
  return index >= 1 && index <= n ? index : 0;
}

routingclass::Kind routingclass::KindOf(int32_t i) const {
  // The ranges follow one another. With nOL = 2 and nSUMTRIB = 1, indexes 1 and 2 are OL, 3 is
  // SUMTRIB and everything from 4 on is ZL; there is no check against C.
  if (i == 0) return Kind::TG;
  if (i <= nOL) return Kind::OL;
  if (i <= nOL + nSUMTRIB) return Kind::SUMTRIB;
  return Kind::ZL;
}

int32_t routingclass::SourceIndex(int32_t i) const {
  const int32_t code = channelCode[static_cast<size_t>(i)];
  // Inflows lie behind the n subbasins in the flow arrays: with n = 20, inflow number 3 uses entry
  // 23. The arrays must be long enough for the largest inflow number.
  return KindOf(i) == Kind::ZL ? n + code : IndexOf(code);
}

std::vector<int32_t> routingclass::CarriedIndexes(int32_t i) const {
  std::vector<int32_t> indexes;
  if (KindOf(i) == Kind::SUMTRIB) {
    const std::vector<int32_t>& m = members[static_cast<size_t>(i)];
    // Starts at 1 because entry 0 holds the number of members, not a code.
    for (size_t k = 1; k < m.size(); ++k) indexes.push_back(IndexOf(m[k]));
  }
  indexes.push_back(SourceIndex(i));
  return indexes;
}

// ---- small operations -------------------------------------------------------

float routingclass::MaxSubintervalValue(const float* values) const {
  return subchannel::Largest(values, S);
}

double routingclass::MixConcentration(double c1, double c2, double w1, double w2) const {
  // Absolute weights let flows of either sign count by their size: concentrations 10 and 4 with
  // weights 1 and -2 give (10 + 8) / 3 = 6. Two zero weights give 0 instead of a division by zero.
  const double w = std::fabs(w1) + std::fabs(w2);
  if (w == 0) return 0;
  return (std::fabs(w1) * c1 + std::fabs(w2) * c2) / w;
}

double routingclass::ConcentrateByLoss(double c, double v, double loss) const {
  // The dissolved mass c * v stays behind in the smaller volume: c = 2, v = 10 and a loss of 5
  // give 20 / 5 = 4. When everything is lost, the result is set to 0 to avoid dividing by zero.
  if (v == loss) return 0;
  return c * v / (v - loss);
}

double routingclass::M3sToMm(double Q, double A, double minutes) const {
  return units::M3sToMm(Q, A, minutes);
}

double routingclass::MmToM3s(double q, double A, double minutes) const {
  return units::MmToM3s(q, A, minutes);
}

// ---- areas and links ------------------------------------------------------------

void routingclass::CheckAreas() {
  // Collects plain areas, scales them to weights and stores their sum as the TG's area. Own area
  // 2, an OL of 3 and a SUMTRIB of 5 with factor 1 give the sum 10 and the weights 0.2, 0.3 and
  // 0.5. Upstream descriptions must be done first, because their sums are read here. A second call
  // would take the stored sum for the TG's own area and count the upstream areas twice.
  float* A0 = areaTable->area.data();
  float* A1 = areaTable->factor.data();
  float sum = 0;
  for (int32_t i = 0; i <= nOL; ++i) {
    const int32_t index = IndexOf(channelCode[static_cast<size_t>(i)]);
    float w = A0[index];
    // The TG's own area is already in entry 0. An OL channel naming the TG itself gets weight 0,
    // so it adds neither area nor water at the outlet.
    if (i >= 1 && index == tgIndex) w = 0;
    areaWeight[static_cast<size_t>(i)] = w;
    sum += w;
  }
  // The loop ends before the ZL channels: an inflow brings water but adds no area to the basin.
  for (int32_t i = nOL + 1; i <= nOL + nSUMTRIB; ++i) {
    float w = A0[IndexOf(channelCode[static_cast<size_t>(i)])];
    const std::vector<int32_t>& m = members[static_cast<size_t>(i)];
    for (size_t k = 1; k < m.size(); ++k) w += A0[IndexOf(m[k])];
    areaWeight[static_cast<size_t>(i)] = w;
    sum += w;
  }
  for (int32_t i = 0; i <= nOL + nSUMTRIB; ++i)
    areaWeight[static_cast<size_t>(i)] = areaWeight[static_cast<size_t>(i)] / sum * tgFactor;
  // Replaces the TG's own area by that of its whole catchment, which a downstream description and
  // the SUMTRIB arrival in RouteChannel rely on.
  A0[tgIndex] = sum;
  A1[tgIndex] = tgFactor;
  // Entry 0 scales the area sum to the unit of tgArea; without a positive scale the comparison is
  // skipped and tgArea stays. A difference of up to 0.001 is tolerated.
  if (A0[0] > 0) {
    const auto d = static_cast<double>(A0[0] * A0[tgIndex]);
    const auto e = static_cast<double>(tgArea);
    if (d - 0.001 > e || e > d + 0.001) {
      *out << "Basin " << tgCode << ": area in contr.file: " << e << " <-> zone-grid " << d
           << " (adjusted to the latter)\n";
      tgArea = A0[tgIndex] * A0[0];
    }
  }
  // The abstractions convert with the area the outlet really has.
  for (int32_t m = 1; m <= nAL; ++m)
    abstractions[static_cast<size_t>(m)].SetArea(tgArea, tgFactor);
}

float routingclass::ObservedValue(int32_t index) const {
  // Observed columns exist per subbasin only, so an index above n, which belongs to an inflow,
  // must be turned away before the column is read.
  if (observedReplacement != 1 || window == nullptr || observedColumns == nullptr ||
      index > n)
    return -1;
  const int32_t column = observedColumns[index];
  if (column == 0) return -1;
  const float v = window[10][column];
  // Any negative value becomes -1, and so does a NaN, because the comparison fails for it.
  return v >= 0 ? v : -1;
}

void routingclass::LinkFlowArrays(float* flowArray, float** subIntervalArrays,
                                  float** delayLineTable, float* const* observedWindow,
                                  const int32_t* columns) {
  flow = flowArray;
  subIntervals = subIntervalArrays;
  delayLines = delayLineTable;
  window = observedWindow;
  observedColumns = columns;
  // The inflows come first because the delay lines below take their starting values from flow. As
  // a scale, 1 m3/s over 3.6 km2 during 60 minutes is 1 mm.
  for (int32_t z = 1; z <= nZL; ++z) {
    const ChannelParameters& c = channels[static_cast<size_t>(nOL + nSUMTRIB + z)];
    flow[n + inflowNumber[static_cast<size_t>(z)]] =
        static_cast<float>(M3sToMm(static_cast<double>(inflowValue[static_cast<size_t>(z)]),
                                   static_cast<double>(c.area), static_cast<double>(dt)));
  }
  for (int32_t i = 1; i <= C; ++i) {
    const wqtab& tab = tables[static_cast<size_t>(i)];
    // Positions count from 1; the additional slot 0 stays 0.
    const int32_t positions = tab.storageElements + S;
    for (const int32_t index : CarriedIndexes(i)) {
      std::vector<float> line;
      try {
        line.assign(static_cast<size_t>(positions + 1), 0.0f);
      } catch (const std::bad_alloc&) {
        *out << "error allocating memory for flow-arrays\n";
        throw ErrorCode(errcode::Memory);
      }
      // A missing observation (negative) leaves the simulated start.
      const float observed = KindOf(i) == Kind::ZL ? -1 : ObservedValue(index);
      const float start = observed >= 0 ? observed : flow[index];
      std::fill(line.begin() + 1, line.end(), start);
      // Moving the vector keeps its buffer, also when ownedLines grows later, so the raw pointers
      // put into delayLines stay valid. A copy would leave them dangling.
      ownedLines.push_back(std::move(line));
      ownedLineIndex.push_back(index);
      delayLines[index] = ownedLines.back().data();
    }
  }
}

void routingclass::InitDelayIndices() {
  for (int32_t i = 1; i <= C; ++i) {
    wqtab& tab = tables[static_cast<size_t>(i)];
    // Reads flow, so LinkFlowArrays must have run before.
    const float start = flow[SourceIndex(i)];
    const int32_t r = FindWQRow(i, start);
    const int32_t L = S + tab.largestDelta;
    for (int32_t p = 1; p <= tab.SubChannels(); ++p) {
      float* qaus = tab.QausRow(p);
      for (int32_t s = 1; s <= S; ++s) qaus[s] = start;
      tab.qvzuq[static_cast<size_t>(p)] = 0;
      // Each sub-channel owns a stretch of L positions in the line. With S = 4, largestDelta = 3
      // and a delta of 2, L is 7 and the ends are 6 for the first sub-channel and 13 for the
      // second.
      tab.endPosition[static_cast<size_t>(p)] = S + tab.delta[static_cast<size_t>(r)] + (p - 1) * L;
    }
  }
}

void routingclass::SetLakeArrays(float* inflowArray, float* outflowArray) {
  lakeInflow = inflowArray;
  lakeOutflow = outflowArray;
}

// ---- the step -------------------------------------------------------------------

void routingclass::RouteTimeStep(int64_t year, int64_t month, int64_t day, int64_t hour) {
  float* arrival = outlet.data();
  // Assigning instead of adding discards the previous step's sums; RouteChannel then adds each
  // channel's share to this start.
  for (int32_t s = 1; s <= S; ++s) arrival[s] = areaWeight[0] * subIntervals[s][tgIndex];
  for (int32_t i = 1; i <= C; ++i) RouteChannel(i);
  float total = 0;
  for (int32_t s = 1; s <= S; ++s) total += arrival[s];
  arrival[0] = total;
  // The routed values replace the TG's own runoff in place, so a downstream description with this
  // subbasin as its source picks up the full outflow.
  for (int32_t s = 1; s <= S; ++s) subIntervals[s][tgIndex] = arrival[s];
  // The entries are rates in mm per step, so the flow is their mean: 1, 2, 3 and 2 over four
  // sub-intervals sum to 8 and give 2.
  flow[tgIndex] = arrival[0] / static_cast<float>(S);
  // Abstractions and then reservoirs run last, when flow and subIntervals already hold the routed
  // outflow.
  if (nAL > 0) Abstract(year, month, day, hour);
  if (nSP > 0) Store(year, month, day, hour);
}

void routingclass::RouteChannel(int32_t i) {
  // Works in three stages: prepare the inflow per sub-interval, pass it through the sub-channels,
  // and convert the result to the outlet's area. channelInflow carries the water throughout.
  const auto ui = static_cast<size_t>(i);
  const Kind kind = KindOf(i);
  const int32_t x = SourceIndex(i);
  const ChannelParameters& c = channels[ui];
  const float* A0 = areaTable->area.data();
  const float* A1 = areaTable->factor.data();
  if (kind == Kind::SUMTRIB) {
    // The mixture of the members and the channel code, weighted by area,
    // takes the place of the channel code's own sub-interval values.
    const std::vector<int32_t>& m = members[ui];
    for (int32_t s = 1; s <= S; ++s) {
      double W = 0, V = 0;
      // k runs one past the last member so that the final pass takes the channel code: for two
      // members m has size 3, and k = 3 selects channelCode.
      for (size_t k = 1; k <= m.size(); ++k) {
        const int32_t index = IndexOf(k < m.size() ? m[k] : channelCode[ui]);
        const float wc = A0[index] / A1[index];
        W += static_cast<double>(wc);
        V += static_cast<double>(wc) * static_cast<double>(subIntervals[s][index]);
      }
      // Written only after the inner loop has read the old value of x. Weights 3 and 1 with values
      // 2 and 6 give 12 / 4 = 3. The mixture overwrites its own input, so subIntervals needs fresh
      // runoff before the next step.
      subIntervals[s][x] = static_cast<float>(V / W);
      mixWeight[ui] = W;
    }
  }
  if (kind == Kind::ZL && inflowMode[static_cast<size_t>(i - nOL - nSUMTRIB)] == 3) {
    // Internal abstractions deliver m3/s.
    for (int32_t s = 1; s <= S; ++s)
      subIntervals[s][x] = static_cast<float>(
          M3sToMm(static_cast<double>(subIntervals[s][x]), static_cast<double>(c.area),
                  static_cast<double>(dt)));
    flow[x] = subIntervals[1][x];
  }
  wqtab& tab = tables[ui];
  // Must be the same stretch length as in InitDelayIndices, since endPosition was laid out with
  // it.
  const int32_t L = S + tab.largestDelta;
  float* in = channelInflow.data();
  const float observed = kind == Kind::ZL ? -1 : ObservedValue(x);
  // One observed value fills all sub-intervals. For a SUMTRIB it replaces the whole mixture,
  // members included.
  for (int32_t s = 1; s <= S; ++s) in[s] = observed >= 0 ? observed : subIntervals[s][x];

  float* line = delayLines[x];
  // The highest sub-channel is passed first and number 1 last. The array in is the inflow of each
  // one and then takes its outflow, which feeds the next.
  for (int32_t p = tab.SubChannels(); p >= 1; --p) {
    const auto up = static_cast<size_t>(p);
    const int32_t base = (p - 1) * L;
    // The peak of the inflow selects the table row, and with it the delay.
    const int32_t r = FindWQRow(i, subchannel::Largest(in, S));
    subchannel::Delay(line, base, L, S, tab.delta[static_cast<size_t>(r)], in,
                      tab.endPosition[up]);
    // The row is looked up again from the delayed water, so the flood share can come from another
    // row than the delay.
    const int32_t rs = FindWQRow(i, subchannel::Largest(line + base, S));
    const float fs = tab.floodshare[static_cast<size_t>(rs)];
    subchannel::Retain(line + base, S, fs, tab.qvzuq[up], c.kh, c.kv, tab.QausRow(p), in);
    // Stored only after Retain, which needs the share of the previous step beside the new one.
    tab.qvzuq[up] = fs;
  }

  float* arrival = outlet.data();
  for (int32_t s = 1; s <= S; ++s) {
    float arriving = 0;
    double sum = 0;
    switch (kind) {
      case Kind::OL:
        // Dividing by the source's own factor cancels it before the weight applies: weight 0.3,
        // factor 1 and 2 mm give 0.6 mm.
        arriving = areaWeight[ui] / A1[x] * in[s];
        sum = static_cast<double>(arrival[s]) + static_cast<double>(arriving);
        break;
      case Kind::SUMTRIB:
        // Has the same effect as an OL weight, with the summed area-to-factor ratios in mixWeight:
        // 2 mm, W = 5, a TG area of 10 and factor 1 give 0.2 * 5 = 1 mm.
        arriving = in[s] * tgFactor / A0[tgIndex];
        sum = static_cast<double>(arrival[s]) + static_cast<double>(arriving) * mixWeight[ui];
        break;
      default:
        // Converts mm over the inflow's catchment to mm over the outlet's: 3 mm on 3.6 km2 become
        // 0.3 mm on 36 km2 at factor 1. tgArea is the value CheckAreas may have adjusted.
        arriving = in[s] * c.area / tgArea * tgFactor;
        sum = static_cast<double>(arrival[s]) + static_cast<double>(arriving);
        break;
    }
    arrival[s] = static_cast<float>(sum);
  }
}

// ---- release ----------------------------------------------------------------------

void routingclass::ClearMemory() {
  *out << " free memory TG " << tgCode << "\n";
  // The size test covers a constructor that failed before the channel codes were allocated.
  for (int32_t i = 1; i <= C && static_cast<size_t>(i) < channelCode.size(); ++i) {
    const auto ui = static_cast<size_t>(i);
    if (KindOf(i) == Kind::ZL) {
      *out << ",(only ZL's) ";
    } else {
      *out << ", OL " << i << " (Subb. " << channelCode[ui];
      if (KindOf(i) == Kind::SUMTRIB)
        for (size_t k = 1; k < members[ui].size(); ++k) *out << ", " << members[ui][k];
      *out << ")";
    }
  }
  // The table belongs to the routing model, so its pointers into ownedLines are reset before those
  // buffers go. It is null if LinkFlowArrays never ran.
  for (const int32_t index : ownedLineIndex)
    if (delayLines != nullptr) delayLines[index] = nullptr;
  Release(ownedLines);
  Release(ownedLineIndex);
  Release(tables);
  Release(members);
  Release(outlet);
  Release(channelInflow);
  if (nZL > 0) {
    *out << "\n --> ZLs...";
    for (size_t z = 1; z < inflowNumber.size(); ++z) *out << " " << inflowNumber[z] << ",";
    Release(inflowNumber);
    Release(inflowMode);
    Release(inflowValue);
    Release(inflowReaders);
  }
  if (nAL > 0) {
    *out << "\n --> ALs...";
    for (size_t m = 1; m < abstractions.size(); ++m) {
      // Rows still buffered have to be written while the element exists; the reservoirs below are
      // treated the same way.
      abstractions[m].Flush(1);
      *out << " " << abstractionNumber[m] << ",";
    }
    Release(abstractions);
    Release(abstractionNumber);
  }
  if (nSP > 0) {
    *out << "\n --> SPs...";
    for (size_t j = 1; j < reservoirs.size(); ++j) {
      reservoirs[j].Flush(1);
      *out << " " << j << " \n";
    }
    Release(reservoirs);
    Release(reservoirNumber);
  }
  *out << " Rest...";
  // Released last because the trace above reads the codes. The counts keep their values, so
  // nothing may be routed afterwards.
  Release(channelCode);
  Release(areaWeight);
  Release(channels);
  Release(mixWeight);
  *out << " ok\n";
}
