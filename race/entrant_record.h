#pragma once
// The 260-byte entrant record of grid and replay files: the driver, the car name, the setup (in the
// clear, as zeros or enciphered) and the colours. The two skin times are not stored.
#include <cstdint>

namespace kvz {

class DataFile;
struct RaceEntry;

constexpr int kEntrantRecordBytes = 260;
constexpr int kEntrantRecordSetupOffset = 92;

// Mode 0 the setup in the clear; mode 2 (a replay begins) keeps the setup as the replay setup and
// writes zeros in its place; mode 1 (a replay ends) skips the first 92 bytes already written, then
// writes the replay setup enciphered with the key and the colours again.
void WriteEntrantRecord(RaceEntry& entry, DataFile& f, int mode, const uint32_t key[4]);
// Reads a record written in mode 0 (decipher false) or 1; text fields are terminated. False when the
// file ran out or a field is out of range (player type, car name).
bool ReadEntrantRecord(RaceEntry& entry, DataFile& f, bool decipher, const uint32_t key[4]);

// The setup's 120 bytes as 15 enciphered blocks, and back.
void EncipherSetupBytes(uint8_t bytes[120], const uint32_t key[4]);
void DecipherSetupBytes(uint8_t bytes[120], const uint32_t key[4]);

}  // namespace kvz
