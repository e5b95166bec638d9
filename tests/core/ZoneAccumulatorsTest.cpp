/*
 * Checks at compile time that ZoneSet, SubmodelArgs and modelobject refuse writes through their
 * members, and at run time that ZoneAccumulators gives its caller separate records to sum into.
 * RankedZones builds a small table with its code map, Shared::View wraps both as a ZoneSet, and
 * the tests pass such a view to ZoneAccumulators. The second test then runs one zonalstatistic
 * step on the result and compares the shared table with a snapshot taken before.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "TempDirTest.h"
#include "core/SubmodelArgs.h"
#include "core/ZoneAccumulators.h"
#include "core/modelobject.h"
#include "core/zonalstatistic.h"

namespace {

// What an object holding a view could write, checked at compile time.
template <typename T>
concept ZoneRecordsWritable = requires(T& set) { set.zones[1].n = 1; };
template <typename T>
concept ZoneMapWritable = requires(T& set) { set.codeToIndex[1] = 1; };
template <typename T>
concept OutputListWritable = requires(T& args) { args.outputList[0] = 1; };
template <typename T>
concept GeometryWritable = requires(T& object) {
  object.ncols = 1;
  object.nrows = 1;
};
template <typename T>
concept CornerWritable = requires(T& object) { object.xllcorner = 1; };
template <typename T>
concept NodataWritable = requires(T& object) { object.nodata = 1; };

static_assert(!ZoneRecordsWritable<ZoneSet>, "a zone set is a read-only view");
static_assert(!ZoneMapWritable<ZoneSet>, "a zone set is a read-only view");
static_assert(!OutputListWritable<SubmodelArgs>, "the output list reaches sub-models read-only");
static_assert(!GeometryWritable<modelobject>, "only the object itself sets its geometry");
static_assert(!CornerWritable<modelobject>);
static_assert(!NodataWritable<modelobject>);
// The checks themselves tell writable members from read-only ones.
struct WritableSet {
  ZoneRecord* zones;
  int32_t* codeToIndex;
  int32_t* outputList;
};
struct PublicGeometry {
  int32_t ncols, nrows;
  float xllcorner, nodata;
};
// A concept that is false for every type, say through a slip in its expression, would let the
// negated asserts above pass. A missing member also makes it false, so a rename in a checked type
// must be followed in its concept.
static_assert(ZoneRecordsWritable<WritableSet> && ZoneMapWritable<WritableSet> &&
              OutputListWritable<WritableSet>);
static_assert(GeometryWritable<PublicGeometry> && CornerWritable<PublicGeometry> &&
              NodataWritable<PublicGeometry>);

struct Shared {
  std::vector<ZoneRecord> table;
  std::vector<int32_t> map;
  ZoneSet View() const {
    // Entry 0 counts in both vectors, so the last index is size - 1: 4 records give 3, 8 map
    // entries give 7. The view points into the vectors, so this object must outlive it.
    return ZoneSet{table.data(), map.data(), static_cast<int32_t>(table.size()) - 1,
                   static_cast<int32_t>(map.size()) - 1};
  }
};

// Zones 3, 5, 7 as the zone ranking leaves them: cell counts, weight sums
// and shares, the domain area in record 0.
Shared RankedZones() {
  Shared s;
  s.table.resize(4);
  s.table[0].rel = 0.03;
  const double codes[] = {3, 5, 7}, shares[] = {0.5, 0.25, 0.25}, cells[] = {2, 1, 1};
  for (int k = 1; k <= 3; ++k) {
    ZoneRecord& z = s.table[static_cast<size_t>(k)];
    z.zonenwert = codes[k - 1];
    z.rel = shares[k - 1];
    z.sx = cells[k - 1];
    // The sums are non-zero so that a copy that kept them would show: 2 cells give 3, 1 cell gives
    // 1.5.
    z.n = z.RelCellSum = cells[k - 1] * 1.5;
  }
  // Indexed by zone code: codes 3, 5 and 7 lead to records 1, 2 and 3, other codes to 0.
  s.map = {0, 0, 0, 1, 0, 2, 0, 3};
  return s;
}

bool SameRecords(const std::vector<ZoneRecord>& a, const std::vector<ZoneRecord>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].n != b[i].n || a[i].sx != b[i].sx || a[i].zonenwert != b[i].zonenwert ||
        a[i].rel != b[i].rel || a[i].RelCellSum != b[i].RelCellSum)
      return false;
  return true;
}

class ZoneAccumulatorsTest : public TempDirTest {};

TEST_F(ZoneAccumulatorsTest, CopiesCodesAndSharesAndStartsTheSumsAtZero) {
  struct Case {
    const char* what;
    Shared shared;
    size_t records;
  };
  const Case cases[] = {
      {"three ranked zones", RankedZones(), 4},
      {"no zone table", Shared{}, 1},
  };
  for (const Case& c : cases) {
    ZoneSet view = c.shared.View();
    // View() on empty vectors would give last indices of -1, so this case passes a default ZoneSet
    // and expects a single zeroed record.
    if (c.shared.table.empty()) view = ZoneSet{};
    const std::vector<ZoneRecord> acc = ZoneAccumulators(view);
    ASSERT_EQ(acc.size(), c.records) << c.what;
    for (size_t i = 0; i < acc.size(); ++i) {
      const ZoneRecord expected = c.shared.table.empty() ? ZoneRecord{} : c.shared.table[i];
      EXPECT_EQ(acc[i].zonenwert, expected.zonenwert) << c.what << " record " << i;
      EXPECT_EQ(acc[i].rel, expected.rel) << c.what << " record " << i;
      EXPECT_EQ(acc[i].n, 0) << c.what << " record " << i;
      EXPECT_EQ(acc[i].sx, 0) << c.what << " record " << i;
      EXPECT_EQ(acc[i].RelCellSum, 0) << c.what << " record " << i;
    }
  }
}

TEST_F(ZoneAccumulatorsTest, AStatisticStepLeavesTheSharedTableAsItWas) {
  const Shared shared = RankedZones();
  const std::vector<ZoneRecord> before = shared.table;
  std::vector<ZoneRecord> acc = ZoneAccumulators(shared.View());
  std::vector<StatisticRecord> registry(101);
  std::ostringstream messages;
  // Starts at -1 so that the 0 asserted below must come from the constructor.
  int32_t error = -1;
  zonalstatistic s(error, messages, registry.data(), 100, nullptr, 2, 2, acc.data(), 3, 2001, 3,
                   "zones.txt", 0, nullptr);
  ASSERT_EQ(error, 0) << messages.str();
  s.WriteHeader("runoff", "test", registry.data(), 100);
  s.BeginStep();
  s.AddCell(1, 1, 1, 2.0);
  // The third argument is the record index, not the zone code: 3 adds to acc[3], whose code is 7.
  s.AddCell(1, 2, 3, 4.0);
  s.EndStep(1995, 1, 1, 24);
  s.Finish();

  EXPECT_TRUE(SameRecords(shared.table, before));
  // the statistic did its work on the copy
  EXPECT_EQ(acc[1].n, 1);
  EXPECT_EQ(acc[1].sx, 2.0);
  // No cell was added for record 2, so its count stays 0.
  EXPECT_EQ(acc[2].n, 0);
  EXPECT_EQ(acc[3].sx, 4.0);
  EXPECT_EQ(acc[3].zonenwert, 7);
  EXPECT_EQ(acc[3].rel, 0.25);
}

}  // namespace
