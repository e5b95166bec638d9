#include "bodenmodellklasse.h"

bodenmodellklasse::bodenmodellklasse(int32_t& error, std::ostream& stream,
                                     const SubmodelArgs& args)
    : teilmodellklasse(error, stream, args) {
  EndIfOn(error);
}

FloatMatrix bodenmodellklasse::GetRunoffMatrix() const { return nullptr; }
const std::string* bodenmodellklasse::GetStorageFileName() const { return nullptr; }
void bodenmodellklasse::FlushStatistics() {}
