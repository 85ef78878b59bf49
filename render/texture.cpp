/*
 * Keeps a table of named texture records and fills them with device images made from raw, JPEG or
 * DDS data. A request by name passes through ResolveTexturePath to LoadTextureFile, which first
 * sets up the record with CreateNamedTexture and then decodes, converts and reduces the pixels.
 * Settings and the failure state travel through the shared g_textureLoader. BindTexture remembers
 * the handle on each stage, so an image has to be unbound before it is released. Records keep
 * their address while their images are replaced, because others hold pointers to them.
 */
#include "render/texture.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "core/fileutil.h"
#include "core/config.h"
#include "core/log.h"
#include "core/textutil.h"
#include "platform/gl_dxt.h"
#include "platform/jpeg.h"
#include "render/dds.h"
#include "render/render_state.h"

namespace kvz {
namespace {

// Names that differ only in case compare as equal, so "Road" and "ROAD" share one record.
struct NoCase {
  bool operator()(const std::string& a, const std::string& b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};

// The set owns its records; DeleteTexture is where an entry and its record go together.
std::map<std::string, Texture*, NoCase> g_set;
Texture* g_placeholder = nullptr;
// The handle last set on each stage. A stale value would make BindTexture skip a needed call if
// the same handle number came back for a new image.
gl::Handle g_bound[gl::kStageCount] = {};
gl::Handle g_readback[2] = {};
uint16_t g_skinId = 0;

constexpr size_t kPathField = 64;
constexpr size_t kSkinNameMax = 31;

bool Contains(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }

// 2 x 2 reduction in place, d to d / 2, by alpha kind.
void Reduce(std::vector<uint8_t>& px, int d, int kind) {
  // Expects a square, tightly packed picture. At side 1 the pixels stay as they are.
  const int h = d / 2;
  if (h < 1) return;
  std::vector<uint8_t> out(static_cast<size_t>(h) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < h; ++x) {
      const uint8_t* p[4] = {&px[((2 * y) * d + 2 * x) * 4], &px[((2 * y) * d + 2 * x + 1) * 4],
                             &px[((2 * y + 1) * d + 2 * x) * 4], &px[((2 * y + 1) * d + 2 * x + 1) * 4]};
      uint8_t* o = &out[(static_cast<size_t>(y) * h + x) * 4];
      const int asum = p[0][3] + p[1][3] + p[2][3] + p[3][3];
      if (kind == 0) {
        for (int c = 0; c < 3; ++c) o[c] = static_cast<uint8_t>((p[0][c] + p[1][c] + p[2][c] + p[3][c]) >> 2);
        o[3] = 0;
      } else if (kind == 32) {
        // For kind 32 the colour carries no information, as it is written out white, so one source
        // pixel is enough and just the alpha is averaged.
        for (int c = 0; c < 3; ++c) o[c] = p[0][c];
        o[3] = static_cast<uint8_t>(asum >> 2);
      } else {
        o[3] = static_cast<uint8_t>(asum >> 2);
        for (int c = 0; c < 3; ++c) {
          // With no alpha at all the weighted mean would divide by zero, so the plain mean is
          // taken.
          if (asum == 0) {
            o[c] = static_cast<uint8_t>((p[0][c] + p[1][c] + p[2][c] + p[3][c]) >> 2);
          } else {
            // Weighting by alpha keeps the colour of transparent pixels from bleeding in: one
            // opaque pixel with red 200 beside three transparent ones gives 200, whatever red
            // those hold.
            const int s = p[0][c] * p[0][3] + p[1][c] * p[1][3] + p[2][c] * p[2][3] + p[3][c] * p[3][3];
            o[c] = static_cast<uint8_t>(s / asum);
          }
        }
      }
    }
  }
  px.swap(out);
}

// Box reduction of any size for generated mip chains (plain mean of every channel).
std::vector<uint8_t> HalvePixels(const std::vector<uint8_t>& px, int w, int h, int* nw, int* nh) {
  *nw = std::max(1, w / 2);
  *nh = std::max(1, h / 2);
  std::vector<uint8_t> out(static_cast<size_t>(*nw) * *nh * 4);
  for (int y = 0; y < *nh; ++y) {
    for (int x = 0; x < *nw; ++x) {
      // The clamp reads the same row or column twice when a side is already 1, so a 4 x 1 level
      // reduces to 2 x 1. With an odd side the last column or row is left out: width 5 uses
      // columns 0 to 3.
      const int x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
      const int y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
      for (int c = 0; c < 4; ++c) {
        const int s = px[(y0 * w + x0) * 4 + c] + px[(y0 * w + x1) * 4 + c] + px[(y1 * w + x0) * 4 + c] +
                      px[(y1 * w + x1) * 4 + c];
        // Adding 2 rounds to nearest: a sum of 7 gives 2, where Reduce would cut it to 1.
        out[(static_cast<size_t>(y) * *nw + x) * 4 + c] = static_cast<uint8_t>((s + 2) >> 2);
      }
    }
  }
  return out;
}

// One level of r, g, b, a pixels in an uncompressed format's own layout, into out (bytes of the level).
void ConvertPixelsInto(const uint8_t* rgba, int w, int h, uint32_t format, uint8_t* out) {
  // The caller provides w * h * PixelBytes(format) bytes in out. Block formats must not come here,
  // as the default case would write four bytes per pixel.
  const size_t n = static_cast<size_t>(w) * h;
  auto put16 = [&](size_t i, uint32_t v) {
    out[i * 2] = static_cast<uint8_t>(v);
    out[i * 2 + 1] = static_cast<uint8_t>(v >> 8);
  };
  switch (format) {
    case gl::kFmtL8:
      for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = rgba + i * 4;
        // The weights add up to 256, so white stays 255 after the shift.
        out[i] = static_cast<uint8_t>((p[0] * 77 + p[1] * 150 + p[2] * 29) >> 8);
      }
      return;
    case gl::kFmtR5G6B5:
    case gl::kFmtA1R5G5B5:
    case gl::kFmtX1R5G5B5:
    case gl::kFmtA4R4G4B4:
      for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = rgba + i * 4;
        uint32_t v;
        if (format == gl::kFmtR5G6B5) {
          // Low bits are dropped, not rounded: 255, 128, 0 becomes 31, 32, 0, which packs to
          // 0xFC00.
          v = ((p[0] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[2] >> 3);
        } else if (format == gl::kFmtA4R4G4B4) {
          v = ((p[3] >> 4) << 12) | ((p[0] >> 4) << 8) | ((p[1] >> 4) << 4) | (p[2] >> 4);
        } else {
          // Alpha keeps its top bit, so values from 128 up count as opaque.
          v = ((p[3] >> 7) << 15) | ((p[0] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[2] >> 3);
        }
        put16(i, v);
      }
      return;
    default: {  // A8R8G8B8, X8R8G8B8: bytes blue, green, red, alpha
      // Whole pixels with red and blue swapped, a form the compiler makes into vector code.
      const uint32_t opaque = format == gl::kFmtX8R8G8B8 ? 0xFF000000u : 0u;
      for (size_t i = 0; i < n; ++i) {
        uint32_t v;
        std::memcpy(&v, rgba + i * 4, 4);
        // On a little-endian machine bytes 11 22 33 44 load as 0x44332211 and become 0x44112233,
        // stored as 33 22 11 44. For X8R8G8B8 the unused alpha byte is forced to 255.
        v = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16) | opaque;
        std::memcpy(out + i * 4, &v, 4);
      }
      return;
    }
  }
}

bool IsBlockFormat(uint32_t format) { return format == gl::kFmtDXT1 || format == gl::kFmtDXT3; }

int PixelBytes(uint32_t format) {
  if (format == gl::kFmtL8) return 1;
  if (format == gl::kFmtR5G6B5 || format == gl::kFmtA1R5G5B5 || format == gl::kFmtX1R5G5B5 ||
      format == gl::kFmtA4R4G4B4)
    return 2;
  // Every other format counts as four bytes, so ask IsBlockFormat first: a block format has no
  // whole number of bytes per pixel to return.
  return 4;
}

// One level of r, g, b, a pixels in a format's own layout.
std::vector<uint8_t> ConvertPixels(const uint8_t* rgba, int w, int h, uint32_t format) {
  if (IsBlockFormat(format)) return gl::EncodeDxt(format == gl::kFmtDXT3, rgba, w, h);
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * PixelBytes(format));
  ConvertPixelsInto(rgba, w, h, format, out.data());
  return out;
}

bool WriteLevel(gl::Handle tex, int level, const std::vector<uint8_t>& bytes) {
  int pitch = 0;
  void* p = gl::LockTextureLevel(tex, level, &pitch, 0);
  if (!p) return false;
  gl::SurfaceDesc desc;
  gl::GetLevelDesc(tex, level, &desc);
  // The copy is one run that ignores the pitch, so bytes must have the level's own row layout. The
  // smaller of the two sizes bounds it, which keeps it inside both buffers.
  std::memcpy(p, bytes.data(), std::min<size_t>(bytes.size(), desc.size));
  gl::UnlockTextureLevel(tex, level);
  return true;
}

// A level of r, g, b, a pixels converted straight into the locked level (no copy in between).
bool WriteLevelPixels(gl::Handle tex, int level, const uint8_t* rgba, int w, int h, uint32_t format) {
  if (IsBlockFormat(format)) return WriteLevel(tex, level, ConvertPixels(rgba, w, h, format));
  gl::SurfaceDesc desc;
  // Direct conversion needs the level to have exactly the expected size. Anything else goes
  // through a temporary buffer and the bounded copy of WriteLevel.
  if (!gl::GetLevelDesc(tex, level, &desc) || desc.width != w || desc.height != h ||
      desc.size != static_cast<uint32_t>(w) * h * PixelBytes(format))
    return WriteLevel(tex, level, ConvertPixels(rgba, w, h, format));
  auto* p = static_cast<uint8_t*>(gl::LockTextureLevel(tex, level, nullptr, 0));
  if (!p) return false;
  ConvertPixelsInto(rgba, w, h, format, p);
  gl::UnlockTextureLevel(tex, level);
  return true;
}

int FullChainLevels(int w, int h) {
  int n = 1;
  while (w > 1 || h > 1) w = std::max(1, w / 2), h = std::max(1, h / 2), ++n;
  // An 8 x 2 picture goes through 4 x 1, 2 x 1 and 1 x 1, which makes four levels.
  return n;
}

// A texture from a decoded DDS image, startWidth 0 = the file's size. Levels: 0 as the file has
// them, -1 a full chain, else that many. The file's own levels are kept when the format matches;
// levels the file lacks are made from its smallest one.
gl::Handle CreateTextureFromDds(const DdsImage& img, int startWidth, int levels, uint32_t format) {
  int start = 0;
  // Skips file levels wider than startWidth: a 256 wide file with a chain and startWidth 128
  // begins at level 1. A file with a single level stays at level 0 and is reduced further down.
  while (startWidth > 0 && std::max(1, img.width >> start) > startWidth &&
         start + 1 < static_cast<int>(img.levels.size())) {
    ++start;
  }
  const int w = std::max(1, img.width >> start), h = std::max(1, img.height >> start);
  const int available = static_cast<int>(img.levels.size()) - start;
  const bool reachable = startWidth == 0 || w <= startWidth;
  const int want = levels == 0 ? available : (levels < 0 ? FullChainLevels(w, h) : levels);
  if (format == img.format && reachable) {
    gl::Handle t = gl::CreateTexture(w, h, want, 0, format, gl::kPoolManaged);
    if (!t) return 0;
    const int count = gl::GetLevelCount(t);
    // The count comes from the texture itself, since it may differ from the number asked for.
    const int copied = std::min(count, available);
    for (int l = 0; l < copied; ++l) WriteLevel(t, l, img.levels[static_cast<size_t>(start + l)]);
    if (copied < count) {
      std::vector<uint8_t> rgba;
      // The smallest copied level is decoded once and halved for each missing one. A 64 wide file
      // with one level and a full chain asked for yields six more, down to 1 x 1.
      if (!DdsLevelToRgba(img, start + copied - 1, &rgba)) {
        gl::ReleaseTexture(t);
        return 0;
      }
      int lw = std::max(1, w >> (copied - 1)), lh = std::max(1, h >> (copied - 1));
      for (int l = copied; l < count; ++l) {
        int nw, nh;
        rgba = HalvePixels(rgba, lw, lh, &nw, &nh);
        lw = nw, lh = nh;
        WriteLevel(t, l, ConvertPixels(rgba.data(), lw, lh, format));
      }
    }
    return t;
  }
  // Either the format differs or no stored level is small enough, so the pixels are decoded,
  // halved to startWidth and encoded anew.
  std::vector<uint8_t> rgba;
  if (!DdsLevelToRgba(img, start, &rgba)) return 0;
  int cw = w, ch = h;
  while (startWidth > 0 && cw > startWidth) {
    int nw, nh;
    rgba = HalvePixels(rgba, cw, ch, &nw, &nh);
    cw = nw;
    ch = nh;
  }
  // A full chain is -1 in this function but 0 for CreateTextureFromPixels, hence the change of
  // value.
  return CreateTextureFromPixels(rgba.data(), cw, ch, levels == 0 ? available : (levels < 0 ? 0 : levels), format);
}

Texture* MakePlaceholder() {
  // The placeholder stays out of g_set, so it is neither counted nor visited and FreeAllTextures
  // has to delete it separately.
  auto* t = new Texture;
  return t;
}

void SetPath(Texture* t, const char* path) { CopyText(t->path, path, static_cast<int>(kPathField)); }

// Kind 1 keeps one alpha bit, kind 8 all eight, kinds 4 and 32 four bits; the rest have no alpha
// and take 5-6-5 colour.
uint32_t UncompressedFormat(int kind) {
  switch (kind) {
    case 1: return gl::kFmtA1R5G5B5;
    case 8: return gl::kFmtA8R8G8B8;
    case 4:
    case 32: return gl::kFmtA4R4G4B4;
    default: return gl::kFmtR5G6B5;
  }
}

// "ATEST.raw" at the end of the name, in any case, as the alpha kinds are found.
bool IsAlphaTestName(const char* path) {
  const size_t n = std::strlen(path);
  return n >= 9 && strcasecmp(path + n - 9, "ATEST.raw") == 0;
}

// Mip levels of a ".raw" picture: the loader's count (0 = full chain), one for 24-bit alpha.
int RawLevels(int kind) { return kind == 8 ? 1 : (g_textureLoader.levels > 0 ? g_textureLoader.levels : -1); }

uint32_t CompressedFormat(int kind) { return kind == 8 || kind == 4 ? gl::kFmtDXT3 : gl::kFmtDXT1; }

// Reads the picture of a ".raw" path (alpha file and colour file). -1 on failure, state set.
int ReadRawPicture(const char* path, int kind, std::vector<uint8_t>* px, int* d, Texture* t) {
  TextureLoader& L = g_textureLoader;
  std::vector<uint8_t> colour, alpha;
  bool haveColour = false;
  if (kind != 0) {
    if (!ReadWholeFile(path, alpha)) return -1;
    const std::string p(path);
    // The nine characters of the alpha suffix give way to ".raw": "treeALPHA.raw" takes its colour
    // from "tree.raw". RawAlphaKind gives a nonzero kind just for names that long, so the
    // subtraction cannot wrap.
    const std::string colourPath = p.substr(0, p.size() - 9) + ".raw";
    haveColour = ReadWholeFile(colourPath, colour);
  } else {
    if (!ReadWholeFile(path, colour)) return -1;
    haveColour = true;
  }
  // The side follows from the file size. A 64 x 64 picture has 12288 colour bytes and 4096 alpha
  // bytes, and the test below demands that both files agree on the side.
  const int size = haveColour ? RawPictureSize(static_cast<long>(colour.size()), false)
                              : RawPictureSize(static_cast<long>(alpha.size()), true);
  if (size == 0 || (kind != 0 && alpha.size() != static_cast<size_t>(size) * size)) {
    L.state = 1;
    return -1;
  }
  if (L.rawSizeLimit > 0 && size > L.rawSizeLimit) {
    // State 2 tells a picture that is too large from one with a bad size, which is state 1.
    L.state = 2;
    return -1;
  }
  const size_t n = static_cast<size_t>(size) * size;
  px->resize(n * 4);
  uint8_t* o = px->data();
  uint64_t sum[3] = {};
  // One loop per case, without tests per pixel: the title picture's four megabytes are read at start-up.
  if (haveColour && kind != 32) {
    const uint8_t* c = colour.data();
    for (size_t i = 0; i < n; ++i, o += 4, c += 3) {
      o[0] = c[0];
      o[1] = c[1];
      o[2] = c[2];
      sum[0] += c[0];
      sum[1] += c[1];
      sum[2] += c[2];
    }
  } else {
    // Without a colour file, or for kind 32 even with one, the colour is white and so is the
    // average.
    for (size_t i = 0; i < n; ++i, o += 4) o[0] = o[1] = o[2] = 255;
    sum[0] = sum[1] = sum[2] = 255 * uint64_t(n);
  }
  o = px->data();
  if (kind != 0) {
    for (size_t i = 0; i < n; ++i) o[i * 4 + 3] = alpha[i];
  } else {
    // Pictures without an alpha file carry alpha 0 in memory. That does no harm in a format
    // without alpha, but it must be changed before block compression.
    for (size_t i = 0; i < n; ++i) o[i * 4 + 3] = 0;
  }
  for (int c = 0; c < 3; ++c) t->average[c] = static_cast<uint8_t>(sum[c] / n);
  t->average[3] = 0;
  *d = size;
  return 0;
}

// DDS cache header check for half-size loads: header size 124, width 16..4096 and square.
bool CacheHeaderUsable(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  // Twenty bytes reach the fields tested here: the magic word, header size, flags, height and
  // width, each a little-endian word.
  uint8_t h[20];
  const bool read = std::fread(h, 1, sizeof h, f) == sizeof h;
  std::fclose(f);
  if (!read) return false;
  auto word = [&](int i) { return h[i * 4] | (h[i * 4 + 1] << 8) | (h[i * 4 + 2] << 16) | (static_cast<uint32_t>(h[i * 4 + 3]) << 24); };
  return word(1) == 124 && word(4) >= 16 && word(4) <= 4096 && word(4) == word(3);
}

// A DDS file holds no average colour: its smallest level is one already (the sky light takes it).
void AverageOfSmallestLevel(const DdsImage& image, uint8_t average[3]) {
  std::vector<uint8_t> rgba;
  // If the level cannot be decoded, average keeps what the caller had in it. For a file with one
  // level the mean runs over the whole picture.
  if (image.levels.empty() || !DdsLevelToRgba(image, int(image.levels.size()) - 1, &rgba) || rgba.size() < 4) return;
  uint64_t sum[3] = {};
  const size_t n = rgba.size() / 4;
  for (size_t i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) sum[c] += rgba[i * 4 + size_t(c)];
  for (int c = 0; c < 3; ++c) average[c] = static_cast<uint8_t>(sum[c] / n);
}

gl::Handle LoadDdsFile(const std::string& path, int startWidth, int levels, uint32_t format, uint8_t average[3]) {
  std::vector<uint8_t> data;
  if (!ReadWholeFile(path, data)) return 0;
  DdsImage img;
  if (!ReadDds(data.data(), data.size(), &img, nullptr)) return 0;
  gl::Handle h = CreateTextureFromDds(img, startWidth, levels, format);
  // The average is touched only after the image exists, so a failed cache load leaves the record's
  // value alone.
  if (h) AverageOfSmallestLevel(img, average);
  return h;
}

int LoadRawTexture(const char* name, const char* path, Texture* t) {
  TextureLoader& L = g_textureLoader;
  const int kindFromName = RawAlphaKind(path);
  int kind = kindFromName;
  const bool fromMemory = L.memPictureGiven;
  bool writeCache = false;
  std::string cachePath;
  // The cache serves pictures from files when compression is on. A hit returns early; a miss
  // builds an uncompressed texture first and then writes the cache from the same pixels. Results
  // are 0 for success, -1 for an unusable picture and -4 when no image could be made.
  if (!fromMemory && L.compression) {
    cachePath = std::string("data/dds/") + name + ".dds";
    const uint32_t fmt = g_canUseCompressedTextures ? CompressedFormat(kind) : UncompressedFormat(kind);
    gl::Handle img = 0;
    if (!g_halfTexRes) {
      img = LoadDdsFile(cachePath, 0, RawLevels(kind), fmt, t->average);
    } else if (CacheHeaderUsable(cachePath)) {
      FILE* f = std::fopen(cachePath.c_str(), "rb");
      uint8_t h[24] = {};
      if (f) {
        const size_t got = std::fread(h, 1, sizeof h, f);
        std::fclose(f);
        (void)got;
      }
      const int width = h[16] | (h[17] << 8) | (h[18] << 16) | (h[19] << 24);
      // At half resolution a 256 wide cache file is loaded at 128, while a width of 16 is kept.
      img = LoadDdsFile(cachePath, width <= 16 ? width : width / 2, RawLevels(kind), fmt, t->average);
    }
    if (img) {
      gl::SurfaceDesc desc;
      gl::GetLevelDesc(img, 0, &desc);
      t->image = img;
      t->format = fmt;
      t->width = desc.width;
      t->height = desc.height;
      t->levels = static_cast<uint8_t>(gl::GetLevelCount(img));
      // Names ending in "ATEST.raw" get a threshold of 128, which BindTextureWithAlphaTest later
      // turns into the alpha test.
      if (IsAlphaTestName(path)) t->alphaRef = 128;
      return 0;
    }
    writeCache = true;
  }
  int levels = L.levels;
  // A picture that goes into the cache must not be reduced by the level loop below, since px is
  // compressed afterwards as the top level.
  if (writeCache || kind == 8) levels = 1;
  std::vector<uint8_t> px;
  int d = 0;
  bool noPixels = false;
  if (fromMemory) {
    d = L.memPictureSize;
    // The side must be a power of two up to 4096. The bit test gives 0 for 256 & 255 but 296 for
    // 300 & 299.
    if (d <= 0 || d > 4096 || (d & (d - 1)) != 0) {
      L.state = 1;
      return -1;
    }
    if (L.memPicture) {
      px.assign(L.memPicture, L.memPicture + static_cast<size_t>(d) * d * 4);
    } else {
      // A size without a picture asks for a blank texture, so the steps below follow the
      // dimensions and leave px alone.
      noPixels = true;
    }
  } else if (ReadRawPicture(path, kind, &px, &d, t) != 0) {
    return -1;
  }
  // A picture bound for the cache is not halved here, because the cache keeps the larger size and
  // later loads pick the half themselves.
  if (g_halfTexRes && d > 16 && !(L.compression && !fromMemory)) {
    if (!noPixels) Reduce(px, d, kind);
    d /= 2;
  }
  // The size limit holds for cached pictures too: side 1024 with a limit of 256 is reduced twice.
  while (d > g_textureSizeLimit && d > 1) {
    if (!noPixels) Reduce(px, d, kind);
    d /= 2;
  }
  uint32_t format = L.force32 ? gl::kFmtX8R8G8B8 : UncompressedFormat(kind);
  gl::Handle img = gl::CreateTexture(d, d, levels, 0, format, gl::kPoolManaged);
  // If the 32-bit alpha format is refused, four bits per channel are tried. Changing kind as well
  // keeps the later steps in line with the new format.
  if (!img && kind == 8) {
    kind = 4;
    format = gl::kFmtA4R4G4B4;
    img = gl::CreateTexture(d, d, levels, 0, format, gl::kPoolManaged);
  }
  if (!img) return -4;
  const int count = gl::GetLevelCount(img);
  int ld = d;
  for (int l = 0; l < count; ++l) {
    if (l > 0 && !noPixels) {
      // Each level is made from the one before it, so px shrinks along with ld and the two must
      // change together.
      Reduce(px, ld, kind);
      ld = std::max(1, ld / 2);
    } else if (l > 0) {
      ld = std::max(1, ld / 2);
    }
    if (noPixels) {
      std::vector<uint8_t> bytes(static_cast<size_t>(ld) * ld * 2);
      for (size_t i = 0; i < bytes.size(); i += 2) {
        // The bytes form 0x0FFF, which in A4R4G4B4 is white with alpha 0, the same base colour
        // UpdateAlphaTexture writes.
        bytes[i] = 0xFF;
        bytes[i + 1] = 0x0F;
      }
      WriteLevel(img, l, bytes);
    } else if (kind == 32) {
      // The colour is white; px keeps its own for the next reduction.
      std::vector<uint8_t> src = px;
      for (size_t i = 0; i < src.size(); i += 4) src[i] = src[i + 1] = src[i + 2] = 255;
      WriteLevelPixels(img, l, src.data(), ld, ld, format);
    } else {
      WriteLevelPixels(img, l, px.data(), ld, ld, format);
    }
  }
  t->image = img;
  t->format = format;
  t->width = t->height = d;
  t->levels = static_cast<uint8_t>(count);
  if (IsAlphaTestName(path)) t->alphaRef = 128;
  if (writeCache && !noPixels) {
    // The cache holds the compressed picture; any failure keeps the uncompressed texture.
    const uint32_t cf = CompressedFormat(kind);
    DdsImage dds;
    dds.width = dds.height = d;
    dds.format = cf;
    // Only one level was made, so px still holds the top level. A picture without alpha is
    // opaque: its zero alpha would make every DXT1 block transparent black.
    if (kind == 32) {
      for (size_t i = 0; i < px.size(); i += 4) px[i] = px[i + 1] = px[i + 2] = 255;
    }
    if (kind == 0) {
      for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
    }
    dds.levels.push_back(gl::EncodeDxt(cf == gl::kFmtDXT3, px.data(), d, d));
    // The file keeps the one level; the texture in use gets its mip chain now, as later loads do.
    const std::vector<uint8_t> file = WriteDds(dds);
    if (WriteFileAtomic(cachePath, file.data(), file.size())) {
      // The packed texture is made before the uncompressed one is released, so the record has a
      // usable image if this step fails.
      gl::Handle packed = CreateTextureFromDds(dds, 0, RawLevels(kind), cf);
      if (packed) {
        gl::ReleaseTexture(img);
        t->image = packed;
        t->format = cf;
        t->levels = static_cast<uint8_t>(gl::GetLevelCount(packed));
        ++L.cacheWrites;
      }
    }
  }
  return 0;
}

}  // namespace

TextureLoader g_textureLoader;
// No mip class reaches 255, so the first image bound queues its bias.
int g_lastAppliedMipClass = 255;
void (*g_freeShadowTexturesHook)() = nullptr;

// Returns the alpha kind used throughout the raw loader: 1 for one-bit alpha, 8 for full alpha, 4
// for four bits, 32 for alpha alone and 0 for none. The last nine characters decide, in any case.
int RawAlphaKind(const char* path) {
  const size_t n = std::strlen(path);
  if (n < 9) return 0;
  const char* s = path + n - 9;
  if (strcasecmp(s, "ATEST.raw") == 0 || strcasecmp(s, "ALP15.raw") == 0) return 1;
  if (strcasecmp(s, "ALP24.raw") == 0) return 8;
  if (strcasecmp(s, "ALPHA.raw") == 0) return 4;
  if (strcasecmp(s, "AONLY.raw") == 0) return 32;
  return 0;
}

// Tries each power of two up to 4096 and returns the side whose byte count fits exactly, else 0.
// 49152 colour bytes are 128 * 128 * 3, so the side is 128.
int RawPictureSize(long bytes, bool alphaOnly) {
  for (long d = 1; d <= 4096; d *= 2) {
    if (d * d * (alphaOnly ? 1 : 3) == bytes) return static_cast<int>(d);
  }
  return 0;
}

// Makes a texture and its smaller levels from width * height * 4 bytes. The pixels are copied
// first, because each level is halved from the previous one.
gl::Handle CreateTextureFromPixels(const uint8_t* rgba, int width, int height, int levels, uint32_t format) {
  gl::Handle t = gl::CreateTexture(width, height, levels, 0, format, gl::kPoolManaged);
  if (!t) return 0;
  std::vector<uint8_t> px(rgba, rgba + static_cast<size_t>(width) * height * 4);
  int w = width, h = height;
  for (int l = 0; l < gl::GetLevelCount(t); ++l) {
    if (l > 0) {
      int nw, nh;
      px = HalvePixels(px, w, h, &nw, &nh);
      w = nw;
      h = nh;
    }
    WriteLevelPixels(t, l, px.data(), w, h, format);
  }
  return t;
}

// Stores the levels in the image's own format without encoding them again. The file is written
// after all levels were read, so a failed read leaves an existing file untouched.
bool SaveTextureToDds(gl::Handle image, const std::string& path) {
  DdsImage dds;
  gl::SurfaceDesc desc;
  if (!gl::GetLevelDesc(image, 0, &desc)) return false;
  dds.width = desc.width;
  dds.height = desc.height;
  dds.format = desc.format;
  if (DdsLevelBytes(desc.format, 1, 1) == 0) return false;
  for (int l = 0; l < gl::GetLevelCount(image); ++l) {
    std::vector<uint8_t> data;
    if (!gl::ReadTextureLevel(image, l, &data)) return false;
    dds.levels.push_back(std::move(data));
  }
  const std::vector<uint8_t> file = WriteDds(dds);
  return WriteFileAtomic(path, file.data(), file.size());
}

// Makes a record or updates the one already under that name, whose address stays the same. With
// width or height 0 no image is made and an existing one stays; LoadTextureFile uses this to
// prepare a record before it has pixels.
int CreateNamedTexture(const char* name, int width, int height, uint32_t format, Texture** out,
                       bool renderTarget, int mipClass, int levels, uint16_t id) {
  char key[sizeof(Texture::name)];
  CopyText(key, name ? name : "", static_cast<int>(sizeof key));
  Texture* t = FindTexture(key);
  const bool isNew = t == nullptr;
  if (isNew) {
    t = new Texture;
    std::memcpy(t->name, key, sizeof key);
  }
  t->format = format;
  t->managed = renderTarget ? 0 : 1;
  if (width != 0 && height != 0) {
    const gl::Handle img = gl::CreateTexture(width, height, levels < 0 ? 0 : levels,
                                             renderTarget ? static_cast<uint32_t>(gl::kUsageRenderTarget) : 0u, format,
                                             renderTarget ? gl::kPoolDefault : gl::kPoolManaged);
    if (!img) {
      // A new record has not entered g_set yet and can simply be deleted. An existing one may be
      // pointed at by others, so it survives without an image.
      if (isNew) {
        delete t;
      } else if (t->image) {  // an existing record stays, without an image of the old size
        UnbindTexture(t);
        gl::ReleaseTexture(t->image);
        t->image = 0;
      }
      if (out) *out = isNew ? nullptr : t;
      return -1;
    }
    // The old image is let go after its successor exists, and is unbound first so that g_bound
    // holds no released handle.
    if (t->image) {
      UnbindTexture(t);
      gl::ReleaseTexture(t->image);
    }
    t->image = img;
    t->levels = static_cast<uint8_t>(gl::GetLevelCount(img));
  } else {
    t->levels = static_cast<uint8_t>(levels < 0 ? 0 : levels);
  }
  t->path[0] = 0;
  t->width = width;
  t->height = height;
  t->flags = static_cast<uint8_t>((t->flags & ~kTextureRenderTarget) | (renderTarget ? kTextureRenderTarget : 0));
  // The class indexes the bias table, so it is kept within 0 to 3.
  t->mipClass = static_cast<uint8_t>(std::clamp(mipClass, 0, 3));
  t->id = id;
  if (isNew) g_set[t->name] = t;
  if (out) *out = t;
  return 0;
}

// Runs from 1 to 65534 and then starts again at 1. The value 0 is left for textures without an id,
// and ids repeat after a wrap.
uint16_t NextSkinId() {
  g_skinId = static_cast<uint16_t>(g_skinId >= 65534 ? 1 : g_skinId + 1);
  return g_skinId;
}

// The callback must not delete textures, as that would remove the entry the loop stands on.
void VisitTextures(void (*visit)(Texture*, void*), void* context) {
  for (auto& [name, t] : g_set) visit(t, context);
}

// Makes the images of file-based textures again and returns how many succeeded. Render targets and
// records without a path are passed over.
int ReloadFileTextures() {
  struct Entry {
    std::string name, path;
    int mipClass;
    uint16_t id;
  };
  // Names and paths are copied first, because CreateNamedTexture empties the path in the record
  // during the reload.
  std::vector<Entry> files;
  for (auto& [name, t] : g_set)
    if (t->path[0] && t->managed && !(t->flags & kTextureRenderTarget)) files.push_back({t->name, t->path, t->mipClass, t->id});
  int reloaded = 0;
  for (const Entry& e : files) {
    Texture* t = nullptr;
    // The record is kept (materials point at it); only its image is made again.
    if (LoadTextureFile(e.name.c_str(), e.path.c_str(), &t, e.mipClass, e.id) == 0) ++reloaded;
  }
  return reloaded;
}

Texture* FindTexture(const char* name) {
  auto it = g_set.find(name ? name : "");
  return it == g_set.end() ? nullptr : it->second;
}

// Returns the known record or loads it, with the placeholder standing in after a failed load. If
// the failed load had already made a record, later calls find that record and do not read the file
// again.
Texture* FindOrLoadTexture(const char* name, int mipClass) {
  Texture* t = FindTexture(name);
  if (t) {
    // The class of a known texture is raised but not lowered: class 1 asked for with 3 becomes 3
    // and stays so when asked for with 0.
    if (mipClass > t->mipClass) t->mipClass = static_cast<uint8_t>(std::min(mipClass, 3));
    return t;
  }
  LoadNamedTexture(name, &t, mipClass);
  return t;
}

// Turns a name into a path according to the loader's folder mode. Modes 1 to 3 also hand out a new
// skin id; the others leave it at 0. An empty result means the name was missing or refused.
std::string ResolveTexturePath(const char* name, uint16_t* id) {
  *id = 0;
  if (!name || !name[0]) return {};
  const int mode = g_textureLoader.folderMode;
  const bool skin = mode >= 1 && mode <= 4;
  // Names come from files and other computers: only plain names reach a path.
  if (!IsPlainFileName(name, skin ? kSkinNameMax : sizeof(Texture::name) - 1)) {
    WriteLogFormat("Texture name refused : %.40s", name);
    return {};
  }
  auto nextId = [&]() { *id = NextSkinId(); };
  std::string n(name);
  switch (mode) {
    case 1: {
      nextId();
      const std::string jpg = "data/skins/" + n + ".jpg", dds = "data/skins_dds/" + n + ".dds";
      // A skin kept only as a picture still loads when compressed skins are preferred.
      const std::string& first = g_textureLoader.compression ? dds : jpg;
      if (FILE* f = std::fopen(first.c_str(), "rb")) {
        std::fclose(f);
        return first;
      }
      if (g_textureLoader.compression) {
        if (FILE* f = std::fopen(jpg.c_str(), "rb")) {
          std::fclose(f);
          return jpg;
        }
      }
      return dds;
    }
    case 2: nextId(); return "data/skins_x/" + n + ".dds";
    case 3: nextId(); return "data/skins_y/" + n + ".dds";
    case 4: return "data/training/" + n + ".jpg";
    // A name with a dot is taken as it is, while "road" becomes "data/pic/road.raw".
    default: return n.find('.') != std::string::npos ? "data/pic/" + n : "data/pic/" + n + ".raw";
  }
}

int LoadNamedTexture(const char* name, Texture** out, int mipClass) {
  uint16_t id = 0;
  const std::string path = ResolveTexturePath(name, &id);
  const int r = LoadTextureFile(name, path.c_str(), out, mipClass, id);
  // A failed load still hands out a record, so callers of this method get a pointer they can bind.
  if (r != 0) *out = GetPlaceholderTexture();
  return r;
}

// Loads an image into the record for name and picks the decoder from the path. Returns 0 for
// success, -1 for a missing path or record or a bad raw picture, -2 for an unreadable file, -3 for
// one that cannot be decoded or made, and -4 from the raw loader.
int LoadTextureFile(const char* name, const char* path, Texture** out, int mipClass, uint16_t id) {
  TextureLoader& L = g_textureLoader;
  L.state = 0;
  if (!path || !path[0]) return -1;
  Texture* t = nullptr;
  // The record enters the set before any file is read, so it remains after a failure.
  if (CreateNamedTexture(name, 0, 0, 0, &t, false, mipClass, -1, id) != 0 || !t) return -1;
  *out = t;
  SetPath(t, path);
  std::memset(t->average, 0, sizeof t->average);
  if (Contains(path, ".raw")) {
    const int r = LoadRawTexture(t->name, path, t);
    return r;
  }
  std::string reason;
  int srcW = 0, srcH = 0;
  gl::Handle img = 0;
  if (L.memFile) {
    std::vector<uint8_t> rgba;
    if (!platform::DecodeJpeg(L.memFile, L.memFileSize, &srcW, &srcH, &rgba, &reason)) {
      WriteLogFormat("Texture %.63s refused : %s", path, reason.c_str());
      L.state = 1;
      return -3;
    }
    // A JPEG held in memory is compressed with a full chain and also saved under path as a DDS
    // file. If saving fails the image is given up as well.
    img = CreateTextureFromPixels(rgba.data(), srcW, srcH, 0, gl::kFmtDXT1);
    if (!img || !SaveTextureToDds(img, path)) {
      if (img) gl::ReleaseTexture(img);
      return -3;
    }
  } else {
    std::string file = path;
    uint32_t format;
    int levels = L.levels;
    const bool dds = Contains(path, ".dds");
    if (dds) {
      // DXT1 is asked for with the levels the file has. A file in another format is decoded and
      // encoded again by CreateTextureFromDds.
      format = gl::kFmtDXT1;
      levels = 0;
    } else if (Contains(path, ".jbw")) {
      // ".jbw" is a marker in the path: the picture is read from the ".jpg" of the same name and
      // kept as grey in one channel.
      file.replace(file.find(".jbw"), 4, ".jpg");
      format = gl::kFmtL8;
    } else {
      format = L.compression ? gl::kFmtDXT1 : gl::kFmtR5G6B5;
    }
    std::vector<uint8_t> data;
    if (!ReadWholeFile(file, data)) return -2;
    if (dds) {
      DdsImage image;
      if (ReadDds(data.data(), data.size(), &image, &reason)) {
        srcW = image.width;
        srcH = image.height;
        img = CreateTextureFromDds(image, 0, levels, format);
        if (img) AverageOfSmallestLevel(image, t->average);
      }
    } else {
      std::vector<uint8_t> rgba;
      if (platform::DecodeJpeg(data.data(), data.size(), &srcW, &srcH, &rgba, &reason)) {
        img = CreateTextureFromPixels(rgba.data(), srcW, srcH, levels, format);
      }
    }
    if (!img) {
      // A bad file must not pass for a picture: the record stays without an image.
      const std::string text = "Texture " + std::string(path) + " refused : " + (reason.empty() ? "cannot be made" : reason);
      AddMessage(text.c_str());
      L.state = 1;
      return -3;
    }
  }
  // The old image is replaced at this late point, after the new one has been made.
  if (t->image) {
    UnbindTexture(t);
    gl::ReleaseTexture(t->image);
  }
  t->image = img;
  gl::SurfaceDesc desc;
  gl::GetLevelDesc(img, 0, &desc);
  t->format = desc.format;
  t->levels = static_cast<uint8_t>(gl::GetLevelCount(img));
  // The size is that of the source picture, while format and level count are read back from the
  // image.
  t->width = srcW;
  t->height = srcH;
  return 0;
}

// Writes the alpha of a size x size picture into one cell of a larger A4R4G4B4 texture, level by
// level. The colour in pixels is ignored and white is written instead.
int UpdateAlphaTexture(Texture* texture, const uint8_t* pixels, int size, int cellX, int cellY, int levels) {
  if (!texture || !texture->image || texture->format != gl::kFmtA4R4G4B4 || size <= 0) return -1;
  std::vector<uint8_t> px(pixels, pixels + static_cast<size_t>(size) * size * 4);
  int d = size;
  for (int l = 0; l < levels && l < gl::GetLevelCount(texture->image); ++l) {
    if (l > 0) {
      if (d < 2) break;
      Reduce(px, d, 32);
      d /= 2;
    }
    gl::SurfaceDesc desc;
    gl::GetLevelDesc(texture->image, l, &desc);
    // The cell's corner shrinks with the level: with size 64, cell 2 starts at 128 on level 0 and
    // at 64 on level 1.
    const int x0 = (cellX * size) >> l, y0 = (cellY * size) >> l;
    if (x0 + d > desc.width || y0 + d > desc.height) return -1;  // cell outside the texture
    int pitch = 0;
    auto* dst = static_cast<uint8_t*>(gl::LockTextureLevel(texture->image, l, &pitch, 0));
    if (!dst) return -1;
    for (int y = 0; y < d; ++y) {
      for (int x = 0; x < d; ++x) {
        // The top four alpha bits go above a white colour, so alpha 200 gives 0xCFFF.
        const uint32_t v = 0x0FFFu | (static_cast<uint32_t>(px[(static_cast<size_t>(y) * d + x) * 4 + 3] >> 4) << 12);
        uint8_t* o = dst + static_cast<size_t>(y0 + y) * pitch + (x0 + x) * 2;
        o[0] = static_cast<uint8_t>(v);
        o[1] = static_cast<uint8_t>(v >> 8);
      }
    }
    gl::UnlockTextureLevel(texture->image, l);
  }
  return 0;
}

// Sets a texture on a stage, or clears the stage for null, and skips the device call when the same
// image is already there. A mip class changed on a bound texture therefore takes effect after
// another image has been bound.
void BindTexture(int stage, Texture* texture) {
  if (stage < 0 || stage >= gl::kStageCount) return;
  const gl::Handle h = texture ? texture->image : 0;
  if (g_bound[stage] == h) return;
  g_bound[stage] = h;
  gl::SetTexture(stage, h);
  const int cls = texture ? texture->mipClass : 0;
  if (cls != g_lastAppliedMipClass) {
    g_lastAppliedMipClass = cls;
    float bias = g_mipBias[std::clamp(cls, 0, 3)];
    uint32_t bits;
    // The state takes a 32-bit integer, so the float's bits are copied across unconverted.
    std::memcpy(&bits, &bias, 4);
    QueueTextureStageState(stage, gl::kTssMipMapLodBias, bits);
  }
}

void BindTextureWithAlphaTest(Texture* texture, int stage) {
  BindTexture(stage, texture);
  // The alpha test is driven by stage 0 alone; textures on further stages leave it as it was.
  if (stage != 0) return;
  if (texture && texture->alphaRef) {
    QueueRenderState(gl::kRsAlphaTestEnable, 1);
    QueueRenderState(gl::kRsAlphaRef, texture->alphaRef);
  } else {
    QueueRenderState(gl::kRsAlphaTestEnable, 0);
  }
}

// Clears the stages that hold this texture's image, or all stages for null. Call it before
// releasing an image.
void UnbindTexture(Texture* texture) {
  for (int s = 0; s < gl::kStageCount; ++s) {
    if (!texture || (texture->image && g_bound[s] == texture->image)) {
      g_bound[s] = 0;
      gl::SetTexture(s, 0);
    }
  }
}

void DeleteTexture(Texture* texture) {
  if (!texture) return;
  if (texture->image) UnbindTexture(texture);
  // Removed by identity whether or not it has an image, so no entry outlives its record.
  auto it = g_set.find(texture->name);
  // The identity check protects a set entry that merely has the same name as the record being
  // deleted, as could happen with the placeholder.
  if (it != g_set.end() && it->second == texture) g_set.erase(it);
  if (texture->image) gl::ReleaseTexture(texture->image);
  if (texture == g_placeholder) g_placeholder = nullptr;
  delete texture;
}

// Adds up the level sizes of the images in the set; records without an image count nothing.
uint32_t GetTextureMemory() {
  uint32_t sum = 0;
  for (auto& [name, t] : g_set) {
    if (!t->image) continue;
    for (int l = 0; l < gl::GetLevelCount(t->image); ++l) {
      gl::SurfaceDesc d;
      if (gl::GetLevelDesc(t->image, l, &d)) sum += d.size;
    }
  }
  return sum;
}

// Deletes every record, so pointers to textures are invalid afterwards. Skin ids start over, and
// the placeholder is made anew on request.
void FreeAllTextures(bool makePlaceholder) {
  g_skinId = 0;
  UnbindTexture(nullptr);
  if (g_freeShadowTexturesHook) g_freeShadowTexturesHook();
  while (!g_set.empty()) DeleteTexture(g_set.begin()->second);
  if (g_placeholder) DeleteTexture(g_placeholder);
  if (makePlaceholder) g_placeholder = MakePlaceholder();
  ReleaseReadbackSurfaces();
}

void InitTextureSet() {
  // This resets just the remembered handles and makes no device call, so it fits a device with
  // nothing bound yet.
  for (auto& b : g_bound) b = 0;
  if (!g_placeholder) g_placeholder = MakePlaceholder();
  CreateReadbackSurfaces();
}

// Releases the images that are not managed but keeps their records with size, format and levels.
// The flag set here tells RestoreRenderTextures which ones to make again.
void ReleaseRenderTextures() {
  UnbindTexture(nullptr);
  if (g_freeShadowTexturesHook) g_freeShadowTexturesHook();
  for (auto& [name, t] : g_set) {
    if (t->managed || !t->image) continue;
    gl::ReleaseTexture(t->image);
    t->image = 0;
    t->flags |= kTextureReleased;
  }
  ReleaseReadbackSurfaces();
}

int RestoreRenderTextures() {
  int result = 0;
  for (auto& [name, t] : g_set) {
    if (!(t->flags & kTextureReleased)) continue;
    t->flags &= static_cast<uint8_t>(~kTextureReleased);
    Texture* same = nullptr;
    // The name leads back to the same record, so the set does not change during the loop and
    // pointers to the texture stay good. The first failure ends the loop and is returned.
    result = CreateNamedTexture(t->name, t->width, t->height, t->format, &same, (t->flags & kTextureRenderTarget) != 0,
                                t->mipClass, t->levels, t->id);
    if (result != 0) break;
  }
  CreateReadbackSurfaces();
  return result;
}

void CreateReadbackSurfaces() {
  for (int i = 0; i < 2; ++i) {
    // Surfaces that exist are kept, so repeated calls fill just the gaps.
    if (g_readback[i]) continue;
    g_readback[i] = gl::CreateRenderTarget(2, 2, gl::kFmtR5G6B5, true);
    if (!g_readback[i]) WriteLogFormat("Could not create BlockSurf[%d]", i);
  }
}

void ReleaseReadbackSurfaces() {
  for (auto& r : g_readback) {
    if (r) gl::ReleaseSurface(r);
    r = 0;
  }
}

gl::Handle GetReadbackSurface(int index) { return index == 0 || index == 1 ? g_readback[index] : 0; }

Texture* GetPlaceholderTexture() {
  // Made on demand, so it is available before InitTextureSet and after the old one was deleted.
  if (!g_placeholder) g_placeholder = MakePlaceholder();
  return g_placeholder;
}

int CountTextures() { return static_cast<int>(g_set.size()); }

}  // namespace kvz
