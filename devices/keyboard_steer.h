#pragma once
// The eight keyboard-steering settings of "cfg.txt", saved and loaded by name in "data/misc/<name>.kbs".

namespace kvz {

// 1 when written, 0 when the name is not a plain file name or the file could not be created.
int WriteKeyboardSteerFile(const char* name);
// 1 when read; 0 when the file is missing or refused, and then every setting stays as it was.
int ReadKeyboardSteerFile(const char* name);

}  // namespace kvz
