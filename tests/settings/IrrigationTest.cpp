// The irrigation table: its schedules from date lists and sentences, the
// start-up with variant 2 and the check of the "irrigation_codes" grid.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "CatchmentStartUp.h"
#include "settings/IrrigationSchedule.h"

namespace {
using irrigation::ParseSentences;
using irrigation::ScheduleRow;
using irrigation::SentenceStatus;

using Row = std::tuple<int64_t, int64_t, double>;  // month, day, amount

// Reduces parsed rows to tuples so that one EXPECT_EQ compares a whole schedule. Order and length
// count, and the amounts are compared exactly, without a tolerance.
std::vector<Row> Rows(const std::vector<ScheduleRow>& rows) {
  std::vector<Row> r;
  for (const ScheduleRow& s : rows) r.emplace_back(s.month, s.day, s.amount);
  return r;
}

struct SentenceCase {
  const char* line;
  std::vector<Row> rows;
};

// In the "to" form the amount moves evenly over the rows made, not over the days up to the end
// date. From 4 1 to 4 30 are 29 days, which hold 2 whole steps of 10, so the amount rises by (20 -
// 10) / 2 = 5 a row and reaches 20 on 4 21. In the "times" form the amount stays the same: 25
// December plus 10 days is 35, less December's 31 days gives 4 January.
TEST(IrrigationSentences, GiveTheirDatesAndAmounts) {
  // The interval of the last case is 365 * 2000000000001 days. It does not fit into 32 bits, so
  // the interval and the day sums need 64-bit arithmetic to lead back to 3 March.
  const SentenceCase cases[] = {
      // Form 1 ends before the date that would pass the end date.
      {"starting from 4 1 with 10 mm to 4 30 with 20 mm every 10 day",
       {{4, 1, 10}, {4, 11, 15}, {4, 21, 20}}},
      {"starting from 12 25 with 5 mm 3 times every 10 days", {{12, 25, 5}, {1, 4, 5}, {1, 14, 5}}},
      // The month carry repeats: 20 + 45 days is 6 March, not 34 February.
      {"starting from 1 20 with 5 mm 2 times every 45 days", {{1, 20, 5}, {3, 6, 5}}},
      // An end before the start lies in the next year.
      {"starting from 12 20 with 1 mm to 1 10 with 3 mm every 10 days",
       {{12, 20, 1}, {12, 30, 2}, {1, 9, 3}}},
      // Same month, start after end: the start alone, with the last amount.
      {"starting from 4 20 with 1 mm to 4 10 with 3 mm every 5 days", {{4, 20, 3}}},
      // An interval past the end date keeps only the start, with the last amount.
      {"starting from 4 1 with 1 mm to 4 10 with 3 mm every 20 days", {{4, 1, 3}}},
      // 31 February is clamped before the rows are made.
      {"starting from 2 31 with 5 mm 2 times every 1 days", {{2, 28, 5}, {3, 1, 5}}},
      {"starting from 13 0 with 5 mm 1 times every 1 days", {{12, 1, 5}}},
      // Two sentences on one line append their rows in turn.
      {"starting from 5 1 with 2 mm 2 times every 7 days; starting from 6 1 with 4 mm 1 times "
       "every 7 days",
       {{5, 1, 2}, {5, 8, 2}, {6, 1, 4}}},
      // Whole years lead back to the same date.
      {"starting from 3 3 with 1 mm 2 times every 730000000000365 days", {{3, 3, 1}, {3, 3, 1}}},
  };
  for (const SentenceCase& c : cases) {
    // A fresh vector for each line, because ParseSentences appends to the one it is given; a
    // shared one would carry earlier rows into the comparison.
    std::vector<ScheduleRow> rows;
    EXPECT_EQ(ParseSentences(c.line, kDaysPerMonth, rows), SentenceStatus::ok) << c.line;
    EXPECT_EQ(Rows(rows), c.rows) << c.line;
  }
}

TEST(IrrigationSentences, LeapYearFebruaryComesFromTheTable) {
  DaysPerMonthTable leap = kDaysPerMonth;
  // The table is indexed by month number, so entry 2 is February. 20 + 45 = 65, less 31 and 29
  // days, leaves 5 March; with 28 days it would be 6 March.
  leap[2] = 29;
  std::vector<ScheduleRow> rows;
  ASSERT_EQ(ParseSentences("starting from 1 20 with 5 mm 2 times every 45 days", leap, rows),
            SentenceStatus::ok);
  EXPECT_EQ(Rows(rows), (std::vector<Row>{{1, 20, 5}, {3, 5, 5}}));
}

// A sentence with neither "to" nor "times" is a syntaxError, as the first two lines show.
// noKeyword is for a "to" that is found but stands in the wrong place, here inside "tomorrow".
TEST(IrrigationSentences, WrongSentencesAreSyntaxErrors) {
  const std::pair<const char*, SentenceStatus> cases[] = {
      {"every 4 days", SentenceStatus::syntaxError},
      {"starting from 4 1 with 10 mm every 10 days", SentenceStatus::syntaxError},
      {"starting from 4 with 10 mm 3 times every 10 days", SentenceStatus::syntaxError},
      {"starting from 4 1 at 10 mm 3 times every 10 days", SentenceStatus::syntaxError},
      {"starting from 4 1 with x mm 3 times every 10 days", SentenceStatus::syntaxError},
      {"starting from 4 1 with 10 mm to 4 with 20 mm every 10 days", SentenceStatus::syntaxError},
      {"starting from 4 1 with 10 mm to 4 30 at 20 mm every 10 days", SentenceStatus::syntaxError},
      {"starting from 4 1 with 10 mm to 4 30 with 20 mm each 10 days",
       SentenceStatus::syntaxError},
      {"starting from 4 1 with 10 mm to 4 30 with 20 mm every 0 day", SentenceStatus::syntaxError},
      {"starting from 4 1 with 10 mm to 4 30 with 20 mm every -3 day",
       SentenceStatus::syntaxError},
      {"starting from 4 1 with 10 mm to 4 30 with 20 mm every", SentenceStatus::syntaxError},
      {"starting from 4 1 with 10 3 times every 10 days", SentenceStatus::syntaxError},
      {"starting from 4 1 with 10 mm 0 times every 10 days", SentenceStatus::syntaxError},
      {"starting from 4 1 with 10 mm -2 times every 10 days", SentenceStatus::syntaxError},
      {"starting from 4 1 with 10 mm 367 times every 1 days", SentenceStatus::syntaxError},
      {"starting from 4 1 with 10 mm 3 times every 0 days", SentenceStatus::syntaxError},
      {"starting from", SentenceStatus::syntaxError},
      // "to" only before the amount: the form cannot be told.
      {"starting from 4 1 tomorrow with 10 mm every 3 days", SentenceStatus::noKeyword},
      // A good sentence, then a wrong one: nothing is appended.
      {"starting from 5 1 with 2 mm 2 times every 7 days; starting from 6 1 with 4 mm 0 times "
       "every 7 days",
       SentenceStatus::syntaxError},
  };
  for (const auto& [line, status] : cases) {
    std::vector<ScheduleRow> rows;
    EXPECT_EQ(ParseSentences(line, kDaysPerMonth, rows), status) << line;
    // This matters most for the last line, whose first sentence alone would give two rows: the
    // caller's vector must stay untouched unless the whole line parses.
    EXPECT_TRUE(rows.empty()) << line;
  }
}

// The settings object reading single sections from a file as it is,
// without the compile.
class SectionReader : public defaultini {
 public:
  // The variant is fixed at 2 here. The constructor reports through error, so the caller has to
  // check that before it calls ReadIrrigation.
  SectionReader(int32_t& error, std::ostream& stream, const std::string& file, gridinfo* store)
      : defaultini(error, stream, file, 2, store) {}
  // The file has to be opened before the table is read from it. A failure leaves as a thrown code,
  // which the test picks up with CodeOf.
  void ReadIrrigation() {
    OpenCompiledCopy("error opening ", 28);
    ReadIrrigationTable(2);
  }
};

// The settings object as built with variant 2, which reads the irrigation
// sections.
class IrrigationStartUp : public CatchmentStartUp {
 protected:
  // The base set-up runs first and the section is added to its control file. Test bodies run
  // later, so they can still overwrite or erase the section.
  void SetUp() override {
    CatchmentStartUp::SetUp();
    control.sections["[irrigation]"] = "1  irrigation on\n";
  }
  // variantValue is read when the settings object is made, so a test has to set it before it calls
  // StartUp.
  std::unique_ptr<defaultini> MakeSettings(int32_t& error) override {
    return std::make_unique<defaultini>(error, out, "run.cntrl", variantValue, store.data());
  }
  // Replaces the section's whole body, so a loop over cases can call it again without leftovers
  // from the case before.
  void Table(const std::string& body) { control.sections["[irrigation_table]"] = body; }
  // Returns a reference into settingsObject, not a copy. The test that compares addresses with
  // ModelSettings depends on this.
  const std::vector<IrrigationRecord>& Irrigation() const {
    return settingsObject->IrrigationTable();
  }
  // The record's arrays count from 1, so the loop runs from 1 to count inclusive and leaves
  // element 0 out. Inside the fixture's tests this member hides the free function Rows, which
  // takes parsed rows instead of a record.
  static std::vector<Row> Rows(const IrrigationRecord& r) {
    std::vector<Row> rows;
    for (int32_t k = 1; k <= r.count; ++k)
      rows.emplace_back(r.month[static_cast<size_t>(k)], r.day[static_cast<size_t>(k)],
                        r.amount[static_cast<size_t>(k)]);
    return rows;
  }

  // Tests that need variant 1 or 3 change this before StartUp.
  int32_t variantValue = 2;
};

// Method 1 takes a row count and then one line per date. Method 2 takes its sentence from the rest
// of the entry's own line. Both must end up in the same month, day and amount arrays.
TEST_F(IrrigationStartUp, ReadsDateListsAndSentences) {
  Table(
      "3   types\n"
      "7 orchard 1 2 0.5 0.1\n"
      "2\n"
      "5 1 12.5\n"
      "6 15 8\n"
      "9 maize 2 1 0.4 0.2 starting from 4 1 with 10 mm to 4 30 with 20 mm every 10 day\n"
      "4 vine 2 1 0.3 0.2 starting from 12 25 with 5 mm 3 times every 10 days\n");
  ASSERT_EQ(StartUp(), 0) << Messages();
  const auto& t = Irrigation();
  // Three types give four elements: element 0 is no type but carries the number of types in its
  // code, and the entries follow from index 1 in file order.
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].code, 3);
  EXPECT_EQ(t[1].code, 7);
  EXPECT_EQ(t[1].name, "orchard");
  EXPECT_EQ(t[1].method, 1);
  EXPECT_EQ(t[1].origin, 2);
  EXPECT_DOUBLE_EQ(t[1].psiDry, 0.5);
  EXPECT_DOUBLE_EQ(t[1].psiWet, 0.1);
  EXPECT_EQ(Rows(t[1]), (std::vector<Row>{{5, 1, 12.5}, {6, 15, 8}}));
  EXPECT_EQ(Rows(t[2]), (std::vector<Row>{{4, 1, 10}, {4, 11, 15}, {4, 21, 20}}));
  EXPECT_EQ(Rows(t[3]), (std::vector<Row>{{12, 25, 5}, {1, 4, 5}, {1, 14, 5}}));
  EXPECT_EQ(settingsObject->IrrigationSwitch(), 1);
  ModelSettings s;
  settingsObject->GetSettings(s);
  // The model gets a pointer to the table's own storage, beginning at element 0, so it is usable
  // only as long as the settings object keeps that table.
  EXPECT_EQ(s.irrigationTable, t.data());
}

// With method 3 the entry ends after psi_wet: neither a row count nor a sentence is expected, and
// count stays 0.
TEST_F(IrrigationStartUp, OtherMethodsHaveNoSchedule) {
  Table("1\n5 dry 3 1 0.4 0.2\n");
  ASSERT_EQ(StartUp(), 0) << Messages();
  ASSERT_EQ(Irrigation().size(), 2u);
  EXPECT_EQ(Irrigation()[1].count, 0);
}

// "none" stands where the row count belongs. Unlike a negative count, which ends the start-up with
// 29, this leaves the type with an empty schedule and the start-up goes on.
TEST_F(IrrigationStartUp, AnUnreadableRowCountOnlyPrintsItsMessage) {
  Table("1\n5 a 1 1 0.4 0.2 none\n");
  ASSERT_EQ(StartUp(), 0) << Messages();
  EXPECT_NE(Messages().find("for irrigation code 1: tabcnt could not be read correctly\n"),
            std::string::npos);
  EXPECT_EQ(Irrigation()[1].count, 0);
}

// The number in these messages is the entry's position in the table, not its code: the entry with
// code 5 is reported as type 1. The bracketed number is the row within its date list, so "4 x 5"
// in the second row gives month[2].
TEST_F(IrrigationStartUp, BadEntriesEndTheStartUpWith29) {
  const std::pair<std::string, std::string> cases[] = {
      {"1\n5 a 2 1 0.4 0.2 starting from 4 1 with 10 mm to 4 30 with 20 mm every 0 day\n",
       "irrigation description for irrigation type 1 is wrong \nthere are 2 possibilities:\n"},
      {"1\n5 a 2 1 0.4 0.2 starting from 4 1 with 10 mm 0 times every 3 days\n",
       "irrigation description for irrigation type 1 is wrong \n"},
      {"1\n5 a 2 1 0.4 0.2 starting from 4 1 tomorrow with 10 mm every 3 days\n",
       "none of the keywords \"to\" or \"times\" could be found!\n"
       "irrigation description for irrigation type 1 is wrong \n"},
      {"-1\n", "the number of irrigation types must not be negative (read: -1)"},
      {"1\n5 a 1 1 0.4 0.2 -2\n", "for irrigation code 1: tabcnt must not be negative"},
      {"2\n5 a 3 1 0.4 0.2\n6 b 1 1 0.4\n",
       "for irrigation code 2: code, name, method, origin, psi_dry, psi_wet\ncould not be read "
       "correctly\n"},
      {"1\n5 a 1 1 0.4 0.2\n2\n4 1 5\n4 x 5\n",
       "for irrigation code 1 month[2] or day[2] or amount[2] could not be read\n"},
      // A count far beyond the entries given ends at the end of the file.
      {"2000000000\n5 a 3 1 0.4 0.2\n", "for irrigation code 2: code, name"},
      {"1\n5 a 1 1 0.4 0.2 2000000000\n4 1 5\n", "month[2] or day[2]"},
  };
  for (const auto& [body, message] : cases) {
    Table(body);
    EXPECT_EQ(StartUp(), 29) << body;
    // Only a part of the text is searched for, since the output may hold other messages around it.
    EXPECT_NE(Messages().find(message), std::string::npos) << body << "\n" << Messages();
  }
}

// The compile refuses a control-file line over 1199 characters; the reader
// refuses a longer sentence line all the same, read here from a file as
// it is.
TEST_F(IrrigationStartUp, ASentenceLineOver1199CharactersEndsWith29) {
  // The line's rest after psi_wet.
  const std::string head = "[irrigation]\n1\n[irrigation_table]\n1\n5 a 2 1 0.4 0.2";
  // The leading blank belongs to the measured length, because the description begins directly
  // after psi_wet.
  const std::string sentence = " starting from 4 1 with 10 mm 3 times every 10 days";
  // The two lengths stand on either side of the limit: 1199 is still read, 1200 is refused.
  for (const size_t length : {size_t{1199}, size_t{1200}}) {
    // The sentence is padded with blanks to the exact length, not counting the line break. Both
    // files thus hold the same valid sentence and differ in length alone, so a 29 can only come
    // from the limit.
    WriteFile("table.cntrl", head + sentence + std::string(length - sentence.size(), ' ') + "\n");
    int32_t error = 0;
    SectionReader reader(error, out, "table.cntrl", store.data());
    ASSERT_EQ(error, 0);
    EXPECT_EQ(CodeOf([&] { reader.ReadIrrigation(); }), length > 1199 ? 29 : 0) << length;
    reader.ClearMemory();
  }
  EXPECT_NE(Messages().find("for irrigation code 1: the irrigation description is longer than "
                            "1199 characters\n"),
            std::string::npos);
}

// Variant 2 needs both sections and variant 1 neither. Table is not called in this test, so
// putting [irrigation] back at the end still leaves the table section out.
TEST_F(IrrigationStartUp, WithoutItsSectionsVariant2EndsWith17AndVariant1StartsWithoutATable) {
  control.sections.erase("[irrigation]");
  EXPECT_EQ(StartUp(), 17);
  variantValue = 1;
  ASSERT_EQ(StartUp(), 0) << Messages();
  EXPECT_TRUE(Irrigation().empty());
  ModelSettings s;
  settingsObject->GetSettings(s);
  EXPECT_EQ(s.irrigationTable, nullptr);
  // [irrigation] present, [irrigation_table] missing.
  variantValue = 2;
  control.sections["[irrigation]"] = "1\n";
  EXPECT_EQ(StartUp(), 17);
}

// The grid holds 99, a code without a type, and no table is given. With the switch at 0 neither
// may matter: a table read would end with 17 and a code check with 31.
TEST_F(IrrigationStartUp, SwitchZeroReadsNoTable) {
  control.sections["[irrigation]"] = "0\n";
  StandardGrids({{"data/irr.grd", "irrigation_codes"}});
  Given("data/irr.grd", 99);
  ASSERT_EQ(StartUp(), 0) << Messages();
  EXPECT_TRUE(Irrigation().empty());
  EXPECT_EQ(Messages().find("checking codes in irrigation grid"), std::string::npos);
  ModelSettings s;
  settingsObject->GetSettings(s);
  EXPECT_EQ(s.irrigationTable, nullptr);
}

// Reading and handing out are separate decisions: the table is filled, with element 0 and one
// type, yet the model's pointer stays null.
TEST_F(IrrigationStartUp, Variant3ReadsTheTableButHandsNoneOut) {
  variantValue = 3;
  Table("1\n5 a 3 1 0.4 0.2\n");
  ASSERT_EQ(StartUp(), 0) << Messages();
  EXPECT_EQ(Irrigation().size(), 2u);
  ModelSettings s;
  settingsObject->GetSettings(s);
  EXPECT_EQ(s.irrigationTable, nullptr);
}

TEST_F(IrrigationStartUp, CodesAreCheckedAndRenumberedByTheirTruncatedValue) {
  // The codes stand in falling order, so that an index taken from the sorted codes would differ
  // from the one expected: 20 is entry 1 and 10 is entry 2.
  Table("2\n20 a 3 1 0.4 0.2\n10 b 3 1 0.4 0.2\n");
  StandardGrids({{"data/irr.grd", "irrigation_codes"}});
  // 10, 20, a fraction of 10, and cells without irrigation (0, below 0).
  Given("data/irr.grd", {X,  10, 20, 10.5f, 0, X,   //
                         10, 10, 10, 20,    20, 20, //
                         -3, 10, 10, 20,    20, 20, //
                         10, 10, 10, 20,    20, 20, //
                         X,  10, 10, 20,    20, X});
  ASSERT_EQ(StartUp(), 0) << Messages();
  EXPECT_NE(Messages().find("1.: checking codes in irrigation grid\n2.:replacing codes in "
                            "irrigation grid data/irr.grd\n20 replaced by 1 ...\n10 replaced by "
                            "2 ...\n"),
            std::string::npos)
      << Messages();
  // The grid is read back by row and column, both from 1. The 10.5 is cut to 10 and becomes 2,
  // while 0 and -3 mean no irrigation and stay as they were.
  const TestGrid g = Values("irrigation_codes");
  EXPECT_EQ(g.at(1, 2), 2);
  EXPECT_EQ(g.at(1, 3), 1);
  EXPECT_EQ(g.at(1, 4), 2);  // 10.5
  EXPECT_EQ(g.at(1, 5), 0);
  EXPECT_EQ(g.at(3, 1), -3);
  EXPECT_EQ(g.at(4, 6), 1);
}

TEST_F(IrrigationStartUp, ACodeWithoutTypeEndsWith31) {
  Table("1\n10 b 3 1 0.4 0.2\n");
  StandardGrids({{"data/irr.grd", "irrigation_codes"}});
  std::vector<float> v(30, 10);
  // Index 9 is row 2, column 4 of the 5 by 6 grid. The value is cut to 30 for the search, which
  // finds no type, but the message prints 30.5 as read.
  v[9] = 30.5f;
  Given("data/irr.grd", v);
  EXPECT_EQ(StartUp(), 31);
  EXPECT_NE(Messages().find("-----------------------------------------------------------------------"
                            "\nirrigation type 30.5 in grid data/irr.grd (irrigation_codes)\nis "
                            "not present in the irrigation table in the control file \n"),
            std::string::npos)
      << Messages();
}

// The grid is optional even with a table: the check is skipped without an error, and the table is
// still loaded.
TEST_F(IrrigationStartUp, WithoutAnIrrigationGridNothingIsChecked) {
  Table("1\n10 b 3 1 0.4 0.2\n");
  ASSERT_EQ(StartUp(), 0) << Messages();
  EXPECT_EQ(Messages().find("checking codes in irrigation grid"), std::string::npos);
  EXPECT_EQ(Irrigation().size(), 2u);
}
}  // namespace
