#pragma once
#include <string>

namespace kvz::platform {
// Clears the back buffer of the main window's context.
void ClearFrame(float r, float g, float b);
// Creates a folder (one level); true when it exists afterwards.
bool MakeFolder(const std::string& path);
}  // namespace kvz::platform
