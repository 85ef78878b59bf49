/*
 * Turns the platform's raw display adapters into g_adapters, each with a sorted list of modes that
 * have a usable colour and depth format. EnumerateAdapters fetches the raw list and
 * EnumerateAdaptersFrom filters, sorts and completes it, asking ChooseDepthFormat for each usable
 * colour format. g_depthChoice carries the depth preference from one format to the next and is
 * rewritten on the way. The depth check and g_hwVertexProcessing must therefore be set before
 * enumeration. A new run empties the old mode lists first.
 */
#include "render/adapters.h"

#include <algorithm>
#include <utility>

#include "core/log.h"
#include "platform/display_modes.h"

namespace kvz {
namespace {

bool DefaultDepthCheck(uint32_t displayFormat, uint32_t depth) {
  // Depth buffers GL gives without fail; the odd stencil packings have no GL form.
  return depth == gl::kFmtD16 || depth == gl::kFmtD24X8 || depth == gl::kFmtD24S8 || depth == gl::kFmtD32;
}

DepthFormatCheck g_depthCheck = DefaultDepthCheck;

// The kinds are also the row numbers of kOrders in ChooseDepthFormat, so both must change
// together. The 24-bit formats share kind 2 through the default.
int DepthKind(uint32_t f) {
  switch (f) {
    case gl::kFmtD15S1: return 0;
    case gl::kFmtD16: return 1;
    case gl::kFmtD32: return 3;
    default: return 2;
  }
}

bool FormatUsable(uint32_t f) {
  return f == gl::kFmtX8R8G8B8 || f == gl::kFmtR5G6B5 || f == gl::kFmtX1R5G5B5 || f == gl::kFmtA8R8G8B8;
}

struct ListedMode {
  int width, height, refresh;
  uint32_t format;
};

}  // namespace

AdapterInfo g_adapters[kMaxAdapters];
int g_adapterCount = 0;
int g_currentAdapter = 0;
int g_depthKindAvailable[4] = {};
int g_depthChoice = -1;
int g_hwVertexProcessing = 0;

// Passing null brings the built-in check back, so g_depthCheck can be called without a test.
void SetDepthFormatCheck(DepthFormatCheck check) { g_depthCheck = check ? check : DefaultDepthCheck; }

// Class 0 is 4:3 or 5:4, such as 1024x768 and 1280x1024. Class 1 is three such screens side by
// side, as 3072x768 where 12 * 768 = 3 * 3072. Anything else, such as 1920x1080, is 2.
int AspectClass(int w, int h) {
  if (4 * h == 3 * w || 5 * h == 4 * w) return 0;
  if (12 * h == 3 * w || 15 * h == 4 * w) return 1;
  return 2;
}

bool CompareDisplayModes(const DisplayMode& a, const DisplayMode& b) {
  if (a.width != b.width) return a.width < b.width;
  if (a.height != b.height) return a.height < b.height;
  // Formats sort by descending value, unlike the other keys.
  if (a.format != b.format) return a.format > b.format;
  return a.refresh < b.refresh;
}

bool ChooseDepthFormat(int ordinal, uint32_t displayFormat, uint32_t* depthFormat) {
  static const uint32_t kOrders[4][6] = {
      {gl::kFmtD15S1, gl::kFmtD16, gl::kFmtD24X8, gl::kFmtD24S8, gl::kFmtD24X4S4, gl::kFmtD32},
      {gl::kFmtD16, gl::kFmtD24X8, gl::kFmtD24S8, gl::kFmtD24X4S4, gl::kFmtD32, gl::kFmtD15S1},
      {gl::kFmtD24X8, gl::kFmtD24S8, gl::kFmtD24X4S4, gl::kFmtD32, gl::kFmtD16, gl::kFmtD15S1},
      {gl::kFmtD32, gl::kFmtD24X8, gl::kFmtD24S8, gl::kFmtD24X4S4, gl::kFmtD16, gl::kFmtD15S1},
  };
  // A choice that is unset or out of range uses the row that starts with 16 bits.
  const int choice = g_depthChoice < 0 || g_depthChoice > 3 ? 1 : g_depthChoice;
  bool found = false;
  // The search goes on after the first match, because every accepted candidate also marks its kind
  // as available.
  for (uint32_t candidate : kOrders[choice]) {
    if (!g_depthCheck(displayFormat, candidate)) continue;
    g_depthKindAvailable[DepthKind(candidate)] = 1;
    if (!found) {
      found = true;
      *depthFormat = candidate;
    }
  }
  // The preference becomes what was really found and steers later calls: with choice 0 and the
  // default check, D15S1 is refused, D16 is taken and the choice turns into 1.
  if (found) g_depthChoice = DepthKind(*depthFormat);
  (void)ordinal;
  return found;
}

int EnumerateAdaptersFrom(const std::vector<platform::RawAdapter>& list, int requested) {
  FreeAdapterModes();
  g_adapterCount = 0;
  WriteLogFormat("number of adapters : %d", static_cast<int>(list.size()));
  for (size_t ordinal = 0; ordinal < list.size(); ++ordinal) {
    const platform::RawAdapter& raw = list[ordinal];
    AdapterInfo a;
    a.identifier.description = raw.description;
    a.identifier.driver = raw.driver;
    a.desktop = {raw.desktop.width, raw.desktop.height, raw.desktop.refresh, raw.desktop.format};
    std::vector<uint32_t> formats{raw.desktop.format};
    std::vector<ListedMode> listed;
    // Once the table is full, further adapters collect no modes and drop out below as having none.
    if (g_adapterCount < kMaxAdapters) {
      for (const platform::RawDisplayMode& m : raw.modes) {
        if (m.width < 640 || m.height < 480) continue;
        const int refresh = std::clamp(m.refresh, 0, 255);
        auto same = [&](const ListedMode& l, int r) {
          return l.width == m.width && l.height == m.height && l.format == m.format && l.refresh == r;
        };
        if (std::any_of(listed.begin(), listed.end(), [&](const ListedMode& l) { return same(l, refresh); })) continue;
        listed.push_back({m.width, m.height, refresh, m.format});
        // Each size and format also gets one entry with refresh 0, so 60 and 75 at the same size
        // are listed as 0, 60 and 75.
        if (refresh != 0 &&
            !std::any_of(listed.begin(), listed.end(), [&](const ListedMode& l) { return same(l, 0); })) {
          listed.push_back({m.width, m.height, 0, m.format});
        }
        if (std::find(formats.begin(), formats.end(), m.format) == formats.end()) formats.push_back(m.format);
      }
    }
    std::vector<DisplayMode> sorted;
    for (const ListedMode& l : listed) {
      DisplayMode d;
      d.width = l.width;
      d.height = l.height;
      d.refresh = static_cast<uint8_t>(l.refresh);
      d.format = l.format;
      sorted.push_back(d);
    }
    std::stable_sort(sorted.begin(), sorted.end(), CompareDisplayModes);
    // Per format: usable or not, with its behaviour and depth format.
    struct FormatInfo {
      uint32_t format, depth;
      int32_t behaviour;
      bool usable;
    };
    std::vector<FormatInfo> infos;
    for (uint32_t f : formats) {
      FormatInfo fi{f, 0, kCreateSoftwareVertexProcessing, false};
      if (FormatUsable(f)) {
        a.canRenderWindowed = a.caps.canRenderWindowed ? 1 : 0;
        const bool hw = a.caps.vertexShaderVersion >= 0xFFFE0101u && a.caps.hwTransformAndLight;
        if (hw) {
          a.hwVertexShader = 1;
          if (g_hwVertexProcessing) fi.behaviour = kCreateMixedVertexProcessing;
        }
        // The first usable format settles an unset preference: 24 bits with hardware vertex
        // shaders, 16 without. Later adapters inherit it.
        if (g_depthChoice == -1) g_depthChoice = a.hwVertexShader ? 2 : 1;
        fi.usable = ChooseDepthFormat(static_cast<int>(ordinal), f, &fi.depth);
      }
      infos.push_back(fi);
    }
    for (DisplayMode& d : sorted) {
      for (const FormatInfo& fi : infos) {
        // Modes whose colour format found no depth format match nothing here and are left out.
        if (fi.format != d.format || !fi.usable) continue;
        d.behaviour = fi.behaviour;
        d.depthFormat = fi.depth;
        d.aspectClass = static_cast<uint8_t>(AspectClass(d.width, d.height));
        d.is16Bit = d.format == gl::kFmtR5G6B5 || d.format == gl::kFmtX1R5G5B5 ? 1 : 0;
        a.modes.push_back(d);
        break;
      }
    }
    a.modeCount = static_cast<int32_t>(a.modes.size());
    if (a.modes.empty()) {
      WriteLogFormat("adapter %d : no valid modes", static_cast<int>(ordinal));
      a.modes.clear();
      a.modeCount = 0;
      continue;
    }
    a.chosenMode = 0;
    WriteLogFormat("adapter %d - valid modes : %d", static_cast<int>(ordinal), a.modeCount);
    // Skipped adapters shift the table, so the raw position is kept: if adapter 0 has no modes,
    // adapter 1 lands in slot 0 with ordinal 1.
    a.ordinal = static_cast<int32_t>(ordinal);
    g_adapters[g_adapterCount++] = std::move(a);
  }
  if (g_adapterCount == 0) return 0;
  // The request counts slots of the filled table, not raw positions; one out of range falls back
  // to 0.
  g_currentAdapter = requested >= 0 && requested < g_adapterCount ? requested : 0;
  if (g_adapterCount > 1) WriteLogFormat("using adapter : %d", g_currentAdapter);
  if (g_hwVertexProcessing && !g_adapters[g_currentAdapter].hwVertexShader) g_hwVertexProcessing = 0;
  return 1;
}

int EnumerateAdapters(int requested) { return EnumerateAdaptersFrom(platform::ListDisplayAdapters(), requested); }

AdapterInfo* GetCurrentAdapter() { return &g_adapters[g_currentAdapter]; }

void FreeAdapterModes() {
  // Clears the whole table, not just the first g_adapterCount entries, so nothing lingers from a
  // longer list.
  for (AdapterInfo& a : g_adapters) {
    a.modes.clear();
    a.modeCount = 0;
  }
}

}  // namespace kvz
