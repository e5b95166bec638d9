#include "interzeptionsmodellklasse.h"

interzeptionsmodellklasse::interzeptionsmodellklasse(int32_t& error, std::ostream& stream,
                                                     const SubmodelArgs& args)
    : teilmodellklasse(error, stream, args) {
  EndIfOn(error);
}

void interzeptionsmodellklasse::FlushStatistics() {}
