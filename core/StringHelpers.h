#pragma once
#include <string>
#include <string_view>

// Keeps the count + 1 characters of text that begin at start (fewer when
// the text ends earlier); negative arguments leave the text unchanged.
std::string& CutSubstring(std::string& text, int start, int count);

// Offset of the first occurrence of pattern in text; 0 when absent, which is
// also the answer for an occurrence at offset 0 (callers treat 0 as absent).
int FindPosition(std::string_view text, std::string_view pattern);
