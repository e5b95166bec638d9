/*
 * Splices the layer number into a path, ahead of the extension.
 */
#include "LayerFileName.h"

std::string LayerFileName(std::string_view layer0Name, int32_t layer) {
  const size_t slash = layer0Name.find_last_of("/\\");
  const size_t plain = slash == std::string_view::npos ? 0 : slash + 1;
  size_t dot = layer0Name.find_last_of('.');
  // A dot in a folder, as in "../out/etp", starts no extension.
  if (dot == std::string_view::npos || dot < plain) dot = layer0Name.size();
  std::string name(layer0Name.substr(0, dot));
  name += "_Layer_";
  name += std::to_string(layer);
  name += layer0Name.substr(dot);
  return name;
}
