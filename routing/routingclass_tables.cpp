// The channels' water-level/discharge tables of a routing description.
#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <ostream>
#include <string>
#include <tuple>

#include "ChannelTable.h"
#include "core/CFile.h"
#include "routingclass.h"
#include "core/StringHelpers.h"

namespace {

// Gives the array count zeroed entries and drops what it held, so building a channel again starts
// clean. The code appears only in the message and tells which array could not be allocated.
template <typename T>
void RowArray(std::ostream& out, std::vector<T>& v, size_t count, int32_t code) {
  try {
    v.assign(count, T{});
  } catch (const std::bad_alloc&) {
    out << "memory allocation error " << code << " \n";
    throw ErrorCode(errcode::Memory);
  }
}

}  // namespace

// Prepares channel i in a fixed order: check the codes, set the parameters, size and fill the
// rows, divide them into sub-channels, size the arrays that depend on their number, and finally
// turn the storage constants into factors. FindWQRow, the storage routines and WriteWQTables all
// rely on the finished table. A refused channel throws after some of its fields have already been
// replaced.
void routingclass::BuildWQTable(int32_t i, int32_t code, const int32_t* memberCodes,
                                int32_t replacement, float kh, float kv, float bm, float bf,
                                float hm, float Mm, float Mf, float slope, float length,
                                float area, float qmin, float qmax, float intervals) {
  const auto ui = static_cast<size_t>(i);
  const Kind kind = KindOf(i);
  channelCode[ui] = code;
  if (kind == Kind::SUMTRIB) {
    // Entry 0 of memberCodes is the count and is copied along: {2, 7, 9} gives three entries with
    // the codes at 1 and 2. A negative count is treated as none, and a missing list becomes a
    // single 0.
    if (memberCodes != nullptr)
      members[ui].assign(memberCodes, memberCodes + std::max(memberCodes[0], 0) + 1);
    else
      members[ui].assign(1, 0);
  }
  // Every code the channel reads must name a subbasin; an inflow number is
  // at least 1.
  const auto refuseCode = [&](int32_t bad) {
    *out << "there cant be a tributary with code " << bad
         << " for no subbasin (according to zones)\n";
    throw ErrorCode(41);
  };
  if (kind == Kind::ZL) {
    if (code < 1) refuseCode(code);
    // An inflow is named by its number and not by a subbasin, so only the lower limit is checked
    // and IndexOf is not asked.
    inflowNumber[static_cast<size_t>(i - nOL - nSUMTRIB)] = code;
  } else {
    if (IndexOf(code) == 0) refuseCode(code);
    // Starts at 1 because entry 0 is the count. A channel without a member list has an empty
    // vector and passes straight through.
    for (size_t k = 1; k < members[ui].size(); ++k)
      if (IndexOf(members[ui][k]) == 0) refuseCode(members[ui][k]);
  }
  ChannelParameters& c = channels[ui];
  c = channeltable::WithDefaults(kh, kv, bm, bf, hm, Mm, Mf, slope, length, area, qmin, qmax,
                                 intervals);
  // Kept once for the whole description and not per channel, so the value of the latest call
  // stands.
  observedReplacement = replacement;

  wqtab& tab = tables[ui];
  tab.rows = channeltable::RowCount(intervals);
  // The rows count from 1, so 50 rows need 51 entries. A negative count would become a huge size
  // when converted, and it is refused only further down, hence the lower limit of 0.
  const auto rowEntries = static_cast<size_t>(std::max(tab.rows, 0) + 1);
  // The eleven arrays in the list take the codes 1017 to 1027, and the calls after it continue
  // with 1028. Inserting an array shifts the codes of those behind it.
  int32_t messageCode = 1017;
  for (std::vector<float>* row : {&tab.q, &tab.q_mm, &tab.Q, &tab.v, &tab.vm, &tab.vf, &tab.t,
                                  &tab.Rm, &tab.Rf, &tab.dm, &tab.df})
    RowArray(*out, *row, rowEntries, messageCode++);
  RowArray(*out, tab.delta, rowEntries, 1028);
  RowArray(*out, tab.floodshare, rowEntries, 1029);
  channeltable::ComputeRows(c, dt, tab);
  // Bounded in 64 bits, so that the search for sub-channels ends and the
  // delay line's length cannot overflow.
  if (tab.rows < 1 || !channeltable::ComputeSubChannels(dt, S, tab)) {
    *out << "routing description of TG " << tgCode << ": the water-level/discharge table of the "
         << (kind == Kind::ZL ? "inflow " : "channel of subbasin ") << code
         << " is unusable (a travel time is not finite, or the channel needs more than "
         << channeltable::kMaxDelayPositions << " delay positions)\n";
    throw ErrorCode(41);
  }
  // The number of sub-channels is known only after ComputeSubChannels, so these arrays cannot be
  // sized together with the others. Qaus is one flat block: 3 sub-channels with S = 4 give 5 rows
  // of 6 entries, 30 in all.
  const auto subEntries = static_cast<size_t>(tab.SubChannels() + 2);
  tab.qausStride = S + 2;
  RowArray(*out, tab.Qaus, subEntries * static_cast<size_t>(tab.qausStride), 1030);
  RowArray(*out, tab.qvzuq, subEntries, 1031);
  RowArray(*out, tab.endPosition, subEntries, 1032);
  RowArray(*out, tab.volumeBalance, subEntries, 1033);
  // From here on kh and kv are the factors of one time step, whatever the
  // step's length: calibrated parameter sets count kh and kv in steps.
  const float mainConstant = c.kh, floodConstant = c.kv;
  // The two fields change their meaning here. ComputeRows has already seen the constants, the
  // copies serve the error message below, and WriteWQTables has to convert the factors back.
  c.kh = channeltable::RetentionFactor(c.kh);
  c.kv = channeltable::RetentionFactor(c.kv);
  // A factor of 1 keeps every drop in the storage: the channel's water
  // would never leave it.
  for (const auto& [name, k, factor] : {std::tuple<const char*, float, float>{
                                            "main channel", mainConstant, c.kh},
                                        {"flood plain", floodConstant, c.kv}})
    if (!(factor < 1)) {
      *out << "routing description of TG " << tgCode << ": the storage constant of the " << name
           << " of " << (kind == Kind::ZL ? "inflow " : "the channel of subbasin ") << code
           << " is " << k << " steps, too large for its water to leave the storage\n";
      throw ErrorCode(kind == Kind::ZL ? 42 : 41);
    }
}

void routingclass::ManningVelocity(float Q, float width, float& depth, float& radius,
                                   float& velocity, float M, float sI, float tolerance,
                                   int32_t maxIterations) const {
  channeltable::ManningVelocity(Q, width, depth, radius, velocity, M, sI, tolerance,
                                maxIterations);
}

// RowOf is given no table values, only qmin, the spacing and the number of rows. The rows must
// therefore be spaced exactly as these parameters say, or a wrong row would be picked without
// notice.
int32_t routingclass::FindWQRow(int32_t i, float q) const {
  const ChannelParameters& c = channels[static_cast<size_t>(i)];
  return channeltable::RowOf(channeltable::SpecificDischarge(q, dt), c.qmin, c.spacing,
                             tables[static_cast<size_t>(i)].rows);
}

// The argument is the starting maximum, so calls can be chained over several descriptions: 12 with
// channels of 8 and 15 gives 15, and with channels of 8 and 9 it stays 12.
int32_t routingclass::MaxStorageElements(int32_t m) const {
  for (int32_t i = 1; i <= C; ++i) m = std::max(m, tables[static_cast<size_t>(i)].storageElements);
  return m;
}

namespace {

// The storage constant in steps behind a retention factor, as the table
// files show it.
double StorageConstant(float factor) {
  // Zero and negative factors have no logarithm and are shown as -9999.
  if (factor <= 0) return -9999;
  // The logarithm of 1 is 0 and would be divided by. Other factors are inverted: 0.9048 gives
  // about 10 steps.
  if (factor == 1.0f) return 0;
  return -1.0 / std::log(static_cast<double>(factor));
}

}  // namespace

// Writes one text file per channel. A file that cannot be opened is reported and passed over, so
// the remaining tables are still written and the run goes on.
void routingclass::WriteWQTables() {
  for (int32_t i = 1; i <= C; ++i) {
    const auto ui = static_cast<size_t>(i);
    const Kind kind = KindOf(i);
    char name[32];
    // The number is padded to three digits, so source index 7 gives wq_table.007. Inflows have
    // their own prefix.
    std::snprintf(name, sizeof name, kind == Kind::ZL ? "wq_tabZL.%.3d" : "wq_table.%.3d",
                  SourceIndex(i));
    CFile file(std::string(name), "wt");
    if (!file) {
      // errno is copied at once because writing the message could change it.
      const int reason = errno;
      *out << "\nerror opening file " << name << SystemReason(reason)
           << " (check user rights or disk space)\n";
      continue;
    }
    std::FILE* f = file.get();
    const std::vector<int32_t>& m = members[ui];
    // Entry 0 of the member list is the count itself and is not a subbasin.
    const int32_t memberCount = m.empty() ? 0 : static_cast<int32_t>(m.size()) - 1;
    if (kind == Kind::ZL) {
      std::fprintf(f,
                   "waterlevel-discharge-table for the channel of inflow %d to the outlet of "
                   "subbasin %d\n",
                   channelCode[ui], tgCode);
    } else if (kind == Kind::SUMTRIB && memberCount > 0) {
      // The channel's own code opens the list, the members follow with commas and the last one
      // comes after "and": code 3 with members 5 and 8 reads "3, 5 and 8".
      std::fprintf(f, "waterlevel-discharge-table for the channel of subbasins %d", channelCode[ui]);
      for (int32_t k = 1; k < memberCount; ++k) std::fprintf(f, ", %d", m[static_cast<size_t>(k)]);
      std::fprintf(f, " and %d to the outlet of subbasin %d\n",
                   m[static_cast<size_t>(memberCount)], tgCode);
    } else {
      // A SUMTRIB without "&" carries one subbasin, like an OL.
      std::fprintf(f,
                   "waterlevel-discharge-table for the channel of subbasin %d to the outlet of "
                   "subbasin %d\n",
                   channelCode[ui], tgCode);
    }
    const ChannelParameters& c = channels[ui];
    const wqtab& tab = tables[ui];
    const auto d = [](float v) { return static_cast<double>(v); };
    std::fprintf(f, "input parameters from the control file:\n%s\n", std::string(42, '-').c_str());
    std::fprintf(f, "storage constant mean channel [h] : %7.2f\n", StorageConstant(c.kh));
    std::fprintf(f, "storage constant flood plain [h]  : %7.2f\n", StorageConstant(c.kv));
    std::fprintf(f, "width of the mean channel [m]     : %7.2f\n", d(c.bm));
    std::fprintf(f, "width of flood plains  [m]        : %7.2f\n", d(c.bf));
    std::fprintf(f, "depth of mean channel  [m]        : %7.2f\n", d(c.hm));
    std::fprintf(f, "Manning-coef. mean chan[m^(1/3)/s]: %7.2f\n", d(c.Mm));
    std::fprintf(f, "Manning-ceof. flood pl.[m^(1/3)/s]: %7.2f\n", d(c.Mf));
    std::fprintf(f, "slope angle            [1/1]      : %7.4f\n", d(c.sI * c.sI));
    std::fprintf(f, "channel length         [m]        : %7.1f\n", d(c.length));
    std::fprintf(f, "catchment area         [km^2]     : %7.2f\n", d(c.area));
    std::fprintf(f, "min. spec. discharge   [l/s/km^2] : %7.1f\n", d(c.qmin));
    std::fprintf(f, "max. spec. discharge   [l/s/km^2] : %7.1f\n", d(c.qmax));
    std::fprintf(f, "intervals for w-q-table[-]        : %7.0f\n", d(c.intervals + 1));
    std::fprintf(f, "sub-intervals (time)   [-]        : %7d  \n", S);
    std::fprintf(f, "number of sub-channels            : %7.0f\n", d(tab.P));
    // This sum is the length of the delay line that WriteDelayLine stores for the channel.
    std::fprintf(f, "total number of storage elements  : %7d  \n", tab.storageElements + S);
    const std::string rule(79, '-');
    std::fprintf(f,
                 "%s\n  #    q      q       Q     dm    df     v      vm     vf     t   delta   "
                 "Qm/Q \n     [mm]  l/s/km2 [m^3/s]  [m]   [m]   [m/s]  [m/s]  [m/s]  [h]  [Int]  "
                 " [1/1]\n%s\n",
                 rule.c_str(), rule.c_str());
    // Two columns are headed q and differ only in their unit: q_mm has to come before q to match
    // the units line.
    for (int32_t k = 1; k <= tab.rows; ++k) {
      const auto uk = static_cast<size_t>(k);
      std::fprintf(f, "%3d  %5.3f %6.1f %7.2f  %5.2f %5.2f %5.2f  %5.2f  %5.2f  %5.2f  %3d   %5.3f\n",
                   k, d(tab.q_mm[uk]), d(tab.q[uk]), d(tab.Q[uk]), d(tab.dm[uk]), d(tab.df[uk]),
                   d(tab.v[uk]), d(tab.vm[uk]), d(tab.vf[uk]), d(tab.t[uk]), tab.delta[uk],
                   d(tab.floodshare[uk]));
    }
  }
}
