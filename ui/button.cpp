/*
 * Fills a fixed table of on-screen controls through the Add functions and draws it in DrawUi, with
 * ResetButtonInput emptying it before the next set is added. The kind number of an entry decides
 * how its value, text and two parameters are read, so the background pass, the text pass and the
 * callers must agree on it. Boxes go out as quads through the shared UI batch, while texts are
 * gathered in two parts and drawn between the box layers. Coordinates run from -1 to 1 across the
 * screen, with y growing downwards.
 */
#include "ui/button.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/cartable.h"
#include "core/frame.h"
#include "core/input.h"
#include "core/textutil.h"
#include "render/batch.h"
#include "render/display_mode.h"
#include "ui/codepage.h"
#include "ui/font.h"
#include "ui/message.h"
#include "ui/prims.h"
#include "ui/text.h"

namespace kvz {

// Only the first g_buttonCount entries are live. Pointers handed out by the Add functions point
// into this array, so after ResetButtonInput they soon refer to other buttons.
Button g_buttons[kMaxButtons];
int g_buttonCount = 0;
int g_layerMode = 0;
// Scales a border's width against its height so that it looks equally thick both ways; 0.75 suits
// a 4:3 view until ResetButtonInput sets the real value.
float g_aspectFactor = 0.75f;
int g_clickUsed = 0;
int g_backButtonFlag = 0;
// The two box handles may be the same texture, when EnsureBoxTextures had to make one itself;
// ReleaseUiTextures relies on that equality.
uint32_t g_buttonTexture = 0, g_smallCornerTexture = 0, g_flagsTexture = 0;
uint8_t g_carOrder[20] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};

namespace {

// Returns null when the table is full, so a caller that sets further fields must check first. The
// colour is kept as a pointer: it must stay valid until drawing, and its address matters as well
// as its bytes (see Same).
Button* Add(Screen* owner, float x0, float y0, float x1, float y1, ButtonArg value, ButtonArg text, ButtonArg p1,
            ButtonArg p2, int kind, const ColourBytes* colour, ButtonCallback cb, int codePage) {
  if (g_buttonCount >= kMaxButtons) return nullptr;
  Button& b = g_buttons[g_buttonCount++];
  // The slot may still hold a button from an earlier fill; without this, its flag, byteMin and
  // byteMax would carry over, as they are not set below.
  b = Button{};
  b.x0 = x0, b.y0 = y0, b.x1 = x1, b.y1 = y1;
  b.value = value, b.text = text, b.param1 = p1, b.param2 = p2;
  b.kind = uint8_t(kind);
  b.codePage = uint8_t(codePage);
  b.colour = colour;
  b.owner = owner;
  b.callback = cb;
  return &b;
}

// Turns an opacity of 0 to 1 into an alpha byte, so 0.5 gives 128. The mask wraps rather than
// clamps, so the setting has to stay within that range.
uint32_t ButtonAlpha() { return uint32_t(std::lround(g_uiColours.buttonOpacity * 255.0f)) & 255; }
uint32_t BigAlpha() { return uint32_t(std::lround(g_uiColours.bigOpacity * 255.0f)) & 255; }
// Compares addresses, not bytes: a copy of the Big Text colour does not make a button a Big Text
// button.
bool Same(const ColourBytes* a, const ColourBytes& b) { return a == &b; }
float PixelX() { return g_uiPixelX; }
float PixelY() { return g_uiPixelY; }

// IsButtonHeld looks at positions only, so both drawing passes combine it with this to show the
// pressed look just while something is held down.
bool MouseDown() { return g_mouse.left || g_mouse.right || g_keyState[1] || g_keyState[2]; }

// The default box colour: Button Col at the button alpha, or Big Col at the big alpha for Big Text buttons.
void DefaultBox(const Button& b, int pressed) {
  if (Same(b.colour, g_uiColours.bigText))
    DrawRoundedBox(&g_uiColours.bigCol, pressed, b.x0, b.y0, b.x1, b.y1, 0, 1);
  else
    DrawRoundedBox(&g_uiColours.buttonCol, pressed, b.x0, b.y0, b.x1, b.y1, 0, 0);
}

// Unlike DefaultBox, keeps the button opacity for Big Text buttons too; only their colour changes.
void ButtonAlphaBox(const Button& b, int pressed) {
  const ColourBytes* c = Same(b.colour, g_uiColours.bigText) ? &g_uiColours.bigCol : &g_uiColours.buttonCol;
  DrawRoundedBox(c, pressed, b.x0, b.y0, b.x1, b.y1, 0, 0);
}

void Knob(const Button& b, float fraction) {
  if (!std::isfinite(fraction)) fraction = 0;
  float p = b.x0 + fraction * (b.x1 - b.x0);
  p = std::max(b.x0 + 0.01f, std::min(p, b.x1 - 0.01f));
  DrawRoundedBox(&g_uiColours.bigText, 0, p - 0.005f, b.y0 + 0.005f, p + 0.005f, b.y1 - 0.005f, 3, 0);
}

// An empty range gives 0 instead of a division by zero. The result is not clamped, as Knob does
// that, and a reversed range works too: from 10 down to 0, the value 10 gives 0.
float Ratio(float v, float lo, float hi) { return hi != lo ? (v - lo) / (hi - lo) : 0.0f; }

// Kind 12 uses its first parameter twice: these negative codes choose a row fill, while values
// from 0 up are a cursor position for the text pass. The 0 returned for the rest means no fill.
uint32_t Row12Colour(int p) {
  switch (p) {
    case -6: return 0xFF504040u;
    case -5: return 0xFF705050u;
    case -4: return 0xFF404050u;
    case -3: return 0xFF505070u;
    default: return 0;
  }
}

// Falls back to white without a colour. A press takes 24 off each channel, stopping at 0: 200
// becomes 176 and 16 becomes 0.
uint32_t TextColour(const Button& b, int pressed) {
  const ColourBytes& c = b.colour ? *b.colour : MessageColours[kColWhite];
  int d = pressed ? 24 : 0;
  return PackColour(std::max(0, c.r - d), std::max(0, c.g - d), std::max(0, c.b - d));
}

uint32_t ToArgb(const ColourBytes& c) { return PackColour(c.r, c.g, c.b); }

// Draws a text into a box: centred by default, squeezed in width when it does not fit.
enum Align { kCentre, kLeft, kRight };
// A negative cursor means none. Only unit, the horizontal scale, shrinks, so the letters get
// narrower but keep their height: at height 0.07 unit is 0.035, and a text 0.4 wide in a room of
// 0.3 brings it to 0.02625. The text then fills the room, and all three alignments start at x0.
void BoxText(const Button& b, const char* text, float height, float x0, float x1, Align align, uint32_t colour,
             int cursor, int codePage, int slide = 0) {
  if (!text || !*text) return;
  float unit = height / 2;
  float w = GetTextWidth(text, unit, codePage);
  if (cursor >= 0) w += CursorWidth(unit);  // the blinking cursor counts while it shows
  float room = x1 - x0;
  // The second test matters when margins leave a negative room: a text of zero width would
  // otherwise be divided by.
  if (w > room && w > 0) {
    unit *= room / w;
    w = room;
  }
  float x = align == kLeft ? x0 : (align == kRight ? x1 - w : (x0 + x1 - w) / 2);
  float y = (b.y0 + b.y1 - height) / 2;
  DrawText(text, x, y, unit, height, slide, colour, colour, cursor, codePage);
}

// Low boxes give more of their height to the text: 0.1 yields 0.07, while 0.08 yields 0.068. The
// 0.099 limit is the one at which DrawRoundedBoxArgb changes to small corners.
float StdHeight(float h) { return h >= 0.099f ? h * 0.7f : h * 0.85f; }

// Centres one glyph on cx, counting the letter spacing as part of its width. Glyph numbers outside
// the table are skipped, so callers may pass them unchecked.
void VectorGlyph(int glyph, float cx, float top, float height, float unit, uint32_t colour) {
  if (glyph < 0 || glyph >= kGlyphCount) return;
  float w = (g_glyphs[glyph].advance / 7.0f + g_glyphSpacing) * unit;
  AddGlyphQuad(glyph, cx - w / 2, top, unit, height, 0, colour, colour);
}

// Looks up a single byte, so one flagged as the lead of a longer character cannot be resolved here
// and gets the placeholder. An unknown page falls back to page 0, and control codes or an empty
// page list give glyph 0.
int PageGlyph(int codePage, uint8_t c) {
  if (g_codePages.empty() || c < 32) return 0;
  size_t p = size_t(codePage) < g_codePages.size() ? size_t(codePage) : 0;
  const FontCharEntry& e = g_codePages[p].Entry(c);
  return (e.flags & (kLeadWithPage | kLeadWithoutPage)) ? kPlaceholderGlyph : e.glyph;
}

}  // namespace

// Ties the button to the translation's code page in force now; the text pass uses the page stored
// here even if the global changes later.
Button* AddButton(Screen* owner, float x0, float y0, float x1, float y1, ButtonArg value, ButtonArg text,
                  ButtonArg param1, ButtonArg param2, int kind, const ColourBytes* colour, ButtonCallback callback) {
  return Add(owner, x0, y0, x1, y1, value, text, param1, param2, kind, colour, callback, g_translationCodePage);
}

// For texts that must be read with page 0 whatever translation is in use.
Button* AddButtonPlain(Screen* owner, float x0, float y0, float x1, float y1, ButtonArg value, ButtonArg text,
                       ButtonArg param1, ButtonArg param2, int kind, const ColourBytes* colour,
                       ButtonCallback callback) {
  return Add(owner, x0, y0, x1, y1, value, text, param1, param2, kind, colour, callback, 0);
}

Button* AddPage10Button(Screen* owner, float x0, float y0, float x1, float y1, ButtonArg value, ButtonArg text,
                        ButtonArg param1, ButtonArg param2, int kind, const ColourBytes* colour,
                        ButtonCallback callback) {
  return Add(owner, x0, y0, x1, y1, value, text, param1, param2, kind, colour, callback, kSymbolPage);
}

// Keeps the pointer to the word, which DrawButtonBackgrounds reads at every draw, so the word must
// outlive the button. The limits take the places of text and first parameter, and the format that
// of the second, so these fields hold no label. With scaled set, the knob runs over 0 to 65534
// instead of the limits.
Button* AddWordSlider(Screen* owner, float x0, float y0, float x1, float y1, uint16_t* word, float minimum,
                      float maximum, const char* format, int scaled, const ColourBytes* colour,
                      ButtonCallback callback) {
  Button* b = Add(owner, x0, y0, x1, y1, word, minimum, maximum, format, 33, colour, callback, g_translationCodePage);
  if (b) b->flag = uint8_t(scaled ? 1 : 0);
  return b;
}

// The knob is placed by byteMin and byteMax, not by minimum and maximum: with 0 to 200, a byte of
// 50 puts it at a quarter. Both byte limits are cut to eight bits, so they must lie within 0 to
// 255.
Button* AddByteSlider(Screen* owner, float x0, float y0, float x1, float y1, uint8_t* byte, float minimum,
                      float maximum, const char* format, int byteMin, int byteMax, const ColourBytes* colour,
                      ButtonCallback callback) {
  Button* b = Add(owner, x0, y0, x1, y1, byte, minimum, maximum, format, 32, colour, callback, g_translationCodePage);
  if (b) b->byteMin = uint8_t(byteMin), b->byteMax = uint8_t(byteMax);
  return b;
}

// Has to run before a new set of buttons is added. Old entries are left in place, because Add
// resets each slot as it reuses it.
void ResetButtonInput() {
  g_buttonCount = 0;
  g_clickUsed = 0;
  g_backButtonFlag = 0;
  // The frame's scales, as the frame loop has just computed them.
  if (g_aspectCorrection > 0) g_textScale = g_aspectCorrection;
  // Scales that are not yet positive are ignored, which keeps the previous values usable. The x
  // scale is tested on behalf of both.
  if (g_pixelScaleX > 0) g_uiPixelX = g_pixelScaleX, g_uiPixelY = g_pixelScaleY;
  // A view aspect of 16:9 gives 0.5625, so a border 0.016 high becomes 0.009 wide.
  if (g_viewAspect > 0) g_aspectFactor = g_screenAspect = 1.0f / g_viewAspect;
}

// Darkens a pressed colour by 24 per channel without going below 0, then puts the alpha in the top
// byte: the button opacity, or 0xFF when not translucent.
uint32_t ButtonColour(int pressed, int r, int g, int b, int translucent) {
  int d = pressed ? 24 : 0;
  uint32_t a = translucent ? ButtonAlpha() : 0xFFu;
  return (a << 24) | (PackColourNoAlpha(std::max(0, r - d), std::max(0, g - d), std::max(0, b - d)) & 0xFFFFFFu);
}

void FlushQuadBatch() {
  UiFlush();
  UiBindTexture(0);
}

// The corners go top left, bottom left, top right, bottom right, the order used for each quad in
// these drawing functions.
void DrawFlatQuad(float x0, float y0, float x1, float y1, uint32_t colour) {
  UiBindTexture(0);
  UiVertex v[4] = {{x0, y0, 0, 0, colour}, {x0, y1, 0, 0, colour}, {x1, y0, 0, 0, colour}, {x1, y1, 0, 0, colour}};
  UiAddQuad(v);
}

// Types 0 and 1 are translucent and the others opaque, so big has an effect only with the first
// two. A null colour means the button colour.
void DrawRoundedBox(const ColourBytes* colour, int pressed, float x0, float y0, float x1, float y1, int type, int big) {
  const ColourBytes& c = colour ? *colour : g_uiColours.buttonCol;
  bool translucent = type == 0 || type == 1;
  uint32_t col = ButtonColour(pressed, c.r, c.g, c.b, translucent);
  if (translucent && big) col = (col & 0xFFFFFFu) | (BigAlpha() << 24);
  DrawRoundedBoxArgb(col, x0, y0, x1, y1);
}

// Cuts the box into three by three cells so that the corners keep their size while the middle
// stretches. With an aspect factor of 0.75, a box 0.5 by 0.2 placed at 0, 0 has columns at 0,
// 0.012, 0.488 and 0.5, and rows at 0, 0.016, 0.184 and 0.2.
void DrawRoundedBoxArgb(uint32_t col, float x0, float y0, float x1, float y1) {
  bool small = (x1 - x0) < 0.099f || (y1 - y0) < 0.099f;
  float border = small ? 0.008f : 0.016f;
  UiBindTexture(small ? g_smallCornerTexture : g_buttonTexture);
  float lb = border * g_aspectFactor, rb = lb, tb = border, bb = border;
  // A side on the screen edge reaches one pixel beyond it and has no border there.
  if (x0 <= -1.0f) x0 = -1.0f - PixelX(), lb = 0;
  if (x1 >= 1.0f) x1 = 1.0f + PixelX(), rb = 0;
  if (y0 <= -1.0f) y0 = -1.0f - PixelY(), tb = 0;
  if (y1 >= 1.0f) y1 = 1.0f + PixelY(), bb = 0;
  float xs[4], ys[4];
  // The outer cells take nearly half of the texture each, and the thin strip around its centre is
  // stretched over the middle.
  const float us[4] = {0.0f, 0.49f, 0.51f, 1.0f};
  float uu[4] = {us[0], us[1], us[2], us[3]}, vv[4] = {us[0], us[1], us[2], us[3]};
  // Too low for both borders: every corner samples the texture's centre, so the box becomes one
  // plain rectangle. A box 0.012 high ends up here, since its small borders alone need 0.016.
  if (y1 - y0 < tb + bb + 0.001f) {
    lb = rb = tb = bb = 0;
    uu[0] = uu[1] = uu[2] = uu[3] = 0.5f;
    vv[0] = vv[1] = vv[2] = vv[3] = 0.5f;
  } else if (x1 - x0 < lb + rb + 0.001f) {
    // Tall enough but too narrow: a single column spans the full texture width, squeezing the
    // rounded sides together. A Knob 0.01 wide takes this path at an aspect factor of 0.75, where
    // two borders need 0.012.
    lb = rb = 0;
    uu[0] = uu[1] = 0.0f;
    uu[2] = uu[3] = 1.0f;
  }
  xs[0] = x0, xs[1] = x0 + lb, xs[2] = x1 - rb, xs[3] = x1;
  ys[0] = y0, ys[1] = y0 + tb, ys[2] = y1 - bb, ys[3] = y1;
  for (int r = 0; r < 3; ++r) {
    // Borders set to zero above leave empty rows and columns, which need no quads.
    if (ys[r + 1] <= ys[r]) continue;
    for (int k = 0; k < 3; ++k) {
      if (xs[k + 1] <= xs[k]) continue;
      UiVertex v[4] = {{xs[k], ys[r], uu[k], vv[r], col},
                       {xs[k], ys[r + 1], uu[k], vv[r + 1], col},
                       {xs[k + 1], ys[r], uu[k + 1], vv[r], col},
                       {xs[k + 1], ys[r + 1], uu[k + 1], vv[r + 1], col}};
      UiAddQuad(v);
    }
  }
}

// Draws at once instead of leaving the quads for a later flush. It ends with blending off, so code
// that still needs blending must turn it on again.
void DrawRoundedBoxNow(const ColourBytes* colour, int pressed, float x0, float y0, float x1, float y1, int type,
                       int big) {
  UiSetBlend(true);
  DrawRoundedBox(colour, pressed, x0, y0, x1, y1, type, big);
  FlushQuadBatch();
  UiSetBlend(false);
}

// Has no left border, as that end fades out, and uses the large corners at any size, unlike
// DrawRoundedBoxArgb.
void DrawFramedBox(const ColourBytes* colour, int pressed, float x0, float y0, float x1, float y1, int big) {
  const ColourBytes& c = colour ? *colour : g_uiColours.buttonCol;
  uint32_t col = ButtonColour(pressed, c.r, c.g, c.b, 1);
  if (big) col = (col & 0xFFFFFFu) | (BigAlpha() << 24);
  // Same colour at zero alpha, so the fade changes the opacity but not the hue.
  uint32_t clear = col & 0xFFFFFFu;
  // The left end fades in from x0 - 0.1 to x0 + 0.05.
  UiBindTexture(g_buttonTexture);
  UiVertex fade[4] = {{x0 - 0.1f, y0, 0.5f, 0.5f, clear}, {x0 - 0.1f, y1, 0.5f, 0.5f, clear},
                      {x0 + 0.05f, y0, 0.5f, 0.5f, col}, {x0 + 0.05f, y1, 0.5f, 0.5f, col}};
  UiAddQuad(fade);
  float tb = y0 <= -1.0f ? 0 : 0.016f, bb = y1 >= 1.0f ? 0 : 0.016f;
  float rb = x1 >= 1.0f ? 0 : 0.016f * g_aspectFactor;
  float xs[3] = {x0 + 0.05f, x1 - rb, x1}, ys[4] = {y0, y0 + tb, y1 - bb, y1};
  // The first column starts at the texture's centre, to join the fade without a visible left edge.
  const float uu[3] = {0.5f, 0.51f, 1.0f}, vv[4] = {0.0f, 0.49f, 0.51f, 1.0f};
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 2; ++k) {
      if (ys[r + 1] <= ys[r] || xs[k + 1] <= xs[k]) continue;
      UiVertex v[4] = {{xs[k], ys[r], uu[k], vv[r], col},
                       {xs[k], ys[r + 1], uu[k], vv[r + 1], col},
                       {xs[k + 1], ys[r], uu[k + 1], vv[r], col},
                       {xs[k + 1], ys[r + 1], uu[k + 1], vv[r + 1], col}};
      UiAddQuad(v);
    }
}

// Assumes a title that starts at the top of the screen, so its height is bottomY + 1. The text is
// measured at 0.3 of that height, the scale the text pass uses for kind 7; change both together.
// The right side slants, its top reaching 0.125 of the height further: 0.0125 for a bar 0.1 high.
void DrawTitleBox(const char* title, float bottomY) {
  float top = -1.0f - PixelY(), left = -1.0f - PixelX();
  float h = bottomY + 1.0f;
  float w = GetTextWidth(title, 0.3f * h, 0);
  float right = -1.0f + 0.005f + w + 0.01f + 0.075f * h + 0.075f * h;
  UiBindTexture(g_smallCornerTexture);
  UiVertex v[4] = {{left, top, 0.5f, 0.5f, 0xFF000000u}, {left, bottomY, 0.5f, 0.5f, 0xFF000000u},
                   {right + 0.125f * h, top, 0.5f, 0.5f, 0xFF000000u}, {right, bottomY, 0.5f, 0.5f, 0xFF000000u}};
  UiAddQuad(v);
}

// Both the place of the press and the present mouse position must be inside, so sliding off a
// button releases it and sliding on from elsewhere does not press it. Edges count as inside, and a
// button without an owner is not held.
int IsButtonHeld(const Button& b) {
  if (!b.owner) return 0;
  auto inside = [&](float x, float y) { return x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1; };
  return inside(g_pressX, g_pressY) && inside(g_mouseX, g_mouseY) ? 1 : 0;
}

// Draws in table order, so a later button covers an earlier one. Kinds without a case here have
// text only, or nothing at all.
void DrawButtonBackgrounds(int labelBoxes) {
  for (int i = 0; i < g_buttonCount; ++i) {
    const Button& b = g_buttons[i];
    int pressed = MouseDown() && IsButtonHeld(b);
    const ColourBytes* own = b.colour ? b.colour : &g_uiColours.buttonCol;
    switch (b.kind) {
      case 0: case 1: case 4: case 5: case 8: case 35: case 36: case 37: case 38: case 39: case 40: case 50:
        DefaultBox(b, pressed);
        break;
      case 9: case 10: case 24: case 25: case 26: case 27: case 41: case 42: case 44: case 45:
        ButtonAlphaBox(b, pressed);
        break;
      case 2: case 47:
        DrawRoundedBox(own, pressed, b.x0, b.y0, b.x1, b.y1, 2, 0);
        break;
      case 3:
        DrawRoundedBox(own, pressed, b.x0, b.y0, b.x1, b.y1, 3, 0);
        break;
      case 6:
        DrawFramedBox(Same(b.colour, g_uiColours.bigText) ? &g_uiColours.bigCol : &g_uiColours.buttonCol, pressed,
                      b.x0, b.y0, b.x1, b.y1, Same(b.colour, g_uiColours.bigText));
        break;
      case 7:
        DrawTitleBox(b.text.Text(), b.y1);
        break;
      case 11: case 14: case 15: case 19: case 20: case 21: case 22: case 48: case 49:
        if (labelBoxes && b.x0 != b.x1) DrawRoundedBox(&g_uiColours.bigCol, 0, b.x0, b.y0, b.x1, b.y1, 0, 0);
        break;
      case 12: {
        uint32_t c = Row12Colour(b.param1.i);
        if (c) DrawFlatQuad(b.x0, b.y0, b.x1, b.y1, c);
        break;
      }
      case 16: case 17: case 18:
        // The second parameter picks the box: 0 none, 1 a button that reacts to presses, anything
        // else a Big Col box that does not.
        if (b.param2.i == 1)
          DrawRoundedBox(&g_uiColours.buttonCol, pressed, b.x0, b.y0, b.x1, b.y1, 0, 0);
        else if (b.param2.i != 0)
          DrawRoundedBox(&g_uiColours.bigCol, 0, b.x0, b.y0, b.x1, b.y1, 0, 0);
        break;
      case 28: case 29: case 30:
        DefaultBox(b, pressed);
        if (b.value.p) Knob(b, Ratio(*static_cast<const float*>(b.value.p), b.text.f, b.param1.f));
        break;
      case 31:
        // Half opaque whatever the opacity settings, and with no pressed look.
        DrawRoundedBoxArgb((0x80u << 24) | (PackColourNoAlpha(own->r, own->g, own->b) & 0xFFFFFFu), b.x0, b.y0, b.x1, b.y1);
        if (b.value.p)
          Knob(b, Ratio(float(*static_cast<const uint8_t*>(b.value.p)), float(b.text.i), float(b.param1.i)));
        break;
      case 32:
        DefaultBox(b, pressed);
        if (b.value.p) Knob(b, Ratio(float(*static_cast<const uint8_t*>(b.value.p)), float(b.byteMin), float(b.byteMax)));
        break;
      case 33: {
        DefaultBox(b, pressed);
        // Plain limits are rounded because the word holds whole numbers: 25 between 0 and 100 puts
        // the knob at a quarter. In scaled mode a word of 32767 lies exactly halfway.
        float lo = b.flag ? 0.0f : std::round(b.text.f), hi = b.flag ? 65534.0f : std::round(b.param1.f);
        if (b.value.p) Knob(b, Ratio(float(*static_cast<const uint16_t*>(b.value.p)), lo, hi));
        break;
      }
      case 34: {
        ButtonAlphaBox(b, pressed);
        float h = b.y1 - b.y0, total = float(b.param2.i);
        // The bar shows which part of a list is visible: start 10, end 30 and total 40 cover the
        // second and third quarters of the height. An empty list gets no bar, which also avoids
        // dividing by zero.
        if (total > 0) {
          float t = b.y0 + h * float(b.text.i) / total, e = b.y0 + h * float(b.param1.i) / total;
          t = std::max(b.y0 + 0.005f, std::min(t, b.y1 - 0.005f));
          e = std::max(b.y0 + 0.005f, std::min(e, b.y1 - 0.005f));
          float cx = (b.x0 + b.x1) / 2;
          DrawRoundedBox(&g_uiColours.textUnselected, 0, cx - 0.005f, t, cx + 0.005f, e, 3, 0);
        }
        break;
      }
      case 46:
        DrawFlatQuad(b.x0, b.y0, b.x1, b.y1, uint32_t(b.value.i));
        break;
      case 52: {
        float cw = (b.x1 - b.x0) * 0.05f;
        for (int k = 0; k < 20; ++k) {
          // Flipping the lowest bit in even cells swaps between paired shades, giving a striped
          // row: with -4, odd cells use -4 and even cells -3.
          int sel = b.param1.i ^ ((k & 1) ? 0 : 1);
          DrawFlatQuad(b.x0 + cw * float(k), b.y0, b.x0 + cw * float(k + 1), b.y1, Row12Colour(sel));
        }
        break;
      }
      case 54: {
        bool bigCell = (b.param2.i & 0x20) || (b.param2.i == 0 && b.text.i == 544);
        if (bigCell)
          DrawRoundedBox(&g_uiColours.bigCol, 0, b.x0, b.y0, b.x1, b.y1, 0, 1);
        else
          ButtonAlphaBox(b, pressed);
        break;
      }
      case 55: {
        int n = b.param1.i;
        if (n < 0) break;
        // The picture holds cells of 48 by 32, five to a row, in 256 by 256. Number 7 is column 2,
        // row 1, giving u from 95/256 to 142/256 and v from 31/256 to 63/256.
        int col = n % 5, row = n / 5;
        UiBindTexture(g_flagsTexture);
        float u0 = float(48 * col - 1) / 256.0f, u1 = float(48 * col + 46) / 256.0f;
        float v0 = float(32 * row - 1) / 256.0f, v1 = float(32 * row + 31) / 256.0f;
        UiVertex v[4] = {{b.x0, b.y0, u0, v0, 0xC0FFFFFFu}, {b.x0, b.y1, u0, v1, 0xC0FFFFFFu},
                         {b.x1, b.y0, u1, v0, 0xC0FFFFFFu}, {b.x1, b.y1, u1, v1, 0xC0FFFFFFu}};
        UiAddQuad(v);
        break;
      }
      case 56: {
        // A picture: an interface texture across the box, rows v0..v1 of it, tinted by the colour.
        if (!UiTextureAlive(uint32_t(b.value.i))) break;
        UiBindTexture(uint32_t(b.value.i));
        const uint32_t tint = ToArgb(*own);
        const float v0 = b.param1.f, v1 = b.param2.f;
        UiVertex v[4] = {{b.x0, b.y0, 0.0f, v0, tint}, {b.x0, b.y1, 0.0f, v1, tint},
                         {b.x1, b.y0, 1.0f, v0, tint}, {b.x1, b.y1, 1.0f, v1, tint}};
        UiAddQuad(v);
        break;
      }
      default:
        break;
    }
  }
  FlushQuadBatch();
}

// Uses the button's text as a printf format, so it must match the kind: floating point for 19 to
// 22, an integer for 48. Without a text the line stays empty for these, and long results are cut
// to size.
void FormatLabelText(const Button& b, char* line, size_t size) {
  if (!line || size == 0) return;
  line[0] = 0;
  const char* text = b.text.Text();
  const float v = b.value.f;
  switch (b.kind) {
    case 19: case 20:
      if (text) {
        // A second parameter of 2 means that the format takes two numbers, the other one coming
        // from the first parameter.
        if (b.param2.i == 2)
          std::snprintf(line, size, text, double(v), double(b.param1.f));
        else
          std::snprintf(line, size, text, double(v));
      }
      break;
    case 21: if (text) std::snprintf(line, size, text, double(v * 0.001f)); break;
    // Radians to degrees: a value of about 1.5708 is shown as 90.
    case 22: if (text) std::snprintf(line, size, text, double(v * 180.0f / 3.14159265f)); break;
    case 48: if (text) std::snprintf(line, size, text, b.value.i); break;
    case 49: std::snprintf(line, size, "%s", FormatRaceTime(text ? text : "", false, b.value.i, 0).c_str()); break;
    default: std::snprintf(line, size, "%s", text ? text : ""); break;
  }
}

// Reads the same kind numbers as DrawButtonBackgrounds, so a new kind usually needs a case in
// both. The line buffer is shared by all kinds and holds one text at a time.
void DrawButtonTexts(int labelBoxes) {
  char line[256];
  for (int i = 0; i < g_buttonCount; ++i) {
    const Button& b = g_buttons[i];
    int pressed = MouseDown() && IsButtonHeld(b);
    float h = b.y1 - b.y0;
    float th = StdHeight(h), margin = 0.1f * h;
    uint32_t col = TextColour(b, pressed);
    int cp = b.codePage;
    const char* text = b.text.Text();
    switch (b.kind) {
      case 7:
        // The same 0.125 slope as the title box's right side, taken over the text's height of 0.6
        // h.
        g_slideOffset = 0.125f * 0.6f * h;
        if (text) DrawText(text, b.x0 + 0.005f, (b.y0 + b.y1 - 0.6f * h) / 2, 0.3f * h, 0.6f * h, 127, col, col, -1, cp);
        break;
      case 11: case 13: case 14: case 15: case 19: case 20: case 21: case 22: case 48: case 49: {
        FormatLabelText(b, line, sizeof line);
        uint32_t c = col;
        // Over a Big Col label box the text changes to the matching Big Text colour, except for
        // title grey labels and those whose second parameter is 1.
        if (labelBoxes && b.param2.i != 1 && b.x0 != b.x1 && !Same(b.colour, g_uiColours.titleGrey))
          c = ToArgb(g_uiColours.bigText);
        bool right = b.kind == 15 || b.kind == 19;
        int cursor = b.kind == 11 ? b.param1.i : -1;
        if (right)
          BoxText(b, line, th, b.x0 + 0.005f, b.x1 - 0.005f, kRight, c, cursor, cp);
        else
          BoxText(b, line, th, b.x0 + 0.005f, b.x1 - 0.005f, kLeft, c, cursor, cp);
        break;
      }
      case 16: case 17: case 18:
        BoxText(b, text, th, b.x0 + margin, b.x1 - margin, b.kind == 16 ? kLeft : (b.kind == 17 ? kCentre : kRight),
                col, -1, cp);
        break;
      case 0: case 4: case 8: case 10:
        BoxText(b, text, th, b.x0 + margin, b.x1 - margin, kCentre, col, -1, cp);
        break;
      case 1:
        // Taller than its box on purpose of the layout: the text starts a quarter of the box
        // height above the top edge.
        BoxText(b, text, 1.5f * h, b.x0 + margin, b.x1 - margin, kCentre, col, -1, cp);
        break;
      case 2: case 47:
        // The text is used here only as a yes or no: any non-null pointer shows the mark.
        if (b.text.p) VectorGlyph(kMarkGlyph, (b.x0 + b.x1) / 2, b.y0, h, 0.5f * h, col);
        break;
      case 3:
        BoxText(b, text, 0.55f * h, b.x0 + margin, b.x1 - margin, kCentre, 0xFF000000u, -1, cp);
        break;
      case 5:
        // Keeps 0.15 free at the right end, so the text is centred in what remains.
        BoxText(b, text, th, b.x0 + margin, b.x1 - 0.15f - margin, kCentre, col, -1, cp);
        break;
      case 6:
        BoxText(b, text, th, b.x0 + margin, b.x1 - 0.02f, kRight, 0xFFFFFFFFu, -1, cp);
        break;
      case 9: case 23: {
        // Replaces each byte by the same character so that the entered text is not shown, only its
        // length, up to the 255 that fit. Kind 23 also has a cursor.
        size_t n = text ? std::min(std::strlen(text), sizeof line - 1) : 0;
        std::memset(line, 149, n);
        line[n] = 0;
        BoxText(b, line, th, b.x0 + margin, b.x1 - margin, kCentre, col, b.kind == 23 ? b.param1.i : -1, cp);
        break;
      }
      case 12:
        // Negative values are the row fills of Row12Colour, not cursor positions, so they become
        // -1.
        BoxText(b, text, th, b.x0 + margin, b.x1 - margin, kCentre, col, b.param1.i >= 0 ? b.param1.i : -1, cp);
        break;
      case 24:
        if (b.text.p && b.value.p) {
          // The text is a table of strings and the value points to an index into it. The table
          // carries no length, so the index must already be in range.
          const char* const* slots = static_cast<const char* const*>(b.text.p);
          BoxText(b, slots[*static_cast<const int*>(b.value.p)], th, b.x0 + margin, b.x1 - margin, kCentre, col, -1, cp);
        }
        break;
      case 25:
        if (b.text.p && b.value.p) {
          const char* const* slots = static_cast<const char* const*>(b.text.p);
          // The first parameter is a bit mask: with mask 4, a value of 6 picks the second string
          // and a value of 3 the first.
          bool on = (*static_cast<const int*>(b.value.p) & b.param1.i) != 0;
          BoxText(b, slots[on ? 1 : 0], th, b.x0 + margin, b.x1 - margin, kCentre, col, -1, cp);
        }
        break;
      case 26:
        BoxText(b, text, th, b.x0 + margin, b.x1 - margin, kCentre, col, -1, cp);
        break;
      case 27:
        BoxText(b, "?", th, b.x0 + margin, b.x1 - margin, kCentre, col, -1, cp);
        break;
      case 35: case 37: case 39:
        BoxText(b, "\x9B", th, b.x0 + margin, b.x1 - margin, kCentre, col, -1, cp);
        break;
      case 36: case 38: case 40:
        BoxText(b, "\x8B", th, b.x0 + margin, b.x1 - margin, kCentre, col, -1, cp);
        break;
      case 41:
        BoxText(b, "\xB9", th, b.x0 + margin, b.x1 - margin, kCentre, col, -1, kSymbolPage);
        break;
      case 42:
        BoxText(b, "\xBA", th, b.x0 + margin, b.x1 - margin, kCentre, col, -1, kSymbolPage);
        break;
      case 44:
        if (text) std::snprintf(line, sizeof line, text, b.value.i), BoxText(b, line, th, b.x0 + margin, b.x1 - margin, kCentre, col, -1, cp);
        break;
      case 45:
        if (text) std::snprintf(line, sizeof line, text, double(b.value.f)), BoxText(b, line, th, b.x0 + margin, b.x1 - margin, kCentre, col, -1, cp);
        break;
      case 50:
        BoxText(b, FormatRaceTime(text ? text : "", false, b.value.i, 0).c_str(), th, b.x0 + margin, b.x1 - margin,
                kCentre, col, -1, cp);
        break;
      case 51:
        if (text) {
          // Stacks up to three characters, each a quarter of the box height, around the middle: in
          // a box 0.2 high they are 0.05 each and start 0.075 above the centre. Each byte is taken
          // as one character.
          float gh = h / 4, cx = (b.x0 + b.x1) / 2, top = (b.y0 + b.y1) / 2 - 1.5f * gh;
          for (int k = 0; k < 3 && text[k]; ++k) VectorGlyph(PageGlyph(cp, uint8_t(text[k])), cx, top + gh * float(k), gh, gh / 2, col);
        }
        break;
      case 52: {
        float cw = (b.x1 - b.x0) * 0.05f, gh = 0.75f * h;
        for (int k = 0; k < 20; ++k)
          if ((uint32_t(b.text.i) >> (g_carDisplayOrder[k] & 31)) & 1)
            VectorGlyph(kMarkGlyph, b.x0 + cw * (float(k) + 0.5f), (b.y0 + b.y1 - gh) / 2, gh, gh / 2, col);
        break;
      }
      case 54: {
        // The second parameter selects the content: 128 means two bytes in the keyboard's code
        // page, bits 0x30 a hexadecimal number, anything else one or two glyphs drawn over each
        // other. When it is not zero, the second glyph sits 0.13 h higher.
        int p2 = b.param2.i;
        if (p2 == 128) {
          char two[3] = {char(b.text.i), char(b.param1.i), 0};
          BoxText(b, two, th, b.x0 + margin, b.x1 - margin, kCentre, col, -1, g_keyboardCodePage);
        } else if (p2 & 0x30) {
          std::snprintf(line, sizeof line, "%X", b.param1.i);
          BoxText(b, line, th, b.x0 + margin, b.x1 - margin, kCentre, col, -1, 0);
        } else if (b.text.i >= 0 && b.text.i < kGlyphCount) {
          float gh = 0.87f * h;
          VectorGlyph(b.text.i, (b.x0 + b.x1) / 2, b.y0 + 0.13f * h, gh, gh / 2, col);
          if (b.param1.i >= 1 && b.param1.i < kGlyphCount)
            VectorGlyph(b.param1.i, (b.x0 + b.x1) / 2, p2 ? b.y0 : b.y0 + 0.13f * h, gh, gh / 2, col);
        }
        break;
      }
      default:
        break;
    }
  }
}

namespace {
// The box textures: the common pictures when loaded, else a rounded box made here.
void EnsureBoxTextures() {
  // Runs at every DrawUi, so it returns early while both textures are alive and sets them up again
  // once either is gone.
  if (!TextDeviceReady()) return;
  if (UiTextureAlive(g_buttonTexture) && UiTextureAlive(g_smallCornerTexture)) return;
  uint32_t butt = RegisterUiTexture("BUTTALPHA"), small = RegisterUiTexture("SMLBALPHA");
  if (!butt || !small) {
    static uint8_t img[64 * 64];
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        // The middle 16 by 16 pixels are at distance 0, and alpha falls to zero 24 pixels beyond
        // them. Halfway down the right side, the last pixel is at 23.5 and gets 0.5, stored as
        // 127, which softens the edge.
        float dx = std::max(0.0f, std::fabs(float(x) + 0.5f - 32.0f) - 8.0f);
        float dy = std::max(0.0f, std::fabs(float(y) + 0.5f - 32.0f) - 8.0f);
        float d = std::sqrt(dx * dx + dy * dy);  // distance beyond the flat middle
        float a = std::min(1.0f, std::max(0.0f, 24.0f - d));
        img[y * 64 + x] = uint8_t(a * 255.0f);
      }
    uint32_t made = CreateAlphaTexture("UIBOXALPHA", 64, 64, img);
    if (!butt) butt = made;
    if (!small) small = made;
  }
  g_buttonTexture = butt;
  g_smallCornerTexture = small;
  if (!g_flagsTexture) g_flagsTexture = RegisterUiTexture("KVZFLAGSALPHA");
}
}  // namespace

void ReleaseUiTextures() {
  // Only the box made here is ours; the common pictures belong to the texture set.
  uint32_t made = g_buttonTexture == g_smallCornerTexture ? g_buttonTexture : 0;
  if (!RegisterUiTexture("BUTTALPHA") && made) ReleaseAlphaTexture(made);
  // Zeroing the flags handle matters too, because EnsureBoxTextures looks it up again only when it
  // is zero.
  g_buttonTexture = g_smallCornerTexture = g_flagsTexture = 0;
}

void DrawUi() {
  if (g_quitState || g_quitFlag) return;
  if (TextDeviceReady()) {
    EnsureBoxTextures();
    Set2DScale(0.0f, 0.0f, 1.0f, 1.0f);  // the interface covers the whole target
  }
  DrainMessageQueue();
  ExpireMessages();
  // Labels get boxes where the interface lies over the 3D scene rather than a menu background.
  const int clearMode = GetClearMode(GetClearModeDepth());
  int labelBoxes = clearMode != 0 && clearMode != 1;
  SelectTextBatch(0);
  UiSetBlend(true);
  // Texts are collected first, and SplitTextBatch divides them into two parts, one for each glyph
  // pass. In mode 0 the layers from back to front are button boxes, button texts, message boxes,
  // message texts, so messages cover buttons.
  if (g_layerMode == 0) {
    DrawButtonTexts(labelBoxes);
    SplitTextBatch();
    DrawMessageTexts();
    DrawButtonBackgrounds(labelBoxes);
    DrawGlyphPassOne();
    DrawMessageBackgrounds();
    DrawGlyphPassTwo();
  } else {
    // The reverse stacking, with buttons over messages. The texts collected before the split must
    // belong to the boxes drawn first, so both orders have to change together.
    DrawMessageTexts();
    SplitTextBatch();
    DrawButtonTexts(labelBoxes);
    DrawMessageBackgrounds();
    DrawGlyphPassOne();
    DrawButtonBackgrounds(labelBoxes);
    DrawGlyphPassTwo();
  }
  FlushQuadBatch();
  UiSetBlend(false);
}

}  // namespace kvz
