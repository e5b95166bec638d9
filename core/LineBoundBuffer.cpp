#include "LineBoundBuffer.h"

LineBoundBuffer::int_type LineBoundBuffer::Peek() {
  if (exceeded) return traits_type::eof();
  const int_type c = source->sgetc();
  if (!traits_type::eq_int_type(c, traits_type::eof()) && c != '\n' && column >= limit) {
    exceeded = true;
    return traits_type::eof();
  }
  return c;
}

LineBoundBuffer::int_type LineBoundBuffer::underflow() { return Peek(); }

LineBoundBuffer::int_type LineBoundBuffer::uflow() {
  const int_type c = Peek();
  if (traits_type::eq_int_type(c, traits_type::eof())) return c;
  source->sbumpc();
  column = c == '\n' ? 0 : column + 1;
  return c;
}

// A move starts a line anew as far as the bound goes: a reader moves only to
// places it has read up to.
LineBoundBuffer::pos_type LineBoundBuffer::seekoff(off_type off, std::ios_base::seekdir dir,
                                                   std::ios_base::openmode which) {
  if (off != 0 || dir != std::ios_base::cur) Restart();
  return source->pubseekoff(off, dir, which);
}

LineBoundBuffer::pos_type LineBoundBuffer::seekpos(pos_type pos, std::ios_base::openmode which) {
  Restart();
  return source->pubseekpos(pos, which);
}
