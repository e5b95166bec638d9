// The routing descriptions of the section: reading the list, counting and
// parsing its elements, and the checks of the network they make.
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <vector>

#include "abflussmodellklasse.h"

namespace {

// Thrown as ErrorCode: 35 when the file ends before the first description line, 38 when it ends
// after at least one. 35 also serves ParseDescription when an AL or SP runs out before the counted
// number is reached.
constexpr int32_t kListEnd = 35;
constexpr int32_t kListEof = 38;
constexpr int32_t kLineTooLong = 40;
constexpr int32_t kElement = 41;
constexpr int32_t kInflow = 42;
// Also the size of the fgets buffer, which holds the newline and the terminating null too, so the
// longest description line that passes has 1198 characters.
constexpr size_t kLineLength = 1200;
constexpr size_t kModeWord = 19;
constexpr size_t kFileName = 299;
constexpr size_t kAmpersandText = 1999;
// Tied to the codes array in ParseDescription: slot 0 holds the count and slots 1..9 the codes.
// Raising this limit needs a larger array there.
constexpr int32_t kAmpersands = 9;
constexpr int32_t kChannelValues = 10;

// Matched as case-sensitive substrings wherever they stand in a line. A line that contains none of
// them ends the description list.
const std::array<const char*, 6> kKeywords = {"TG", "OL", "SUMTRIB", "ZL", "AL", "SP"};

bool HasKeyword(const std::string& line) {
  for (const char* k : kKeywords)
    if (line.find(k) != std::string::npos) return true;
  return false;
}

// Only ASCII letters count, so a digit, blank or sign may touch a keyword: "TG12" passes where
// "TGX" does not.
bool Letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A keyword inside a word (VOL, ALPHA) would be taken for an element.
const char* KeywordInWord(const std::string& line) {
  for (const char* k : kKeywords) {
    const size_t len = std::char_traits<char>::length(k);
    for (size_t p = line.find(k); p != std::string::npos; p = line.find(k, p + 1)) {
      const bool before = p > 0 && Letter(line[p - 1]);
      const bool after = p + len < line.size() && Letter(line[p + len]);
      if (before || after) return k;
    }
  }
  return nullptr;
}

// The start of the next keyword at or after from, or the text's end.
size_t NextKeyword(const std::string& text, size_t from) {
  size_t next = text.size();
  // A keyword that is not found gives npos, the largest size_t, so it cannot win the minimum
  // against the text's size.
  for (const char* k : kKeywords) next = std::min(next, text.find(k, from));
  return next;
}

// Skips leading white space and stops at the first character that is no digit, which may directly
// follow the number: "12(" gives 12 with pos at the parenthesis. On failure pos stays where it
// was.
bool ReadInt(const std::string& text, size_t& pos, int64_t& value) {
  const char* begin = text.c_str() + pos;
  char* end = nullptr;
  value = std::strtoll(begin, &end, 10);
  if (end == begin) return false;
  pos += static_cast<size_t>(end - begin);
  return true;
}

// What ReadFloat and ReadValues found.
enum class Number { Read, Missing, Glued };

// A value that is not finite in a float is not read either. A number must
// end at white space or the end of the text, as on a value line: "kh=2,5"
// would otherwise be taken as 2; pos then stands where the number ends.
Number ReadFloat(const std::string& text, size_t& pos, float& value) {
  const char* begin = text.c_str() + pos;
  char* end = nullptr;
  value = std::strtof(begin, &end);
  // strtof accepts "inf" and "nan" and returns infinity on overflow, so all three end up here as
  // Missing. pos is not moved in that case, unlike with Glued.
  if (end == begin || !std::isfinite(value)) return Number::Missing;
  pos += static_cast<size_t>(end - begin);
  if (pos < text.size() && !std::isspace(static_cast<unsigned char>(text[pos])))
    return Number::Glued;
  return Number::Read;
}

// The next blank-delimited word, at most limit characters.
bool ReadWord(const std::string& text, size_t& pos, std::string& word, size_t limit) {
  while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
  // pos moves past the whole word even when the word is longer than limit and the result is false.
  const size_t begin = pos;
  while (pos < text.size() && !std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
  word = text.substr(begin, pos - begin);
  return !word.empty() && word.size() <= limit;
}

// count values, each the number after the next "=", all before limit.
Number ReadValues(const std::string& text, size_t& pos, size_t limit, float* values, int count) {
  for (int v = 0; v < count; ++v) {
    // The text before the "=" is skipped without being compared with anything, so values are told
    // apart by their order alone: "a=2 b=3" and "b=2 a=3" both give 2, 3.
    const size_t eq = text.find('=', pos);
    if (eq == std::string::npos || eq >= limit) return Number::Missing;
    pos = eq + 1;
    const Number read = ReadFloat(text, pos, values[v]);
    if (read == Number::Glued) return read;
    if (read == Number::Missing || pos > limit) return Number::Missing;
  }
  return Number::Read;
}

}  // namespace

// Collects the description lines in listLines and counts their elements before anything is parsed,
// because the inflow numbers are checked against the total of the whole list. The line that ends
// the list is consumed as well, so the control file then stands behind it.
void abflussmodellklasse::ReadList() {
  std::FILE* f = controlFile;
  std::array<int32_t, 7> totals{};  // OL, &, SUMTRIB, ZL, AL, SP, TG
  char buffer[kLineLength];
  bool first = true;
  for (;;) {
    if (std::fgets(buffer, static_cast<int>(kLineLength), f) == nullptr) {
      *out << "error reading a routing description from control file! (eof reached).\n";
      throw ErrorCode(first ? kListEnd : kListEof);
    }
    std::string line(buffer);
    const bool whole = !line.empty() && line.back() == '\n';
    if (whole) line.pop_back();
    // Tested before the length check, so the line that ends the list may lack a newline. A
    // description line may not.
    if (!HasKeyword(line)) break;
    if (!whole) {
      *out << "string is too long (max. " << kLineLength << " chars):\n" << line << "\n";
      throw ErrorCode(kLineTooLong);
    }
    if (const char* k = KeywordInWord(line)) {
      *out << "the keyword \"" << k << "\" stands inside a word in the routing description line\n"
           << line << "\n";
      throw ErrorCode(kElement);
    }
    // ParseDescriptions starts a description at each line with a TG. With a TG in the first line,
    // every text it builds contains one, and ParseDescription can search for it without testing
    // the result.
    if (first && line.find("TG") == std::string::npos) {
      *out << "the routing description list begins without a TG:\n" << line << "\n";
      throw ErrorCode(kElement);
    }
    first = false;
    // Counted once per line, unlike the other elements, because a line with a TG starts exactly
    // one description however often the keyword stands in it.
    if (line.find("TG") != std::string::npos) ++totals[6];
    totals[0] += CountKeyword(line, "OL");
    totals[1] += CountKeyword(line, "&");
    totals[2] += CountKeyword(line, "SUMTRIB");
    totals[3] += CountKeyword(line, "ZL");
    totals[4] += CountKeyword(line, "AL");
    totals[5] += CountKeyword(line, "SP");
    listLines.push_back(line);
  }
  totalZL = totals[3];
  *out << "number inbetween areas (routings)    : " << totals[6] << "\n"
       << "number tributaries  total      (OL)  : " << totals[0] + totals[1] + totals[2] << "\n"
       << " - flowing into another at the end   : " << totals[0] << "\n"
       << " - flowing into another at the start : " << totals[1] + totals[2] << "\n"
       << "so the total of routingchannels is   : " << totals[0] + totals[2] << "\n"
       << "number of inflows              (ZL)  : " << totals[3] << "\n"
       << "number of abstractions         (AL)  : " << totals[4] << "\n"
       << "number reservoirs              (SP)  : " << totals[5] << "\n";
}

// Works in stages over the whole list: parse every description, check the network, open the
// outputs, read the rules, then do the final setup. A failure in parsing or in the network check
// throws before any output is opened.
void abflussmodellklasse::ParseDescriptions() {
  descriptions.clear();
  // An empty slot 0 makes the descriptions count from 1, as carried does too. Descriptions()
  // subtracts it, and Description(0) must not be called since it would dereference null.
  descriptions.emplace_back();
  carried.assign(1, {});
  inflowSeen.assign(static_cast<size_t>(totalZL + 1), false);
  int32_t k = 0;
  for (size_t l = 0; l < listLines.size();) {
    // The blank before each line keeps a keyword or number from forming across a line break.
    // lineStarts holds the position behind that blank: "TG 5" and "OL 7" become " TG 5 OL 7" with
    // starts 1 and 6.
    std::string text = " " + listLines[l];
    std::vector<size_t> lineStarts{1};
    for (++l; l < listLines.size() && listLines[l].find("TG") == std::string::npos; ++l) {
      lineStarts.push_back(text.size() + 1);
      text += " " + listLines[l];
    }
    ++k;
    *out << "routing description " << k << "\n";
    ParseDescription(k, text, lineStarts);
  }
  CheckTopology();
  // Only now that every input of the list is known: an output named like a
  // later description's input is refused before it could wipe that file.
  for (int32_t d = 1; d <= k; ++d) Description(d).OpenOutputs();
  for (int32_t d = 1; d <= k; ++d) {
    Description(d).ReadReservoirRules(controlFile);
    Description(d).ReadAbstractionRules(controlFile);
  }
  // The lake arrays are handed over as pointers into the vectors' storage, so resizing lakeInflow
  // or lakeOutflow later would invalidate them.
  for (int32_t d = 1; d <= k; ++d) {
    Description(d).CheckAreas();
    Description(d).WriteWQTables();
    Description(d).SetLakeArrays(lakeInflow.data(), lakeOutflow.data());
  }
}

// Reads the TG head first, then scans the whole text once per kind in the order OL, SUMTRIB, ZL,
// AL, SP. The element number runs on through these scans, so it follows the kind and not the
// position: a ZL written before the only OL is element 2, and the OL is element 1.
void abflussmodellklasse::ParseDescription(int32_t k, const std::string& text,
                                           const std::vector<size_t>& lineStarts) {
  // Gives 0 for a code that names no subbasin; valid indexes start at 1. The range test has to
  // come before the lookup, since code is used directly as the position in the table.
  const auto indexOf = [&](int64_t code) -> int32_t {
    if (code < 0 || code > zoneSet.largestCode) return 0;
    const int32_t index = zoneSet.codeToIndex[code];
    return index >= 1 && index <= zoneSet.count ? index : 0;
  };
  const auto elementError = [&](int32_t code, const std::string& what) {
    *out << "routing description " << k << ": " << what << "\n";
    throw ErrorCode(code);
  };
  // A value glued to more text, named with the description's line it
  // stands in (at is where the number ends).
  const auto gluedError = [&](size_t at) {
    // Finds the last line that starts at or before the spot, then widens from there in both
    // directions. For "kh=2,5" the spot is the comma: going back to the "=" gives the value "2",
    // going on to the next white space gives ",5".
    size_t line = 0;
    while (line + 1 < lineStarts.size() && lineStarts[line + 1] <= at) ++line;
    const size_t first = lineStarts[line];
    const size_t last = line + 1 < lineStarts.size() ? lineStarts[line + 1] - 1 : text.size();
    size_t number = at;
    while (number > first && text[number - 1] != '=' &&
           !std::isspace(static_cast<unsigned char>(text[number - 1])))
      --number;
    size_t stop = at;
    while (stop < text.size() && !std::isspace(static_cast<unsigned char>(text[stop]))) ++stop;
    *out << "routing description " << k << ": the value " << text.substr(number, at - number)
         << " is followed directly by \"" << text.substr(at, stop - at)
         << "\": a number ends with white space, in the line\n"
         << text.substr(first, last - first) << "\n";
    throw ErrorCode(kElement);
  };
  const int32_t nOL = CountKeyword(text, "OL");
  const int32_t nSUMTRIB = CountKeyword(text, "SUMTRIB");
  const int32_t nAmp = CountKeyword(text, "&");
  const int32_t nZL = CountKeyword(text, "ZL");
  const int32_t nAL = CountKeyword(text, "AL");
  const int32_t nSP = CountKeyword(text, "SP");

  size_t pos = text.find("TG") + 2;
  int64_t tg = 0;
  if (!ReadInt(text, pos, tg)) elementError(kElement, "the code after \"TG\" cannot be read");
  const int32_t tgIndex = indexOf(tg);
  if (tgIndex == 0) {
    *out << "there is no subbasin with code " << tg << "\n";
    throw ErrorCode(kElement);
  }
  std::array<float, 2> tgValues{};
  const Number tgRead = ReadValues(text, pos, NextKeyword(text, pos), tgValues.data(), 2);
  if (tgRead == Number::Glued) gluedError(pos);
  if (tgRead != Number::Read)
    elementError(kElement, "TG " + std::to_string(tg) + " lacks its two values");
  // The area converts discharge, and the factor scales what arrives and is
  // divided by.
  if (!(tgValues[0] >= 0))
    elementError(kElement, "TG " + std::to_string(tg) + ": the area " +
                               std::to_string(tgValues[0]) + " km2 must be 0 or above");
  if (tgValues[1] == 0)
    elementError(kElement, "TG " + std::to_string(tg) + ": the factor F must not be 0");
  // 0 marks a subbasin that is not yet the TG of a description. The entry is set only once the
  // description has been built, and CheckTopology relies on there being one description per TG.
  if (topology.description[static_cast<size_t>(tgIndex)] != 0)
    elementError(kElement, "TG " + std::to_string(tg) + " is already the TG of routing description " +
                               std::to_string(topology.description[static_cast<size_t>(tgIndex)]));

  RoutingDescriptionArgs a;
  a.controlFileName = controlFileName;
  a.dt = interval;
  a.subIntervals = S;
  a.tgArea = tgValues[0];
  a.tgFactor = tgValues[1];
  a.tgCode = static_cast<int32_t>(tg);
  a.nOL = nOL;
  a.nSUMTRIB = nSUMTRIB;
  a.nAmpersand = nAmp;
  a.nZL = nZL;
  a.nAL = nAL;
  a.nSP = nSP;
  a.areaTable = &areaTable;
  a.subbasins = zoneSet;
  a.gridStore = gridStore;
  a.rowExtents = rowExtents;
  a.xllcorner = xllcorner;
  a.yllcorner = yllcorner;
  a.cellsize = cellsize;
  a.nodata = nodata;
  a.ncols = ncols;
  a.nrows = nrows;
  a.lakeSwitch = lakeSwitch;
  a.readgrids = readgrids;
  a.names = &fileNames;
  int32_t error = 0;
  auto description = std::make_unique<routingclass>(error, *out, a);
  if (error != 0) throw ErrorCode(error);
  // The reference stays valid after the move below, because the move passes on ownership and the
  // object itself stays in place.
  routingclass& d = *description;
  descriptions.push_back(std::move(description));
  carried.emplace_back();
  topology.description[static_cast<size_t>(tgIndex)] = k;

  // Enters the subbasin in the network. A receiving index other than 0 means it already drains to
  // some TG, and a second channel is refused, whether it comes from this description or an earlier
  // one.
  const auto joinChannel = [&](int32_t index) {
    if (topology.receiving[static_cast<size_t>(index)] != 0) {
      *out << "routing description " << k << ": subbasin " << zoneSet.zones[index].zonenwert
           << " is already carried by a channel to TG index "
           << topology.receiving[static_cast<size_t>(index)] << "\n";
      throw ErrorCode(kElement);
    }
    // The first slot that holds 0 is free, so order keeps the sequence in which the channels were
    // parsed.
    size_t p = 1;
    while (p < topology.order.size() && topology.order[p] > 0) ++p;
    if (p < topology.order.size()) topology.order[p] = index;
    topology.receiving[static_cast<size_t>(index)] = tgIndex;
    carried.back().push_back(index);
  };
  // Moves p behind the code and returns an index of at least 1, or throws. Callers can use the
  // result to index the topology without testing it.
  const auto tributary = [&](size_t& p, int32_t element) -> int32_t {
    int64_t code = 0;
    if (!ReadInt(text, p, code)) elementError(kElement, "element " + std::to_string(element) + ": unreadable code");
    const int32_t index = indexOf(code);
    if (index == 0) {
      *out << "there cant be a tributary with code " << code
           << " for no subbasin (according to zones)\n";
      throw ErrorCode(kElement);
    }
    if (code == tg) {
      *out << "subbasin " << code << ": code of tributary " << element << " (" << code
           << ") is equal to subbasin code!\nIt is not allowed to rout the outflow of a subbasin "
              "back into \nthe same subbasin. Use a reservoir instead.\n";
      throw ErrorCode(kElement);
    }
    return index;
  };
  std::array<float, kChannelValues> v{};
  std::array<int32_t, 10> codes{};
  // Takes the ten values between p and the next keyword and leaves p behind the last one, from
  // where the calling loop searches on. codes must be filled before the call; it is empty for OL
  // and ZL elements.
  const auto build = [&](int32_t element, int32_t code, size_t& p, int32_t failCode) {
    const Number read = ReadValues(text, p, NextKeyword(text, p), v.data(), kChannelValues);
    if (read == Number::Glued) gluedError(p);
    if (read != Number::Read)
      elementError(failCode, "element " + std::to_string(element) +
                                 " lacks some of its ten channel values");
    d.BuildWQTable(element, code, codes.data(), observedReplacement, v[0], v[1], v[2], v[3], v[4],
                   v[5], v[6], v[7], v[8], v[9], qmin, qmax, wqIntervals);
  };

  int32_t element = 0;
  for (size_t p = text.find("OL"); p != std::string::npos; p = text.find("OL", p)) {
    codes.fill(0);
    ++element;
    p += 2;
    const size_t codeAt = p;
    const int32_t index = tributary(p, element);
    joinChannel(index);
    // tributary returns only the index, so the code is read again from the same place. It cannot
    // fail here, as tributary has already read it.
    int64_t code = 0;
    size_t c = codeAt;
    ReadInt(text, c, code);
    build(element, static_cast<int32_t>(code), p, kElement);
  }
  for (size_t p = text.find("SUMTRIB"); p != std::string::npos; p = text.find("SUMTRIB", p)) {
    codes.fill(0);
    ++element;
    p += 7;
    size_t c = p;
    int64_t code = 0;
    ReadInt(text, c, code);
    joinChannel(tributary(p, element));
    // The "&" codes stand between the first code and the parenthesis, the channel values behind
    // it. "SUMTRIB 5 & 7 & 9 (" gives code 5 and codes = 2, 7, 9, and all three subbasins join the
    // channel.
    const size_t paren = text.find('(', p);
    const size_t limit = NextKeyword(text, p);
    if (paren == std::string::npos || paren > limit || paren - p > kAmpersandText)
      elementError(kElement, "SUMTRIB " + std::to_string(code) + " has no \"(\" before its values");
    for (size_t amp = text.find('&', p); amp != std::string::npos && amp < paren;
         amp = text.find('&', amp + 1)) {
      if (codes[0] == kAmpersands)
        elementError(kElement, "SUMTRIB " + std::to_string(code) + " joins more than 9 subbasins with \"&\"");
      size_t q = amp + 1;
      int64_t member = 0;
      if (!ReadInt(text, q, member) || indexOf(member) == 0)
        elementError(kElement, "a \"&\" code of SUMTRIB " + std::to_string(code) + " names no subbasin");
      ++codes[0];
      codes[static_cast<size_t>(codes[0])] = static_cast<int32_t>(member);
      joinChannel(indexOf(member));
    }
    p = paren + 1;
    build(element, static_cast<int32_t>(code), p, kElement);
  }
  for (size_t p = text.find("ZL"); p != std::string::npos; p = text.find("ZL", p)) {
    codes.fill(0);
    ++element;
    p += 2;
    int64_t number = 0;
    if (!ReadInt(text, p, number)) elementError(kInflow, "an inflow number after \"ZL\" cannot be read");
    // Both range tests must come before inflowSeen is indexed. Since totalZL is the number of ZL
    // elements in the whole list and no number may repeat, a list that passes uses each number
    // from 1 to totalZL exactly once, across all descriptions.
    if (number > totalZL) {
      *out << "there is/are only " << totalZL << " inflow(s) for the entire basin,\n but the codes "
              "ranges from 1.." << number << "! in " << objectName << "\n";
      throw ErrorCode(kInflow);
    }
    if (number < 1 || inflowSeen[static_cast<size_t>(number)])
      elementError(kInflow, "inflow number " + std::to_string(number) + " is below 1 or given twice");
    inflowSeen[static_cast<size_t>(number)] = true;
    const size_t eq = text.find('=', p);
    const size_t limit = NextKeyword(text, p);
    std::string word;
    // Without any "=" p goes to the end of the text, and eq as npos is beyond limit, so the next
    // test refuses the inflow.
    p = eq == std::string::npos ? text.size() : eq + 1;
    if (eq >= limit || !ReadWord(text, p, word, kModeWord))
      elementError(kInflow, "inflow " + std::to_string(number) + " has no readable mode word");
    int32_t mode = 0;
    std::string file;
    int64_t startRow = 0, column = 0;
    float value = 0;
    bool ok = true;
    if (word == "constant") {
      mode = 1;
      const Number read = ReadFloat(text, p, value);
      if (read == Number::Glued) gluedError(p);
      ok = read == Number::Read;
    } else if (word == "extern") {
      mode = 4;
      ok = ReadWord(text, p, file, kFileName) && ReadInt(text, p, startRow) && ReadInt(text, p, column);
    } else if (word == "intern") {
      mode = 3;
    } else {
      *out << "the modus \"" << word << "\" is not supported for inflow " << number << "\n";
      throw ErrorCode(kInflow);
    }
    // limit is the next keyword, so arguments cannot be taken from the following element. It also
    // refuses a file name with a keyword set off by other signs, such as "q_AL_1.txt", since the
    // name then ends behind limit.
    if (!ok || p > limit)
      elementError(kInflow, "inflow " + std::to_string(number) + ": the arguments of \"" + word + "\" cannot be read");
    if (mode == 4) fileNames.Input(file, "inflow " + std::to_string(number), *out);
    d.SetZuflussModus(element, static_cast<int32_t>(number), mode, file, startRow, value,
                      static_cast<int32_t>(column), start.year, start.month, start.day, start.hour);
    build(element, static_cast<int32_t>(number), p, kInflow);
  }
  // Each loop cuts its own copy, so an SP written before an AL stays.
  std::string abstractionsText = text;
  // Progress depends on each call cutting its element out of the copy; the search always starts at
  // the beginning of the text.
  for (int32_t m = 0; m < nAL; ++m) {
    ++element;
    if (abstractionsText.find("AL") == std::string::npos) elementError(kListEnd, "fewer abstractions (AL) than counted");
    d.SetAblaufModus(controlFile, element, abstractionsText, S, start.year, start.month, start.day,
                     start.hour);
  }
  std::string reservoirsText = text;
  for (int32_t j = 0; j < nSP; ++j) {
    ++element;
    if (reservoirsText.find("SP") == std::string::npos) elementError(kListEnd, "fewer reservoirs (SP) than counted");
    d.SetSpeicherParams(controlFile, element, reservoirsText, S);
  }
}

// Compares the position of each carried subbasin's own description with that of its carrier. If
// description 1 carries the TG of description 3, 3 > 1 is refused. A subbasin that is no TG has 0
// here and passes, as does the TG of an earlier description.
void abflussmodellklasse::CheckTopology() {
  const int32_t N = Descriptions();
  for (int32_t k = 1; k <= N; ++k)
    for (const int32_t index : carried[static_cast<size_t>(k)]) {
      const int32_t later = topology.description[static_cast<size_t>(index)];
      if (later > k) {
        *out << "routing description " << k << " carries the TG " << Description(later).TGCode()
             << " of the later routing description " << later
             << ": its routed water would be lost; list upstream descriptions first\n";
        throw ErrorCode(kElement);
      }
    }
}
