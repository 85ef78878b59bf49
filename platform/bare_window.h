#pragma once
// The yardstick for the program's start-up: a plain SDL window with an OpenGL 3.3 core context (the
// attributes the main window asks for) that clears and presents one frame. Nothing of the program runs.
#include <string>

namespace kvz::platform {

// Opens the window, clears it to black and presents that frame; the window stays open. False and the
// reason when there is no video driver, window or context.
bool PresentBareWindowFrame(int width, int height, bool fullscreen, std::string* error);

}  // namespace kvz::platform
