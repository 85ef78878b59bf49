#include "devices/wave.h"

namespace kvz {

void Wave::Free(bool clear) {
  samples.clear();
  samples.shrink_to_fit();
  count = 0;
  if (clear) kind = 0;
}

void Wave::Set(const float* data, int32_t n) {
  if (n < 0) n = 0;
  samples.assign(data, data + n);
  count = n;
}

}  // namespace kvz
