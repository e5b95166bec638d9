#pragma once
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "core/TracerRecord.h"
#include "core/modelobject.h"

// The tracer settings of [substance_transport]: up to nine tracers, each
// described by one line of keys. Read and validated at start-up; the table
// stays with this object, which frees it in its release.
class tracer_ini_class : public modelobject {
 public:
  static constexpr int32_t kMaxTracers = 9;
  static constexpr size_t kMaxLine = 1199;  // characters of a tracer line
  static constexpr size_t kMaxText = 299;   // characters of path, statext, gridext

  // Reads the section from the control file named (the compiled copy). On
  // success error is 0, tracerCount the count and tracerTable the table
  // [0..count] (null for a count of 0 or less); on failure error holds the
  // code and the two out-parameters are left as they were. Never throws.
  tracer_ini_class(int32_t& error, std::ostream& stream, std::string_view controlFileName,
                   int32_t& tracerCount, TracerRecord*& tracerTable);

  void ClearMemory() override;

 private:
  void ReadSection();
  void ReadTracer(int32_t j, const std::string& line);

  int32_t count = 0;
  std::vector<TracerRecord> table;  // [0..count]; entry 0 holds nothing
};
