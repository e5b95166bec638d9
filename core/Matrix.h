#pragma once

// Grids are arrays of row pointers. Rows and columns 0..n are allocated,
// 1..n are used; element 0 of every dimension is spare.
using FloatMatrix = float**;
using DoubleMatrix = double**;
// [row][column][layer]
using FloatMatrix3D = float***;
