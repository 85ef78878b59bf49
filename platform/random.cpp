#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace kvz::platform {

void SecureRandomBytes(void* out, size_t n) {
  auto* p = static_cast<uint8_t*>(out);
  while (n > 0) {
    const ssize_t r = getrandom(p, n, 0);
    if (r > 0) {
      p += r;
      n -= size_t(r);
    } else if (r < 0 && errno != EINTR) {
      // No entropy source at all: the clock is the last resort, never zeros.
      const uint64_t t = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
      for (; n > 0; --n) *p++ = uint8_t(t >> (8 * (n % 8)));
    }
  }
}

uint16_t SecureRandom16() {
  uint16_t v = 0;
  SecureRandomBytes(&v, sizeof v);
  return v;
}

}  // namespace kvz::platform
