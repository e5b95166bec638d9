/*
 * Prepares the surroundings of a snow model in memory and runs its construction, so that a test
 * only states what differs from the defaults. The section structs turn their values into numbered
 * control-file lines, and Start and StartError write these to the control file before they
 * construct the model. MakeSnow has to come first, as it creates the grids and, if there is none
 * yet, the land-use table. Started models belong to the fixture until Stop or TearDown releases
 * them.
 */
#include "SnowCatchment.h"

#include <sstream>

std::string SnowSection::Text() const {
  std::ostringstream s;
  s << "[snow_model]\n" << moduleSwitch << "  switch\n" << interval << "  interval\n";
  const std::string values[] = {
      std::to_string(method), std::to_string(transzone), std::to_string(t0r),
      std::to_string(t0), std::to_string(cwh), std::to_string(crfr), std::to_string(c0),
      std::to_string(c1), std::to_string(c2), "0.001", std::to_string(rmfMin),
      std::to_string(rmfMax), std::to_string(albedoMin), std::to_string(albedoMax)};
  int32_t line = 3;
  for (const std::string& v : values) {
    if (line > lastLine) return s.str();
    s << v << "  value of line " << line++ << "\n";
  }
  const std::string code = std::to_string(gridCode), stat = std::to_string(statcode);
  // lines 17 to 43: file names with their codes
  const std::string rest[] = {
      "rain.grd", code, "rain.sta " + stat,
      "snow.grd", code, "snow.sta " + stat,
      "days.grd", code, "days.sta " + stat,
      "age.grd", code, "age.sta " + stat,
      "albedo.sta " + stat,
      "outflow.grd", code, "outflow.sta " + stat,
      "meltonly.grd", code, "meltonly.sta " + stat,
      "ssnow.grd", code, "sliq.grd", code, "storage.sta " + stat,
      "ssto.grd", code, std::to_string(readFlag)};
  for (const std::string& v : rest) {
    if (line > lastLine) return s.str();
    s << v << "  line " << line++ << "\n";
  }
  return s.str();
}

std::string GlacierSection::Text() const {
  std::ostringstream s;
  s << "[ice_firn]\n";
  const std::string code = std::to_string(gridCode), stat = std::to_string(statcode);
  const std::string values[] = {
      std::to_string(method), std::to_string(ddfIce), std::to_string(ddfFirn),
      std::to_string(ddfSnow), std::to_string(mf), std::to_string(iceMin),
      std::to_string(iceMax), std::to_string(snowMin), std::to_string(snowMax),
      std::to_string(kIce), std::to_string(kFirn), std::to_string(kSnow),
      std::to_string(qIce), std::to_string(qFirn), std::to_string(qSnow),
      "firn.grd", code, "qfirn.sta " + stat,
      "ice.grd", code, "qice.sta " + stat, "qglac.sta " + stat};
  int32_t line = 1;
  for (const std::string& v : values) {
    if (line > lastLine) break;
    s << v << "  glacier line " << line++ << "\n";
  }
  return s.str();
}

// Needs at least one code, and the largest last, because back() sizes the lookup. Codes {2, 5}
// give three zone records with entry 0 unused, and a lookup of six entries where 2 leads to 1, 5
// to 2 and the rest to 0. Each zone gets the same share, here 0.5.
void SnowCatchment::SetZones(const std::vector<int32_t>& codes) {
  zoneTable.assign(codes.size() + 1, ZoneRecord{});
  zoneCodes.assign(static_cast<size_t>(codes.back()) + 1, 0);
  for (size_t k = 0; k < codes.size(); ++k) {
    zoneTable[k + 1].zonenwert = codes[k];
    zoneTable[k + 1].rel = 1.0 / static_cast<double>(codes.size());
    zoneCodes[static_cast<size_t>(codes[k])] = static_cast<int32_t>(k + 1);
  }
}

// The models go first, while the catchment whose grid table they are registered in still exists.
void SnowCatchment::TearDown() {
  Stop();
  RadiationCatchment::TearDown();
}

void SnowCatchment::Stop() {
  for (auto& m : started) m->ClearMemory();
  // With the list empty, the Stop in TearDown does nothing after a test has already called it.
  started.clear();
}

void SnowCatchment::MakeSnow(int32_t r, int32_t c,
                             const std::function<bool(int32_t, int32_t)>& outside) {
  Make(r, c, [&](int32_t i, int32_t j) { return outside && outside(i, j) ? -9999.0f : 1.0f; });
  albedoIndex = AddGrid("albedo", 0.2f);
  landuseIndex = AddGrid("landuse1", 1);
  precipitationIndex = AddGrid("precipitation", 0);
  temperatureIndex = AddGrid("temperature", 0);
  // A table set earlier is kept, also when a test builds its catchment again after Reset.
  if (landuse.empty()) SetLanduse(0.2f);
}

void SnowCatchment::SetTwoLanduses(float a1, float a2, float altDep) {
  landuse.assign(3, LanduseRecord{});
  // Entry 0 holds no land use; its code equals the number of records behind it.
  landuse[0].SetCode(2);
  std::ostringstream messages;
  const std::string a = std::to_string(a1) + " " + std::to_string(a2);
  for (int32_t k = 1; k <= 2; ++k) {
    const std::string d = std::to_string(k == 1 ? 0.0f : altDep);
    landuse[static_cast<size_t>(k)].Read(
        messages,
        std::to_string(k) + " meadow" + std::to_string(k) +
            " method = VariableDayCount {\n RootDist = 1; TReduWet = 0.9; "
            "HReduDry = 3;\n JulDays = 40 300;\n Albedo = " + a +
            "; rsc = 80 80; LAI = 1 1; Z0 = 0.1 0.1; VCF = 0.9 0.9; RootDepth = 1 1;"
            " AltDep = " + d + " " + d + ";\n}\n",
        "VariableDayCount");
  }
}

void SnowCatchment::SetLanduse(float albedoValue, float altDep) {
  landuse.assign(2, LanduseRecord{});
  landuse[0].SetCode(1);
  std::ostringstream messages;
  const std::string a = std::to_string(albedoValue), d = std::to_string(altDep);
  landuse[1].Read(messages,
                  "1 meadow method = VariableDayCount {\n RootDist = 1; TReduWet = 0.9; "
                  "HReduDry = 3;\n JulDays = 100 300;\n Albedo = " + a + " " + a +
                      "; rsc = 80 80; LAI = 1 1; Z0 = 0.1 0.1; VCF = 0.9 0.9; RootDepth = 1 1;"
                      " AltDep = " + d + " " + d + ";\n}\n",
                  "VariableDayCount");
}

void SnowCatchment::Fill(int32_t index, float value) {
  for (int32_t i = 1; i <= rows; ++i)
    for (int32_t j = 1; j <= cols; ++j) Grid(index)[i][j] = value;
}

// The arguments point into landuse, zoneTable and zoneCodes, so build them anew after a call that
// refills one of these.
SubmodelArgs SnowCatchment::SnowArgs() {
  SubmodelArgs a = Args();
  a.sectionName = "snow_model";
  a.landuseTable = landuse.data();
  if (!zoneTable.empty())
    a.zones = ZoneSet{zoneTable.data(), zoneCodes.data(), static_cast<int32_t>(zoneTable.size()) - 1,
                      static_cast<int32_t>(zoneCodes.size()) - 1};
  return a;
}

schneemodellklasse* SnowCatchment::Start(const SnowSection& s) {
  WriteControl(s.Text() + moreSections);
  // Starts at -1 so that a constructor that never sets the error cannot pass for a success.
  int32_t error = -1;
  auto m = std::make_unique<schneemodellklasse>(error, out, SnowArgs());
  EXPECT_EQ(error, 0) << out.str();
  // A failed start is recorded above but does not end the test, so callers check the returned
  // pointer.
  if (error != 0) {
    m->ClearMemory();
    return nullptr;
  }
  started.push_back(std::move(m));
  return started.back().get();
}

int32_t SnowCatchment::StartError(const SnowSection& s) {
  WriteControl(s.Text() + moreSections);
  int32_t error = -1;
  schneemodellklasse m(error, out, SnowArgs());
  // Needed after a failed construction too, since this model never enters the list that Stop works
  // through.
  m.ClearMemory();
  return error;
}
