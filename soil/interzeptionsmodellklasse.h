#pragma once
#include "core/teilmodellklasse.h"

// Interception storage per land-use layer.
class interzeptionsmodellklasse : public teilmodellklasse {
 public:
  interzeptionsmodellklasse(int32_t& error, std::ostream& out, const SubmodelArgs& args);
  virtual void FlushStatistics();
};
