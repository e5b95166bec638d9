#pragma once
#include <array>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "SoilHydraulics.h"

// One soil type of the soil table. Per-layer arrays have elements
// 0..layerCount with element 0 holding the value of layer 1; the tables of a
// layer hold the values at the 23 suction heads in elements 1..23. Records
// are filled once by the table reader and never changed afterwards.
struct SoilRecord {
  SoilRecord();
  explicit SoilRecord(int32_t codeValue);

  // An entry in the horizon format ("MultipleHorizons"): the whole text
  // from its code to its closing brace. Failures print their message and
  // throw 29.
  void Read(std::ostream& out, const std::string& text);
  // A one-line entry: code, name, FCap, mSB, ksat_gradflow, suction. A value
  // that cannot be read leaves it and the ones after it as they are.
  void ReadOldFormat(std::ostream& out, const std::string& line, int32_t variant);
  // The key's numbers, one per horizon, given to every layer of the horizon
  // in values[1..layerCount] and values[0]. Returns the number of layers
  // filled, -1 when the key is absent; an unreadable number leaves its
  // layers as they are.
  int32_t ReadHorizonValues(std::string_view text, std::string_view key,
                            std::vector<double>& values, int32_t horizons) const;
  // One number after the key; an absent key or an unreadable number leaves
  // value as it is. The first of names that occurs in the text is taken.
  static void ReadValue(std::string_view text, std::initializer_list<std::string_view> names,
                        double& value);
  // The seven fractions of "GrainSizeDist"; absent: the defaults stay.
  void ReadGrainSizeDist(std::string_view text);
  // The four tables of layer j (0..layerCount).
  void BuildLayerTables(int32_t j);

  // Look-ups in the tables of layer j (0..layerCount).
  double SuctionFromTheta(int32_t j, double theta) const;
  double RelConductivity(int32_t j, double theta) const;
  double ThetaFromSuction(int32_t j, double suctionHead) const;

  std::string name;  // one word
  int32_t code = 0;  // in record 0: the number of soil types
  int32_t method = 0;
  float FCap = 25;  // water content at field capacity (% of volume)
  float mSB = 35;   // maximum water content (% of volume)
  float fillableShare = 0;  // (mSB - FCap) * 0.01 (-)
  float ksat_gradflow = 0.00001f;  // saturated conductivity of the soil model
  float suction = 300;  // suction at the wetting front (infiltration model)
  int32_t conductivityTableSize = kSoilTableSize;
  int32_t suctionTableSize = kSoilTableSize;
  int32_t layerCount = 0;
  int32_t horizonCount = 0;
  std::vector<int32_t> horizonLayers;  // [0..horizonCount]; element 0 the total
  std::vector<SoilLayerTable> thetaForConductivity;  // [0..layerCount]
  std::vector<SoilLayerTable> relConductivity;
  std::vector<SoilLayerTable> thetaForSuction;
  std::vector<SoilLayerTable> suctionHeads;
  std::vector<double> ksat;       // after the depth reduction
  std::vector<double> thickness;  // m
  std::vector<double> theta_sat;
  std::vector<double> theta_res;
  std::vector<double> Par_n;
  std::vector<double> Par_m;
  std::vector<double> alpha;  // per unit of suction head
  std::vector<double> Par_tau;
  std::vector<double> k_recession;
  double maxratio = 0;
  double PMacroThresh = 1;   // read in mm/h, kept divided by 3,600,000
  double MacroCapacity = 0;  // read in mm/h, kept divided by 3,600,000
  double MacroDepth = 0;
  double CapacityRedu = 1;
  // sand, silt, clay, stones1..stones4
  std::array<double, 7> grainSizes{0.3333, 0.3333, 0.3334, 0, 0, 0, 0};

 private:
  // "layers": the horizon count, the layers per horizon and their total;
  // false when the key is absent or a count is not a whole number of at
  // least 1.
  bool ReadLayers(std::string_view text);
  // Grain sizes out of range: their message, then 110.
  void CheckGrainSizes(std::ostream& out, const std::string& text) const;
  // Parameters outside the range of the tables, or tables that are not
  // finite: a message, then 29.
  void CheckLayerParameters(std::ostream& out, int32_t j) const;
  void CheckLayerTables(std::ostream& out, int32_t j) const;
};
