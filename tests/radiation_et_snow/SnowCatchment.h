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
  // Sets every cell of a grid.
  void Fill(int32_t index, float value);

  std::vector<LanduseRecord> landuse;
  int32_t albedoIndex = 0, landuseIndex = 0, precipitationIndex = 0, temperatureIndex = 0;
  std::ostringstream out;
  std::vector<std::unique_ptr<schneemodellklasse>> started;
};
