/*
 * Clears the main window's frame to an opaque colour and creates single folders.
 */
#include "platform/present.h"

#include <epoxy/gl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/window.h"

namespace kvz::platform {
void ClearFrame(float r, float g, float b) {
  if (!HasMainWindow()) return;
  int w = 0, h = 0;
  GetWindowSize(&w, &h);
  glViewport(0, 0, w, h);
  glClearColor(r, g, b, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

bool MakeFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0755) == 0) return true;
  struct stat st {};
  // errno is tested before stat can change it; an existing plain file of that name gives false.
  return errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace kvz::platform
