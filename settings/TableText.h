#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// Text services of the parameter-table readers: whole lines, the table
// count and the values of keyed entries.

// Largest entry count a parameter table may announce: beyond it the count
// is a typing error, not a catchment.
constexpr int32_t kMaxTableEntries = 10000;
// Longest name of a table entry.
constexpr size_t kMaxEntryName = 199;

// Outcome of reading one key of an entry.
enum class ValueStatus { absent, read, unreadable };

// Reads the next line whole, its line end included, into line; false at the
// end of the file when nothing was read.
bool ReadWholeLine(std::FILE* file, std::string& line);

// Appends further lines to text until it holds a "}"; false when the file
// ends before.
bool CollectBlock(std::FILE* file, std::string& text);

// Whether line holds nothing but white space, as a comment cut from an
// indented line leaves it in the compiled copy.
bool IsBlankLine(std::string_view line);

// The next line that is not blank, as ReadWholeLine; false at the end of the
// file.
bool ReadEntryLine(std::FILE* file, std::string& line);

// Whether the first word of line is a section name: it begins with "[" and
// ends with "]".
bool OpensSection(std::string_view line);

// Whether line begins with a whole number, as an entry's code does.
bool StartsWithCode(std::string_view line);

// Where the collection of a keyed entry's block stopped.
enum class BlockEnd { closed, endOfFile, nextEntry };

// As CollectBlock, but a block whose "}" is missing does not run on into
// the next entry or section: the collection stops, without the line, at a
// line for which opensEntry holds or which opens a section.
BlockEnd CollectEntryBlock(std::FILE* file, std::string& text,
                           bool (*opensEntry)(std::string_view line));

// The entry's own code from the start of its text, else fallback.
int32_t LeadingCode(std::string_view text, int32_t fallback);

// Reads the count that opens a table section ("%d") and discards the rest of
// its line; false when it is not a number from 0 to kMaxTableEntries. text
// receives what was read, for the message.
bool ReadTableCount(std::FILE* file, int32_t& count, std::string& text);

// The value of key in an entry text: the text between the first '=' after
// the key's first occurrence and the first ';' after that '=' (to the end of
// the text without one). absent: no occurrence; unreadable: no '=' follows.
ValueStatus FindKeyValue(std::string_view text, std::string_view key, std::string_view& value);
