// Feeds arbitrary bytes to the font reader as the font file, then draws what it accepted: every
// glyph rasterised (triangles, dots and curves) into a software image and a text of every byte
// drawn from the glyph bitmaps. Crashes and sanitizer reports (signed overflow in the curve and
// fill arithmetic included) are the failures.
#include <cstdint>
#include <string>
#include <vector>

#include "core/log.h"
#include "fuzz/fuzz_scratch.h"
#include "render/softfill.h"
#include "ui/font.h"

using namespace kvz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string name = fuzz::ScratchFolder() + "/input.abc";
  SetMessageSink([](const char*, int) {});
  if (!fuzz::WriteScratch(name, data, size)) return 0;
  if (!LoadFont(name.c_str())) return 0;
  BeginSoftwareImage(128);
  g_curveSteps = 7;
  for (int i = 0; i < kGlyphCount; ++i) {
    if (g_glyphs[i].PointCount() > 0) RasterizeGlyph(g_glyphs[i], -0.9f, -0.9f, 0.15625f, 0.234375f, 255);
  }
  g_curveSteps = 1;
  EndSoftwareImage();
  std::vector<uint32_t> pixels(64 * 16);
  TextBitmap bitmap{pixels.data(), 64, 16};
  char text[256];
  for (int i = 0; i < 255; ++i) text[i] = char(i + 1);
  text[255] = 0;
  for (int page = 0; page < 10; ++page) DrawTextToBitmap(bitmap, text, 0, 0, 0xFFFFFF, page);
  FreeFont();
  return 0;
}
