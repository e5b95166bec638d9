/*
 * Checks a store of named grids through a probe object that works on the fixture's own vector of
 * entries. Tests register grids with a decimal code that selects the extra matrices, then read the
 * entries directly or look them up by name. Refusals arrive as thrown error codes, some with a
 * message text the probe collects. Entries are released before the matrices behind them are freed.
 */
#include <gtest/gtest.h>

#include <functional>

#include "ProbeObject.h"

namespace {

class GridStore : public ::testing::Test {
 protected:
  // The probe works on the vector's own memory, so the vector must not be resized after this call.
  void SetUp() override { probe.Attach(store.data(), 3, 4); }
  // Bounds are inclusive and start at 1, giving 3 by 4 cells. Each matrix is remembered here
  // because releasing an entry sets its data pointer to null, and TearDown still has to free it
  // with the same bounds.
  FloatMatrix Grid() {
    FloatMatrix m = probe.NewMatrix(1, 3, 1, 4);
    owned.push_back(m);
    return m;
  }
  void TearDown() override {
    for (int i = 1; i < kGridStoreLimit; ++i) probe.ReleaseGrid(i);
    for (FloatMatrix m : owned) probe.FreeMatrix(m, 1, 3, 1, 4);
  }
  // Turns a thrown ErrorCode into its number, with 0 for a call that returns normally. Other
  // exception types pass through and fail the test.
  static int32_t CodeOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const ErrorCode& e) {
      return e.value;
    }
    return 0;
  }
  std::vector<gridinfo> store = MakeEmptyGridStore();
  ProbeObject probe{"", "snow_model"};
  std::vector<FloatMatrix> owned;
};

TEST_F(GridStore, WritegridDigitsDecideWhatIsAllocated) {
  // The code is read digit by digit from the right: 2 is the write mode, 1 the aggregation code, 3
  // sets both the minimum and maximum flags, and 4 is the vegetation code.
  probe.RegisterGrid(1, "zones.asc", Grid(), nullptr, 1, "zones", 4312);
  const gridinfo& g = store[1];
  EXPECT_EQ(g.writeMode, 2);
  EXPECT_EQ(g.aggregationCode, 1);
  EXPECT_EQ(g.minimumFlag, 1);
  EXPECT_EQ(g.maximumFlag, 1);
  EXPECT_EQ(g.vegetationCode, 4);
  EXPECT_NE(g.aggregation, nullptr);
  EXPECT_NE(g.minimum, nullptr);
  EXPECT_NE(g.maximum, nullptr);
  EXPECT_NE(g.vegetationSum, nullptr);
  EXPECT_EQ(g.aggregationFileName, "zones.asc");
  EXPECT_EQ(g.vegetationFileName, "zones.asc");
  // The last cell under the inclusive bounds, so the new matrix has full size and starts at zero.
  EXPECT_EQ(g.aggregation[3][4], 0.0);

  probe.RegisterGrid(2, "dem.asc", Grid(), nullptr, 1, "dem", 0);
  EXPECT_EQ(store[2].aggregation, nullptr);
  EXPECT_EQ(store[2].minimum, nullptr);
  EXPECT_EQ(store[2].maximum, nullptr);
  EXPECT_EQ(store[2].vegetationSum, nullptr);
  EXPECT_EQ(store[2].internalName, "dem");
  EXPECT_EQ(store[2].fileName, "dem.asc");

  // Hundreds digits 4 to 9 (codes 401 to 901) set neither flag. Entry 3 is released each round so
  // that the next one starts from a free entry.
  for (int digit = 4; digit <= 9; ++digit) {
    probe.RegisterGrid(3, "x", Grid(), nullptr, 1, "x", digit * 100 + 1);
    EXPECT_EQ(store[3].minimumFlag, 0) << digit;
    EXPECT_EQ(store[3].maximumFlag, 0) << digit;
    probe.ReleaseGrid(3);
  }
  probe.RegisterGrid(3, "x", Grid(), nullptr, 1, "x", 123456);  // above the thousands: ignored
  EXPECT_EQ(store[3].vegetationCode, 3);
}

TEST_F(GridStore, IndexesOutsideTheStoreAreRefusedBeforeAnythingIsAllocated) {
  // Valid indexes run from 1 to 499; 500 is the first one refused, although the vector has an
  // element there for the check at the end.
  for (int32_t index : {500, 0, -1, 501, 100000}) {
    probe.ClearMessages();
    EXPECT_EQ(CodeOf([&] { probe.RegisterGrid(index, "f", nullptr, nullptr, 1, "n", 10); }), 12)
        << index;
    EXPECT_EQ(probe.Messages(), "no free grid in memory,(max. 500)!\n");
  }
  EXPECT_EQ(store[500].aggregation, nullptr);
}

TEST_F(GridStore, OverlongNamesAreRefusedNotTruncated) {
  EXPECT_EQ(CodeOf([&] {
              probe.RegisterGrid(1, "f", Grid(), nullptr, 1, std::string(101, 'n'), 0);
            }),
            12);
  EXPECT_EQ(CodeOf([&] {
              probe.RegisterGrid(1, std::string(1201, 'f'), Grid(), nullptr, 1, "n", 0);
            }),
            12);
  // A refused name leaves the entry free, so index 1 can be used again below with names of exactly
  // 1200 and 100 characters, the longest accepted.
  EXPECT_TRUE(store[1].internalName.empty());
  probe.RegisterGrid(1, std::string(1200, 'f'), Grid(), nullptr, 1, std::string(100, 'n'), 0);
  EXPECT_EQ(probe.FindGrid(std::string(100, 'n')), 1);
}

TEST_F(GridStore, LookupsFindByExactNameAndReportMissingGrids) {
  probe.RegisterGrid(1, "z", Grid(), nullptr, 1, "zones", 0);
  probe.RegisterGrid(2, "d", Grid(), nullptr, 1, "elevation", 0);
  probe.RegisterGrid(3, "t", Grid(), nullptr, 1, "temperature", 0);
  probe.RegisterGrid(4, "r", Grid(), nullptr, 1, "RelCellArea", 0);
  probe.RegisterGrid(5, "p", Grid(), nullptr, 1, "precipitation", 0);
  EXPECT_EQ(probe.FindGrid("zones"), 1);
  // Case matters. FindGrid answers 0 for a missing name and stays silent, while the GetGridIndex
  // calls below write a message and throw 33.
  EXPECT_EQ(probe.FindGrid("relcellarea"), 0);
  // Free entries have an empty internal name, yet searching for an empty name must not return one
  // of them.
  EXPECT_EQ(probe.FindGrid(""), 0);
  EXPECT_EQ(probe.FindGrid("unknown"), 0);
  EXPECT_EQ(probe.Messages(), "");
  EXPECT_EQ(probe.GetGridIndex("RelCellArea"), 4);
  // the first name present wins, whatever stands before it in the store
  EXPECT_EQ(probe.GetGridIndexOf3("humidity", "precipitation", "temperature"), 5);
  // "a" and "b" are missing, so "temperature" at 3 wins over "zones", which stands earlier in the
  // store but later in the arguments.
  EXPECT_EQ(probe.GetGridIndexOf4("a", "b", "temperature", "zones"), 3);

  EXPECT_EQ(CodeOf([&] { probe.GetGridIndex("snowstorage_solid"); }), 33);
  // The whole text is compared, line breaks and spaces included; snow_model comes from the probe's
  // constructor.
  EXPECT_EQ(probe.Messages(),
            "\n---------------- !!! ERROR !!!  --------------------------\n"
            "snowstorage_solid not found in memory,\nThese data are needed within snow_model \n"
            "if they are interpolated data, please specify an interpolator for\n"
            "snowstorage_solid in the control file or read it in as a standardfile,\n"
            "-----------------------------------------------------------\n\n");
  probe.ClearMessages();
  EXPECT_EQ(CodeOf([&] { probe.GetGridIndexOf3("a", "b", "c"); }), 33);
  EXPECT_EQ(probe.Messages(),
            "\n---------------- !!! ERROR !!!  ------------------------------------\n"
            "Wether a, b or c \nwhere found in memory,\n"
            "One of these data sets has to be present within snow_model \n"
            "If the data are to be interpolated, please specify an interpolatior for\n"
            "a, b or c in the control file,\nor read it as a standard grid \n"
            "-----------------------------------------------------------------------\n\n");
  probe.ClearMessages();
  EXPECT_EQ(CodeOf([&] { probe.GetGridIndexOf4("a", "b", "c", "d"); }), 33);
  EXPECT_NE(probe.Messages().find("Wether a, b, c or d \n"), std::string::npos);
  EXPECT_NE(probe.Messages().find("a, b, c or d in the control file,\n"), std::string::npos);
}

TEST_F(GridStore, ReleasingAnEntryHidesNoGridRegisteredAfterIt) {
  for (int i = 1; i <= 6; ++i)
    probe.RegisterGrid(i, "f" + std::to_string(i), Grid(), nullptr, 1, "g" + std::to_string(i),
                       110);
  // Leaves a hole between used entries: lookups must go on past it to 5 and 6, and the next free
  // index is 3, not 7.
  probe.ReleaseGrid(3);
  EXPECT_TRUE(store[3].internalName.empty());
  EXPECT_EQ(store[3].aggregation, nullptr);
  EXPECT_EQ(store[3].minimum, nullptr);
  EXPECT_EQ(store[3].data, nullptr);
  EXPECT_EQ(probe.FindGrid("g3"), 0);
  EXPECT_EQ(probe.FindGrid("g5"), 5);
  EXPECT_EQ(probe.GetGridIndex("g6"), 6);
  EXPECT_EQ(probe.FirstFreeGridIndex(), 3);
  // Indexes outside the store are passed over: the test fails if either call throws.
  probe.ReleaseGrid(0);
  probe.ReleaseGrid(600);
}

TEST_F(GridStore, FirstFreeIndexIs500WhenTheStoreIsFull) {
  // A non-empty internal name alone marks an entry as taken, so nothing needs to be registered.
  // The names are cleared again before TearDown releases the entries.
  for (int i = 1; i < kGridStoreLimit; ++i) store[i].internalName = "g";
  EXPECT_EQ(probe.FirstFreeGridIndex(), 500);
  for (int i = 1; i < kGridStoreLimit; ++i) store[i].internalName.clear();
}

}  // namespace
