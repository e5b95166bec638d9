/*
 * Determines how much water one abstraction takes from the discharge of a step, by fixed limits,
 * an input series or a seasonal rule table. SetLinks has to run before ParseDescription, which
 * writes to its stream and converts limits with its area and step length; OpenOutput and ReadRule
 * then depend on the mode and number parsed there. Abstraction adds its amount to a running sum
 * that the caller passes on, so the order of the calls decides who finds water left. BufferRow
 * gathers rows in memory and Flush appends them to the file that OpenOutput started.
 */
#include "AL_class.h"

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "AbstractionStep.h"
#include "DischargeUnits.h"
#include "InterruptOff.h"
#include "OutputNameCheck.h"
#include "core/CFile.h"
#include "core/ErrorCode.h"
#include "core/StringHelpers.h"

namespace {

constexpr int32_t kRuleTableError = 34;
constexpr int32_t kCannotOpen = 37;
constexpr int32_t kStartNotFound = 38;
constexpr int32_t kDescriptionError = 44;
constexpr int64_t kBufferBytes = 262143;
constexpr uint64_t kInputBudget = 1000000;
constexpr float kNoValue = -9999.0f;

const char* const kBlanks = " \t\r\n";

// The word that begins at or after pos (blanks skipped), at most limit
// characters and cut at its first ")"; end is the position after it.
std::string WordAt(const std::string& text, size_t pos, size_t& end, size_t limit) {
  const size_t begin = text.find_first_not_of(kBlanks, std::min(pos, text.size()));
  if (begin == std::string::npos) {
    end = text.size();
    return {};
  }
  // npos is larger than any size, so the min turns "no blank found" into the end of the text.
  end = std::min(text.find_first_of(kBlanks, begin), text.size());
  end = std::min(end, begin + limit);
  std::string word = text.substr(begin, end - begin);
  // Only the word is cut, end is not moved back: "intern)" gives "intern" with end behind the
  // bracket.
  const size_t bracket = word.find(')');
  if (bracket != std::string::npos) word.resize(bracket);
  return word;
}

// True when year, month, day and hour of the table's current row (a year
// below 1000 in the 1900s) are the date.
bool RowIsDate(const TimeSeriesTable& t, int64_t year, int64_t month, int64_t day, int64_t hour) {
  int32_t y = 0, m = 0, d = 0, h = 0;
  t.GetDate(y, m, d, h);
  // A table year of 95 is read as 1995.
  if (y < 1000) y += 1900;
  return y == year && m == month && d == day && h == hour;
}

}  // namespace

// The stream and the tracer table are kept as pointers, so both must outlive their use here.
// Limits are not converted at this point; ParseDescription does that once it has read them.
void AL_class::SetLinks(std::ostream& stream, const TracerRecord* tracerTable, int32_t count_,
                        int32_t, float area, float factor, float minutes) {
  out = &stream;
  tracers = tracerTable;
  tracerCount = count_;
  tgArea = area;
  tgFactor = factor;
  dt = minutes;
}

void AL_class::SetArea(float area, float factor) {
  tgArea = area;
  tgFactor = factor;
  ConvertLimits();
}

// Starts from the given limits each time; converting minimum and maximum in place would apply the
// factor twice after a second area change. Without a unit in m3/s the limits already are mm per
// step and do not depend on the area.
void AL_class::ConvertLimits() {
  if (!limitsInM3s) {
    minimum = givenMinimum;
    maximum = givenMaximum;
    return;
  }
  const auto A = static_cast<double>(ConversionArea());
  minimum = static_cast<float>(M3sToMm(static_cast<double>(givenMinimum), A, static_cast<double>(dt)));
  maximum = static_cast<float>(M3sToMm(static_cast<double>(givenMaximum), A, static_cast<double>(dt)));
}

void AL_class::ParseDescription(int32_t abstractionNumber, std::string& text, int64_t year,
                                int64_t month, int64_t day, int64_t hour) {
  number = abstractionNumber;
  const size_t eq = text.find('=');
  // Without a "=" the whole text goes, the mode word comes out empty and the unsupported mode
  // error below follows.
  text.erase(0, eq == std::string::npos ? text.size() : eq + 1);
  text.erase(0, std::min(text.find_first_not_of(kBlanks), text.size()));
  size_t modeEnd = 0;
  const std::string word = WordAt(text, 0, modeEnd, 100);
  // Throws and so never returns: the code behind a call can count on the item being there.
  const auto missing = [&](const char* what) {
    *out << "abstraction " << number << " (" << word << "): no " << what << " found!\n";
    throw ErrorCode(kDescriptionError);
  };
  size_t end = modeEnd;
  if (word == "intern") {
    mode = 3;
  } else if (word == "extern" || word == "extern_with_rule") {
    mode = word == "extern" ? 4 : 7;
    outputName = WordAt(text, modeEnd, end, 256);
    if (outputName.empty()) missing("output file name");
  } else if (word == "from_file") {
    mode = 5;
  } else if (word == "intern_with_rule") {
    mode = 6;
  } else {
    *out << "the modus \"" << word << "\" is not supported for abstraction " << number << "\n";
    throw ErrorCode(kDescriptionError);
  }

  if (mode == 3 || mode == 4) {
    // Behind the word before them (the mode word, or the output file name):
    // minimum, fraction, maximum and the unit.
    size_t p = text.find_first_not_of(" \t\r\n=", mode == 3 ? 0 : modeEnd);
    p = p == std::string::npos ? text.size() : std::min(text.find_first_of(kBlanks, p), text.size());
    // For "intern 0.5 0.2 3 m3/s" p now stands at "0.5", and the scan gives minimum 0.5, fraction
    // 0.2 and maximum 3.
    p = std::min(text.find_first_not_of(" \t\r\n,", p), text.size());
    char unit[101] = {};
    const int items = std::sscanf(text.c_str() + p, "%f%f%f%100s", &givenMinimum, &fraction,
                                  &givenMaximum, unit);
    // Three items are enough because the unit is optional; without one the limits count as mm per
    // step. %f also accepts "nan" and "inf", which the finite checks refuse.
    if (items < 3 || !std::isfinite(givenMinimum) || !std::isfinite(fraction) ||
        !std::isfinite(givenMaximum))
      missing("minimum, fraction and maximum");
    std::string u(unit);
    // Drops a closing bracket written directly behind the unit; without one, npos keeps the whole
    // string.
    u = u.substr(0, u.find(')'));
    limitsInM3s = u.find("m^3/s") != std::string::npos || u.find("m3/s") != std::string::npos ||
                  u.find("m3s") != std::string::npos;
    ConvertLimits();
  }

  if (mode == 5) {
    // Each item is searched for behind the one before.
    const auto item = [&](const char* key, size_t from) -> size_t {
      const size_t k = text.find(key, from);
      const size_t e = k == std::string::npos ? k : text.find('=', k);
      // The throw in missing keeps e + 1 from being formed from npos.
      if (e == std::string::npos) missing((std::string("\"") + key + " =\"").c_str());
      return e + 1;
    };
    inputName = WordAt(text, item("input_file", modeEnd), end, 256);
    if (inputName.empty()) missing("\"input_file =\" name");
    const size_t c = item("column", end);
    int consumed = 0;
    // %n does not count as an item, so 1 means the column was read. consumed then lets the search
    // for "output_file" go on behind the number.
    if (std::sscanf(text.c_str() + c, "%d%n", &inputColumn, &consumed) != 1)
      missing("\"column =\" number");
    outputName = WordAt(text, item("output_file", c + static_cast<size_t>(consumed)), end, 256);
    if (outputName.empty()) missing("\"output_file =\" name");

    if (names != nullptr) names->Input(inputName, "the input of abstraction " + std::to_string(number), *out);
    input = std::make_unique<TimeSeriesTable>();
    input->Open(inputName, 0, kInputBudget);
    if (input->state == TimeSeriesTable::kCannotOpen) {
      *out << "error opening " << inputName << " for abstraction " << number
           << SystemReason(input->openError) << "\n";
      throw ErrorCode(kCannotOpen);
    }
    input->SetRow(-1);
    // Leaves the table standing on the start date's row, which the first Abstraction reads before
    // it moves on.
    for (;;) {
      input->Next();
      if (input->state == TimeSeriesTable::kEnd) {
        *out << "starting date " << day << "." << month << "." << year << ", " << hour
             << ". h in " << inputName << " not found.\n";
        throw ErrorCode(kStartNotFound);
      }
      if (RowIsDate(*input, year, month, day, hour)) break;
    }
    // A column outside the rows would read -9999 m3/s, an inflow of 9999
    // m3/s at the outlet.
    if (inputColumn < 0 || inputColumn >= input->columnCount) {
      *out << "abstraction " << number << ": column " << inputColumn << " of " << inputName
           << " is not a value column (the file has " << input->columnCount
           << " value columns after the date, counted from 0)\n";
      throw ErrorCode(kStartNotFound);
    }
  }
}

// Needs the mode, name and number from ParseDescription. Opening with "w" empties an existing
// file, so it begins with this header and Flush can simply append.
void AL_class::OpenOutput() {
  if (!Writes()) return;
  if (names != nullptr)
    names->Output(outputName, "abstraction " + std::to_string(number), *out);
  CFile file(outputName, "w");
  if (!file) {
    // Saved at once, since writing the message could change errno.
    const int reason = errno;
    *out << "error opening " << outputName << " for abstraction " << number
         << SystemReason(reason) << "\n";
    throw ErrorCode(kCannotOpen);
  }
  std::FILE* f = file.get();
  std::fprintf(f, "abstraction_%d\nYY\tMM\tDD\tHH\tm^3/s", number);
  // Tracers are counted from 1; the dashes below start at 0 because the discharge column needs its
  // own.
  for (int32_t t = 1; t <= tracerCount; ++t) std::fprintf(f, "\t%s", tracers[t].name.c_str());
  std::fputs("\nYY\tMM\tDD\tHH", f);
  for (int32_t t = 0; t <= tracerCount; ++t) std::fputs("\t----------", f);
  std::fputs("\n", f);
  valuesPerRow = tracerCount + 1;
  // With two tracers this is 262143 / (4 * 3 + 32) = 5957 rows. The max keeps room for one row
  // however many tracers there are.
  size = std::max<int64_t>(kBufferBytes / (4 * (tracerCount + 1) + 32), 1);
  // Row 0 stays unused, as BufferRow raises count before it writes. A row holds four date parts
  // and then tracerCount + 1 values.
  buffer.assign(static_cast<size_t>(size + 1),
                std::vector<float>(static_cast<size_t>(tracerCount + 5), 0.0f));
  count = 0;
}

void AL_class::ReadRule(std::FILE* control) {
  if (mode != 6 && mode != 7) return;
  const std::string section = "[abstraction_rule_abstraction_" + std::to_string(number) + "]";
  ruletable::Read(control, section, *out, rule);
  // Seasons are counted from 1 like the rule's columns, so entry 0 is only a filler.
  targetCap.assign(static_cast<size_t>(rule.columns + 1), -1.0f);
  std::string line;
  // Only the line directly after the table is looked at. Its absence is no error and leaves the
  // caps at the -1 just filled in.
  if (!ruletable::ReadLine(control, line) || line.find("TargetCap") == std::string::npos) return;
  const size_t eq = line.find('=');
  const std::vector<std::string> items =
      ruletable::Items(eq == std::string::npos ? std::string() : line.substr(eq + 1));
  for (int32_t k = 1; k <= rule.columns; ++k) {
    double v = 0;
    // Too few numbers are an error, surplus ones are ignored. The bound keeps the cast to float
    // below from overflowing.
    if (static_cast<size_t>(k) > items.size() ||
        !ruletable::IsNumber(items[static_cast<size_t>(k - 1)], v) ||
        std::fabs(v) > static_cast<double>(3.0e38f)) {
      *out << "rule table " << section << ": the \"TargetCap\" line does not hold "
           << rule.columns << " numbers after its \"=\"\n";
      throw ErrorCode(kRuleTableError);
    }
    targetCap[static_cast<size_t>(k)] = static_cast<float>(v);
  }
}

// An index above 0 is what switches on the cap in RuleLookup.
void AL_class::ConnectTarget(int32_t index, float area, float factor) {
  targetIndex = index;
  targetArea = area;
  targetFactor = factor;
}

float AL_class::Abstraction(const float* flow, double& sum, float Q, int64_t year, int64_t month,
                            int64_t day, int64_t hour) {
  lastDate = StepDate{hour, day, month, year};
  // What the earlier elements left: with Q 5 and a sum of 2 it is 3. The fraction of modes 3 and 4
  // still refers to the full Q.
  const double rest = static_cast<double>(Q) - sum;
  const auto A = static_cast<double>(ConversionArea());
  float a = 0;
  switch (mode) {
    case 3:
    case 4:
      a = abstraction::ByParameters(Q, rest, minimum, fraction, maximum);
      break;
    case 5: {
      // The row is read before Next is called, so the table always stands on the row of the coming
      // step.
      float value = input->GetValue(inputColumn);
      if (value == kNoValue) {
        // A gap in the series: nothing is taken (other negative values are
        // return flows and stay).
        if (!missingValueWarned) {
          int32_t y = 0, m = 0, d = 0, h = 0;
          input->GetDate(y, m, d, h);
          *out << "WARNING: abstraction " << number << ": the value of " << inputName << " at "
               << d << "." << m << "." << y << ", " << h
               << ". h is -9999, taken as 0 (this and every further -9999 of this abstraction)\n";
          missingValueWarned = true;
        }
        value = 0;
      }
      // A return flow is negative and passes the cap unchanged while the rest is not below it. It
      // then lowers sum, which leaves more for the elements that follow.
      a = abstraction::AtMostRest(
          static_cast<float>(M3sToMm(static_cast<double>(value), A, static_cast<double>(dt))), rest);
      // During the warm-up the table does not move, so those steps all use the start date's value.
      if (month > 0) {
        input->Next();
        // A broken row would otherwise stand for the rest of the run.
        if (input->state == TimeSeriesTable::kEnd && input->UnreadableRow() != 0) {
          *out << "error reading " << inputName << " for abstraction " << number << ": data row "
               << input->UnreadableRow() << " is not a date and " << input->columnCount
               << " values\n";
          throw ErrorCode(kCannotOpen);
        }
      }
      break;
    }
    case 6:
    case 7:
      // The rule works in m3/s: Q is converted for the look-up, and the result comes back in mm
      // per step to be compared with rest.
      a = abstraction::AtMostRest(
          RuleLookup(flow, year, month, day, hour,
                     static_cast<float>(MmToM3s(static_cast<double>(Q), A, static_cast<double>(dt)))),
          rest);
      break;
    // Mode 0, the state before a description is parsed, takes nothing.
    default:
      break;
  }
  sum += static_cast<double>(a);
  return a;
}

// Takes q in m3/s but returns mm per step over this description's conversion area.
float AL_class::RuleLookup(const float* flow, int64_t year, int64_t month, int64_t day,
                           int64_t hour, float q) {
  lastDate = StepDate{hour, day, month, year};
  // The same season k selects the rule column and the cap.
  const int32_t k = ruletable::Column(rule, ruletable::DayOfYear(month, day));
  double v = abstraction::RuleValue(rule, k, static_cast<double>(q));
  if (targetIndex > 0) {
    // The receiving description's outlet discharge as it stands now.
    const double t = MmToM3s(static_cast<double>(flow[targetIndex]),
                             static_cast<double>(targetArea / targetFactor), static_cast<double>(dt));
    // t was converted with the receiving description's own area, since its flow is mm over that
    // area and not over this one's.
    v = abstraction::UnderCap(v, t, targetCap[static_cast<size_t>(k)]);
  }
  return static_cast<float>(M3sToMm(v, static_cast<double>(ConversionArea()), static_cast<double>(dt)));
}

double AL_class::M3sToMm(double Q, double A, double minutes) const {
  return units::M3sToMm(Q, A, minutes);
}

double AL_class::MmToM3s(double q, double A, double minutes) const {
  return units::MmToM3s(q, A, minutes);
}

// Stores value in the first column behind the date.
void AL_class::BufferRow(int64_t year, int64_t month, int64_t day, int64_t hour, float value) {
  if (!Writes()) return;
  // A full buffer is written out before the new row, so no row is lost and count never passes
  // size.
  if (count >= size) {
    Flush(1);
    count = 0;
  }
  ++count;
  std::vector<float>& row = buffer[static_cast<size_t>(count)];
  row[0] = static_cast<float>(year);
  row[1] = static_cast<float>(month);
  row[2] = static_cast<float>(day);
  row[3] = static_cast<float>(hour);
  row[4] = value;
}

// Returns without opening the file when flag is not above 0 or no rows wait. count is reset only
// after the loop, so the rows are still in the buffer when opening fails and throws.
void AL_class::Flush(int32_t flag) {
  if (!Writes() || flag <= 0 || count <= 0) return;
  // Lives until the function is left, so it spans the opening, the writing and the reset of count.
  const InterruptOff quiet;
  *out << "flushing to disk: " << outputName << " (" << kBufferBytes << " buffersize)\n";
  // Appending keeps the header and the rows of earlier flushes.
  CFile file(outputName, "a+");
  if (!file) {
    const int reason = errno;
    *out << "error opening abstraction file " << outputName << " for appending"
         << SystemReason(reason) << "\n";
    throw ErrorCode(errcode::LogFile);
  }
  std::FILE* f = file.get();
  for (int64_t r = 1; r <= count; ++r) {
    const std::vector<float>& row = buffer[static_cast<size_t>(r)];
    // The date parts are stored as floats; "%2.0lf" prints them as whole numbers.
    std::fprintf(f, "%2.0lf\t%2.0lf\t%2.0lf\t%2.0lf", static_cast<double>(row[0]),
                 static_cast<double>(row[1]), static_cast<double>(row[2]),
                 static_cast<double>(row[3]));
    // "%lg" writes six significant digits: 1234567 becomes 1.23457e+06.
    for (int64_t v = 0; v < valuesPerRow; ++v)
      std::fprintf(f, "\t%lg", static_cast<double>(row[static_cast<size_t>(4 + v)]));
    std::fputs("\n", f);
  }
  count = 0;
}
