#pragma once
// The thirteen car body models, loaded once at start-up and shared by every car of the model.
#include <string>

#include "render/object_file.h"

namespace kvz {

constexpr int kCarModelCount = 13;
extern const char* const kCarModelCodes[kCarModelCount];

// Index of a two-letter model code, compared without regard to case; -1 when none.
int CarModelIndex(const char* code);
bool LoadCarBodyModel(int index, const std::string& path);
// Null when the code names no model or the model is not loaded.
ObjectModel* GetCarBodyModel(const char* code);
// Puts a model in place of a slot (tests and tools).
void SetCarBodyModel(int index, const ObjectModel& model);
void FreeCarBodyModels();

}  // namespace kvz
