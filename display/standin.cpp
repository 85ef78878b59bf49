// Least car-display services until their parts land: no skin conversion, a fixed live setting.
#include <cstdio>

#include "core/services.h"
#include "race/race_services.h"
#include "vehicle/car.h"

namespace kvz {
// No compressed skin copies are made yet: skins load from their pictures.
int ScanSkinsToConvert() { return 0; }
int ConvertNextSkins() { return 0; }
void ConvertingSkin(int* number, const char** name) {
  *number = 0;
  *name = "";
}

// Until the live-settings panel lands, the brake balance is the setting the dashboards show.
void FormatLiveSetting(const Car& car, char* buffer, int size) {
  std::snprintf(buffer, size_t(size), "Brake Bal Fr %2d%%", int(car.displayBrakeBalance));
}

}  // namespace kvz
