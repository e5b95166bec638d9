/*
 * Checks how the program reacts to wrong values in its control file, by starting the real program
 * on edited copies and looking at its exit code and printed text. The fixture keeps the unedited
 * text in memory; a test derives an edited text from it, writes that to edited.cntrl and runs the
 * program on it. The refusal tests describe a case as a RefusedValue and leave the judging to
 * ExpectRefused, which wants the exact code, a piece of the message and no sign of a finished
 * simulation. Patterns are regular expressions, so text with special characters goes through
 * Escaped first. The last test is the counterpart: codes at the limits of what is allowed must let
 * the program end with 0.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "FirstReplaced.h"
#include "ProgramRun.h"
#include "TempDirTest.h"

namespace {

// The valley example's glacier control file, with every module on, edited
// one value line at a time in a copy of its folder.
class ControlFileValues : public TempDirTest {
 protected:
  // The base class's set-up has to come first: the copy and the later reads and writes use
  // relative paths and so land in whatever directory is current at that point.
  void SetUp() override {
    TempDirTest::SetUp();
    // The option recursive brings the subfolders along, and overwrite_existing keeps a file that
    // is already there from ending the set-up with an exception.
    std::filesystem::copy(TALVORUN_EXAMPLE_DIR, ".",
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    // Reads the copy in one go, line ends included, because patterns may span several lines and
    // line numbers are later counted in this text. If the file could not be opened, original would
    // stay empty and there would be nothing for a pattern to match.
    std::ifstream in("valley_glacier.cntrl");
    std::stringstream text;
    text << in.rdbuf();
    original = text.str();
  }
  // Runs the example with the first match of pattern replaced.
  Outcome RunEdited(const std::string& pattern, const std::string& replacement) {
    // The edit starts from original, so the changes of earlier cases do not pile up although
    // edited.cntrl is written anew for each case. The stream is a temporary that is destroyed at
    // the end of this statement, which flushes and closes the file before the program opens it; a
    // named stream would have to be closed by hand first.
    std::ofstream("edited.cntrl") << FirstReplaced(original, pattern, replacement);
    return RunProgram({"edited.cntrl"});
  }
  // Must stay unchanged during a test: it is the starting point of each edit, and the test that
  // expects line numbers in messages searches it for the offset of the edited value.
  std::string original;
};

// One wrong edit and the refusal expected for it. The struct holds bare pointers and owns no text,
// so a string built at run time has to be kept in a named variable for as long as the case is
// used. RunEdited gets pattern and replacement; ExpectRefused looks at where, status and message
// only.
struct RefusedValue {
  // Label put into the trace of a failure, since the cases of a table share the same source lines
  // and could not be told apart otherwise.
  const char* where;
  // A regular expression: a dot matches any character, and brackets or a dollar sign need a
  // backslash. The run of blanks before the # has to be the same as in the example file.
  const char* pattern;      // the value line's start, up to its comment
  // May refer to groups of the pattern. In "$010" the two digits 01 name group 1 and the last 0 is
  // plain text, so the section head and its first line are put back and $time becomes 0; "$10"
  // would be read as group 10. A replacement for a pattern that takes in the # brings its own #,
  // so that the rest of the line remains a comment.
  const char* replacement;
  int status;               // exit code
  // Looked for as plain text, not as a pattern, so brackets as in Tkorr[2] stand for themselves.
  const char* message;      // a piece of what the program prints
};

// Uses EXPECT throughout, so one failing check hides neither the others nor the remaining cases of
// a table.
void ExpectRefused(const RefusedValue& c, const Outcome& o) {
  SCOPED_TRACE(c.where);
  EXPECT_TRUE(o.exited);
  // Shows just the last 3000 characters on a failure: an output of 4000 is shown from position
  // 1000. The size test is needed because the subtraction is unsigned; for 500 characters it would
  // wrap to a huge position and substr would throw.
  EXPECT_EQ(o.status, c.status) << o.output.substr(o.output.size() > 3000 ? o.output.size() - 3000 : 0);
  EXPECT_NE(o.output.find(c.message), std::string::npos)
      << o.output.substr(o.output.size() > 3000 ? o.output.size() - 3000 : 0);
  // A right code and message are not enough: a run that complained but still calculated to its end
  // would not be a refusal.
  EXPECT_EQ(o.output.find("end of simulation reached successfully"), std::string::npos);
}

// A number that is not finite in its type, or that has text glued to it,
// ends the start-up where it is read, whichever section holds it.
TEST_F(ControlFileValues, NonFiniteAndGluedNumbersAreRefusedInEverySection) {
  // 1e40 is finite as a double but above the largest float, about 3.4e38, so it stands for numbers
  // that become infinite in single precision. With "2,5" or "8000m" a plain read would stop after
  // 2 or 8000 and leave the rest behind. The expected code depends on where the value is read:
  // mostly 17, but 45 for the PEC row and 10 for the soil lists, whose messages count positions
  // from 1, so the bad second value of Tkorr is Tkorr[2].
  const RefusedValue cases[] = {
      {"min_to_int_end", "0        # min_to_int_end", "2,5      # min_to_int_end", 17,
       "min_to_int_end in [output_interval] for defaults"},
      {"latitude", "51.0     # geographic latitude", "nan      #", 17,
       "error in control file, geographic latitudedefaultsnot found!"},
      {"idw weight", "2.0      # idw weight", "inf      #", 17, "idw-weight in temperature"},
      {"maximum distance", "8000     # maximum distance", "8000m    #", 17,
       "maximum distance in temperature"},
      {"scaling", "1.0      # scaling factor", "1e40     #", 17, "scaling factor for temperature"},
      {"precipitation correction", "1.02     # rain constant", "nan      #", 17,
       "Konstante Regen fuer "},
      {"radiation spread factor", "2.0      # spread factor", "nan      #", 17,
       "spreizfaktor for Tkorr for radiation_correction"},
      {"PEC value", "1.0 1.0 1.1 1.2 1.3 1.3 1.3 1.2 1.1 1.0 1.0 1.0   # PEC",
       "1.0 nan 1.1 1.2 1.3 1.3 1.3 1.2 1.1 1.0 1.0 1.0   # PEC", 45, "is not a finite number"},
      {"tau0", "0.7 0.05   # tau0", "inf 0.05   # tau0", 17, "tau0 tau1 for evapotranspiration"},
      {"temperature amplitudes", "6 7 8 10 11 11 11 11 10 8 6 5 ", "6 7 8 1e40 11 11 11 11 10 8 6 5 ",
       17, "temperature amplitudes, January first for evapotranspiration"},
      {"temperature amplitude with a comma", "6 7 8 10 11 11 11 11 10 8 6 5 ",
       "6 7 8 10 11 11 11,5 11 10 8 6 5 ", 17, "temperature amplitudes"},
      {"snow C0", "2.5      # C0", "nan      # C0", 17, "C0 fuer snow_model"},
      {"snow C1 with a comma", "1.5      # C1", "1,5      # C1", 17, "C1 fuer snow_model"},
      {"ALBsnow_max", "0.9      # ALBsnow_max", "inf      # ALBsnow_max", 17,
       "ALBsnow_max fuer snow_model"},
      {"kice_els", "30       # kice_els", "nan      # kice_els", 17, "kice_els for snow_model"},
      {"interception SIdicke", "0.2                # SIdicke", "0.5mm              # SIdicke", 17,
       "SIdicke fuer interception_model"},
      {"soil Tkorr", "5e-7    5e-7    5e-7      # Tkorr", "5e-7    1e40    5e-7      # Tkorr", 10,
       "error reading Tkorr[2] for soil_model"},
      {"soil SHmax", "40      40      40        # SHmax", "40      40      nan       # SHmax", 10,
       "error reading SHmax[3] for soil_model"},
      {"soil SDini", "0.3     0.3     0.3       # SDini", "inf     0.3     0.3       # SDini", 10,
       "error reading SDini[1] for soil_model"},
      {"soil Rrueck", "0.2     0.2     0.2       # Rrueck", "0.2     2,5     0.2       # Rrueck", 10,
       "error reading Rrueck[2] for soil_model"},
      {"infiltration P", "0.2      # share P", "nan      # share P", 17, "Anteil P fuer"},
      {"routing head", "0.1 1000 10 1 ", "0.1 nan 10 1 ", 17,
       "values for min/max specific discharge"},
  };
  for (const RefusedValue& c : cases) ExpectRefused(c, RunEdited(c.pattern, c.replacement));
}

// Parameters outside the range in which their formula means anything end
// the start-up with a message that names the value, and a code.
TEST_F(ControlFileValues, ParametersOutsideTheirRangeAreRefused) {
  // These values are readable numbers, so the refusal has to come from a range check. Some limits
  // involve two values: tau0 0.03 with tau1 0.05 gives 0.03 - 0.05 = -0.02, below 0; 0.98 with
  // -0.05 gives 0.98 + 0.05 = 1.03, above 1; the day share 0.6 with dtj 0.45 reaches 1.05. 1441
  // sub-steps are one more than the step's 1440 minutes. SzenNum 2000000000 still fits a 32-bit
  // int, so it is the limit of 10000 that stops it, not an overflow.
  const RefusedValue cases[] = {
      {"interval 0 of a module that is on",
       "(\\[interception_model\\]\\n1[^\\n]*\\n)\\$time", "$010", 10,
       "the time interval 0 minutes in the section [interception_model] is not above 0"},
      {"radiation sub-steps above the step's minutes", "24       # number of sub-steps",
       "1441     # number of sub-steps", 10,
       "number of splittings for radiation_correction is 1441, but must be at most the 1440 "
       "minutes of the step"},
      {"idw weight below 0", "2.0      # idw weight", "-2       # idw weight", 10,
       "idw-weight in temperature is -2, but must be 0 or above"},
      {"idw share of method 3 above 1", "0.3      # share of idw", "1.5      # share of idw", 10,
       "(method 3) in temperature is 1.5, but must be a share within 0 and 1"},
      {"snow CWH below 0", "0.1      # CWH", "-0.1     # CWH", 10,
       "CWH fuer snow_model is -0.1, but must be 0 or above"},
      {"glacier DDFice below 0", "7.0      # DDFice", "-7       # DDFice", 10,
       "DDFice  for snow_model is -7, but must be 0 or above"},
      {"glacier MF below 0", "1.5      # MF", "-1.5     # MF", 10, "MF  for snow_model is -1.5"},
      {"glacier Asnow_max below 0", "0.00010  # Asnow_max", "-0.0001  # Asnow_max", 10,
       "Asnow_max for snow_model is -0.0001"},
      {"glacier initial outflow below 0", "0.0      # initial Qice_els",
       "-1       # initial Qice_els", 10, "initial Qice_els for snow_model is -1"},
      {"interception SIdicke below 0", "0.2                # SIdicke",
       "-0.2               # SIdicke", 10, "SIdicke fuer interception_model is -0.2, but must be 0"},
      {"infiltration P above 1", "0.2      # share P", "1.2      # share P", 10,
       "Anteil P fuer soil_model is 1.2, but must be a share within 0 and 1"},
      {"soil Kkorr below 0", "50      50      50        # Kkorr", "50      -50     50        # Kkorr",
       10, "Kkorr for subbasin 2 in soil_model is -50, but must be 0 or above"},
      {"soil SHmax below 0", "40      40      40        # SHmax", "-40     40      40        # SHmax",
       10, "SHmax for subbasin 1 in soil_model is -40"},
      {"soil SDini below 0", "0.3     0.3     0.3       # SDini", "0.3     0.3     -0.5      # SDini",
       10, "SDini for subbasin 3 in soil_model is -0.5, but must be 0 or above"},
      {"soil k_ELS_QD below 0", "8       6       4         # k_ELS_QD",
       "8       -8      4         # k_ELS_QD", 10,
       "k_ELS_QD for subbasin 2 in soil_model is -8, but must be 0 or above"},
      {"soil Rrueck below 0", "0.2     0.2     0.2       # Rrueck",
       "-0.2    0.2     0.2       # Rrueck", 10, "Rrueck for subbasin 1 in soil_model is -0.2"},
      {"soil QDsnow above 1", "0.3     0.3     0.3       # QDsnow",
       "0.3     1.3     0.3       # QDsnow", 10, "QDsnow for subbasin 2 in soil_model is 1.3"},
      {"soil table ksat below 0", "ksat        = 0.00003 0.00002", "ksat        = 0.00003 -0.00002",
       29, "ksat -2e-05 is negative"},
      {"soil table suction below 0", "suction = 200;", "suction = -200;", 29,
       "suction -200 is negative"},
      {"precipitation rain constant below 0", "1.02     # rain constant",
       "-1.02    # rain constant", 10,
       "Konstante Regen fuer precipitation_correction is -1.02, but must be 0 or above"},
      {"precipitation rain slope below 0", "0.01     # rain slope", "-0.01    # rain slope", 10,
       "Anstieg Regen fuer precipitation_correction is -0.01, but must be 0 or above"},
      {"precipitation snow constant below 0", "1.05     # snow constant",
       "-1.05    # snow constant", 10,
       "Konstante Schnee fuer precipitation_correction is -1.05, but must be 0 or above"},
      {"precipitation snow slope below 0", "0.06     # snow slope", "-0.06    # snow slope", 10,
       "Anstieg Schnee fuer precipitation_correction is -0.06, but must be 0 or above"},
      {"transmissivity below 0 in winter", "0.7 0.05   # tau0", "0.03 0.05   # tau0", 10,
       "tau0 (with tau1 0.05) for evapotranspiration is 0.03, but must be such that tau0 - "
       "|tau1| and tau0 + |tau1| lie within 0 and 1"},
      {"transmissivity above 1 in summer", "0.7 0.05   # tau0", "0.98 -0.05   # tau0", 10,
       "tau0 (with tau1 -0.05) for evapotranspiration is 0.98"},
      {"day share of the amplitude beyond 1 in its cycle", "0.6 0.05   # share of the amplitude",
       "0.6 0.45   # share of the amplitude", 10,
       "dtj (with the day share 0.6) for evapotranspiration is 0.45, but must be such that the "
       "day share - |dtj| and the day share + |dtj| lie within 0 and 1"},
      {"SzenNum beyond a table's rows", "0        # SzenUse[^\\n]*", "1\n1\n2000000000", 17,
       "SzenNum in temperature is 2000000000, but must be at most 10000"},
  };
  for (const RefusedValue& c : cases) ExpectRefused(c, RunEdited(c.pattern, c.replacement));
}

// A monthly grid scenario names one grid per month: eleven names would take
// the next section's name for December, a thirteenth would be a month that
// does not exist.
TEST_F(ControlFileValues, AGridScenarioWithoutTwelveNamesIsRefusedAtStartUp) {
  // Holds a count instead of a pattern because the list of names is generated; the RefusedValue is
  // put together inside the loop.
  struct Case {
    int names;
    const char* message;
  };
  // One name too few and one too many around the required twelve. With 11, the error is the
  // missing month 12; with 13, the message quotes the surplus name scenario_13.asc.
  const Case cases[] = {
      {11, "scenariogrid for month 12 in temperature not found!"},
      {13, "scenario_13.asc follows the scenariogrid for month 12 in temperature\n"
           "There have to be exactly 12 filenames"},
  };
  for (const Case& s : cases) {
    std::string names;
    for (int m = 1; m <= s.names; ++m) names += "scenario_" + std::to_string(m) + ".asc\n";
    // Both counts are tried with methods 5 and 6, which makes four program runs.
    for (const char* method : {"5", "6"}) {
      // Takes the place of the whole SzenUse line, as the pattern runs to the end of that line: 1
      // instead of 0, then the method on a line of its own, then one name per line.
      const std::string replacement = std::string("1\n") + method + "\n" + names;
      const std::string where = std::string(method) + " with " + std::to_string(s.names) + " names";
      // The case points into where and replacement, which is why both are named strings that live
      // to the end of the loop body; c_str() of an unnamed temporary would dangle by the time
      // RunEdited reads it.
      const RefusedValue c{where.c_str(), "0        # SzenUse[^\\n]*", replacement.c_str(), 17,
                           s.message};
      ExpectRefused(c, RunEdited(c.pattern, c.replacement));
    }
  }
}

// Routing descriptions: a value that is not a number or has text glued to
// it, an area below 0, a factor of 0 and a retention constant whose factor is 1 in single
// precision are refused with the descriptions' codes.
TEST_F(ControlFileValues, RoutingDescriptionValuesOutsideTheirRangeAreRefused) {
  // The ten values of a channel, kh to A, written once because the OL line and the added ZL line
  // both need a full set; a missing one would be refused for another reason than the one tested.
  const char* channel = "kh=2 kv=4 bm=5 bf=30 hm=1 Mm=25 Mf=15 I=0.01 L=4000 A=7.19";
  // An edit replaces a single match, so a new line is added by writing the OL 3 line back and
  // appending the ZL line after a line break. The string has to outlive the table below, which
  // keeps a pointer to its text.
  const std::string inflow = std::string("OL 3 ") + channel + "\nZL 1 = constant nan " + channel;
  // The same ZL line ends with different codes: "nan" as the constant gives 42, while "0,5" gives
  // 41 through the message about glued text. An area of nan counts as a missing value, whereas
  // -13.91 is read and then refused for its sign. The 1e30 for kh is itself finite in single
  // precision, so that refusal depends on the storage constant derived from it.
  const RefusedValue cases[] = {
      {"area nan", "TG 2 A=13.91 F=1", "TG 2 A=nan F=1", 41, "TG 2 lacks its two values"},
      {"area below 0", "TG 2 A=13.91 F=1", "TG 2 A=-13.91 F=1", 41,
       "TG 2: the area -13.91"},
      {"factor 0", "TG 2 A=13.91 F=1", "TG 2 A=13.91 F=0", 41,
       "TG 2: the factor F must not be 0"},
      {"inflow constant nan", "OL 3 kh=2 kv=4 bm=5 bf=30 hm=1 Mm=25 Mf=15 I=0.01 L=4000 A=7.19",
       inflow.c_str(), 42, "inflow 1: the arguments of \"constant\" cannot be read"},
      {"channel value inf", "OL 3 kh=2 kv=4", "OL 3 kh=2 kv=inf", 41,
       "lacks some of its ten channel values"},
      {"channel value with a comma", "OL 3 kh=2 kv=4", "OL 3 kh=2,5 kv=4", 41,
       "routing description 1: the value 2 is followed directly by \",5\": a number ends with "
       "white space, in the line\nOL 3 kh=2,5 kv=4 bm=5 bf=30 hm=1 Mm=25 Mf=15 I=0.01 L=4000 "
       "A=7.19\n"},
      {"TG value glued to a unit", "TG 2 A=13.91 F=1", "TG 2 A=13.91km2 F=1", 41,
       "the value 13.91 is followed directly by \"km2\": a number ends with white space, in the "
       "line\nTG 2 A=13.91km2 F=1\n"},
      {"inflow constant with a comma", "OL 3 kh=2 kv=4 bm=5 bf=30 hm=1 Mm=25 Mf=15 I=0.01 L=4000 A=7.19",
       "OL 3 kh=2 kv=4 bm=5 bf=30 hm=1 Mm=25 Mf=15 I=0.01 L=4000 A=7.19\nZL 1 = constant 0,5 "
       "kh=2 kv=4 bm=5 bf=30 hm=1 Mm=25 Mf=15 I=0.01 L=4000 A=7.19", 41,
       "the value 0 is followed directly by \",5\": a number ends with white space, in the "
       "line\nZL 1 = constant 0,5 kh=2"},
      {"retention constant too large", "OL 3 kh=2", "OL 3 kh=1e30", 41,
       "the storage constant of the main channel of the channel of subbasin 3 is 1e+30 steps"},
  };
  for (const RefusedValue& c : cases) ExpectRefused(c, RunEdited(c.pattern, c.replacement));
}

}  // namespace

namespace {

// Puts a backslash before each character that is special in a regular expression, so that the text
// matches only itself: "[snow_model]" becomes "\[snow_model\]". Unescaped, it would be a set of
// characters and match one single letter somewhere earlier in the file. Meant for patterns only,
// not for replacements.
std::string Escaped(const std::string& literal) {
  // Static, so the expression is compiled on the first call only.
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  // In the replacement, $& stands for the matched character and the backslash before it is plain
  // text.
  return std::regex_replace(literal, special, R"(\$&)");
}

// A code that asks for an output that does not exist, an evapotranspiration
// method without a number and a misspelt section name: each is refused at
// the start-up, and the message says which value and which line of the
// user's file.
TEST_F(ControlFileValues, UndefinedCodesMethodsAndSectionNamesAreRefusedWithTheirLine) {
  // Differs from RefusedValue in two ways: text is literal and gets escaped before use, and
  // message is a string because the line number is filled in at run time.
  struct Case {
    const char* where;
    const char* text;         // the start of the line in the example
    const char* replacement;
    int status;
    std::string message;      // printed; "@" stands for the line of text
  };
  // Two edits, method 7 and the misspelt section, appear twice to check two separate pieces of one
  // output. For the section name the pieces lie on either side of a line number that the table
  // leaves open: one stops at "(line " and the other goes on with ")".
  const Case cases[] = {
      {"units digit 6", "70      # Writegrid code of the result grid", "6       #", 10,
       "the Writegrid code 6 of the grid temperature.grd is refused: its units digit 6 is none "
       "of 0 to 5; give a code of the Writegrid table of the user guide\n(the code stands in "
       "section [temperature], value 5, line @ of edited.cntrl)"},
      {"hundreds digit 4", "350      # Writegrid code of the result grid", "450      #", 10,
       "of the grid air_humidity.grd is refused: its hundreds digit 4 is none of 0 to 3"},
      {"a variable grid's digit above the thousands", "350      # Writegrid code: run mean",
       "10350    #", 10, "the Writegrid code 10350 of the grid ./albedo.asc is refused: it has "
       "digits above the thousands"},
      {"a sub-model grid", "350      #   its Writegrid code: run minimum", "359      #", 10,
       "the Writegrid code 359 of the grid etp.grd is refused: its units digit 9"},
      {"a negative code", "10      # Writegrid code of the result grid: sum", "-10     #", 10,
       "the Writegrid code -10 of the grid precipitation.grd is refused: a code is not negative"},
      {"statcode type 7", "temperature.sta 2001", "temperature.sta 7001", 10,
       "the statcode 7001 of the statistic temperature.sta is refused: its type 7 (the thousands) "
       "is none of 1 to 6; give 1000 or less for no statistic, or a code of the statcode table of "
       "the user guide\n(the code stands in section [temperature], value 7, line @ of "
       "edited.cntrl)"},
      {"a sub-model's statcode", "etp.stat 2001", "etp.stat 9030", 10,
       "the statcode 9030 of the statistic etp.stat is refused: its type 9"},
      {"evapotranspiration method 7", "1        # method: 1 Penman-Monteith", "7        #", 46,
       "Sonnenscheindauer (SSD, in 1/1)  bzw.  Globalstrahlung  (RG, in Wh/m^2).\n"},
      {"evapotranspiration method 7, in words", "1        # method: 1 Penman-Monteith",
       "7        #", 46,
       "the evapotranspiration method 7 in [evapotranspiration] is none of 1 (Penman-Monteith), "
       "2 (Hamon), 3 (Wendling) and 4 (Haude): give one of them as the first value after the "
       "module interval\n"},
      {"evapotranspiration method 0", "1        # method: 1 Penman-Monteith", "0        #", 46,
       "the evapotranspiration method 0 in [evapotranspiration] is none of 1"},
      {"a misspelt section name", "[snow_model]", "[snow_modell]", 17,
       "error in control file, [snow_model](EOF)not found!\nthe section [snow_model] was looked "
       "for in edited.cntrl to its end (line "},
      {"a misspelt section name, its line", "[snow_model]", "[snow_modell]", 17,
       ") and is not there: line @ has [snow_modell]; write the section's name as [snow_model]\n"},
  };
  for (const Case& c : cases) {
    // Needed besides the trace in ExpectRefused, because the assertion on the search fails before
    // that function is reached.
    SCOPED_TRACE(c.where);
    // Finds the first occurrence, the same one RunEdited replaces, so the offset belongs to the
    // edited value even where the text occurs more than once.
    const size_t at = original.find(c.text);
    // Ends the test here, as the line of an offset of npos would mean nothing.
    ASSERT_NE(at, std::string::npos);
    std::string message = c.message;
    // Replaces the first "@" only, so a message may hold one at most; messages without it are
    // compared as written. Counting in original gives the right line for edited.cntrl because no
    // replacement in this table contains a line break.
    if (const size_t mark = message.find('@'); mark != std::string::npos)
      message.replace(mark, 1, LineAt(original, at));
    const Outcome o = RunEdited(Escaped(c.text), c.replacement);
    // The temporary case and the pointer into message are used only during this call, while
    // message is still alive.
    ExpectRefused(RefusedValue{c.where, c.text, c.replacement, c.status, message.c_str()}, o);
  }
}

// Every code the tables of the user guide name is taken.
TEST_F(ControlFileValues, EveryDefinedWritegridDigitAndStatcodeTypeIsTaken) {
  // Collects three edits in one file, each applied to the result of the one before, so a single
  // run covers them all.
  std::string edited = original;
  // 395 has the highest digits the refusal messages allow: hundreds 3 out of 0 to 3 and units 5
  // out of 0 to 5.
  edited = FirstReplaced(edited, Escaped("70      # Writegrid code of the result grid"),
                         "395     #");
  // Type 6 is the last one allowed, next to the refused 7001 of the test above.
  edited = FirstReplaced(edited, Escaped("temperature.sta 2001"), "temperature.sta 6001");
  // 1000 is the upper end of the codes that ask for no statistic, and has to be accepted as well.
  edited = FirstReplaced(edited, Escaped("precipitation.sta 2001"), "precipitation.sta 1000");
  std::ofstream("edited.cntrl") << edited;
  const Outcome o = RunProgram({"edited.cntrl"});
  EXPECT_EQ(o.status, 0) << o.output.substr(o.output.size() > 3000 ? o.output.size() - 3000 : 0);
}

}  // namespace
