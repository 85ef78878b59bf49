/*
 * Forwards small shell queries to the engine state, the current adapter and the car body models,
 * keeping no state itself; character codes 32 to 255 are accepted.
 */
#include "core/pending.h"

#include <cstdio>

#include "core/log.h"
#include "core/program.h"
#include "render/car_models.h"

namespace kvz {

int DeviceMultisample() { return g_engine.multisample; }
int SelectedModeIndex() { return GetCurrentAdapter()->chosenMode; }
bool IsWindowed() { return g_engine.windowed != 0; }
bool LoadCarModelObject(int index, const std::string& path) { return LoadCarBodyModel(index, path); }
void FreeCarModelObjects() { FreeCarBodyModels(); }

bool CodePageAccepts(int code) { return code >= 32 && code <= 255; }

}  // namespace kvz
