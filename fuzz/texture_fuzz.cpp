// Feeds arbitrary bytes to the texture file loaders on a real (offscreen) device: ".raw" pictures
// with and without their alpha files, JPEG, ".jbw" and DDS pictures, and the compressed-texture
// cache whose header decides a half-size load. The first byte picks the kind and the settings; the
// rest is the file. Crashes, leaks and sanitizer reports are the failures; a refusal is a pass.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/config.h"
#include "core/fileutil.h"
#include "core/log.h"
#include "fuzz/fuzz_scratch.h"
#include "platform/window.h"
#include "render/adapters.h"
#include "render/device.h"
#include "render/display_mode.h"
#include "render/texture.h"

using namespace kvz;

namespace {
// A valid 16 x 16 colour picture, so that alpha files and cache files are tried against it.
void PutColourPicture(const char* path) {
  std::string rgb(16 * 16 * 3, '\x80');
  fuzz::WriteScratch(path, reinterpret_cast<const uint8_t*>(rgb.data()), rgb.size());
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  fuzz::EnterScratch();
  for (const char* d : {"data/pic", "data/dds"}) MakeFolder(d);
  SetMessageSink([](const char*, int) {});
  platform::WindowDesc desc;
  desc.width = 64;
  desc.height = 64;
  desc.hidden = true;
  std::string error;
  if (!platform::CreateMainWindow(desc, &error) || InitDirect3D(0, -1, 0) != 0) std::abort();
  g_display.interfaceWidth = 64;
  g_display.interfaceHeight = 64;
  if (InitGraphics() != 1) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t pick = data[0];
  const uint8_t* file = data + 1;
  const size_t fileSize = size - 1;
  g_textureLoader = TextureLoader{};
  g_textureLoader.compression = pick & 0x10;
  g_halfTexRes = (pick >> 5) & 1;
  g_canUseCompressedTextures = (pick >> 6) & 1;
  g_textureSizeLimit = pick & 0x80 ? 64 : 4096;
  const char* name = nullptr;
  switch (pick % 6) {
    case 0:  // a colour picture
      fuzz::WriteScratch("data/pic/fz.raw", file, fileSize);
      name = "fz";
      break;
    case 1:  // an alpha file beside a colour picture
      PutColourPicture("data/pic/fzALPHA.raw");
      fuzz::WriteScratch("data/pic/fzALPHA.raw", file, fileSize);
      PutColourPicture("data/pic/fz.raw");
      name = "fzALPHA.raw";
      break;
    case 2:
      fuzz::WriteScratch("data/pic/fz.jpg", file, fileSize);
      name = "fz.jpg";
      break;
    case 3:  // a ".jbw" name reads the JPEG beside it as luminance
      fuzz::WriteScratch("data/pic/fz.jpg", file, fileSize);
      name = "fz.jbw";
      break;
    case 4:
      fuzz::WriteScratch("data/pic/fz.dds", file, fileSize);
      name = "fz.dds";
      break;
    default:  // the cache of a colour picture
      PutColourPicture("data/pic/fz.raw");
      fuzz::WriteScratch("data/dds/fz.dds", file, fileSize);
      g_textureLoader.compression = true;
      name = "fz";
      break;
  }
  Texture* t = nullptr;
  LoadNamedTexture(name, &t, pick & 3);
  FreeAllTextures(true);
  return 0;
}
