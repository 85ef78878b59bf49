#pragma once
// The per-frame button list: every clickable or read-only element of the interface, emptied each
// frame, refilled by the screens' updates and drawn by DrawUi in two layers.
#include <cstddef>
#include <cstdint>

#include "render/colour.h"
#include "ui/interface_colours.h"
#include "ui/screen.h"

namespace kvz {

constexpr int kMaxButtons = 1024;

// A 4-byte field of a button: a pointer to the edited value, or a value carried as it is.
struct ButtonArg {
  union {
    const void* p;
    float f;
    int32_t i;
  };
  ButtonArg() : p(nullptr) {}
  ButtonArg(std::nullptr_t) : p(nullptr) {}
  ButtonArg(const void* ptr) : p(ptr) {}
  // Sign-extended, so that a callback reading the field as intptr_t sees the same number.
  ButtonArg(int v) : p(reinterpret_cast<const void*>(intptr_t(v))) {}
  ButtonArg(float v) : p(nullptr) { f = v; }
  const char* Text() const { return static_cast<const char*>(p); }
};

using ButtonCallback = void (*)(Screen* owner, int a, intptr_t b);

struct Button {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  ButtonArg value, text, param1, param2;
  uint8_t kind = 0;
  uint8_t flag = 0;
  uint8_t byteMin = 0, byteMax = 0;
  uint8_t codePage = 0;
  const ColourBytes* colour = nullptr;
  Screen* owner = nullptr;
  ButtonCallback callback = nullptr;
};

extern Button g_buttons[kMaxButtons];
extern int g_buttonCount;
extern int g_layerMode;     // 0 menus, 1 in-race menu, 2 popup open
extern float g_aspectFactor;
extern int g_clickUsed;
extern int g_backButtonFlag;
// The press record of the mouse handling (ui/button_mouse.cpp): code and position of the last press
// on an owned button.
extern int g_pressCode;
extern float g_pressX, g_pressY;
// Textures of the boxes (0 = untextured) and of the language flags.
extern uint32_t g_buttonTexture, g_smallCornerTexture, g_flagsTexture;


Button* AddButton(Screen* owner, float x0, float y0, float x1, float y1, ButtonArg value, ButtonArg text,
                  ButtonArg param1, ButtonArg param2, int kind, const ColourBytes* colour, ButtonCallback callback);
Button* AddButtonPlain(Screen* owner, float x0, float y0, float x1, float y1, ButtonArg value, ButtonArg text,
                       ButtonArg param1, ButtonArg param2, int kind, const ColourBytes* colour,
                       ButtonCallback callback);
Button* AddPage10Button(Screen* owner, float x0, float y0, float x1, float y1, ButtonArg value, ButtonArg text,
                        ButtonArg param1, ButtonArg param2, int kind, const ColourBytes* colour,
                        ButtonCallback callback);
Button* AddWordSlider(Screen* owner, float x0, float y0, float x1, float y1, uint16_t* word, float minimum,
                      float maximum, const char* format, int scaled, const ColourBytes* colour,
                      ButtonCallback callback);
Button* AddByteSlider(Screen* owner, float x0, float y0, float x1, float y1, uint8_t* byte, float minimum,
                      float maximum, const char* format, int byteMin, int byteMax, const ColourBytes* colour,
                      ButtonCallback callback);

void ResetButtonInput();
uint32_t ButtonColour(int pressed, int r, int g, int b, int translucent);
void FlushQuadBatch();
void DrawRoundedBox(const ColourBytes* colour, int pressed, float x0, float y0, float x1, float y1, int type, int big);
// A rounded box in a packed colour, laid out as DrawRoundedBox lays it out.
void DrawRoundedBoxArgb(uint32_t colour, float x0, float y0, float x1, float y1);
void DrawRoundedBoxNow(const ColourBytes* colour, int pressed, float x0, float y0, float x1, float y1, int type,
                       int big);
void DrawFlatQuad(float x0, float y0, float x1, float y1, uint32_t colour);
void DrawFramedBox(const ColourBytes* colour, int pressed, float x0, float y0, float x1, float y1, int big);
void DrawTitleBox(const char* title, float bottomY);
int IsButtonHeld(const Button& b);
void DrawButtonBackgrounds(int labelBoxes);
void DrawButtonTexts(int labelBoxes);
// The text a label kind (11, 13..15, 19..22, 48, 49) shows, its value formatted in.
void FormatLabelText(const Button& b, char* line, size_t size);
void DrawUi();
// Drops the interface's own textures (before the device goes).
void ReleaseUiTextures();

}  // namespace kvz
