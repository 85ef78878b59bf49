// Least car-display services until the displays land: no dashboards or overlays.
#include "core/services.h"
#include "race/race_services.h"

namespace kvz {

void TogglePanelMode(int) {}

float g_overlayFade = 1.0f;
void CreateDashDials() {}
void DrawDashboard(const Car&, float) {}
void DrawOverlays() {}

}  // namespace kvz
