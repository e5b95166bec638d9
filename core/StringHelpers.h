#pragma once
#include <string>
#include <string_view>
#include <vector>

// Keeps the count + 1 characters of text that begin at start (fewer when
// the text ends earlier); negative arguments leave the text unchanged.
std::string& CutSubstring(std::string& text, int start, int count);

// Offset of the first occurrence of pattern in text; 0 when absent, which is
// also the answer for an occurrence at offset 0 (callers treat 0 as absent).
int FindPosition(std::string_view text, std::string_view pattern);

// The path with the extension of its file-name part replaced by "." and
// suffix. The extension runs from the last '.' after the last '/' or '\';
// a dot in a directory name is never cut, and a file name without a dot
// keeps its whole name ("run/ctl.txt", "$$$" -> "run/ctl.$$$").
std::string ReplaceExtension(std::string_view path, std::string_view suffix);

// Appends the pieces of text between the delimiter characters to pieces and
// returns the number of strings in pieces. A piece that opens with a double
// quote (when '"' is no delimiter) runs to its closing quote, quotes
// included; a quote after a single backslash does not close it. Adjacent
// delimiters give empty pieces; keepTrailingEmpty adds one empty piece for
// a text that ends with a delimiter (or is empty).
int SplitString(std::string_view text, std::string_view delimiters,
                std::vector<std::string>& pieces, bool keepTrailingEmpty);

// ": " and the system's text of error (an errno value), which follows the
// message of a failed open, create or write; empty for 0.
std::string SystemReason(int error);

// Letters to insert, delete or change to turn a into b (case counts), for
// naming a near miss of a misspelt name.
int EditDistance(std::string_view a, std::string_view b);
