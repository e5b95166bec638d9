#pragma once
#include <memory>
#include <sstream>
#include <string>

#include "SixSubbasins.h"
#include "SubmodelFixture.h"
#include "core/StorageContentFile.h"
#include "routing/abflussmodellklasse.h"

// The routing model on six subbasins of 10 km2 whose codes are their
// indexes, built from a whole control file in the fixture's working
// directory; the run starts on 1.1.1995.
class SixSubbasinRouting : public SubmodelFixture {
 protected:
  // The constructor's code; its messages in out.
  int32_t BuildFrom(const std::string& control) {
    WriteControl(control);
    SubmodelArgs a = Args("routing_model");
    a.zones = subbasins.Set();
    a.date = StepDate{24, 1, 1, 1995};
    int32_t error = -1;
    out.str("");
    model = std::make_unique<abflussmodellklasse>(error, out, a, tracerCount, tracerTable);
    return error;
  }

  // The model's "[routing_model]" section, released as at the end of a
  // run into a storage content file of that name; the model is gone after.
  std::string ReleasedSection(const std::string& fileName) {
    StorageContentFile file(fileName);
    model->SetStorageContentFile(&file);
    model->SetStatus(1);
    model->ClearMemory();
    model.reset();
    return file.Has(StorageContentFile::Routing) ? file.Text(StorageContentFile::Routing) : "";
  }

  SixSubbasins subbasins;
  // A run hands the routing no tracers; a test may.
  int32_t tracerCount = 0;
  TracerRecord* tracerTable = nullptr;
  std::ostringstream out;
  std::unique_ptr<abflussmodellklasse> model;
};
