/*
 * Checks the readers of regression files and grid lists: finding the start date, stepping to the
 * end of the data, and the code and message for bad input. Each test writes a small file into a
 * temporary folder, opens it at kStart, which already delivers the first record, and calls Next
 * until ended is set or a code comes back. CodeOf turns a failure into its number: 51 when the
 * start date is not found, 49 for a file that cannot be opened or a faulty record. The messages
 * must name the line or record, so the tests search the output stream for the exact text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "CodeOf.h"
#include "MeteoFiles.h"
#include "TempDirTest.h"
#include "meteo/GridList.h"
#include "meteo/RegressionFile.h"
#include "meteo/StationFile.h"

namespace {

// The order is hour, day, month, year, the reverse of RegressionValues below, which starts with
// the year.
constexpr StepDate kStart{24, 1, 1, 1995};

// Daily records at hour 24 from 1.1.1995, a1 = the day.
std::vector<RegressionValues> Days(int32_t n, int64_t year = 1995) {
  std::vector<RegressionValues> r;
  for (int32_t d = 1; d <= n; ++d) {
    RegressionValues v{year, 1, d, 24, {}};
    // Steps of 0.125 are exact in float, so the tests may compare with ==. Day 1 has a1 = 1, h1 =
    // 1.25 (k = 2) and cy = 2.25 (k = 10).
    for (int k = 0; k < 11; ++k) v.values[k] = static_cast<float>(d) + 0.125f * static_cast<float>(k);
    r.push_back(v);
  }
  return r;
}

class RegressionRead : public TempDirTest {
 protected:
  int32_t Open(RegressionFile& f) {
    // Leaves the reader on the record of kStart; the first Next therefore gives the second record.
    return CodeOf([&] { f.Open(kStart, date); });
  }
  std::ostringstream out;
  StepDate date;
  int16_t ended = 0;
};

TEST_F(RegressionRead, TenBinaryRecordsThenTheEndOfData) {
  WriteBinaryRegression("r.bin", Days(10));
  RegressionFile f(out, "r.bin", "temperature");
  ASSERT_EQ(Open(f), 0) << out.str();
  EXPECT_FALSE(f.TextForm());
  int32_t delivered = 1;
  EXPECT_EQ(f.Current().a1, 1.0f);
  while (true) {
    f.Next(date, ended);
    // The call that finds the end delivers no record, so it must not be counted. The date then
    // stays on day 10 and the capacity falls to 0.
    if (ended != 0) break;
    ++delivered;
    EXPECT_EQ(f.Capacity(), 9);  // one fill takes the rest of the file
    EXPECT_EQ(date.day, delivered);
    EXPECT_EQ(f.Current().a1, static_cast<float>(delivered));
    EXPECT_EQ(f.Current().cy, static_cast<float>(delivered) + 1.25f);
  }
  EXPECT_EQ(delivered, 10);
  EXPECT_EQ(date.day, 10);
  EXPECT_EQ(f.Capacity(), 0);
}

TEST_F(RegressionRead, TheFirstFiveBytesTellTheTextForm) {
  // Only the beginning "jr mo" of the heading decides the form, not the file name.
  WriteTextRegression("text.reg", "jr mo dd hh a1 b1 h1 a2 b2 h2 a3 b3 c0 cx cy", Days(3));
  RegressionFile text(out, "text.reg", "temperature");
  ASSERT_EQ(Open(text), 0) << out.str();
  EXPECT_TRUE(text.TextForm());
  // h1 is the third value of a record: 1 + 2 * 0.125. Likewise b3, the eighth, is 2 + 7 * 0.125 =
  // 2.875 on day 2.
  EXPECT_EQ(text.Current().h1, 1.25f);
  text.Next(date, ended);
  EXPECT_EQ(date.day, 2);
  EXPECT_EQ(text.Current().b3, 2.875f);

  // The heading differs in its fifth byte alone. The file is then taken as binary, and its text
  // makes no valid records, so opening it fails.
  WriteTextRegression("other.reg", "jr mX dd hh a1 b1 h1 a2 b2 h2 a3 b3 c0 cx cy", Days(3));
  RegressionFile binary(out, "other.reg", "temperature");
  EXPECT_NE(Open(binary), 0);
  EXPECT_FALSE(binary.TextForm());
}

TEST_F(RegressionRead, YearsBelow1000CountFrom1900) {
  // Year 95 has to match the start year 1995 already in Open, or the start would not be found.
  WriteBinaryRegression("r.bin", Days(2, 95));
  RegressionFile f(out, "r.bin", "temperature");
  ASSERT_EQ(Open(f), 0) << out.str();
  f.Next(date, ended);
  EXPECT_EQ(date.year, 1995);
}

TEST_F(RegressionRead, AMissingStartDateEndsWith51) {
  // The records lie a year after the start, so the search runs to the end of the file.
  WriteBinaryRegression("r.bin", Days(3, 1996));
  RegressionFile f(out, "r.bin", "temperature");
  EXPECT_EQ(Open(f), 51);
  EXPECT_NE(out.str().find("\nEOF reached: r.bin, date 1.1.1995, 24. h not found!\n"),
            std::string::npos)
      << out.str();
}

TEST_F(RegressionRead, ABrokenRecordIsAFaultOfItsLineOrRecord) {
  struct Case {
    const char* name;
    std::vector<RegressionValues> binary;
    std::string text;
    std::string where;
  };
  std::vector<RegressionValues> month0 = Days(4);
  month0[2].month = 0;
  const std::string heading = "jr mo dd hh\n";
  const std::string first = "1995 1 1 24 1 2 3 4 5 6 7 8 9 10 11\n";
  for (const Case& c : {
           Case{"binary month below 1", month0, "", "record 3"},
           Case{"text month below 1", {}, heading + first + "1995 0 2 24 1 2 3 4 5 6 7 8 9 10 11\n",
                "line 3"},
           Case{"too few values", {}, heading + first + "1995 1 2 24 1 2 3 4 5 6 7 8 9 10\n",
                "line 3"},
           Case{"a value no number", {}, heading + first + "1995 1 2 24 1 2 3 x 5 6 7 8 9 10 11\n",
                "line 3"},
       }) {
    out.str("");
    ended = 0;
    // An empty text selects the binary records of the case.
    if (c.text.empty())
      WriteBinaryRegression("r.reg", c.binary);
    else
      WriteFile("r.reg", c.text);
    RegressionFile f(out, "r.reg", "temperature");
    // The fault may show in Open or in a later Next, so the reading goes on to the first code or
    // the end. A file read through without a fault leaves 0 and fails the check for 49.
    int32_t code = Open(f);
    while (code == 0 && ended == 0) code = CodeOf([&] { f.Next(date, ended); });
    EXPECT_EQ(code, 49) << c.name;
    EXPECT_NE(out.str().find("\nerror in r.reg, " + c.where + ": "), std::string::npos)
        << c.name << "\n" << out.str();
  }
}

TEST_F(RegressionRead, ADateZeroEndsTheData) {
  std::vector<RegressionValues> r = Days(4);
  // Hour 77 would be a fault in a dated record. With year, month and day 0 the record ends the
  // data instead, and the good record behind it is not delivered.
  r[2] = RegressionValues{0, 0, 0, 77, {}};
  WriteBinaryRegression("r.bin", r);
  RegressionFile f(out, "r.bin", "temperature");
  ASSERT_EQ(Open(f), 0);
  f.Next(date, ended);
  EXPECT_EQ(ended, 0);
  f.Next(date, ended);
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(date.day, 2);
}

class GridListRead : public TempDirTest {
 protected:
  std::ostringstream out;
  int16_t ended = 0;
};

// The list has five heading lines, then a date and a grid name per line. Text behind the name is
// ignored, a year of 95 becomes 1995, and a last line without a line break still counts.
TEST_F(GridListRead, TheStartLineGivesTheFirstGridAndTheNextLineTheSecond) {
  WriteFile("grids.txt",
            "l1\nl2\nl3\nl4\nl5\n1995 1 1 24 c grids/a.grd rest\n95 1 2 24 c grids/b.grd\n"
            "1995 1 3 24 c grids/c.grd");
  // With 1 as the last argument a further column, here "c", stands between the date and the grid
  // name; the tests passing 0 have the name right after the date.
  GridList g(out, "grids.txt", "temperature", 1);
  ASSERT_EQ(CodeOf([&] { g.FindStart(kStart); }), 0) << out.str();
  EXPECT_EQ(g.GridName(), "grids/a.grd");
  // FindStart does not keep the list open; the first Next opens it again and goes on with the line
  // after the start.
  EXPECT_FALSE(g.IsOpen());
  const int64_t end = HourIndex(1995, 12, 31, 24);
  g.Next(end, ended);
  EXPECT_EQ(g.GridName(), "grids/b.grd");
  EXPECT_EQ(g.Date().year, 1995);
  EXPECT_TRUE(g.IsOpen());
  g.Next(end, ended);
  EXPECT_EQ(g.GridName(), "grids/c.grd");
  g.Next(end, ended);
  EXPECT_EQ(ended, 1);
  EXPECT_FALSE(g.IsOpen());  // closed at the end of its data
  EXPECT_EQ(g.GridName(), "grids/c.grd");
}

// The end date is that of the second line. The step after it ends the data although a third line
// follows, and the name stays at "b".
TEST_F(GridListRead, TheEndDatePassedClosesTheList) {
  WriteFile("grids.txt", "l1\nl2\nl3\nl4\nl5\n1995 1 1 24 a\n1995 1 2 24 b\n1995 1 3 24 c\n");
  GridList g(out, "grids.txt", "temperature", 0);
  g.FindStart(kStart);
  const int64_t end = HourIndex(1995, 1, 2, 24);
  g.Next(end, ended);
  EXPECT_TRUE(g.IsOpen());
  g.Next(end, ended);
  EXPECT_EQ(ended, 1);
  EXPECT_FALSE(g.IsOpen());
  EXPECT_EQ(g.GridName(), "b");
}

TEST_F(GridListRead, ALineWithoutItsGridOrWithABadDateIsAFault) {
  for (const std::string& bad : {std::string("1995 1 2 24\n"), std::string("1995 0 2 24 b\n"),
                                 std::string("1995 1 x 24 b\n")}) {
    out.str("");
    ended = 0;
    WriteFile("grids.txt", "l1\nl2\nl3\nl4\nl5\n1995 1 1 24 a\n" + bad);
    GridList g(out, "grids.txt", "temperature", 0);
    g.FindStart(kStart);
    EXPECT_EQ(CodeOf([&] { g.Next(HourIndex(1995, 12, 31, 24), ended); }), 49) << bad;
    EXPECT_NE(out.str().find("\nerror in grids.txt, line 7: "), std::string::npos) << out.str();
    // The list is closed explicitly after the fault; IsOpen has to be false then, whatever state
    // the failed Next left.
    g.Close();
    EXPECT_FALSE(g.IsOpen());
  }
}

TEST_F(GridListRead, AMissingStartDateEndsWith51) {
  // The only record is one day after the start, so the search ends at the end of the file with 51.
  WriteFile("grids.txt", "l1\nl2\nl3\nl4\nl5\n1995 1 2 24 a\n");
  GridList g(out, "grids.txt", "temperature", 0);
  EXPECT_EQ(CodeOf([&] { g.FindStart(kStart); }), 51);
  EXPECT_NE(out.str().find("\nfile grids.txt dosnt contain date 1.1.1995, hour 24(feof)!\n"),
            std::string::npos);
}

class MeteoFileOpen : public TempDirTest {};

// The station, regression and grid-list readers name a file they cannot
// open with the system's reason and end with 49; a folder opens on this
// system like a file, but is refused as what it is.
TEST_F(MeteoFileOpen, AFileThatCannotBeOpenedNamesTheSystemsReason) {
  std::filesystem::create_directory("folder");
  struct Reader {
    const char* what;
    const char* message;  // the text before the path
    // Builds a reader and makes the call that first opens its file, so the three kinds can run
    // through the same checks.
    std::function<void(std::ostream&, const std::string&)> open;
  };
  const Reader readers[] = {
      {"station file", "\nerror opening ",
       [](std::ostream& out, const std::string& path) {
         StationFile(out, path, "temperature", 0, 999).ReadHeader();
       }},
      {"regression file", "\nerror opening file ",
       [](std::ostream& out, const std::string& path) {
         StepDate date;
         RegressionFile(out, path, "temperature").Open(kStart, date);
       }},
      {"grid list", "\nerror opening file ",
       [](std::ostream& out, const std::string& path) {
         GridList(out, path, "temperature", 0).FindStart(kStart);
       }},
  };
  struct File {
    const char* path;
    const char* reason;
  };
  for (const Reader& r : readers)
    for (const File f : {File{"absent.dat", "No such file or directory"},
                         File{"folder", "Is a directory"}}) {
      std::ostringstream out;
      EXPECT_EQ(CodeOf([&] { r.open(out, f.path); }), 49) << r.what << " " << f.path;
      EXPECT_NE(out.str().find(std::string(r.message) + f.path + ": " + f.reason + "\n"),
                std::string::npos)
          << r.what << "\n" << out.str();
    }
}

}  // namespace

// Regression files (text and binary) and grid lists keep the station
// files' calendar: a record dated off it or not after the one before it is a
// fault of its line or record, also in the search for the start.
class DatedRecords : public TempDirTest {
 protected:
  struct Date {
    int64_t year, month, day, hour;
  };
  enum class Form { GridList, TextRegression, BinaryRegression };
  // Reads the records, kStart among them, to their end; the code.
  int32_t ReadAll(Form form, const std::vector<Date>& dates) {
    // The output is emptied for each run, so a message found in it belongs to this file alone.
    out.str("");
    int16_t ended = 0;
    if (form == Form::GridList) {
      std::string text = "l1\nl2\nl3\nl4\nl5\n";
      for (const Date& d : dates)
        text += std::to_string(d.year) + " " + std::to_string(d.month) + " " +
                std::to_string(d.day) + " " + std::to_string(d.hour) + " a.grd\n";
      WriteFile("dated", text);
      GridList g(out, "dated", "temperature", 0);
      int32_t code = CodeOf([&] { g.FindStart(kStart); });
      // The end date lies after all dates of the cases, so the data end with the file and each
      // record gets read.
      while (code == 0 && ended == 0)
        code = CodeOf([&] { g.Next(HourIndex(1999, 12, 31, 24), ended); });
      g.Close();
      return code;
    }
    std::vector<RegressionValues> records;
    // Only the dates matter here; the eleven values stay 0.
    for (const Date& d : dates) records.push_back(RegressionValues{d.year, d.month, d.day, d.hour, {}});
    if (form == Form::TextRegression)
      WriteTextRegression("dated", "jr mo dd hh", records);
    else
      WriteBinaryRegression("dated", records);
    RegressionFile f(out, "dated", "temperature");
    StepDate date;
    int32_t code = CodeOf([&] { f.Open(kStart, date); });
    while (code == 0 && ended == 0) code = CodeOf([&] { f.Next(date, ended); });
    return code;
  }
  std::ostringstream out;
};

// Each case runs through all three readers and must give the same text with its own place. Hour 24
// of 1 January and hour 0 of 2 January are the same moment, so the second of them is not later. A
// year of 95 is completed before the check: the message speaks of 1995.
TEST_F(DatedRecords, DatesOffTheCalendarOrOutOfOrderAreAFaultOfTheirLineOrRecord) {
  struct Case {
    const char* name;
    std::vector<Date> dates;
    int32_t record;  // the faulty one, counted from 1; 0: read without fault
    const char* what;
  };
  const Date start{1995, 1, 1, 24};
  // In the two cases of the search the faulty record stands before the start record, so FindStart
  // or Open must report it rather than pass over it.
  const Case cases[] = {
      {"month 13", {start, {1995, 13, 2, 24}}, 2, "month 13 is outside 1..12"},
      {"day 32", {start, {1995, 1, 32, 24}}, 2, "day 32 is not a day of month 1 of 1995"},
      {"day 0", {start, {1995, 1, 0, 24}}, 2, "day 0 is not a day of month 1 of 1995"},
      {"29 February of a common year", {start, {1995, 2, 29, 24}}, 2,
       "day 29 is not a day of month 2 of 1995"},
      {"31 April, a two-digit year", {start, {95, 4, 31, 24}}, 2,
       "day 31 is not a day of month 4 of 1995"},
      {"hour 25", {start, {1995, 1, 2, 25}}, 2, "hour 25 is outside 0..24"},
      {"hour 99 after a good record", {start, {1995, 1, 2, 24}, {1995, 1, 3, 99}}, 3,
       "hour 99 is outside 0..24"},
      {"hour -1", {start, {1995, 1, 2, -1}}, 2, "hour -1 is outside 0..24"},
      {"the same date twice", {start, {1995, 1, 2, 24}, {1995, 1, 2, 24}}, 3,
       "the record is not later than the one before it"},
      {"hour 24 and then hour 0 of the next day", {start, {1995, 1, 2, 0}}, 2,
       "the record is not later than the one before it"},
      {"a record before the one above it", {start, {1995, 1, 3, 24}, {1995, 1, 2, 24}}, 3,
       "the record is not later than the one before it"},
      {"a year typed wrong", {start, {1959, 1, 2, 24}}, 2,
       "the record is not later than the one before it"},
      {"month 13 in the search", {{1994, 13, 1, 24}, start}, 1, "month 13 is outside 1..12"},
      {"out of order in the search", {{1995, 1, 1, 12}, {1995, 1, 1, 6}, start}, 2,
       "the record is not later than the one before it"},
      {"29 February of a leap year, hours 0 to 24",
       {start, {1996, 2, 28, 24}, {1996, 2, 29, 1}, {1996, 2, 29, 24}, {1996, 3, 1, 1}}, 0, ""},
      {"a two-digit year before four digits", {start, {95, 1, 2, 24}, {1995, 1, 3, 24}}, 0, ""},
  };
  struct Reader {
    Form form;
    const char* name;
    int32_t firstLine;  // of record 1; 0 for binary records
  };
  for (const Reader& r : {Reader{Form::GridList, "grid list", 6},
                          Reader{Form::TextRegression, "text regression file", 2},
                          Reader{Form::BinaryRegression, "binary regression file", 0}})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(r.name) + ": " + c.name);
      const int32_t code = ReadAll(r.form, c.dates);
      // These dates must be read to the end: 29 February exists in 1996, and 95 followed by 1995
      // is in order.
      if (c.record == 0) {
        EXPECT_EQ(code, 0) << out.str();
        continue;
      }
      EXPECT_EQ(code, 49) << out.str();
      const std::string where = r.firstLine == 0 ? "record " + std::to_string(c.record)
                                                 : "line " + std::to_string(r.firstLine + c.record - 1);
      EXPECT_NE(out.str().find("\nerror in dated, " + where + ": " + c.what + "\n"), std::string::npos)
          << out.str();
    }
}
