#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CodeOf.h"
#include "ProbeObject.h"
#include "SnowSectionValues.h"
#include "TempDirTest.h"
#include "settings/ControlFileSymbols.h"

namespace {

const std::string kRule = "\n-----------------------------------------------------------\n";

struct Compiled {
  int32_t code = 0;
  std::string name;      // compiled copy's name
  std::string messages;  // everything printed after the first line
};

class Symbols : public TempDirTest {
 protected:
  Compiled Compile(const std::string& text, const std::string& file = "run.cntrl") {
    WriteFile(file, text);
    return CompileFile(file);
  }
  static Compiled CompileFile(const std::string& file) {
    std::ostringstream messages;
    Compiled c;
    try {
      ControlFileSymbols(messages).CompileSymbols(file, c.name);
    } catch (const ErrorCode& e) {
      c.code = e.value;
    }
    const std::string all = messages.str();
    const std::string first = "compiling symbols in control file " + file + "\n";
    EXPECT_EQ(all.substr(0, first.size()), first);
    c.messages = all.substr(std::min(first.size(), all.size()));
    return c;
  }
  static std::string Undefined(int line, const std::string& text) {
    return kRule + "\npossible error in control file!\n\nundefied symbol at line " +
           std::to_string(line) + ":\n" + text + "\n" + kRule;
  }
};

TEST_F(Symbols, CompiledCopyHoldsResolvedSymbolsWithoutJoinsOrCommentsAndIsWhatReadersRead) {
  const Compiled c = Compile(
      "# test catchment\n"
      "$set $dir = data/\n"
      "$set $time = 1440#min\n"
      "[output_interval]\n"
      "$time      min_to_int_end\n"
      "[zone_grid]\n"
      "$dir//zones.asc    # the zones\n"
      "a//b//c\n");
  ASSERT_EQ(c.code, 0) << c.messages;
  EXPECT_EQ(c.name, "run.$$$");
  EXPECT_EQ(c.messages, "");
  EXPECT_EQ(ReadFile("run.$$$"),
            "[output_interval]\n"
            "1440      min_to_int_end\n"
            "[zone_grid]\n"
            "data/zones.asc    \n"
            "abc\n");

  ProbeObject reader(c.name, "defaults");
  reader.OpenControlFile(28);
  std::string zones;
  int32_t minutes = 0;
  reader.FindSection("[zone_grid]", true);
  reader.ReadValue(reader.ControlFile(), zones, "zone grid for ", reader.Line1());
  reader.FindSection("[output_interval]", true);
  reader.ReadValue(reader.ControlFile(), minutes, "min_to_int_end for ", reader.Line1());
  reader.CloseControlFile(11);
  EXPECT_EQ(zones, "data/zones.asc");
  EXPECT_EQ(minutes, 1440);
}

TEST_F(Symbols, OneLineIsCutAtItsCommentThenSubstitutedAndJoined) {
  const std::vector<ControlFileSymbol> table = {
      {"$dir", "/data/"}, {"$a", "x"}, {"$b", "1"}, {"$settings", "abc"}, {"$a", "y"}};
  struct Case {
    std::string line, expected;
  };
  const Case cases[] = {
      {" value #comment\n", " value \n"},
      {" value#comment\n", " value\n"},
      {" 1440#min\n", " 1440\n"},
      {" #comment in the first column\n", " "},
      {"   # indented comment\n", "   \n"},
      {" last#no line end", " last"},
      {" plain text\n", " plain text\n"},
      {" a//b\n", " ab\n"},
      {" a///b\n", " a/b\n"},
      {" $dir//grid.asc\n", " /data/grid.asc\n"},
      {" $a $b\n", " x 1\n"},  // the first definition of $a counts
      {" path $dir//$a//.asc tail\n", " path /data/x.asc tail\n"},
      {" $settings//.txt\n", " abc.txt\n"},  // not a definition: "$settings" is no "$set"
      {" $set $q = $a//b # note\n", " $set $q = $a//b \n"},  // definitions stay as they are
      {"   $set $q = $a\n", "   $set $q = $a\n"},
  };
  std::ostringstream messages;
  const ControlFileSymbols symbols(messages);
  for (const Case& c : cases) {
    std::string line = c.line;
    EXPECT_EQ(symbols.SubstituteSymbols(line, 1, table), c.expected) << c.line;
  }
  EXPECT_EQ(messages.str(), "");
}

TEST_F(Symbols, WholeFilesCompileLineByLine) {
  struct Case {
    std::string text, copy;
  };
  const Case cases[] = {
      // nothing to do: copied unchanged, the last line once with or without line end
      {"[a]\n1  first value\n\n   \n2\n", "[a]\n1  first value\n\n   \n2\n"},
      {"[a]\n1", "[a]\n1"},
      // definitions at the start of a line and comment lines are left out,
      // an indented definition is copied as it stands
      {"$set $a = 1\n  $set $b = 2\n# note\nv $a\n", "  $set $b = 2\nv 1\n"},
      // a use before its definition
      {"v $a\n$set $a = 5\n", "v 5\n"},
      // the first of two definitions counts everywhere
      {"$set $a = x\n$a\n$set $a = y\n$a\n", "x\nx\n"},
      // a content uses earlier symbols and is joined when it is defined
      {"$set $d = /data/\n$set $g = $d//g.asc\n$g\n", "/data/g.asc\n"},
      {"$set $settings = s.txt\n$settings\n", "s.txt\n"},
      {"$set $t = 1440#min\n$t\n", "1440\n"},
      // a UTF-8 byte-order mark before the first line is no text; inside
      // the file it stays
      {"\xEF\xBB\xBF[a]\n1\n", "[a]\n1\n"},
      {"\xEF\xBB\xBF$set $a = 1\n[b]\n$a\n", "[b]\n1\n"},
      {"[a]\n\xEF\xBB\xBF" "1\n", "[a]\n\xEF\xBB\xBF" "1\n"},
  };
  for (const Case& c : cases) {
    const Compiled r = Compile(c.text);
    EXPECT_EQ(r.code, 0) << c.text << r.messages;
    EXPECT_EQ(ReadFile("run.$$$"), c.copy) << c.text;
  }
}

TEST_F(Symbols, UndefinedSymbolGivesTheBlockWithItsLineNumberAndCode17) {
  struct Case {
    std::string text;
    int line;
    std::string shown;
  };
  const Case cases[] = {
      {"[a]\n$x value\n", 2, " $x value\n"},  // no symbol defined at all
      {"$set $d = a\n[a]\n$d//$y z\n", 3, " a//$y z\n"},
      {"$set $b = $a\n$set $a = 1\n$b\n", 1, "$a"},  // only earlier symbols inside a content
      {"$set $p = q\ncost 5$\n", 2, " cost 5$\n"},
  };
  for (const Case& c : cases) {
    const Compiled r = Compile(c.text);
    EXPECT_EQ(r.code, 17) << c.text;
    EXPECT_EQ(r.messages, Undefined(c.line, c.shown)) << c.text;
  }
}

TEST_F(Symbols, ContentThatUsesItselfEndsTheCompileInsteadOfLooping) {
  for (const std::string text : {"$set $a = $a\n", "$set $a = x$a//y\n$a\n"}) {
    const Compiled r = Compile(text);
    EXPECT_EQ(r.code, 17) << text;
    EXPECT_NE(r.messages.find("symbol $a is used in its own content (directly or through other "
                              "symbols) at line 1:\n"),
              std::string::npos)
        << r.messages;
  }
  // Through other symbols, and repeated uses that are no cycle.
  const std::vector<ControlFileSymbol> cycle = {{"$a", "x$b"}, {"$b", "$c"}, {"$c", "$a//"}};
  const std::vector<ControlFileSymbol> tree = {{"$c", "z"}, {"$b", "$c//$c"}};
  std::ostringstream messages;
  const ControlFileSymbols symbols(messages);
  std::string line = " $a\n";
  try {
    symbols.SubstituteSymbols(line, 7, cycle);
    ADD_FAILURE() << "no error";
  } catch (const ErrorCode& e) {
    EXPECT_EQ(e.value, 17);
  }
  EXPECT_NE(messages.str().find("symbol $a is used in its own content"), std::string::npos);
  line = " $b $b//$c\n";
  EXPECT_EQ(symbols.SubstituteSymbols(line, 1, tree), " zz zzz\n");
}

// A content shared by many symbols is warned of once, with the first pair,
// and counted once after the symbols are read: not once for every pair.
TEST_F(Symbols, SameContentWarnsOnceWithACountExceptForNumbersAndInfNan) {
  const auto warning = [](const std::string& earlier, const std::string& later,
                          const std::string& content) {
    return "\n------------------------ WARNING --------------------------\n"
           "\npossible error in control file!\n\ncontent of symbol " +
           earlier + " is the same as symbol " + later + ", \n (what is: " + content +
           ").\nthis may leed to collusions!\n" + kRule;
  };
  const auto count = [](size_t more, const std::string& first, const std::string& last,
                        const std::string& content) {
    return "\n------------------------ WARNING --------------------------\n"
           "\npossible error in control file!\n\n" +
           std::to_string(more) + " more symbols have the content of symbol " + first +
           ", the last of them " + last + ", \n (what is: " + content +
           ").\nthis may leed to collusions!\n" + kRule;
  };
  std::string many;
  for (int i = 1; i <= 999; ++i) many += "$set $s" + std::to_string(i) + " = /same\n";
  struct Case {
    std::string text, messages;
  };
  const Case cases[] = {
      {"$set $a = /data\n$set $b = /data\n", warning("$a", "$b", "/data")},
      {"$set $a = /d\n$set $b = /d\n$set $c = /d\n",
       warning("$a", "$b", "/d") + count(1, "$a", "$c", "/d")},
      {many, warning("$s1", "$s2", "/same") + count(997, "$s1", "$s999", "/same")},
      // two contents: each pair as it is found, the counts in the order of
      // the contents' first symbols
      {"$set $a = /x\n$set $p = /y\n$set $q = /y\n$set $b = /x\n$set $r = /y\n$set $c = /x\n"
       "$set $d = /x\n",
       warning("$p", "$q", "/y") + warning("$a", "$b", "/x") + count(2, "$a", "$d", "/x") +
           count(1, "$p", "$r", "/y")},
      {"$set $a = 1\n$set $b = 1\n", ""},
      {"$set $a = 2.5e3\n$set $b = 2.5e3\n", ""},
      {"$set $a = nantes\n$set $b = nantes\n", ""},
      {"$set $a = x\n$set $b = y\n", ""},
  };
  for (const Case& c : cases) {
    const Compiled r = Compile(c.text);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.messages, c.messages) << c.text;
  }
}

TEST_F(Symbols, LimitsEndTheCompileWithCode17AndNameTheLine) {
  const std::string name299 = "$" + std::string(298, 'n');
  std::string many;
  for (int i = 1; i <= 999; ++i) many += "$set $s" + std::to_string(i) + " = v" + std::to_string(i) + "\n";
  struct Case {
    std::string label, text;
    std::string error;  // empty: compiles
  };
  const Case cases[] = {
      {"name of 299", "$set " + name299 + " = 1\n" + name299 + "\n", ""},
      {"name of 300", "$set " + name299 + "n = 1\n", "symbol name longer than 299 characters at line 1"},
      {"content of 299", "$set $c = " + std::string(299, 'c') + "\n", ""},
      {"content of 300", "x\n$set $c = " + std::string(300, 'c') + "\n",
       "content of symbol $c longer than 299 characters at line 2"},
      {"content of 300 by substitution",
       "$set $a = " + std::string(150, 'a') + "\n$set $c = $a//$a\n",
       "content of symbol $c longer than 299 characters after substitution at line 2"},
      {"999 symbols", many, ""},
      {"1000 symbols", many + "$set $last = 1\n", "more than 999 symbols at line 1000"},
      {"line of 1199", std::string(1199, 'l') + "\n", ""},
      {"line of 1199 without line end", std::string(1199, 'l'), ""},
      {"line of 1200", "[a]\n" + std::string(1200, 'l') + "\n", "line longer than 1199 characters at line 2"},
      // the limit counts the line after its comment is cut
      {"long comment", "[a]\n1   # " + std::string(5000, 'c') + "\n", ""},
      {"long comment line", "#" + std::string(5000, 'c') + "\n[a]\n", ""},
      {"long comment of a definition", "$set $a = 1  # " + std::string(5000, 'c') + "\n$a\n", ""},
      {"1199 before a comment", std::string(1199, 'l') + "#" + std::string(5000, 'c') + "\n", ""},
      {"1200 before a comment", "[a]\n" + std::string(1200, 'l') + "#c\n",
       "line longer than 1199 characters at line 2"},
      {"line grows beyond 1199",
       "$set $a = " + std::string(299, 'a') + "\n$a//$a//$a//$a//$a\n",
       "text longer than 1199 characters after substituting $a at line 2"},
  };
  for (const Case& c : cases) {
    const Compiled r = Compile(c.text);
    if (c.error.empty()) {
      EXPECT_EQ(r.code, 0) << c.label << r.messages;
      EXPECT_EQ(r.messages, "") << c.label;
    } else {
      EXPECT_EQ(r.code, 17) << c.label;
      EXPECT_EQ(r.messages, kRule + "\npossible error in control file!\n\n" + c.error + kRule)
          << c.label;
    }
  }
  const Compiled r = Compile("[a]\n1   # " + std::string(5000, 'c') + "\r\n2\n");
  ASSERT_EQ(r.code, 0) << r.messages;
  EXPECT_EQ(ReadFile("run.$$$"), "[a]\n1   \n2\n");
}

TEST_F(Symbols, CompiledCopyLiesNextToTheControlFileAndOnlyItsFileNameLosesTheExtension) {
  struct Case {
    std::string file, copy;
  };
  const Case cases[] = {
      {"run/ctl.txt", "run/ctl.$$$"},
      {"data.v2/ctl", "data.v2/ctl.$$$"},
      {"data.v2/ctl.a.b", "data.v2/ctl.a.$$$"},
  };
  for (const Case& c : cases) {
    const Compiled r = Compile("[a]\n1\n", c.file);
    EXPECT_EQ(r.code, 0) << r.messages;
    EXPECT_EQ(r.name, c.copy);
    EXPECT_EQ(ReadFile(c.copy), "[a]\n1\n") << c.file;
  }
}

TEST_F(Symbols, FilesThatCannotBeOpenedOrReadEndWithCode28) {
  Compiled r = CompileFile("missing.cntrl");
  EXPECT_EQ(r.code, 28);
  EXPECT_EQ(r.messages, "error opening missing.cntrl: No such file or directory\n");

  std::filesystem::create_directory("run.$$$");  // the copy cannot be created
  r = Compile("[a]\n");
  EXPECT_EQ(r.code, 28);
  EXPECT_EQ(r.messages, "error opening run.$$$: Is a directory\n");

  std::filesystem::create_directory("dir.cntrl");  // opens, but cannot be read
  r = CompileFile("dir.cntrl");
  EXPECT_EQ(r.code, 28);
  EXPECT_EQ(r.messages, "error reading dir.cntrl\n");
}

// A control file in a folder the run may not write to: its compiled copy
// cannot be created beside it, and the message says why.
TEST_F(Symbols, ACopyInAReadOnlyFolderNamesTheSystemsReason) {
  namespace fs = std::filesystem;
  fs::create_directory("valley");
  WriteFile("valley/valley.cntrl", "[a]\n1\n");
  fs::permissions("valley", fs::perms::owner_read | fs::perms::owner_exec);
  const bool stopsWrites = !std::ofstream("valley/probe");
  const Compiled r = stopsWrites ? CompileFile("valley/valley.cntrl") : Compiled{};
  fs::permissions("valley", fs::perms::owner_all);
  if (!stopsWrites) GTEST_SKIP() << "a read-only folder does not stop this user's writes (root)";
  EXPECT_EQ(r.code, 28);
  EXPECT_EQ(r.messages, "error opening valley/valley.$$$: Permission denied\n");
}

TEST_F(Symbols, NeitherTheControlFileNorAHalfWrittenCopyIsLeftBehindByAFailure) {
  // a control file that bears the copy's name is refused, not overwritten
  Compiled r = Compile("[a]\n1\n", "run.$$$");
  EXPECT_EQ(r.code, 28);
  EXPECT_EQ(ReadFile("run.$$$"), "[a]\n1\n");

  // a failure in the second pass removes the partly written copy
  r = Compile("[a]\n1\n$undefined\n");
  EXPECT_EQ(r.code, 17);
  EXPECT_FALSE(std::filesystem::exists("run.$$$"));
}

// A value that cannot be read from the compiled copy is named at the line
// of the file the user wrote: the comment lines and definitions the copy
// has lost, before and inside the section, do not shift it. A value line
// missing in the middle of a section and an extra one are found where they
// are; a section that ends with the file is named as its end.
TEST_F(Symbols, AnUnreadableValueNamesTheLineOfTheUsersFile) {
  const std::string head =
      "# a catchment\n"               // 1
      "$set $grid = snow.grd\n"       // 2
      "\n"                            // 3
      "[coordinates]\n"               // 4
      "51.0\n"                        // 5
      "# the snow\n"                  // 6
      "[snow_model]   # all of it\n"  // 7
      "# switch and interval\n";      // 8, the values from line 9 on
  struct Case {
    const char* what;
    const char* values;
    const char* failing;  // the label of the value that could not be read
    const char* position;
  };
  const Case cases[] = {
      {"missing line", "1\n1440\n# temperatures\n0.5\n0.0\n$grid\n10\n\n[routing_model]\n0\n",
       "CWH for ", "in section [snow_model], value 5, line 14 of run.cntrl"},
      {"extra line", "1\n1440\n0.5\n0.0\n0.7\n# melt\n0.1\n$grid\n10\n\n[routing_model]\n0\n",
       "Writegrid for ", "in section [snow_model], value 7, line 16 of run.cntrl"},
      {"the file ends", "1\n1440\n0.5\n0.0\n0.7\n$grid\n# the end\n", "Writegrid for ",
       "in section [snow_model], value 7, at the end of run.cntrl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Compiled compiled = Compile(head + c.values);
    ASSERT_EQ(compiled.code, 0) << compiled.messages;
    ProbeObject o(compiled.name, "snow_model");
    o.OpenControlFile(28);
    o.FindSection("[coordinates]", true);
    o.FindSection("[snow_model]", true);
    SnowSectionValues values;
    EXPECT_EQ(CodeOf([&] { values.Read(o); }), 17);
    o.CloseControlFile(11);
    const std::string m = o.Messages();
    const std::string last = std::string("error in control file, ") + c.failing +
                             "snow_modelnot found!\n(reading stopped " + c.position + ")\n";
    ASSERT_GE(m.size(), last.size()) << m;
    EXPECT_EQ(m.substr(m.size() - last.size()), last);
  }
  // a copy changed after its compile is no longer the one the lines were
  // mapped for: its own line is named
  ASSERT_EQ(Compile(head + "1\nx\n").code, 0);
  WriteFile("run.$$$", "[snow_model]\n1\nx\n");
  ProbeObject o("run.$$$", "snow_model");
  o.OpenControlFile(28);
  o.FindSection("[snow_model]", true);
  int32_t sw = 0;
  float interval = 0;
  EXPECT_EQ(CodeOf([&] {
              o.ReadValue(o.ControlFile(), sw, "flow control parameter for ", o.Line1());
              o.ReadValue(o.ControlFile(), interval, "time interval for ", o.Line1());
            }),
            17);
  o.CloseControlFile(11);
  EXPECT_NE(o.Messages().find("(reading stopped in section [snow_model], value 2, line 3 of "
                              "run.$$$)\n"),
            std::string::npos)
      << o.Messages();
}

}  // namespace
