#pragma once
#include <cstdint>

// The value thrown to signal a failure. A distinct type, so that a handler
// for failures of the model never catches unrelated integers.
struct ErrorCode {
  int32_t value = 0;
  constexpr ErrorCode() = default;
  constexpr explicit ErrorCode(int32_t code) : value(code) {}
  constexpr operator int32_t() const { return value; }
};

// Codes named by more than one object.
namespace errcode {
constexpr int32_t Memory = 1;
constexpr int32_t NoControlFile = 2;
constexpr int32_t SectionValue = 10;  // a value of a section that asks for nothing that exists
constexpr int32_t ControlFileValue = 17;
constexpr int32_t GridStoreFull = 12;
constexpr int32_t ShortWrite = 18;
constexpr int32_t GridOpenRetried = 21;
constexpr int32_t GridRead = 22;
constexpr int32_t GridCloseRead = 23;
constexpr int32_t GridGeometry = 24;
constexpr int32_t GridHole = 25;
constexpr int32_t GridOpen = 26;  // for writing, or a layered grid for reading
constexpr int32_t GridCloseWrite = 27;
constexpr int32_t GridMissing = 33;
constexpr int32_t LogFile = 61;
constexpr int32_t StoredState = 71;  // the storage content file or a state read back
constexpr int32_t OtherException = 103;
}  // namespace errcode
