/*
 * Reads the substance_transport section of the control file into a table of tracer records, one
 * text line per tracer. The constructor drives the whole job: ReadSection opens the file, takes
 * the number of tracers and collects the lines, and ReadTracer searches each line for its keys and
 * checks the values. Problems are reported on the output stream and thrown as ErrorCode, which the
 * constructor turns into its error argument. Records are numbered from 1, and the table handed to
 * the caller remains the property of the object.
 */
#include "tracer_ini_class.h"
#include "core/StringHelpers.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ostream>

#include "core/ErrorCode.h"

namespace {

constexpr int32_t kTracerLineError = 56;

// The cast matters for characters above 127: where char is signed they would be negative, which
// isspace does not accept.
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

size_t SkipSpace(const std::string& text, size_t i) {
  while (i < text.size() && IsSpace(text[i])) ++i;
  return i;
}

// The word that starts at or after i; empty at the end of the text.
std::string WordAt(const std::string& text, size_t i, size_t* end = nullptr) {
  // At the end of the text both positions equal its size, and substr then gives an empty word
  // instead of throwing.
  i = SkipSpace(text, i);
  size_t e = i;
  while (e < text.size() && !IsSpace(text[e])) ++e;
  if (end != nullptr) *end = e;
  return text.substr(i, e - i);
}

// The words of a tracer line that name its values: a word after the
// max_conc number that is one of them (or that an '=' follows) begins the
// next key and is no unit.
bool IsKeyWord(const std::string& line, const std::string& word, size_t wordEnd) {
  static const char* const keys[] = {
      "radioactive", "non_radioactive", "evaporating", "non_evaporating", "half_time",
      "min_conc",    "max_conc",        "soilini",     "gwini",           "statcode",
      "gridcode",    "path",            "statext",     "gridext"};
  // Cutting at '=' lets "soilini=0.1" match the key soilini. Without an '=' the whole word is
  // compared.
  const std::string base = word.substr(0, word.find('='));
  for (const char* key : keys)
    if (base == key) return true;
  const size_t next = SkipSpace(line, wordEnd);
  return next < line.size() && line[next] == '=';
}

}  // namespace

// Lets no exception from the reading out; the caller has to look at error. After a failure
// tracerCount and tracerTable are not set. On success tracerTable points into this object's own
// table, so it is valid only while that table lives unchanged.
tracer_ini_class::tracer_ini_class(int32_t& error, std::ostream& stream,
                                   std::string_view controlPath, int32_t& tracerCount,
                                   TracerRecord*& tracerTable)
    : modelobject(stream, controlPath) {
  error = 0;
  try {
    objectName = "tracer_ini";
    ReadSection();
    tracerCount = count;
    tracerTable = count > 0 ? table.data() : nullptr;
  } catch (const ErrorCode& e) {
    error = e.value;
  } catch (...) {
    error = errcode::OtherException;
  }
}

void tracer_ini_class::ReadSection() {
  controlFile = std::fopen(controlFileName.c_str(), "r");
  if (controlFile == nullptr) {
    const int reason = errno;
    *out << "error opening " << controlFileName << SystemReason(reason) << "\n";
    throw ErrorCode(28);
  }
  FindSection("[substance_transport]", true);
  int32_t n = 0;
  ReadValueAnyBase(controlFile, n, " number of tracers in ", line1);
  // Tested before the table is allocated. A count of zero or less passes, but then no line is read
  // and the caller gets a null table.
  if (n > kMaxTracers) {
    *out << "not more than 9 tracer species are allowed at one time (they need a very lot "
            "of memory!)\n";
    throw ErrorCode(58);
  }
  count = n;
  if (count > 0) {
    TracerRecord empty;
    empty.half_time = 0;
    // One slot more than tracers, because tracer j lives at index j and slot 0 stays an empty
    // record.
    table.assign(static_cast<size_t>(count) + 1, empty);
    std::string line;
    for (int32_t j = 1; j <= count; ++j) {
      *out << "reading parameters for tracer " << j << " ...";
      // Every key of a tracer stands on its one line.
      line.clear();
      int c;
      // The int type keeps EOF apart from real characters. A last line without a newline is
      // accepted. If the file ends before all tracers are read, an empty line reaches ReadTracer,
      // which fails at its first key word and hints at a wrong number of tracers.
      while ((c = std::getc(controlFile)) != EOF && c != '\n') {
        // Tested before appending, so a line of exactly kMaxLine characters still passes; the
        // newline is not counted.
        if (line.size() == kMaxLine) {
          *out << "\nerror reading parameters for tracer " << j
               << ": line longer than 1199 characters\n";
          throw ErrorCode(kTracerLineError);
        }
        line.push_back(static_cast<char>(c));
      }
      ReadTracer(j, line);
      *out << "done.\n";
    }
  }
  std::FILE* file = controlFile;
  // Cleared before closing, so the member never refers to a closed file, even when the close
  // fails.
  controlFile = nullptr;
  if (std::fclose(file) != 0) {
    *out << "error closing " << controlFileName << "\n";
    throw ErrorCode(11);
  }
}

// Fills record j from its line. Apart from the name, which is the first word, values are found by
// searching for their key, so the keys may stand in any order. The records before j must be filled
// already, since the name is compared with theirs.
void tracer_ini_class::ReadTracer(int32_t j, const std::string& line) {
  TracerRecord& t = table[static_cast<size_t>(j)];
  std::ostream& o = *out;
  // Always throws. The return statements after a call to it are therefore not reached with bad
  // positions or values.
  const auto fail = [] { throw ErrorCode(kTracerLineError); };
  const auto has = [&](const std::string& key) { return line.find(key) != std::string::npos; };

  // Name: the first three characters of the first word, lower case,
  // padded with '_'.
  std::string name = WordAt(line, 0).substr(0, 3);
  // Changes only the letters A to Z, whatever the locale. "Tritium" becomes "tri" and "O2" becomes
  // "o2_".
  for (char& ch : name)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  name.resize(3, '_');
  t.name = name;
  for (int32_t k = 1; k < j; ++k) {
    if (table[static_cast<size_t>(k)].name != name) continue;
    o << "\n\n----------- ERROR in substance_transport ---------\n\nsubstance #" << j
      << " and substance #" << k << " have the same\nfirst 3 chars (lowercase) in its name ("
      << name << " <-> " << table[static_cast<size_t>(k)].name
      << ")\n\n--------------------------------------------------\n";
    throw ErrorCode(59);
  }

  // The negative words contain the positive ones, so they are tested first.
  const auto flag = [&](const char* yes, const char* no) {
    if (has(no)) return 0;
    if (has(yes)) return 1;
    o << "\nerror reading parameters for tracer " << j << ":\n need a key word \"" << yes
      << "\" or \"" << no << "\"\n(may be, the number of tracers (" << count
      << ") is wrong?\n";
    fail();
    return 0;
  };
  // Position after the '=' that follows key.
  const auto afterEquals = [&](const std::string& key, size_t keyPos) {
    // The search starts behind the key, so any number of blanks may stand before the '='.
    const size_t eq = line.find('=', keyPos + key.size());
    if (eq == std::string::npos) {
      o << "\nerror reading " << key << " for tracer " << j << ": no \"" << key
        << " =\" found!\n";
      fail();
    }
    return eq + 1;
  };
  const auto keyPosition = [&](const std::string& key) {
    const size_t pos = line.find(key);
    if (pos == std::string::npos) {
      o << "\nerror reading parameters for tracer " << j << ":\nneed a key word \"" << key
        << " = xxxx\"\n";
      fail();
    }
    return pos;
  };

  t.radioactive = flag("radioactive", "non_radioactive");
  // Stays in the record of a tracer that is not radioactive; for such a tracer no half_time key is
  // required.
  t.half_time = -9999;
  if (t.radioactive == 1) {
    const std::string key = "half_time";
    const size_t pos = line.find(key);
    if (pos == std::string::npos) {
      o << "\n error in tracer_info_table tracer " << j << ": need a \"" << key
        << " = xxxx d\" sequence!\n";
      fail();
    }
    const size_t from = afterEquals(key, pos);
    double value = 0;
    size_t numberEnd = 0;
    std::string unit;
    // The unit may stand right after the number ("12.3d"), as it is read
    // as a word of its own and checked.
    if (ReadNumberInText(line, from, value, &numberEnd, true) == 1)
      unit = WordAt(line, numberEnd);
    // An unreadable number leaves unit empty just as a missing unit does, so one test covers both.
    // "half_time = 12.3 d" gives the value 12.3 and the unit "d".
    if (unit.empty()) {
      o << "\nerror reading " << key << " for tracer " << j << "\n";
      fail();
    }
    if (unit != "d") {
      o << "\nerror reading " << key << " for tracer " << j << ": no \"d\" for measure found!\n";
      fail();
    }
    // The negated form refuses NaN along with zero and negative values.
    if (!(value > 0)) {
      o << "\n error in " << key << " for tracer " << j << ": must be greater than 0!\n";
      fail();
    }
    t.half_time = value;
  }
  t.evaporating = flag("evaporating", "non_evaporating");

  {
    const std::string key = "min_conc";
    const size_t from = afterEquals(key, keyPosition(key));
    if (ReadNumberInText(line, from, t.min_conc) != 1) {
      o << "\nerror reading " << key << " for tracer " << j << "\n";
      fail();
    }
  }
  {
    // The unit is optional: a number alone, or followed by the next key,
    // counts as kg/kg. The unit is only checked, the number kept as written.
    const std::string key = "max_conc";
    const size_t from = afterEquals(key, keyPosition(key));
    // "max_conc = 5 mg/l" sets the unit to mg/l. In "max_conc = 5 soilini = 0.1" the next word is
    // a key, so kg/kg stays. "max_conc = 5 ppm" takes ppm as the unit and is refused below.
    std::string unit = "kg/kg";
    size_t numberEnd = 0;
    const int read = ReadNumberInText(line, from, t.max_conc, &numberEnd, true);
    // Only a refused value is an error here. If no number is found, the limit becomes 0 with the
    // default unit.
    if (read == kValueRefused) {
      o << "\nerror reading " << key << " for tracer " << j << "\n";
      fail();
    }
    if (read == 1) {
      size_t wordEnd = 0;
      const std::string word = WordAt(line, numberEnd, &wordEnd);
      if (!word.empty() && !IsKeyWord(line, word, wordEnd)) unit = word;
    } else {
      t.max_conc = 0;
    }
    if (unit != "mg/l" && unit != "g/l" && unit != "kg/kg" && unit != "Kg/Kg") {
      o << "\nerror reading max_conc for tracer " << j
        << ":\nwrong measure (only mg/l, g/l or kg/kg resp. no measure are allowed!)\nread "
           "here: "
        << unit << "\n";
      fail();
    }
  }
  // The pairs hold pointers to the record's fields, so reading into *value writes straight into t.
  for (const auto& [key, value] : {std::pair<std::string, double*>{"soilini", &t.soilini},
                                   std::pair<std::string, double*>{"gwini", &t.gwini}}) {
    const size_t from = afterEquals(key, keyPosition(key));
    if (ReadNumberInText(line, from, *value) != 1) {
      o << "\nerror reading " << key << " for tracer " << j << "!\n";
      fail();
    }
  }
  for (const auto& [key, value] : {std::pair<std::string, int32_t*>{"statcode", &t.statcode},
                                   std::pair<std::string, int32_t*>{"gridcode", &t.gridcode}}) {
    // Stricter than afterEquals: exactly one blank has to stand between key and '='. "statcode =
    // 10" is found, "statcode=10" is not.
    const std::string text = key + " =";
    const size_t pos = line.find(text);
    if (pos == std::string::npos) {
      o << "\nerror reading " << key << " for tracer " << j << ":\nneed a key word \"" << key
        << " = xxxx\"\n";
      fail();
    }
    if (ReadNumberInText(line, pos + text.size(), *value) != 1) {
      o << "\nerror reading " << key << " for tracer " << j << "!\n";
      fail();
    }
  }
  for (const auto& [key, value] : {std::pair<std::string, std::string*>{"path", &t.path},
                                   std::pair<std::string, std::string*>{"statext", &t.statext},
                                   std::pair<std::string, std::string*>{"gridext", &t.gridext}}) {
    const std::string text = key + " =";
    const size_t pos = line.find(text);
    if (pos == std::string::npos) {
      o << "\nerror reading " << key << " for tracer " << j << ":\nneed a key word \"" << key
        << " = xxxx\"\n";
      fail();
    }
    // The text ends at the first white space, so a path with a blank in it would be cut there.
    const std::string word = WordAt(line, pos + text.size());
    if (word.empty()) {
      o << "\nerror reading " << key << " for tracer " << j << "!\n";
      fail();
    }
    if (word.size() > kMaxText) {
      o << "\nerror reading " << key << " for tracer " << j
        << ": longer than 299 characters!\n";
      fail();
    }
    *value = word;
  }
}

// Clears the records and asks for their memory back before the base class does its part. The table
// pointer given out by the constructor must not be used afterwards.
void tracer_ini_class::ClearMemory() {
  table.clear();
  table.shrink_to_fit();
  modelobject::ClearMemory();
}
