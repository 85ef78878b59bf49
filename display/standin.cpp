// Least car-display services until the displays land: no dashboards or overlays.
#include "core/services.h"
#include "race/race_services.h"

namespace kvz {
// No compressed skin copies are made yet: skins load from their pictures.
int ScanSkinsToConvert() { return 0; }
int ConvertNextSkins() { return 0; }
void ConvertingSkin(int* number, const char** name) {
  *number = 0;
  *name = "";
}

void TogglePanelMode(int) {}

float g_overlayFade = 1.0f;
void CreateDashDials() {}
void DrawDashboard(const Car&, float) {}
void DrawOverlays() {}

}  // namespace kvz
