#pragma once
// The thirteen car body models, loaded once at start-up and shared by every car of the model.
#include <string>

#include "core/cartable.h"
#include "render/object_file.h"

namespace kvz {

constexpr int kCarModelCount = kModelCodeCount;
// The car table's model codes, in the order the models are loaded.
inline constexpr const char* const (&kCarModelCodes)[kModelCodeCount] = g_modelCodes;

// Index of a two-letter model code, compared without regard to case; -1 when none.
int CarModelIndex(const char* code);
bool LoadCarBodyModel(int index, const std::string& path);
// Null when the code names no model or the model is not loaded.
ObjectModel* GetCarBodyModel(const char* code);
// The same for a model code compared exactly (case matters), as codes from the car table are.
ObjectModel* GetCarModelObject(const char* modelCode);
// Puts a model in place of a slot (tests and tools).
void SetCarBodyModel(int index, const ObjectModel& model);
void FreeCarBodyModels();

}  // namespace kvz
