#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CodeOf.h"
#include "FirstReplaced.h"
#include "SixSubbasinRouting.h"
#include "core/CarriedState.h"
#include "core/StorageContentFile.h"

namespace {

// Six subbasins whose codes are their indexes, 10 km2 each, daily steps;
// the routing state goes to "state.ste".
class RoutingStorage : public SixSubbasinRouting {
 protected:
  static std::string Channel(int32_t length = 27000) {
    return " kh=1 kv=1 bm=10 bf=10 hm=5 Mm=30 Mf=30 I=0.001 L=" + std::to_string(length) +
           " A=10\n";
  }
  static constexpr const char* kRule = "[abstraction_rule_reservoir_1]\n2\n0 0\n360000 1\n";

  int32_t Build(const std::string& list, int32_t S = 1, const std::string& rules = "") {
    return BuildFrom("[routing_model]\n1\n" + std::to_string(interval) + "\n0.1 1000 10 " +
                     std::to_string(S) + "\nqg.stat 0\nnone.obs\n0\n0\n" + list +
                     "end of the list\n[output_interval]\n1\n1\n0\n0\n" + rules);
  }
  // The warm-up on 1 mm of every subbasin, then the read of the file with
  // flag; the code it throws.
  int32_t Start(int32_t flag) {
    runoffRow.assign(8, 1.0f);
    spareRow.assign(8, 0.0f);
    runoff = {runoffRow.data(), spareRow.data()};
    return CodeOf([&] {
      model->SetRunoffMatrix(runoff.data(), interval);
      model->InitRouting();
      model->ReadStorageFile(&name, flag);
    });
  }
  // Steps of a runoff that changes from day to day, every third day ten
  // times as much.
  void Steps(int32_t from, int32_t to) {
    for (int32_t d = from; d <= to; ++d) {
      for (int32_t i = 1; i <= 6; ++i)
        runoffRow[static_cast<size_t>(i)] =
            static_cast<float>(1 + (d * 7 + i * 3) % 11) * 0.37f * (d % 3 == 0 ? 10.0f : 1.0f) *
            runoffScale;
      model->TimeStep(24, d, 1, 1995);
    }
  }
  // The model's section, released as at the end of a run.
  std::string Section() { return ReleasedSection(name); }
  // A model of list (one sub-interval, the reservoir's rule) started from
  // the file holding text: the code, and a message that holds message.
  void ExpectRead(const std::string& list, const std::string& what, const std::string& text,
                  int32_t code, const std::string& message) {
    WriteFile(name, text);
    ASSERT_EQ(Build(list, 1, kRule), 0) << out.str();
    EXPECT_EQ(Start(1), code) << what << "\n" << out.str();
    EXPECT_NE(out.str().find(message), std::string::npos) << what << "\n" << out.str();
  }
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The numbers before the label.
  static size_t Values(const std::string& line) {
    std::istringstream in(line);
    size_t n = 0;
    for (std::string word; in >> word && word[0] != '(';) ++n;
    return n;
  }

  std::string name = "state.ste";
  int32_t interval = 1440;
  float runoffScale = 1;
  std::vector<float> runoffRow, spareRow;
  std::vector<float*> runoff;
};

// The delay line in lines of ten values; its last line ends the values, so
// a count of twenty leaves an empty line.
TEST_F(RoutingStorage, TheBlockOfOneChannel) {
  struct Case {
    int32_t length;
    std::vector<size_t> valueLines;
  } cases[] = {{27000, {10, 10, 5}}, {42000, {10, 10, 0}}};
  for (const Case& c : cases) {
    ASSERT_EQ(Build("TG 5 A=20 F=1\nOL 3" + Channel(c.length)), 0) << out.str();
    ASSERT_EQ(Start(0), 0) << out.str();
    Steps(1, 3);
    const int32_t P = model->Description(1).Table(1).SubChannels();
    const std::vector<std::string> lines = Lines(Section());
    ASSERT_EQ(lines.size(), 3 + c.valueLines.size() + 2 * static_cast<size_t>(P) + 4) << c.length;
    EXPECT_EQ(lines[0], "[routing_model]");
    EXPECT_EQ(lines[1], "5 (routing subbasin with tributaries 3");
    EXPECT_EQ(lines[2], "0 3 (tracer/flow index and tributary subbasin)");
    size_t k = 3;
    for (const size_t count : c.valueLines) EXPECT_EQ(Values(lines[k++]), count) << c.length;
    for (int32_t p = 1; p <= P; ++p) {
      EXPECT_NE(lines[k].find("  (wqtab[local tributary 1].Qaus[subchannel " + std::to_string(p) + "][1..1])"),
                std::string::npos)
          << lines[k];
      EXPECT_EQ(Values(lines[k++]), 1u);
      EXPECT_NE(lines[k].find(" (wqtab[local tributary 1].qvzuq[subchannel " + std::to_string(p) + "])"),
                std::string::npos)
          << lines[k];
      // the share and the delay's end position
      EXPECT_EQ(Values(lines[k++]), 2u);
    }
    EXPECT_EQ(lines[k++], "0 (number of reservoirs)");
    EXPECT_EQ(lines[k++], "");
    EXPECT_EQ(lines[k++], "");
    EXPECT_EQ(lines[k++], "");
  }
}

const std::string kList = "TG 5 A=40 F=1\nOL 3" + std::string(" kh=1 kv=1 bm=10 bf=10 hm=5 Mm=30 Mf=30 I=0.001 L=27000 A=10\n") +
                          "SUMTRIB 4 & 6 ( kh=2 kv=3 bm=10 bf=10 hm=5 Mm=30 Mf=30 I=0.001 L=42000 A=20\n"
                          "ZL 1 = constant 0.5 kh=1 kv=1 bm=5 bf=10 hm=5 Mm=30 Mf=30 I=0.002 L=9000 A=10\n"
                          "SP 1 file = res_1.txt V0 = 20000 C0 = 0)\n";

// A run's state, read by a later run and written again, gives the same
// bytes: nothing is lost on the way.
TEST_F(RoutingStorage, WriteReadWriteGivesTheSameBytes) {
  ASSERT_EQ(Build(kList, 1, kRule), 0) << out.str();
  ASSERT_EQ(Start(0), 0) << out.str();
  Steps(1, 9);
  std::vector<wqtab> tables;
  for (int32_t i = 1; i <= 3; ++i) tables.push_back(model->Description(1).Table(i));
  const double volume = model->Description(1).ReservoirElement(1).Volume();
  const std::string first = Section();
  ASSERT_NE(first, "");
  EXPECT_NE(first.find("(tracer/flow index and external inflow)"), std::string::npos);
  EXPECT_NE(first.find("1 (number of reservoirs)"), std::string::npos);
  // the inflow's channel writes under its own index
  EXPECT_NE(first.find("(wqtab[local tributary 3].Qaus[subchannel 1][1..1])"), std::string::npos);
  WriteFile(name, first + "[soil_model]\n...\n");
  for (const int32_t flag : {1, 3, 5}) {
    ASSERT_EQ(Build(kList, 1, kRule), 0) << out.str();
    ASSERT_EQ(Start(flag), 0) << flag << out.str();
    // every value as it was, to the last bit
    for (int32_t i = 1; i <= 3; ++i) {
      const wqtab& t = model->Description(1).Table(i);
      EXPECT_EQ(t.Qaus, tables[static_cast<size_t>(i - 1)].Qaus) << i;
      EXPECT_EQ(t.qvzuq, tables[static_cast<size_t>(i - 1)].qvzuq) << i;
      EXPECT_EQ(t.endPosition, tables[static_cast<size_t>(i - 1)].endPosition) << i;
    }
    EXPECT_EQ(model->Description(1).ReservoirElement(1).Volume(), volume);
    EXPECT_EQ(Section(), first) << flag;
  }
}

TEST_F(RoutingStorage, TheReadFlagAndAMissingFileOrSection) {
  // 0, 2 and 4 read nothing: no file is needed, and the state is written
  for (const int32_t flag : {0, 2, 4}) {
    ASSERT_EQ(Build("TG 5 A=20 F=1\nOL 3" + Channel()), 0) << out.str();
    EXPECT_EQ(Start(flag), 0) << flag << out.str();
    EXPECT_NE(Section(), "") << flag;
  }
  // a file that cannot be opened: its name and the system's reason
  struct Unopenable {
    bool folder;  // a folder under the name, else nothing
    const char* reason;
  };
  for (const Unopenable c : {Unopenable{false, "No such file or directory"},
                             Unopenable{true, "Is a directory"}}) {
    if (c.folder) std::filesystem::create_directory(name);
    ASSERT_EQ(Build("TG 5 A=20 F=1\nOL 3" + Channel()), 0);
    EXPECT_EQ(Start(1), 61) << c.reason;
    EXPECT_NE(out.str().find(std::string("error opening storage content file state.ste: ") +
                             c.reason + "\n"),
              std::string::npos)
        << out.str();
    std::filesystem::remove(name);
  }
  WriteFile(name, "[soil_model]\n1 (number of subasins)\n\n[routing_model]");
  ASSERT_EQ(Build("TG 5 A=20 F=1\nOL 3" + Channel()), 0);
  EXPECT_EQ(Start(3), 71);
  EXPECT_NE(out.str().find("error locking for the section routing_model in state.ste\n"),
            std::string::npos);
  // no name: nothing is read
  ASSERT_EQ(Build("TG 5 A=20 F=1\nOL 3" + Channel()), 0);
  EXPECT_EQ(CodeOf([&] {
              Start(0);
              model->ReadStorageFile(nullptr, 1);
            }),
            0);
}

// An edited or foreign file is refused with 71 and the place it failed at.
TEST_F(RoutingStorage, ADifferentFileIsRefused) {
  ASSERT_EQ(Build(kList, 1, kRule), 0) << out.str();
  ASSERT_EQ(Start(0), 0);
  Steps(1, 4);
  const std::string good = Section();
  const auto edited = [&](const std::string& pattern, const std::string& replacement) {
    return FirstReplaced(good, pattern, replacement);
  };
  struct Case {
    const char* what;
    std::string text;
    int32_t code;
    const char* message;
  } cases[] = {
      {"TG code", edited("\n5 \\(routing", "\n6 (routing"), 71,
       "error reading subbasin code in file state.ste (position 1)"},
      {"tracer row", edited("\n0 3 \\(tracer", "\n1 3 (tracer"), 71,
       "error reading tracer code in file state.ste (position 2)"},
      {"flow index", edited("\n0 3 \\(tracer", "\n0 2 (tracer"), 71,
       "error reading tributary index in file state.ste (position 2)"},
      {"a delay value", edited("\n0 3 \\(tracer/flow index and tributary subbasin\\)\n[^ ]+", "\n0 3 (tracer/flow index and tributary subbasin)\nnan"),
       71, "error reading tributary index in file state.ste (position 2)"},
      {"one delay value more", edited("\n0 3 \\(tracer/flow index and tributary subbasin\\)\n", "\n0 3 (tracer/flow index and tributary subbasin)\n0.5 "),
       71, "error reading tributary index in file state.ste (position 2)"},
      {"a delay end out of its line", edited(" [0-9]+ \\(wqtab\\[local tributary 1\\]\\.qvzuq\\[subchannel 1\\]\\)", " 99999 (wqtab[local tributary 1].qvzuq[subchannel 1])"),
       71, "error reading tributary index in file state.ste (position 2)"},
      {"reservoir count", edited("\n1 \\(number of reservoirs\\)", "\n2 (number of reservoirs)"), 71,
       "error reading reservoir code in file state.ste (position "},
      {"reservoir volume", edited("\n[^ ]+  \\(reservoir 1\\)", "\nx  (reservoir 1)"), 71,
       "error reading reservoir code in file state.ste (position "},
      // the TG line is read to its end, however many codes it lists
      {"a long TG line", edited("\n5 \\(routing subbasin with tributaries 3", "\n5 (routing subbasin with tributaries 3" + std::string(1300, ' ') + " 3 3 3 3"), 0, ""},
  };
  for (const Case& c : cases) ExpectRead(kList, c.what, c.text, c.code, c.message);
  // a file of other sub-intervals or another channel
  WriteFile(name, good);
  ASSERT_EQ(Build(kList, 2, kRule), 0) << out.str();
  EXPECT_EQ(Start(1), 71);
  std::string other = kList;
  other.replace(other.find("L=27000"), 7, "L=42000");
  ASSERT_EQ(Build(other, 1, kRule), 0) << out.str();
  EXPECT_EQ(Start(1), 71);
}

// A share of the flood plain outside 0..1 or a reservoir below 0 would route
// water that is not there; the message names the line.
TEST_F(RoutingStorage, StoredValuesOutsideTheirRangeAreRefusedWithTheirLine) {
  ASSERT_EQ(Build(kList, 1, kRule), 0) << out.str();
  ASSERT_EQ(Start(0), 0);
  Steps(1, 4);
  const std::string good = Section();
  const auto lineOf = [&](const std::string& label) {
    const size_t at = good.find(label);
    EXPECT_NE(at, std::string::npos) << label;
    return LineAt(good, at);
  };
  const std::string share = "(wqtab[local tributary 1].qvzuq[subchannel 1])";
  const std::string sharePattern =
      "\n[^ \n]+ ([0-9]+) \\(wqtab\\[local tributary 1\\]\\.qvzuq\\[subchannel 1\\]\\)";
  struct Case {
    const char* what;
    std::string text;
    int32_t code;
    std::string message;
  } cases[] = {
      {"a share of 5", FirstReplaced(good, sharePattern, "\n5 $1 " + share), 71,
       "error reading file state.ste, line " + lineOf(share) + ": the share 5 of " + share +
           " is outside 0..1"},
      {"a share below 0", FirstReplaced(good, sharePattern, "\n-0.25 $1 " + share), 71,
       "the share -0.25 of " + share + " is outside 0..1"},
      {"a share of 1", FirstReplaced(good, sharePattern, "\n1 $1 " + share), 0, ""},
      {"a reservoir below 0", FirstReplaced(good, "\n[^ \n]+  \\(reservoir 1\\)", "\n-1e3  (reservoir 1)"),
       71, "error reading file state.ste, line " + lineOf("(reservoir 1)") +
               ": the volume -1000 of reservoir 1 is below 0"},
      {"an empty reservoir", FirstReplaced(good, "\n[^ \n]+  \\(reservoir 1\\)", "\n0  (reservoir 1)"),
       0, ""},
      {"a delay line's position below 0",
       FirstReplaced(good, "(\\(tracer/flow index and tributary subbasin\\)\n)[^ \n]+ ", "$1-2 "), 71,
       "error reading file state.ste, line " +
           std::to_string(std::stoi(lineOf("(tracer/flow index and tributary subbasin)")) + 1) +
           ": the value -2 at position 1 of the delay line of flow index "},
      {"an empty delay line's position",
       FirstReplaced(good, "(\\(tracer/flow index and tributary subbasin\\)\n)[^ \n]+ ", "$1-0 "), 0, ""},
      {"a sub-interval's outflow below 0",
       FirstReplaced(good, "\n[^ \n]+ ([^\n]*\\(wqtab\\[local tributary 1\\]\\.Qaus\\[subchannel 1\\])",
                     "\n-0.5 $1"),
       71, "error reading file state.ste, line " + lineOf("(wqtab[local tributary 1].Qaus[subchannel 1]") +
               ": the outflow -0.5 of sub-interval 1 in (wqtab[local tributary 1].Qaus[subchannel 1][1.."},
  };
  for (const Case& c : cases) ExpectRead(kList, c.what, c.text, c.code, c.message);
}

// A file as written before the end positions: the shares alone, and the
// inflow's lines taken from the description's first channel under its
// index, which they are read back into.
TEST_F(RoutingStorage, AFileInTheEarlierLayoutReads) {
  const std::string list =
      "TG 5 A=20 F=1\nOL 3" + Channel() +
      "ZL 1 = constant 0.5 kh=1 kv=1 bm=5 bf=10 hm=5 Mm=30 Mf=30 I=0.002 L=9000 A=10\n";
  ASSERT_EQ(Build(list), 0) << out.str();
  ASSERT_EQ(Start(0), 0);
  Steps(1, 4);
  const std::string written =
      std::regex_replace(Section(), std::regex("\n([^ \n]+) [0-9]+ \\(wqtab"), "\n$1 (wqtab");
  std::vector<std::string> lines = Lines(written);
  const auto find = [&](const std::string& part, size_t from = 0) {
    for (size_t k = from; k < lines.size(); ++k)
      if (lines[k].find(part) != std::string::npos) return k;
    ADD_FAILURE() << part;
    return lines.size();
  };
  const size_t first = find("(wqtab[local tributary 1].Qaus[subchannel 1]");
  const size_t inflow = find("0 7 (tracer/flow index and external inflow)");
  const size_t own = find("(wqtab[local tributary 2].Qaus[subchannel 1]");
  const size_t end = find("0 (number of reservoirs)");
  ASSERT_LT(end, lines.size());
  std::vector<std::string> part(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(own));
  part.insert(part.end(), lines.begin() + static_cast<std::ptrdiff_t>(first),
              lines.begin() + static_cast<std::ptrdiff_t>(inflow));
  part.insert(part.end(), lines.begin() + static_cast<std::ptrdiff_t>(end), lines.end());
  std::string text;
  for (const std::string& line : part) text += line + "\n";
  WriteFile(name, text);

  ASSERT_EQ(Build(list), 0);
  ASSERT_EQ(Start(0), 0);
  const wqtab warm = model->Description(1).Table(2);
  ASSERT_EQ(Build(list), 0);
  ASSERT_EQ(Start(1), 0) << out.str();
  // the inflow's channel keeps its own state; the first channel's lines
  // were read twice, with the same values
  EXPECT_EQ(model->Description(1).Table(2).qvzuq, warm.qvzuq);
  EXPECT_EQ(model->Description(1).Table(2).Qaus, warm.Qaus);
  EXPECT_EQ(model->Description(1).Table(2).endPosition, warm.endPosition);
  EXPECT_EQ(model->Description(1).Table(1).QausRow(1)[1],
            std::stof(lines[first].substr(0, lines[first].find(' '))));
}

// A run of fourteen steps and one of seven that a second run of seven continues
// through the file give the same discharges, reservoir rows and end state,
// bit for bit, with delays that change with the discharge.
TEST_F(RoutingStorage, TwoHalvesThroughTheFileAreOneRun) {
  const auto run = [&](int32_t from, int32_t to, int32_t flag, std::vector<float>& flows,
                       std::set<std::vector<int32_t>>& ends) {
    EXPECT_EQ(Build(kList, 4, kRule), 0) << out.str();
    EXPECT_EQ(Start(flag), 0) << out.str();
    for (int32_t d = from; d <= to; ++d) {
      Steps(d, d);
      for (int32_t x = 1; x <= 7; ++x) flows.push_back(model->Flow()[x]);
      for (int32_t i = 1; i <= 3; ++i) ends.insert(model->Description(1).Table(i).endPosition);
    }
    model->FlushStatistics();
    // the rows after the three head lines
    std::string rows = ReadFile("res_1.txt");
    for (int32_t k = 0; k < 3; ++k) rows.erase(0, rows.find('\n') + 1);
    return std::make_pair(Section(), rows);
  };
  // little water in hourly steps: the channels' delays change
  interval = 60;
  runoffScale = 0.001f / 3;  // values of nine digits
  std::vector<float> whole, halves;
  std::set<std::vector<int32_t>> ends;
  const auto [wholeEnd, wholeRows] = run(1, 14, 0, whole, ends);

  EXPECT_GT(ends.size(), 3u);  // the delays changed on the way
  // the first half ends on a step of little water, whose delays the
  // warm-up does not have
  const auto [firstEnd, firstRows] = run(1, 7, 0, halves, ends);
  WriteFile(name, firstEnd);
  const auto [secondEnd, secondRows] = run(8, 14, 1, halves, ends);
  ASSERT_EQ(whole.size(), halves.size());
  for (size_t k = 0; k < whole.size(); ++k)
    EXPECT_EQ(std::memcmp(&whole[k], &halves[k], sizeof(float)), 0)
        << "step " << k / 7 + 1 << ", index " << k % 7 + 1 << ": " << whole[k] << " " << halves[k];
  EXPECT_EQ(firstRows + secondRows, wholeRows);
  EXPECT_TRUE(secondEnd == wholeEnd);
}

// An internal inflow listed before the description whose abstraction feeds
// it takes the amount of the step before: two halves through the file (its
// routing section and the carried state, as a run from the state grids
// reads them) give the whole run's discharges bit for bit, the inflow's
// first step after the split too. Without the carried amount it takes the
// warm-up's.
TEST_F(RoutingStorage, AnInflowFedByALaterDescriptionGoesOnWithTheLastStepsAmount) {
  const std::string list = "TG 6 A=20 F=1\nOL 4" + Channel(9000) + "ZL 1 = intern" +
                           Channel(9000) + "TG 5 A=20 F=1\nOL 3" + Channel(9000) +
                           "AL 1 = intern 0.2 0.5 100 mm)\n";
  const auto run = [&](int32_t from, int32_t to, bool carried, std::vector<float>& flows) {
    EXPECT_EQ(Build(list), 0) << out.str();
    EXPECT_EQ(Start(carried ? 1 : 0), 0) << out.str();
    if (carried) {
      CarriedState state;
      model->NameCarriedState(state);
      EXPECT_TRUE(state.Restore(name, out)) << out.str();
    }
    for (int32_t d = from; d <= to; ++d) {
      Steps(d, d);
      for (int32_t x = 1; x <= 7; ++x) flows.push_back(model->Flow()[x]);
    }
    CarriedState state;
    model->NameCarriedState(state);
    EXPECT_EQ(state.Entries().size(), 1u);
    const std::string carriedText = state.Section();
    return Section() + carriedText;
  };
  std::vector<float> whole, halves;
  run(1, 8, false, whole);
  WriteFile(name, run(1, 4, false, halves));
  run(5, 8, true, halves);
  ASSERT_EQ(whole.size(), halves.size());
  for (size_t k = 0; k < whole.size(); ++k)
    EXPECT_EQ(std::memcmp(&whole[k], &halves[k], sizeof(float)), 0)
        << "step " << k / 7 + 1 << ", index " << k % 7 + 1 << ": " << whole[k] << " " << halves[k];
}

}  // namespace
