// The car selection screen: a grid of the 20 cars in display order over a plain black frame.
#include "screens/car_select_screen.h"

#include <strings.h>

#include <cstdio>

#include "core/cartable.h"
#include "core/config.h"
#include "core/fileutil.h"
#include "core/frame.h"
#include "core/input.h"
#include "core/uitext.h"
#include "render/device.h"
#include "render/display_mode.h"
#include "render/material.h"
#include "render/shared_textures.h"
#include "render/texture.h"
#include "screens/garage_screen.h"
#include "ui/button.h"
#include "ui/furniture.h"
#include "ui/message_box.h"
#include "ui/prims.h"

namespace kvz {

// Set by OpenCarSelectScreen and cleared once BuildCarList finds the screen inactive, so a second
// open is refused until that teardown has run.
CarSelectScreen* g_carSelectScreen = nullptr;
uint32_t g_gameCars = kAllCarsMask;

namespace {

constexpr int kClickArea = 53, kPicture = 56;
constexpr ColourBytes kWhite{255, 255, 255, 0};
constexpr ColourBytes kGreyTint{0xB0, 0xB0, 0xB0, 0};

// The cast holds because screen is the first member of CarSelectScreen; it has to stay first.
CarSelectScreen* AsCarSelectScreen(Screen* s) { return reinterpret_cast<CarSelectScreen*>(s); }

// The index must be 0 to 31, or the shift is undefined. BuildCarList checks it against kCarCount
// before asking.
bool Allowed(int car) { return (g_gameCars >> car) & 1; }

// A picture that is not there is left out (no message for each of the 40), as are all of them without a
// graphics device.
Material* LoadPicture(const char* code, const char* extension) {
  if (g_engine.state != 2) return nullptr;
  char name[32];
  std::snprintf(name, sizeof name, "x_%s.%s", code, extension);
  // The file looked for is the .jpg whichever extension was asked for: for a code ABC, both
  // x_ABC.jpg and x_ABC.jbw depend on data/pic/x_ABC.jpg. Only the texture name tells the two
  // apart.
  char file[48];
  std::snprintf(file, sizeof file, "data/pic/x_%s.jpg", code);
  if (!FileExists(file)) return nullptr;
  return GetTextureMaterial(name);
}

// Deleting a material deletes every material on its texture: a grey picture that came out on the colour
// one's texture goes with it.
void FreeCarPictures(CarSelectScreen* c) {
  for (int i = 0; i < kCarCount; ++i) {
    // This has to come before the first delete, since it reads the texture through both materials
    // and keeps the second delete from getting a pointer to one already gone.
    if (c->greyPictures[i] && c->colourPictures[i] && c->greyPictures[i]->texture == c->colourPictures[i]->texture)
      c->greyPictures[i] = nullptr;
    DeleteMaterial(&c->colourPictures[i]);
    DeleteMaterial(&c->greyPictures[i]);
  }
}

void LoadCarPictures(CarSelectScreen* c) {
  // On a reload the old materials are released before their pointers are overwritten. On the first
  // load the arrays are still all null.
  FreeCarPictures(c);
  for (int i = 0; i < kCarCount; ++i) {
    c->colourPictures[i] = LoadPicture(g_cars[i].code, "jpg");
    c->greyPictures[i] = LoadPicture(g_cars[i].code, "jbw");
  }
}

void CloseSelection(Screen* s) {
  g_display.backgroundSuppressed = 0;
  CloseScreen(s);
}

void OkButton(Screen* s, int, intptr_t) { CloseSelection(s); }

void SelectCar(Screen* s, int, intptr_t car) {
  if (car < 0 || car >= kCarCount) return;
  // Names are compared without regard to case. Picking the car already selected just closes the
  // screen, with no call to the garage.
  if (strcasecmp(g_cars[car].longName, g_selectedCar) != 0) SetGarageCar(s->parent, g_cars[car].longName);
  CloseSelection(s);
}

// Unlike SelectCar this leaves the selection open, under a message naming the car.
void RefuseCar(Screen* s, int, intptr_t car) {
  if (car < 0 || car >= kCarCount) return;
  ShowMessageFormat(s, Tx("3g_host_dis"), g_cars[car].longName);
}

uint32_t PictureHandle(const Material* m) {
  // Zero stands for no usable picture, and BuildCarList then adds no picture button for that car.
  return m && m->texture && m->texture->image ? RegisterUiTexture(m->texture->name) : 0;
}

void HandleCarSelectKey(Screen* s, int key) {
  // Enter, Esc, Q and X leave as "OK" does.
  if (key == 13 || key == 27 || key == 'Q' || key == 'X') CloseSelection(s);
}

}  // namespace

void CarGridPlace(int n, float* centreX, float* top) {
  *centreX = -0.78f + 0.39f * float(n % 5);
  *top = -0.57f + 0.42f * float(n / 5);
}

Screen* OpenCarSelectScreen(Screen* parent) {
  if (g_carSelectScreen) return nullptr;
  auto* c = new CarSelectScreen();
  g_carSelectScreen = c;
  InitScreen(&c->screen, parent, BuildCarList, HandleCarSelectKey, HandleScreenMouse, nullptr, 1);
  LoadCarPictures(c);
  g_display.backgroundSuppressed = 1;
  SetFocusScreen(&c->screen);
  return &c->screen;
}

void ReloadCarPictures() {
  if (g_carSelectScreen) LoadCarPictures(g_carSelectScreen);
}

Screen* BuildCarList(Screen* s) {
  CarSelectScreen* c = AsCarSelectScreen(s);
  // The screen and c are the same memory, so the parent is given the focus and the pictures are
  // freed before the delete. The background flag is cleared here too, for a close that did not go
  // through CloseSelection.
  if (!s->active) {
    CloseChildScreens(s);
    SetFocusScreen(s->parent);
    g_carSelectScreen = nullptr;
    g_display.backgroundSuppressed = 0;
    FreeCarPictures(c);
    delete c;
    return nullptr;
  }
  UpdateChildScreen(s);
  if (IsScreenCovered(s)) return s;
  AddOkButton(s, 0, OkButton);
  // The picture's height grows with the aspect while its width stays 0.4, which keeps its
  // proportions on a wide window. At 16:9 it is 0.16 * 1.78 = 0.28 high, within the 0.34 of the
  // click area.
  const float a = g_viewAspect > 0.0f ? g_viewAspect : 1.0f;  // width over height
  for (int n = 0; n < kCarCount; ++n) {
    // n gives the place in the grid and k the car put there. An entry out of range leaves its
    // place empty.
    const int k = g_carDisplayOrder[n];
    if (k < 0 || k >= kCarCount) continue;
    float x, y;
    CarGridPlace(n, &x, &y);
    const bool allowed = Allowed(k);
    const ButtonCallback cb = allowed ? SelectCar : RefuseCar;
    if (const uint32_t picture = PictureHandle(allowed ? c->colourPictures[k] : c->greyPictures[k]))
      AddButton(nullptr, x - 0.2f, y - 0.17f - 0.08f * a, x + 0.2f, y - 0.17f + 0.08f * a, int(picture), nullptr, 0.3f,
                0.7f, kPicture, allowed ? &kWhite : &kGreyTint, nullptr);
    // The click area covers the picture's place whether or not the picture loaded.
    AddButton(s, x - 0.2f, y - 0.34f, x + 0.2f, y, k, nullptr, 0, 0, kClickArea, nullptr, cb);
    if (allowed) {
      const bool current = strcasecmp(g_cars[k].longName, g_selectedCar) == 0;
      const ColourBytes* colour = current ? &g_uiColours.textSelected : &g_uiColours.bigText;
      AddButtonPlain(s, x - 0.17f, y, x + 0.1f, y + 0.06f, k, g_cars[k].longName, 0, 0, 16, colour, cb);
      AddButtonPlain(s, x + 0.1f, y, x + 0.17f, y + 0.06f, k, g_cars[k].code, 0, 0, 18, colour, cb);
    } else {
      AddButtonPlain(s, x - 0.17f, y, x + 0.17f, y + 0.06f, k, g_cars[k].longName, 0, 0, 17,
                     &g_uiColours.textUnavailable, cb);
    }
  }
  return s;
}

}  // namespace kvz
