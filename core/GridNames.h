#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Internal names of the grid-store entries, byte for byte as their
// producers register them and their consumers look them up (lookups are
// exact, so the spellings stay as they are, misspellings included). Every
// producer and consumer takes its names from here.
//
// Per-layer names are a base followed by the land-use layer number
// ("%s%d", for instance "root_depth1"); OfLayer builds them.
namespace gridname {

// ---- settings object: entries 1 and 2 carry their section names
inline constexpr std::string_view ZoneGrid = "[zone_grid]";
inline constexpr std::string_view ElevationModel = "[elevation_model]";

// ---- standard or variable grids of the control file the model asks for
inline constexpr std::string_view Landuse = "landuse";  // also the base of the layer grids
inline constexpr std::string_view SoilTypes = "soil_types";
inline constexpr std::string_view RegressionRegions = "regression_regions";
inline constexpr std::string_view IceFirn = "ice_firn";
inline constexpr std::string_view Albedo = "albedo";
inline constexpr std::string_view SoilStorage = "soil_storage";
inline constexpr std::string_view LakeCodes = "lake_codes";
inline constexpr std::string_view PondingStorage = "ponding_storage";
inline constexpr std::string_view PondingStorageTop = "ponding_storage_top";
inline constexpr std::string_view IrrigationCodes = "irrigation_codes";

// ---- settings object: derived unless the control file gives them
inline constexpr std::string_view RelCellArea = "RelCellArea";
inline constexpr std::string_view CellSizeX = "CellSizeX";
inline constexpr std::string_view CellSizeY = "CellSizeY";
inline constexpr std::string_view CoordX = "CoordX";  // always derived
inline constexpr std::string_view CoordY = "CoordY";  // always derived
inline constexpr std::string_view SlopeAngle = "slope_angle";
inline constexpr std::string_view SlopeAspect = "slope_aspect";
inline constexpr std::string_view AvailableSoilMoisture = "available_soil_moisture";
inline constexpr std::string_view HydraulicConductivity = "hydraulic_conductivity";
inline constexpr std::string_view FillablePorosity = "fillable_porosity";

// ---- settings object: the region blending of the altitude regression
inline constexpr std::string_view RegressionWeights1 = "regression_weights1";
inline constexpr std::string_view RegressionRegions2 = "regression_regions2";
inline constexpr std::string_view RegressionWeights2 = "regression_weights2";
inline constexpr std::string_view RegressionRegions3 = "regression_regions3";
inline constexpr std::string_view RegressionWeights3 = "regression_weights3";

// ---- settings object: vegetation grids of the whole domain
inline constexpr std::string_view SurfaceEvaporationResistance = "SurfaceEvaporationResistance";
inline constexpr std::string_view TemperatureAVG = "TemperatureAVG";
inline constexpr std::string_view StartDayOfLeaveFall = "StartDayOfLeaveFall";
inline constexpr std::string_view TemperatureMOVAVG7 = "TemperatureMOVAVG7";

// ---- settings object: bases of the vegetation and phenology grids per layer
inline constexpr std::string_view RootDepth = "root_depth";
inline constexpr std::string_view VegetationCoverageDegree = "vegetation_coverage_degree";
inline constexpr std::string_view LeafAreaIndex = "leaf_area_index";
inline constexpr std::string_view SurfaceCanopyResistance = "SurfaceCanopyResistance";
inline constexpr std::string_view SurfaceIntercepResistance = "SurfaceIntercepResistance";
inline constexpr std::string_view RoughnessLength = "RoughnessLength";
inline constexpr std::string_view VegetationStart = "VegetationStart";
inline constexpr std::string_view VegetationStop = "VegetationStop";
inline constexpr std::string_view VegetationDuration = "VegetationDuration";
inline constexpr std::string_view SumOfForcingUnits = "SumOfForcingUnits";
inline constexpr std::string_view PhenoStart = "Pheno_start";
inline constexpr std::string_view SumOfChillingUnits = "SumOfChillingUnits";
inline constexpr std::string_view FStarForcingThreshold = "FStar_ForcingThreshold";
inline constexpr std::string_view MultipleStartTimes = "MultipleStartTimes";

// ---- interpolation objects: each result grid is named after its variable
inline constexpr std::string_view Temperature = "temperature";
inline constexpr std::string_view Precipitation = "precipitation";
inline constexpr std::string_view SunshineDuration = "sunshine_duration";
inline constexpr std::string_view Temperature14 = "temperature_14";
inline constexpr std::string_view GlobalRadiation = "global_radiation";
inline constexpr std::string_view NetRadiation = "net_radiation";
inline constexpr std::string_view VaporPressure = "vapor_pressure";
inline constexpr std::string_view VaporPressure14 = "vapor_pressure_14";
inline constexpr std::string_view AirHumidity = "air_humidity";
inline constexpr std::string_view AirHumidity14 = "air_humidity_14";
inline constexpr std::string_view AirPressure = "air_pressure";
inline constexpr std::string_view WindSpeed = "wind_speed";

// ---- radiation correction
inline constexpr std::string_view TemperatureNight = "temperature_night";
inline constexpr std::string_view RadiationCorrection = "radiation_correction";
inline constexpr std::string_view Shadow = "Shadow";
inline constexpr std::string_view CorrTemperature = "corr_temperature";

// ---- evapotranspiration: bases of its per-layer grids, then its single grids
inline constexpr std::string_view PotTranspiration = "pot_transpiration";
inline constexpr std::string_view RealTranspiration = "real_transpiration";
inline constexpr std::string_view PotentialInterceptionEvap = "potential_InterceptionEvap";
inline constexpr std::string_view PotentialEvaporation = "potential_evaporation";
inline constexpr std::string_view RealEvaporation = "real_evaporation";
inline constexpr std::string_view SnowEvaporation = "snow_evaporation";
inline constexpr std::string_view AspectCorrectedGlobalRadiation =
    "AspectCorrectedGlobalRadiation";
inline constexpr std::string_view SSDTemp = "SSDTemp";
// ---- snow model (with "snowcover_outflow" and "snowstorage_solid" below)
inline constexpr std::string_view SnowstorageLiquid = "snowstorage_liquid";
inline constexpr std::string_view SnowStorageTotal = "snow_storage_total";
inline constexpr std::string_view DaysSnow = "days_snow";
inline constexpr std::string_view SnowAge = "snow_age";
inline constexpr std::string_view SnowRate = "snow_rate";
inline constexpr std::string_view RainRate = "rain_rate";
inline constexpr std::string_view MeltFromSnowcover = "melt_from_snowcover";
inline constexpr std::string_view MeltFromFirn = "melt_from_firn";
inline constexpr std::string_view MeltFromIce = "melt_from_ice";

// ---- soil model: its inputs
inline constexpr std::string_view ZonegridSoilmodel = "zonegrid_soilmodel";
inline constexpr std::string_view TopographicFaktor = "topographic_faktor";
inline constexpr std::string_view FlowTimes = "flow_times";
inline constexpr std::string_view Throughfall = "throughfall";  // base of the layer grids
inline constexpr std::string_view SnowcoverOutflow = "snowcover_outflow";
inline constexpr std::string_view SnowstorageSolid = "snowstorage_solid";
inline constexpr std::string_view MaxPondingStorage = "max_ponding_storage";

// ---- soil model
inline constexpr std::string_view SaturationDeficite = "saturation_deficite";
inline constexpr std::string_view UnsaturatedZoneStorage = "unsaturated_zone_storage";
inline constexpr std::string_view InterflowItorage = "interflow_itorage";
inline constexpr std::string_view Directflow = "directflow";
inline constexpr std::string_view Interflow = "interflow";
inline constexpr std::string_view Peakflow = "peakflow";
inline constexpr std::string_view SoilStorageOld = "soil_storage_old";
inline constexpr std::string_view SaturatedSoilPartition = "saturated_soil_partition";
inline constexpr std::string_view InaktiveFieldCapacity = "inaktive_field_capacity";
inline constexpr std::string_view InaktiveSoilMoisture = "inaktive_soil_moisture";
inline constexpr std::string_view MeanThetaInRootZone = "MeanThetaInRootZone";

// ---- optional vertical terms of the routing's lakes (no model here registers them)
inline constexpr std::string_view QDown = "q_down";
inline constexpr std::string_view Baseflow = "baseflow";

// ---- infiltration part of the soil model
inline constexpr std::string_view InfiltrationExcess = "infiltration_excess";
inline constexpr std::string_view InfiltrationSaturation = "infiltration_saturation";

// ---- sub-model tracers: "concstor_tracer_%d_%s" and "concflux_tracer_%d_%s"
// (tracer number, module name)
inline constexpr std::string_view TracerStoragePrefix = "concstor_tracer_";
inline constexpr std::string_view TracerFluxPrefix = "concflux_tracer_";

// The name of a per-layer grid: base and layer number.
inline std::string OfLayer(std::string_view base, int32_t layer) {
  return std::string(base) + std::to_string(layer);
}
// The same with the layer as text (as taken from a file name).
inline std::string OfLayer(std::string_view base, std::string_view layer) {
  return std::string(base) + std::string(layer);
}
// A tracer grid: prefix, tracer number, "_" and the module name.
inline std::string OfTracer(std::string_view prefix, int32_t tracer, std::string_view module) {
  return std::string(prefix) + std::to_string(tracer) + "_" + std::string(module);
}

}  // namespace gridname
