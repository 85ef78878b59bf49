/*
 * Keeps a table of plate texts with reference counts and turns pages of four texts into a colour
 * texture and a mask texture. A caller takes a slot with GetNumberPlate, which marks the page when
 * a new text enters the slot; UpdateNumberPlateTextures later draws the marked pages and clears
 * their marks. The pixels go through a shared loader state into textures found by name, so
 * materials already made for a page survive a redraw. After the textures are lost,
 * ForgetPlatePages drops the material pointers and marks the pages still in use.
 */
#include "render/number_plates.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/log.h"
#include "platform/gl_device.h"
#include "render/colour.h"
#include "render/device.h"
#include "render/material.h"
#include "render/shared_textures.h"
#include "render/softfill.h"
#include "render/texture.h"

namespace kvz {

PlateSlot g_plateSlots[kPlateSlots];
PlatePage g_platePages[kPlatePages];

namespace {

void ReportFailed(const std::string& name) {
  char line[96];
  std::snprintf(line, sizeof line, "Failed to create : %s.raw", name.c_str());
  AddMessage(line, kColError);
}

// Page 3 gives "PLATE~3" and "PLATE~3ATEST"; the ending is one that GetTextureClass puts in class
// 1.
std::string PageName(int page, bool alphaTest) {
  char name[24];
  std::snprintf(name, sizeof name, alphaTest ? "PLATE~%dATEST" : "PLATE~%d", page);
  return name;
}

// Makes (or fills again) the named texture from size x size r, g, b, a pixels; the record and the
// materials on it stay, only the image is new.
Texture* TextureFromPixels(const std::string& name, const uint8_t* px, int size) {
  if (Texture* old = FindTexture(name.c_str()); old && old->image) {
    UnbindTexture(old);
    gl::ReleaseTexture(old->image);
    old->image = 0;
  }
  // The pixels reach LoadNamedTexture through the global loader settings, so these are saved whole
  // and put back afterwards. That also drops the pointer to px, which belongs to the caller.
  const TextureLoader saved = g_textureLoader;
  g_textureLoader.memPicture = px;
  g_textureLoader.memPictureSize = size;
  g_textureLoader.memPictureGiven = true;
  g_textureLoader.compression = false;
  Texture* t = nullptr;
  LoadNamedTexture(name.c_str(), &t, 0);
  g_textureLoader = saved;
  if (!t || !t->image) ReportFailed(name);
  return t;
}

Material* PageMaterial(const std::string& name, Texture* second) {
  return GetMaterialByName(name.c_str(), g_vertexLighting.overbright ? 1 : 0, 1, 0, 0, 0, second);
}

}  // namespace

// Compares all 8 bytes, since the texts have no terminator. Slots with no references match too: a
// released text is found again until another text takes its slot.
int FindNumberPlate(const char* text) {
  for (int s = 0; s < kPlateSlots; ++s)
    if (std::memcmp(g_plateSlots[s].text, text, kPlateTextBytes) == 0) return s;
  return -1;
}

int GetNumberPlate(const char* text) {
  const int found = FindNumberPlate(text);
  if (found >= 0) {
    ++g_plateSlots[found].references;
    EnsurePlatePage(found / kPlatesPerPage);
    return found;
  }
  for (int s = 0; s < kPlateSlots; ++s) {
    PlateSlot& slot = g_plateSlots[s];
    if (slot.references != 0) continue;
    std::memcpy(slot.text, text, kPlateTextBytes);
    slot.references = 1;
    EnsurePlatePage(s / kPlatesPerPage);
    g_platePages[s / kPlatesPerPage].redraw = 1;
    return s;
  }
  // The fallback also counts a reference on slot 0, so the caller's later release stays balanced.
  AddMessage("Could not get number plate", kColError);
  EnsurePlatePage(0);
  ++g_plateSlots[0].references;
  return 0;
}

// Lowers the count but leaves the text and the drawn page alone; the slot can be reused once the
// count is 0.
void ReleaseNumberPlate(int slot) {
  if (slot < 0 || slot >= kPlateSlots) return;
  if (g_plateSlots[slot].references > 0) --g_plateSlots[slot].references;
}

void EnsurePlatePage(int page) {
  if (page < 0 || page >= kPlatePages || g_engine.state != 2) return;
  PlatePage& p = g_platePages[page];
  if (p.colour) return;
  // A white 16 x 16 picture with a fully transparent mask stands in until the text is drawn, so
  // that the materials can exist at once. The redraw later refills the same names.
  std::vector<uint8_t> px(16 * 16 * 4, 255);
  const std::string colourName = PageName(page, false), maskName = PageName(page, true);
  TextureFromPixels(colourName, px.data(), 16);
  for (size_t i = 3; i < px.size(); i += 4) px[i] = 0;
  TextureFromPixels(maskName, px.data(), 16);
  p.colour = PageMaterial(colourName, GetEnvironmentTexture());
  p.alphaTest = PageMaterial(maskName, nullptr);
}

void UpdateNumberPlateTextures() {
  bool any = false;
  for (const PlatePage& p : g_platePages) any |= p.redraw != 0;
  // Leaving here, or below without an image, keeps the redraw marks, so the work is tried again on
  // the next call.
  if (!any || g_engine.state != 2) return;
  uint16_t* image = BeginSoftwareImage(kPlateImageSize);
  if (!image) return;
  const size_t n = size_t(kPlateImageSize) * kPlateImageSize;
  std::vector<uint8_t> work(n * 4);
  // Plate pages are small on the card whatever the picture-size setting.
  const int savedLimit = g_textureSizeLimit;
  g_textureSizeLimit = std::min(g_textureSizeLimit, 128);
  for (int page = 0; page < kPlatePages; ++page) {
    PlatePage& p = g_platePages[page];
    if (!p.redraw) continue;
    p.redraw = 0;
    ClearImage(0xFFFF);
    for (int row = 0; row < kPlatesPerPage; ++row) {
      // With rows 128 high, row 1 is clipped to 128..256, which keeps a text from spilling into
      // its neighbours.
      SetFillClipRows(row * kPlateRowHeight, (row + 1) * kPlateRowHeight);
      DrawPlateText(g_plateSlots[page * kPlatesPerPage + row].text, row);
    }
    SetFillClipRows(0, kPlateImageSize);
    for (size_t i = 0; i < n; ++i) {
      const uint16_t c = image[i];
      // Widens 5-6-5 bits to bytes so that the largest value gives exactly 255: red 31 becomes 255
      // and red 16 becomes 131.
      work[i * 4 + 0] = uint8_t(((c >> 11) & 31) * 255 / 31);
      work[i * 4 + 1] = uint8_t(((c >> 5) & 63) * 255 / 63);
      work[i * 4 + 2] = uint8_t((c & 31) * 255 / 31);
      work[i * 4 + 3] = 255;
    }
    TextureFromPixels(PageName(page, false), work.data(), kPlateImageSize);
    // The mask: white, opaque where the plate is dark (its text).
    for (size_t i = 0; i < n; ++i) {
      // Red is saved first because the next line overwrites it. Black text (0) gets alpha 255, the
      // white ground (255) gets 0.
      const uint8_t red = work[i * 4];
      work[i * 4 + 0] = work[i * 4 + 1] = work[i * 4 + 2] = 255;
      work[i * 4 + 3] = uint8_t(255 - red);
    }
    TextureFromPixels(PageName(page, true), work.data(), kPlateImageSize);
  }
  g_textureSizeLimit = savedLimit;
  EndSoftwareImage();
}

void ForgetPlatePages() {
  for (PlatePage& p : g_platePages) p = PlatePage{};
  for (int s = 0; s < kPlateSlots; ++s)
    if (g_plateSlots[s].references > 0) g_platePages[s / kPlatesPerPage].redraw = 1;
}

// A page out of range falls back to page 0. The result is null if the page has no materials yet
// and the engine state is not 2.
Material* PlatePageMaterial(int page, bool alphaTest) {
  if (page < 0 || page >= kPlatePages) page = 0;
  EnsurePlatePage(page);
  return alphaTest ? g_platePages[page].alphaTest : g_platePages[page].colour;
}

}  // namespace kvz
