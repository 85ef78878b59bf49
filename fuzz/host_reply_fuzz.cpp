// Whatever a host answers to the host check, packet by packet, to a list entry that has asked for the
// host's name: the name, the ping reply and the wrong-version text. The entry's texts stay terminated
// and its version text within its four bytes.
//
// Input: [status to start from], then chunks [length][that many bytes], each one reply.
#include <cstdint>
#include <cstring>

#include "fuzz/net_fuzz.h"
#include "net/host_list.h"

using namespace kvz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::InitNetFuzzer(fuzz::g_sink);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  HostEntry e;
  e.status = uint8_t(data[0] % 7);
  uint32_t now = 1000;
  for (size_t at = 1; at < size;) {
    const size_t length = data[at];
    if (at + 1 + length > size) break;
    HandleHostReply(e, int(length), data + at + 1, now += 7);
    at += 1 + length;
    if (!std::memchr(e.name, 0, sizeof e.name) || !std::memchr(e.version, 0, sizeof e.version) ||
        !std::memchr(e.track, 0, sizeof e.track) || e.status > kHostWrongVersion)
      __builtin_trap();
  }
  return 0;
}
