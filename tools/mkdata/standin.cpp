// Placeholder files for the families whose writers have not landed yet, so that start-up's
// existence checks can be exercised. Each is written only when no real writer produced the file.
#include <sys/stat.h>

#include <string>

#include "tools/mkdata/mkdata.h"

namespace kvz::mkdata {
namespace {
const char* const kCars[20] = {"VEC", "KOG", "KOT", "TA4", "NUX", "PL4", "PL6", "MOB", "BU1", "ZOD",
                               "SA5", "QRX", "VER", "BUR", "QR8", "NUR", "KOR", "SAR", "GP1", "JNR"};
const char* const kModels[13] = {"VE", "KO", "TA", "NU", "PL", "MO", "BU", "ZO", "SA", "QR", "Q8", "GP", "JN"};

bool Missing(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) != 0;
}

bool Placeholder(Context& ctx, const std::string& rel, std::string* error) {
  std::string path = ctx.Path(rel);
  if (!Missing(path)) return true;
  static const char kText[] = "placeholder\n";
  return WriteFileAtomic(path, kText, sizeof kText - 1, error);
}

bool WritePlaceholders(Context& ctx, std::string* error) {
  for (int i = -1; i < 20; ++i) {
    std::string code = i < 0 ? "HEL" : kCars[i];
    if (i >= 0 && !Placeholder(ctx, "data/engine/" + code + "_default.eng", error)) return false;
  }
  for (const char* m : kModels) {
    if (!Placeholder(ctx, std::string("data/veh/") + m + ".vob", error)) return false;
  }
  return Placeholder(ctx, "data/abc/kvz.abc", error);
}
}  // namespace

KVZ_MKDATA_FAMILY("placeholders", 1000, WritePlaceholders, nullptr);
}  // namespace kvz::mkdata
