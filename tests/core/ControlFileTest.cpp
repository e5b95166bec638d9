/*
 * Checks how a control file is read: a section is looked up by name, then values are taken one
 * after another from the lines below it, and the rest of each value's line is left in Line1. A
 * test writes its text to run.cntrl, opens it through the fixture's probe and compares values,
 * messages and the code thrown as ErrorCode. Reads share one stream, so they must follow
 * FindSection and come in the order of the file. Messages gather in the probe, so an exact
 * comparison needs a new probe or ClearMessages first.
 */
#include <gtest/gtest.h>

#include "ControlFileBuilder.h"
#include "ProbeObject.h"
#include "SnowSectionValues.h"
#include "TempDirTest.h"

namespace {

class ControlFile : public TempDirTest {
 protected:
  // A probe named "snow_model" reading the given control-file text.
  ProbeObject& Open(const std::string& text) {
    WriteFile("run.cntrl", text);
    // Assigning destroys the probe of an earlier Open, so a reference returned before is dead
    // after this line. The new probe starts without messages, which the exact comparisons rely on.
    probe = std::make_unique<ProbeObject>("run.cntrl", "snow_model");
    probe->OpenControlFile(28);
    return *probe;
  }
  void TearDown() override {
    // The pointer is null when a test never called Open or reset the probe itself. A test that
    // closes its last probe in a loop gets a second close here, so closing twice must stay
    // harmless.
    if (probe) probe->CloseControlFile(11);
    TempDirTest::TearDown();
  }
  // Returns the value of a thrown ErrorCode, or 0 when f ends normally. Exceptions of other types
  // are not caught here and fail the test.
  template <typename F>
  static int32_t CodeOf(F&& f) {
    try {
      f();
    } catch (const ErrorCode& e) {
      return e.value;
    }
    return 0;
  }
  std::unique_ptr<ProbeObject> probe;
};

TEST_F(ControlFile, SectionIsFoundOnlyAsFirstWordAndValuesFollowOnTheNextLine) {
  auto& o = Open(
      "some text [snow_model] inside a line\n"
      "\n"
      "[snow_model]  comment on the section line\n"
      "   \n"
      "  1   module switch\n"
      "60  interval\n");
  ASSERT_TRUE(o.FindSection("[snow_model]", true));
  int32_t sw = -1;
  float interval = 0;
  o.ReadValue(o.ControlFile(), sw, "flow control parameter for ", o.Line1());
  EXPECT_EQ(sw, 1);
  // Line1 starts at the character right after the value, so the blanks and the line end are kept.
  EXPECT_EQ(o.Line1(), "   module switch\n");
  o.ReadValue(o.ControlFile(), interval, "time interval for ", o.Line1());
  EXPECT_EQ(interval, 60);
}

TEST_F(ControlFile, MissingSectionThrows17OrAnswersFalseAndStartsAgainNextTime) {
  auto& o = Open("[a]\n1 x\n[b]\n2 y\n");
  EXPECT_FALSE(o.FindSection("[c]", false));
  EXPECT_TRUE(std::feof(o.ControlFile()));
  // The failed search left the stream at its end, yet [a] on the first line is found: the next
  // search starts from the top.
  EXPECT_TRUE(o.FindSection("[a]", false));
  EXPECT_EQ(CodeOf([&] { o.FindSection("[snow_model]", true); }), 17);
  // the message as it was, then where the section was looked for
  EXPECT_EQ(o.Messages(),
            "error in control file, [snow_model](EOF)not found!\n"
            "the section [snow_model] was looked for in run.cntrl to its end (line 4) and is not "
            "there: add the section, its name spelt [snow_model] as the first word of a line\n");
}

// A near miss of the name is named with its line; a name on the last line
// with nothing after it is named as such.
TEST_F(ControlFile, AMissingSectionNamesTheNearestNameAndItsLine) {
  struct Case {
    const char* text;
    const char* name;
    const char* said;
  };
  // One letter too many and a different case both count as near misses. [routing] is too far from
  // the name, so the advice is to add the section instead.
  const Case cases[] = {
      {"[a]\n1\n[snow_modell]\n2\n", "[snow_model]",
       "looked for in run.cntrl to its end (line 4) and is not there: line 3 has [snow_modell]; "
       "write the section's name as [snow_model]\n"},
      {"[Snow_model]\n2\n", "[snow_model]", "line 1 has [Snow_model];"},
      {"[a]\n1\n[snow_model]", "[snow_model]", "line 3 has it with no value line after it\n"},
      {"[a]\n1\n[routing]\n", "[snow_model]", "add the section, its name spelt [snow_model]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto& o = Open(c.text);
    EXPECT_EQ(CodeOf([&] { o.FindSection(c.name, true); }), 17);
    EXPECT_NE(o.Messages().find(c.said), std::string::npos) << o.Messages();
    // Closed before the next Open writes run.cntrl again and replaces the probe.
    o.CloseControlFile(11);
  }
}

TEST_F(ControlFile, SectionOnTheLastLineWithoutLineEndCountsAsNotFound) {
  auto& o = Open("[a]\n1\n[snow_model]");
  // The name matches, but no line end follows it, so no value line can come after. The answer is
  // the same false as for a name that does not occur.
  EXPECT_FALSE(o.FindSection("[snow_model]", false));
}

TEST_F(ControlFile, UnreadableValuePrintsTheDiagnosticBlockAndThrows17) {
  auto& o = Open("[snow_model]\nabc  switch\n");
  o.FindSection("[snow_model]", true);
  int32_t v = 0;
  EXPECT_EQ(CodeOf([&] { o.ReadValue(o.ControlFile(), v, "flow control parameter for ", o.Line1()); }),
            17);
  const std::string m = o.Messages();
  // Status 0 means that the %d conversion matched nothing; a read at the end of the file reports
  // -1 instead.
  EXPECT_NE(m.find("--> In .\n Status of read statement: 0\n     Format of input read: %d\n"),
            std::string::npos)
      << m;
  // Only the word that could not be converted is shown, without the comment behind it.
  EXPECT_NE(m.find("  Next line in Talvo control file: \nabc\n\n\n"), std::string::npos) << m;
  EXPECT_NE(m.find("&val: "), std::string::npos);
  const std::string last =
      "error in control file, flow control parameter for snow_modelnot found!\n"
      "(reading stopped in section [snow_model], value 1, line 2 of run.cntrl)\n";
  // Without this guard a message shorter than the expected end would make the unsigned subtraction
  // below wrap, and substr would throw.
  ASSERT_GE(m.size(), last.size());
  EXPECT_EQ(m.substr(m.size() - last.size()), last);
}

// A value line missing from the middle of a section, or one too many, shifts
// every value after it; the reading then fails on a later line, and the
// message says in which section, at which of its values and on which line
// of the file it stood.
TEST_F(ControlFile, UnreadableValueNamesTheSectionItsValueAndTheLine) {
  struct Case {
    const char* what;
    const char* values;  // the lines of [snow_model] after its name
    const char* failing;  // the label of the value that could not be read
    const char* position;
  };
  const Case cases[] = {
      {"missing line", "1\n1440\n0.5\n0.0\nsnow.grd\n10\n", "CWH for ",
       "in section [snow_model], value 5, line 9 of run.cntrl"},
      {"extra line", "1\n1440\n0.5\n0.0\n0.7\n0.1\nsnow.grd\n10\n", "Writegrid for ",
       "in section [snow_model], value 7, line 11 of run.cntrl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto& o = Open(std::string("[coordinates]\n51.0\n\n[snow_model]\n") + c.values +
                   "\n[routing_model]\n0\n");
    // A section found earlier must not count: the position reported below belongs to the section
    // found last, and its values are numbered from 1 again.
    o.FindSection("[coordinates]", true);
    o.FindSection("[snow_model]", true);
    SnowSectionValues values;
    const int32_t error = CodeOf([&] { values.Read(o); });
    EXPECT_EQ(error, 17);
    const std::string m = o.Messages();
    const std::string last = std::string("error in control file, ") + c.failing +
                             "snow_modelnot found!\n(reading stopped " + c.position + ")\n";
    ASSERT_GE(m.size(), last.size()) << m;
    EXPECT_EQ(m.substr(m.size() - last.size()), last);
    // the reading goes on where it stood: the value that follows is read
    std::string next;
    // The word that failed, snow.grd, is used up and not offered again, so this read gets the 10
    // from the line after it.
    o.ReadValue(o.ControlFile(), next, "next for ", o.Line1());
    EXPECT_EQ(next, "10");
    probe->CloseControlFile(11);
    // Leaves nothing for TearDown to close after the last case.
    probe.reset();
  }
}

// A value read before any section was found has no section position to name.
TEST_F(ControlFile, UnreadableValueOutsideASectionNamesNoPosition) {
  auto& o = Open("abc\n");
  int32_t v = 0;
  EXPECT_EQ(CodeOf([&] { o.ReadValue(o.ControlFile(), v, "x for ", o.Line1()); }), 17);
  EXPECT_EQ(o.Messages().find("reading stopped"), std::string::npos) << o.Messages();
}

TEST_F(ControlFile, ValueAtTheEndOfTheFileReportsEof) {
  // The line end after the name makes the section count as found, although nothing follows; the
  // failure comes only with the first read.
  auto& o = Open("[snow_model]\n");
  o.FindSection("[snow_model]", true);
  double v = 0;
  EXPECT_EQ(CodeOf([&] { o.ReadValue(o.ControlFile(), v, "x for ", o.Line1()); }), 17);
  EXPECT_NE(o.Messages().find(" Status of read statement: -1\n"), std::string::npos);
}

TEST_F(ControlFile, CommentEndsAValueAndAnOverlongCommentNeverLeaksIntoTheNextValue) {
  const std::string longComment(3000, 'x');
  auto& o = Open("[s]\n1440#min\n5 " + longComment + " 77\n6 next\n");
  o.FindSection("[s]", true);
  float minutes = 0;
  int32_t a = 0, b = 0;
  o.ReadValue(o.ControlFile(), minutes, "m for ", o.Line1());
  EXPECT_EQ(minutes, 1440);
  // The comment mark ends the number without a blank before it and stays at the head of Line1.
  EXPECT_EQ(o.Line1(), "#min\n");
  o.ReadValue(o.ControlFile(), a, "a for ", o.Line1());
  // The rest of this line is 3005 characters long. Line1 keeps the first 1199 and the others are
  // dropped; if they stayed in the stream, the read of b would meet the x's instead of the 6.
  EXPECT_EQ(o.Line1().size(), 1199u);
  o.ReadValue(o.ControlFile(), b, "b for ", o.Line1());
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, 6);
}

TEST_F(ControlFile, SectionSearchSkipsOverlongLinesWhole) {
  auto& o = Open("[a] " + std::string(2500, 'y') + " [target]\n[target]\n3\n");
  ASSERT_TRUE(o.FindSection("[target]", true));
  int32_t v = 0;
  o.ReadValue(o.ControlFile(), v, "v for ", o.Line1());
  EXPECT_EQ(v, 3);
}

TEST_F(ControlFile, TextValuesAreWordsOfAtMost1200Characters) {
  // The second word is one character over the limit, so it is refused as a whole and not cut to
  // 1200.
  auto& o = Open("[s]\nzones.asc  zone grid\n" + std::string(1201, 'z') + "\n");
  o.FindSection("[s]", true);
  std::string name;
  o.ReadValue(o.ControlFile(), name, "zone grid for ", o.Line1());
  EXPECT_EQ(name, "zones.asc");
  EXPECT_EQ(CodeOf([&] { o.ReadValue(o.ControlFile(), name, "grid for ", o.Line1()); }), 17);
  EXPECT_NE(o.Messages().find("longer than 1200 characters"), std::string::npos);
}

TEST_F(ControlFile, SecondValueOfAPairMayComeFromTheNextLine) {
  auto& o = Open("[s]\nzones.asc 0 comment\nlanduse.asc\n4 rest\nsoil.asc\nsoils\n");
  o.FindSection("[s]", true);
  std::string name;
  int32_t code = -1;
  // The result is the number of values read. Both stand on one line here; in the next pair the
  // code is on the line below the name.
  EXPECT_EQ(o.ReadTwoValues(o.ControlFile(), name, code, "zone grid for ", o.Line1()), 2);
  EXPECT_EQ(name, "zones.asc");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(o.Line1(), " comment\n");
  o.ReadTwoValues(o.ControlFile(), name, code, "landuse for ", o.Line1());
  EXPECT_EQ(name, "landuse.asc");
  EXPECT_EQ(code, 4);
  o.ClearMessages();
  // soil.asc is taken as the name, then soils cannot be read as an integer.
  EXPECT_EQ(CodeOf([&] { o.ReadTwoValues(o.ControlFile(), name, code, "soil for ", o.Line1()); }),
            17);
  // ReadTwoValues reports the label alone, without the diagnostic block and the position that
  // ReadValue adds.
  EXPECT_EQ(o.Messages(), "error in control file, soil for snow_modelnot found!\n");
}

// A value that is not finite in its type, or that more text follows
// without a blank, is refused where it is read: its label and 17. The
// values before it and their comments read as always.
TEST_F(ControlFile, NumbersThatAreNotFiniteOrHaveTextGluedToThemAreRefused) {
  struct Case {
    const char* text;  // the value line
    char type;         // f float, d double, i 32-bit, l 64-bit integer
    const char* shown;  // a piece of the message
  };
  // The same text can be good in one type and bad in another: 1e40 overflows a float, while a
  // double needs 1e400. 2147483648 is one above the largest 32-bit integer. In 1ex the e is taken
  // as part of the number, so only the x is named as the text after it.
  const Case cases[] = {
      {"nan  comment\n", 'f', "read as nan is not a finite number"},
      {"-nan\n", 'f', "is not a finite number"},
      {"inf  comment\n", 'f', "read as inf is not a finite number"},
      {"-INFINITY\n", 'f', "read as -inf is not a finite number"},
      {"1e40  overflows a float\n", 'f', "read as inf is not a finite number"},
      {"-1e39\n", 'f', "read as -inf"},
      {"1e400  overflows a double\n", 'd', "read as inf"},
      {"nan\n", 'd', "not a finite number"},
      {"1,5  a decimal comma\n", 'f', "read as 1 is followed directly by \",5\""},
      {"2,5\n", 'd', "read as 2 is followed directly by \",5\""},
      {"0.5mm\n", 'f', "read as 0.5 is followed directly by \"mm\""},
      {"1ex\n", 'f', "is followed directly by \"x\""},
      {"60min\n", 'i', "read as 60 is followed directly by \"min\""},
      {"1.5\n", 'i', "read as 1 is followed directly by \".5\""},
      {"12,3\n", 'l', "read as 12 is followed directly by \",3\""},
      {"2147483648\n", 'i', "beyond the range of a 32-bit integer"},
      {"-2147483649\n", 'i', "beyond the range of a 32-bit integer"},
      {"99999999999999999999\n", 'l', "not a finite number in the range of its type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (probe) probe->CloseControlFile(11);
    auto& o = Open(std::string("[snow_model]\n7  first\n") + c.text + "8\n");
    o.FindSection("[snow_model]", true);
    int32_t first = 0;
    o.ReadValue(o.ControlFile(), first, "first for ", o.Line1());
    EXPECT_EQ(first, 7);
    float f = 3;
    double d = 3;
    int32_t i = 3;
    int64_t l = 3;
    // The type of the destination selects the overload of ReadValue, so each letter must go with
    // its own variable.
    const auto read = [&] {
      switch (c.type) {
        case 'f': o.ReadValue(o.ControlFile(), f, "C1 fuer ", o.Line1()); break;
        case 'd': o.ReadValue(o.ControlFile(), d, "C1 fuer ", o.Line1()); break;
        case 'i': o.ReadValue(o.ControlFile(), i, "C1 fuer ", o.Line1()); break;
        default: o.ReadValue(o.ControlFile(), l, "C1 fuer ", o.Line1()); break;
      }
    };
    EXPECT_EQ(CodeOf(read), 17);
    EXPECT_EQ(f, 3);  // the destination keeps what it held
    EXPECT_EQ(d, 3);
    EXPECT_EQ(i, 3);
    EXPECT_EQ(l, 3);
    const std::string m = o.Messages();
    EXPECT_NE(m.find(c.shown), std::string::npos) << m;
    // the label's line, then where the reading stopped
    const std::string last =
        "error in control file, C1 fuer snow_modelnot found!\n"
        "(reading stopped in section [snow_model], value 2, line 3 of run.cntrl)\n";
    ASSERT_GE(m.size(), last.size());
    EXPECT_EQ(m.substr(m.size() - last.size()), last);
  }
}

TEST_F(ControlFile, NumbersBeforeBlanksACommentMarkOrTheEndOfTheFileAreRead) {
  struct Case {
    const char* text;
    double value;
  };
  // A tab, a carriage return, a comment mark and the end of the file all end a number. Underflow
  // is accepted as 0, unlike overflow, and 3.4e38 lies just below the largest float.
  const Case cases[] = {
      {"1.5  comment\n", 1.5},   {"1.5\tcomment\n", 1.5}, {"1.5#comment\n", 1.5},
      {"1.5\r\n", 1.5},          {"1.5", 1.5},            {"-2.5e-3  x\n", -2.5e-3},
      {"1e-50  underflows to 0\n", 0}, {"3.4e38\n", 3.4e38},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (probe) probe->CloseControlFile(11);
    auto& o = Open(std::string("[s]\n") + c.text);
    o.FindSection("[s]", true);
    float v = 0;
    EXPECT_EQ(CodeOf([&] { o.ReadValue(o.ControlFile(), v, "v for ", o.Line1()); }), 0)
        << o.Messages();
    // The cast rounds the expected value as the float was rounded; -2.5e-3 as a double would not
    // compare equal.
    EXPECT_EQ(v, static_cast<float>(c.value));
    EXPECT_EQ(o.Messages(), "");
  }
  if (probe) probe->CloseControlFile(11);
  // The largest 32-bit and the smallest 64-bit integer, both just inside their ranges.
  auto& o = Open("[s]\n2147483647 largest\n-9223372036854775808\n0x1A\n");
  o.FindSection("[s]", true);
  int32_t i = 0;
  int64_t l = 0;
  o.ReadValue(o.ControlFile(), i, "i for ", o.Line1());
  EXPECT_EQ(i, 2147483647);
  o.ReadValue(o.ControlFile(), l, "l for ", o.Line1());
  EXPECT_EQ(l, INT64_MIN);
  // an integer in any base notation ends like every number
  EXPECT_EQ(CodeOf([&] { o.ReadValueAnyBase(o.ControlFile(), i, "n for ", o.Line1()); }), 0);
  // 0x1A is 1 * 16 + 10.
  EXPECT_EQ(i, 26);
}

TEST_F(ControlFile, AnIntegerInAnyBaseNotationWithTextGluedToItIsRefused) {
  auto& o = Open("[s]\n0x1Ag tracers\n");
  o.FindSection("[s]", true);
  int32_t i = 5;
  EXPECT_EQ(CodeOf([&] { o.ReadValueAnyBase(o.ControlFile(), i, "n for ", o.Line1()); }), 17);
  EXPECT_NE(o.Messages().find("read as 26 is followed directly by \"g\""), std::string::npos)
      << o.Messages();
}

TEST_F(ControlFile, ReadAndWriteErrorsNameThePathAndCode) {
  // A probe of its own without a control file; the fixture's stays null, so TearDown closes
  // nothing.
  ProbeObject o;
  // The code passed in is both the one thrown and the one shown in brackets.
  EXPECT_EQ(CodeOf([&] { o.WriteError("out.grd", 18); }), 18);
  EXPECT_EQ(CodeOf([&] { o.ReadError("in.grd", 22); }), 22);
  EXPECT_EQ(o.Messages(), "write error out.grd ! (18)\nread error in.grd ! (22)\n");
}

TEST_F(ControlFile, BuilderWritesSectionsAndValueLines) {
  const std::string path = ControlFileBuilder()
                               .Section("[model_time]", "# start and end")
                               .Value("1", "start day")
                               .Value("1995", "start year")
                               .Write("b.cntrl");
  // The builder's text is copied into run.cntrl, so the probe reads the copy and not b.cntrl.
  auto& o = Open(ReadFile(path));
  o.FindSection("[model_time]", true);
  int32_t day = 0, year = 0;
  o.ReadValue(o.ControlFile(), day, "day for ", o.Line1());
  o.ReadValue(o.ControlFile(), year, "year for ", o.Line1());
  EXPECT_EQ(day, 1);
  EXPECT_EQ(year, 1995);
}

}  // namespace
