#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "LookupFault.h"
#include "TableText.h"
#include "core/Matrix.h"

// The value at x on the line through (x0, y0) and (x1, y1), computed in
// double precision and rounded to float; y0 when x1 equals x0.
float LinearInterpolation(double x0, double y0, double x1, double y1, double x);

// One entry of the land-use table: the parameters of one land-use type and
// how its seasonal rows vary over the year. Each seasonal row holds one
// value per fix point (elements 1..n) and, in element 0, the value of the
// last fix point, so that the interval before the first fix point wraps over
// the year's end. Old one-line entries (Method 1) hold the three resistances
// as monthly rows of 14 elements (0 = December before, 13 = January after).
//
// After reading, the look-ups only read the record and the per-cell grids
// it refers to: they allocate nothing and may run on any number of threads
// at once.
struct LanduseRecord {
  // The seasonal rows a look-up can interpolate.
  enum class SeasonalRow {
    Albedo,
    VegCover,
    LAI,
    ResidueCover,
    StemDiameter,
    Roughness,
    RootDepth,
    EvapResistance,
    IntercepResistance,
    CanopyResistance,
  };

  // Days per month; element 0 is December of the previous year. February
  // of a given year comes from that year, never from this table.
  static constexpr std::array<int32_t, 13> MonthDays{31, 31, 28, 31, 30, 31, 30,
                                                     31, 31, 30, 31, 30, 31};

  LanduseRecord() = default;
  explicit LanduseRecord(int32_t code) : Code(code) {}

  // ---- reading (main thread, once) --------------------------------------------------
  // A keyed entry: code, name, "method = <keyword> {", items "key = values;",
  // "}". Prints the entry's messages and throws 29 when it cannot be read.
  void Read(std::ostream& out, const std::string& entryText, std::string_view keyword);
  // An old one-line entry; variant 2 reads RootDist and HReduDry at its end.
  void ReadOldFormat(std::ostream& out, const std::string& line, int32_t variant);
  // count whitespace-separated floats of key's value into row[1..count]
  // (row has count + 1 elements), row[0] = row[count]. unreadable: fewer
  // numbers than count, or no '=' after the key.
  static ValueStatus ReadRow(std::string_view text, std::string_view key, std::vector<float>& row,
                             int32_t count);
  // The fix-point days and the soil tillage days; false (after a message
  // where there is one) when the entry has to fail.
  bool ReadJulDays(std::ostream& out, std::string_view text);
  bool ReadSoilTillage(std::string_view text);

  // ---- seasonal look-ups ------------------------------------------------------------
  // Day forms: (stream, Julian day, layer, row, column, altitude in m).
  // Date forms: (stream, day, month, year, layer, altitude, row, column).
  // A failure prints its message on the stream (one write) and throws its
  // code: 150 day of the year out of range, 152 shifted fix point out of
  // range, 153 negative day for a monthly row, 154 month out of range.
  float AlbedoAtJD(std::ostream& out, int32_t julDay, int32_t layer, int32_t row, int32_t col,
                   float altitude) const;
  float VegCoverAtJD(std::ostream& out, int32_t julDay, int32_t layer, int32_t row, int32_t col,
                     float altitude) const;
  float LAIAtJD(std::ostream& out, int32_t julDay, int32_t layer, int32_t row, int32_t col,
                float altitude) const;
  float ResidueCoverAtJD(std::ostream& out, int32_t julDay, int32_t layer, int32_t row,
                         int32_t col, float altitude) const;
  float StemDiameterAtJD(std::ostream& out, int32_t julDay, int32_t layer, int32_t row,
                         int32_t col, float altitude) const;
  float RoughnessAtJD(std::ostream& out, int32_t julDay, int32_t layer, int32_t row, int32_t col,
                      float altitude) const;
  // Reports the cell after a fix-point failure.
  float RootDepthAtJD(std::ostream& out, int32_t julDay, int32_t layer, int32_t row, int32_t col,
                      float altitude) const;
  float EvapResistanceAtJD(std::ostream& out, int32_t julDay, int32_t layer, int32_t row,
                           int32_t col, float altitude) const;
  float IntercepResistanceAtJD(std::ostream& out, int32_t julDay, int32_t layer, int32_t row,
                               int32_t col, float altitude) const;
  float CanopyResistanceAtJD(std::ostream& out, int32_t julDay, int32_t layer, int32_t row,
                             int32_t col, float altitude) const;
  float AlbedoAtDate(std::ostream& out, int64_t day, int64_t month, int64_t year, int32_t layer,
                     float altitude, int32_t row, int32_t col) const;
  float VegCoverAtDate(std::ostream& out, int64_t day, int64_t month, int64_t year,
                       int32_t layer, float altitude, int32_t row, int32_t col) const;
  float LAIAtDate(std::ostream& out, int64_t day, int64_t month, int64_t year, int32_t layer,
                  float altitude, int32_t row, int32_t col) const;
  float ResidueCoverAtDate(std::ostream& out, int64_t day, int64_t month, int64_t year,
                           int32_t layer, float altitude, int32_t row, int32_t col) const;
  float StemDiameterAtDate(std::ostream& out, int64_t day, int64_t month, int64_t year,
                           int32_t layer, float altitude, int32_t row, int32_t col) const;
  float RoughnessAtDate(std::ostream& out, int64_t day, int64_t month, int64_t year,
                        int32_t layer, float altitude, int32_t row, int32_t col) const;
  float RootDepthAtDate(std::ostream& out, int64_t day, int64_t month, int64_t year,
                        int32_t layer, float altitude, int32_t row, int32_t col) const;
  float EvapResistanceAtDate(std::ostream& out, int64_t day, int64_t month, int64_t year,
                             int32_t layer, float altitude, int32_t row, int32_t col) const;
  float IntercepResistanceAtDate(std::ostream& out, int64_t day, int64_t month, int64_t year,
                                 int32_t layer, float altitude, int32_t row, int32_t col) const;
  float CanopyResistanceAtDate(std::ostream& out, int64_t day, int64_t month, int64_t year,
                               int32_t layer, float altitude, int32_t row, int32_t col) const;
  // Vegetation period for balances: 0 without its fix-point index, the day
  // when the test holds, -1 otherwise.
  float VegetationStartAtJD(std::ostream& out, int32_t julDay, int32_t layer, int32_t row,
                            int32_t col, float altitude) const;
  float VegetationStopAtJD(std::ostream& out, int32_t julDay, int32_t layer, int32_t row,
                           int32_t col, float altitude) const;
  float VegetationStartAtDate(std::ostream& out, int64_t day, int64_t month, int64_t year,
                              int32_t layer, float altitude, int32_t row, int32_t col) const;
  float VegetationStopAtDate(std::ostream& out, int64_t day, int64_t month, int64_t year,
                             int32_t layer, float altitude, int32_t row, int32_t col) const;

  // ---- kernels: the same computations without I/O and without throwing --------------
  // A failure sets fault (see LookupFault) and returns 0.
  float ValueAtJD(SeasonalRow which, int32_t julDay, int32_t layer, int32_t row, int32_t col,
                  float altitude, LookupFault& fault) const noexcept;
  float ValueAtDate(SeasonalRow which, int64_t day, int64_t month, int64_t year, int32_t layer,
                    float altitude, int32_t row, int32_t col, LookupFault& fault) const noexcept;
  float VegetationTestAtJD(bool start, int32_t julDay, int32_t layer, int32_t row, int32_t col,
                           float altitude, LookupFault& fault) const noexcept;
  // Prints the message of a fault (none for 150, 153, 154) in one write.
  static void ReportFault(std::ostream& out, const LookupFault& fault);

  // ---- building blocks ----------------------------------------------------------------
  // An altitude that is not a finite number, or lies at or below
  // kNoAltitude (the mark of an undefined value), is no altitude: every
  // look-up keeps the table days of the fix points there.
  static constexpr float kNoAltitude = -9999.0f;
  static bool HasAltitude(float altitude) noexcept {
    return std::isfinite(altitude) && altitude > kNoAltitude;
  }
  // The altitude of a cell of an elevation model for the look-ups: none
  // (NaN) where the elevation is at or below the grid's nodata.
  static float CellAltitude(float elevation, float nodata) noexcept {
    return elevation > nodata ? elevation : std::numeric_limits<float>::quiet_NaN();
  }
  // Day of the year of a date (February by its year); throws 150 when it
  // lies above 366 or below 0.
  static int32_t DayOfYear(int64_t day, int64_t month, int64_t year);
  // A fix-point day one year earlier (element 0 of a day list), held to
  // the 32-bit range as the working days are: a day near its lower end
  // read from a table must not wrap.
  static int32_t DayAYearEarlier(int32_t day) noexcept;
  // The cell's working fix-point days 0..n into days (n + 1 elements).
  void ComputeFixPointDays(std::ostream& out, int32_t tStart, float altitude,
                           int32_t* days) const;
  // Index 1..n+1 of the fix point that ends the interval holding julDay.
  int32_t FindFixPoint(std::ostream& out, int32_t julDay, int32_t tStart, float altitude) const;
  // True when every look-up gives the same value in every cell: no per-cell
  // fix points, no per-cell start day and no altitude shift of a fix point.
  bool SameInEveryCell() const noexcept;
  // Start limit of dynamic phenology at a date (methods 3, 4 and 6).
  void LimitStartJD(int64_t day, int64_t month, int64_t year);

  // ---- accessors ------------------------------------------------------------------------
  const std::string& GetName() const { return Name; }
  int32_t GetCode() const { return Code; }
  int32_t GetMethod() const { return Method; }
  int32_t GetJulDayCount() const { return JulDayCount; }
  float GetRootDist() const { return RootDist; }
  float GetHReduDry() const { return HReduDry; }
  float GetTReduWet() const { return TReduWet; }
  float GetLimitReduWet() const { return LimitReduWet; }
  float GetIntercepCap() const { return IntercepCap; }
  float GetStressFactorDynPhen() const { return StressFactorDynPhen; }
  float GetFStar() const { return FStar; }
  int32_t GetJDReset_TStart() const { return JDReset_TStart; }
  int32_t GetMaxStartJDforDP1() const { return maxStartJDforDP1; }
  int32_t GetDP1_t1_dorm() const { return DP1_t1_dorm; }
  float GetDP1_T_Bf() const { return DP1_T_Bf; }
  int32_t GetDP2_t0_dorm() const { return DP2_t0_dorm; }
  int32_t GetDP2_t1_dorm() const { return DP2_t1_dorm; }
  float GetDP2_T_Bf() const { return DP2_T_Bf; }
  float GetDP2_T_Bc() const { return DP2_T_Bc; }
  float GetDP2_Par_a() const { return DP2_Par_a; }
  float GetDP2_Par_b() const { return DP2_Par_b; }
  float GetDP2_Offset_1() const { return DP2_Offset_1; }
  float GetDP2_Offset_2() const { return DP2_Offset_2; }
  int32_t GetDP4_t0_dorm() const { return DP4_t0_dorm; }
  int32_t GetDP4_t1_dorm() const { return DP4_t1_dorm; }
  float GetDP4_T0() const { return DP4_T0; }
  float GetDP4_T1() const { return DP4_T1; }
  float GetDP4_Par_a() const { return DP4_Par_a; }
  float GetDP4_Par_b() const { return DP4_Par_b; }
  float GetDP4_T_xylstop() const { return DP4_T_xylstop; }
  int32_t GetDP4_t_xs1() const { return DP4_t_xs1; }
  int32_t GetDP4_SPSLF() const { return DP4_SPSLF; }
  int32_t GetTStartIndex() const { return TStartIndex; }
  int32_t GetDP1StartOffset() const { return DP1StartOffset; }
  int32_t GetStartVegetationPeriodForBalance() const { return StartVegetationPeriodForBalance; }
  int32_t GetStopVegetationPeriodForBalance() const { return StopVegetationPeriodForBalance; }
  int32_t GetJDVegetationResetForBalance() const { return JDVegetationResetForBalance; }
  int32_t GetJDVegetationWriteForBalance() const { return JDVegetationWriteForBalance; }
  int32_t GetSR_cultivation() const { return SR_cultivation; }
  float GetSR_CropDistX() const { return SR_CropDistX; }
  float GetSR_CropDistY() const { return SR_CropDistY; }
  float GetSR_K_ST() const { return SR_K_ST; }
  float GetSR_C_WR() const { return SR_C_WR; }
  bool IsPhenologyActive() const { return PhenologyActive != 0; }
  int32_t GetMultipleStartTimesCount() const { return MultipleStartTimesCount; }

  void SetCode(int32_t code) { Code = code; }
  void SetDP1StartOffset(int32_t offset) { DP1StartOffset = offset; }
  void SetPhenologyActive(bool active) { PhenologyActive = active ? 1 : 0; }
  void SetJDVegetationResetForBalance(int32_t day) { JDVegetationResetForBalance = day; }
  void SetJDVegetationWriteForBalance(int32_t day) { JDVegetationWriteForBalance = day; }

  const std::vector<int32_t>& GetJulDays() const { return JulDays; }
  const std::vector<float>& GetAltDeps() const { return AltDep; }
  const std::vector<float>& GetForcingThresholds() const { return ForcingThreshold; }
  // The seasonal row a look-up interpolates.
  const std::vector<float>& GetRow(SeasonalRow which) const;
  void GetSoilTillage(int32_t& count, const int32_t*& days) const {
    count = SoilTillageCount;
    days = SoilTillage.data();
  }
  void GetSR_rough_coeff1(float& c1, float& c2, float& c3) const;
  void GetSR_rough_coeff2(float& c1, float& c2, float& c3) const;
  // Bounds-checked elements: -1, 0.0 and -1.0 outside 0..n (and
  // GetForcingThreshold -1.0 for every index unless Method is 5).
  int32_t GetJulDay(int32_t i) const;
  float GetAltDep(int32_t i) const;
  float GetForcingThreshold(int32_t i) const;

  // Per-cell phenology state, [layer][row][column]; owned by the settings
  // object, only read here.
  void SetFStarGrids(const FloatMatrix* grids) { FStar_ForcingThreshold = grids; }
  void SetForcingSumGrids(const FloatMatrix* grids) { SumOfForcingUnits = grids; }
  void SetPhenoStartGrids(const FloatMatrix* grids) { Pheno_start = grids; }
  // Per layer the cells' fix-point days ([row][column][fix point]).
  void SetMultipleStartTimes(const FloatMatrix3D* stacks, int32_t count) {
    MultipleStartTimes = stacks;
    MultipleStartTimesCount = count;
  }

 private:
  // Where a day lies among the working fix-point days of one cell.
  struct Interval {
    int32_t h = 1;      // fix point that ends the interval, 1..n+1
    int32_t lower = 0;  // its working days W[h-1] and W[h]
    int32_t upper = 0;
    int32_t first = 0;  // W[1]
  };

  int32_t WorkingDay(int32_t i, int32_t tStart, float altitude) const noexcept;
  bool CheckedWorkingDay(int32_t i, int32_t tStart, float altitude, int32_t& w,
                         LookupFault& fault) const noexcept;
  bool LocateFixPoint(int32_t julDay, int32_t tStart, float altitude, Interval& at,
                      LookupFault& fault) const noexcept;
  int32_t CellTStart(int32_t layer, int32_t row, int32_t col) const noexcept;
  const float* CellFixPoints(int32_t layer, int32_t row, int32_t col) const noexcept;
  float CellValue(const std::vector<float>& V, const float* q, int32_t julDay, int32_t layer,
                  int32_t row, int32_t col) const noexcept;
  float TableValue(const std::vector<float>& V, int32_t julDay, int32_t layer, int32_t row,
                   int32_t col, float altitude, LookupFault& fault) const noexcept;
  static float MonthlyValue(const std::vector<float>& R, int64_t day, int64_t month,
                            int64_t year, LookupFault& fault) noexcept;
  static float MonthlyValueAtJD(const std::vector<float>& R, int32_t julDay,
                                LookupFault& fault) noexcept;
  bool IsMonthly(SeasonalRow which) const noexcept;
  float AtJD(SeasonalRow which, std::ostream& out, int32_t julDay, int32_t layer, int32_t row,
             int32_t col, float altitude) const;
  float AtDate(SeasonalRow which, std::ostream& out, int64_t day, int64_t month, int64_t year,
               int32_t layer, float altitude, int32_t row, int32_t col) const;
  float TestAtJD(bool start, std::ostream& out, int32_t julDay, int32_t layer, int32_t row,
                 int32_t col, float altitude) const;
  float TestAtDate(bool start, std::ostream& out, int64_t day, int64_t month, int64_t year,
                   int32_t layer, float altitude, int32_t row, int32_t col) const;

  // Reading helpers; a failure throws the reader's internal fault.
  void ReadKeyed(std::ostream& out, std::string_view text, std::string_view block);
  void ReadMethodKeys(std::ostream& out, std::string_view text);
  void ReadRows(std::ostream& out, std::string_view text);
  void RequireRow(std::ostream& out, std::string_view text, std::string_view key,
                  std::vector<float>& row);
  void OptionalRow(std::ostream& out, std::string_view text, std::string_view key,
                   std::vector<float>& row, float fallback);

  std::string Name;
  int32_t Code = 0;
  int32_t Method = 0;
  int32_t JulDayCount = 0;
  int32_t MultipleStartTimesCount = 0;
  int32_t StartVegetationPeriodForBalance = 0;
  int32_t StopVegetationPeriodForBalance = 1000;
  int32_t JDVegetationResetForBalance = 1;
  int32_t JDVegetationWriteForBalance = 0;
  const FloatMatrix3D* MultipleStartTimes = nullptr;
  const FloatMatrix* Pheno_start = nullptr;
  const FloatMatrix* FStar_ForcingThreshold = nullptr;
  const FloatMatrix* SumOfForcingUnits = nullptr;
  int32_t DP1StartOffset = 0;
  int32_t TStartIndex = 0;
  std::vector<int32_t> JulDays;
  std::vector<float> rsc;
  std::vector<float> rs_interception;
  std::vector<float> rs_evaporation;
  std::vector<float> Albedo;
  std::vector<float> LAI;
  std::vector<float> Z0;
  std::vector<float> VCF;
  std::vector<float> RootDepth;
  std::vector<float> AltDep;
  std::vector<float> ForcingThreshold;
  float RootDist = 0;
  float HReduDry = 0;
  float TReduWet = 0;
  float LimitReduWet = 0;
  float FStar = 0;
  int32_t JDReset_TStart = 0;
  int32_t DP1_t1_dorm = 0;
  float DP1_T_Bf = 0;
  int32_t DP2_t0_dorm = 0;
  int32_t DP2_t1_dorm = 0;
  float DP2_T_Bc = 0;
  float DP2_T_Bf = 0;
  float DP2_Par_a = 0;
  float DP2_Par_b = 0;
  float DP2_Offset_1 = 0;
  float DP2_Offset_2 = 0;
  int32_t DP4_t0_dorm = 0;
  int32_t DP4_t1_dorm = 0;
  float DP4_T0 = 0;
  float DP4_T1 = 0;
  float DP4_Par_a = 0;
  float DP4_Par_b = 0;
  float DP4_T_xylstop = 0;
  int32_t DP4_t_xs1 = 0;
  int32_t DP4_SPSLF = 0;
  int32_t maxStartJDforDP1 = 0;
  uint8_t PhenologyActive = 0;
  float StressFactorDynPhen = 1.0f;
  float IntercepCap = -1.0f;
  std::vector<int32_t> SoilTillage;
  int32_t SoilTillageCount = 0;
  int32_t SR_cultivation = 0;
  std::vector<float> SR_StemDiameter;
  std::vector<float> SR_ResidCovrg;
  float SR_CropDistX = 0;
  float SR_CropDistY = 0;
  float SR_K_ST = 0;
  float SR_C_WR = 0;
  std::vector<float> SR_rough_coeff1;
  std::vector<float> SR_rough_coeff2;
};
