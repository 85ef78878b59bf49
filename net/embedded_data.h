#pragma once
// The program's own car data that every computer of a session must share: the car table and the tyre
// model's two pairs of response curves, each one block of bytes. A joiner proves it has the host's by
// checksums under a seed the host chooses.
#include <cstdint>

namespace kvz {

constexpr int kEmbeddedBlocks = 3;

// The three checksums of the blocks under a seed: each block with its first four bytes taken as the
// seed (the data itself is never written).
void ChecksumEmbeddedBlocks(uint32_t seed, uint32_t out[kEmbeddedBlocks]);
// 1 when the data differs from what this program was built with.
int CheckEmbeddedDataIntact();

}  // namespace kvz
