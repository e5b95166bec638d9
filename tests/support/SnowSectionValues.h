#pragma once
#include <cstdint>
#include <string>

#include "ProbeObject.h"

// The first seven values of a [snow_model] section as the tests of the
// reading position lay it out: switch, interval, T0R, T0, CWH, a grid name
// and its Writegrid code, read in that order by the probe (which stands
// after the section's name). A value that cannot be read throws 17.
struct SnowSectionValues {
  int32_t moduleSwitch = 0, writegrid = 0;
  float interval = 0, t0r = 0, t0 = 0, cwh = 0;
  std::string grid;

  void Read(ProbeObject& o) {
    o.ReadValue(o.ControlFile(), moduleSwitch, "flow control parameter for ", o.Line1());
    o.ReadValue(o.ControlFile(), interval, "time interval for ", o.Line1());
    o.ReadValue(o.ControlFile(), t0r, "T0R for ", o.Line1());
    o.ReadValue(o.ControlFile(), t0, "T0 for ", o.Line1());
    o.ReadValue(o.ControlFile(), cwh, "CWH for ", o.Line1());
    o.ReadValue(o.ControlFile(), grid, "snow grid for ", o.Line1());
    o.ReadValue(o.ControlFile(), writegrid, "Writegrid for ", o.Line1());
  }
};
