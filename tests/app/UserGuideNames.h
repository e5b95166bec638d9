#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>


// What docs/user-guide.md must name for a file a run wrote: the name
// itself in backticks, or for the outputs whose names the guide gives by
// their rule, that rule. Empty when the file is a current grid, whose name
// the control file gives.
inline std::string GuideEntryOf(const std::string& name) {
  if (name.ends_with(".$$$")) return "<control file>.$$$";
  if (name.ends_with(".lock")) return "<control file>.lock";
  static const std::pair<std::regex, std::string> rules[] = {
      {std::regex(R"(^wq_table\.\d{3}$)"), "wq_table.NNN"},
      {std::regex(R"(^.*_Layer_\d+(\.\w+)$)"), "base_Layer_k.<suffix>"},
      {std::regex(R"(^.*(_\d{4}_vegper\.)(sum|mit)$)"), "base_YYYY_vegper.$2"},
      {std::regex(R"(^.*_\d\d00\.(sum|mit)$)"), "base_YY00.$1"},
      {std::regex(R"(^.*_\d{4}\.(sum|mit)$)"), "base_YYMM.$1"},
      {std::regex(R"(^.*_\d{4}\.\d\d([sm])$)"), "base_YYMM.DD$1"},
      {std::regex(R"(^.*_\d{4}\.\d{3}$)"), "base_MMDD.HHH"},
      {std::regex(R"(^.*\.(sum|mit|min|max)$)"), "base.$1"},
  };
  for (const auto& [pattern, entry] : rules)
    if (std::regex_search(name, pattern))
      return std::regex_replace(name, pattern, entry, std::regex_constants::format_first_only);
  const std::smatch derived = [&] {
    std::smatch m;
    std::regex_search(name, m, std::regex(R"(\.\$(\w+)$)"));
    return m;
  }();
  if (!derived.empty()) return derived.str();  // ".$csx" of "<zone grid>.$csx" and the like
  return name;
}

// A binary grid of the run's geometry: a current grid, named by the control file.
inline bool IsGridOf(const std::filesystem::path& file, float ncols, float nrows) {
  float header[2] = {0, 0};
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (f == nullptr) return false;
  const bool read = std::fread(header, sizeof(float), 2, f) == 2;
  std::fclose(f);
  const auto expected = static_cast<std::uintmax_t>(48 + 4 * static_cast<double>(ncols) * nrows);
  return read && header[0] == ncols && header[1] == nrows &&
         std::filesystem::file_size(file) == expected;
}

// Every file in files is one the guide names: statistic files, the vegetation
// grids, the log and the state by their names, the other outputs by their
// rule; a file that is none of them fails.
inline void ExpectTheGuideNames(const std::set<std::filesystem::path>& files, float ncols,
                                float nrows) {
  std::ifstream in(TALVORUN_TESTS_DIR "/../docs/user-guide.md");
  const std::string guide{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(guide.empty()) << "docs/user-guide.md is missing";
  for (const std::filesystem::path& file : files) {
    const std::string name = file.filename().string();
    if (name == "program.out") continue;  // the tests' capture of what the program printed
    if (guide.find("`" + name + "`") != std::string::npos) continue;
    const std::string ext = file.extension().string();
    EXPECT_TRUE(ext != ".sta" && ext != ".stat") << name << ": a statistic file the guide's table lacks";
    const std::string entry = GuideEntryOf(name);
    if (entry != name) {
      const bool named = entry[0] == '.' ? guide.find(entry + "`") != std::string::npos
                                         : guide.find("`" + entry) != std::string::npos;
      EXPECT_TRUE(named) << name << ": the guide does not name " << entry;
      continue;
    }
    EXPECT_TRUE(IsGridOf(file, ncols, nrows)) << name << ": a file the guide does not name";
  }
}
