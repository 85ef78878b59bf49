#pragma once
// The track's light map: a long picture (one band of w pixels across, H rows along the track, cyclic)
// cut into square texture pages of side-by-side bands, and the car's projector that looks it up under
// the car, lights the body in its own space and sets up its reflection.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/transform.h"

namespace kvz {

struct Texture;

struct LightMapLayout {
  int bandWidth = 0, imageHeight = 0, pageSize = 0, overlap = 0;
  int bandStep = 0, bandCount = 0, bandsPerPage = 0, pageCount = 0;
};

// The layout of a picture, or false with the reason: a band wider than a page, an empty picture, an
// overlap that leaves no step, or fewer pixel bytes than the picture needs.
bool PlanLightMap(int bandWidth, int imageHeight, size_t pixelBytes, int pageSize, int overlap, LightMapLayout* out,
                  std::string* why);
// The A1R5G5B5 texels of one page (pageSize x pageSize, rows top first).
void CutLightMapPage(const LightMapLayout& layout, const uint8_t* pixels, bool brighten, int page,
                     std::vector<uint16_t>* out);

struct LightMapSet {
  LightMapLayout layout;
  std::unique_ptr<Texture*[]> pages;

  void Clear() { layout = LightMapLayout{}; }
  // 1 when every page was made; a refused picture gives one message line and no pages.
  int CreatePages(bool brighten, int bandWidth, int imageHeight, const uint8_t* pixels, size_t pixelBytes,
                  int pageSize, int overlap);
  void Free();
  Texture* Page(int i) const { return i >= 0 && i < layout.pageCount && pages ? pages[size_t(i)] : nullptr; }
};

class CarShadowProjector : public TextureProjector {
 public:
  void Apply() override;

  float lateralOffset = 0.0f;  // across the band, in bands
  float positionAlong = 0.0f;  // 0..1 along the light map
  float scaleAcross = 0.0f, scaleAlong = 0.0f;  // page units per metre
  float headingSin = 0.0f, headingCos = 1.0f;
  float heightFactor = 0.0f;
  const LightMapSet* lightMap = nullptr;
  int page = 0;  // chosen by Apply
  float reflectionStrength = 0.0f;
  float environmentA = 1.0f, environmentB = 0.0f;  // the world's environment-map factors
};

}  // namespace kvz
