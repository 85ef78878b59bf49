#pragma once
// CRC-32, two families. The register family (polynomial 0x04C11DB7, shifted in from the top) builds
// the running checksums that peers compare and the block checks; StringCrc32 is the common reflected
// CRC-32 (0xEDB88320) of zip and PNG.
#include <cstddef>
#include <cstdint>

namespace kvz {

extern uint32_t CrcTable[256];
// Start-up fills CrcTable before any checksum is taken.
void BuildCrcTable();

uint32_t Crc32AddByte(uint32_t reg, uint8_t byte);
uint32_t Crc32AddShort(uint32_t reg, uint32_t value);  // bits 0-7, then 8-15
uint32_t Crc32AddInt(uint32_t reg, uint32_t value);    // bits 0-7 first
// One step per character as an unsigned byte; the terminating zero is not shifted in.
uint32_t Crc32AddString(uint32_t reg, const char* text);
uint32_t Crc32AddBytes(uint32_t reg, const void* data, size_t n);
// Checksum of a block, seeded with its first four bytes. A block shorter than 4 bytes has no
// checksum: the result is 0 and *valid (when given) is false, so callers treat it as a mismatch.
uint32_t Crc32Block(const void* data, size_t n, bool* valid = nullptr);

uint32_t StringCrc32(const char* text);
uint32_t StringCrc32(const void* data, size_t n);

}  // namespace kvz
