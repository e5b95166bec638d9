#pragma once
#include <string>
#include <vector>

// Writes control-file text: sections with their value lines, each value
// followed by a comment as hydrologists write them.
class ControlFileBuilder {
 public:
  ControlFileBuilder& Section(const std::string& name, const std::string& comment = "");
  // One value line; the comment ends the line.
  ControlFileBuilder& Value(const std::string& value, const std::string& comment = "");
  ControlFileBuilder& Raw(const std::string& line);
  std::string Text() const;
  // Writes the text and returns the path.
  std::string Write(const std::string& path) const;

 private:
  std::vector<std::string> lines;
};
