// Grid-store operations of modelobject.
#include <limits>
#include <ostream>

#include "modelobject.h"

namespace {
// Slot numbers run from 1 to kGridStoreLimit - 1. Zero is kept out because FindGrid returns it for
// "not found", and kGridStoreLimit is what FirstFreeGridIndex returns when nothing is free, so
// both results fail this test.
bool ValidIndex(int32_t index) { return index >= 1 && index < kGridStoreLimit; }
}  // namespace

// Every check runs before the slot is touched, so a throw leaves its previous contents as they
// were. The internal name is what marks a slot as taken: one registered with an empty name still
// counts as free and cannot be found by name.
void modelobject::RegisterGrid(int32_t index, std::string_view fileName, FloatMatrix data,
                               FloatMatrix3D layered, int32_t topLayer,
                               std::string_view internalName, int32_t writeCode) {
  // A full store ends up here too, since FirstFreeGridIndex then hands back kGridStoreLimit.
  if (!ValidIndex(index) || gridStore == nullptr) {
    *out << "no free grid in memory,(max. " << kGridStoreLimit << ")!\n";
    throw ErrorCode(errcode::GridStoreFull);
  }
  if (internalName.size() > kMaxInternalName) {
    *out << "internal grid name longer than " << kMaxInternalName
         << " characters: " << internalName << "\n";
    throw ErrorCode(errcode::GridStoreFull);
  }
  if (fileName.size() > kMaxFileName) {
    *out << "grid file name longer than " << kMaxFileName << " characters: " << fileName
         << "\n";
    throw ErrorCode(errcode::GridStoreFull);
  }
  gridinfo& g = gridStore[index];
  g.fileName = fileName;
  g.internalName = internalName;
  g.data = data;
  g.layered = layered;
  g.topLayer = topLayer;
  g.stateGrid = g.readBack = g.writtenAtEnd = false;
  g.countedWrites = 0;

  // The single write code is split into a write mode, aggregation and vegetation codes, and
  // minimum and maximum switches; the last four decide which optional buffers are set up below.
  const Writegrid w = Writegrid::Decode(writeCode);
  g.writeMode = w.writeMode;
  g.aggregationCode = w.aggregation;
  g.vegetationCode = w.vegetation;
  g.minimumFlag = w.minimum() ? 1 : 0;
  g.maximumFlag = w.maximum() ? 1 : 0;
  g.stepsAccumulated = 0;
  g.extremesStarted = 0;
  g.sumsStarted = 0;
  // The dimensions are kept with the slot because ReleaseGrid must free vegetationSum with the
  // bounds it was allocated with, even if nrows or ncols differ by then.
  g.allocRows = nrows;
  g.allocCols = ncols;

  if (g.aggregationCode != 0) {
    g.aggregation = ExtentRows(g.aggregationCells);
    g.aggregationMissing = ExtentRows(g.missingCells);
    g.aggregationFileName = fileName;
  }
  // One extra entry lets row numbers 1 to nrows index directly: with 3 rows there are 4 entries, 0
  // to 3. They start as NaN, which compares unequal to every number.
  const size_t bounds = static_cast<size_t>(nrows) + 1;
  if (g.minimumFlag != 0) {
    g.minimum = ExtentRows(g.minimumCells);
    g.minimumBounds.assign(bounds, std::numeric_limits<float>::quiet_NaN());
    g.minimumFileName = fileName;
  }
  if (g.maximumFlag != 0) {
    g.maximum = ExtentRows(g.maximumCells);
    g.maximumBounds.assign(bounds, std::numeric_limits<float>::quiet_NaN());
    g.maximumFileName = fileName;
  }
  if (g.vegetationCode != 0) {
    g.vegetationSum = NewDoubleMatrix(1, nrows, 1, ncols);
    g.vegetationFileName = fileName;
  }
}

// Clearing the internal name makes the slot free again. Decoded codes and flags stay behind until
// RegisterGrid overwrites them, so the buffers are released by testing pointers, and a second call
// finds null and skips them.
void modelobject::ReleaseGrid(int32_t index) {
  if (!ValidIndex(index) || gridStore == nullptr) return;
  gridinfo& g = gridStore[index];
  g.fileName.clear();
  g.internalName.clear();
  g.writeMode = 0;
  g.topLayer = 0;
  g.data = nullptr;
  g.layered = nullptr;
  g.stepsAccumulated = 0;
  g.countedWrites = 0;
  if (g.aggregation != nullptr) {
    g.aggregation = nullptr;
    g.aggregationMissing = nullptr;
    g.aggregationCells.Release();
    g.missingCells.Release();
  }
  g.aggregationFileName.clear();
  if (g.minimum != nullptr) {
    g.minimum = nullptr;
    g.minimumCells.Release();
    // Swapping with an empty temporary gives up the storage as well as the contents.
    GridVector<float>().swap(g.minimumBounds);
  }
  g.minimumFileName.clear();
  if (g.maximum != nullptr) {
    g.maximum = nullptr;
    g.maximumCells.Release();
    GridVector<float>().swap(g.maximumBounds);
  }
  g.maximumFileName.clear();
  if (g.vegetationSum != nullptr) {
    FreeDoubleMatrix(g.vegetationSum, 1, g.allocRows, 1, g.allocCols);
    g.vegetationSum = nullptr;
  }
  g.vegetationFileName.clear();
  g.stateGrid = g.readBack = g.writtenAtEnd = false;
}

// Call this after RegisterGrid, which resets both flags to false. An invalid index or absent store
// is ignored without a message.
void modelobject::MarkStateGrid(int32_t index, bool readBack) {
  if (!ValidIndex(index) || gridStore == nullptr) return;
  gridStore[index].stateGrid = true;
  gridStore[index].readBack = readBack;
}

// Scans upwards, so if two slots share a name the lower index wins.
int32_t modelobject::FindGrid(std::string_view internalName) const {
  // Free slots have empty names, so an empty request is refused before the scan.
  if (gridStore == nullptr || internalName.empty()) return 0;
  for (int32_t i = 1; i < kGridStoreLimit; ++i) {
    const std::string& name = gridStore[i].internalName;
    if (!name.empty() && name == internalName) return i;
  }
  return 0;
}

// Slots are reused lowest first: with 1 and 3 taken and 2 released, the result is 2.
int32_t modelobject::FirstFreeGridIndex() const {
  if (gridStore == nullptr) return kGridStoreLimit;
  for (int32_t i = 1; i < kGridStoreLimit; ++i)
    if (gridStore[i].internalName.empty()) return i;
  return kGridStoreLimit;
}

// Always ends in a throw; GetGridIndex relies on that to avoid returning 0.
void modelobject::GridMissingError(std::string_view name) const {
  *out << "\n---------------- !!! ERROR !!!  --------------------------\n"
       << name << " not found in memory,\nThese data are needed within " << objectName
       << " \nif they are interpolated data, please specify an interpolator for\n"
       << name
       << " in the control file or read it in as a standardfile,\n"
          "-----------------------------------------------------------\n\n";
  throw ErrorCode(errcode::GridMissing);
}

int32_t modelobject::GetGridIndex(std::string_view internalName) const {
  const int32_t i = FindGrid(internalName);
  if (i == 0) GridMissingError(internalName);
  return i;
}

namespace {
// "a, b or c": every name but the last joined by ", ".
std::string NameList(std::initializer_list<std::string_view> names) {
  std::string list;
  size_t k = 0;
  for (std::string_view name : names) {
    // For three names, k = 1 gives 2 == 3, false, so ", "; k = 2 gives 3 == 3, so " or ". A single
    // name gets no separator.
    if (k > 0) list += k + 1 == names.size() ? " or " : ", ";
    list += name;
    ++k;
  }
  return list;
}
}  // namespace

// Argument order sets the priority, not slot order: if the first name sits in slot 9 and the
// second in slot 2, the result is 9. It throws only when none is present.
int32_t modelobject::FirstPresentGrid(std::initializer_list<std::string_view> names) const {
  for (std::string_view name : names)
    if (const int32_t i = FindGrid(name); i != 0) return i;
  const std::string list = NameList(names);
  *out << "\n---------------- !!! ERROR !!!  ------------------------------------\n"
       << "Wether " << list << " \nwhere found in memory,\n"
       << "One of these data sets has to be present within " << objectName << " \n"
       << "If the data are to be interpolated, please specify an interpolatior for\n"
       << list << " in the control file,\n"
       << "or read it as a standard grid \n"
       << "-----------------------------------------------------------------------\n\n";
  throw ErrorCode(errcode::GridMissing);
}

int32_t modelobject::GetGridIndexOf3(std::string_view name1, std::string_view name2,
                                     std::string_view name3) const {
  return FirstPresentGrid({name1, name2, name3});
}

int32_t modelobject::GetGridIndexOf4(std::string_view name1, std::string_view name2,
                                     std::string_view name3, std::string_view name4) const {
  return FirstPresentGrid({name1, name2, name3, name4});
}
