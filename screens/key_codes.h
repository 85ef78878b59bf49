#pragma once
// The key codes the menu screens answer (the program's own numbering, as events deliver them).

namespace kvz {

inline constexpr int kKeyTab = 9, kKeyEnter = 13, kKeyEsc = 27, kKeySpace = 32, kKeyNumpadSlash = 111,
                     kKeyComma = 188, kKeyPeriod = 190, kKeySlash = 191;

}  // namespace kvz
