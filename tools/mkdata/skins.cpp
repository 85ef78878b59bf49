// Car and helmet skins: procedural paint in the body atlas, written as JPEG; the car selection's
// picture of each car, and the options screen's background.
#include <cmath>
#include <string>
#include <vector>

#include "core/cartable.h"
#include "platform/jpeg.h"
#include "tools/mkdata/mkdata.h"
#include "tools/mkdata/skin_atlas.h"

namespace kvz::mkdata {
namespace {


struct Rgb {
  uint8_t r, g, b;
};

// One base colour per car, spread around the colour wheel so the grid is easy to tell apart.
Rgb BaseColour(int car) {
  static const Rgb kBase[20] = {{200, 30, 30},  {30, 70, 180},  {240, 200, 20}, {20, 130, 60},  {230, 110, 20},
                                {150, 20, 140}, {20, 160, 180}, {220, 220, 220}, {110, 60, 30}, {40, 40, 40},
                                {250, 90, 140}, {0, 90, 200},   {180, 0, 0},    {60, 160, 40},  {250, 160, 0},
                                {90, 20, 160},  {10, 110, 110}, {200, 200, 40}, {160, 0, 30},   {20, 40, 110}};
  return kBase[car % 20];
}

struct Canvas {
  int size;
  std::vector<uint8_t> px;
  explicit Canvas(int n) : size(n), px(size_t(n) * size_t(n) * 4, 255) {}
  void Put(int x, int y, Rgb c) {
    if (x < 0 || y < 0 || x >= size || y >= size) return;
    uint8_t* p = &px[(size_t(y) * size_t(size) + size_t(x)) * 4];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = 255;
  }
  // Fills a rectangle given in texture units.
  void Fill(float u0, float v0, float u1, float v1, Rgb c) {
    int x0 = int(u0 * float(size)), x1 = int(u1 * float(size)), y0 = int(v0 * float(size)), y1 = int(v1 * float(size));
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) Put(x, y, c);
  }
  void Disc(float cu, float cv, float r, Rgb c) {
    float s = float(size);
    for (int y = int((cv - r) * s); y <= int((cv + r) * s); ++y)
      for (int x = int((cu - r) * s); x <= int((cu + r) * s); ++x) {
        float du = (float(x) + 0.5f) / s - cu, dv = (float(y) + 0.5f) / s - cv;
        if (du * du + dv * dv <= r * r) Put(x, y, c);
      }
  }
};

// A 3 x 5 pixel digit font for the number discs.
const char* const kDigits[10] = {"111101101101111", "010110010010111", "111001111100111", "111001111001111",
                                 "101101111001001", "111100111001111", "111100111101111", "111001001001001",
                                 "111101111101111", "111101111001111"};

void Number(Canvas& c, float cu, float cv, float height, int n, Rgb ink) {
  std::string text = std::to_string(n);
  float cell = height / 5.0f;
  float width = float(text.size()) * 4.0f * cell - cell;
  float left = cu - width / 2.0f, top = cv - height / 2.0f;
  for (size_t i = 0; i < text.size(); ++i) {
    const char* glyph = kDigits[text[i] - '0'];
    for (int gy = 0; gy < 5; ++gy)
      for (int gx = 0; gx < 3; ++gx)
        if (glyph[gy * 3 + gx] == '1') {
          float u = left + (float(i) * 4.0f + float(gx)) * cell, v = top + float(gy) * cell;
          c.Fill(u, v, u + cell, v + cell, ink);
        }
  }
}

enum class Scheme { Default, Blue, Split, Retro };

void PaintCar(Canvas& c, int car, Scheme scheme) {
  Rgb base = BaseColour(car);
  Rgb second{uint8_t(255 - base.r / 2), uint8_t(255 - base.g / 2), uint8_t(255 - base.b / 2)};
  if (scheme == Scheme::Blue) {
    base = {20, 60, 190};
    second = {240, 240, 250};
  } else if (scheme == Scheme::Retro) {
    base = {235, 225, 195};
    second = {30, 110, 70};
  }
  const Rgb dark{25, 25, 28}, black{8, 8, 10}, white{245, 245, 245}, line{0, 0, 0};
  c.Fill(0, 0, 1, 1, base);
  if (scheme == Scheme::Split) c.Fill(0.5f, 0, 1, 0.5f, second);
  // Side view: stripe, windows, sills, panel lines and the number disc.
  const AtlasRect& s = kSkinSide;
  float h = s.v1 - s.v0;
  c.Fill(s.u0, s.v0 + h * 0.42f, s.u1, s.v0 + h * 0.50f, second);
  c.Fill(s.u0, s.v0 + h * 0.51f, s.u1, s.v0 + h * 0.53f, dark);
  c.Fill(s.u0 + 0.30f, s.v0 + h * 0.12f, s.u0 + 0.68f, s.v0 + h * 0.34f, black);
  c.Fill(s.u0, s.v0 + h * 0.86f, s.u1, s.v1, dark);
  for (float u : {0.28f, 0.50f, 0.70f}) c.Fill(u, s.v0 + h * 0.36f, u + 0.003f, s.v0 + h * 0.86f, line);
  c.Disc(0.5f, s.v0 + h * 0.66f, h * 0.14f, white);
  Number(c, 0.5f, s.v0 + h * 0.66f, h * 0.15f, car + 1, black);
  // Top view: stripe along the car, windscreen and the number.
  const AtlasRect& t = kSkinTop;
  float tw = t.u1 - t.u0;
  c.Fill(t.u0 + tw * 0.44f, t.v0, t.u0 + tw * 0.56f, t.v1, second);
  c.Fill(t.u0 + tw * 0.2f, t.v0 + 0.16f, t.u0 + tw * 0.8f, t.v0 + 0.22f, black);
  c.Disc(t.u0 + tw * 0.5f, t.v0 + 0.34f, 0.05f, white);
  Number(c, t.u0 + tw * 0.5f, t.v0 + 0.34f, 0.05f, car + 1, black);
  // Front and rear: a dark grille or panel band and the stripe.
  for (const AtlasRect* r : {&kSkinFront, &kSkinRear}) {
    float rh = r->v1 - r->v0, rw = r->u1 - r->u0;
    c.Fill(r->u0 + rw * 0.2f, r->v0 + rh * 0.55f, r->u0 + rw * 0.8f, r->v0 + rh * 0.8f, dark);
    c.Fill(r->u0 + rw * 0.45f, r->v0, r->u0 + rw * 0.55f, r->v0 + rh * 0.5f, second);
  }
}

// Helmet designs: 0 white with a red stripe over the top, 1 yellow with blue bands, 2 black and orange
// halves. The helmet is mapped from the side, the top of the picture round its crown.
constexpr const char* kHelmetDesigns[3] = {"DEFAULT", "BLUEBAND", "HALVES"};
void PaintHelmet(Canvas& c, int design) {
  if (design == 1) {
    c.Fill(0, 0, 1, 1, {240, 210, 20});
    c.Fill(0, 0.2f, 1, 0.32f, {20, 50, 200});
    c.Fill(0, 0.5f, 1, 0.6f, {20, 50, 200});
  } else if (design == 2) {
    c.Fill(0, 0, 0.5f, 1, {25, 25, 28});
    c.Fill(0.5f, 0, 1, 1, {250, 120, 10});
  } else {
    c.Fill(0, 0, 1, 1, {235, 235, 240});
    c.Fill(0.44f, 0, 0.56f, 1, {200, 20, 20});
    c.Fill(0, 0.62f, 1, 0.72f, {20, 20, 30});
  }
}

// The car selection's picture of a car: its side in its base colour on a dark ground, within rows 0.3
// to 0.7 of the picture, the band the selection shows.
void PaintPicture(Canvas& c, int car) {
  for (int y = 0; y < c.size; ++y) {
    const uint8_t g = uint8_t(20 + 30 * y / c.size);
    for (int x = 0; x < c.size; ++x) c.Put(x, y, {g, g, uint8_t(g + 6)});
  }
  const Rgb base = BaseColour(car), dark{25, 25, 30}, glass{120, 150, 170}, tyre{12, 12, 12}, hub{170, 170, 175};
  c.Fill(0.12f, 0.48f, 0.88f, 0.6f, base);
  c.Fill(0.3f, 0.38f, 0.66f, 0.48f, base);
  c.Fill(0.33f, 0.4f, 0.47f, 0.47f, glass);
  c.Fill(0.49f, 0.4f, 0.63f, 0.47f, glass);
  c.Fill(0.12f, 0.56f, 0.88f, 0.58f, dark);
  for (float u : {0.27f, 0.73f}) {
    c.Disc(u, 0.6f, 0.075f, tyre);
    c.Disc(u, 0.6f, 0.035f, hub);
  }
}

bool Save(Context& ctx, const std::string& file, const Canvas& c, std::string* error) {
  std::vector<uint8_t> jpeg;
  if (!platform::EncodeJpeg(c.px.data(), c.size, c.size, 90, &jpeg)) {
    *error = "could not encode " + file;
    return false;
  }
  return WriteFileAtomic(ctx.Path(file), jpeg.data(), jpeg.size(), error);
}

// The options screen's background: a light grey-blue wash, so that the rows' dark labels and its light
// buttons both read on it.
void PaintOptionsBackground(Canvas& c) {
  for (int y = 0; y < c.size; ++y) {
    const float t = float(y) / float(c.size - 1);
    for (int x = 0; x < c.size; ++x) {
      const float u = float(x) / float(c.size - 1);
      const int v = int(168.0f - 40.0f * t - 12.0f * u);
      c.Put(x, y, {uint8_t(v), uint8_t(v + 6), uint8_t(v + 14)});
    }
  }
}

bool WriteSkins(Context& ctx, std::string* error) {
  int carSize = ctx.small ? 64 : 1024, helmetSize = ctx.small ? 64 : 256;
  for (int d = 0; d < 3; ++d) {
    Canvas helmet(helmetSize);
    PaintHelmet(helmet, d);
    if (!Save(ctx, std::string("data/skins/") + kHelmetCode + "_" + kHelmetDesigns[d] + ".jpg", helmet, error))
      return false;
  }
  struct Variant {
    const char* suffix;
    Scheme scheme;
  } variants[] = {{"DEFAULT", Scheme::Default}, {"BLUE", Scheme::Blue}, {"SPLIT", Scheme::Split}, {"RETRO", Scheme::Retro}};
  for (int car = 0; car < kCarCount; ++car) {
    for (const Variant& v : variants) {
      if (ctx.small && v.scheme != Scheme::Default) continue;
      Canvas c(carSize);
      PaintCar(c, car, v.scheme);
      if (!Save(ctx, std::string("data/skins/") + g_cars[car].code + "_" + v.suffix + ".jpg", c, error)) return false;
    }
    Canvas picture(ctx.small ? 64 : 256);
    PaintPicture(picture, car);
    if (!Save(ctx, std::string("data/pic/x_") + g_cars[car].code + ".jpg", picture, error)) return false;
  }
  Canvas background(ctx.small ? 64 : 256);
  PaintOptionsBackground(background);
  // The online menus share the options pages' background.
  return Save(ctx, "data/pic/bkg_options.jpg", background, error) &&
         Save(ctx, "data/pic/bkg_multi.jpg", background, error);
}

// Every skin decodes again to its full size.
bool CheckSkins(Context& ctx, std::string* error) {
  for (int car = -1; car < kCarCount; ++car) {
    std::string name = car < 0 ? std::string(kHelmetCode) + "_DEFAULT" : std::string(g_cars[car].code) + "_DEFAULT";
    std::string path = ctx.Path("data/skins/" + name + ".jpg");
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
      *error = "missing " + path;
      return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    std::string why;
    if (!platform::DecodeJpeg(bytes.data(), bytes.size(), &w, &h, &rgba, &why) || w != h || w < 64) {
      *error = path + ": " + why;
      return false;
    }
  }
  return true;
}
}  // namespace

KVZ_MKDATA_FAMILY("skins", 20, WriteSkins, CheckSkins);
}  // namespace kvz::mkdata
