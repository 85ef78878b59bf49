/*
 * Saves the back buffer as a BMP, for a local request or for an outside client. SaveScreenshot
 * settles the name, makes the folder if needed and passes the path to SaveBackBuffer. An outside
 * client gets a reply on success and on failure, while a local shot shows a notice only on
 * success.
 */
#include "render/screenshot.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/config.h"
#include "core/fileutil.h"
#include "core/frame.h"
#include "core/log.h"
#include "core/services.h"
#include "platform/gl_device.h"
#include "render/bmp.h"
#include "render/colour.h"

namespace kvz {

namespace {
constexpr char kShotFolder[] = "data/shots";
constexpr int kLastShot = 99999999;
constexpr size_t kOutsideNameMax = 31;

std::string ShotPath(const std::string& name) { return std::string(kShotFolder) + "/" + name + ".bmp"; }
}  // namespace

std::string ScreenshotName(const char* requested, bool fromOutside, int* nextShot) {
  if (fromOutside && requested && *requested) {
    // Outside programs name files inside the shots folder only.
    std::string name = requested;
    return IsPlainFileName(name, kOutsideNameMax) ? name : std::string();
  }
  char name[32];
  // The next free number: a shot never replaces an older one.
  do {
    std::snprintf(name, sizeof name, "kvz_%.8d", *nextShot);
    // The counter moves on before the test: from 12, with 12 and 13 taken, the result is
    // kvz_00000014 and the counter stands at 15. Stopping at kLastShot bounds the loop.
    if (*nextShot < kLastShot) ++*nextShot;
  } while (FileExists(ShotPath(name)) && *nextShot < kLastShot);
  return name;
}

int SaveBackBuffer(const std::string& path) {
  std::vector<uint32_t> pixels;
  int w = 0, h = 0;
  if (!gl::ReadBackBuffer(&pixels, &w, &h) || w <= 0 || h <= 0) {
    AddMessage("Could not get back buffer", kColError);
    return 1;
  }
  std::vector<uint8_t> bmp = EncodeBmp(w, h, pixels.data());
  if (bmp.empty() || !WriteFileAtomic(path, bmp.data(), bmp.size())) {
    AddMessage("Could not save surface to file", kColError);
    return 2;
  }
  return 0;
}

void SaveScreenshot() {
  // Cleared first, so that the early return below cannot leave the request standing.
  g_screenshotRequested = 0;
  int client = ZiZuvScreenshotClient();
  bool outside = client >= 0 && client < 8;
  std::string name = ScreenshotName(outside ? ZiZuvScreenshotName() : nullptr, outside, &g_nextShot);
  // Only an outside request can yield an empty name, hence the unconditional reply.
  if (name.empty()) {
    ReplyScreenshot(3, "");
    return;
  }
  if (!FolderExists(kShotFolder)) MakeFolder(kShotFolder);
  std::string path = ShotPath(name);
  int result = SaveBackBuffer(path);
  if (outside) {
    ReplyScreenshot(result == 0 ? 0 : 3, name.c_str());
  } else if (result == 0) {
    ShowHudNotice(path.c_str(), 200, 200, 200);
  }
}

}  // namespace kvz
