#pragma once
#include <cstdint>
#include <vector>

#include "GridWriters.h"

// The fixture catchment of the start-up targets: 5 x 6 cells of 100 m,
// lower left corner 1000 / 2000, the four corner cells outside the domain
// (-9999), zone 1 in the west, zone 2 in the east.
TestGrid StartUpZones();
// The zones' geometry with other values, row by row.
TestGrid StartUpGrid(std::vector<float> values);
// Elevation that falls by 50 m per column to the east from 1000 m.
std::vector<float> StartUpPlane();

// The whole start-up of the settings object, built with variant, on
// "run.cntrl", then its release as the application releases a failed
// start-up; the objects' messages are dropped.
void RunStartUp(int32_t variant);
