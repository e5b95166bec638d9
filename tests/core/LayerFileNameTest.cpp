/*
 * Checks, from a table of names, where the layer suffix is inserted into a file name.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/LayerFileName.h"

namespace {

// Both slash and backslash end the folder part, so in "run.1\\etp" the dot is skipped and the
// suffix goes at the end.
TEST(LayerFileName, GoesBeforeTheLastDotOfThePlainName) {
  struct Case {
    std::string layer0;
    int32_t layer;
    std::string expected;
  };
  const Case cases[] = {
      {"etp.grd", 2, "etp_Layer_2.grd"},
      {"etp.txt", 3, "etp_Layer_3.txt"},
      {"out/etp.v2.grd", 1, "out/etp.v2_Layer_1.grd"},
      // a dot in a folder name is not the plain name's
      {"../out/etp", 2, "../out/etp_Layer_2"},
      {"run.1\\etp", 4, "run.1\\etp_Layer_4"},
      {"run.1\\etp.sum", 4, "run.1\\etp_Layer_4.sum"},
      {"etp", 12, "etp_Layer_12"},
      {"out/.grd", 1, "out/_Layer_1.grd"},
      {"etp.", 1, "etp_Layer_1."},
      {"", 1, "_Layer_1"},
  };
  for (const Case& c : cases) EXPECT_EQ(LayerFileName(c.layer0, c.layer), c.expected) << c.layer0;
}

}  // namespace
