/*
 * Turns the text of a soil table entry into a soil record with parameters per layer and the
 * look-up tables built from them. Read first takes the layer counts, because they size the arrays
 * and tell how each horizon's value spreads over its layers; it then reads and checks the
 * parameters, builds the tables and at last lowers ksat with depth. ReadOldFormat fills just a few
 * plain fields from a positional line and builds no tables. The look-ups by layer at the end need
 * the tables from Read. Read reports a failure to the stream and throws an ErrorCode.
 */
#include "SoilRecord.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>
#include <ostream>
#include <sstream>

#include "core/ErrorCode.h"
#include "core/StringHelpers.h"

namespace {
constexpr int32_t kTableError = 29;
constexpr int32_t kGrainSizeError = 110;
// More layers than any soil column is split into; bounds the per-layer
// arrays a mistyped count would ask for.
constexpr int64_t kMaxLayers = 1000;
// List items are counted and read at the same separators; a value may run
// over several lines.
constexpr std::string_view kListSeparators = "\t ;,\r\n";

// The underscore counts as part of a word, so "ksat" is not found inside "ksat_gradflow". The cast
// is needed because isalnum is undefined for negative char values.
bool IsKeyChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Offset of key as a whole word in text (first or last occurrence), or npos.
size_t FindWholeKey(std::string_view text, std::string_view key, bool last) {
  size_t pos = last ? text.rfind(key) : text.find(key);
  while (pos != std::string_view::npos) {
    const size_t end = pos + key.size();
    const bool before = pos == 0 || !IsKeyChar(text[pos - 1]);
    const bool after = end >= text.size() || !IsKeyChar(text[end]);
    if (before && after) return pos;
    if (last) {
      // At 0, pos - 1 would wrap to npos and rfind would start again from the end, without ever
      // finishing.
      if (pos == 0) break;
      pos = text.rfind(key, pos - 1);
    } else {
      pos = text.find(key, pos + 1);
    }
  }
  return std::string_view::npos;
}

// The value of the first (or last) occurrence of any of names: the text
// between the first "=" and the first ";" after the key, to the end of the
// text without a ";". A ";" before the "=" gives an empty value. Absent:
// nullopt.
std::optional<std::string_view> KeyValue(std::string_view text,
                                         std::initializer_list<std::string_view> names,
                                         bool last) {
  size_t best = std::string_view::npos;
  size_t bestEnd = 0;
  for (std::string_view key : names) {
    const size_t pos = FindWholeKey(text, key, last);
    if (pos == std::string_view::npos) continue;
    // The position in the text decides between the names, not their order in the list.
    if (best == std::string_view::npos || (last ? pos > best : pos < best)) {
      best = pos;
      bestEnd = pos + key.size();
    }
  }
  if (best == std::string_view::npos) return std::nullopt;
  const size_t eq = text.find('=', bestEnd);
  const size_t semi = text.find(';', bestEnd);
  if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq))
    return std::string_view{};
  const size_t stop = semi == std::string_view::npos ? text.size() : semi;
  return text.substr(eq + 1, stop - eq - 1);
}

// Drops empty pieces, so that item h - 1 belongs to horizon h however the values are spaced.
std::vector<std::string> Items(std::string_view value) {
  std::vector<std::string> pieces;
  SplitString(value, kListSeparators, pieces, false);
  std::erase_if(pieces, [](const std::string& p) { return p.empty(); });
  return pieces;
}

// A piece that is wholly one finite number.
bool ToDouble(std::string_view piece, double& value) {
  // from_chars takes no leading plus sign.
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  double v = 0;
  const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
  // The number has to use up the whole piece: "12abc" fails, and so do "1e999" (out of range) and
  // "inf". value is written on success only, so callers keep their default.
  if (ec != std::errc() || end != piece.data() + piece.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

// Whole numbers only: "2.5" fails because parsing stops at the point.
bool ToCount(std::string_view piece, int64_t& value) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
  if (ec != std::errc() || end != piece.data() + piece.size()) return false;
  value = v;
  return true;
}

// The number of items the key's value lists (0 when the key is absent).
size_t ListLength(std::string_view text, std::string_view key) {
  // Looks at the last occurrence, as ReadHorizonValues does, so both speak of the same list.
  const auto value = KeyValue(text, {key}, true);
  return value ? Items(*value).size() : 0;
}

// Fails the entry; Read reports it with the table's message.
struct EntryFailure {};
}  // namespace

// Percentages become a share: mSB 45 and FCap 30 give 0.15. Members are initialised in the order
// of their declaration, so mSB and FCap have to be declared before fillableShare.
SoilRecord::SoilRecord() : fillableShare((mSB - FCap) * 0.01f) {}

SoilRecord::SoilRecord(int32_t codeValue) : SoilRecord() { code = codeValue; }

void SoilRecord::ReadOldFormat(std::ostream&, const std::string& line, int32_t) {
  // One layout for every variant: this system runs variant 1 only.
  std::istringstream s(line);
  int32_t c = 0;
  std::string word;
  if (s >> c) {
    code = c;
    if (s >> word) {
      name = word;
      for (float* field : {&FCap, &mSB, &ksat_gradflow, &suction}) {
        float v = 0;
        // Reads into a local first, because a failed extraction writes 0. The loop stops at the
        // first unreadable number, and that field and the later ones keep their values.
        if (!(s >> v)) break;
        *field = v;
      }
    }
  }
  fillableShare = (mSB - FCap) * 0.01f;
}

void SoilRecord::Read(std::ostream& out, const std::string& text) {
  // Tested before any field changes and outside the try below, so the entry is printed once only.
  if (text.find("MultipleHorizons") == std::string::npos) {
    out << "soil table definition method unknown " << text << "\n";
    throw ErrorCode(kTableError);
  }
  // Starting values for the optional keys; they stay where the entry does not give the key.
  maxratio = 1000;
  PMacroThresh = 1000;
  MacroCapacity = 0;
  MacroDepth = 1;
  CapacityRedu = 1;
  try {
    std::istringstream head(text);
    int32_t c = 0;
    std::string word;
    if (!(head >> c)) throw EntryFailure{};
    code = c;
    if (!(head >> word)) throw EntryFailure{};
    name = word;
    // Keys are searched from the first brace on, so the code and name before it cannot match one.
    // Without a brace the body is empty and ReadLayers fails. The view points into text and
    // allocates nothing.
    const size_t brace = text.find('{');
    const std::string_view body =
        brace == std::string::npos ? std::string_view{} : std::string_view(text).substr(brace);

    if (!ReadLayers(body)) {
      // Only a key that is present but malformed gets this message; an absent one leaves just the
      // general message of the handler below.
      if (KeyValue(body, {"layers"}, true))
        out << "soil type " << code << ": the layers of every horizon (key \"layers\") have to "
            << "be whole numbers of at least 1, at most " << kMaxLayers << " in total\n";
      throw EntryFailure{};
    }
    // Layers count from 1, hence one element more; element 0 mirrors layer 1 once the values are
    // read.
    const size_t n = static_cast<size_t>(layerCount) + 1;
    for (std::vector<double>* v : {&ksat, &thickness, &theta_sat, &theta_res, &Par_n, &Par_m,
                                   &alpha})
      v->assign(n, 0);
    // These two lists are optional: horizons without a value keep 0.5 and 1. A recession factor of
    // 1 leaves ksat unchanged at every depth.
    Par_tau.assign(n, 0.5);
    k_recession.assign(n, 1);
    const std::pair<std::string_view, std::vector<double>*> required[] = {
        {"ksat", &ksat},   {"theta_sat", &theta_sat}, {"theta_res", &theta_res},
        {"alpha", &alpha}, {"Par_n", &Par_n},         {"thickness", &thickness}};
    for (const auto& [key, values] : required) {
      // A negative result means the key is absent; a short list is caught by the count below.
      // Items beyond the last horizon are ignored.
      if (ReadHorizonValues(body, key, *values, horizonCount) < 0) throw EntryFailure{};
      // A short list would leave the deeper horizons without the value.
      const size_t given = ListLength(body, key);
      if (given < static_cast<size_t>(horizonCount)) {
        out << "soil type " << code << ": the key \"" << key
            << "\" needs one number per horizon (" << horizonCount << "), but holds " << given
            << "\n";
        throw EntryFailure{};
      }
    }

    ReadGrainSizeDist(body);
    CheckGrainSizes(out, text);
    ReadHorizonValues(body, "Par_tau", Par_tau, horizonCount);
    ReadHorizonValues(body, "k_recession", k_recession, horizonCount);
    // A negative factor raised to a fractional depth is not a number.
    for (size_t j = 1; j < n; ++j) {
      if (k_recession[j] < 0) {
        out << "soil type " << code << ", layer " << j << ": k_recession " << k_recession[j]
            << " is negative; it has to be 0 or more\n";
        throw EntryFailure{};
      }
    }

    ReadValue(body, {"PMacroThresh"}, PMacroThresh);
    ReadValue(body, {"MacroCapacity"}, MacroCapacity);
    ReadValue(body, {"CapacityRedu"}, CapacityRedu);
    ReadValue(body, {"MacroDepth"}, MacroDepth);
    // The division applies to the defaults as well: an entry without PMacroThresh ends at 1000 /
    // 3600000, about 0.00028.
    PMacroThresh /= 3600000;
    MacroCapacity /= 3600000;
    // "maxration" is the spelling of older documentation.
    ReadValue(body, {"maxratio", "maxration"}, maxratio);
    for (const auto& [key, field] : {std::pair<std::string_view, float*>{"FCap", &FCap},
                                     {"mSB", &mSB},
                                     {"ksat_gradflow", &ksat_gradflow},
                                     {"suction", &suction}}) {
      // ReadValue works on doubles. Passing the field's present value in means that an absent or
      // unreadable key leaves the field as it was.
      double v = *field;
      ReadValue(body, {key}, v);
      *field = static_cast<float>(v);
    }
    // Has to follow the loop above, which may change both operands.
    fillableShare = (mSB - FCap) * 0.01f;
    // Conductivities and the suction at the wetting front drive flows into
    // the soil: below 0 they would pull water out of it.
    for (size_t j = 1; j < n; ++j) {
      // Written as a negation so that a NaN would fail too.
      if (!(ksat[j] >= 0)) {
        out << "soil type " << code << ", layer " << j << ": ksat " << ksat[j]
            << " is negative; it has to be 0 or more\n";
        throw EntryFailure{};
      }
    }
    for (const auto& [key, value] : {std::pair<std::string_view, float>{"ksat_gradflow", ksat_gradflow},
                                     {"suction", suction}}) {
      if (!(value >= 0)) {
        out << "soil type " << code << ": " << key << " " << value
            << " is negative; it has to be 0 or more\n";
        throw EntryFailure{};
      }
    }

    // The default follows from Par_n: 1.5 gives 1 - 1 / 1.5, about 0.33. The test for 0 avoids the
    // division; such a layer is rejected by CheckLayerParameters anyway.
    for (size_t j = 0; j < n; ++j) Par_m[j] = Par_n[j] == 0 ? 0 : 1 - 1 / Par_n[j];
    // Comes after the default, so that a given Par_m replaces it for the horizons it lists.
    ReadHorizonValues(body, "Par_m", Par_m, horizonCount);

    conductivityTableSize = kSoilTableSize;
    suctionTableSize = kSoilTableSize;
    // The order matters: the parameters are checked before the power functions use them, and the
    // tables once they exist. Layer 0 is built but not checked, because its parameters are copies
    // of layer 1.
    for (int32_t j = 1; j <= layerCount; ++j) CheckLayerParameters(out, j);
    for (int32_t j = 0; j <= layerCount; ++j) BuildLayerTables(j);
    for (int32_t j = 1; j <= layerCount; ++j) CheckLayerTables(out, j);
  } catch (...) {
    // Everything thrown inside the try ends here, so the caller gets kTableError; the detailed
    // reason, where there is one, is already in the stream.
    out << "Soil table code " << code << ": some values couldn't be read\n" << text << "\n";
    throw ErrorCode(kTableError);
  }
  // Runs after the checks and once per Read. ksat is filled afresh from the text each time, so the
  // reduction does not pile up when a record is read again.
  ReduceKsatWithDepth(horizonLayers, thickness, k_recession, ksat);
  // The reduction starts at layer 1, so the copy in element 0 has to be renewed.
  ksat[0] = ksat[1];
}

// Works on local values and stores them at the end, so a failure leaves the earlier layout in
// place. "2 3" gives horizonLayers {5, 2, 3}, with the total in element 0, horizonCount 2 and
// layerCount 5.
bool SoilRecord::ReadLayers(std::string_view text) {
  const auto value = KeyValue(text, {"layers"}, true);
  if (!value) return false;
  const std::vector<std::string> items = Items(*value);
  if (items.empty()) return false;
  std::vector<int32_t> layers(items.size() + 1, 0);
  int64_t total = 0;
  for (size_t h = 1; h <= items.size(); ++h) {
    int64_t count = 0;
    // Each count is bounded before it is added, so the total cannot overflow.
    if (!ToCount(items[h - 1], count) || count < 1 || count > kMaxLayers) return false;
    total += count;
    if (total > kMaxLayers) return false;
    layers[h] = static_cast<int32_t>(count);
  }
  layers[0] = static_cast<int32_t>(total);
  horizonLayers = std::move(layers);
  horizonCount = static_cast<int32_t>(items.size());
  layerCount = static_cast<int32_t>(total);
  return true;
}

// Spreads one item per horizon over that horizon's layers and returns the number of layers filled,
// or -1 for an absent key. With horizonLayers {5, 2, 3}, "10 4" sets layers 1 and 2 to 10, layers
// 3 to 5 to 4 and returns 5.
int32_t SoilRecord::ReadHorizonValues(std::string_view text, std::string_view key,
                                      std::vector<double>& values, int32_t horizons) const {
  const auto value = KeyValue(text, {key}, true);
  if (!value) return -1;
  const std::vector<std::string> items = Items(*value);
  // Needs horizonLayers to hold at least its element 0, or size() - 1 would wrap; ReadLayers has
  // to succeed first.
  const size_t lastHorizon =
      std::min(static_cast<size_t>(std::max(horizons, 0)), horizonLayers.size() - 1);
  int32_t filled = 0;
  size_t j = 1;
  for (size_t h = 1; h <= lastHorizon; ++h) {
    double v = 0;
    const bool read = h <= items.size() && ToDouble(items[h - 1], v);
    for (int32_t k = 0; k < horizonLayers[h] && j < values.size(); ++k, ++j) {
      // j still moves on for a missing or unreadable item, so the next horizon starts at its own
      // layer and the skipped layers keep their defaults.
      if (!read) continue;
      values[j] = v;
      ++filled;
    }
  }
  if (values.size() > 1) values[0] = values[1];
  return filled;
}

// Takes the first occurrence in the text, unlike the horizon lists, which take the last, and uses
// its first item only.
void SoilRecord::ReadValue(std::string_view text, std::initializer_list<std::string_view> names,
                           double& value) {
  const auto v = KeyValue(text, names, false);
  if (!v) return;
  const std::vector<std::string> items = Items(*v);
  if (!items.empty()) ToDouble(items.front(), value);
}

void SoilRecord::ReadGrainSizeDist(std::string_view text) {
  const auto v = KeyValue(text, {"GrainSizeDist"}, false);
  if (!v) return;
  const std::vector<std::string> items = Items(*v);
  // Items go by position; fractions beyond the end of the list, or with an unreadable item, keep
  // their values.
  for (size_t i = 0; i < grainSizes.size() && i < items.size(); ++i)
    ToDouble(items[i], grainSizes[i]);
}

void SoilRecord::CheckGrainSizes(std::ostream& out, const std::string& text) const {
  double sum = 0;
  for (double g : grainSizes) sum += g;
  bool negative = false;
  // Starts at 1 because sand, element 0, has the stricter test of its own below.
  for (size_t i = 1; i < grainSizes.size(); ++i) negative = negative || grainSizes[i] < 0;
  if (!(grainSizes[0] > 0)) {
    out << " Grainsize distribution: fraction of sand must be > 0 \nsoil type: " << code << "\n"
        << text << "\n";
  } else if (negative) {
    out << " Grainsize distribution: all grain size fractions must be >= 0 (sand must be >0)"
           "\nsoil type: "
        << code << "\n"
        << text << "\n";
  } else if (std::fabs(sum - 1) > 0.0001) {
    // The tolerance allows for rounded fractions: a sum of 1.00005 passes, 1.001 does not.
    out << " Grainsize distribution: sum of all fractions (sand, silt, clay, stones1..4) must "
           "be 1.0\n soil type: "
        << code << "\n"
        << text << "\n";
  } else {
    // Skips the throw that the three failing branches share.
    return;
  }
  throw ErrorCode(kGrainSizeError);
}

void SoilRecord::CheckLayerParameters(std::ostream& out, int32_t j) const {
  const size_t i = static_cast<size_t>(j);
  // The initialiser goes by position and has to keep the member order of VanGenuchtenLayer.
  const VanGenuchtenLayer p{theta_sat[i], theta_res[i], alpha[i], Par_n[i], Par_m[i], Par_tau[i]};
  if (InPhysicalRange(p)) return;
  out << "soil type " << code << ", layer " << j
      << ": van Genuchten parameters out of range (theta_sat " << p.thetaSat << ", theta_res "
      << p.thetaRes << ", alpha " << p.alpha << ", Par_n " << p.n << ", Par_m " << p.m
      << "); required: 0 <= theta_res < theta_sat <= 1, alpha > 0, Par_n > 1, "
         "0 < Par_m <= 1\n";
  throw ErrorCode(kTableError);
}

// Par_tau has no range check of its own, so an extreme exponent shows up here as an infinite or
// NaN conductivity. The suction table's water contents are the same as those tested.
void SoilRecord::CheckLayerTables(std::ostream& out, int32_t j) const {
  const size_t i = static_cast<size_t>(j);
  if (AllFinite(thetaForConductivity[i]) && AllFinite(relConductivity[i])) return;
  out << "soil type " << code << ", layer " << j
      << ": the relative conductivities are not finite numbers (Par_tau " << Par_tau[i] << ")\n";
  throw ErrorCode(kTableError);
}

// Grows the four table lists to one element per layer plus element 0 when they are too short;
// resize keeps the tables already built for other layers. A layer beyond the parameter arrays
// makes at() throw.
void SoilRecord::BuildLayerTables(int32_t j) {
  const size_t i = static_cast<size_t>(j);
  const size_t n = static_cast<size_t>(layerCount) + 1;
  for (std::vector<SoilLayerTable>* t :
       {&thetaForConductivity, &relConductivity, &thetaForSuction, &suctionHeads})
    if (t->size() < n) t->resize(n, SoilLayerTable{});
  const VanGenuchtenLayer p{theta_sat.at(i), theta_res.at(i), alpha.at(i),
                            Par_n.at(i),     Par_m.at(i),     Par_tau.at(i)};
  BuildVanGenuchtenTables(p, thetaForConductivity.at(i), relConductivity.at(i),
                          thetaForSuction.at(i), suctionHeads.at(i));
}

// Water contents above saturation give 0, and those at or below theta_res the last head, 150. A
// negative j turns into a huge index, which at() rejects with an exception.
double SoilRecord::SuctionFromTheta(int32_t j, double theta) const {
  const size_t i = static_cast<size_t>(j);
  return SuctionAtTheta(thetaForSuction.at(i), suctionHeads.at(i), theta);
}

// The result is a factor relative to saturation; ksat is not multiplied in.
double SoilRecord::RelConductivity(int32_t j, double theta) const {
  const size_t i = static_cast<size_t>(j);
  return RelConductivityAtTheta(thetaForConductivity.at(i), relConductivity.at(i), theta);
}

// Reverses SuctionFromTheta where the water contents strictly fall. Heads below 0 give theta_sat,
// and heads of 150 or more theta_res.
double SoilRecord::ThetaFromSuction(int32_t j, double suctionHead) const {
  const size_t i = static_cast<size_t>(j);
  return ThetaAtSuction(thetaForSuction.at(i), suctionHeads.at(i), suctionHead);
}
