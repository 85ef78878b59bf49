/*
 * Packs and unpacks pixels, lights vertices in 16.16 fixed point, and compares and stores car
 * colour schemes. The lighting functions read g_vertexLighting, so its directions and colours must
 * be set for the view before vertices are lit. Diffuse light is an ambient chosen by how far the
 * normal points up, plus sun scaled by the cosine toward the light, times the vertex colour. A
 * scheme file is read into a temporary record and copied out only when the whole read succeeded.
 */
#include "render/colour.h"

#include <cstring>

#include "core/datafile.h"

namespace kvz {

ColourBytes MessageColours[kNamedColourCount];
LightingState g_vertexLighting;

void InitNamedColours() {
  static const uint8_t kTable[kNamedColourCount][3] = {
      {0, 0, 0},       {255, 0, 0},     {0, 255, 0},     {255, 255, 0},   {0, 0, 255},
      {255, 0, 255},   {0, 255, 255},   {255, 255, 255}, {148, 148, 148}, {250, 140, 120},
      {160, 255, 160}, {255, 255, 160}, {160, 160, 255}, {250, 160, 250}, {160, 250, 250},
      {255, 160, 60},  {255, 210, 160}, {255, 200, 80},  {200, 200, 200}, {32, 32, 32},
      {16, 16, 16},    {230, 110, 90},  {100, 220, 60},  {120, 150, 220}};
  for (int i = 0; i < kNamedColourCount; ++i) SetColourBytes(&MessageColours[i], kTable[i][0], kTable[i][1], kTable[i][2]);
}

uint32_t PackColour(int r, int g, int b) { return 0xFF000000u | PackColourNoAlpha(r, g, b); }
uint32_t PackColourNoAlpha(int r, int g, int b) {
  // The masks keep a channel out of its neighbours but do not saturate: 256 becomes 0, so callers
  // clamp first.
  return (uint32_t(r & 255) << 16) | (uint32_t(g & 255) << 8) | uint32_t(b & 255);
}
uint32_t PackColour565(int r, int g, int b) {
  return (uint32_t((r & 255) >> 3) << 11) | (uint32_t((g & 255) >> 2) << 5) | uint32_t((b & 255) >> 3);
}
uint32_t PackColour555(int r, int g, int b) {
  return (uint32_t((r & 255) >> 3) << 10) | (uint32_t((g & 255) >> 3) << 5) | uint32_t((b & 255) >> 3);
}
// Green has six bits, but its lowest is dropped so that all channels return as multiples of 8: 255
// packs to 63 and comes back as 248.
void UnpackColour565(uint32_t v, int* r, int* g, int* b) {
  *r = int((v >> 11) & 31) * 8;
  *g = int((v >> 6) & 31) * 8;
  *b = int(v & 31) * 8;
}
void UnpackColour555(uint32_t v, int* r, int* g, int* b) {
  *r = int((v >> 10) & 31) * 8;
  *g = int((v >> 5) & 31) * 8;
  *b = int(v & 31) * 8;
}

// The fourth byte is cleared, so bit 0 is off and the colour counts as one to be lit.
void SetColourBytes(ColourBytes* c, int r, int g, int b) {
  c->r = uint8_t(r);
  c->g = uint8_t(g);
  c->b = uint8_t(b);
  c->a = 0;
}

namespace {

// The product of two 16.16 values needs 64 bits before the shift; with one plain integer factor
// the result is a plain integer.
int64_t Mul(int64_t a, int64_t b) { return (a * b) >> 16; }
int64_t Dot(const LightVec& a, const LightVec& b) { return Mul(a.x, b.x) + Mul(a.y, b.y) + Mul(a.z, b.z); }
int Sat(int64_t v) { return v > 255 ? 255 : (v < 0 ? 0 : int(v)); }
// Lets loops index the channels, relying on r, g and b lying next to each other in ColourBytes.
const uint8_t* Channels(const ColourBytes& c) { return &c.r; }

// Ambient per channel for the up-factor k (0..0x10000).
void Ambient(int64_t k, int64_t out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = g_vertexLighting.ambientBase[i] + Mul(g_vertexLighting.ambientRange[i], k);
}

uint32_t Finish(int r, int g, int b) {
  uint32_t c = g_vertexLighting.packer(r, g, b);
  // One shift halves all the channels, and the mask clears the bit each would drop into the top of
  // the next: 0x00FF01 shifts to 0x7F80 and is masked to 0x7F00. This fits packers with 8-bit
  // channels.
  if (g_vertexLighting.overbright) c = (c >> 1) & 0xFF7F7F7Fu;
  return c;
}

// k is the up-factor and d the cosine toward the sun, both with 0x10000 as one. With ambient 128,
// sun 255, channel 200 and d 0x8000, v is 25600 + 25500 = 51100, and the shift by 8 gives 199.
uint32_t LightWith(int64_t k, int64_t d, const ColourBytes& m) {
  int64_t a[3];
  Ambient(k, a);
  const uint8_t* mc = Channels(m);
  int ch[3];
  for (int i = 0; i < 3; ++i) {
    int64_t v = a[i] * mc[i];
    // A surface turned away has a negative d, which would take light from the ambient if it were
    // added.
    if (d > 0) v += Mul(d, int64_t(g_vertexLighting.sun[i]) * mc[i]);
    ch[i] = v > 0xFFFF ? 255 : Sat(v >> 8);
  }
  return Finish(ch[0], ch[1], ch[2]);
}

}  // namespace

uint32_t LightVertexColour(const LightVec& n, const ColourBytes& m) {
  // Maps the cosine from -1..1 to 0..1: a normal facing up gives 0x10000, a level one 0x8000, one
  // facing down 0.
  int64_t k = (Dot(n, g_vertexLighting.viewUp) + 0x10000) >> 1;
  return LightWith(k, Dot(n, g_vertexLighting.viewLight), m);
}

uint32_t LightMeshVertex(const LightVec& n, const ColourBytes& c, int extraShift) {
  // Fixed colours leave here unscaled, without the overbright halving or extraShift.
  if (c.a & 1) return 0xFF000000u | (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b;
  int64_t k = (Dot(n, g_vertexLighting.viewUp) + 0x10000) >> 1;
  int64_t d = Dot(n, g_vertexLighting.viewLight);
  int64_t a[3];
  Ambient(k, a);
  // Each extra step of shift halves the result; overbright costs one more, as the halving in
  // Finish does elsewhere.
  int e = 8 + extraShift + (g_vertexLighting.overbright ? 1 : 0);
  const uint8_t* cc = Channels(c);
  int ch[3];
  for (int i = 0; i < 3; ++i) {
    int64_t t = a[i] + (d > 0 ? Mul(d, g_vertexLighting.sun[i]) : 0);
    ch[i] = Sat((t * cc[i]) >> e);
  }
  return 0xFF000000u | (uint32_t(ch[0]) << 16) | (uint32_t(ch[1]) << 8) | uint32_t(ch[2]);
}

uint32_t LightVertexShiny(const LightVec& n, const ColourBytes& m) {
  int64_t k = (Dot(n, g_vertexLighting.viewUp) + 0x10000) >> 1;
  int64_t d = Dot(n, g_vertexLighting.viewLight);
  int64_t h = Dot(n, g_vertexLighting.highlight1);
  int64_t a[3];
  Ambient(k, a);
  const uint8_t* mc = Channels(m);
  int ch[3];
  for (int i = 0; i < 3; ++i) {
    int64_t t = a[i] + (d > 0 ? Mul(d, g_vertexLighting.sun[i]) : 0);
    int64_t x = t * mc[i];
    // The squared cosine gives a broad highlight that is added after the material product, so it
    // shows the sun's colour even on black.
    if (h > 0) x += Mul(Mul(h, h), 32 * int64_t(g_vertexLighting.sun[i]));
    // 3x / 1024 is three quarters of the usual x / 256: full light on a full channel, 255 * 255,
    // gives 190. The bound 0x40000 is where the shifted value reaches 256.
    ch[i] = 3 * x >= 0x40000 ? 255 : Sat((3 * x) >> 10);
  }
  return 0xFF000000u | (uint32_t(ch[0]) << 16) | (uint32_t(ch[1]) << 8) | uint32_t(ch[2]);
}

uint32_t ComputeHighlightColour(const LightVec& n) {
  int64_t x[3] = {0, 0, 0};
  int64_t h1 = Dot(n, g_vertexLighting.highlight1);
  // The fourth power narrows the spot. With sun 255, a normal aimed straight at the highlight
  // gives 64 * 255 >> 8 = 63; just above the half cosine a sixteenth is left, about 3, so the
  // cut-off barely shows.
  if (h1 >= 32769) {
    int64_t hh = Mul(h1, h1);
    int64_t e = Mul(hh, hh) << 6;
    for (int i = 0; i < 3; ++i) x[i] = Mul(e, g_vertexLighting.sun[i]);
  }
  int64_t h2 = Dot(n, g_vertexLighting.highlight2);
  if (h2 > 0x8000) {
    int64_t hh = Mul(h2, h2);
    int64_t f = Mul(hh, hh) << 7;
    for (int i = 0; i < 3; ++i) x[i] += Mul(f, g_vertexLighting.ambientTop[i]);
  }
  int shift = g_vertexLighting.overbright ? 9 : 8;
  int ch[3];
  for (int i = 0; i < 3; ++i) ch[i] = Sat(x[i] >> shift);
  return 0xFF000000u | (uint32_t(ch[0]) << 16) | (uint32_t(ch[1]) << 8) | uint32_t(ch[2]);
}

uint32_t LightVertexOrFixed(const LightVec& n, const ColourBytes& c) {
  // Unlike in LightMeshVertex, a fixed colour still goes through the chosen packer and the
  // overbright halving.
  if (c.a & 1) return Finish(c.r, c.g, c.b);
  // The normal is in world space, where up is z, so no dot product is needed; the clamp below
  // stops a z under -1 from making k negative.
  int64_t up = int64_t(n.z) + 0x10000;
  int64_t k = (up > 0 ? up : 0) >> 1;
  return LightWith(k, Dot(n, g_vertexLighting.worldLight), c);
}

int ColourConfigDiffers(const ColourConfig& a, const ColourConfig& b) {
  // All 16 bytes are compared, so names that read alike but differ after the terminator count as
  // different.
  if (std::memcmp(a.name, b.name, sizeof a.name) != 0) return 1;
  for (int i = 0; i < 8; ++i) {
    const ColourBytes &x = a.colours[i], &y = b.colours[i];
    if (x.r != y.r || x.g != y.g || x.b != y.b || x.a != y.a) return 1;
  }
  return 0;
}

}  // namespace kvz

// ---- colour files ----

namespace kvz {

namespace {
constexpr const char* kColourMagic = "KVZCFG";
constexpr int kColourVersion = 251;
uint8_t ClampChannel(int v) { return uint8_t(v < 10 ? 10 : (v > 160 ? 160 : v)); }
}  // namespace

void ReadColourBytes(ColourBytes* c, DataFile& f) {
  c->r = uint8_t(f.ReadByte());
  c->g = uint8_t(f.ReadByte());
  c->b = uint8_t(f.ReadByte());
  c->a = uint8_t(f.ReadByte());
}

void WriteColourBytes(const ColourBytes& c, DataFile& f) {
  f.WriteByte(c.r);
  f.WriteByte(c.g);
  f.WriteByte(c.b);
  f.WriteByte(c.a);
}

void WriteColourConfig(const ColourConfig& c, DataFile& f) {
  // One byte longer than the field, so a name filling all 16 bytes is still terminated when
  // written.
  char name[sizeof c.name + 1] = {};
  std::memcpy(name, c.name, sizeof c.name);
  f.WriteString(name, sizeof c.name);
  for (const auto& col : c.colours) WriteColourBytes(col, f);
}

void ReadColourConfig(ColourConfig* c, DataFile& f) {
  f.ReadBytes(c->name, sizeof c->name);
  c->name[sizeof c->name - 1] = 0;  // the name is used as text: keep it terminated
  // The clamp to 10..160 applies on reading only and spares the fourth byte; writing stores the
  // channels as they are.
  for (auto& col : c->colours) {
    ReadColourBytes(&col, f);
    col.r = ClampChannel(col.r);
    col.g = ClampChannel(col.g);
    col.b = ClampChannel(col.b);
  }
}

int SaveColourConfig(const ColourConfig& c, const char* fileName) {
  DataFile f;
  if (!f.Create(nullptr, fileName, kColourMagic, kColourVersion)) return 0;
  WriteColourConfig(c, f);
  return f.Close() ? 1 : 0;
}

int LoadColourConfig(ColourConfig* c, const char* fileName) {
  DataFile f;
  int version = 0;
  if (!f.Load(nullptr, fileName, kColourMagic, &version, kColourVersion)) return 0;
  // 48 is 16 name bytes plus eight colours of 4 bytes.
  if (f.BytesLeft() < 48) {  // a short file would fill the record with end-of-file bytes
    f.Close();
    return 0;
  }
  ColourConfig tmp;
  ReadColourConfig(&tmp, f);
  bool ok = !f.Failed();
  f.Close();
  if (!ok) return 0;
  *c = tmp;
  return 1;
}

}  // namespace kvz
