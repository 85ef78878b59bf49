#pragma once
// Operations of the shell's own subsystems whose full versions are still being built: shared
// textures and camera, the font and the interface. Each does the least the
// shell needs and claims no work it did not do.
#include <string>

#include "core/cmdline.h"
#include "core/config.h"
#include "core/profile.h"
#include "core/uitext.h"
#include "render/adapters.h"
#include "render/camera.h"
#include "render/card_config.h"
#include "render/device.h"
#include "render/display_mode.h"
#include "render/colour.h"
#include "render/screen_layout.h"
#include "render/shared_textures.h"
#include "render/vertex_shader.h"
#include "ui/button.h"
#include "ui/codepage.h"
#include "ui/font.h"
#include "ui/message.h"
#include "ui/screen.h"

namespace kvz {


// Graphics device: the parts still to come.
int DeviceMultisample();
int SelectedModeIndex();
bool IsWindowed();
void ClearParticles();
bool LoadCarModelObject(int index, const std::string& path);
void FreeCarModelObjects();

// Font and interface.
bool CodePageAccepts(int code);
// Drops a replay timeline drag (the in-race display's).
void EndTimelineDrag();

}  // namespace kvz
