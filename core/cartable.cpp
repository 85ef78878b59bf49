/*
 * Holds the fixed car tables and the lookups over them. A car's place in g_cars is its index
 * everywhere: g_carDisplayOrder lists these indices, and bit n of a group mask or of a
 * ParseCarList result is car n, so reordering g_cars means changing the other tables too. Lookups
 * by car code or long name ignore case.
 */
#include "core/cartable.h"

#include <cstring>
#include <strings.h>

namespace kvz {

const CarInfo g_cars[kCarCount] = {
    {"DE VEV", "VEC", 1, 1},       {"KORA GT", "KOG", 1, 1},     {"KORA GT TURBO", "KOT", 1, 1},
    {"TAVO GT", "TA4", 1, 1},      {"NUXA TURBO", "NUX", 1, 1},  {"PELIX 4", "PL4", 1, 1},
    {"PELIX 6", "PL6", 1, 0},      {"MOZI 5", "MOB", 2, 0},      {"BUMO 1000", "BU1", 1, 1},
    {"ZODOVAZUV", "ZOD", 1, 0},    {"SAREN 50", "SA5", 1, 0},    {"FORMULA QR", "QRX", 4, 0},
    {"DE VEV GTR", "VER", 4, 0},   {"BUMO GTR", "BUR", 1, 0},    {"FORMULA Q8", "QR8", 4, 0},
    {"NUXA GTR", "NUR", 4, 0},     {"KORA GTR", "KOR", 4, 0},    {"SAREN GTR", "SAR", 1, 0},
    {"GRANDE PRIX", "GP1", 5, 0},  {"FORMULA NOVA", "JNR", 3, 0},
};

const int g_carDisplayOrder[kCarCount] = {8, 0, 1, 5, 6, 3, 4, 2, 9, 10, 13, 12, 15, 16, 17, 7, 19, 11, 14, 18};

const char* const g_modelCodes[kModelCodeCount] = {"VE", "KO", "TA", "NU", "PL", "MO", "BU",
                                                   "ZO", "SA", "QR", "Q8", "GP", "JN"};

// ROAD is bits 0 to 6 and 8 to 10, RACE is bits 11 to 19. Car 7, MOZI 5, is in neither and is
// reached through ALL or its own code.
const CarGroup g_carGroups[kCarGroupCount] = {
    {"ALL", 0xFFFFF}, {"ROAD", 0x77F}, {"RACE", 0xFF800}, {"TBO", 0x1C}, {"PZS", 0x640}, {"GTR", 0x38000},
};

namespace {
}

int FindCarCode(const char* code) {
  if (!code) return -1;
  for (int i = 0; i < kCarCount; ++i)
    if (strcasecmp(code, g_cars[i].code) == 0) return i;
  return -1;
}

int FindCarName(const char* longName) {
  if (!longName) return -1;
  for (int i = 0; i < kCarCount; ++i)
    if (strcasecmp(longName, g_cars[i].longName) == 0) return i;
  return -1;
}

const char* GetCarCode(const char* longName) {
  int i = FindCarName(longName);
  return i < 0 ? nullptr : g_cars[i].code;
}

int GetCarGearboxType(const char* longName) {
  // An unknown name gives 0, which no car in the table uses as its gearbox type.
  int i = FindCarName(longName);
  return i < 0 ? 0 : g_cars[i].gearbox;
}

int CanAiDriveRallycross(const char* longName) {
  int i = FindCarName(longName);
  return i < 0 ? 0 : g_cars[i].aiRallycross;
}

int FindModelCode(const char* modelCode) {
  if (!modelCode) return -1;
  for (int i = 0; i < kModelCodeCount; ++i)
    if (std::strcmp(modelCode, g_modelCodes[i]) == 0) return i;
  return -1;
}

// Works from left to right, and a sign governs the token after it: ROAD-KOT starts with 0x77F,
// clears bit 2 and yields 0x77B. A space ends the list.
int ParseCarList(const char* text, uint32_t* mask) {
  if (!text) return 0;
  uint32_t result = 0;
  bool removing = false;
  const char* p = text;
  for (;;) {
    char token[8];
    int n = 0;
    while (n < 7 && *p && *p != ' ' && *p != '+' && *p != '-') token[n++] = *p++;
    token[n] = 0;
    // Also refuses an empty token, as left by a leading or trailing sign.
    if (n < 3) return 0;
    uint32_t bits = 0;
    int car = FindCarCode(token);
    if (car >= 0) {
      bits = 1u << car;
    } else {
      int g = 0;
      while (g < kCarGroupCount && strcasecmp(token, g_carGroups[g].name) != 0) ++g;
      if (g == kCarGroupCount) return 0;
      bits = g_carGroups[g].mask;
    }
    if (removing)
      result &= ~bits;
    else
      result |= bits;
    if (*p == 0 || *p == ' ') break;
    if (*p == '-') {
      removing = true;
      ++p;
    } else if (*p == '+') {
      removing = false;
      ++p;
    }
    // Any other character: the token ran past 7 characters; the next one starts right here.
  }
  // A list that removes every car it added is refused like a malformed one.
  if (result == 0) return 0;
  *mask = result;
  return 1;
}

}  // namespace kvz
