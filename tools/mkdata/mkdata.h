#pragma once
// The default data generator: each family of files registers itself with KVZ_MKDATA_FAMILY in its own
// source file in this folder, so families are added without touching the driver.
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kvz {
struct ObjectModel;
}

namespace kvz::mkdata {

// The twelve triangles of a box whose eight corners were added from point first on (corner bit 0 at
// minus the box's first half size, bit 1 the second, bit 2 the third), wound outwards.
void AddBoxTriangles(ObjectModel& m, uint16_t first, uint8_t part, int8_t lod, uint8_t smooth, uint8_t flags);
// One matt material without a picture (the plain white material, coloured by the parts), mapped from
// the side over the given bounds (16.16), under the given names.
void AddPlainMaterial(ObjectModel& m, const char* material, const char* mapping, int32_t sLow, int32_t sHigh,
                      int32_t tLow, int32_t tHigh);

struct Context {
  std::string root;      // program folder; files go below root + "/data/..."
  bool small = false;    // tiny versions of everything start-up checks
  uint32_t seed = 0x4B565A01u;
  std::string Path(const std::string& rel) const { return root + "/" + rel; }
};

// Runs fn with the program folder as the working folder, as the program's loaders expect.
template <typename Fn>
bool InRoot(const Context& ctx, std::string* error, Fn fn) {
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd) || chdir(ctx.root.c_str()) != 0) {
    if (error) *error = "cannot enter " + ctx.root;
    return false;
  }
  const bool ok = fn();
  return chdir(cwd) == 0 && ok;
}

// Writes a family; returns false with a reason when a file could not be written or failed its check.
using FamilyFn = bool (*)(Context& ctx, std::string* error);

struct Family {
  const char* name;
  int order;        // families run in ascending order
  FamilyFn write;
  FamilyFn check;   // loads the written files back through the program's readers; may be null
};

bool RegisterFamily(const Family& f);
const std::vector<Family>& Families();

// Writes bytes to a temporary name beside the target and renames it into place; creates folders.
bool WriteFileAtomic(const std::string& path, const void* data, size_t size, std::string* error);
bool MakeFolders(const std::string& path, std::string* error);

// While it lives the program folder is the current one: the program's readers take relative paths.
struct InProgramFolder {
  explicit InProgramFolder(const Context& ctx);
  ~InProgramFolder();
  InProgramFolder(const InProgramFolder&) = delete;
  InProgramFolder& operator=(const InProgramFolder&) = delete;
  bool entered = false;
  std::string previous;
};
// What headless car runs need: the maths tables and the car body models (freed by EndCarRuns).
bool BeginCarRuns(std::string* error);
void EndCarRuns();

// Deterministic generator-local random numbers (no clocks, same on every run).
struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint32_t Next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return uint32_t(s >> 16);
  }
  float Unit() { return float(Next() & 0xFFFFFF) / 16777216.0f; }
};

}  // namespace kvz::mkdata

#define KVZ_MKDATA_CAT2(a, b) a##b
#define KVZ_MKDATA_CAT(a, b) KVZ_MKDATA_CAT2(a, b)
#define KVZ_MKDATA_FAMILY(name, order, write, check) \
  static const bool KVZ_MKDATA_CAT(kvz_family_, __LINE__) = ::kvz::mkdata::RegisterFamily({name, order, write, check})
