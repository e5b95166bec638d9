/*
 * Pins the text of the grid name constants and of the names built from them, so that an edit to a
 * spelling fails here instead of at a grid lookup. The first test walks a table that pairs
 * constants with literals written out by hand; the second passes some of the same constants
 * through the two name builders and compares whole results. The tests share no state and can run
 * in either order.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/GridNames.h"

namespace {

// Lookups compare names byte for byte: every constant must keep the
// spelling the grids have always had, misspellings and case included.
TEST(GridNames, EveryNameIsSpelledAsTheGridsAreNamed) {
  struct Case {
    // A view, so that the check below compares characters; with two plain char pointers EXPECT_EQ
    // would compare addresses.
    std::string_view constant;
    const char* spelled;
  };
  // The literals can't be derived from the identifiers: PhenoStart is "Pheno_start", while CoordX
  // keeps its capitals and the first two carry square brackets as part of the name. A constant
  // without a row here goes unchecked by this loop. The last two rows are beginnings of names, and
  // their closing underscore counts.
  const Case cases[] = {
      {gridname::ZoneGrid, "[zone_grid]"},
      {gridname::ElevationModel, "[elevation_model]"},
      {gridname::Landuse, "landuse"},
      {gridname::SoilTypes, "soil_types"},
      {gridname::RegressionRegions, "regression_regions"},
      {gridname::IceFirn, "ice_firn"},
      {gridname::Albedo, "albedo"},
      {gridname::SoilStorage, "soil_storage"},
      {gridname::LakeCodes, "lake_codes"},
      {gridname::PondingStorage, "ponding_storage"},
      {gridname::PondingStorageTop, "ponding_storage_top"},
      {gridname::RelCellArea, "RelCellArea"},
      {gridname::CellSizeX, "CellSizeX"},
      {gridname::CellSizeY, "CellSizeY"},
      {gridname::CoordX, "CoordX"},
      {gridname::CoordY, "CoordY"},
      {gridname::SlopeAngle, "slope_angle"},
      {gridname::SlopeAspect, "slope_aspect"},
      {gridname::AvailableSoilMoisture, "available_soil_moisture"},
      {gridname::HydraulicConductivity, "hydraulic_conductivity"},
      {gridname::FillablePorosity, "fillable_porosity"},
      {gridname::RegressionWeights1, "regression_weights1"},
      {gridname::RegressionRegions2, "regression_regions2"},
      {gridname::RegressionWeights2, "regression_weights2"},
      {gridname::RegressionRegions3, "regression_regions3"},
      {gridname::RegressionWeights3, "regression_weights3"},
      {gridname::SurfaceEvaporationResistance, "SurfaceEvaporationResistance"},
      {gridname::TemperatureAVG, "TemperatureAVG"},
      {gridname::StartDayOfLeaveFall, "StartDayOfLeaveFall"},
      {gridname::TemperatureMOVAVG7, "TemperatureMOVAVG7"},
      {gridname::RootDepth, "root_depth"},
      {gridname::VegetationCoverageDegree, "vegetation_coverage_degree"},
      {gridname::LeafAreaIndex, "leaf_area_index"},
      {gridname::SurfaceCanopyResistance, "SurfaceCanopyResistance"},
      {gridname::SurfaceIntercepResistance, "SurfaceIntercepResistance"},
      {gridname::RoughnessLength, "RoughnessLength"},
      {gridname::VegetationStart, "VegetationStart"},
      {gridname::VegetationStop, "VegetationStop"},
      {gridname::VegetationDuration, "VegetationDuration"},
      {gridname::SumOfForcingUnits, "SumOfForcingUnits"},
      {gridname::PhenoStart, "Pheno_start"},
      {gridname::SumOfChillingUnits, "SumOfChillingUnits"},
      {gridname::FStarForcingThreshold, "FStar_ForcingThreshold"},
      {gridname::MultipleStartTimes, "MultipleStartTimes"},
      {gridname::Temperature, "temperature"},
      {gridname::Precipitation, "precipitation"},
      {gridname::TemperatureNight, "temperature_night"},
      {gridname::SoilStorageOld, "soil_storage_old"},
      {gridname::SaturatedSoilPartition, "saturated_soil_partition"},
      {gridname::InaktiveFieldCapacity, "inaktive_field_capacity"},
      {gridname::InaktiveSoilMoisture, "inaktive_soil_moisture"},
      {gridname::MeanThetaInRootZone, "MeanThetaInRootZone"},
      {gridname::TracerStoragePrefix, "concstor_tracer_"},
      {gridname::TracerFluxPrefix, "concflux_tracer_"},
  };
  // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports every wrong
  // spelling, each with both texts.
  for (const Case& c : cases) EXPECT_EQ(c.constant, c.spelled);
}

TEST(GridNames, LayerAndTracerNamesAreBuiltFromTheirBase) {
  // The layer number follows the base directly, with no separator and no padding: 1 gives
  // "root_depth1", and 12 below adds both digits.
  EXPECT_EQ(gridname::OfLayer(gridname::RootDepth, 1), "root_depth1");
  EXPECT_EQ(gridname::OfLayer(gridname::Landuse, 12), "landuse12");
  // A layer given as text is appended the same way as a number.
  EXPECT_EQ(gridname::OfLayer(gridname::VegetationStart, std::string_view("3")),
            "VegetationStart3");
  // The prefix brings its own underscore before the number, and the builder adds the one after it:
  // "concstor_tracer_" + "2" + "_" + "snow_model".
  EXPECT_EQ(gridname::OfTracer(gridname::TracerStoragePrefix, 2, "snow_model"),
            "concstor_tracer_2_snow_model");
  EXPECT_EQ(gridname::OfTracer(gridname::TracerFluxPrefix, 10, "soil_model"),
            "concflux_tracer_10_soil_model");
}

}  // namespace
