#pragma once
// The desktop's clipboard and input method as the line editor sees them: UTF-8 text in and out, the
// place of the edit line for the input method's own windows, and the end of a composition.
#include <string>

namespace kvz::platform {

// Without a video subsystem (tests, the dedicated host) the clipboard is one text kept by this program.
bool SetClipboardUtf8(const std::string& text);
std::string GetClipboardUtf8();

// Where the line being edited lies, in window pixels, so that candidate lists open beside it.
void SetTextInputArea(int x, int y, int width, int height);
// Drops the composition the input method is building.
void ClearComposition();

}  // namespace kvz::platform
