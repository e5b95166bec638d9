// The record readers of meteointerpol and the advance after every step.
#include <ostream>

#include "meteointerpol.h"

namespace {
constexpr int32_t kStationDates = 73;
constexpr int32_t kRegressionDates = 52;

// Dates match down to the hour; nothing finer is compared.
bool SameDate(const StepDate& a, const StepDate& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour;
}
}  // namespace

void meteointerpol::ReadStationHeader(int32_t f) { stationFiles[ToIndex(f)]->ReadHeader(); }

void meteointerpol::FindStartDate(int32_t f) { stationFiles[ToIndex(f)]->FindStart(startDate); }

void meteointerpol::FillStationBuffer(int32_t f) { stationFiles[ToIndex(f)]->Fill(endOfData); }

void meteointerpol::NextStationRecord(int32_t f) {
  stationFiles[ToIndex(f)]->Next(endHourIndex, endOfData);
}

// Opening alone does not change the interpolation: PrepareRegression has to carry the file's
// current record over into regressions[k].
void meteointerpol::OpenRegressionFile(int32_t k) {
  regressionFiles[ToIndex(k)]->Open(startDate, currentDate);
  PrepareRegression(k);
}

// Copies the current record of region k into the parameters used for interpolation. It must follow
// every change of that record, otherwise the two drift apart.
void meteointerpol::PrepareRegression(int32_t k) {
  const RegressionRecord& r = regressionFiles[ToIndex(k)]->Current();
  interpolation::Regression& p = regressions[ToIndex(k)];
  // Element 0 carries no parameter; it keeps what the correction set.
  p.a[1] = r.a1;
  p.a[2] = r.a2;
  p.a[3] = r.a3;
  p.b[1] = r.b1;
  p.b[2] = r.b2;
  p.b[3] = r.b3;
  p.h1 = r.h1;
  p.h2 = r.h2;
  p.c0 = r.c0;
  p.cx = r.cx;
  p.cy = r.cy;
  // Comes last so that it works on the newly copied values.
  interpolation::SetValidity(p, settings.missingLimit);
}

// The arrays a and b need room for four elements. Without regression all outputs get the missing
// marker, so a caller never reads stale parameters.
void meteointerpol::GetRegressionParams(int32_t k, float& h1, float& h2, float* a,
                                        float* b) const {
  if (!UsesRegression()) {
    const float missing = interpolation::MissingMarker(settings.missingLimit);
    h1 = h2 = missing;
    for (size_t e = 0; e < 4; ++e) a[e] = b[e] = missing;
    return;
  }
  const interpolation::Regression& p = regressions[ToIndex(k)];
  h1 = p.h1;
  h2 = p.h2;
  for (size_t e = 0; e < 4; ++e) {
    a[e] = p.a[e];
    b[e] = p.b[e];
  }
}

// Changes the record first and lets PrepareRegression carry it over; writing only to
// regressions[k] would be undone by the next copy. Fields not passed in, such as h1 and the trend
// plane, keep their values.
void meteointerpol::SetRegressionParams(int32_t k, const float* a, const float* b, float h2) {
  RegressionRecord r = regressionFiles[ToIndex(k)]->Current();
  r.a1 = a[1];
  r.a2 = a[2];
  r.a3 = a[3];
  r.b1 = b[1];
  r.b2 = b[2];
  r.b3 = b[3];
  r.h2 = h2;
  regressionFiles[ToIndex(k)]->SetCurrent(r);
  interpolation::Regression& p = regressions[ToIndex(k)];
  // The record has no element 0, so these two go directly into the parameters, where
  // PrepareRegression leaves them alone.
  p.a[0] = a[0];
  p.b[0] = b[0];
  PrepareRegression(k);
}

void meteointerpol::GetTrendPlane(int32_t k, float& c0, float& cx, float& cy) const {
  if (!UsesRegression()) {
    c0 = cx = cy = interpolation::MissingMarker(settings.missingLimit);
    return;
  }
  const interpolation::Regression& p = regressions[ToIndex(k)];
  c0 = p.c0;
  cx = p.cx;
  cy = p.cy;
}

// Works like SetRegressionParams: through the record, so that the plane survives the next copy,
// with the other fields unchanged.
void meteointerpol::SetTrendPlane(int32_t k, float c0, float cx, float cy) {
  RegressionRecord r = regressionFiles[ToIndex(k)]->Current();
  r.c0 = c0;
  r.cx = cx;
  r.cy = cy;
  regressionFiles[ToIndex(k)]->SetCurrent(r);
  PrepareRegression(k);
}

void meteointerpol::FillRegressionBuffer(int32_t k) {
  regressionFiles[ToIndex(k)]->Fill(endOfData);
}

void meteointerpol::NextRegressionRecord(int32_t k) {
  // In method 2 the first region ends the run: once the current date reaches endHourIndex, no
  // further record is read and the parameters stay as they are.
  if (k == 1 && settings.method == 2 && HourIndex(currentDate) >= endHourIndex) {
    endOfData = 1;
    return;
  }
  regressionFiles[ToIndex(k)]->Next(currentDate, endOfData);
  PrepareRegression(k);
}

void meteointerpol::FindStartInGridList() { gridList->FindStart(startDate); }

void meteointerpol::ReadGridListLine() { gridList->Next(endHourIndex, endOfData); }

// Compares every station file with currentDate. NextStep has just taken that date from file 0, so
// there it is in effect the second file that is checked against the first.
void meteointerpol::CheckStationDates() {
  bool same = true;
  for (int32_t f = 0; f < settings.stationFileCount; ++f)
    same = same && SameDate(stationFiles[ToIndex(f)]->table.date, currentDate);
  if (same) return;
  *out << "error reading date from stationfiles:\n";
  // Lists the dates of all files, not just the one that differs, before throwing.
  for (int32_t f = 0; f < settings.stationFileCount; ++f) {
    const StepDate& d = stationFiles[ToIndex(f)]->table.date;
    *out << "file " << settings.stationFiles[ToIndex(f)] << ": YYYY=" << d.year
         << ", MM=" << d.month << ", DD=" << d.day << ", HH=" << d.hour << "\n";
  }
  throw ErrorCode(kStationDates);
}

// Moves every region on by one record and checks that the dates agree along the chain: region 3 is
// compared with region 2, region 2 with region 1.
void meteointerpol::AdvanceRegions() {
  StepDate noted = currentDate;
  const std::string* notedFile = &settings.stationFiles[0];
  for (int32_t k = 1; k <= regionCount; ++k) {
    NextRegressionRecord(k);
    const std::string& file = settings.regressionFiles[ToIndex(k)];
    // In method 3 region 1 must match the date the station file has set. Otherwise it has nothing
    // to be compared with, and its own date becomes the reference for region 2.
    const bool checked = settings.method == 3 || k > 1;
    if (checked && !SameDate(currentDate, noted)) {
      *out << "-----------------------------------------------------------------------------\n"
           << "error in date column of " << objectName << " for IDW*Regress \n\n"
           << "Date from station/regress file " << *notedFile << ":\n"
           << noted.day << "." << noted.month << "." << noted.year << " " << noted.hour
           << " h\n\nbut date from regres file " << file << ":\n"
           << currentDate.day << "." << currentDate.month << "." << currentDate.year << " "
           << currentDate.hour << " h\n\n"
           << "-----------------------------------------------------------------------------\n";
      throw ErrorCode(kRegressionDates);
    }
    noted = currentDate;
    notedFile = &file;
  }
}

// The order matters: currentDate has to come from station file 0 before CheckStationDates compares
// against it and before AdvanceRegions takes it as its first reference.
void meteointerpol::NextStep() {
  if (UsesStationFiles()) {
    NextStationRecord(0);
    currentDate = stationFiles[0]->table.date;
    if (settings.stationFileCount == 2) NextStationRecord(1);
    CheckStationDates();
  }
  if (UsesRegression()) AdvanceRegions();
  if (settings.method == 9) {
    ReadGridListLine();
    currentDate = gridList->Date();
  }
}
