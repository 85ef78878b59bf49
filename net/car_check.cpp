// The check of a guest's car: three car models are built from the program's own data blocks, so a
// guest proves its copy of such a model is untouched by the block's checksum under the seed the host
// gave its connection; for the other models the seed itself is the check value.
#include "net/car_check.h"

#include "core/cartable.h"
#include "net/connections.h"
#include "net/embedded_data.h"
#include "net/net_context.h"
#include "net/players.h"
#include "race/race_services.h"
#include "ui/message.h"
#include "core/uitext.h"

namespace kvz {

namespace {

// The car models whose data is one of the embedded blocks, in block order.
constexpr int kBuiltInCars[kEmbeddedBlocks] = {0, 1, 19};

int BuiltInBlock(int carIndex) {
  for (int b = 0; b < kEmbeddedBlocks; ++b)
    if (kBuiltInCars[b] == carIndex) return b;
  return -1;
}

}  // namespace

uint32_t CarIntegrityValue(int carIndex, uint32_t seed) {
  const int block = BuiltInBlock(carIndex);
  if (block < 0) return seed;
  uint32_t sums[kEmbeddedBlocks];
  ChecksumEmbeddedBlocks(seed, sums);
  return sums[block];
}

uint32_t CarCheckValue(const char* carName) {
  if (!g_netSession.multiplayer || g_net.hosting || OwnConnection() == 0) return 0;
  return CarIntegrityValue(FindCarName(carName), g_net.carCheckSeed);
}

int JudgeGuestCar(int carIndex, uint32_t allowedCars, uint32_t checkValue, uint32_t seed) {
  if (carIndex < 0 || carIndex >= kCarCount || !(allowedCars >> carIndex & 1)) return kCarUnknown;
  if (BuiltInBlock(carIndex) >= 0 && checkValue != CarIntegrityValue(carIndex, seed)) return kCarModified;
  return kCarAccepted;
}

bool CheckGuestCar(int sender, const char* carName, uint32_t checkValue) {
  if (sender <= 0 || sender >= PlayerCount() || !IsOnlineHosting()) return true;
  const int c = FindConnectionById(sender);
  if (c < 0) return true;
  const int verdict = JudgeGuestCar(FindCarName(carName), g_net.allowedCars, checkValue, g_net.connections[c].challenge);
  if (verdict == kCarAccepted) return true;
  AddErrorMessage(Tx(verdict == kCarUnknown ? "3a_unkcdisc" : "3a_modcdisc"));
  PlayerAt(sender).removalReason = 3;
  return false;
}

}  // namespace kvz
