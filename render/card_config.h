#pragma once
// "card_cfg.txt": the graphics adapter, the depth-buffer choice and the simple-track option, kept
// apart from the other settings.
#include <string>

namespace kvz {

struct CardConfig {
  int adapterSelect = 0;  // 0..7
  int zbdSelect = -1;     // -1 automatic, 0..3
  int simpleTrack = 0;    // 0..2
};
extern CardConfig g_cardConfig;

constexpr const char* kCardConfigFile = "card_cfg.txt";

void ReadCardConfig(const std::string& path = kCardConfigFile);
// False when the file could not be written (the old one is then left as it was).
bool WriteCardConfig(const std::string& path = kCardConfigFile);

}  // namespace kvz
