#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "TempDirTest.h"
#include "core/StorageContentFile.h"
#include "core/StorageSectionReader.h"

namespace {

class StorageFile : public TempDirTest {
 protected:
  // The names in the working directory, the file itself aside.
  static std::vector<std::string> Others(const std::string& except) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator("."))
      if (e.path().filename() != except && e.path().filename() != "modell.log")
        names.push_back(e.path().filename().string());
    return names;
  }
  std::ostringstream out;
};

TEST_F(StorageFile, TheRoutingSectionComesFirstAndTheFileIsReplacedWhole) {
  WriteFile("state.ste", "an old file with more text than the new one holds\n\n\n\n\n\n");
  StorageContentFile f("state.ste");
  f.SetSection(StorageContentFile::Soil, "[soil_model]\nsoil\n\n");
  f.SetSection(StorageContentFile::Routing, "[routing_model]\nrouting\n\n");
  EXPECT_TRUE(f.Commit(out));
  EXPECT_EQ(ReadFile("state.ste"), "[routing_model]\nrouting\n\n[soil_model]\nsoil\n\n");
  EXPECT_EQ(out.str(), "");
  EXPECT_TRUE(Others("state.ste").empty());

  // one section alone replaces both of the file before
  StorageContentFile soilOnly("state.ste");
  soilOnly.SetSection(StorageContentFile::Soil, "[soil_model]\nagain\n\n");
  EXPECT_TRUE(soilOnly.Commit(out));
  EXPECT_EQ(ReadFile("state.ste"), "[soil_model]\nagain\n\n");

  // nothing held: nothing written
  EXPECT_TRUE(StorageContentFile("none.ste").Commit(out));
  EXPECT_FALSE(std::filesystem::exists("none.ste"));

  // no name: "storage.ftz"
  StorageContentFile unnamed;
  unnamed.SetSection(StorageContentFile::Routing, "[routing_model]\n\n");
  EXPECT_TRUE(unnamed.Commit(out));
  EXPECT_EQ(ReadFile("storage.ftz"), "[routing_model]\n\n");
}

// A file that cannot be replaced stays as it was, and no temporary file
// stays behind.
TEST_F(StorageFile, AFailedWriteLeavesTheOldFile) {
  // no folder to create the temporary file in
  StorageContentFile missing("missing/state.ste");
  missing.SetSection(StorageContentFile::Routing, "[routing_model]\n\n");
  EXPECT_FALSE(missing.Commit(out));
  EXPECT_EQ(out.str(), "couldn\xB4t open file \"missing/state.ste\" \n(model version doesn\xB4t "
                       "support this feature or write access error)\n");

  // a folder without write access (its owner, but not root, is kept out)
  std::filesystem::create_directory("locked");
  WriteFile("locked/state.ste", "old\n");
  ::chmod("locked", 0500);
  if (::access("locked", W_OK) != 0) {
    out.str("");
    StorageContentFile f("locked/state.ste");
    f.SetSection(StorageContentFile::Routing, "[routing_model]\n\n");
    EXPECT_FALSE(f.Commit(out));
    EXPECT_NE(out.str().find("couldn\xB4t open file \"locked/state.ste\""), std::string::npos);
    EXPECT_EQ(ReadFile("locked/state.ste"), "old\n");
    out.str("");
    StorageContentFile unnamed;
    unnamed.SetSection(StorageContentFile::Soil, "x");
    std::filesystem::current_path("locked");
    EXPECT_FALSE(unnamed.Commit(out));
    std::filesystem::current_path("..");
    EXPECT_EQ(out.str(), "couldn\xB4t open file \"storage.ftz\" \n(no filename was given or model "
                         "version \ndoesn\xB4t support this feature or the current user has no "
                         "write access)\n");
  }
  ::chmod("locked", 0700);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("locked"),
                          std::filesystem::directory_iterator()),
            1);

  // the name is a folder: the renaming fails
  out.str("");
  std::filesystem::create_directory("folder.ste");
  WriteFile("folder.ste/inside", "kept\n");
  StorageContentFile g("folder.ste");
  g.SetSection(StorageContentFile::Soil, "[soil_model]\n\n");
  EXPECT_FALSE(g.Commit(out));
  EXPECT_EQ(out.str(), "error writing storage content file folder.ste\n");
  EXPECT_EQ(ReadFile("folder.ste/inside"), "kept\n");
  for (const std::string& name : Others("folder.ste")) EXPECT_EQ(name, "locked");
}

TEST_F(StorageFile, TheReaderTakesNumbersAsTheWritersLeaveThem) {
  StorageSectionReader r;
  r.OpenText("12 -3 4.5 1e-3 x 7(8 9.0\n\n  10 (label)\n");
  int32_t i = 0;
  float f = 0;
  double d = 0;
  ASSERT_TRUE(r.Int(i));
  EXPECT_EQ(i, 12);
  ASSERT_TRUE(r.Int(i));
  EXPECT_EQ(i, -3);
  EXPECT_FALSE(r.Int(i));  // 4.5 is no whole number, and stays
  ASSERT_TRUE(r.Float(f));
  EXPECT_EQ(f, 4.5f);
  ASSERT_TRUE(r.Double(d));
  EXPECT_EQ(d, 1e-3);
  EXPECT_FALSE(r.Double(d));  // x
  EXPECT_EQ(r.RestOfLine(), "x 7(8 9.0");
  r.SkipLine();
  EXPECT_TRUE(r.NumberOnLine() == false);  // an empty line
  ASSERT_TRUE(r.Int(i));  // past the empty line
  EXPECT_EQ(i, 10);
  EXPECT_FALSE(r.NumberOnLine());
  EXPECT_EQ(r.RestOfLine(), "(label)");
  r.SkipLine();
  EXPECT_TRUE(r.AtEnd());
  EXPECT_FALSE(r.Int(i));

  // no number beyond the range, nor one that is not finite
  r.OpenText("99999999999");
  EXPECT_FALSE(r.Int(i));
  for (const char* text : {"inf", "nan", "1e400", "-", ".", "+e5", "0x10", "1.5e", "2,5"}) {
    r.OpenText(text);
    EXPECT_FALSE(r.Int(i) || r.Double(d) || r.Float(f)) << text;
  }
  r.OpenText("1e39");
  EXPECT_FALSE(r.Float(f));
  EXPECT_TRUE(r.Double(d));
}

TEST_F(StorageFile, NineAndSeventeenDigitsReadBackExactly) {
  std::string text;
  std::vector<float> floats;
  std::vector<double> doubles;
  // finite values of every magnitude, from their bits
  uint64_t bits = 0x2545F4914F6CDD1DULL;
  while (floats.size() < 5000) {
    bits = bits * 6364136223846793005ULL + 1442695040888963407ULL;
    const auto b32 = static_cast<uint32_t>(bits >> 32);
    float x = 0;
    double y = 0;
    std::memcpy(&x, &b32, sizeof x);
    std::memcpy(&y, &bits, sizeof y);
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    floats.push_back(x);
    doubles.push_back(y);
    AppendFormatted(text, "%.9g %.17g\n", static_cast<double>(x), y);
  }
  StorageSectionReader r;
  r.OpenText(text);
  for (size_t k = 0; k < floats.size(); ++k) {
    float f = 0;
    double d = 0;
    ASSERT_TRUE(r.Float(f) && r.Double(d)) << k;
    EXPECT_EQ(std::memcmp(&f, &floats[k], sizeof f), 0) << k;
    EXPECT_EQ(std::memcmp(&d, &doubles[k], sizeof d), 0) << k;
  }
}

TEST_F(StorageFile, ASectionLineIsFoundAnywhereInALineAndToItsEnd) {
  StorageSectionReader r;
  r.OpenText(std::string(3000, 'a') + " routing_model\n5\n");
  ASSERT_TRUE(r.FindLine("routing_model", true));
  int32_t i = 0;
  ASSERT_TRUE(r.Int(i));
  EXPECT_EQ(i, 5);
  r.OpenText("x\n[routing_model]");
  EXPECT_FALSE(r.FindLine("routing_model", true));  // a last line without its end
  r.OpenText("x\n[soil_model]");
  EXPECT_TRUE(r.FindLine("soil_model", false));
  EXPECT_FALSE(r.Open("missing.ste"));
}

}  // namespace
