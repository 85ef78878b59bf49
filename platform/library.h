#pragma once
// Client libraries of outside devices, loaded at run time. Only absolute paths are loaded: the
// library search path and the working folder are never searched.
#include <string>

namespace kvz::platform {

struct Library;

// Null and the reason when the path is not absolute or the library cannot be loaded.
Library* OpenLibrary(const std::string& path, std::string* error);
// Null when the library has no such export.
void* FindLibrarySymbol(Library* library, const char* name);
// 0 on success.
int CloseLibrary(Library* library);

}  // namespace kvz::platform
