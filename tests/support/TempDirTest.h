#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <iosfwd>
#include <sstream>
#include <string>

// Runs each test in a fresh temporary working directory: the system writes
// "modell.log" and relative outputs into the working directory.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Writes text to a file below the working directory.
  static void WriteFile(const std::string& path, const std::string& text);
  static std::string ReadFile(const std::string& path);

  std::filesystem::path dir;
  std::filesystem::path previous;
};

// Redirects std::cout into a string while alive (for code that prints on
// standard output rather than on an object's stream).
class CoutCapture {
 public:
  CoutCapture();
  ~CoutCapture();
  CoutCapture(const CoutCapture&) = delete;
  CoutCapture& operator=(const CoutCapture&) = delete;
  std::string str() const { return buffer.str(); }

 private:
  std::ostringstream buffer;
  std::streambuf* saved;
};
