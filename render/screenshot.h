#pragma once
// Screenshots: the back buffer of the frame just drawn, saved as a BMP in "data/shots".
#include <string>

namespace kvz {

// Takes the requested shot (the frame loop calls it between drawing and presenting).
void SaveScreenshot();
// 0 on success, else a non-zero code (with a message line).
int SaveBackBuffer(const std::string& path);
// The file name (no folder, no extension) of the next shot: a name an outside program asked for, or
// "kvz_%.8d" with the first free number from *nextShot on (which then moves past it). Empty when the
// asked name is not a plain file name.
std::string ScreenshotName(const char* requested, bool fromOutside, int* nextShot);

}  // namespace kvz
