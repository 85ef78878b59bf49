#pragma once
// The 20 cars the program knows, their model codes, car masks (bit n = car n) and car groups.
#include <cstdint>

namespace kvz {

inline constexpr int kCarCount = 20;
inline constexpr int kModelCodeCount = 13;
inline constexpr int kCarGroupCount = 6;
inline constexpr uint32_t kAllCarsMask = 0xFFFFF;

struct CarInfo {
  const char* longName;
  const char* code;
  int gearbox;        // 1 H-pattern, 2 motorbike, 3 sequential, 4 sequential with ignition cut, 5 paddle
  int aiRallycross;   // 1 when AI drivers can drive it on rallycross tracks
};
struct CarGroup {
  const char* name;
  uint32_t mask;
};

extern const CarInfo g_cars[kCarCount];
extern const int g_carDisplayOrder[kCarCount];
extern const char* const g_modelCodes[kModelCodeCount];
extern const CarGroup g_carGroups[kCarGroupCount];
inline constexpr const char* kHelmetCode = "HEL";

int FindCarCode(const char* code);
int FindCarName(const char* longName);
const char* GetCarCode(const char* longName);
int GetCarGearboxType(const char* longName);
int CanAiDriveRallycross(const char* longName);
// Index 0..12 of a two-letter model code, compared exactly, or -1.
int FindModelCode(const char* modelCode);
// Returns 1 and stores the mask, or 0 with the output untouched.
int ParseCarList(const char* text, uint32_t* mask);

}  // namespace kvz
