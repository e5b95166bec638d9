/*
 * Gives a test a fresh working directory and removes it afterwards, and lets CoutCapture redirect
 * std::cout for its lifetime. The current directory belongs to the whole process, so such tests
 * cannot run side by side in threads.
 */
#include "TempDirTest.h"

#include <fstream>
#include <iostream>
#include <random>

void TempDirTest::SetUp() {
  previous = std::filesystem::current_path();
  std::random_device rd;
  for (;;) {
    dir = std::filesystem::temp_directory_path() /
          ("talvorun-test-" + std::to_string(rd()) + std::to_string(rd()));
    // The result is false when the name already exists, and a new one is drawn.
    if (std::filesystem::create_directory(dir)) break;
  }
  std::filesystem::current_path(dir);
}

void TempDirTest::TearDown() {
  // Leaves the directory before it is deleted; the error code keeps a failed removal from
  // throwing.
  std::filesystem::current_path(previous);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

void TempDirTest::WriteFile(const std::string& path, const std::string& text) {
  const std::filesystem::path p(path);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream f(path, std::ios::binary);
  f << text;
}

std::string TempDirTest::ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

CoutCapture::CoutCapture() : saved(std::cout.rdbuf(buffer.rdbuf())) {}
CoutCapture::~CoutCapture() { std::cout.rdbuf(saved); }
