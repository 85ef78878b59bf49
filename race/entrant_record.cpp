/*
 * Writes and reads the entrant record field by field in a fixed order, which both directions must
 * share byte for byte. A replay writes its record twice: at the start the setup is set aside in
 * replaySetup with zeros in its place, and at the end the same spot is filled with the enciphered
 * copy. Reading goes into temporaries that reach the entry only after the checks.
 */
#include "race/entrant_record.h"

#include <cstring>

#include "core/cartable.h"
#include "core/cipher.h"
#include "core/datafile.h"
#include "race/race_state.h"
#include "render/colour.h"
#include "vehicle/setup.h"

namespace kvz {
namespace {

// Runs 15 blocks of 8 bytes through the cipher in place. The words are put together low byte first
// by hand, so the file bytes do not depend on the machine's byte order.
void CryptSetup(uint8_t bytes[120], const uint32_t key[4], bool encipher) {
  for (int b = 0; b < 15; ++b) {
    uint8_t* p = bytes + 8 * b;
    uint32_t words[2];
    for (int w = 0; w < 2; ++w)
      words[w] = uint32_t(p[4 * w]) | uint32_t(p[4 * w + 1]) << 8 | uint32_t(p[4 * w + 2]) << 16 |
                 uint32_t(p[4 * w + 3]) << 24;
    if (encipher)
      TeaEncipher(words, words, key);
    else
      TeaDecipher(words, words, key);
    for (int w = 0; w < 2; ++w)
      for (int i = 0; i < 4; ++i) p[4 * w + i] = uint8_t(words[w] >> (8 * i));
  }
}

}  // namespace

void EncipherSetupBytes(uint8_t bytes[120], const uint32_t key[4]) { CryptSetup(bytes, key, true); }
void DecipherSetupBytes(uint8_t bytes[120], const uint32_t key[4]) { CryptSetup(bytes, key, false); }

void WriteEntrantRecord(RaceEntry& e, DataFile& f, int mode, const uint32_t key[4]) {
  static_assert(sizeof(CarSetup) == 120);
  if (mode != 1) {
    const DriverInfo& d = e.driver;
    f.WriteBytes(d.name, 32);
    f.WriteByte(d.connection);
    f.WriteByte(d.playerType);
    f.WriteShort(d.playerFlags);
    f.WriteByte(d.bodyModel);
    f.WriteByte(d.entrantId);
    f.WriteByte(d.startSlot);
    f.WriteByte(d.joinedLate);
    f.WriteString(d.helmetSkin, 16);
    f.WriteByte(d.fuelStart);
    f.WriteByte(d.fuelPit);
    f.WriteByte(d.tyreLimit);
    f.WriteByte(d.pitStrategy);
    f.WriteString(e.choice.carName, 32);
  } else {
    // Skips what mode 2 wrote: 60 bytes of driver fields and 32 of car name, together 92. The file
    // must stand at the start of the record.
    f.SeekWrite(f.WritePosition() + kEntrantRecordSetupOffset);
  }
  uint8_t setup[120] = {};
  if (mode == 0) {
    std::memcpy(setup, &e.choice.setup, 120);
  } else if (mode == 2) {
    // The buffer keeps its initial zeros, so the setup stays out of the file until the replay
    // ends.
    e.replaySetup = e.choice.setup;
  } else {
    std::memcpy(setup, &e.replaySetup, 120);
    EncipherSetupBytes(setup, key);
  }
  f.WriteBytes(setup, 120);
  WriteColourConfig(e.choice.colours, f);
}

bool ReadEntrantRecord(RaceEntry& e, DataFile& f, bool decipher, const uint32_t key[4]) {
  // Everything is read into d and c first, so a refused record leaves the entry as it was.
  DriverInfo d{};
  f.ReadBytes(d.name, 32);
  d.connection = uint8_t(f.ReadByte());
  d.playerType = uint8_t(f.ReadByte());
  d.playerFlags = uint16_t(f.ReadShort());
  d.bodyModel = uint8_t(f.ReadByte());
  d.entrantId = uint8_t(f.ReadByte());
  d.startSlot = uint8_t(f.ReadByte());
  d.joinedLate = uint8_t(f.ReadByte());
  f.ReadBytes(d.helmetSkin, 16);
  d.helmetSkin[15] = 0;
  d.fuelStart = uint8_t(f.ReadByte());
  d.fuelPit = uint8_t(f.ReadByte());
  d.tyreLimit = uint8_t(f.ReadByte());
  d.pitStrategy = uint8_t(f.ReadByte());
  CarChoice c{};
  f.ReadBytes(c.carName, 32);
  c.carName[31] = 0;
  uint8_t setup[120];
  f.ReadBytes(setup, 120);
  // Has to come before ClampSetup, which would otherwise alter enciphered bytes and spoil them for
  // the cipher.
  if (decipher) DecipherSetupBytes(setup, key);
  std::memcpy(&c.setup, setup, 120);
  ClampSetup(c.setup);
  ReadColourConfig(&c.colours, f);
  // A car name must be one the program knows: it becomes a file path later.
  if (f.Failed() || d.playerType > kRemoteAi || d.startSlot >= kMaxEntrants || FindCarName(c.carName) < 0) return false;
  e.driver = d;
  e.choice = c;
  return true;
}

}  // namespace kvz
