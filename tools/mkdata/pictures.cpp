// Common effect pictures of data/pic: headerless ".raw" squares (r, g, b colour files and one-byte
// alpha files beside them), drawn procedurally.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "render/texture.h"
#include "tools/mkdata/mkdata.h"

namespace kvz::mkdata {
namespace {

struct Picture {
  int size;
  std::vector<uint8_t> rgb, alpha;
  bool coloured = false;  // an alpha picture without colours is white and needs no colour file
  explicit Picture(int n) : size(n), rgb(size_t(n) * n * 3, 255), alpha(size_t(n) * n, 0) {}
  void Colour(int x, int y, int r, int g, int b) {
    coloured = true;
    uint8_t* p = &rgb[(size_t(y) * size + x) * 3];
    p[0] = uint8_t(std::clamp(r, 0, 255));
    p[1] = uint8_t(std::clamp(g, 0, 255));
    p[2] = uint8_t(std::clamp(b, 0, 255));
  }
  void Alpha(int x, int y, float a) {
    alpha[size_t(y) * size + x] = uint8_t(std::clamp(a, 0.0f, 1.0f) * 255.0f + 0.5f);
  }
  // Centre-relative coordinates -1..1 of a pixel.
  float U(int x) const { return (float(x) + 0.5f) / float(size) * 2.0f - 1.0f; }
};

// A 5 x 7 pixel font for the few words the pictures carry.
const char* Glyph(char c) {
  switch (c) {
    case 'A': return "01110100011000111111100011000110001";
    case 'B': return "11110100011000111110100011000111110";
    case 'D': return "11110100011000110001100011000111110";
    case 'E': return "11111100001000011110100001000011111";
    case 'I': return "01110001000010000100001000010001110";
    case 'K': return "10001100101010011000101001001010001";
    case 'L': return "10000100001000010000100001000011111";
    case 'N': return "10001110011010110011100011000110001";
    case 'O': return "01110100011000110001100011000101110";
    case 'R': return "11110100011000111110101001001010001";
    case 'S': return "01111100001000001110000010000111110";
    case 'T': return "11111001000010000100001000010000100";
    case 'U': return "10001100011000110001100011000101110";
    case 'V': return "10001100011000110001100010101000100";
    case 'Z': return "11111000010001000100010001000011111";
    default: return nullptr;
  }
}

// Writes text in cells of cell pixels from (x0, y0); with outline, a ring of half alpha around it.
void Text(Picture& p, const char* text, int x0, int y0, int cell, bool outline) {
  for (int i = 0; text[i]; ++i) {
    const char* g = Glyph(text[i]);
    if (!g) continue;
    for (int gy = 0; gy < 7; ++gy) {
      for (int gx = 0; gx < 5; ++gx) {
        if (g[gy * 5 + gx] != '1') continue;
        const int ring = outline ? cell / 3 : 0;
        for (int y = -ring; y < cell + ring; ++y) {
          for (int x = -ring; x < cell + ring; ++x) {
            const int px = x0 + (i * 6 + gx) * cell + x, py = y0 + gy * cell + y;
            if (px < 0 || py < 0 || px >= p.size || py >= p.size) continue;
            const bool core = x >= 0 && y >= 0 && x < cell && y < cell;
            uint8_t& a = p.alpha[size_t(py) * p.size + px];
            a = std::max<uint8_t>(a, core ? 255 : 128);
            if (core) p.Colour(px, py, 255, 255, 255);
            else if (a < 255) p.Colour(px, py, 20, 20, 20);
          }
        }
      }
    }
  }
}

// A soft round spot: 1 in the middle, falling to 0 at the radius.
void Spot(Picture& p, float radius, float hardness) {
  for (int y = 0; y < p.size; ++y) {
    for (int x = 0; x < p.size; ++x) {
      const float d = std::sqrt(p.U(x) * p.U(x) + p.U(y) * p.U(y)) / radius;
      p.Alpha(x, y, std::pow(std::max(0.0f, 1.0f - d), hardness));
    }
  }
}

// Smooth value noise on a wrapping lattice of cells x cells, 0..1, so that the texture tiles.
struct TileNoise {
  int cells;
  std::vector<float> v;
  TileNoise(int n, Rng& rng) : cells(n), v(size_t(n) * n) {
    for (float& x : v) x = rng.Unit();
  }
  float At(float u, float w) const {  // u, w in 0..1
    const float fx = u * float(cells), fy = w * float(cells);
    const int x0 = int(fx), y0 = int(fy);
    const float tx = fx - float(x0), ty = fy - float(y0);
    auto g = [&](int x, int y) { return v[size_t((y % cells) * cells + x % cells)]; };
    const float sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    const float a = g(x0, y0) + (g(x0 + 1, y0) - g(x0, y0)) * sx;
    const float b = g(x0, y0 + 1) + (g(x0 + 1, y0 + 1) - g(x0, y0 + 1)) * sx;
    return a + (b - a) * sy;
  }
};

// The track's surface textures (tiling squares) and the light schemes' sky pictures: polar images with
// the zenith in the centre and the horizon on the circle half the picture wide, each with a smaller
// environment picture beside it.
void AddTrackPictures(std::vector<std::pair<std::string, Picture>>& out, uint32_t seed, bool small) {
  Rng rng(seed ^ 0x7472u);
  auto S = [small](int n) { return small ? 16 : n; };
  const struct {
    const char* name;
    int r, g, b;     // mean colour
    float grain;     // per-pixel spread
    float blotches;  // spread of the large-scale noise
    int stripes;     // 0 none, else the number of bands across (kerb, tyre wall)
  } surfaces[] = {
      {"DOASPH", 150, 150, 152, 30.0f, 16.0f, 0}, {"PITASPH", 165, 165, 168, 24.0f, 12.0f, 0},
      {"KERBRW", 0, 0, 0, 10.0f, 6.0f, 4},        {"GRASS", 120, 190, 90, 40.0f, 30.0f, 0},
      {"GRAVEL", 200, 190, 165, 60.0f, 10.0f, 0}, {"DIRT", 170, 130, 95, 30.0f, 28.0f, 0},
      {"CONCRETE", 200, 200, 196, 14.0f, 10.0f, 0}, {"TYREWALL", 0, 0, 0, 12.0f, 4.0f, 8},
      {"SHED", 215, 215, 210, 10.0f, 8.0f, 0},    {"GANTRY", 190, 190, 195, 10.0f, 6.0f, 0},
      {"CHALK", 245, 245, 245, 8.0f, 4.0f, 0},    {"PITMERGE", 225, 225, 215, 12.0f, 6.0f, 0},
  };
  for (const auto& s : surfaces) {
    Picture p(S(256));
    const TileNoise big(8, rng);
    for (int y = 0; y < p.size; ++y) {
      for (int x = 0; x < p.size; ++x) {
        const float n = (big.At(float(x) / float(p.size), float(y) / float(p.size)) - 0.5f) * s.blotches +
                        (rng.Unit() - 0.5f) * s.grain;
        int r = s.r, g = s.g, b = s.b;
        if (s.stripes) {
          const bool odd = (y * s.stripes / p.size) % 2;
          const bool kerb = s.stripes == 4;
          r = odd ? (kerb ? 230 : 40) : (kerb ? 220 : 60);
          g = odd ? (kerb ? 230 : 40) : (kerb ? 40 : 60);
          b = odd ? (kerb ? 230 : 44) : (kerb ? 35 : 64);
        }
        p.Colour(x, y, r + int(n), g + int(n), b + int(n));
      }
    }
    p.alpha.clear();
    out.emplace_back(s.name, p);
  }
  {
    Picture p(S(64));  // a painted line: solid across the middle, ragged edges cut by the alpha test
    for (int y = 0; y < p.size; ++y) {
      for (int x = 0; x < p.size; ++x) {
        const float edge = std::fabs(p.U(x)) + (rng.Unit() - 0.5f) * 0.15f;
        p.Alpha(x, y, edge < 0.8f ? 1.0f : 0.0f);
        const int g = 235 + int((rng.Unit() - 0.5f) * 16.0f);
        p.Colour(x, y, g, g, g);
      }
    }
    out.emplace_back("LINEATEST", p);
  }
  const struct {
    int zenith[3], horizon[3], glow[3];
    float sunHeading, sunElevation, cloud;
  } skies[] = {
      {{60, 110, 200}, {170, 200, 230}, {255, 250, 235}, 2.4f, 0.95f, 0.15f},
      {{110, 130, 160}, {190, 195, 200}, {250, 240, 220}, 3.4f, 0.60f, 0.6f},
      {{70, 70, 120}, {240, 150, 90}, {255, 190, 120}, 4.5f, 0.12f, 0.45f},
  };
  for (int i = 0; i < 3; ++i) {
    const auto& k = skies[i];
    const TileNoise clouds(16, rng);
    for (int env = 0; env < 2; ++env) {
      Picture p(S(env ? 256 : 512));
      // Where the sun stands on the picture: its heading around the centre, its height toward it.
      const float sr = (1.0f - k.sunElevation / 1.5707964f) * 0.5f;
      const float sx = -std::sin(k.sunHeading) * sr, sy = std::cos(k.sunHeading) * sr;
      for (int y = 0; y < p.size; ++y) {
        for (int x = 0; x < p.size; ++x) {
          const float u = p.U(x) * 0.5f, w = p.U(y) * 0.5f;
          const float r = std::min(std::sqrt(u * u + w * w) / 0.5f, 1.0f);  // 0 zenith, 1 horizon
          const float h = r * r;
          float c[3];
          for (int j = 0; j < 3; ++j) c[j] = float(k.zenith[j]) + float(k.horizon[j] - k.zenith[j]) * h;
          const float d = std::sqrt((u - sx) * (u - sx) + (w - sy) * (w - sy));
          const float glow = std::exp(-d * 9.0f);
          const float cl =
              std::clamp((clouds.At(float(x) / float(p.size), float(y) / float(p.size)) - 1.0f + k.cloud) * 2.5f, 0.0f, 1.0f);
          for (int j = 0; j < 3; ++j) {
            c[j] += (float(k.glow[j]) - c[j]) * glow;
            c[j] += (225.0f - c[j]) * cl * 0.7f;
          }
          p.Colour(x, y, int(c[0]), int(c[1]), int(c[2]));
        }
      }
      p.alpha.clear();
      out.emplace_back("DOSKY" + std::to_string(i) + (env ? "_E" : ""), p);
    }
  }
  {
    Picture p(S(128));  // the circuit's flag: three bands across, a chequered strip at the free end
    for (int y = 0; y < p.size; ++y) {
      for (int x = 0; x < p.size; ++x) {
        const int band = y * 3 / p.size;
        int r = band == 0 ? 30 : (band == 1 ? 235 : 200), g = band == 0 ? 70 : (band == 1 ? 235 : 40);
        int b = band == 0 ? 160 : (band == 1 ? 230 : 40);
        if (x * 8 / p.size == 7) r = g = b = ((x * 32 / p.size) + (y * 16 / p.size)) % 2 ? 240 : 20;
        p.Colour(x, y, r, g, b);
      }
    }
    p.alpha.clear();
    out.emplace_back("DOFLAG", p);
  }
  // The night sky: dark blue to a faint horizon, without clouds (drawn from no generator, so the
  // pictures above keep theirs).
  for (int env = 0; env < 2; ++env) {
    Picture p(S(env ? 256 : 512));
    for (int y = 0; y < p.size; ++y)
      for (int x = 0; x < p.size; ++x) {
        const float u = p.U(x) * 0.5f, w = p.U(y) * 0.5f;
        const float r = std::min(std::sqrt(u * u + w * w) / 0.5f, 1.0f);
        const float h = r * r;
        p.Colour(x, y, int(8.0f + 22.0f * h), int(10.0f + 25.0f * h), int(25.0f + 35.0f * h));
      }
    p.alpha.clear();
    out.emplace_back(std::string("DOSKY3") + (env ? "_E" : ""), p);
  }
}

std::vector<std::pair<std::string, Picture>> MakePictures(uint32_t seed, bool small) {
  std::vector<std::pair<std::string, Picture>> out;
  Rng rng(seed);
  // The small data set has every picture, at 16 pixels.
  auto S = [small](int n) { return small ? 16 : n; };
  for (int k = 0; k < 4; ++k) {
    Picture p(S(128));
    // Leaf clusters: scattered ovals in several greens, cut out by alpha test.
    for (int n = 0; n < 40 + 10 * k; ++n) {
      const float cx = rng.Unit() * 1.6f - 0.8f, cy = rng.Unit() * 1.6f - 0.8f, r = 0.08f + rng.Unit() * 0.1f;
      const int g = 90 + int(rng.Unit() * 80.0f), rr = 30 + int(rng.Unit() * 40.0f);
      for (int y = 0; y < p.size; ++y) {
        for (int x = 0; x < p.size; ++x) {
          const float du = (p.U(x) - cx) / r, dv = (p.U(y) - cy) / (r * 0.6f);
          if (du * du + dv * dv > 1.0f) continue;
          p.Alpha(x, y, 1.0f);
          p.Colour(x, y, rr, g, 20 + k * 5);
        }
      }
    }
    out.emplace_back("LEAF" + std::to_string(k) + "ATEST", p);
  }
  {
    Picture p(S(64));  // a soft grainy band across the middle
    for (int y = 0; y < p.size; ++y) {
      for (int x = 0; x < p.size; ++x) p.Alpha(x, y, (1.0f - std::fabs(p.U(x))) * (0.6f + 0.4f * rng.Unit()));
    }
    out.emplace_back("RACELINEALPHA", p);
  }
  for (int drilled = 0; drilled < 2; ++drilled) {
    Picture p(S(256));
    for (int y = 0; y < p.size; ++y) {
      for (int x = 0; x < p.size; ++x) {
        const float r = std::sqrt(p.U(x) * p.U(x) + p.U(y) * p.U(y));
        const bool disc = r < 0.98f && r > 0.35f;
        bool hole = false;
        if (drilled && r > 0.5f && r < 0.9f) {
          const float a = std::atan2(p.U(y), p.U(x)) * 12.0f / 3.14159265f;
          const float fa = a - std::round(a), fr = (r - 0.7f) * 10.0f;
          hole = fa * fa * 4.0f + fr * fr * 0.25f < 0.09f;
        }
        p.Alpha(x, y, disc && !hole ? 1.0f : 0.0f);
        const int grey = 150 + int(40.0f * std::sin(r * 90.0f));
        p.Colour(x, y, grey, grey, grey + 5);
      }
    }
    out.emplace_back(drilled ? "DISCDRILLALP24" : "DISCSOLIDALP24", p);
  }
  {
    Picture p(S(512));  // tread blocks on the left half, the sidewall on the right
    for (int y = 0; y < p.size; ++y) {
      for (int x = 0; x < p.size; ++x) {
        int g = 28;
        if (x < 256) g += ((x / 32 + y / 24) % 2) ? 10 : 0;
        else g += int(6.0f * std::sin(float(y) * 0.3f));
        p.Colour(x, y, g, g, g);
      }
    }
    p.alpha.clear();
    out.emplace_back("TYRE", p);
  }
  {
    // Sixteen rows of sidewall lettering, a row per logo number; each runs twice round the tyre.
    Picture p(S(512));
    static const char* const kLogos[4] = {"ROAD RADIAL  TUBELESS  ", "RACING SLICK  SOFT     ", "SPORT RADIAL  KVZ      ",
                                          "TOURING  ALL SEASON    "};
    const int row = p.size / 16, cell = std::max(1, row / 10);
    for (int r = 0; r < 16; ++r)
      for (int half = 0; half < 2; ++half)
        Text(p, kLogos[r % 4], half * p.size / 2 + cell * 2, r * row + (row - 7 * cell) / 2, cell, false);
    out.emplace_back("LOGOALPHA", p);
  }
  const struct {
    const char* name;
    int size;
    float radius, hardness;
  } spots[] = {{"DUSTALPHA", 64, 1.0f, 1.5f},
               {"NDLCTRALPHA", 64, 0.9f, 0.2f},
               {"STARTALPHA", 64, 0.95f, 0.3f},
               {"LIGHTALPHA", 128, 1.0f, 2.5f}};
  for (const auto& s : spots) {
    Picture p(S(s.size));
    Spot(p, s.radius, s.hardness);
    out.emplace_back(s.name, p);
  }
  {
    Picture p(S(256));  // 4 x 4 cells: plain, chequered and striped flags
    for (int y = 0; y < p.size; ++y) {
      for (int x = 0; x < p.size; ++x) {
        const int cell = (y / 64) * 4 + x / 64, cx = x % 64, cy = y % 64;
        const bool inside = cx > 2 && cx < 61 && cy > 8 && cy < 55;
        bool on = true;
        if (cell % 3 == 1) on = ((cx / 8) + (cy / 8)) % 2 == 0;
        if (cell % 3 == 2) on = (cy / 6) % 2 == 0;
        p.Alpha(x, y, inside ? (on ? 1.0f : 0.5f) : 0.0f);
      }
    }
    out.emplace_back("KVZFLAGSALPHA", p);
  }
  for (int button = 0; button < 2; ++button) {
    const int n = button ? 32 : 64;
    Picture p(S(n));  // a rounded button
    for (int y = 0; y < p.size; ++y) {
      for (int x = 0; x < p.size; ++x) {
        const float dx = std::max(0.0f, std::fabs(p.U(x)) - 0.7f), dy = std::max(0.0f, std::fabs(p.U(y)) - 0.7f);
        p.Alpha(x, y, std::clamp((0.28f - std::sqrt(dx * dx + dy * dy)) * float(p.size) * 0.5f, 0.0f, 1.0f));
      }
    }
    out.emplace_back(button ? "SMLBALPHA" : "BUTTALPHA", p);
  }
  {
    // The program's name in outlined letters in the top part; big enough to read in the small set too.
    Picture p(small ? 256 : 1024);
    const int unit = p.size / 256;
    Text(p, "VANTOR", 10 * unit, 15 * unit, 6 * unit + (small ? 0 : 2), true);
    out.emplace_back("NTolvaneALP24", p);
  }
  {
    Picture p(S(256));  // a five-spoke rim
    for (int y = 0; y < p.size; ++y) {
      for (int x = 0; x < p.size; ++x) {
        const float r = std::sqrt(p.U(x) * p.U(x) + p.U(y) * p.U(y));
        const float a = std::atan2(p.U(y), p.U(x)) * 5.0f / 6.2831853f;
        const bool spoke = std::fabs(a - std::round(a)) < 0.12f;
        const int g = r > 0.85f ? 200 : (r < 0.2f || spoke) ? 170 : 40;
        p.Colour(x, y, g, g, g + 8);
      }
    }
    p.alpha.clear();
    out.emplace_back("WHEEL", p);
  }
  AddTrackPictures(out, seed, small);
  {
    Picture p(S(32));  // plain white: lamps and trim take their part colours
    p.alpha.clear();
    out.emplace_back("CARPARTS", p);
  }
  return out;
}

// The colour file of an alpha picture drops the nine-character kind ending.
std::string ColourName(const std::string& name) {
  return RawAlphaKind((name + ".raw").c_str()) ? name.substr(0, name.size() - 5) : name;
}

bool WritePictures(Context& ctx, std::string* error) {
  for (auto& [name, p] : MakePictures(ctx.seed, ctx.small)) {
    const bool alpha = !p.alpha.empty();
    if (alpha && !WriteFileAtomic(ctx.Path("data/pic/" + name + ".raw"), p.alpha.data(), p.alpha.size(), error)) {
      return false;
    }
    if ((!alpha || p.coloured) &&
        !WriteFileAtomic(ctx.Path("data/pic/" + ColourName(name) + ".raw"), p.rgb.data(), p.rgb.size(), error)) {
      return false;
    }
  }
  return true;
}

// Every file has the size of a square the texture loader takes.
bool CheckPictures(Context& ctx, std::string* error) {
  for (auto& [name, p] : MakePictures(ctx.seed, ctx.small)) {
    const bool alpha = !p.alpha.empty();
    for (int file = alpha ? 0 : 1; file < ((!alpha || p.coloured) ? 2 : 1); ++file) {
      const std::string path = ctx.Path("data/pic/" + (file == 0 ? name : ColourName(name)) + ".raw");
      FILE* f = std::fopen(path.c_str(), "rb");
      if (!f) {
        *error = "missing " + path;
        return false;
      }
      std::fseek(f, 0, SEEK_END);
      const long bytes = std::ftell(f);
      std::fclose(f);
      if (RawPictureSize(bytes, file == 0) != p.size) {
        *error = "not a picture the loader takes: " + path;
        return false;
      }
    }
  }
  return true;
}

}  // namespace

KVZ_MKDATA_FAMILY("pictures", 30, WritePictures, CheckPictures);

}  // namespace kvz::mkdata
