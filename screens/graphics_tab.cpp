// The Graphics tab: level of detail, scenery effects, antialiasing, texture filtering and mip bias,
// texture resolution, the adapter and the depth buffer. A change the device must be rebuilt for goes
// through the device layer's reset; textures at a new resolution are all loaded again.
#include <cstdio>

#include "core/config.h"
#include "core/input.h"
#include "core/services.h"
#include "core/startup.h"
#include "core/uitext.h"
#include "devices/sound.h"
#include "render/adapters.h"
#include "render/card_config.h"
#include "render/device.h"
#include "render/display_mode.h"
#include "render/shadow.h"
#include "render/sky.h"
#include "render/texture.h"
#include "screens/options_screen.h"
#include "screens/options_tabs.h"
#include "ui/button.h"
#include "ui/furniture.h"
#include "ui/message_box.h"
#include "world/world.h"
#include "world/world_draw.h"

namespace kvz {
namespace {

// Lays out the tab afresh on each drawn frame, one row below another, and binds most rows directly
// to the global setting they change. A row's handler runs once the value is stored, so it only has
// to carry out the consequence: drop meshes, reset the device or reload textures. Antialiasing and
// filtering can't be bound that way, so the tab keeps a list position for each and the handler
// turns it into the real setting. Those lists are filled once on opening, before the first frame
// can read them. Adapter and depth choices are merely stored in the card configuration.
constexpr float kGraphicsTabH = kTabRow;
// Filter choice v reads entry v - 1, because choice 0, "none", has no entry here.
const int kAnisotropy[5] = {1, 2, 4, 8, 16};
// The position in this table is the value stored in zbdSelect and the index into
// g_depthKindAvailable. SelectDepthBuffer maps the bits back to that position by hand, so the two
// must change together.
const int kDepthBits[4] = {15, 16, 24, 32};

// The screen must stay the first member, since AsGraphicsTab casts a Screen pointer straight to
// the tab. The text buffers are members because the rows and buttons are given pointers to them.
// Six filter slots hold "none" and the five kAnisotropy entries.
struct GraphicsTab {
  Screen screen;
  int ok = 0;
  char depthLabel[64] = {};
  char texMemory[64] = {};
  char filterTexts[6][8] = {};
  const char* filterSlots[6] = {};
  int filterValue = 0;
  char aaTexts[4][8] = {};
  const char* aaSlots[4] = {};
  int aaValues[4] = {};
  int aaCount = 0;
  int aaIndex = 0;
  const char* adapterNames[kMaxAdapters] = {};
  char depthTexts[4][8] = {};
};

GraphicsTab* AsGraphicsTab(Screen* s) { return reinterpret_cast<GraphicsTab*>(s); }

// The row has already written g_skyRes, so what remains is to drop the sky meshes made for the old
// value. With no track world this step is skipped.
void ApplySkyResolution(Screen*, int, intptr_t) {
  if (g_trackWorld) ClearSkyMeshes();
}

// ReportGraphicsCaps can change g_shadowMode. Comparing it with the value the row has just stored
// shows whether the player's choice survived; the message appears if it did not.
void ApplyShadowMode(Screen* s, int, intptr_t) {
  FreeShadowTextures();
  const int before = g_shadowMode;
  ReportGraphicsCaps();
  if (g_shadowMode != before) ShowMessage(s, Tx("3a_crdnoshd"));
}

// Turns the list position into a sample count: position 2 gives aaValues[2], which is 4. Position
// 0 or one outside the list gives 0. Unlike ApplyDeviceSetting, this does not reset the device.
void SetAntialiasing(Screen* s, int, intptr_t) {
  GraphicsTab* t = AsGraphicsTab(s);
  g_antialiasing = t->aaIndex > 0 && t->aaIndex < t->aaCount ? t->aaValues[t->aaIndex] : 0;
  g_gfxSettings.antialiasing = g_antialiasing;
}

void SetTextureFilter(Screen* s, int, intptr_t) {
  // Choice 0 "none" is bilinear; the others are 1 trilinear, 2 and up anisotropic.
  const int v = AsGraphicsTab(s)->filterValue;
  // Testing for 0 first keeps the index from becoming -1. Choice 1 gives 1, and choice 3 gives
  // kAnisotropy[2], which is 4.
  g_mipFilter = v == 0 ? 0 : kAnisotropy[v - 1];
  g_gfxSettings.mipFilter = g_mipFilter;
  ApplyTextureFilter();
}

// The button's id is the bit count, turned here into a kDepthBits position: 24 becomes 2, and
// anything unlisted counts as 32. The message is left out when the choice equals g_depthChoice.
void SelectDepthBuffer(Screen* s, int, intptr_t i) {
  const int choice = i == 15 ? 0 : i == 16 ? 1 : i == 24 ? 2 : 3;
  g_cardConfig.zbdSelect = choice;
  if (choice != g_depthChoice) ShowMessage(s, Tx("3e_rskvzzbd"));
}

// Answer of the choice box; an index outside the adapter list leaves the setting as it was.
void PickAdapter(Screen*, int, int index) {
  if (index >= 0 && index < g_adapterCount) g_cardConfig.adapterSelect = index;
}

// The tab's button carries the id -1, which opens the list of names; PickAdapter then stores the
// answer. Any other id is taken as the adapter index itself.
void SelectAdapter(Screen* s, int, intptr_t v) {
  GraphicsTab* t = AsGraphicsTab(s);
  if (v == -1) {
    OpenChoiceBox(s, PickAdapter, Tx("3g_seladres"), t->adapterNames, g_adapterCount, 0, g_cardConfig.adapterSelect);
    return;
  }
  g_cardConfig.adapterSelect = v;
}

// The row has stored the choice by now. The world is rebuilt only if one exists, is not still
// loading and the choice is not 2; otherwise the stored value stands without a rebuild.
void ApplySimpleTrack(Screen*, int, intptr_t) {
  if (g_trackWorld && !g_trackWorld->IsLoading() && g_cardConfig.simpleTrack != 2) BeginWorldRebuild(*g_trackWorld, 0);
}

// An unlisted format gives 0. The depth label also shows 0 when no display mode is selected,
// because the caller then passes 0.
int DepthBitsOf(uint32_t format) {
  switch (format) {
    case 71: return 32;
    case 73: return 15;
    case 75: case 77: case 79: return 24;
    case 80: return 16;
    default: return 0;
  }
}

// The antialiasing types offered: a GL 3.3 device takes 2 and 4 samples in any window.
void FillAntialiasing(GraphicsTab* t) {
  t->aaCount = 0;
  t->aaSlots[t->aaCount] = Tx("3a_smalnone");
  t->aaValues[t->aaCount++] = 0;
  for (int samples : {2, 4}) {
    // Text, slot and value share the position aaCount, which must not advance until the value,
    // written last, is in place. Entry 0 of aaTexts stays unused, as "none" comes from Tx.
    std::snprintf(t->aaTexts[t->aaCount], sizeof t->aaTexts[0], "%dx", samples);
    t->aaSlots[t->aaCount] = t->aaTexts[t->aaCount];
    t->aaValues[t->aaCount++] = samples;
  }
  // A stored sample count that is not offered, such as 8, matches nothing, and the row then shows
  // "none". The setting itself stays until the player changes the row.
  t->aaIndex = 0;
  for (int i = 0; i < t->aaCount; ++i)
    if (t->aaValues[i] == g_antialiasing) t->aaIndex = i;
}

// Slot 0 is "none" and slot i + 1 shows kAnisotropy[i]. With a maximum of 8 there are four
// entries, 1x to 8x. A g_mipFilter of 0 matches no entry and leaves "none" selected.
void FillFilters(GraphicsTab* t) {
  const int n = AnisotropyChoiceCount(g_engine.caps.maxAnisotropy);
  t->filterSlots[0] = Tx("3a_smalnone");
  t->filterValue = 0;
  for (int i = 0; i < n; ++i) {
    std::snprintf(t->filterTexts[i + 1], sizeof t->filterTexts[0], "%dx", kAnisotropy[i]);
    t->filterSlots[i + 1] = t->filterTexts[i + 1];
    if (g_mipFilter == kAnisotropy[i]) t->filterValue = i + 1;
  }
}

Screen* UpdateGraphicsTab(Screen* s) {
  GraphicsTab* t = AsGraphicsTab(s);
  bool draw = false;
  Screen* kept = BeginTabFrame(t, "3a_tit_grfx", &draw);
  if (!draw) return kept;
  const RowGeometry& g = *g_rowGeometry;
  const float gap = 1.5f * kGraphicsTabH - kGraphicsTabH;
  // Static, so the arrays remain valid after the function returns; their texts are fetched again
  // on each drawn frame.
  static const char* sky[3];
  static const char* shadows[3];
  static const char* scenery[3];
  static const char* textures[2];
  static const char* skins[2];
  static const char* simple[3];
  const char* const* noYes = NoYesTexts();
  sky[0] = Tx("3a_smalloff"), sky[1] = Tx("3h_smallb16"), sky[2] = Tx("3h_smallb32");
  shadows[0] = Tx("3a_smalloff"), shadows[1] = Tx("3a_optlores"), shadows[2] = Tx("3a_opthires");
  // Stored 0 "+ mirror", 1 "main", 2 "off"; shown the other way round.
  scenery[0] = Tx("3g_plus_mir"), scenery[1] = Tx("3g_opt_main"), scenery[2] = Tx("3a_smalloff");
  textures[0] = Tx("3a_opthires"), textures[1] = Tx("3a_optlores");
  skins[0] = Tx("3g_optsfull"), skins[1] = Tx("3g_optcompr");
  simple[0] = Tx("3a_smalloff"), simple[1] = Tx("3e_optscene"), simple[2] = Tx("3a_smallall");

  float y = kTabFirstRow;
  AddFloatSliderRow(s, Tx("3a_usrldval"), y, &g_mainLod, 0.4f, 1.0f, nullptr);
  y += kGraphicsTabH;
  AddFloatSliderRow(s, Tx("3a_mirldval"), y, &g_mirrLod, 0.2f, 0.4f, nullptr);
  y += kGraphicsTabH;
  AddFloatSliderRow(s, Tx("3a_dstldval"), y, &g_dustLod, 0.2f, 1.0f, nullptr);
  y += kGraphicsTabH + gap;
  AddCycleRow(s, Tx("3e_hazetext"), y, &g_hazeEffect, 2, noYes, ApplyDeviceSetting, nullptr);
  y += kGraphicsTabH;
  AddChoiceRow(s, Tx("3g_draw_sky"), y, &g_skyRes, 3, sky, ApplySkyResolution, nullptr, 0);
  y += kGraphicsTabH;
  AddChoiceRow(s, Tx("3a_shtypopt"), y, &g_shadowMode, 3, shadows, ApplyShadowMode, nullptr, 0);
  y += kGraphicsTabH;
  AddChoiceRow(s, Tx("3g_treesopt"), y, &g_noTrees, 3, scenery, nullptr, nullptr, 1);
  y += kGraphicsTabH;
  AddChoiceRow(s, Tx("3g_flagsopt"), y, &g_noFlags, 3, scenery, nullptr, nullptr, 1);
  y += kGraphicsTabH;
  AddChoiceRow(s, Tx("3g_rubbropt"), y, &g_noRubber, 3, scenery, nullptr, nullptr, 1);
  y += kGraphicsTabH + gap;
  if (t->aaCount > 1) {
    AddChoiceRow(s, Tx("3h_fsaa_txt"), y, &t->aaIndex, t->aaCount, t->aaSlots, SetAntialiasing, nullptr, 0);
    y += kGraphicsTabH + gap;
  }
  // The count is worked out from the same caps that FillFilters read on opening, plus one for
  // "none". Slots past that fill are null, so the two must agree.
  AddChoiceRow(s, Tx("3h_mip_type"), y, &t->filterValue, AnisotropyChoiceCount(g_engine.caps.maxAnisotropy) + 1,
               t->filterSlots, SetTextureFilter, "tex_filter", 0);
  y += kGraphicsTabH;
  AddFloatSliderRow(s, Tx("3h_mipbias0"), y, &g_mipBias[0], -1.5f, 0.0f, nullptr);
  y += kGraphicsTabH;
  AddFloatSliderRow(s, Tx("3h_mipbias1"), y, &g_mipBias[1], -3.0f, 0.0f, nullptr);
  y += kGraphicsTabH;
  AddFloatSliderRow(s, Tx("3h_mipbias2"), y, &g_mipBias[2], -4.5f, 0.0f, nullptr);
  y += kGraphicsTabH;
  AddFloatSliderRow(s, Tx("3h_mipbias3"), y, &g_mipBias[3], -6.0f, 0.0f, nullptr);
  y += kGraphicsTabH + gap;
  AddChoiceRow(s, Tx("3h_text_res"), y, &g_halfTexRes, 2, textures, ApplyTextureResolution, nullptr, 1);
  std::snprintf(t->texMemory, sizeof t->texMemory, Tx("3g_texmemmb"), double(GetTextureMemory()) / 1048576.0);
  AddButton(nullptr, g.helpX0, y, 0.95f, y + kGraphicsTabH, 0, t->texMemory, 0, 0, 14, GetInfoTextColour(), nullptr);
  y += kGraphicsTabH;
  AddChoiceRow(s, Tx("3g_carskins"), y, &g_localSkinsDds, 2, skins, ApplyTextureResolution, "comp_full", 1);
  y += 2.0f * kGraphicsTabH;

  // The adapter and the depth buffer, used at the next start.
  const AdapterInfo* a = GetCurrentAdapter();
  if (g_adapterCount >= 2) {
    AddButton(nullptr, g.labelX0, y, g.labelX0 + 0.2f, y + kGraphicsTabH, 0, Tx("3g_gadapter"), 0, 0, 14, &g_uiColours.titleGrey,
              nullptr);
    // A stored index may lie beyond the adapters present. With two adapters a stored 2 shows the
    // name at index 1, and the setting is not altered.
    const char* name = t->adapterNames[std::clamp(g_cardConfig.adapterSelect, 0, g_adapterCount - 1)];
    AddButton(s, g.labelX0 + 0.2f, y, g.controlX1, y + kGraphicsTabH, -1, name, 0, 0, 16, &g_uiColours.textUnselected,
              SelectAdapter);
  } else {
    AddButton(nullptr, g.labelX0, y, g.controlX1, y + kGraphicsTabH, 0, a->identifier.description.c_str(), 0, 0, 14,
              &g_uiColours.titleGrey, nullptr);
  }
  y += kGraphicsTabH;
  if (!a->hwVertexShader) {
    AddButton(nullptr, g.labelX0, y, g.controlX1, y + kGraphicsTabH, 0, Tx("3h_hvsnotav"), 0, 0, 14, GetInfoTextColour(),
              nullptr);
    y += kGraphicsTabH;
  }
  uint32_t depthFormat = 0;
  if (const DisplayMode* m = GetSelectedMode()) depthFormat = m->depthFormat;
  std::snprintf(t->depthLabel, sizeof t->depthLabel, Tx("3e_zbdopt_d"), DepthBitsOf(depthFormat));
  AddButton(nullptr, g.labelX0, y, g.labelX1, y + kGraphicsTabH, 0, t->depthLabel, 0, 0, 14, &g_uiColours.textUnselected,
            nullptr);
  const float q = (g.controlX1 - g.controlX0) / 4.0f;
  for (int i = 0; i < 4; ++i) {
    std::snprintf(t->depthTexts[i], sizeof t->depthTexts[i], "%d", kDepthBits[i]);
    const float x0 = g.controlX0 + q * float(i);
    const bool available = g_depthKindAvailable[i] != 0;
    const ColourBytes* c = !available                   ? &g_uiColours.textUnavailable
                           : g_cardConfig.zbdSelect == i ? &g_uiColours.textSelected
                                                        : &g_uiColours.textUnselected;
    // A depth kind the device lacks is still drawn, but without screen or handler, so it cannot be
    // chosen. Its colour is also tested first and wins over the selected one.
    AddButton(available ? s : nullptr, x0, y, x0 + q, y + kGraphicsTabH, kDepthBits[i], t->depthTexts[i], 0, 0, 16, c,
              available ? SelectDepthBuffer : nullptr);
  }
  y += kGraphicsTabH;
  if (!a->hwVertexShader)
    AddChoiceRow(s, Tx("3a_smpltopt"), y, &g_cardConfig.simpleTrack, 3, simple, ApplySimpleTrack, nullptr, 0);
  if (t->ok) AddOkButton(s, 0, [](Screen* o, int, intptr_t) { CloseScreen(o); });
  return s;
}

}  // namespace

// Counts the leading kAnisotropy entries to offer: a maximum of 12 gives 4, that is 1, 2, 4 and 8.
// The result lies between 2 and 5 and must not exceed the table's length.
int AnisotropyChoiceCount(int maxAnisotropy) {
  return maxAnisotropy < 4 ? 2 : maxAnisotropy < 8 ? 3 : maxAnisotropy < 16 ? 4 : 5;
}

// Both settings are copied whichever row called, so one handler serves either. The copies come
// before the reset.
void ApplyDeviceSetting(Screen*, int, intptr_t) {
  g_gfxSettings.hazeEffect = g_hazeEffect;
  g_gfxSettings.verticalSync = g_verticalSync;
  ResetGraphicsDevice();
}

void ApplyTextureResolution(Screen* s, int, intptr_t) {
  GraphicsCaps caps;
  GetDeviceGraphicsCaps(&caps);
  // Any value but 1 needs both DXT1 and DXT3. Without them the setting goes back to 1 and nothing
  // is reloaded. The skins row uses this handler too, so the test also runs when skins change.
  if (g_halfTexRes != 1 && !(caps.dxt1 && caps.dxt3)) {
    g_halfTexRes = 1;
    ShowMessage(s, Tx("3g_crdnoftx"));
    return;
  }
  // Every texture read from a file is loaded again at the new resolution, in place: the materials,
  // meshes and the session on screen keep theirs.
  if (g_engine.state != 2) return;
  StopSoundMix();
  ReloadFileTextures();
  g_display.noDraw = 1;
}

Screen* OpenGraphicsTab(Screen* parent, int ok) {
  GraphicsTab* t = new GraphicsTab;
  InitScreen(&t->screen, parent, UpdateGraphicsTab, HandleScreenKey, HandleScreenMouse, nullptr, 0);
  t->ok = ok;
  // The names point into the strings of g_adapters, so that list must not be rebuilt while the tab
  // is open.
  for (int i = 0; i < g_adapterCount && i < kMaxAdapters; ++i)
    t->adapterNames[i] = g_adapters[i].identifier.description.c_str();
  FillAntialiasing(t);
  FillFilters(t);
  SetFocusScreen(&t->screen);
  return &t->screen;
}

}  // namespace kvz
