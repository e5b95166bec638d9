#pragma once
#include <cstdint>
#include <string>

// What is wrong with an output code read from the control file, in words
// for the message; empty when every digit asks for an output that exists.
// A Writegrid code has a units digit 0 to 5, a hundreds digit 0 to 3 and no
// digit above the thousands; a statcode above 1000 has a type of 1 to 6.
std::string WritegridFault(int32_t code);
std::string StatcodeFault(int32_t statcode);
