/*
 * Runs a soil model of two subbasins for five steps, takes the text section it leaves at its
 * release, and feeds that text, whole or edited, to a second start-up. Written() does the first
 * half and keeps the queue and storages of subbasin 2 in the fixture; WriteFile and Build do the
 * second, with storageReadFlag set before Build. An accepted section gives code 0, a refused one
 * gives 71 and a message that names what was being read. The edits work on the exact text layout,
 * so a change of a label or separator in the section reaches most of these tests.
 */
#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "FirstReplaced.h"
#include "SoilCatchment.h"
#include "core/StorageContentFile.h"

namespace {

// Two subbasins with flow times of up to four steps, rain on some steps;
// the section of the run's end goes to "storage.ste".
class SoilStorageFile : public SoilCatchment {
 protected:
  // The base set-up runs first, so nothing it does can overwrite the grid, table and method set
  // here.
  void SetUp() override {
    SoilCatchment::SetUp();
    // The largest value, 14400, is four steps of 3600, so 7200 is two steps and 10800 is three.
    Grid("flow_times", {0, 7200, 3600, 10800, 14400, 0});
    // a wet soil that gives direct runoff, and the delayed baseflow
    const float table[14] = {0.02f, 1e-6f, 1, 1, 10, 10, 2, 0.1f, 0.1f, 0, 0, 5, 0.5f, 0.2f};
    // The values go in by position, so one shifted place would give each later parameter its
    // neighbour's value.
    std::copy(std::begin(table), std::end(table), std::begin(defaults));
    methode = 2;
  }
  // Rain has to be in the grid before TimeStep is called, so each step rewrites the whole grid
  // first.
  void Steps(int32_t count) {
    FloatMatrix p = store[static_cast<size_t>(soil->FindGrid("precipitation"))].data;
    for (int32_t k = 1; k <= count; ++k) {
      // The rain runs from 0 to 50 in steps of 12.5: for k = 1, cell (1,1) gets 5 % 5 = 0 and cell
      // (1,2) gets 6 % 5 = 1, that is 12.5.
      for (int32_t i = 1; i <= rows; ++i)
        for (int32_t j = 1; j <= cols; ++j) p[i][j] = static_cast<float>((k * 3 + i + j) % 5) * 12.5f;
      soil->TimeStep(k % 24, 1, 6, 1995);
    }
  }
  // The section at the release, as the application takes it.
  std::string Section() {
    // The file object must outlive the model, which holds its address until the release; its text
    // is read only after the model is gone. On return soil is null, so another Build has to come
    // before any further use of it.
    StorageContentFile file("storage.ste");
    soil->SetStorageContentFile(&file);
    soil->SetStatus(1);
    soil->ClearMemory();
    soil.reset();
    return file.Has(StorageContentFile::Soil) ? file.Text(StorageContentFile::Soil) : "";
  }
  std::string Written() {
    // An ASSERT cannot stand here, because it returns without a value and this function returns a
    // string.
    EXPECT_EQ(Build(), 0) << Messages();
    Steps(5);
    // These copies must be taken before Section(), which frees the model they come from.
    queue = soil->FlowTimeQueue(2);
    QD = soil->State().QD[2];
    QBB = soil->State().QBB[2];
    SDmean = soil->State().SDmean[2];
    return Section();
  }
  // The pattern is a regular expression: literal brackets need a backslash, and $1 in the
  // replacement puts back the first captured group.
  static std::string Edited(const std::string& text, const std::string& pattern,
                            const std::string& replacement) {
    return FirstReplaced(text, pattern, replacement);
  }

  // Loops over the queue start at 1, and the section gives size() - 1 as its maxzeit.
  std::vector<ZoneRecord> queue;
  float QD = 0, QBB = 0, SDmean = 0;
};

TEST_F(SoilStorageFile, TheSectionLineByLine) {
  const std::string text = Written();
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The checks below index into lines, so too short a section has to stop the test here.
  ASSERT_GE(lines.size(), 16u) << text;
  EXPECT_EQ(lines[0], "[soil_model]");
  EXPECT_EQ(lines[1], "2 (number of subasins)");
  // Each subbasin has one column, separated by tabs, and the label closes the line.
  EXPECT_EQ(lines[2], "1\t2\t(code)");
  // as held: m in mm, k_ELS_QD in minutes, k_ELS_QI as the factor of a step
  EXPECT_EQ(lines[3], "20\t20\t(m:\trecession constant)");
  // The table's 1 comes out as 60 minutes. Its 10 for k_ELS_QI comes out as exp(-1/10) = 0.904837,
  // the factor for a step of one hour.
  EXPECT_EQ(lines[6], "60\t60\t(k_ELS_QD:\trecession constant surface flow)");
  EXPECT_EQ(lines[8], "0.904837\t0.904837\t(k_ELS_QI:\trecession constant interflow)");
  EXPECT_EQ(lines[13], "0.2\t0.2\t(SR_Anteil:\tsurface runoff fraction of snowmelt)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[14], m, std::regex("1 ([0-9]+) \\(zone 1 and maxzeit\\)")));
  const int32_t first = std::stoi(m[1]);
  // regex_match has to cover the whole line, so a sixth field fails just as a missing one does.
  for (int32_t b = 1; b <= first; ++b)
    EXPECT_TRUE(std::regex_match(lines[static_cast<size_t>(14 + b)],
                                 std::regex("([^ ]+ ){5}\\(zoneFZT.n/.sx/.zonenwert/.rel/.RelCellSum\\)")))
        << lines[static_cast<size_t>(14 + b)];
  // the arrival, then the direct runoff's and delayed baseflow's storages
  // and the mean deficit
  EXPECT_TRUE(std::regex_match(lines[static_cast<size_t>(15 + first)],
                               std::regex("([^ ]+ ){4}\\(QDd\\[1\\]\\)")))
      << lines[static_cast<size_t>(15 + first)];
  EXPECT_EQ(lines[static_cast<size_t>(16 + first)],
            "2 " + std::to_string(queue.size() - 1) + " (zone 2 and maxzeit)");
  // Two line breaks end the text, so the last line getline returns is the empty one between them.
  EXPECT_EQ(lines.back(), "");
  EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
}

TEST_F(SoilStorageFile, ALaterRunGoesOnWithTheQueuesAndStorages) {
  // Another section stands in front, so the reader has to look for its own header instead of
  // starting at the top of the file.
  WriteFile("storage.ste", "[routing_model]\n\n\n" + Written());
  // With this flag the start-up takes the queues, QD and QBB from the section but not SDmean.
  storageReadFlag = 2;
  ASSERT_EQ(Build(), 0) << Messages();
  const std::vector<ZoneRecord>& q = soil->FlowTimeQueue(2);
  ASSERT_EQ(q.size(), queue.size());
  for (size_t b = 1; b < q.size(); ++b) {
    // The comparison is exact, so the text must carry enough digits to give back the same numbers.
    EXPECT_EQ(q[b].n, queue[b].n);
    EXPECT_EQ(q[b].sx, queue[b].sx);
    EXPECT_EQ(q[b].RelCellSum, queue[b].RelCellSum);
    EXPECT_EQ(q[b].rel, queue[b].rel);
  }
  EXPECT_EQ(soil->State().QD[2], QD);
  EXPECT_EQ(soil->State().QBB[2], QBB);
  // the mean deficit only with the state grids
  EXPECT_NE(soil->State().SDmean[2], SDmean);

  // a file without the storages restores the queues alone
  const std::string part = std::regex_replace(ReadFile("storage.ste"),
                                              std::regex("\n([^ ]+) [^ ]+ [^ ]+ [^ ]+ \\(QDd"), "\n$1 (QDd");
  // Each QDd line is cut to its first number, "a b c d (QDd" to "a (QDd". That is accepted, and QD
  // then stays at 0.
  WriteFile("storage.ste", part);
  ASSERT_EQ(Build(), 0) << Messages();
  EXPECT_EQ(soil->FlowTimeQueue(2)[1].sx, queue[1].sx);
  EXPECT_EQ(soil->State().QD[2], 0);
}

// A glacier subbasin's three runoff storages follow its own on the QDd
// line, to every digit; a line without them gives none, and a line whose
// readers stop at QDd still reads.
TEST_F(SoilStorageFile, AGlacierSubbasinsStoragesGoOnToo) {
  ASSERT_EQ(Build(), 0) << Messages();
  // None of these values is short in decimal; nine significant digits are what it takes to restore
  // any float exactly, so 0.1f is written as 0.100000001.
  const bodenmodellklasse::GlacierOutflows q = {0.1f, 1.0f / 3.0f, 2.5e-7f};
  soil->SetGlacierOutflows(2, q);
  soil->SetGlacierOutflows(7, q);  // no such subbasin: nothing
  const std::string text = Section();
  EXPECT_TRUE(std::regex_search(text, std::regex("\n([^ ]+ ){4}0.100000001 0.333333343 2.49999999e-07 \\(QDd\\[2\\]\\)")))
      << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("\n([^ ]+ ){4}\\(QDd\\[1\\]\\)"))) << text;
  WriteFile("storage.ste", text);
  storageReadFlag = 2;
  ASSERT_EQ(Build(), 0) << Messages();
  ASSERT_TRUE(soil->StoredGlacierOutflows(2).has_value());
  EXPECT_EQ(*soil->StoredGlacierOutflows(2), q);
  EXPECT_FALSE(soil->StoredGlacierOutflows(1).has_value());
  EXPECT_FALSE(soil->StoredGlacierOutflows(3).has_value());
  // written again only when handed over again
  EXPECT_EQ(Section().find("2.49999999e-07"), std::string::npos);

  // The three extra storages are all or nothing: two of them are an error, while none is a valid
  // line without glacier storages.
  const struct {
    const char* what;
    std::string text;
    int32_t code;
  } cases[] = {
      {"an unreadable storage", FirstReplaced(text, "2.49999999e-07", "x"), 71},
      {"two of three", FirstReplaced(text, " 2.49999999e-07", ""), 71},
      {"QDd alone", std::regex_replace(text, std::regex("\n([^ ]+) [^(]*\\(QDd"), "\n$1 (QDd"), 0},
  };
  for (const auto& c : cases) {
    WriteFile("storage.ste", c.text);
    EXPECT_EQ(Build(), c.code) << c.what << "\n" << Messages();
    if (c.code == 0) {
      EXPECT_FALSE(soil->StoredGlacierOutflows(2).has_value()) << c.what;
    }
  }
}

// A value no run can have left ends the start-up with the line it stands on.
TEST_F(SoilStorageFile, StoredValuesOutsideTheirRangeAreRefusedWithTheirLine) {
  const std::string good = Written();
  const size_t at = good.find("(QDd[1])");
  ASSERT_NE(at, std::string::npos);
  // Line numbers are taken from the unedited text. They hold for the edited ones as long as no
  // edit adds or removes a line break.
  const auto lineOf = [&](size_t pos) { return LineAt(good, pos); };
  const std::string qdLine = lineOf(at);
  const std::string queueLine = lineOf(good.find("(zoneFZT"));
  // The four groups are QDd, QD, QBB and SDmean in that order; excluding the line break keeps a
  // match within one line.
  const std::string storages = "\n([^ \n]+) ([^ \n]+) ([^ \n]+) ([^ \n]+) \\(QDd\\[1\\]\\)";
  struct Case {
    const char* what;
    std::string text;
    int32_t code;
    std::string message;
  } cases[] = {
      {"QD -1e30", Edited(good, storages, "\n$1 -1e30 $3 $4 (QDd[1])"), 71,
       "error in storage file content reading QD of subbasin 1 in storage.ste, line " + qdLine +
           ": -1e+30 is below 0\nTalvo throws...\n"},
      {"QDd below 0", Edited(good, storages, "\n-0.5 $2 $3 $4 (QDd[1])"), 71,
       "reading QDd of subbasin 1 in storage.ste, line " + qdLine + ": -0.5 is below 0\n"},
      {"QBB below 0", Edited(good, storages, "\n$1 $2 -2 $4 (QDd[1])"), 71,
       "reading QBB of subbasin 1 in storage.ste, line " + qdLine + ": -2 is below 0\n"},
      {"QD nan", Edited(good, storages, "\n$1 nan $3 $4 (QDd[1])"), 71,
       "reading QD, QBB and SDmean:"},
      {"QDd inf", Edited(good, storages, "\ninf $2 $3 $4 (QDd[1])"), 71, "reading QDd:"},
      {"a queue sum below 0",
       Edited(good, "\n([^ \n]+) [^ \n]+ ([^ \n]+ [^ \n]+ [^ \n]+) \\(zoneFZT",
              "\n$1 -3 $2 (zoneFZT"),
       71, "reading the flow-time queue of subbasin 1 in storage.ste, line " + queueLine +
               ": -3 is below 0\n"},
      // a saturated subbasin has a deficit below 0
      {"SDmean below 0", Edited(good, storages, "\n$1 $2 $3 -5 (QDd[1])"), 0, ""},
  };
  storageReadFlag = 4;
  for (const Case& c : cases) {
    // A pattern that matches nothing would leave the good text in place and the case would test
    // nothing.
    ASSERT_NE(c.text, good) << c.what;
    WriteFile("storage.ste", c.text);
    EXPECT_EQ(Build(), c.code) << c.what << "\n" << Messages();
    // An empty message is found in any text, so the accepted case needs no branch of its own.
    EXPECT_NE(Messages().find(c.message), std::string::npos) << c.what << "\n" << Messages();
  }
}

TEST_F(SoilStorageFile, ASectionOfAnotherSetUpIsRefused) {
  const std::string good = Written();
  // Parameters are compared relative to their size: 20.0004 against 20 is off by 2e-5 and refused,
  // 20.00002 is off by 1e-6 and accepted. A 0 leaves no such room, so even 1e-09 is refused.
  struct Case {
    const char* what;
    std::string text;
    int32_t code;
    const char* message;
  } cases[] = {
      {"m by 2e-5", Edited(good, "\n20\t", "\n20.0004\t"), 71,
       "error in storage file content reading m:\nvalue in actual control is:   20\nbut value in "
       "storage file is: 20.0004\nTalvo throws...\n"},
      {"m by 1e-6", Edited(good, "\n20\t", "\n20.00002\t"), 0, ""},
      {"a 0 takes only 0", Edited(good, "\n0\t0\t\\(anffuell", "\n0\t1e-09\t(anffuell"), 71,
       "error in storage file content reading anffuell:"},
      {"Kkorr stored 0", Edited(good, "\n1\t1\t\\(Kkorr", "\n1\t0\t(Kkorr"), 71,
       "error in storage file content reading Kkorr:\nvalue in actual control is:   1\nbut value "
       "in storage file is: 0\n"},
      {"a parameter unreadable", Edited(good, "\t60\t\\(k_ELS_QD", "\tx\t(k_ELS_QD"), 71,
       "error in storage file content reading k_ELS_QD:"},
      {"subbasin count", Edited(good, "\n2 \\(number", "\n3 (number"), 71,
       "reading number of subbasins:\nvalue in actual control is:   2\nbut value in storage file is: 3"},
      {"a code", Edited(good, "\n1\t2\t\\(code", "\n1\t5\t(code"), 71, "reading subbasin code:"},
      {"zone number", Edited(good, "\n2 ([0-9]+) \\(zone 2", "\n3 $1 (zone 2"), 71, "reading actual zone:"},
      {"queue length", Edited(good, "\n2 [0-9]+ \\(zone 2", "\n2 9 (zone 2"), 71,
       "reading maxzeit of actual subbasin:"},
      {"four fields", Edited(good, "\n([^ ]+ [^ ]+ [^ ]+ [^ ]+) [^ ]+ \\(zoneFZT", "\n$1 (zoneFZT"), 71,
       "reading number of fields for zonal statistics QD:\nvalue in actual control is:   5\nbut "
       "value in storage file is: 4"},
      {"no section", "[routing_model]\n\n", 71, "error locking for the section soil_model in storage.ste\n"},
  };
  storageReadFlag = 4;
  for (const Case& c : cases) {
    WriteFile("storage.ste", c.text);
    EXPECT_EQ(Build(), c.code) << c.what << "\n" << Messages();
    EXPECT_NE(Messages().find(c.message), std::string::npos) << c.what << "\n" << Messages();
  }
  // another interval holds other k_ELS_QI and Pgrenz
  WriteFile("storage.ste", good);
  // With steps of two hours the factor becomes exp(-2/10) = 0.818731 against the stored 0.904837.
  // k_ELS_QD is held in minutes and does not depend on the step, so it still agrees.
  interval = 120;
  EXPECT_EQ(Build(), 71);
  EXPECT_NE(Messages().find("reading k_ELS_QI:"), std::string::npos) << Messages();
}

}  // namespace
