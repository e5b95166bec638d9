/*
 * Collects control-file lines in call order and joins them only when Text or Write is called; the
 * adding methods return the builder itself, so calls can be chained.
 */
#include "ControlFileBuilder.h"

#include <fstream>

ControlFileBuilder& ControlFileBuilder::Section(const std::string& name,
                                                const std::string& comment) {
  lines.push_back(comment.empty() ? name : name + " " + comment);
  return *this;
}

ControlFileBuilder& ControlFileBuilder::Value(const std::string& value,
                                              const std::string& comment) {
  // An empty comment becomes the word "value", so that some text follows the value in any case.
  lines.push_back(value + "   " + (comment.empty() ? std::string("value") : comment));
  return *this;
}

ControlFileBuilder& ControlFileBuilder::Raw(const std::string& line) {
  lines.push_back(line);
  return *this;
}

std::string ControlFileBuilder::Text() const {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return text;
}

std::string ControlFileBuilder::Write(const std::string& path) const {
  std::ofstream f(path, std::ios::binary);
  f << Text();
  return path;
}
