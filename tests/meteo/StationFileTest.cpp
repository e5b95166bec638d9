/*
 * Drives a StationFile through its life: ReadHeader takes the stations from the header lines,
 * FindStart searches for the start date, and repeated Next calls step through the records until
 * ended becomes 1. The tests write a small station text, run these calls in that order and look at
 * the public table, whose station arrays are read from index 1. Calls that may fail run inside
 * CodeOf, which gives 0 or the failing code: 49 for a file that cannot be opened or a faulty line,
 * 51 for a start date that is not found. The message text is then looked up in the shared stream
 * out.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "CodeOf.h"
#include "MeteoFiles.h"
#include "TempDirTest.h"
#include "meteo/RecordLines.h"
#include "meteo/StationFile.h"

namespace {

// StepDate takes the hour first and the year last, the reverse of the order in a record line: this
// is the record "1995 1 1 24".
constexpr StepDate kStart{24, 1, 1, 1995};  // hour, day, month, year

// Holds what a reader under test writes to: the message stream and the end flag. Both outlive a
// single reader, so a test that runs several cases has to reset them itself.
class StationFileRead : public TempDirTest {
 protected:
  // Writes st.dat anew on each call, so a later reader in the same test replaces the text of an
  // earlier one. columns is the number of extra columns between the four date columns and the
  // first station; limit is the largest magnitude that still counts as a value.
  StationFile Reader(const std::string& text, int32_t columns = 0, float limit = 999) {
    WriteFile("st.dat", text);
    return StationFile(out, "st.dat", "temperature", columns, limit);
  }
  // Header and start record; the failing code or 0.
  int32_t Open(StationFile& f, const StepDate& start = kStart) {
    // Both calls share one CodeOf, so a test that gets 49 tells a header fault from a fault in the
    // search only by the line number in the message.
    return CodeOf([&] {
      f.ReadHeader();
      f.FindStart(start);
    });
  }
  // Passed to each reader for its messages; loops clear it with str("") so that a search cannot
  // hit the message of an earlier case.
  std::ostringstream out;
  // Next sets this to 1 when there is no further step. Loops set it back to 0 before the next
  // case, since a call made once it is 1 is expected to take nothing more.
  int16_t ended = 0;
};

std::string ThreeStations(const std::string& records) {
  return "heading\nYY MM DD HH 512 1033 2100\nYY MM DD HH 1 2 3\nYY MM DD HH 4 5 6\nnames\n" +
         records;
}

TEST_F(StationFileRead, StationsAreTheFiniteNumbersOfLineTwo) {
  struct Case {
    const char* line2;
    int32_t columns;
  };
  // The same three stations are written plainly, with one extra column before them, and with a
  // trailing blank that must not count as a fourth station.
  for (const Case& c : {Case{"YY MM DD HH 512 1033 2100", 0},
                        Case{"YY MM DD HH c 512 1033 2100", 1},
                        Case{"YY MM DD HH 512 1033 2100 ", 0}}) {
    out.str("");
    const std::string free = c.columns == 1 ? "YY MM DD HH c " : "YY MM DD HH ";
    StationFile f = Reader(std::string("h\n") + c.line2 + "\n" + free + "1 2 3\n" + free +
                               "4 5 6\nnames\n",
                           c.columns);
    ASSERT_EQ(CodeOf([&] { f.ReadHeader(); }), 0) << c.line2 << out.str();
    EXPECT_EQ(f.table.count, 3) << c.line2;
    EXPECT_NE(out.str().find(" (3) Stationen \n"), std::string::npos) << out.str();
    EXPECT_EQ(f.table.altitude[1], 512);
    EXPECT_EQ(f.table.altitude[3], 2100);
    EXPECT_EQ(f.table.x[1], 1);
    EXPECT_EQ(f.table.y[3], 6);
  }
}

// An altitude that is not a number would end the station list there and
// leave the stations after it out of the run without a word.
TEST_F(StationFileRead, AnAltitudeThatIsNotAFiniteNumberIsAFaultOfLineTwo) {
  struct Case {
    const char* altitudes;
    int32_t station;
  };
  // A word must be a number as a whole: "520m" and "1e3x" only begin like one. "inf" and the start
  // of "Info" would pass a C number parse as infinity, so seven good altitudes followed by "Info"
  // must give a fault at station 8 and not a list of seven.
  for (const Case& c : {Case{"352 405 nan 760 890 1010 930", 3},
                        Case{"352 405 520m 760 890 1010 930", 3},
                        Case{"x 405 520 760 890 1010 930", 1},
                        Case{"352 405 520 760 890 1010 inf", 7},
                        Case{"352 405 520 760 890 1010 930 Info", 8},
                        Case{"352 1e3x 520", 2}}) {
    out.str("");
    const std::string free = "YY MM DD HH ";
    StationFile f = Reader("h\n" + free + c.altitudes + "\n" + free + "1 2 3 4 5 6 7 8\n" + free +
                           "1 2 3 4 5 6 7 8\nnames\n");
    EXPECT_EQ(CodeOf([&] { f.ReadHeader(); }), 49) << c.altitudes;
    EXPECT_NE(out.str().find("\nerror in st.dat, line 2: altitude of station " +
                             std::to_string(c.station) + " is not a finite number\n"),
              std::string::npos)
        << out.str();
  }
}

TEST_F(StationFileRead, ValuesOutsideTheLimitAndNaNAreMissing) {
  // The limit of 999 is itself still valid on both sides, so 999 and -999 are kept, while 1000 and
  // nan both become -1000, the value that stands for missing here.
  const std::string values = " 1000 -1000 nan 999 -999";
  StationFile f = Reader(
      "h\nYY MM DD HH 1 2 3 4 5\nYY MM DD HH 1 2 3 4 5\nYY MM DD HH 1 2 3 4 5\nnames\n"
      "1995 1 1 24" + values + "\n1995 1 2 24" + values + "\n");
  ASSERT_EQ(Open(f), 0) << out.str();
  const std::vector<double> expected{-1000, -1000, -1000, 999, -999};
  // The same values stand in both records because the first is read by the start search and the
  // second by Next; both ways must mark the same values as missing.
  for (int32_t record = 1; record <= 2; ++record) {
    for (size_t s = 1; s <= 5; ++s)
      EXPECT_EQ(f.table.values[s], expected[s - 1]) << "record " << record << " station " << s;
    // The call after the second record finds no more data and must leave the table on that record,
    // hence day 2 below.
    f.Next(HourIndex(1995, 12, 31, 24), ended);
  }
  EXPECT_EQ(f.table.date.day, 2);
}

TEST_F(StationFileRead, AMissingStartDateEndsWith51) {
  // The first record is hour 2, one hour after the start asked for, so none can match and the
  // search runs to the end of the file.
  StationFile f = Reader(ThreeStations("2000 1 1 2 1 2 3\n2000 1 1 3 1 2 3\n"));
  EXPECT_EQ(Open(f, StepDate{1, 1, 1, 2000}), 51);
  EXPECT_NE(out.str().find("\nfile st.dat dosnt contain date 1.1.2000, hour 1(feof)!\n"),
            std::string::npos)
      << out.str();
}

// Hourly records of 100 stations from 1.1.2000 hour 1, values that a float
// keeps exactly only by chance.
std::string HourlyHundredStations(int32_t records) {
  StationFileText f;
  for (int32_t s = 1; s <= 100; ++s) {
    f.altitude.push_back(s);
    f.x.push_back(s);
    f.y.push_back(s);
  }
  // Hours run from 1 to 24 and carry into day and month, but not into the year, so the count must
  // stay within the year 2000. The 1500 records used below end on 3 March, hour 12: 744 hours of
  // January, 696 of February and 60 more.
  int64_t day = 1, month = 1, hour = 1;
  for (int32_t r = 0; r < records; ++r) {
    std::vector<double> v;
    // Rounded to two decimals, such as 1.13 for the first record of station 1, so most values have
    // no exact binary form and a difference in parsing shows.
    for (int32_t s = 1; s <= 100; ++s) v.push_back(std::round((r * 0.37 + s * 1.13) * 100) / 100);
    f.Add(2000, month, day, hour, v);
    if (++hour > 24) {
      hour = 1;
      if (++day > DaysInMonth(month, 2000)) {
        day = 1;
        ++month;
      }
    }
  }
  return f.Text();
}

// Walks the reader and a simple line-by-line parse of the same text in step, so that an error
// where the table is refilled shows up as a wrong record or a wrong count.
TEST_F(StationFileRead, HundredStationsFill601RecordsAtATimeAndMatchAPlainParse) {
  const std::string text = HourlyHundredStations(1500);
  StationFile f = Reader(text);
  ASSERT_EQ(Open(f, StepDate{1, 1, 1, 2000}), 0) << out.str();
  EXPECT_EQ(f.table.capacity, 601);
  std::istringstream plain(text);
  std::string line;
  // Skips the five header lines, so that the next line read is the start record the reader already
  // stands on.
  for (int k = 0; k < 5; ++k) std::getline(plain, line);
  int32_t seen = 0;
  std::vector<int64_t> capacities;
  while (ended == 0) {
    // Fails if the reader delivers more records than the text has; the count of 1500 after the
    // loop catches the opposite case.
    ASSERT_TRUE(std::getline(plain, line));
    ++seen;
    long y = 0, m = 0, d = 0, h = 0;
    int used = 0;
    // %n stores how many characters the date took and does not count as a conversion, so the
    // result is 4 and the values begin at that offset.
    ASSERT_EQ(std::sscanf(line.c_str(), "%ld %ld %ld %ld%n", &y, &m, &d, &h, &used), 4);
    EXPECT_EQ(f.table.date.hour, h);
    EXPECT_EQ(f.table.date.day, d);
    const char* p = line.c_str() + used;
    for (size_t s = 1; s <= 100; ++s) {
      int n = 0;
      // Parsed as float and only then widened, because the table is expected to hold float
      // precision in its doubles.
      float v = 0;
      std::sscanf(p, "%f%n", &v, &n);
      const double expected = v;
      p += n;
      ASSERT_EQ(f.table.values[s], expected) << "record " << seen << " station " << s;
    }
    const int64_t position = f.table.position;
    // The end lies beyond the last record, so it is the end of the data that stops the loop, not
    // the date.
    f.Next(HourIndex(2001, 1, 1, 0), ended);
    // Position 2 after a step that did not start from position 1 means the step took the first
    // record of a newly filled table. The start record is not part of a filling, so the other 1499
    // records make 601 + 601 + 297.
    if (f.table.position == 2 && position != 1) capacities.push_back(f.table.capacity);
  }
  EXPECT_EQ(seen, 1500);
  EXPECT_EQ(capacities, (std::vector<int64_t>{601, 601, 297}));
}

TEST_F(StationFileRead, ARecordGivesTheSameValuesAsStartRecordAndAsALaterOne) {
  // Values a double parse keeps apart from a float one: a run that starts on
  // the record must see what a run stepping through it sees.
  const std::string records = "1995 1 1 24 0.1 -3.3333333 1013.7\n1995 1 2 24 0.1 -3.3333333 1013.7\n"
                              "1995 1 3 24 7 8 9\n";
  StationFile stepped = Reader(ThreeStations(records));
  ASSERT_EQ(Open(stepped), 0) << out.str();
  stepped.Next(HourIndex(1995, 1, 3, 24), ended);
  ASSERT_EQ(ended, 0);
  // A copy, taken on the record of 2 January, the same record on which the second reader starts
  // directly.
  const std::vector<double> later = stepped.table.values;
  StationFile started = Reader(ThreeStations(records));
  ASSERT_EQ(Open(started, StepDate{24, 2, 1, 1995}), 0) << out.str();
  for (size_t s = 1; s <= 3; ++s) {
    EXPECT_EQ(started.table.values[s], later[s]) << "station " << s;
    // A round trip through float must change nothing, which shows that the value was stored at
    // float precision and not only that both readers agree.
    EXPECT_EQ(started.table.values[s], static_cast<double>(static_cast<float>(later[s])));
  }
  // 0.1f widened is about 0.1000000015 and differs from the double 0.1, so a reader that parsed as
  // double would fail here.
  EXPECT_EQ(started.table.values[1], static_cast<double>(0.1f));
}

TEST_F(StationFileRead, TheEndDateIsInclusiveAndYearsBelow100CountFrom1900) {
  StationFile f = Reader(ThreeStations("95 1 1 24 1 2 3\n95 1 2 24 1 2 3\n95 1 3 24 1 2 3\n"));
  ASSERT_EQ(Open(f), 0) << out.str();
  const int64_t end = HourIndex(1995, 1, 2, 24);
  // The record dated exactly at the end is still a step; only the next call ends the run, and it
  // leaves the date on 2 January although a record for 3 January follows.
  f.Next(end, ended);
  EXPECT_EQ(ended, 0);
  EXPECT_EQ(f.table.date.year, 1995);
  EXPECT_EQ(f.table.date.day, 2);
  f.Next(end, ended);
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(f.table.date.day, 2);
}

// A record dated after the end date is no step: with the end between two
// records, or a closing record far in the future, the data end before it.
TEST_F(StationFileRead, ARecordAfterTheEndDateIsNotTaken) {
  struct Case {
    const char* what;
    StepDate end;  // hour, day, month, year
    int64_t lastDay;
  };
  // In the first case the end is hour 12 of 2 January and the second record is hour 24, so only
  // the start record counts. In the other two that record is taken and the one of the year 99999
  // is refused.
  for (const Case& c : {Case{"end between records", {12, 2, 1, 1995}, 1},
                        Case{"closing record after the end", {24, 31, 12, 1995}, 2},
                        Case{"end at a record", {24, 2, 1, 1995}, 2}}) {
    SCOPED_TRACE(c.what);
    StationFile f = Reader(ThreeStations("1995 1 1 24 1 2 3\n1995 1 2 24 4 5 6\n"
                                         "99999 12 31 24 7 8 9\n"));
    ASSERT_EQ(Open(f), 0) << out.str();
    ended = 0;
    // The bound on the steps lets a reader that never sets ended fail the test instead of looping
    // forever.
    for (int step = 0; step < 3 && ended == 0; ++step) f.Next(HourIndex(c.end), ended);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(f.table.date.year, 1995);
    EXPECT_EQ(f.table.date.day, c.lastDay);
    // A refused record must not leave its values behind: the table still shows the last record
    // taken, 1 for the first day or 4 for the second.
    EXPECT_EQ(f.table.values[1], c.lastDay == 1 ? 1.0 : 4.0);
  }
  // Hour 0 of the first of a month is the end date at hour 24 of the last
  // day before it, though it orders after it: that record is still a step.
  StationFile f = Reader(ThreeStations("1996 2 28 0 1 2 3\n1996 2 29 0 1 2 3\n"
                                       "1996 3 1 0 4 5 6\n1996 3 2 0 7 8 9\n"));
  ASSERT_EQ(Open(f, StepDate{0, 28, 2, 1996}), 0) << out.str();
  ended = 0;
  const int64_t end = HourIndex(1996, 2, 29, 24);
  // The steps go to 29 February hour 0 and to 1 March hour 0, which is the end; the third call
  // meets 2 March and ends the run.
  for (int step = 0; step < 4 && ended == 0; ++step) f.Next(end, ended);
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(f.table.date.month, 3);
  EXPECT_EQ(f.table.date.day, 1);
  EXPECT_EQ(f.table.values[1], 4.0);
}

// The read-ahead stops at the end's record: a run of a month does not
// parse years of records, and what follows its end cannot fail it.
TEST_F(StationFileRead, NoRecordAfterTheEndIsRead) {
  StationFile f =
      Reader(ThreeStations("1995 1 1 24 1 2 3\n1995 1 2 24 4 5 6\n"
                           "1995 1 3 24 1 abc 3\n1995 1 4 24 7 8 9\n"));
  ASSERT_EQ(Open(f), 0) << out.str();
  const int64_t end = HourIndex(1995, 1, 2, 24);
  ASSERT_EQ(CodeOf([&] { f.Next(end, ended); }), 0) << out.str();
  EXPECT_EQ(ended, 0);
  EXPECT_EQ(f.table.date.day, 2);
  EXPECT_EQ(f.table.values[3], 6.0);
  // Only one record lies between the start record and the end, so the table is filled with just
  // that one.
  EXPECT_EQ(f.table.capacity, 1);
  ASSERT_EQ(CodeOf([&] { f.Next(end, ended); }), 0) << out.str();
  EXPECT_EQ(ended, 1);
  // Without an end before it the broken record is a fault, as ever.
  ended = 0;
  StationFile whole =
      Reader(ThreeStations("1995 1 1 24 1 2 3\n1995 1 2 24 4 5 6\n"
                           "1995 1 3 24 1 abc 3\n"));
  ASSERT_EQ(Open(whole), 0) << out.str();
  // With the end moved to 3 January the broken record belongs to the run and its fault has to come
  // out.
  EXPECT_EQ(CodeOf([&] { whole.Next(HourIndex(1995, 1, 3, 24), ended); }), 49);
}

TEST_F(StationFileRead, EqualValidValuesRaiseTheFlag) {
  struct Case {
    const char* record;
    int16_t flag;
  };
  // Missing values take no part in the comparison: 3.5, 3.5 and a missing one count as equal, 3.5
  // and 3.6 do not, and a record with no valid value at all also raises the flag.
  for (const Case& c : {Case{"1995 1 2 24 3.5 3.5 -5000", 1}, Case{"1995 1 2 24 3.5 3.6 -5000", 0},
                        Case{"1995 1 2 24 -5000 -5000 -5000", 1}}) {
    StationFile f = Reader(ThreeStations(std::string("1995 1 1 24 1 2 3\n") + c.record + "\n"));
    ASSERT_EQ(Open(f), 0);
    // The start record holds 1, 2 and 3, so the flag is known to be down before the step that may
    // raise it.
    EXPECT_EQ(f.table.allValuesEqual, 0);
    f.Next(HourIndex(1995, 12, 31, 24), ended);
    EXPECT_EQ(f.table.allValuesEqual, c.flag) << c.record;
  }
}

// Every line stands on its own: a fault names the file and its line.
TEST_F(StationFileRead, ABrokenLineIsAFaultOfThatLine) {
  struct Case {
    const char* name;
    std::string text;
    int32_t line;
  };
  const std::string head = "h\nYY MM DD HH 512 1033 2100\n";
  const std::string start = "1995 1 1 24 1 2 3\n";
  for (const Case& c : {
           Case{"too few values", ThreeStations(start + "1995 1 2 24 1 2\n1995 1 3 24 1 2 3\n"), 7},
           Case{"a value no number", ThreeStations(start + "1995 1 2 24 1 abc 3\n"), 7},
           Case{"a value half a number", ThreeStations(start + "1995 1 2 24 1 2.5.1 3\n"), 7},
           Case{"a date no whole number", ThreeStations(start + "1995 1.5 2 24 1 2 3\n"), 7},
           Case{"a month below 1", ThreeStations(start + "1995 0 2 24 1 2 3\n"), 7},
           Case{"a month below 1 in the search", ThreeStations("1995 -1 1 24 1 2 3\n" + start), 6},
           Case{"a short start record", ThreeStations("1995 1 1 24 1 2\n"), 6},
           Case{"a short x line", head + "YY MM DD HH 1 2\nYY MM DD HH 4 5 6\nnames\n" + start, 3},
           Case{"an x no number", head + "YY MM DD HH 1 2 Info\nYY MM DD HH 4 5 6\nnames\n" + start,
                3},
           Case{"a short y line", head + "YY MM DD HH 1 2 3\nYY MM DD HH 4\nnames\n" + start, 4},
           Case{"no y line", head + "YY MM DD HH 1 2 3\n", 4},
           Case{"a blank record line", ThreeStations(start + "\n1995 1 3 24 1 2 3\n"), 7},
       }) {
    out.str("");
    ended = 0;
    StationFile f = Reader(c.text);
    int32_t code = Open(f);
    // Faults in the header or the start record show in Open; those in later records show only when
    // a step is taken.
    if (code == 0) code = CodeOf([&] { f.Next(HourIndex(1995, 12, 31, 24), ended); });
    EXPECT_EQ(code, 49) << c.name << "\n" << out.str();
    EXPECT_NE(out.str().find("\nerror in st.dat, line " + std::to_string(c.line) + ": "),
              std::string::npos)
        << c.name << "\n" << out.str();
  }
}

// A record dated off the calendar or not after the one before it would run
// the time wrong; the search for the start checks the records it passes.
TEST_F(StationFileRead, DatesOffTheCalendarOrOutOfOrderAreAFaultOfTheirLine) {
  struct Case {
    const char* name;
    std::string records;  // from line 6
    int32_t line;         // 0: read without fault
    const char* what;
  };
  const std::string start = "1995 1 1 24 1 2 3\n";
  // Dates are compared as moments: 1 January hour 24 and 2 January hour 0 are the same one, so the
  // second is not later. Two-digit years are completed first, as the message for "95 4 31" names
  // 1995 and "95 1 2" may stand between four-digit years.
  const Case cases[] = {
      {"month 13", start + "1995 13 2 24 1 2 3\n", 7, "month 13 is outside 1..12"},
      {"day 32", start + "1995 1 32 24 1 2 3\n", 7, "day 32 is not a day of month 1 of 1995"},
      {"day 0", start + "1995 1 0 24 1 2 3\n", 7, "day 0 is not a day of month 1 of 1995"},
      {"29 February of a common year", start + "1995 2 29 24 1 2 3\n", 7,
       "day 29 is not a day of month 2 of 1995"},
      {"31 April, a two-digit year", start + "95 4 31 24 1 2 3\n", 7,
       "day 31 is not a day of month 4 of 1995"},
      {"hour 25", start + "1995 1 2 25 1 2 3\n", 7, "hour 25 is outside 0..24"},
      {"hour 99", start + "1995 1 2 24 1 2 3\n1995 1 3 99 1 2 3\n", 8,
       "hour 99 is outside 0..24"},
      {"hour -1", start + "1995 1 2 -1 1 2 3\n", 7, "hour -1 is outside 0..24"},
      {"the same date twice", start + "1995 1 2 24 1 2 3\n1995 1 2 24 1 2 3\n", 8,
       "the record is not later than the one before it"},
      {"hour 24 and then hour 0 of the next day", start + "1995 1 2 0 1 2 3\n", 7,
       "the record is not later than the one before it"},
      {"a record before the one above it", start + "1995 1 3 24 1 2 3\n1995 1 2 24 1 2 3\n", 8,
       "the record is not later than the one before it"},
      {"a year typed wrong", start + "1959 1 2 24 1 2 3\n", 7,
       "the record is not later than the one before it"},
      {"month 13 in the search", "1994 13 1 24 1 2 3\n" + start, 6, "month 13 is outside 1..12"},
      {"out of order in the search", "1995 1 1 12 1 2 3\n1995 1 1 6 1 2 3\n" + start, 7,
       "the record is not later than the one before it"},
      {"29 February of a leap year, hours 0 to 24", "1996 2 28 24 1 2 3\n1996 2 29 1 1 2 3\n"
       "1996 2 29 24 1 2 3\n1996 3 1 1 1 2 3\n", 0, ""},
      {"a two-digit year before four digits", start + "95 1 2 24 1 2 3\n1995 1 3 24 1 2 3\n",
       0, ""},
  };
  for (const Case& c : cases) {
    out.str("");
    ended = 0;
    StationFile f = Reader(ThreeStations(c.records));
    // rfind from position 0 tests for a prefix; the one case whose records begin in 1996 starts at
    // its own first record, 28 February hour 24.
    const StepDate startDate = c.records.rfind("1996", 0) == 0 ? StepDate{24, 28, 2, 1996} : kStart;
    int32_t code = Open(f, startDate);
    for (int k = 0; k < 2 && code == 0; ++k)
      code = CodeOf([&] { f.Next(HourIndex(1996, 12, 31, 24), ended); });
    if (c.line == 0) {
      EXPECT_EQ(code, 0) << c.name << "\n" << out.str();
      EXPECT_EQ(ended, 0) << c.name;
      continue;
    }
    EXPECT_EQ(code, 49) << c.name << "\n" << out.str();
    EXPECT_NE(out.str().find("\nerror in st.dat, line " + std::to_string(c.line) + ": " + c.what +
                             "\n"),
              std::string::npos)
        << c.name << "\n" << out.str();
  }
}

TEST_F(StationFileRead, ADateZeroEndsTheDataWhateverFollows) {
  // Three zeros are enough, without an hour or values. Neither text that is no number nor a
  // complete, well-dated record after them may be read as data or give a fault.
  for (const std::string& after : {std::string("0 0 0\n"), std::string("0 0 0 x y\n% garbage\n"),
                                   std::string("0 0 0 24 1 2 3\n1995 1 3 24 1 2 3\n")}) {
    ended = 0;
    StationFile f = Reader(ThreeStations("1995 1 1 24 1 2 3\n1995 1 2 24 4 5 6\n" + after));
    ASSERT_EQ(Open(f), 0) << out.str();
    f.Next(HourIndex(1995, 12, 31, 24), ended);
    EXPECT_EQ(f.table.values[3], 6);
    ASSERT_EQ(CodeOf([&] { f.Next(HourIndex(1995, 12, 31, 24), ended); }), 0) << after;
    EXPECT_EQ(ended, 1) << after;
    EXPECT_EQ(f.table.date.day, 2);
    f.Next(HourIndex(1995, 12, 31, 24), ended);  // nothing more once ended
    EXPECT_EQ(f.table.date.day, 2);
  }
}

TEST_F(StationFileRead, ALongLineIsSkippedWholeAndALastLineNeedsNoLineEnd) {
  // Far longer than a usual record line. The 7 and 8 after it on the second record must be dropped
  // with the rest of the line and not be taken as the start of another record.
  const std::string tail(20000, 'z');
  StationFile f = Reader(ThreeStations("1995 1 1 24 1 2 3 " + tail + "\n1995 1 2 24 4 5 6 " +
                                       tail + " 7 8\n1995 1 3 24 7 8 9"));
  ASSERT_EQ(Open(f), 0) << out.str();
  f.Next(HourIndex(1995, 12, 31, 24), ended);
  EXPECT_EQ(f.table.date.day, 2);
  EXPECT_EQ(f.table.values[1], 4);
  f.Next(HourIndex(1995, 12, 31, 24), ended);
  EXPECT_EQ(ended, 0);
  EXPECT_EQ(f.table.date.day, 3);
  EXPECT_EQ(f.table.values[3], 9);
  f.Next(HourIndex(1995, 12, 31, 24), ended);
  EXPECT_EQ(ended, 1);
}

// Lines are read up to a bound, so a huge line, a file with no line end
// at all or a device costs no more memory than the bound: a line beyond it
// is a fault of that line; a line at the bound is read.
TEST_F(StationFileRead, ALineBeyondTheBoundIsAFaultOfThatLine) {
  const size_t bound = RecordLines::kLineLimit;
  const std::string start = "1995 1 1 24 1 2 3";
  // Fills the line with a blank and then z up to exactly length characters, the line end not
  // counted. length must exceed that of the text, as resize would otherwise cut it off.
  const auto padded = [](std::string line, size_t length) {
    line += ' ';
    line.resize(length, 'z');
    return line + "\n";
  };
  struct Case {
    const char* name;
    std::string text;
    int32_t line;  // 0: read
  };
  const std::string message = ": the line is longer than " + std::to_string(bound) + " characters\n";
  // Cases at the bound and one character beyond it fix the exact edge, for heading, altitudes,
  // start record and later records alike, since each is read at a different stage.
  for (const Case& c : {
           Case{"a heading line at the bound", padded("h", bound) +
                "YY MM DD HH 512 1033 2100\nYY MM DD HH 1 2 3\nYY MM DD HH 4 5 6\nnames\n" +
                start + "\n1995 1 2 24 4 5 6\n", 0},
           Case{"a record at the bound", ThreeStations(start + "\n" + padded("1995 1 2 24 4 5 6", bound)), 0},
           Case{"a heading line beyond it", padded("h", bound + 1), 1},
           Case{"the altitudes beyond it", "h\n" + padded("YY MM DD HH 512 1033 2100", bound + 1), 2},
           Case{"the start record beyond it", ThreeStations(padded(start, bound + 1)), 6},
           Case{"a later record beyond it",
                ThreeStations(start + "\n" + padded("1995 1 2 24 4 5 6", bound + 1)), 7},
           Case{"no line end at all", std::string(3 * bound, '7'), 1},
       }) {
    out.str("");
    ended = 0;
    StationFile f = Reader(c.text);
    int32_t code = Open(f);
    if (code == 0) code = CodeOf([&] { f.Next(HourIndex(1995, 12, 31, 24), ended); });
    if (c.line == 0) {
      // The output is cut to 500 characters because a message could otherwise carry a very long
      // line into the test log.
      EXPECT_EQ(code, 0) << c.name << "\n" << out.str().substr(0, 500);
      EXPECT_EQ(f.table.date.day, 2) << c.name;
      EXPECT_EQ(f.table.values[3], 6) << c.name;
      continue;
    }
    EXPECT_EQ(code, 49) << c.name;
    EXPECT_NE(out.str().find("\nerror in st.dat, line " + std::to_string(c.line) + message),
              std::string::npos)
        << c.name << "\n" << out.str().substr(0, 500);
  }
  // a device that never ends a line
  StationFile zero(out, "/dev/zero", "temperature", 0, 999);
  out.str("");
  EXPECT_EQ(CodeOf([&] { zero.ReadHeader(); }), 49);
  EXPECT_NE(out.str().find("\nerror in /dev/zero, line 1" + message), std::string::npos);
}

TEST_F(StationFileRead, AFileThatCannotBeOpenedEndsWith49) {
  // The reader is built outside CodeOf, so a missing file must not fail there; the fault is
  // expected from ReadHeader, with the system's own error text in the message.
  StationFile f(out, "absent.dat", "temperature", 0, 999);
  EXPECT_EQ(CodeOf([&] { f.ReadHeader(); }), 49);
  EXPECT_NE(out.str().find("\nerror opening absent.dat: No such file or directory\n"), std::string::npos);
}

}  // namespace
