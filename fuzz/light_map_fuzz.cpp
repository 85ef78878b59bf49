// Feeds arbitrary light-map pictures to the page planner and cutter: a header of flags (bit 0
// brighten, bits 1-3 the page size as 16 << n), band width, height and overlap (16 bits each), then
// the 4-byte pixels.
#include <cstdint>
#include <string>
#include <vector>

#include "render/light_map.h"

using namespace kvz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 7) return 0;
  const bool brighten = data[0] & 1;
  const int pageSize = 16 << ((data[0] >> 1) & 7);
  const int bandWidth = data[1] | data[2] << 8;
  const int height = data[3] | data[4] << 8;
  const int overlap = data[5] | data[6] << 8;
  LightMapLayout layout;
  std::string why;
  if (!PlanLightMap(bandWidth, height, size - 7, pageSize, overlap, &layout, &why)) return 0;
  std::vector<uint16_t> page;
  for (int i = 0; i < layout.pageCount && i < 4; ++i) CutLightMapPage(layout, data + 7, brighten, i, &page);
  return 0;
}
