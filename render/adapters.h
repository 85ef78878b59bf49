#pragma once
// Display adapters and their sorted full-screen modes, with the depth format and vertex
// processing the device is created with in each mode.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gl_device.h"

namespace kvz {

namespace platform {
struct RawAdapter;
}

constexpr int kMaxAdapters = 8;
constexpr int32_t kCreateSoftwareVertexProcessing = 0x20;
constexpr int32_t kCreateMixedVertexProcessing = 0x80;

struct DisplayMode {
  int32_t width = 0;
  int32_t height = 0;
  uint32_t format = 0;
  int32_t behaviour = 0;
  uint32_t depthFormat = 0;
  uint8_t reserved = 0;
  uint8_t aspectClass = 0;  // 0 4:3 or 5:4, 1 three screens (4:1, 15:4), 2 other
  uint8_t is16Bit = 0;
  uint8_t refresh = 0;      // 0 = the adapter's default rate
};

struct AdapterIdentifier {
  std::string driver;
  std::string description;
  uint32_t vendorId = 0, deviceId = 0, subSysId = 0, revision = 0;
};

struct DesktopMode {
  int32_t width = 0, height = 0, refresh = 0;
  uint32_t format = 0;
};

struct AdapterInfo {
  AdapterIdentifier identifier;
  DesktopMode desktop;
  gl::DeviceCaps caps;
  uint8_t canRenderWindowed = 0;
  uint8_t hwVertexShader = 0;
  uint8_t unusedFlag1 = 0, unusedFlag2 = 0;
  int32_t ordinal = 0;
  int32_t modeCount = 0;
  std::vector<DisplayMode> modes;
  int32_t chosenMode = 0;
};

extern AdapterInfo g_adapters[kMaxAdapters];
extern int g_adapterCount;
extern int g_currentAdapter;
// Depth kinds seen usable: 0 D15S1, 1 D16, 2 D24 (X8, S8, X4S4), 3 D32.
extern int g_depthKindAvailable[4];
// -1 automatic, else 0..3 (the order of candidates); rewritten with the kind found.
extern int g_depthChoice;
extern int g_hwVertexProcessing;

// Which depth formats the device accepts for a display format (replaceable by tests).
using DepthFormatCheck = bool (*)(uint32_t displayFormat, uint32_t depthFormat);
void SetDepthFormatCheck(DepthFormatCheck check);

int EnumerateAdapters(int requested);
// The same from a given adapter list (the video system's, or a test's).
int EnumerateAdaptersFrom(const std::vector<platform::RawAdapter>& list, int requested);
bool ChooseDepthFormat(int ordinal, uint32_t displayFormat, uint32_t* depthFormat);
// Sort order: width, height ascending; format descending; refresh ascending.
bool CompareDisplayModes(const DisplayMode& a, const DisplayMode& b);
int AspectClass(int width, int height);
AdapterInfo* GetCurrentAdapter();
void FreeAdapterModes();

}  // namespace kvz
