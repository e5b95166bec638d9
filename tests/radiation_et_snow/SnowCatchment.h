#pragma once
#include <memory>
#include <string>
#include <vector>

#include "RadiationCatchment.h"
#include "radiation_et_snow/schneemodellklasse.h"
#include "settings/LanduseRecord.h"

// The values of a "[snow_model]" section; Text() writes lines 1 to 43.
struct SnowSection {
  int32_t moduleSwitch = 1, interval = 720, method = 1;
  float transzone = 1, t0r = 0, t0 = 0, cwh = 0.1f, crfr = 0.5f, c0 = 3, c1 = 1.5f, c2 = 0.5f;
  float rmfMin = 1, rmfMax = 3, albedoMin = 0.45f, albedoMax = 0.9f;
  int32_t gridCode = 0, statcode = 0, readFlag = 0;
  // Lines after this one are left out (43: the whole section).
  int32_t lastLine = 43;
  std::string Text() const;
};

// The values of an "[ice_firn]" section; Text() writes lines 1 to 22.
struct GlacierSection {
  int32_t method = 1;
  float ddfIce = 7, ddfFirn = 5, ddfSnow = 4, mf = 2;
  float iceMin = 0.0005f, iceMax = 0.0005f, snowMin = 0.0003f, snowMax = 0.0003f;
  float kIce = 5, kFirn = 10, kSnow = 3;
  float qIce = 0, qFirn = 0, qSnow = 0;
  int32_t gridCode = 0, statcode = 0;
  // Lines after this one are left out (22: the whole section).
  int32_t lastLine = 22;
  std::string Text() const;
};

// A catchment in memory for the snow model (see RadiationCatchment: zone
// grid, elevation, slope, aspect), with the grids the snow model looks up:
// "albedo", "landuse1" (land use 1 of a one-entry table), "precipitation"
// and "temperature". Wind, vapour pressure and the night temperature are
// added by the tests that need them.
class SnowCatchment : public RadiationCatchment {
 protected:
  void TearDown() override;
  // rows x cols cells, all in the domain unless outside(r, c).
  void MakeSnow(int32_t r, int32_t c,
                const std::function<bool(int32_t, int32_t)>& outside = nullptr);
  // Writes the section and builds the model, which the fixture releases
  // (Stop, TearDown); null unless it starts.
  schneemodellklasse* Start(const SnowSection& s);
  // Releases the models started so far.
  void Stop();
  // The construction's error for the section.
  int32_t StartError(const SnowSection& s);
  SubmodelArgs SnowArgs();
  // Land-use table of one entry (code 1) with this albedo all year and the
  // altitude shift of its fix points (days per m above 400 m).
  void SetLanduse(float albedoValue, float altDep = 0);
  // Land-use table of two entries: code 1 with the albedo "a1 a2" at its
  // two fix points, the same in every cell; code 2 the same with the
  // altitude shift altDep, which each cell looks up for itself.
  void SetTwoLanduses(float a1, float a2, float altDep);
  // Sets every cell of a grid.
  void Fill(int32_t index, float value);

  // Model zones of these codes (ascending) in place of the one zone; the
  // zone grid must hold them.
  void SetZones(const std::vector<int32_t>& codes);

  std::vector<LanduseRecord> landuse;
  // Written after the snow section into the control file (the glacier
  // section, for one).
  std::string moreSections;
  std::vector<ZoneRecord> zoneTable;
  std::vector<int32_t> zoneCodes;
  int32_t albedoIndex = 0, landuseIndex = 0, precipitationIndex = 0, temperatureIndex = 0;
  std::ostringstream out;
  std::vector<std::unique_ptr<schneemodellklasse>> started;
};
