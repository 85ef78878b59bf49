// Least car-display services until their parts land: no skin conversion.
#include "core/services.h"

namespace kvz {
// No compressed skin copies are made yet: skins load from their pictures.
int ScanSkinsToConvert() { return 0; }
int ConvertNextSkins() { return 0; }
void ConvertingSkin(int* number, const char** name) {
  *number = 0;
  *name = "";
}

}  // namespace kvz
