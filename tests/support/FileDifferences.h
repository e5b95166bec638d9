#pragma once
#include <string>

// How far two runs' files are apart, for results that are held to a bound
// rather than to the same bytes.

// The largest difference of two binary grid files inside the first one's
// catchment (its cells that are not nodata); infinite when their sizes differ.
double LargestGridDifference(const std::string& a, const std::string& b);

// The largest difference between the numbers of two texts of the same
// layout, relative to the number where it is above 1; infinite when the
// layouts differ.
double LargestDifference(const std::string& a, const std::string& b);
