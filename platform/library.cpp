/*
 * Wraps dlopen handles in a Library that the caller owns until CloseLibrary deletes it.
 */
#include "platform/library.h"

#include <dlfcn.h>

namespace kvz::platform {

struct Library {
  void* handle = nullptr;
};

Library* OpenLibrary(const std::string& path, std::string* error) {
  if (path.empty() || path[0] != '/') {
    if (error) *error = "not an absolute path";
    return nullptr;
  }
  // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL keeps
  // the library's symbols out of later lookups.
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    if (error) {
      // Reading dlerror clears it, so it is called once.
      const char* why = dlerror();
      *error = why ? why : "dlopen failed";
    }
    return nullptr;
  }
  return new Library{h};
}

void* FindLibrarySymbol(Library* library, const char* name) {
  return library && library->handle ? dlsym(library->handle, name) : nullptr;
}

int CloseLibrary(Library* library) {
  if (!library) return 0;
  int r = library->handle ? dlclose(library->handle) : 0;
  delete library;
  return r;
}

}  // namespace kvz::platform
