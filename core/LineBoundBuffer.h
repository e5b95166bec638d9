#pragma once
#include <cstddef>
#include <streambuf>

// A stream buffer in front of another that ends the input at the first
// line longer than a bound: reading stops there as at the end of the file
// and Exceeded() tells the two apart. Readers that take a file through it
// keep their own parsing and hold no more than the bound of any line, so
// neither a huge line nor an endless file without line ends (a device)
// makes them grow or hang. Positions are those of the source.
class LineBoundBuffer : public std::streambuf {
 public:
  LineBoundBuffer(std::streambuf* from, size_t bound) : source(from), limit(bound) {}

  // True when a line longer than the bound (its line end aside) was met.
  bool Exceeded() const { return exceeded; }
  // For a source opened anew: reading starts a line.
  void Restart() {
    column = 0;
    exceeded = false;
  }
  size_t Limit() const { return limit; }

 protected:
  int_type underflow() override;
  int_type uflow() override;
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

 private:
  // The next character, or the end when the line would exceed the bound.
  int_type Peek();

  std::streambuf* source;
  size_t limit;
  size_t column = 0;  // characters of the current line so far
  bool exceeded = false;
};
