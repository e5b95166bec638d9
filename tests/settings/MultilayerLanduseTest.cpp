/*
 * Multilayer land-use tables are read from text by way of a temporary file, and the records, the
 * exit code and the messages are compared with expected values. One test covers valid tables, with
 * their layer lists, defaults and blank lines; the other goes through faulty ones. As in the plain
 * land-use table, element 0 is a header with the entry count as its code, and a layer list starts
 * with its own length.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CodeOf.h"
#include "settings/MultilayerLanduseTableReader.h"

namespace {

// Holds one finished read. If the reader stops with an error, table stays empty and code tells
// why, so code has to be checked before the table is indexed.
struct MultilayerRun {
  std::ostringstream out;
  std::vector<MultilayerLanduseRecord> table;
  int32_t code = 0;

  explicit MultilayerRun(const std::string& text) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::tmpfile(), &std::fclose);
    std::fputs(text.c_str(), f.get());
    // Needed between writing and reading, and to start at the first line again.
    std::rewind(f.get());
    code = CodeOf([&] { table = MultilayerLanduseTableReader(out, f.get(), 1).Read(); });
  }
};

TEST(MultilayerLanduse, LayerListsAndTheirDefaults) {
  struct Case {
    std::string list;
    std::vector<int32_t> codes;  // element 0 the count
  };
  // Commas separate the layers. A part that does not start with a number is left out and not
  // counted, so "2, x, 5" gives {2, 2, 5}. Of a part such as "3a" the leading number counts.
  const Case cases[] = {
      {"2, 5, 9999", {3, 2, 5, 9999}},
      {"2 5", {1, 2}},  // blanks do not separate layers
      {"2, x, 5", {2, 2, 5}},
      {"2;5", {1, 2}},  // the value ends at its ";"
      {"3a, 4", {2, 3, 4}},
  };
  for (const Case& c : cases) {
    MultilayerRun run("1\n12 orchard Landuse_Layers = " + c.list + ";\n}\n");
    ASSERT_EQ(run.code, 0) << c.list << run.out.str();
    const MultilayerLanduseRecord& r = run.table[1];
    EXPECT_EQ(r.LayerCodes, c.codes) << c.list;
    // After reading, both lists are equal, and LayerCount repeats their element 0.
    EXPECT_EQ(r.LayerCodesAsRead, c.codes) << c.list;
    EXPECT_EQ(r.LayerCount, c.codes[0]);
  }
  MultilayerRun run("2 multilayer land uses\n"
                    "12 orchard Landuse_Layers = 2, 5;\n  k_extinct = 0.5;\n}\n"
                    "13 hedge Landuse_Layers = 3, 1; LAI_scale = 4; }\n");
  ASSERT_EQ(run.code, 0) << run.out.str();
  ASSERT_EQ(run.table.size(), 3u);
  EXPECT_EQ(run.table[0].Code, 2);
  const MultilayerLanduseRecord& a = run.table[1];
  EXPECT_EQ(a.Code, 12);
  EXPECT_EQ(a.CodeCopy, 12);
  EXPECT_EQ(a.Name, "orchard");
  EXPECT_DOUBLE_EQ(a.k_extinct, 0.5);
  // The first entry sets k_extinct and the second LAI_scale, so each shows the other's default: 10
  // for LAI_scale and 0.3 for k_extinct.
  EXPECT_DOUBLE_EQ(a.LAI_scale, 10.0);
  EXPECT_DOUBLE_EQ(run.table[2].k_extinct, 0.3);
  EXPECT_DOUBLE_EQ(run.table[2].LAI_scale, 4.0);
  // Defaults are taken here without a message, so a valid table prints nothing.
  EXPECT_EQ(run.out.str(), "");

  // blank lines where an entry's first line is expected are skipped
  MultilayerRun blanks("2\n  \n\n12 orchard Landuse_Layers = 2, 5; }\n \t\r\n"
                       "13 hedge Landuse_Layers = 3, 1; }\n");
  // A line with just blanks, a tab or a carriage return counts as blank too, so the count of 2 is
  // still met by the two real entries.
  ASSERT_EQ(blanks.code, 0) << blanks.out.str();
  EXPECT_EQ(blanks.table[1].Code, 12);
  EXPECT_EQ(blanks.table[2].Code, 13);
  EXPECT_EQ(blanks.table[2].LayerCodes, (std::vector<int32_t>{2, 3, 1}));
}

// 110 stands for a table that cannot be read, 111 for one that can be read but whose entries
// differ in their number of layers.
TEST(MultilayerLanduse, FaultyTablesEndWith110Or111) {
  struct Case {
    std::string text;
    int32_t code;
    std::string message;
  };
  // Blank lines at the end do not count as an entry, so the table with a count of 2 still ends
  // after 1. Landuse_Layers has to be on the entry's first line; on the next line it is not found.
  // In the last case both entries are valid alone, and the 2 layers of type 13 fail against the 3
  // of type 12.
  const Case cases[] = {
      {"x\n", 110, "the number of multilayer land-use types has to be a whole number"},
      {"-3\n", 110, "(read: \"-3\")"},
      {"2\n12 orchard Landuse_Layers = 2, 5; }\n", 110,
       "multilayer_landuse_table: the control file ends after 1 of 2 entries\n"},
      {"2\n12 orchard Landuse_Layers = 2, 5; }\n  \n\n", 110,
       "multilayer_landuse_table: the control file ends after 1 of 2 entries\n"},
      {"1\n12 orchard\n Landuse_Layers = 2, 5; }\n", 110,
       "multiple landuse table: parameter Landuse_Layers not found 12 orchard\n"},
      {"1\n12 orchard Landuse_Layers = x;\n}\n", 110,
       "multilayer_landuse_table code 12: Landuse_Layers holds no land-use code\n"
       "multilayer_landuse_table code 12: some parameters couldn't be read\n12 orchard"},
      {"1\n12 orchard Landuse_Layers = 2, 5;\n", 110,
       "multilayer_landuse_table code 12: the control file ends before the closing \"}\""},
      {"1\n12 orchard Landuse_Layers\n}\n", 110, "some parameters couldn't be read\n"},
      {"1\n12 orchard Landuse_Layers = 2; k_extinct }\n", 110,
       "some parameters couldn't be read\n"},
      {"1\n12 " + std::string(200, 'o') + " Landuse_Layers = 2; }\n", 110,
       "the name is longer than 199 characters"},
      {"2\n12 orchard Landuse_Layers = 2, 5, 7; }\n13 hedge Landuse_Layers = 3, 1; }\n", 111,
       "ERROR: \nThe numbers of landuse layers has to be equal for all multilayer-landuse "
       "types\n(here: multilayer-landuse type 13: 2 layers, but multilayer-landuse type 12: 3 "
       "layers)\n\n"},
  };
  for (const Case& c : cases) {
    MultilayerRun run(c.text);
    EXPECT_EQ(run.code, c.code) << c.text;
    // The message may be any part of the output, since some faults print a second line and the
    // entry itself.
    EXPECT_NE(run.out.str().find(c.message), std::string::npos)
        << c.text << "\n---\n" << run.out.str();
  }
}

}  // namespace
