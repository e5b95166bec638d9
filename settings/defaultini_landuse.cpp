// The land-use table and the multilayer land-use table of the settings object.
#include "LanduseTableReader.h"
#include "MultilayerLanduseTableReader.h"
#include "defaultini.h"

// Reads the two land-use tables and publishes them through raw pointers in settings, which are
// valid only until the vectors change. The old pointer is nulled before reading, so a failed read
// leaves no stale one; without a multilayer section, that table stays empty.
void defaultini::ReadMultilayerLanduse(int32_t variantValue) {
  tables.multilayerTable.clear();
  settings.multilayerTable = nullptr;
  if (!FindSection("[multilayer_landuse]", false)) return;
  tables.multilayerTable = MultilayerLanduseTableReader(*out, controlFile, variantValue).Read();
  settings.multilayerTable = tables.multilayerTable.data();
}

void defaultini::ReadLanduseTable(int32_t variantValue) {
  tables.landuseTable.clear();
  settings.landuseTable = nullptr;
  FindSection("[landuse_table]", true);
  tables.landuseTable = LanduseTableReader(*out, controlFile, variantValue).Read();
  settings.landuseTable = tables.landuseTable.data();
}

void defaultini::ReleaseLanduseTables() {
  tables.multilayerTable.clear();
  tables.landuseTable.clear();
  settings.multilayerTable = nullptr;
  settings.landuseTable = nullptr;
}
