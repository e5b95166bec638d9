/*
 * Prepares a runnable example in the current directory by copying its files flat, then editing the
 * control file as one in-memory string and writing the result out.
 */
#include "ValleyExample.h"

#include <filesystem>
#include <fstream>
#include <sstream>

void ValleyWith(const std::string& exampleFolder,
                const std::vector<std::pair<std::string, std::string>>& switches,
                const std::string& controlFile, bool stationPrecipitation) {
  // The folder must hold plain files only, since copy_file throws on a subdirectory.
  for (const auto& e : std::filesystem::directory_iterator(exampleFolder))
    std::filesystem::copy_file(e.path(), e.path().filename(),
                               std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file("albedo.asc", "precipitation.asc",
                             std::filesystem::copy_options::overwrite_existing);
  // Read completely before any write, because controlFile may itself be valley.cntrl, which the
  // output stream truncates.
  std::stringstream text;
  text << std::ifstream(controlFile).rdbuf();
  std::string s = text.str();
  for (const auto& [tag, line] : switches) {
    // Replaces only the text between two newlines, so the line break after the switch survives.
    const size_t at = s.find('\n', s.find(tag)) + 1;
    s.replace(at, s.find('\n', at) - at, line);
  }
  if (stationPrecipitation) {
    std::ofstream("valley.cntrl") << s;
    return;
  }
  // one standard grid more than the control file has
  const std::string grids = "[standard_grids]\n";
  const size_t count = s.find(grids) + grids.size();
  const size_t digits = s.find_first_not_of("0123456789", count);
  const int more = std::stoi(s.substr(count, digits - count)) + 1;
  // A count line of 7 becomes 8, with the new grid's entry directly below it, ahead of the
  // existing ones.
  s.replace(count, digits - count,
            std::to_string(more) + "\n$data//precipitation.asc precipitation 0");
  std::ofstream("valley.cntrl") << s;
}

void ValleyWithSoil(const std::string& exampleFolder, const std::string& soilSwitch,
                    const std::string& infiltrationSwitch) {
  ValleyWith(exampleFolder,
             {{"[soil_model]", soilSwitch}, {"[infiltration_model]", infiltrationSwitch}});
}
