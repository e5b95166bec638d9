// Reading one entry of the land-use table into a LanduseRecord.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <locale>
#include <new>
#include <ostream>
#include <sstream>
#include <utility>

#include "LanduseRecord.h"
#include "core/ErrorCode.h"
#include "core/StringHelpers.h"

namespace {
// Turns the text of one table entry into the fields of a LanduseRecord. Read handles keyed blocks
// and ReadOldFormat handles one-line entries. A keyed entry is read in a fixed order: the method
// keyword, code and name, scalars, the fix-point days, the keys of the method, then the seasonal
// rows, because the method steers the later steps and the number of days sets the row length.
// Helpers of the keyed path signal failure by throwing EntryFault, which Read turns into one
// message and table code 29. Fields are written as they are read, so a record whose reading threw
// is partly filled.
constexpr int32_t kTableCode = 29;

// Ends the reading of an entry; Read reports it with the entry's text.
struct EntryFault {};

// The classic locale fixes '.' as the decimal point whatever the global locale is. The stream
// holds its own copy of the text, so the view need not outlive the call.
std::istringstream NumberStream(std::string_view text) {
  std::istringstream in{std::string(text)};
  in.imbue(std::locale::classic());
  return in;
}

// The day lists take their items between any white space, ';' and ','.
constexpr std::string_view kDayListDelimiters = " \t;,\n\r\v\f";

// Empty pieces from neighbouring delimiters are not counted, so "1  105;" gives 2. A list such as
// "1,105" also counts as 2, but ReadDays then stops at the comma and returns false, since its
// extraction skips only white space.
int32_t CountItems(std::string_view value) {
  std::vector<std::string> pieces;
  SplitString(value, kDayListDelimiters, pieces, false);
  return static_cast<int32_t>(std::count_if(pieces.begin(), pieces.end(),
                                            [](const std::string& p) { return !p.empty(); }));
}

// Reads count whole numbers into days[1..count]; false when fewer are there.
bool ReadDays(std::string_view value, int32_t count, std::vector<int32_t>& days) {
  // One element more than count, because element 0 is reserved for the wrapped last day.
  days.assign(static_cast<size_t>(count) + 1, 0);
  std::istringstream in = NumberStream(value);
  // A number outside the 32-bit range fails the extraction just like text does. On failure the
  // days read so far stay in the list.
  for (int32_t i = 1; i <= count; ++i)
    if (!(in >> days[static_cast<size_t>(i)])) return false;
  // Needs count to be at least 1, or element 0 would be derived from itself; both callers return
  // before this for an empty list.
  days[0] = LanduseRecord::DayAYearEarlier(days[static_cast<size_t>(count)]);
  return true;
}

// The suffix of a keyword is not its number: DynamicPhenology_3 is Method 5. Method 1 is absent
// because only ReadOldFormat sets it, and 0 stays free to mean an unknown keyword in Read.
const std::pair<std::string_view, int32_t> kMethods[] = {
    {"VariableDayCount", 2},   {"DynamicPhenology_1", 3}, {"DynamicPhenology_2", 4},
    {"DynamicPhenology_3", 5}, {"DynamicPhenology_4", 6},
};

std::string_view MethodName(int32_t method) {
  for (const auto& [name, number] : kMethods)
    if (number == method) return name;
  return "";
}

// Takes the code as an argument, so callers have to store the entry's code before they check the
// name.
void NameTooLong(std::ostream& out, int32_t code) {
  out << "landuse table code " << code << ": the name is longer than " << kMaxEntryName
      << " characters\n";
}
}  // namespace

// ---- helpers for one key ------------------------------------------------------------

ValueStatus LanduseRecord::ReadRow(std::string_view text, std::string_view key,
                                   std::vector<float>& row, int32_t count) {
  std::string_view value;
  const ValueStatus status = FindKeyValue(text, key, value);
  if (status != ValueStatus::read) return status;
  // Only grows the row and never shrinks it, so a caller that needs an exact length must size the
  // row first.
  if (row.size() < static_cast<size_t>(count) + 1) row.resize(static_cast<size_t>(count) + 1);
  std::istringstream in = NumberStream(value);
  // Numbers beyond count are ignored. When one is missing, the elements before it are already
  // overwritten while row[0] keeps its old value.
  for (int32_t i = 1; i <= count; ++i)
    if (!(in >> row[static_cast<size_t>(i)])) return ValueStatus::unreadable;
  // Wraps the year's end: with count 3, "0.1 0.2 0.3" gives the row 0.3, 0.1, 0.2, 0.3.
  row[0] = row[static_cast<size_t>(count)];
  return ValueStatus::read;
}

namespace {
// A scalar by the C conversion: text that does not start with a number is 0.
double CDouble(std::string_view text, std::string_view key, bool required, double fallback) {
  std::string_view value;
  const ValueStatus status = FindKeyValue(text, key, value);
  if (status == ValueStatus::absent && !required) return fallback;
  // Reached by a required key that is absent, and by a key found without a usable value even when
  // it is optional: the fallback covers absence only. No message names the key here; Read prints
  // the whole block.
  if (status != ValueStatus::read) throw EntryFault{};
  // The copy supplies the terminating null that strtod needs and a string_view does not guarantee.
  return std::strtod(std::string(value).c_str(), nullptr);
}

int32_t CLong(std::string_view text, std::string_view key, int32_t fallback) {
  std::string_view value;
  const ValueStatus status = FindKeyValue(text, key, value);
  if (status == ValueStatus::absent) return fallback;
  if (status != ValueStatus::read) throw EntryFault{};
  const long v = std::strtol(std::string(value).c_str(), nullptr, 10);
  // Where long has 64 bits, a plain cast could wrap; the clamp turns 3000000000 into 2147483647
  // instead.
  return static_cast<int32_t>(std::clamp<long>(v, INT32_MIN, INT32_MAX));
}

// A value by stream extraction; an unreadable one keeps the field as it is.
// Absent: false.
template <typename T>
bool StreamValue(std::string_view text, std::string_view key, T& field) {
  std::string_view value;
  const ValueStatus status = FindKeyValue(text, key, value);
  if (status == ValueStatus::absent) return false;
  if (status != ValueStatus::read) throw EntryFault{};
  std::istringstream in = NumberStream(value);
  // Extraction into a separate variable is what preserves the field, because a failed numeric
  // extraction overwrites its target. The result is still true then: it says that the key was
  // present, not that the field changed.
  T v{};
  if (in >> v) field = v;
  return true;
}
}  // namespace

// ---- keyed entries ----------------------------------------------------------------

void LanduseRecord::Read(std::ostream& out, const std::string& entryText,
                         std::string_view keyword) {
  // Set before anything else is read, since the day list, the method keys and the rows all branch
  // on Method.
  Method = 0;
  for (const auto& [name, number] : kMethods)
    if (keyword == name) Method = number;
  if (Method == 0) {
    out << "landuse table method unknown " << entryText << "\n";
    throw ErrorCode(kTableCode);
  }
  PhenologyActive = 0;
  DP1StartOffset = -1;
  const std::string_view text(entryText);
  const size_t brace = text.find('{');
  // Keys are searched from the brace onwards, so the code, name and method keyword in front of it
  // cannot be taken for keys. Without a brace the whole text is searched.
  const std::string_view block = brace == std::string_view::npos ? text : text.substr(brace);
  try {
    ReadKeyed(out, text, block);
    return;
  } catch (const EntryFault&) {
  } catch (const std::bad_alloc&) {
  }
  // Both handlers are empty so that a bad value and exhausted memory end in this one report. If
  // the code itself was unreadable, the number printed is the one the record held before.
  out << "landuse table code " << Code << ": some values couldn't be read\n" << block << "\n";
  throw ErrorCode(kTableCode);
}

void LanduseRecord::ReadKeyed(std::ostream& out, std::string_view text, std::string_view block) {
  {
    std::istringstream in = NumberStream(text);
    int32_t code = 0;
    std::string name;
    if (!(in >> code)) throw EntryFault{};
    // Stored at once, so that every later message about this entry carries its code.
    Code = code;
    if (!(in >> name)) throw EntryFault{};
    if (name.size() > kMaxEntryName) {
      NameTooLong(out, Code);
      throw EntryFault{};
    }
    Name = std::move(name);
  }

  RootDist = static_cast<float>(CDouble(block, "RootDist", true, 0));
  TReduWet = static_cast<float>(CDouble(block, "TReduWet", true, 0));
  LimitReduWet = static_cast<float>(CDouble(block, "LimitReduWet", false, 0));
  HReduDry = static_cast<float>(CDouble(block, "HReduDry", true, 0));
  StartVegetationPeriodForBalance = CLong(block, "StartVegetationPeriodForBalance", 0);
  // An absent key gives 0 here, replacing the 1000 the member starts with.
  StopVegetationPeriodForBalance = CLong(block, "StopVegetationPeriodForBalance", 0);
  JDVegetationResetForBalance = CLong(block, "JDVegetationResetForBalance", -1);
  JDVegetationWriteForBalance = CLong(block, "JDVegetationWriteForBalance", -1);
  IntercepCap = static_cast<float>(CDouble(block, "IntercepCap", false, -1));
  StressFactorDynPhen = static_cast<float>(CDouble(block, "StressFactorDynPhen", false, -1));
  // Has to come before the next two calls: ReadMethodKeys searches JulDays for the negative mark,
  // and ReadRows sizes and fills its rows by JulDayCount.
  if (!ReadJulDays(out, block)) throw EntryFault{};
  ReadMethodKeys(out, block);
  ReadRows(out, block);
}

void LanduseRecord::ReadMethodKeys(std::ostream& out, std::string_view text) {
  // Only an absent key prints this message; a value that cannot be converted passes and leaves the
  // field unchanged.
  const auto require = [&](std::string_view key, auto& field) {
    if (!StreamValue(text, key, field)) {
      out << "parameter \"" << key << "\" not found for land use " << Code << "\n";
      throw EntryFault{};
    }
  };
  const auto withDefault = [&](std::string_view key, float& field, float fallback) {
    if (!StreamValue(text, key, field)) {
      out << "parameter \"" << key << "\" not found for land use " << Code
          << "; Using default of " << fallback << "\n";
      field = fallback;
    }
  };
  if (Method == 3 || Method == 4 || Method == 6) {
    DP1StartOffset = -1;
    TStartIndex = -1;
    require("F*", FStar);
    require("DP1_t1_dorm", DP1_t1_dorm);
    require("DP1_T_Bf", DP1_T_Bf);
    require("JDReset_TStart", JDReset_TStart);
    require("maxStartJDforDP1", maxStartJDforDP1);
    // Finds the first negative day, leaving out the last one because a fix point must follow the
    // start. Days 1 -105 140 366 give TStartIndex 2; a list with a single day can never pass.
    // Element 0 is skipped as it is derived, not given.
    for (int32_t i = 1; i < JulDayCount && TStartIndex < 0; ++i)
      if (JulDays[static_cast<size_t>(i)] < 0) TStartIndex = i;
    // The start day and the fix point after it need the mark to be found.
    if (TStartIndex < 0) {
      out << "Error in Landuse Table (Code: " << Code << "): for Method " << MethodName(Method)
          << " one sample day (JulDay) before the last must be negative to mark TStart\n";
      throw EntryFault{};
    }
  }
  if (Method == 4) {
    require("DP2_t0_dorm", DP2_t0_dorm);
    require("DP2_t1_dorm", DP2_t1_dorm);
    require("DP2_T_Bf", DP2_T_Bf);
    require("DP2_T_Bc", DP2_T_Bc);
    require("DP2_Par_a", DP2_Par_a);
    require("DP2_Par_b", DP2_Par_b);
    // Both offsets are settled before the check below, so defaults take part in it: DP2_T_Bc = 12
    // in an entry without DP2_Offset_2 is rejected.
    withDefault("DP2_Offset_1", DP2_Offset_1, -3.4f);
    withDefault("DP2_Offset_2", DP2_Offset_2, 12.0f);
    // The chilling triangle rises from DP2_Offset_1 to its peak at DP2_T_Bc
    // and falls to DP2_Offset_2: a peak on either end leaves no side.
    if (DP2_T_Bc == DP2_Offset_1 || DP2_T_Bc == DP2_Offset_2) {
      out << "Error in Landuse Table (Code: " << Code << "): for Method DynamicPhenology_2 "
          << "DP2_T_Bc (" << DP2_T_Bc << ") must differ from DP2_Offset_1 (" << DP2_Offset_1
          << ") and DP2_Offset_2 (" << DP2_Offset_2 << ")\n";
      throw EntryFault{};
    }
  }
  // This method needs neither F* nor a negative start day; its thresholds come as a row with one
  // value per fix point, read in ReadRows.
  if (Method == 5) {
    require("DP1_t1_dorm", DP1_t1_dorm);
    require("DP1_T_Bf", DP1_T_Bf);
    require("JDReset_TStart", JDReset_TStart);
    require("maxStartJDforDP1", maxStartJDforDP1);
  }
  // These keys add to the ones read in the first block, which Method 6 shares with 3 and 4.
  if (Method == 6) {
    require("DP4_t0_dorm", DP4_t0_dorm);
    require("DP4_t1_dorm", DP4_t1_dorm);
    require("DP4_T0", DP4_T0);
    require("DP4_T1", DP4_T1);
    require("DP4_Par_a", DP4_Par_a);
    require("DP4_Par_b", DP4_Par_b);
    require("DP4_T_xylstop", DP4_T_xylstop);
    require("DP4_t_xs1", DP4_t_xs1);
    require("DP4_SPSLF", DP4_SPSLF);
  }
}

void LanduseRecord::RequireRow(std::ostream& out, std::string_view text, std::string_view key,
                               std::vector<float>& row) {
  const ValueStatus status = ReadRow(text, key, row, JulDayCount);
  if (status == ValueStatus::absent) {
    out << "parameter \"" << key << "\" not found for land use " << Code << "\n";
    throw EntryFault{};
  }
  if (status == ValueStatus::unreadable) {
    out << "parameter \"" << key << "\" for land use " << Code << " needs " << JulDayCount
        << " values, one per sample day (JulDay)\n";
    throw EntryFault{};
  }
}

void LanduseRecord::OptionalRow(std::ostream& out, std::string_view text, std::string_view key,
                                std::vector<float>& row, float fallback) {
  const ValueStatus status = ReadRow(text, key, row, JulDayCount);
  if (status == ValueStatus::absent) {
    // ReadRow leaves an absent row untouched, so the row must already have its full length;
    // filling an empty vector would do nothing. Element 0 gets the fallback too, which keeps the
    // wrap consistent.
    std::fill(row.begin(), row.end(), fallback);
  } else if (status == ValueStatus::unreadable) {
    // Optional means the key may be left out, not that it may be incomplete: too few values still
    // fail the entry.
    out << "parameter \"" << key << "\" for land use " << Code << " needs " << JulDayCount
        << " values, one per sample day (JulDay)\n";
    throw EntryFault{};
  }
}

void LanduseRecord::ReadRows(std::ostream& out, std::string_view text) {
  // Counts the fix points plus element 0.
  const size_t n = static_cast<size_t>(JulDayCount) + 1;
  for (std::vector<float>* row : {&Albedo, &rsc, &LAI, &Z0, &VCF, &RootDepth, &AltDep,
                                  &rs_interception, &rs_evaporation, &SR_StemDiameter,
                                  &SR_ResidCovrg})
    row->assign(n, 0.0f);
  if (Method == 5) {
    // Sized for Method 5 only; with other methods this row is not touched.
    ForcingThreshold.assign(n, 0.0f);
    RequireRow(out, text, "ForcingThreshold", ForcingThreshold);
  }
  RequireRow(out, text, "Albedo", Albedo);
  RequireRow(out, text, "rsc", rsc);
  RequireRow(out, text, "LAI", LAI);
  RequireRow(out, text, "Z0", Z0);
  RequireRow(out, text, "VCF", VCF);
  RequireRow(out, text, "RootDepth", RootDepth);
  RequireRow(out, text, "AltDep", AltDep);
  OptionalRow(out, text, "rs_interception", rs_interception, 20.0f);
  OptionalRow(out, text, "rs_evaporation", rs_evaporation, 200.0f);
  if (!ReadSoilTillage(text)) {
    out << "parameter \"SoilTillage\" for land use " << Code
        << " has to hold whole numbers (Julian days)\n";
    throw EntryFault{};
  }

  // An absent key and the word "other" both end as 3; a value with none of the known words fails
  // the entry.
  SR_cultivation = 3;
  std::string_view value;
  const ValueStatus cultivation = FindKeyValue(text, "SR_cultivation", value);
  if (cultivation == ValueStatus::unreadable) throw EntryFault{};
  if (cultivation == ValueStatus::read) {
    // "nonconserving" contains "conserving": test it first.
    if (value.find("other") != std::string_view::npos)
      SR_cultivation = 3;
    else if (value.find("nonconserving") != std::string_view::npos)
      SR_cultivation = 2;
    else if (value.find("conserving") != std::string_view::npos)
      SR_cultivation = 1;
    else {
      out << "no valid value for parameter \"SR_cultivation\" for land use " << Code << "\n";
      throw EntryFault{};
    }
  }
  const auto scalar = [&](std::string_view key, float& field, float fallback) {
    // The fallback goes in first because StreamValue leaves the field alone for an absent key and
    // for an unreadable number, so its result can be ignored.
    field = fallback;
    StreamValue(text, key, field);
  };
  scalar("SR_CropDistX", SR_CropDistX, 0.3f);
  scalar("SR_CropDistY", SR_CropDistY, 0.3f);
  scalar("SR_K_ST", SR_K_ST, 10.0f);
  scalar("SR_C_WR", SR_C_WR, 1.5f);
  for (auto [key, row] : {std::pair<std::string_view, std::vector<float>*>{"SR_rough_coeff1",
                                                                            &SR_rough_coeff1},
                          {"SR_rough_coeff2", &SR_rough_coeff2}}) {
    // These rows have three coefficients in elements 1 to 3, whatever the number of fix points.
    // Element 0 carries no meaning: it is 0 with the default and a copy of the third coefficient
    // after reading.
    row->assign(4, 0.0f);
    const ValueStatus status = ReadRow(text, key, *row, 3);
    if (status == ValueStatus::absent) {
      *row = {0.0f, 0.0198f, 0.712f, 0.142f};
    } else if (status == ValueStatus::unreadable) {
      out << "parameter \"" << key << "\" for land use " << Code << " needs 3 values\n";
      throw EntryFault{};
    }
  }
  OptionalRow(out, text, "SR_StemDiameter", SR_StemDiameter, 0.01f);
  OptionalRow(out, text, "SR_ResidCovrg", SR_ResidCovrg, 0.01f);
}

bool LanduseRecord::ReadJulDays(std::ostream& out, std::string_view text) {
  std::string_view value;
  const ValueStatus status = FindKeyValue(text, "JulDays", value);
  if (status == ValueStatus::absent) {
    out << "parameter \"JulDays\" not found for land use " << Code << "\n";
    return false;
  }
  if (status != ValueStatus::read) return false;
  // The list sets its own length, so it is counted first and then read strictly: every counted
  // item must convert, or the entry fails.
  const int32_t n = CountItems(value);
  // Every look-up interpolates between fix points: an entry needs one.
  if (n == 0) {
    out << "Error in Landuse Table (Code: " << Code << "): no sample day (JulDay) given\n";
    return false;
  }
  if (!ReadDays(value, n, JulDays)) {
    out << "Error in Landuse Table (Code: " << Code << "): JulDays holds " << n
        << " items, which have to be whole numbers separated by blanks\n";
    return false;
  }
  // Stored only once all days are read, so the count never exceeds the list that was just filled.
  JulDayCount = n;
  // Together the two checks make the list run from day 1 to day 366, which also rules out a list
  // of one day.
  if (Method == 5) {
    if (JulDays[1] != 1) {
      out << "Error in Landuse Table (Code: " << Code
          << "): for Method DynamicPhenology_3 the first sample day (JulDay) must be 1 and not "
          << JulDays[1] << "\n";
      return false;
    }
    if (JulDays[static_cast<size_t>(n)] != 366) {
      out << "Error in Landuse Table (Code: " << Code
          << "): for Method DynamicPhenology_3 the last sample day (JulDay) must be 366 and not "
          << JulDays[static_cast<size_t>(n)] << "\n";
      return false;
    }
  }
  return true;
}

bool LanduseRecord::ReadSoilTillage(std::string_view text) {
  SoilTillageCount = 0;
  // One placeholder element keeps the pointer handed out by GetSoilTillage valid when the count is
  // 0.
  SoilTillage.assign(1, -9999);
  std::string_view value;
  const ValueStatus status = FindKeyValue(text, "SoilTillage", value);
  if (status == ValueStatus::absent) return true;
  if (status != ValueStatus::read) return false;
  const int32_t m = CountItems(value);
  // A key with an empty list means the same as no key: no tillage days.
  if (m == 0) return true;
  if (!ReadDays(value, m, SoilTillage)) return false;
  // Days lie in elements 1 to m, as in JulDays. The count is set last, so after a failed read it
  // is still 0.
  SoilTillageCount = m;
  return true;
}

// ---- old one-line entries ----------------------------------------------------------

void LanduseRecord::ReadOldFormat(std::ostream& out, const std::string& line, int32_t variant) {
  Method = 1;
  // The old layout always has four fix points, hence rows of 5 elements; the resistances are
  // monthly and take 14.
  JulDayCount = 4;
  try {
    JulDays.assign(5, 0);
    rsc.assign(14, 0.0f);
    rs_evaporation.assign(14, 0.0f);
    // The line gives no interception resistance: the keyed entries' default.
    rs_interception.assign(14, 20.0f);
    for (std::vector<float>* row : {&Albedo, &LAI, &Z0, &VCF, &RootDepth, &AltDep,
                                    &SR_StemDiameter, &SR_ResidCovrg})
      row->assign(5, 0.0f);
    SoilTillage.assign(1, -9999);
    SoilTillageCount = 0;

    std::istringstream in = NumberStream(line);
    bool ok = true;
    int32_t code = 0;
    // Code changes only after a successful extraction, because a failed one would set its target
    // to 0 and the report would name the wrong entry.
    if (in >> code)
      Code = code;
    else
      ok = false;
    std::string name;
    float albedo = 0;
    ok = ok && (in >> name) && (in >> albedo);
    if (ok && name.size() > kMaxEntryName) {
      NameTooLong(out, Code);
      ok = false;
    }
    if (ok) {
      Name = std::move(name);
      // One albedo serves the whole year, so element 0 is filled here as well and needs no wrap
      // later.
      std::fill(Albedo.begin(), Albedo.end(), albedo);
    }
    // The order on the line is fixed: code, name, albedo, 12 monthly resistances, 4 days, then 4
    // values for each of four rows. That makes 35 items, or 37 with variant 2. Once ok is false,
    // no later step reads anything.
    for (size_t m = 1; ok && m <= 12; ++m) ok = static_cast<bool>(in >> rsc[m]);
    for (size_t i = 1; ok && i <= 4; ++i) ok = static_cast<bool>(in >> JulDays[i]);
    for (std::vector<float>* row : {&LAI, &Z0, &VCF, &RootDepth})
      for (size_t i = 1; ok && i <= 4; ++i) ok = static_cast<bool>(in >> (*row)[i]);
    // With any other variant, RootDist and HReduDry keep the values they had.
    if (ok && variant == 2) ok = (in >> RootDist) && (in >> HReduDry);
    if (ok) {
      rsc[0] = rsc[12];
      rsc[13] = rsc[1];
      // The line gives a single set of resistances, which serves evaporation too. Copying after
      // elements 0 and 13 are set carries the wrapped months along.
      rs_evaporation = rsc;
      JulDays[0] = DayAYearEarlier(JulDays[4]);
      for (std::vector<float>* row : {&LAI, &Z0, &VCF, &RootDepth}) (*row)[0] = (*row)[4];
      TReduWet = 0.95f;
      LimitReduWet = 0.0f;
      // Fixed values, as the line has none; element 0 repeats element 4, like the other wrapped
      // rows.
      AltDep = {0.025f, -0.025f, -0.025f, 0.025f, 0.025f};
      return;
    }
  } catch (const std::bad_alloc&) {
  }
  out << "landuse table code " << Code << ": some values couldn't be read\n" << line << "\n";
  throw ErrorCode(kTableCode);
}
