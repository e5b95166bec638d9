#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// The file name of land-use layer `layer` (1..L) of a per-layer grid or
// statistic, from the name of layer 0: "_Layer_<layer>" goes before the last
// '.' of the plain name (the part after the last '/' or '\'), or at the end
// when the plain name has none, so "../out/etp" gives "../out/etp_Layer_2"
// and "etp.grd" gives "etp_Layer_2.grd".
std::string LayerFileName(std::string_view layer0Name, int32_t layer);
