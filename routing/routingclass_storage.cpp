// A routing description's block of the storage content file.
#include <ostream>
#include <string>

#include "core/StorageContentFile.h"
#include "core/StorageSectionReader.h"
#include "routingclass.h"

namespace {

constexpr int32_t kStorageContent = 71;

double D(float v) { return static_cast<double>(v); }

// The text without its trailing blanks (a line end written as CR LF).
std::string_view Trimmed(std::string_view text) {
  // The labels are compared as whole texts, so a carriage return left at the end would make a
  // valid line fail.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// ReadSubChannels compares this text with the label in the file, while WriteSubChannels spells the
// label out in its own format string. Both have to change together, and a new wording makes
// existing files unreadable.
std::string QausLabel(int32_t i, int32_t p, int32_t S) {
  return "(wqtab[local tributary " + std::to_string(i) + "].Qaus[subchannel " +
         std::to_string(p) + "][1.." + std::to_string(S) + "])";
}

std::string QvzuqLabel(int32_t i, int32_t p) {
  return "(wqtab[local tributary " + std::to_string(i) + "].qvzuq[subchannel " +
         std::to_string(p) + "])";
}

std::string RiverflowFlowLabel(int32_t x) {
  // the last tracer row: only the water row exists
  return "(riverflow_table[" + std::to_string(x) + "].flow_mm[0])";
}

// The text is part of the file format. Writer and reader both take it from here, so they cannot
// drift apart, but files with another wording are refused.
std::string RiverflowRateLabel(int32_t x) {
  return "(riverflow_table[" + std::to_string(x) + "].flowm3s/speed";
}

}  // namespace

// Nine significant digits are enough for a float to read back unchanged. The number of values is
// not written: ReadDelayLine derives it from the table again, so a file fits only channels with
// the same number of positions. A count divisible by 10 leaves an empty line at the end, as with
// 20 values.
void routingclass::WriteDelayLine(std::string& t, int32_t i, int32_t x) const {
  const int32_t positions = tables[static_cast<size_t>(i)].storageElements + S;
  const float* line = delayLines[x];
  for (int32_t j = 1; j <= positions; ++j) {
    AppendFormatted(t, "%.9g ", D(line[j]));
    if (j % 10 == 0) t += "\n";
  }
  t += "\n";
}

// Writes two labelled lines for each sub-channel, which is why ReadSubChannels moves its position
// on by 2.
void routingclass::WriteSubChannels(std::string& t, int32_t i) const {
  const wqtab& tab = tables[static_cast<size_t>(i)];
  for (int32_t p = 1; p <= tab.SubChannels(); ++p) {
    const float* qaus = tab.QausRow(p);
    for (int32_t s = 1; s <= S; ++s) AppendFormatted(t, "%.9g ", D(qaus[s]));
    AppendFormatted(t, " (wqtab[local tributary %d].Qaus[subchannel %d][1..%d])\n", i, p, S);
    // The end position of the sub-channel's delay follows the share: the
    // first step goes on from it instead of from the warm-up.
    AppendFormatted(t, "%.9g %d (wqtab[local tributary %d].qvzuq[subchannel %d])\n",
                    D(tab.qvzuq[static_cast<size_t>(p)]),
                    tab.endPosition[static_cast<size_t>(p)], i, p);
  }
}

// Seventeen digits, as the reservoir volumes: the doubles read back as they
// were written.
void routingclass::WriteRiverflowLines(std::string& t, int32_t x) const {
  const riverflow_table& r = riverflow[x];
  AppendFormatted(t, "%.17g ", r.flow_mm[0]);
  t += RiverflowFlowLabel(x) + "\n";
  AppendFormatted(t, "%.17g %.17g ", r.flowm3s, r.speed);
  t += RiverflowRateLabel(x) + "\n";
}

// Reads into local variables and changes the record only after both lines have matched, so a bad
// line leaves the record as it was. The description, channel and area are not in the file and stay
// as they are.
void routingclass::ReadRiverflowLines(StorageSectionReader& file, int32_t x, int32_t& position,
                                      const std::string& name) {
  const auto fail = [&] {
    *out << "error reading tributary index in file " << name << " (position " << position << ")";
    throw ErrorCode(kStorageContent);
  };
  riverflow_table& r = riverflow[x];
  double flowMm = 0, flowm3s = 0, speed = 0;
  if (!file.Double(flowMm) || Trimmed(file.RestOfLine()) != RiverflowFlowLabel(x)) fail();
  file.SkipLine();
  if (!file.Double(flowm3s) || !file.Double(speed) ||
      Trimmed(file.RestOfLine()) != RiverflowRateLabel(x))
    fail();
  file.SkipLine();
  r.flow_mm[0] = flowMm;
  r.flowm3s = flowm3s;
  r.speed = speed;
  position += 2;
}

// ReadStorage expects exactly this order: code line, tributary channels, inflows, number of
// reservoirs, volumes. Any change here needs its counterpart there. A channel that carries several
// flow indexes has its sub-channels written again under each of them.
void routingclass::WriteStorage(std::string& t) const {
  AppendFormatted(t, "%d (routing subbasin with tributaries", tgCode);
  for (int32_t i = 1; i <= nOL; ++i) AppendFormatted(t, " %d", channelCode[static_cast<size_t>(i)]);
  t += "\n";
  for (int32_t i = 1; i <= nOL + nSUMTRIB; ++i)
    for (const int32_t x : CarriedIndexes(i)) {
      AppendFormatted(t, "%d %d (tracer/flow index and tributary subbasin)\n", 0, x);
      WriteDelayLine(t, i, x);
      WriteSubChannels(t, i);
      // The reader expects these lines under the same condition, so a table must be attached both
      // when writing and when reading, or neither time.
      if (riverflow != nullptr) WriteRiverflowLines(t, x);
    }
  for (int32_t k = 1; k <= nZL; ++k) {
    const int32_t c = nOL + nSUMTRIB + k;
    const int32_t x = SourceIndex(c);
    AppendFormatted(t, "%d %d (tracer/flow index and external inflow)\n", 0, x);
    WriteDelayLine(t, c, x);
    // The inflow's own channel, under its own channel index.
    WriteSubChannels(t, c);
  }
  AppendFormatted(t, "%d (number of reservoirs)\n", nSP);
  for (int32_t j = 1; j <= nSP; ++j)
    AppendFormatted(t, "%.17g  (reservoir %d)\n", reservoirs[static_cast<size_t>(j)].Volume(), j);
  t += "\n\n";
}

// The table of channel i must have been built, because it gives the number of values to expect.
// The values go straight into the delay line, so a failure part of the way leaves it partly
// replaced.
void routingclass::ReadDelayLine(StorageSectionReader& file, int32_t i, int32_t x,
                                 const Failure& fail, const std::string& name) {
  const int32_t positions = tables[static_cast<size_t>(i)].storageElements + S;
  float* line = delayLines[x];
  for (int32_t j = 1; j <= positions; ++j) {
    // The loop never skips a line itself, so reading a number has to carry on over the line breaks
    // that the writer puts after every tenth value.
    if (!file.Float(line[j])) fail();
    if (line[j] < 0) {
      *out << "error reading file " << name << ", line " << file.LineNumber() << ": the value "
           << line[j] << " at position " << j << " of the delay line of flow index " << x
           << " is below 0";
      throw ErrorCode(kStorageContent);
    }
  }
  // A line written for more positions goes on after the last one.
  if (!file.RestOfLine().empty()) fail();
  file.SkipLine();
}

// Restores the outflows, share and end position of one channel's sub-channels, and returns the
// channel they were stored in, which is i or partLayout. The lines of a sub-channel are checked
// completely before its table entries change, but sub-channels read earlier keep their new values
// when a later one fails.
int32_t routingclass::ReadSubChannels(StorageSectionReader& file, int32_t i, int32_t partLayout,
                                      int32_t& position, const std::string& name) {
  // ReadStorage passes the inflow's own number as partLayout. With four tributary channels the
  // first inflow has i = 5 and partLayout = 1; if its first label names tributary 1, the whole
  // group goes to channel 1. Only the first label can switch, and the later ones must name the
  // same channel. For tributary channels both arguments are equal, so nothing switches.
  int32_t target = i;
  // The limit is evaluated anew on each pass, so after a switch the sub-channel count of the new
  // target applies.
  for (int32_t p = 1; p <= tables[static_cast<size_t>(target)].SubChannels(); ++p) {
    const auto fail = [&] {
      *out << "error reading tributary index in file " << name << " (position " << position << ")";
      throw ErrorCode(kStorageContent);
    };
    std::vector<float> qaus(static_cast<size_t>(S + 1), 0.0f);
    for (int32_t s = 1; s <= S; ++s)
      if (!file.Float(qaus[static_cast<size_t>(s)])) fail();
    const std::string_view label = Trimmed(file.RestOfLine());
    // The outflow of a sub-interval is water that left the channel.
    for (int32_t s = 1; s <= S; ++s)
      if (qaus[static_cast<size_t>(s)] < 0) {
        *out << "error reading file " << name << ", line " << file.LineNumber() << ": the outflow "
             << qaus[static_cast<size_t>(s)] << " of sub-interval " << s << " in " << label
             << " is below 0";
        throw ErrorCode(kStorageContent);
      }
    // An inflow's lines may come under another channel's index, as files of
    // the earlier layout have them: they belong to that channel.
    if (p == 1 && partLayout != i && partLayout >= 1 && partLayout <= C &&
        label == QausLabel(partLayout, 1, S))
      target = partLayout;
    if (label != QausLabel(target, p, S)) fail();
    wqtab& tab = tables[static_cast<size_t>(target)];
    file.SkipLine();
    float share = 0;
    if (!file.Float(share)) fail();
    // A share of the flood plain lies between none and all of it.
    if (!(share >= 0 && share <= 1)) {
      *out << "error reading file " << name << ", line " << file.LineNumber() << ": the share "
           << share << " of " << QvzuqLabel(target, p) << " is outside 0..1";
      throw ErrorCode(kStorageContent);
    }
    // The end position may be absent from the line; the value already in the table is then kept.
    int32_t end = tab.endPosition[static_cast<size_t>(p)];
    if (file.NumberOnLine()) {
      // Each sub-channel has its own stretch of L positions. With S = 4 and largestDelta = 6, L is
      // 10, and the second sub-channel has base 10 and accepts end positions from 14 to 20.
      const int32_t L = S + tab.largestDelta;
      const int32_t base = (p - 1) * L;
      if (!file.Int(end) || end < base + S || end > base + L) fail();
    }
    if (Trimmed(file.RestOfLine()) != QvzuqLabel(target, p)) fail();
    file.SkipLine();
    std::copy(qaus.begin() + 1, qaus.end(), tab.QausRow(p) + 1);
    tab.qvzuq[static_cast<size_t>(p)] = share;
    tab.endPosition[static_cast<size_t>(p)] = end;
    position += 2;
  }
  return target;
}

// Reads back what WriteStorage wrote. The numbers of channels, sub-channels and reservoirs come
// from the description and not from the file, so the description must be fully set up first. State
// is replaced while reading: after an exception part of it is from the file and the rest is old.
void routingclass::ReadStorage(StorageSectionReader& file, const std::string& name) {
  int32_t position = 1;
  int32_t code = 0;
  if (!file.Int(code) || code != tgCode) {
    *out << "error reading subbasin code in file " << name << " (position " << 1 << ")";
    throw ErrorCode(kStorageContent);
  }
  file.SkipLine();
  // Each block must carry the flow index expected next. Blocks in another order are refused, not
  // sorted.
  const auto header = [&](int32_t x) {
    ++position;
    int32_t t = 0, index = 0;
    const bool tracer = file.Int(t);
    if (!tracer || t != 0) {
      *out << "error reading tracer code in file " << name << " (position " << position << ")";
      throw ErrorCode(kStorageContent);
    }
    if (!file.Int(index) || index != x) {
      *out << "error reading tributary index in file " << name << " (position " << position
           << ")";
      throw ErrorCode(kStorageContent);
    }
    file.SkipLine();
  };
  // position is captured by reference, so the message names the place reached when the failure
  // happens.
  const Failure fail = [&] {
    *out << "error reading tributary index in file " << name << " (position " << position << ")";
    throw ErrorCode(kStorageContent);
  };
  for (int32_t i = 1; i <= nOL + nSUMTRIB; ++i)
    for (const int32_t x : CarriedIndexes(i)) {
      header(x);
      ReadDelayLine(file, i, x, fail, name);
      ReadSubChannels(file, i, i, position, name);
      if (riverflow != nullptr) ReadRiverflowLines(file, x, position, name);
    }
  for (int32_t k = 1; k <= nZL; ++k) {
    const int32_t c = nOL + nSUMTRIB + k;
    header(SourceIndex(c));
    ReadDelayLine(file, c, SourceIndex(c), fail, name);
    ReadSubChannels(file, c, k, position, name);
  }
  int32_t count = 0;
  const auto reservoirFail = [&] {
    *out << "error reading reservoir code in file " << name << " (position " << position + 1
         << ")";
    throw ErrorCode(kStorageContent);
  };
  // A different number of reservoirs is an error even if the file has more than needed, since the
  // volumes are matched by order alone.
  if (!file.Int(count) || count != nSP) reservoirFail();
  file.SkipLine();
  for (int32_t j = 1; j <= nSP; ++j) {
    double volume = 0;
    if (!file.Double(volume)) reservoirFail();
    if (volume < 0) {
      *out << "error reading file " << name << ", line " << file.LineNumber() << ": the volume "
           << volume << " of reservoir " << j << " is below 0";
      throw ErrorCode(kStorageContent);
    }
    reservoirs[static_cast<size_t>(j)].RestoreVolume(volume);
    file.SkipLine();
  }
}
