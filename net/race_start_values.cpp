// The host's race start values (game message 40): the random value that every computer's world
// generator takes and the wind, executed at one step everywhere so the wind and the start delay agree.
#include <cstdint>

#include "core/bytes.h"
#include "race/race_services.h"

namespace kvz {

void SendRaceStartValues(int randomValue, float windStrength, float windDirection) {
  uint8_t m[12] = {40, 0};
  PutLe16(m + 2, uint32_t(randomValue));
  PutLeFloat(m + 4, windStrength);
  PutLeFloat(m + 8, windDirection);
  QueueGameMessage(m, sizeof m);
}

}  // namespace kvz
