/*
 * Loads and saves a small text of key and value lines. Reading pushes characters one at a time
 * into a window of recent input; when the window ends in a known key, the value is taken from the
 * same stream. Writing puts out the same key strings, so the two stay in step.
 */
#include "render/card_config.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/config.h"
#include "core/fileutil.h"
#include "render/adapters.h"

namespace kvz {
namespace {

// The position here is the case number in ReadCardConfig, and the trailing space belongs to the
// key.
const char* const kKeys[] = {"Adapter Select ", "Adapter Name ", "ZBD Select ", "Simple Track "};
constexpr int kKeyCount = 4;
constexpr int kRecent = 64;

}  // namespace

CardConfig g_cardConfig;

void ReadCardConfig(const std::string& path) {
  // Defaults come first, so a file that cannot be opened or lacks a key leaves them standing.
  g_cardConfig = CardConfig{};
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return;
  char recent[kRecent] = {};  // newest first
  int count = 0;
  int c;
  while ((c = std::fgetc(f)) != EOF) {
    std::memmove(recent + 1, recent, kRecent - 1);
    recent[0] = static_cast<char>(c);
    if (count < kRecent) ++count;
    char name[512];
    switch (MatchRecentKey(recent, count, kKeys, kKeyCount)) {
      case 0: ReadClampedInt(f, &g_cardConfig.adapterSelect, 0, 7); break;
      case 1: ReadTextLine(f, name, sizeof name); break;  // for the reader: the adapter in use names itself
      case 2: ReadClampedInt(f, &g_cardConfig.zbdSelect, -1, 3); break;
      case 3: ReadClampedInt(f, &g_cardConfig.simpleTrack, 0, 2); break;
      default: continue;
    }
    // Reached only after a match, since the default case continues the loop; the next key must
    // then be built from fresh characters.
    count = 0;
  }
  std::fclose(f);
}

bool WriteCardConfig(const std::string& path) {
  std::string name = GetCurrentAdapter()->identifier.description;
  // A line break inside the name would split its line in the file.
  name.erase(std::remove_if(name.begin(), name.end(), [](char ch) { return static_cast<unsigned char>(ch) < 32; }),
             name.end());
  if (name.size() > 511) name.resize(511);
  const std::string text = std::string(kKeys[0]) + std::to_string(g_cardConfig.adapterSelect) + "\n" + kKeys[1] +
                           name + "\n" + kKeys[2] + std::to_string(g_cardConfig.zbdSelect) + "\n" + kKeys[3] +
                           std::to_string(g_cardConfig.simpleTrack) + "\n";
  return WriteFileAtomic(path, text.data(), text.size());
}

}  // namespace kvz
