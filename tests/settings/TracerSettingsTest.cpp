/*
 * Checks how the [substance_transport] section of a control file becomes a table of TracerRecords.
 * Read() writes a text to a file, lets the tracer_ini_class constructor do the whole reading, and
 * copies the records out before the object clears them. Section() wraps tracer lines in a small
 * control file, and Replace() makes single changes to a valid line, so that a fault case differs
 * from a good one in one place. The starting values in Result are ones that reading would not
 * produce, which shows whether a failed reading left the caller's count and table alone.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "TempDirTest.h"
#include "settings/ControlFileSymbols.h"
#include "settings/tracer_ini_class.h"

namespace {

// The base line of most cases below: every key is present and valid, and gridext stands last.
// Replace() looks for exact pieces of it, so a change here has to be carried over to the cases.
const std::string kTritium =
    "Tritium radioactive half_time = 4500 d non_evaporating min_conc = 0.1 max_conc = 2 mg/l "
    "soilini = 0.5 gwini = 0.25 statcode = 3 gridcode = 11 path = out/ statext = sta "
    "gridext = grd";
// The same keys in another order, without a half_time, with no unit after max_conc and with
// negative numbers where they are accepted.
const std::string kOxygen =
    "O non_radioactive evaporating gwini = 4 soilini = 3 max_conc = 9 min_conc = -1 "
    "gridext = g statext = s path = p/ gridcode = 16 statcode = -2";

// A mark that is neither null nor a real table. It may be compared but never dereferenced.
TracerRecord* const kUntouched = reinterpret_cast<TracerRecord*>(0x1);

// After Read() returns, table serves for comparison only, since ClearMemory has already run on its
// owner; the contents are in records.
struct Result {
  int32_t error = -1;
  int32_t count = -77;
  TracerRecord* table = kUntouched;
  std::string messages;
  std::vector<TracerRecord> records;  // [0..count] copied out while the object lives
};

class TracerSettings : public TempDirTest {
 protected:
  static Result Read(const std::string& text, const std::string& file = "run.$$$") {
    WriteFile(file, text);
    std::ostringstream messages;
    Result r;
    tracer_ini_class tracers(r.error, messages, file, r.count, r.table);
    r.messages = messages.str();
    // Copies count + 1 records, because the tracers are numbered from 1 and element 0 exists as
    // well. The check on error comes first: after a failure table may still be kUntouched, which
    // must not be read through.
    if (r.error == 0 && r.table != nullptr) r.records.assign(r.table, r.table + r.count + 1);
    tracers.ClearMemory();
    return r;
  }
  static std::string Section(const std::string& count, const std::vector<std::string>& lines) {
    // The count stands in the fourth line of the text, which the message for an unreadable count
    // refers to. The [model_time] header at the end gives the section a successor.
    std::string text = "[output_interval]\n1\n[substance_transport]\n" + count +
                       "    number of tracers\n";
    for (const auto& l : lines) text += l + "\n";
    return text + "[model_time]\n";
  }
  static std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const size_t p = text.find(from);
    // A piece that is not found fails the test. Otherwise a case would run on the unchanged line
    // without anyone noticing.
    EXPECT_NE(p, std::string::npos) << from;
    if (p != std::string::npos) text.replace(p, from.size(), to);
    return text;
  }
  static bool EndsWith(const std::string& text, const std::string& tail) {
    // The length is compared first, since the unsigned difference would wrap around for a text
    // shorter than tail and compare would throw.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
  }
};

TEST_F(TracerSettings, TracerLinesAreReadKeyByKeyInAnyOrder) {
  // The count is written as 0x2 to show that hexadecimal numbers are accepted.
  const Result r = Read(Section("0x2", {kTritium, kOxygen}));
  ASSERT_EQ(r.error, 0) << r.messages;
  ASSERT_EQ(r.count, 2);
  ASSERT_EQ(r.records.size(), 3u);
  EXPECT_EQ(r.messages,
            "reading parameters for tracer 1 ...done.\nreading parameters for tracer 2 ...done.\n");

  const TracerRecord& t = r.records[1];
  // A name is cut to its first three letters in lower case; a shorter one is filled up with
  // underscores, as "O" becomes "o__" below.
  EXPECT_EQ(t.name, "tri");
  EXPECT_EQ(t.radioactive, 1);
  EXPECT_EQ(t.half_time, 4500);
  EXPECT_EQ(t.evaporating, 0);
  EXPECT_EQ(t.min_conc, 0.1);
  EXPECT_EQ(t.max_conc, 2);  // kept as written, whatever the unit
  EXPECT_EQ(t.soilini, 0.5);
  EXPECT_EQ(t.gwini, 0.25);
  EXPECT_EQ(t.statcode, 3);
  EXPECT_EQ(t.gridcode, 11);
  EXPECT_EQ(t.path, "out/");
  EXPECT_EQ(t.statext, "sta");
  EXPECT_EQ(t.gridext, "grd");
  // Reading leaves the decay factor at 0, even for a radioactive tracer with a valid half_time.
  EXPECT_EQ(t.decayFactor, 0);

  const TracerRecord& o = r.records[2];
  EXPECT_EQ(o.name, "o__");
  EXPECT_EQ(o.radioactive, 0);
  // The mark for a tracer without decay. It differs from the 0 in the unused record 0.
  EXPECT_EQ(o.half_time, -9999);
  EXPECT_EQ(o.evaporating, 1);
  EXPECT_EQ(o.min_conc, -1);
  EXPECT_EQ(o.max_conc, 9);
  EXPECT_EQ(o.statcode, -2);
  EXPECT_EQ(o.gridcode, 16);
  EXPECT_EQ(o.path, "p/");

  EXPECT_EQ(r.records[0].name, "");
  EXPECT_EQ(r.records[0].half_time, 0);
}

// Zero tracers is a valid reading that sets count to 0 and table to null. The faults after it
// leave both as they were.
TEST_F(TracerSettings, NoTracersStillNeedTheSection) {
  Result r = Read(Section("0", {}));
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.count, 0);
  EXPECT_EQ(r.table, nullptr);
  EXPECT_EQ(r.messages, "");

  r = Read("[output_interval]\n1\n");
  EXPECT_EQ(r.error, 17);
  // Compared at the start only, because the message goes on with where the section was looked for.
  EXPECT_EQ(r.messages.rfind("error in control file, [substance_transport](EOF)not found!\n"
                             "the section [substance_transport] was looked for in ",
                             0),
            0u)
      << r.messages;
  EXPECT_EQ(r.count, -77);
  EXPECT_EQ(r.table, kUntouched);

  r = Read(Section("two", {}));
  EXPECT_EQ(r.error, 17);
  EXPECT_TRUE(EndsWith(r.messages,
                       "error in control file,  number of tracers in tracer_ininot found!\n"
                       "(reading stopped in section [substance_transport], value 1, line 4 of "
                       "run.$$$)\n"))
      << r.messages;

  r = Read(Section("10", {kTritium}));
  EXPECT_EQ(r.error, 58);
  // The whole output is this message, without a "reading parameters" line: the limit is checked
  // before the first tracer line is read.
  EXPECT_EQ(r.messages,
            "not more than 9 tracer species are allowed at one time (they need a very lot of "
            "memory!)\n");
  EXPECT_EQ(r.count, -77);

  // Constructed directly, because Read() would create the file first.
  std::ostringstream messages;
  int32_t error = 0, count = -77;
  TracerRecord* table = kUntouched;
  tracer_ini_class absent(error, messages, "absent.$$$", count, table);
  EXPECT_EQ(error, 28);
  EXPECT_EQ(messages.str(), "error opening absent.$$$: No such file or directory\n");
}

// Each case changes the Tritium line in one place and expects the complete output, so an extra or
// missing message fails too. Code 56 is common to them all.
TEST_F(TracerSettings, EveryFaultOfATracerLineEndsWithItsMessageAndCode) {
  struct Case {
    std::string from, to;  // the change to the Tritium line
    std::string message;   // what follows "reading parameters for tracer 1 ..."
    // A key without its "=" is tested at the end of the line because in the middle the "=" of the
    // next key would follow it.
    std::string tail = "";  // put at the end of the line (no '=' follows it there)
  };
  const std::string j = " for tracer 1";
  // These two messages come from the general number check and precede the message of the key. A
  // word that is no number at all, such as "low", gets the key's message alone.
  const auto notFinite = [](const std::string& v) {
    return "the value read as " + v + " is not a finite number in the range of its type\n";
  };
  const auto glued = [](const std::string& v, const std::string& rest) {
    return "the value read as " + v + " is followed directly by \"" + rest +
           "\": a number ends with white space or a '#' before its comment\n";
  };
  // Limits worth knowing: 1e400 overflows a double and is reported as inf, 99999999999 exceeds the
  // 32-bit maximum of 2147483647, and a decimal comma ends the number, so "0,1" reads as 0
  // followed by ",1". statcode needs a blank before its "=". A text value may have 299 characters,
  // so 300 are refused.
  const Case cases[] = {
      {"radioactive ", "",
       "\nerror reading parameters for tracer 1:\n need a key word \"radioactive\" or "
       "\"non_radioactive\"\n(may be, the number of tracers (1) is wrong?\n"},
      {"half_time = 4500 d", "",
       "\n error in tracer_info_table tracer 1: need a \"half_time = xxxx d\" sequence!\n"},
      {"half_time = 4500 d", "", "\nerror reading half_time" + j + ": no \"half_time =\" found!\n",
       " half_time 4500 d"},
      {"half_time = 4500 d", "", "\nerror reading half_time" + j + "\n", " half_time = 4500"},
      {"4500 d", "x d", "\nerror reading half_time" + j + "\n"},
      {"4500 d", "4500 days", "\nerror reading half_time" + j + ": no \"d\" for measure found!\n"},
      {"4500 d", "0 d", "\n error in half_time" + j + ": must be greater than 0!\n"},
      {"4500 d", "-3 d", "\n error in half_time" + j + ": must be greater than 0!\n"},
      {"non_evaporating ", "",
       "\nerror reading parameters for tracer 1:\n need a key word \"evaporating\" or "
       "\"non_evaporating\"\n(may be, the number of tracers (1) is wrong?\n"},
      {"min_conc = 0.1", "",
       "\nerror reading parameters for tracer 1:\nneed a key word \"min_conc = xxxx\"\n"},
      {"min_conc = 0.1", "", "\nerror reading min_conc" + j + ": no \"min_conc =\" found!\n",
       " min_conc 0.1"},
      {"min_conc = 0.1", "min_conc = low", "\nerror reading min_conc" + j + "\n"},
      {"max_conc = 2 mg/l", "",
       "\nerror reading parameters for tracer 1:\nneed a key word \"max_conc = xxxx\"\n"},
      {"max_conc = 2 mg/l", "", "\nerror reading max_conc" + j + ": no \"max_conc =\" found!\n",
       " max_conc 2"},
      {"2 mg/l", "2 ppm",
       "\nerror reading max_conc" + j +
           ":\nwrong measure (only mg/l, g/l or kg/kg resp. no measure are allowed!)\nread "
           "here: ppm\n"},
      {"soilini = 0.5", "", "\nerror reading parameters for tracer 1:\nneed a key word \"soilini = xxxx\"\n"},
      {"soilini = 0.5", "soilini = x", "\nerror reading soilini" + j + "!\n"},
      {"gwini = 0.25", "", "\nerror reading gwini" + j + ": no \"gwini =\" found!\n", " gwini 0.25"},
      {"statcode = 3", "statcode= 3",
       "\nerror reading statcode" + j + ":\nneed a key word \"statcode = xxxx\"\n"},
      {"gridcode = 11", "gridcode = eleven", "\nerror reading gridcode" + j + "!\n"},
      {"path = out/", "", "\nerror reading path" + j + ":\nneed a key word \"path = xxxx\"\n"},
      {"gridext = grd", "gridext =", "\nerror reading gridext" + j + "!\n"},
      {"statext = sta", "statext = " + std::string(300, 's'),
       "\nerror reading statext" + j + ": longer than 299 characters!\n"},
      {"gridext = grd", "gridext = grd " + std::string(1200, ' '),
       "\nerror reading parameters for tracer 1: line longer than 1199 characters\n"},
      // Numbers follow the value lines' rule: finite in their type, nothing
      // glued to them but a unit where one is read.
      {"4500 d", "inf d", notFinite("inf") + "\nerror reading half_time" + j + "\n"},
      {"min_conc = 0.1", "min_conc = nan", notFinite("nan") + "\nerror reading min_conc" + j + "\n"},
      {"min_conc = 0.1", "min_conc = 0,1", glued("0", ",1") + "\nerror reading min_conc" + j + "\n"},
      {"2 mg/l", "nan mg/l", notFinite("nan") + "\nerror reading max_conc" + j + "\n"},
      {"soilini = 0.5", "soilini = 1e400", notFinite("inf") + "\nerror reading soilini" + j + "!\n"},
      {"gwini = 0.25", "gwini = 0.25kg", glued("0.25", "kg") + "\nerror reading gwini" + j + "!\n"},
      {"statcode = 3", "statcode = 3,5", glued("3", ",5") + "\nerror reading statcode" + j + "!\n"},
      {"gridcode = 11", "gridcode = 99999999999",
       "the value read as 99999999999 is beyond the range of a 32-bit integer\n"
       "\nerror reading gridcode" + j + "!\n"},
  };
  for (const Case& c : cases) {
    // The tail is added after the replacement, so it is the last thing on the tracer line.
    const Result r = Read(Section("1", {Replace(kTritium, c.from, c.to) + c.tail}));
    EXPECT_EQ(r.error, 56) << c.to;
    EXPECT_EQ(r.messages, "reading parameters for tracer 1 ..." + c.message) << c.to;
    EXPECT_EQ(r.count, -77);
    EXPECT_EQ(r.table, kUntouched);
  }
  // A path of 299 characters is taken whole.
  const Result r = Read(Section("1", {Replace(kTritium, "out/", std::string(299, 'p'))}));
  ASSERT_EQ(r.error, 0) << r.messages;
  EXPECT_EQ(r.records[1].path, std::string(299, 'p'));
}

// "Tritium" and "tritium_b" both shorten to "tri". The clash shows once the second name has been
// read, so the output already holds the messages for tracer 1, and its end is compared.
TEST_F(TracerSettings, TwoTracersWithTheSameFirstThreeLettersEndWithCode59) {
  const Result r = Read(Section("2", {kTritium, Replace(kTritium, "Tritium", "tritium_b")}));
  EXPECT_EQ(r.error, 59);
  EXPECT_TRUE(EndsWith(r.messages,
                       "reading parameters for tracer 2 ...\n\n----------- ERROR in "
                       "substance_transport ---------\n\nsubstance #2 and substance #1 have the "
                       "same\nfirst 3 chars (lowercase) in its name (tri <-> tri)\n\n"
                       "--------------------------------------------------\n"))
      << r.messages;
}

// The word after the number has to be told apart from a unit. A known unit is accepted in either
// case and leaves the number unconverted, and the start of another key means that there is no
// unit.
TEST_F(TracerSettings, MaxConcUnitIsOptionalAndTheNextKeyIsNoUnit) {
  struct Case {
    std::string maxConc;
    double value;
  };
  // The unit may also be glued to the number, as in 7e-3mg/l. "unknown" is no error here, unlike
  // an unreadable min_conc, and leaves the value at 0.
  const Case cases[] = {
      {"max_conc = 5 g/l", 5},
      {"max_conc = 5 Kg/Kg", 5},
      {"max_conc = 5 kg/kg", 5},
      {"max_conc = 5 soilini = 0.5", 5},   // no unit, the next key follows
      {"max_conc = 5 soilini= 0.5", 5},
      {"max_conc = 5 radioactive", 5},
      {"max_conc = 7e-3mg/l", 0.007},
      {"max_conc = unknown", 0},  // an unreadable number stays 0
  };
  for (const Case& c : cases) {
    // max_conc moves from its usual place to right behind the name, so that the text of the case
    // decides what follows the number. For the fourth case the line begins "Tritium max_conc = 5
    // soilini = 0.5 radioactive half_time".
    std::string line = Replace(kTritium, "max_conc = 2 mg/l ", "");
    line = Replace(line, "soilini = 0.5", "");
    line = Replace(line, "Tritium radioactive", "Tritium " + c.maxConc + " radioactive");
    // soilini is a required key, so it is put back at the end for the cases that do not bring
    // their own.
    if (line.find("soilini") == std::string::npos) line += " soilini = 0.5";
    const Result r = Read(Section("1", {line}));
    ASSERT_EQ(r.error, 0) << line << "\n" << r.messages;
    EXPECT_EQ(r.records[1].max_conc, c.value) << line;
    EXPECT_EQ(r.records[1].soilini, 0.5) << line;
  }
  // At the end of the line, without a unit.
  const Result r = Read(Section("1", {Replace(kTritium, "max_conc = 2 mg/l ", "") + " max_conc = 3"}));
  ASSERT_EQ(r.error, 0) << r.messages;
  EXPECT_EQ(r.records[1].max_conc, 3);
}

// Follows the path of a real run: symbols are resolved into a compiled copy first, and the tracers
// are read from that copy.
TEST_F(TracerSettings, ReadsTheCompiledCopyWithItsSymbolsResolved) {
  WriteFile("run.cntrl",
            "$set $out = results/\n"
            "[substance_transport]\n"
            "1   # tracers\n" +
                Replace(kTritium, "path = out/", "path = $out//tracer/") + " # the first\n");
  std::ostringstream messages;
  std::string compiled;
  // Hands back the name of the compiled copy in compiled.
  ControlFileSymbols(messages).CompileSymbols("run.cntrl", compiled);
  // The copy's text is read before Read() writes it back under the same name, so the tracer reader
  // sees it unchanged.
  const Result r = Read(ReadFile(compiled), compiled);
  ASSERT_EQ(r.error, 0) << r.messages;
  // The symbol's value and the rest of the path are joined with a single slash between them.
  EXPECT_EQ(r.records[1].path, "results/tracer/");
  // gridext is the last key, so this shows that the comment behind it does not become part of the
  // value.
  EXPECT_EQ(r.records[1].gridext, "grd");
}

}  // namespace
