#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "TempDirTest.h"

namespace {

// The valley example with every module on, run by the program for the
// first three days of its year; the lines the objects print tell the order
// in which the run calls them.
class CallOrder : public TempDirTest {
 protected:
  // A copy of the example folder whose control file ends the run on the
  // third day, with the lines holding the tags replaced.
  static void ThreeDays(const std::map<std::string, std::string>& lines = {}) {
    std::filesystem::copy(TALVORUN_EXAMPLE_DIR, ".",
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    std::map<std::string, std::string> all = {{"# end day", "3  # end day"},
                                              {"# end month", "1  # end month"}};
    all.insert(lines.begin(), lines.end());
    std::string s = ReadFile("valley.cntrl");
    for (const auto& [tag, line] : all) {
      const size_t at = s.find(tag, s.find("[model_time]"));
      ASSERT_NE(at, std::string::npos) << tag;
      const size_t begin = s.rfind('\n', at) + 1;
      s.replace(begin, s.find('\n', at) - begin, line);
    }
    WriteFile("valley.cntrl", s);
  }

  // The values of a section, one per line, comments and blank lines left out.
  static std::vector<std::string> SectionValues(const std::string& control,
                                                const std::string& section) {
    std::istringstream in(control.substr(control.find("\n" + section + "\n") + 1));
    std::vector<std::string> values;
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line) && line.rfind('[', 0) != 0) {
      std::istringstream words(line);
      std::string word;
      if (words >> word && word[0] != '#') values.push_back(line);
    }
    return values;
  }

  static std::string FirstWord(const std::string& line) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    return word;
  }
};

// The lines of a run that mark a call, each as a short event; other lines
// are left out. A module's statistic files become one "flush" event.
struct Events {
  std::vector<std::string> startUp, steps, release;
};

Events EventsOf(const std::string& output, const std::map<std::string, std::string>& fileOwner) {
  static const std::regex compiled(R"(^file (\w+), compiled at )");
  static const std::regex station(R"(^reading station description for (\w+) from )");
  static const std::regex module(R"(^(?:initializing module|initialisieren) (\w+)$)");
  static const std::regex lakes(R"(^Lake modelling is switched off for (\w+)\.$)");
  static const std::regex progress(R"(^ *(\S.*\S) (\d+\.\d+\.\d+ \d+)\. h)");
  static const std::regex flush(R"(^write (.+)\(\d+ of \d+ buffer-bytes\)$)");
  Events e;
  std::vector<std::string>* part = &e.startUp;
  std::istringstream in(output);
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    std::string event;
    if (std::regex_search(line, m, compiled)) {
      event = "built " + m[1].str();
    } else if (std::regex_search(line, m, station)) {
      event = "interpolator " + m[1].str();
    } else if (std::regex_search(line, m, module)) {
      event = "section " + m[1].str();
    } else if (std::regex_search(line, m, lakes)) {
      event = "lakes " + m[1].str();
    } else if (line == "checking connection of internal inflows and abstractions") {
      event = "routing set up";
    } else if (line.rfind("routing the initialization discharges", 0) == 0) {
      event = "initial discharges routed";
    } else if (std::regex_search(line, m, progress)) {
      part = &e.steps;
      event = m[2].str() + " " + m[1].str();
    } else if (line == "end of simulation reached successfully!") {
      part = &e.release;
      event = line;
    } else if (std::regex_search(line, m, flush)) {
      const auto owner = fileOwner.find(m[1].str());
      // files of a statistic this test does not know say nothing of the order
      if (owner == fileOwner.end()) continue;
      event = "flush " + owner->second;
    } else if (line.rfind(" free memory TG ", 0) == 0) {
      event = "routing released";
    } else if (line == "free memory ..." || line == "meteointerpolators are freed..." ||
               line == "o.k." || line == "now removing modules...o.k." || line == "the end." ||
               line.rfind("exitcode ", 0) == 0) {
      event = line;
    } else {
      continue;
    }
    const bool repeats = event.rfind("flush ", 0) == 0 || event == "routing released";
    if (!repeats || part->empty() || part->back() != event) part->push_back(event);
  }
  return e;
}

TEST_F(CallOrder, StartUpStepsAndReleaseFollowTheFixedOrder) {
  ThreeDays();
  const std::string control = ReadFile("valley.cntrl");
  // the meteorological variables and their zone statistics, as the control file gives them
  std::vector<std::string> names;
  std::map<std::string, std::string> fileOwner;
  for (const std::string& line : SectionValues(control, "[meteo_names]")) {
    const std::string name = FirstWord(line);
    names.push_back(name);
    fileOwner[FirstWord(SectionValues(control, "[" + name + "]").at(6))] = name;
  }
  ASSERT_EQ(std::to_string(names.size()),
            FirstWord(SectionValues(control, "[meteo_data_count]").at(0)));
  ASSERT_FALSE(names.empty());
  // some of the sub-models' statistic files, by the object that writes them
  for (const auto& [file, owner] : std::map<std::string, std::string>{
           {"etp.stat", "evapotranspiration"}, {"etr.stat", "evapotranspiration"},
           {"snowevap.stat", "evapotranspiration"}, {"snow_storage.sta", "snow_model"},
           {"snow_outflow.sta", "snow_model"}, {"ei.stat", "interception_model"},
           {"si.stat", "interception_model"}, {"infex.stat", "soil_model"},
           {"qg.stat", "soil_model"}, {"sb.stat", "soil_model"},
           {"qgko.stat", "routing_model"}})
    fileOwner[file] = owner;

  const Outcome o = RunProgram({"valley.cntrl"});
  ASSERT_TRUE(o.exited);
  ASSERT_EQ(o.status, 0) << o.output;
  const Events e = EventsOf(o.output, fileOwner);

  std::vector<std::string> startUp = {"built modappli", "built defltuzr"};
  for (const std::string& name : names) {
    startUp.push_back("built meteoint");
    startUp.push_back("interpolator " + name);
  }
  // The tracer settings and the precipitation correction, built between
  // the interpolators and the radiation correction, print nothing.
  for (const char* event :
       {"section radiation_correction", "built expokorr", "section evapotranspiration",
        "built etpetr", "section snow_model", "built snowmod", "section interception_model",
        "built interzep", "section soil_model", "built bodenmod", "lakes soil_model",
        "section infiltration_model", "built infilt",
        // the lake sections, read once the soil model stands
        "lakes evapotranspiration", "lakes snow_model",
        // the routing model, then its routing on the soil model's runoff
        "section routing_model", "built abfluss", "lakes routing_model", "routing set up",
        "initial discharges routed"})
    startUp.push_back(event);
  EXPECT_EQ(e.startUp, startUp);

  std::vector<std::string> steps;
  for (const char* day : {"1.1.1995 24", "2.1.1995 24", "3.1.1995 24"}) {
    for (const std::string& name : names) steps.push_back(std::string(day) + " " + name);
    for (const char* call :
         {"radiation_correction", "pot. evaptranspir.", "snow_model", "snow_evaporation",
          "interception_model", "infiltration_model", "soil_model", "real evapotranspir.",
          "routing_model", "actual parameters", "run"})
      steps.push_back(std::string(day) + " " + call);
  }
  EXPECT_EQ(e.steps, steps);

  std::vector<std::string> release = {"end of simulation reached successfully!",
                                      "free memory ..."};
  for (const std::string& name : names) release.push_back("flush " + name);
  for (const char* event :
       {"flush evapotranspiration", "flush snow_model", "flush interception_model",
        "flush soil_model", "flush routing_model", "meteointerpolators are freed...",
        "routing released", "o.k.", "now removing modules...o.k.", "the end.", "exitcode 0"})
    release.push_back(event);
  EXPECT_EQ(e.release, release);
}

// The precipitation correction acts on the gauges' values of the step
// before they are interpolated: with it, every day's subbasin means stand
// at least by the rain constant above those without it.
TEST_F(CallOrder, ThePrecipitationIsCorrectedBeforeItIsInterpolated) {
  std::map<std::string, std::vector<double>> rows;
  for (const char* doIt : {"0", "1"}) {
    SCOPED_TRACE(doIt);
    ThreeDays({{"# do_it", std::string(doIt) + "  # do_it"}});
    const Outcome o = RunProgram({"valley.cntrl"});
    ASSERT_TRUE(o.exited);
    ASSERT_EQ(o.status, 0) << o.output;
    std::ifstream in("precipitation.sta");
    std::string line;
    for (int header = 0; header < 3; ++header) std::getline(in, line);
    std::vector<double>& values = rows[doIt];
    while (std::getline(in, line)) {
      std::istringstream words(line);
      double year = 0, month = 0, day = 0, hour = 0, v = 0;
      words >> year >> month >> day >> hour;
      while (words >> v) values.push_back(v);
    }
  }
  const std::vector<double>& raw = rows["0"];
  const std::vector<double>& corrected = rows["1"];
  ASSERT_EQ(raw.size(), corrected.size());
  ASSERT_EQ(raw.size(), 3u * 4u);  // three days, three subbasins and the total
  for (size_t k = 0; k < raw.size(); ++k) {
    ASSERT_GT(raw[k], 0.1) << k;  // else the comparison would show nothing
    // the rain constant of the example is 1.02; the file rounds to 0.001
    EXPECT_GE(corrected[k], 1.02 * raw[k] - 0.001) << k;
  }
}

}  // namespace
