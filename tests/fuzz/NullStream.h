#pragma once
#include <cstdlib>
#include <iostream>
#include <ostream>
#include <streambuf>

// The stream on which the objects under fuzzing print their messages: it
// drops everything, so a run stays quiet and fast. With the environment
// variable TALVORUN_FUZZ_MESSAGES set (reproducing one input), the messages
// go to stderr instead.
class NullStream : public std::ostream {
 public:
  NullStream() : std::ostream(Shown() ? std::cerr.rdbuf() : &buffer) {}
  static bool Shown() { return std::getenv("TALVORUN_FUZZ_MESSAGES") != nullptr; }

 private:
  class NullBuffer : public std::streambuf {
   protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
  };
  NullBuffer buffer;
};
