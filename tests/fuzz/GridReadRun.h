#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// One input of a grid-reader target: the bytes are written to path and read
// with ReadGrid on the fixed domain of FuzzGridObject, once with hole
// filling into a new matrix and once as it is into a matrix held by the
// caller; then the settings object reads them as its zone grid, which sets
// the geometry of a run, and ranks the zones. Every matrix is freed, also
// after a failed read.
void RunGridRead(const std::string& path, const uint8_t* data, size_t size);
