// "[ExternalCoupling]": the settings, the external grids read and archived,
// and the grids and statistic files written for the external model, on
// small fixture files in the test's own directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CatchmentStartUp.h"

namespace {
namespace fs = std::filesystem;

// The settings object with the processor clock count given by the test.
class ClockedSettings : public defaultini {
 public:
  using defaultini::defaultini;
  // The default shows up as the last part of an archive's name, as in gw.bin_2001_07_15_23_1234.
  // It is public so that a test can change it between two reads.
  int64_t clockCount = 1234;

 protected:
  int64_t ClockCount() const override { return clockCount; }
};

// The section's text: the lists hold whole entries; the last entry of a
// list carries a comment, as the rest of its line is skipped.
struct CouplingText {
  // The order of the members matters: some cases fill them by position, as mode, grid mode line,
  // reads, writes, statistics. A member put in between would shift those values.
  std::string mode = "1";
  // Only the first character is the mode; the words after it are skipped like the comments on the
  // other lines.
  std::string gridModeLine = "H   coupling mode for external grids";
  std::vector<std::string> reads = {"gw.bin gwtable 0 1"};
  std::vector<std::string> writes = {"out/rch.bin recharge SumTotal_DM"};
  std::vector<std::string> statistics = {"out/a.txt Zone_A Sum"};

  // Writes the count line first and then one line per entry, so the count always agrees with the
  // list. An empty list gives "0" and no entry lines.
  static void List(std::string& t, const std::vector<std::string>& entries) {
    t += std::to_string(entries.size()) + "   number of entries\n";
    for (size_t k = 0; k < entries.size(); ++k)
      t += entries[k] + (k + 1 == entries.size() ? "   last entry\n" : "\n");
  }
  // The values stand in the order in which the reader expects them: mode, incoming semaphore, wait
  // interval, grid mode, time step, the three lists, outgoing semaphore and its content.
  std::string Text() const {
    std::string t = mode + "   coupling mode\nsem.in   semaphore file\n250   wait interval\n" +
                    gridModeLine + "\n60   external time step\n";
    List(t, reads);
    List(t, writes);
    List(t, statistics);
    return t + "sem.out   semaphore out\nready   semaphore content\n";
  }
};

// A statistic entered in the registry: the latest values of zones 1 and 2.
struct RegisteredStatistic {
  std::string key;
  // The three arrays run in parallel and have the same length. Position 0 is a filler: the files
  // written list only the codes 1 and 2, and the value count of 3 is printed as 2 zones.
  std::vector<double> latest = {0, 1, 1};
  std::vector<double> second = {0, 0, 0};
  std::vector<double> codes = {0, 1, 2};
};

class ExternalCoupling : public CatchmentStartUp {
 protected:
  // The base must be set up first, as the grids and the section build on it. Recharge is 1
  // everywhere in the domain, so sums in the written files equal the number of steps counted. A
  // test that needs another section replaces this one before it calls StartUp.
  void SetUp() override {
    CatchmentStartUp::SetUp();
    StandardGrids({{"data/gw0.grd", "gwtable"}, {"data/one.grd", "recharge"}});
    Given("data/gw0.grd", 0);
    Given("data/one.grd", 1);
    Section(CouplingText{});
  }
  // Puts the settings with the fixed clock count in place of the plain ones for every StartUp of
  // this fixture. The downcast in the archive test relies on this type.
  std::unique_ptr<defaultini> MakeSettings(int32_t& error) override {
    return std::make_unique<ClockedSettings>(error, out, "run.cntrl", 1, store.data());
  }
  void Section(const CouplingText& t) { control.sections["[ExternalCoupling]"] = t.Text(); }
  // The leading :: is needed: inside this fixture the plain name means the fixture itself, not the
  // settings' structure.
  const ::ExternalCoupling& Coupling() const { return settingsObject->Coupling(); }
  defaultini& Settings() { return *settingsObject; }
  // Enters the statistics at registry positions 0, 1, ... and resolves.
  int32_t Resolve(std::vector<RegisteredStatistic>& entered) {
    // Clears all 100 records, so nothing entered by an earlier call can still be found. The size
    // must match the count passed to ResolveCouplingGrids below.
    registry.assign(100, StatisticRecord{});
    for (size_t k = 0; k < entered.size(); ++k) {
      StatisticRecord& r = registry[k];
      r.valueCount = 3;
      // The record only borrows these pointers. The caller's vector must therefore stay alive and
      // unchanged until the last accumulating or writing call, which is why the tests keep it in a
      // local variable of their own.
      r.latest = entered[k].latest.data();
      r.second = entered[k].second.data();
      r.codes = entered[k].codes.data();
      r.key = entered[k].key.c_str();
    }
    return CodeOf([&] { Settings().ResolveCouplingGrids(registry.data(), 100); });
  }
  // Starts up with these read grids alone and resolves them; the failing
  // code or 0.
  int32_t StartWithReadGrids(const std::vector<std::string>& reads) {
    CouplingText t;
    t.reads = reads;
    t.writes = {};
    t.statistics = {};
    Section(t);
    // A failing start must end here, before the grids are resolved; the caller gets the code of
    // whichever step failed first.
    if (const int32_t code = StartUp(); code != 0) return code;
    std::vector<RegisteredStatistic> none;
    return Resolve(none);
  }
  // The value of domain cell (2, 2) of a written grid.
  static float Cell(const std::string& path) { return ReadBinaryGrid(path).grid.at(2, 2); }

  // A member and not a local of Resolve, because the resolved statistics point at its records and
  // are used by later calls.
  std::vector<StatisticRecord> registry;
};

TEST_F(ExternalCoupling, WithoutTheSectionOrWithModeZeroTheDefaultsStay) {
  // The null pointer stands for a section that is absent. The cast gives both list elements the
  // same type, without which the loop's list could not be deduced. In the second body, "not read"
  // stands where the semaphore file would, and shows that reading stops after mode 0.
  for (const char* body : {static_cast<const char*>(nullptr), "0   coupling mode\nnot read\n"}) {
    if (body == nullptr)
      control.sections.erase("[ExternalCoupling]");
    else
      control.sections["[ExternalCoupling]"] = body;
    ASSERT_EQ(StartUp(), 0) << Messages();
    EXPECT_EQ(Settings().GetCouplingWaitInterval(), 100);
    EXPECT_EQ(Settings().GetGridCouplingMode(), 'I');
    EXPECT_EQ(Settings().IsCouplingOn(), 0);
    EXPECT_EQ(Settings().HasExternalGWTable(), 0);
    EXPECT_TRUE(Coupling().readGrids.empty());
    EXPECT_TRUE(Coupling().writeGrids.empty());
    EXPECT_TRUE(Coupling().statistics.empty());
    EXPECT_EQ(Settings().GetSemaphoreInFile(), "");
  }
}

// Mode 2 differs from mode 0 in that the whole section is parsed and kept, and from mode 1 only in
// what IsCouplingOn returns. The second half repeats the same text with mode 1 to show this.
TEST_F(ExternalCoupling, ModeTwoReadsEverythingButCouplingIsOnOnlyWithModeOne) {
  CouplingText t;
  t.mode = "2";
  t.reads = {"gw.bin gwtable 1 1", "ext/GW.bin GWTableExtern 0 0"};
  t.writes = {"out/rch.bin recharge SumTotal_DM", "out/now.bin recharge Current"};
  t.statistics = {"out/a.txt Zone_A Sum", "out/b.txt Zone_B Mean"};
  Section(t);
  ASSERT_EQ(StartUp(), 0) << Messages();
  EXPECT_EQ(Settings().IsCouplingOn(), 0);
  EXPECT_EQ(Settings().GetSemaphoreInFile(), "sem.in");
  EXPECT_EQ(Settings().GetCouplingWaitInterval(), 250);
  EXPECT_EQ(Settings().GetGridCouplingMode(), 'H');
  EXPECT_EQ(Settings().GetExternalTimeStep(), 60);
  EXPECT_EQ(Settings().GetSemaphoreOutFile(), "sem.out");
  EXPECT_EQ(Settings().GetSemaphoreContent(), "ready");
  EXPECT_EQ(Settings().HasExternalGWTable(), 1);
  const auto& c = Coupling();
  ASSERT_EQ(c.readGrids.size(), 2u);
  EXPECT_EQ(c.readGrids[1].fileName, "ext/GW.bin");
  // The entry ends in fill code and then rename code. The second entry has 0 0, so the rename
  // codes 1 and 0 show that each entry keeps its own values.
  EXPECT_EQ(c.readGrids[0].fillcode, 1);
  EXPECT_EQ(c.readGrids[0].renameCode, 1);
  EXPECT_EQ(c.readGrids[1].renameCode, 0);
  ASSERT_EQ(c.writeGrids.size(), 2u);
  EXPECT_EQ(c.writeGrids[0].writeCode, "SumTotal_DM");
  // A sum needs a buffer of its own next to the source grid, while "Current" writes the source as
  // it is and gets none.
  EXPECT_NE(c.writeGrids[0].accumulation, nullptr);
  EXPECT_EQ(c.writeGrids[1].accumulation, nullptr);
  ASSERT_EQ(c.statistics.size(), 2u);
  EXPECT_EQ(c.statistics[1].internalName, "Zone_B");
  EXPECT_EQ(c.statistics[1].writeCode, "Mean");

  t.mode = "1";
  Section(t);
  ASSERT_EQ(StartUp(), 0) << Messages();
  EXPECT_EQ(Settings().IsCouplingOn(), 1);
}

TEST_F(ExternalCoupling, UnreadableEntriesEndWith10) {
  // The end shared by the full messages. The blank before it, where there is one, belongs to the
  // text of the case.
  const std::string tail =
      "defaults\npossible reason: parameter missing or a linefeed \nbefore the end of the "
      "parameter block\n";
  struct Case {
    CouplingText text;
    std::string message;
  };
  std::vector<Case> cases;
  // Each case starts from a valid section and changes one entry, so the code 10 and the message
  // can only come from that entry. The parameter is auto because every lambda passed in has its
  // own type.
  const auto add = [&](auto change, const std::string& message) {
    CouplingText t;
    change(t);
    cases.push_back({t, message});
  };
  // The character read is the blank.
  add([](CouplingText& t) { t.gridModeLine = " H   coupling mode"; },
      "error reading Coupling Mode (I, H, D, M or Y) for external gw table grid " + tail);
  // A letter outside I, H, D, M and Y is refused as well.
  add([](CouplingText& t) { t.gridModeLine = "X"; }, "error reading Coupling Mode");
  // The fill code must be a number; the letter x stops the reading of this entry.
  add([](CouplingText& t) { t.reads = {"gw.bin gwtable x 1"}; },
      "error reading external (read) grid name/entity/fill code/rename code " + tail);
  // 50 characters are one too many for a write code; the end of this test reads one of 49.
  add([](CouplingText& t) { t.writes = {"out/rch.bin recharge " + std::string(50, 'S')}; },
      "error reading external (write) grid name/entity/Writecode" + tail);
  add([](CouplingText& t) { t.statistics = {"out/a.txt Zone_A " + std::string(50, 'S')}; },
      "error reading external (write) Statfile name/entity/writecode" + tail);
  for (const Case& c : cases) {
    Section(c.text);
    EXPECT_EQ(StartUp(), 10) << c.text.Text();
    EXPECT_NE(Messages().find("\n-----------------error------------\n" + c.message),
              std::string::npos)
        << Messages();
  }
  // A write code of 49 characters is read.
  CouplingText t;
  t.writes = {"out/rch.bin recharge " + std::string(49, 'S')};
  Section(t);
  EXPECT_EQ(StartUp(), 0) << Messages();
}

// The compile refuses a line over 1199 characters; the reader refuses a
// longer item all the same, read here from a file as it is.
TEST_F(ExternalCoupling, AListItemOver1200CharactersEndsWith10) {
  // The two lengths lie on either side of the limit: a name of 1200 characters is read, one of
  // 1201 ends with 10. The writes and statistics are left empty so that only this item can fail.
  for (const size_t length : {size_t{1200}, size_t{1201}}) {
    CouplingText t;
    t.reads = {std::string(length, 'n') + " gwtable 0 1"};
    t.writes = {};
    t.statistics = {};
    WriteFile("section.cntrl", "[ExternalCoupling]\n" + t.Text());
    int32_t error = 0;
    // The reader is built directly on the file and only the one section is read, as StartUp would
    // go through the compile and be stopped by the long line.
    defaultini reader(error, out, "section.cntrl", 1, store.data());
    ASSERT_EQ(error, 0);
    EXPECT_EQ(CodeOf([&] { reader.ReadExternalCoupling(); }), length > 1200 ? 10 : 0) << length;
    reader.ClearMemory();
  }
  EXPECT_NE(Messages().find("error reading external (read) grid name/entity/fill code/rename "
                            "code defaults"),
            std::string::npos);
}

TEST_F(ExternalCoupling, AMissingValueEndsWith17AndAHugeCountAtTheEndOfTheFile) {
  // "later" stands where the wait interval is expected and is no number, so the message names that
  // value.
  control.sections["[ExternalCoupling]"] = "1\nsem.in\nlater\n";
  EXPECT_EQ(StartUp(), 17);
  EXPECT_NE(Messages().find("wait interval for scanning for external grids "), std::string::npos);
  // The count promises two billion entries but one follows. The reader must run into the end of
  // the text and end with 10, the code of an unreadable entry, rather than fail on the size of the
  // count.
  control.sections["[ExternalCoupling]"] = "1\nsem.in\n100\nI\n60\n2000000000\ngw.bin gwtable 0 1\n";
  EXPECT_EQ(StartUp(), 10);
}

TEST_F(ExternalCoupling, ResolvingFindsGridsAndStatisticsAndLeavesTheRegistry) {
  CouplingText t;
  // The section lists B before A while the registry holds A before B, so a match by position would
  // be noticed. The underscore in a section name stands for a blank in the key, and the key need
  // only contain the name: A_flow finds "zone mean A flow".
  t.statistics = {"out/b.txt B_flow Sum", "out/a.txt A_flow Mean"};
  Section(t);
  ASSERT_EQ(StartUp(), 0) << Messages();
  std::vector<RegisteredStatistic> entered = {{"zone mean A flow"}, {"zone mean B flow"}};
  ASSERT_EQ(Resolve(entered), 0) << Messages();
  EXPECT_EQ(Coupling().statistics[0].record, &registry[1]);
  EXPECT_EQ(Coupling().statistics[1].record, &registry[0]);
  // The keys must still hold their blanks afterwards: the comparison may not alter the registry's
  // text, which also heads the statistic files.
  EXPECT_STREQ(registry[0].key, "zone mean A flow");
  EXPECT_STREQ(registry[1].key, "zone mean B flow");
  // The resolved entry holds the store's own array and no copy, so values read from an external
  // file reach the model's grid directly.
  EXPECT_EQ(Coupling().readGrids[0].data, store[static_cast<size_t>(Index("gwtable"))].data);
  EXPECT_EQ(Coupling().writeGrids[0].source, store[static_cast<size_t>(Index("recharge"))].data);

  // The registry is filled anew with A alone, so B_flow, the first statistic of the section, is no
  // longer found.
  std::vector<RegisteredStatistic> other = {{"zone mean A flow"}};
  EXPECT_EQ(Resolve(other), 1004);
  EXPECT_NE(Messages().find("error looking for zozanl statistic with internal name \"B_flow\"\n"
                            "possible reason: name of the statistic entity is wrong (case "
                            "sensitive!)\n"),
            std::string::npos);
}

TEST_F(ExternalCoupling, AGridMissingFromTheStoreEndsWith1004) {
  // The second name differs from the stored "recharge" only in its capital letter. Each case has
  // one list with an entry, so the failure belongs to it.
  const std::pair<CouplingText, std::string> cases[] = {
      {CouplingText{"1", "I", {"gw.bin nothere 0 1"}, {}, {}},
       "error looking for internal grid to read from gw.bin, with internal name \"nothere\"\n"
       "possible reason: internal name of the grid is wrong (case sensitive!)\n"},
      {CouplingText{"1", "I", {}, {"out/x.bin Recharge Sum"}, {}},
       "error looking for internal grid to write to out/x.bin with internal name \"Recharge\"\n"},
  };
  for (const auto& [text, message] : cases) {
    Section(text);
    // Start-up succeeds with an unknown grid name, since names are looked up in the store only
    // when the grids are resolved.
    ASSERT_EQ(StartUp(), 0) << Messages();
    std::vector<RegisteredStatistic> none;
    EXPECT_EQ(Resolve(none), 1004);
    EXPECT_NE(Messages().find(message), std::string::npos) << Messages();
  }
}

TEST_F(ExternalCoupling, ExternalGridsAreReadThenArchivedOrDeletedThenTheSemaphoreGoes) {
  // The last number of each entry decides what happens to the file after reading: 1 archives it
  // under a new name, 0 deletes it, 2 leaves it in place.
  ASSERT_EQ(StartWithReadGrids({"gw.bin gwtable 0 1", "gone.bin recharge 0 0",
                                "kept.bin CoordX 0 2"}),
            0)
      << Messages();
  Given("gw.bin", 3.5f);
  Given("gone.bin", 7);
  Given("kept.bin", 2);
  WriteFile("sem.in", "go");
  // An archive of the same name stays whole: the next number is taken.
  WriteFile("gw.bin_2001_07_15_23_1234", "an earlier archive");
  // Starts at -1 so that the 0 expected below must come from the call.
  int32_t result = -1;
  ASSERT_EQ(CodeOf([&] { result = Settings().ReadExternalGrids(2001, 7, 15, 23); }), 0)
      << Messages();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Values("gwtable").at(2, 2), 3.5f);
  EXPECT_EQ(Values("recharge").at(2, 2), 7);
  EXPECT_FALSE(fs::exists("gw.bin"));
  EXPECT_EQ(ReadFile("gw.bin_2001_07_15_23_1234"), "an earlier archive");
  EXPECT_TRUE(fs::exists("gw.bin_2001_07_15_23_1235"));
  EXPECT_FALSE(fs::exists("gone.bin"));
  EXPECT_TRUE(fs::exists("kept.bin"));
  EXPECT_FALSE(fs::exists("sem.in"));

  // Without an earlier archive the clock count names it as it is.
  Given("gw.bin", 1);
  // kept.bin is not written again, because rename code 2 left it there in the first round.
  Given("gone.bin", 1);
  WriteFile("sem.in", "go");
  // Allowed because MakeSettings creates this type. No archive ends in 77 yet, so the number is
  // used without counting up.
  static_cast<ClockedSettings&>(Settings()).clockCount = 77;
  ASSERT_EQ(CodeOf([&] { Settings().ReadExternalGrids(2001, 7, 15, 23); }), 0) << Messages();
  EXPECT_TRUE(fs::exists("gw.bin_2001_07_15_23_77"));
}

// The two halves show the order of the exchange: grids first, semaphore last. A failure at the
// semaphore comes too late to keep the grid in place, while a failure at a grid leaves the
// semaphore untouched.
TEST_F(ExternalCoupling, FailuresOfTheExchangeFiles) {
  ASSERT_EQ(StartWithReadGrids({"gw.bin gwtable 0 1"}), 0) << Messages();
  // No semaphore file: the grid is read and archived, then 1001.
  Given("gw.bin", 1);
  EXPECT_EQ(CodeOf([&] { Settings().ReadExternalGrids(2001, 7, 15, 23); }), 1001);
  EXPECT_NE(Messages().find("Fehler beim Löschen der Semaphor-Datei sem.in\n"), std::string::npos)
      << Messages();
  EXPECT_TRUE(fs::exists("gw.bin_2001_07_15_23_1234"));
  // No external grid: the reader's failure ends it, the semaphore stays.
  WriteFile("sem.in", "go");
  // The call before has archived gw.bin, so there is no grid to read this time.
  EXPECT_EQ(CodeOf([&] { Settings().ReadExternalGrids(2001, 7, 15, 23); }), 21);
  EXPECT_TRUE(fs::exists("sem.in"));
}

TEST_F(ExternalCoupling, SumTotalWritesItsDatedFilesByTheEndFlags) {
  struct Case {
    std::vector<std::string> writes;
    int32_t day, month, endFlags;  // endFlags: day, month, year all set or none
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // The letters after SumTotal_ choose the dated files: D day, M month, Y year. Each is written
  // only when its end flag is set, while the plain file is written in every case. The dated prefix
  // goes before the file name and after the directory: out/rch.bin becomes
  // out/SumTotal_EndOf_Day_2001_07_31_rch.bin.
  const Case cases[] = {
      {{"out/rch.bin recharge SumTotal_DM"}, 31, 7, 1,
       {"out/rch.bin", "out/SumTotal_EndOf_Day_2001_07_31_rch.bin",
        "out/SumTotal_EndOf_Month_2001_07_rch.bin"},
       {"out/SumTotal_EndOf_Year_2001_rch.bin"}},
      {{"out/rch.bin recharge SumTotal_DM"}, 30, 7, 0, {"out/rch.bin"},
       {"out/SumTotal_EndOf_Day_2001_07_30_rch.bin", "out/SumTotal_EndOf_Month_2001_07_rch.bin"}},
      // Names without a directory part; the year file only for its codes.
      {{"rch.bin recharge SumTotal_DMY", "m.bin recharge SumTotal_M"}, 31, 12, 1,
       {"SumTotal_EndOf_Day_2001_12_31_rch.bin", "SumTotal_EndOf_Month_2001_12_rch.bin",
        "SumTotal_EndOf_Year_2001_rch.bin", "SumTotal_EndOf_Month_2001_12_m.bin"},
       {"SumTotal_EndOf_Day_2001_12_31_m.bin", "SumTotal_EndOf_Year_2001_m.bin"}},
  };
  for (const Case& c : cases) {
    // Clears the files of the case before, which would spoil the checks for absent files. The
    // directory is needed even for the names without one, as the default statistic goes to
    // out/a.txt.
    fs::remove_all("out");
    fs::create_directory("out");
    CouplingText t;
    t.writes = c.writes;
    Section(t);
    ASSERT_EQ(StartUp(), 0) << Messages();
    std::vector<RegisteredStatistic> entered = {{"Zone A"}};
    ASSERT_EQ(Resolve(entered), 0) << Messages();
    ASSERT_EQ(CodeOf([&] {
                Settings().WriteSumGrids(c.day, c.month, 2001, c.endFlags, c.endFlags,
                                         c.endFlags);
              }),
              0)
        << Messages();
    for (const std::string& file : c.present) EXPECT_TRUE(fs::exists(file)) << file;
    for (const std::string& file : c.absent) EXPECT_FALSE(fs::exists(file)) << file;
  }
}

TEST_F(ExternalCoupling, EveryAccumulatedStepAndTheWriteStepCount) {
  CouplingText t;
  t.writes = {"out/sum.bin recharge Sum", "out/total.bin recharge SumTotal",
              "out/mean.bin recharge Mean", "out/now.bin recharge Current"};
  t.statistics = {"out/sum.txt Zone_S Sum", "out/total.txt Zone_T SumTotal",
                  "out/mean.txt Zone_M Mean", "out/now.txt Zone_N Current"};
  Section(t);
  ASSERT_EQ(StartUp(), 0) << Messages();
  std::vector<RegisteredStatistic> entered = {{"Zone S"}, {"Zone T"}, {"Zone M"}, {"Zone N"}};
  ASSERT_EQ(Resolve(entered), 0) << Messages();
  // The write call counts a step of its own, so n accumulating calls followed by a write make n +
  // 1 steps.
  const auto stepsThenWrite = [&](int steps) {
    return CodeOf([&] {
      for (int k = 0; k < steps; ++k) Settings().AccumulateCouplingOutput();
      Settings().WriteSumGrids(2, 1, 2001, 1, 0, 0);
    });
  };
  // Two accumulated steps and the write make three. With a value of 1 in each, Sum and SumTotal
  // give 3, Mean gives 3 / 3 = 1 and Current the latest value, 1.
  ASSERT_EQ(stepsThenWrite(2), 0) << Messages();
  EXPECT_EQ(Cell("out/sum.bin"), 3);
  EXPECT_EQ(Cell("out/total.bin"), 3);
  EXPECT_EQ(Cell("out/mean.bin"), 1);
  EXPECT_EQ(Cell("out/now.bin"), 1);
  // The marker stays as it is after three steps and is not summed to -29997.
  EXPECT_EQ(ReadBinaryGrid("out/sum.bin").grid.at(1, 1), -9999);  // outside the domain
  // A "Sum" file keeps its block of the latest values after the sums.
  EXPECT_EQ(ReadFile("out/sum.txt"), "Zone S; 2 zones\n1\t3\n2\t3\n1\t1\n2\t1\n");
  EXPECT_EQ(ReadFile("out/total.txt"), "Zone T; 2 zones\n1\t3\n2\t3\n");
  EXPECT_EQ(ReadFile("out/mean.txt"), "Zone M; 2 zones\n1\t1\n2\t1\n");
  EXPECT_EQ(ReadFile("out/now.txt"), "Zone N; 2 zones\n1\t1\n2\t1\n");

  // Sum and Mean start again; SumTotal goes on.
  ASSERT_EQ(stepsThenWrite(1), 0) << Messages();
  // One accumulated step and the write make two. Sum began again from zero and gives 2; SumTotal
  // continues from 3 and gives 3 + 2 = 5.
  EXPECT_EQ(Cell("out/sum.bin"), 2);
  EXPECT_EQ(Cell("out/total.bin"), 5);
  EXPECT_EQ(Cell("out/mean.bin"), 1);
  EXPECT_EQ(ReadFile("out/sum.txt"), "Zone S; 2 zones\n1\t2\n2\t2\n1\t1\n2\t1\n");
  EXPECT_EQ(ReadFile("out/total.txt"), "Zone T; 2 zones\n1\t5\n2\t5\n");
  EXPECT_EQ(ReadFile("out/mean.txt"), "Zone M; 2 zones\n1\t1\n2\t1\n");
}

TEST_F(ExternalCoupling, ALongKeyIsCutTo100Characters) {
  ASSERT_EQ(StartUp(), 0) << Messages();
  // The seven characters of "Zone A " and 113 more make 120. The cut keeps the first 100, which
  // are the seven and 93 of the k, and adds three dots.
  const std::string key = "Zone A " + std::string(113, 'k');
  ASSERT_EQ(key.size(), 120u);
  std::vector<RegisteredStatistic> entered = {{key}};
  ASSERT_EQ(Resolve(entered), 0) << Messages();
  // No step is accumulated before and no end flag is set; the statistic file is written all the
  // same.
  ASSERT_EQ(CodeOf([&] { Settings().WriteSumGrids(1, 1, 2001, 0, 0, 0); }), 0) << Messages();
  const std::string text = ReadFile("out/a.txt");
  EXPECT_EQ(text.substr(0, text.find('\n')), key.substr(0, 100) + "...; 2 Gebiete");
}

TEST_F(ExternalCoupling, AStatisticFileThatCannotBeCreatedEndsWith15) {
  CouplingText t;
  // The directory does not exist and is not created for the file. Start-up and resolving do not
  // touch the path, so the failure appears only at the write.
  t.statistics = {"nodir/a.txt Zone_A Sum"};
  Section(t);
  ASSERT_EQ(StartUp(), 0) << Messages();
  std::vector<RegisteredStatistic> entered = {{"Zone A"}};
  ASSERT_EQ(Resolve(entered), 0) << Messages();
  EXPECT_EQ(CodeOf([&] { Settings().WriteSumGrids(1, 1, 2001, 0, 0, 0); }), 15);
}
}  // namespace
