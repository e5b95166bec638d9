/*
 * Shows what the routing model does without runoff, first switched on and then switched off. Both
 * models take their settings from the control text, so WriteControl has to come before each
 * constructor. Switched on, a null runoff matrix ends the call with a code and a message; switched
 * off, the same call and the steps after it throw nothing.
 */
#include <gtest/gtest.h>

#include "CodeOf.h"
#include "SubmodelFixture.h"
#include "routing/abflussmodellklasse.h"

namespace {

class RoutingModel : public SubmodelFixture {
 protected:
  std::ostringstream out;
};

TEST_F(RoutingModel, OnWithoutRunoffEndsWith43AndOffIgnoresTheHandOvers) {
  // an empty description list: the line after the R-square offset ends it
  WriteControl("[routing_model]\n1\n1440\n0.1 100 10 1\nqg.stat 0\nnone.obs\n0\n0\nend\n"
               "[output_interval]\n1\n1\n0\n0\n");
  // Starts at -1 so that a constructor that never sets it cannot pass for success.
  int32_t error = -1;
  abflussmodellklasse on(error, out, Args("routing_model"), 0, nullptr);
  ASSERT_EQ(error, 0) << out.str();
  // Emptied so that the exact comparison below sees nothing but the refusal's own text.
  out.str("");
  EXPECT_EQ(CodeOf([&] { on.SetRunoffMatrix(nullptr); }), 43);
  EXPECT_EQ(out.str(),
            "No valid discharges for discharge routing!\nYou have to run the model including at "
            "least precipitation interpolation and soil model\nif discharges are wished.\n");

  WriteControl("[routing_model]\n0\n1440\n");
  abflussmodellklasse off(error, out, Args("routing_model"), 0, nullptr);
  ASSERT_EQ(error, 0);
  EXPECT_EQ(CodeOf([&] {
              off.SetRunoffMatrix(nullptr);
              off.InitRouting();
              off.SetRiverflowTable(nullptr);
              off.TimeStep(24, 1, 1, 1995);
              off.FlushStatistics();
            }),
            0);
  // the storage-file name is kept whatever the switch; without one nothing is read
  const std::string name = "storage.ini";
  off.ReadStorageFile(&name, 0);
  EXPECT_EQ(off.StorageFileName(), "storage.ini");
  off.ReadStorageFile(nullptr, 1);
  EXPECT_EQ(off.StorageFileName(), "");
}

}  // namespace
