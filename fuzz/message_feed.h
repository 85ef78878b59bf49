#pragma once
// The game-message fuzzers' input: from `from` on, each message is a length byte and that many bytes
// (cut short by the input's end), queued and executed at its own step as every computer executes it.
#include <cstddef>
#include <cstdint>

#include "race/race_services.h"

namespace kvz::fuzz {

template <class AfterEach>
void FeedGameMessages(const uint8_t* data, size_t size, size_t from, AfterEach afterEach) {
  for (size_t at = from; at < size;) {
    const size_t length = data[at++];
    const size_t n = length < size - at ? length : size - at;
    if (n > 0) QueueGameMessage(data + at, int(n));
    at += n;
    FlushGameMessages(1);
    MultiplayerStep();
    afterEach();
  }
}

}  // namespace kvz::fuzz
