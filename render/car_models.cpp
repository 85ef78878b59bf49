/*
 * Holds one owned model per slot and lends out raw pointers into the slots. A slot's number is its
 * position in kCarModelCodes, and loading, replacing and lookup share it. Replacing or freeing a
 * slot destroys its model, so pointers lent earlier must be dropped first.
 */
#include "render/car_models.h"

#include <memory>

#include "core/fileutil.h"

namespace kvz {

namespace {
std::unique_ptr<ObjectModel> g_models[kCarModelCount];

int Upper(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') ? u - 32 : u;
}
}  // namespace

int CarModelIndex(const char* code) {
  if (!code) return -1;
  for (int i = 0; i < kCarModelCount; ++i) {
    const char* m = kCarModelCodes[i];
    // Only the input is upper-cased, so a table code matches only in upper case. A string that is
    // too short fails on its terminator before later bytes are read.
    if (Upper(code[0]) == m[0] && Upper(code[1]) == m[1] && code[0] && code[2] == 0) return i;
  }
  return -1;
}

bool LoadCarBodyModel(int index, const std::string& path) {
  if (index < 0 || index >= kCarModelCount) return false;
  // Built apart and moved in only on success, so a failed load keeps the slot's present model.
  auto m = std::make_unique<ObjectModel>();
  InitObjectModel(*m);
  if (!LoadObjectFile(*m, nullptr, ResolvePath(path).c_str(), false, kCarModelCodes[index])) return false;
  g_models[index] = std::move(m);
  return true;
}

ObjectModel* GetCarBodyModel(const char* code) {
  const int i = CarModelIndex(code);
  return i < 0 ? nullptr : g_models[i].get();
}

ObjectModel* GetCarModelObject(const char* modelCode) {
  const int i = FindModelCode(modelCode);
  return i < 0 ? nullptr : g_models[i].get();
}

void SetCarBodyModel(int index, const ObjectModel& model) {
  if (index < 0 || index >= kCarModelCount) return;
  g_models[index] = std::make_unique<ObjectModel>(model);
}

void FreeCarBodyModels() {
  for (auto& m : g_models) m.reset();
}

}  // namespace kvz
