// The land-use table and the multilayer land-use table of the settings object.
#include "LanduseTableReader.h"
#include "MultilayerLanduseTableReader.h"
#include "defaultini.h"

void defaultini::ReadMultilayerLanduse(int32_t variantValue) {
  multilayerTable.clear();
  settings.multilayerTable = nullptr;
  if (!FindSection("[multilayer_landuse]", false)) return;
  multilayerTable = MultilayerLanduseTableReader(*out, controlFile, variantValue).Read();
  settings.multilayerTable = multilayerTable.data();
}

void defaultini::ReadLanduseTable(int32_t variantValue) {
  landuseTable.clear();
  settings.landuseTable = nullptr;
  FindSection("[landuse_table]", true);
  landuseTable = LanduseTableReader(*out, controlFile, variantValue).Read();
  settings.landuseTable = landuseTable.data();
}

void defaultini::ReleaseLanduseTables() {
  multilayerTable.clear();
  landuseTable.clear();
  settings.multilayerTable = nullptr;
  settings.landuseTable = nullptr;
}
