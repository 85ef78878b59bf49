/*
 * Keeps the table of entrants with their cars and AI drivers, and answers questions about it: who
 * matches an id, name, car or connection, which skins are in use, how long the race is. The
 * lookups scan the first entrantCount slots in order and mostly share one helper that yields an
 * index, which a second helper turns into a pointer. Each entry owns its car and AI driver, while
 * the car points back into the entry for its setup and colours. Those pointers therefore have to
 * be renewed with RelinkCars once entries have changed slots.
 */
#include "race/race_state.h"

#include <cstring>

#include "core/cartable.h"
#include "core/config.h"
#include "core/crc32.h"
#include "race/lap_data.h"
#include "race/race_services.h"
#include "race/session.h"
#include "vehicle/car.h"
#include "vehicle/sync_checks.h"
#include "world/ai_driver.h"

namespace kvz {

RaceState* g_raceState = nullptr;

namespace {

// One escape ("^" and the character after it) is dropped; a caret before the end stays.
int StripEscapes(const char* text, char* out, int size) {
  int n = 0;
  for (int i = 0; text[i] && n < size - 1; ++i) {
    // "^1Bob" becomes "Bob", and "^^" goes as one pair, leaving no caret.
    if (text[i] == '^' && text[i + 1]) {
      ++i;
      continue;
    }
    out[n++] = text[i];
  }
  out[n] = 0;
  return n;
}

// Compares at most n bytes and stops at a shared terminator, so 32-byte name fields that fill
// their whole width can be compared directly. Only the letters A to Z are folded; other bytes must
// be identical.
bool EqualsNoCase(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
    if (!x) return true;
  }
  return true;
}

// The 32-byte driver name of an entrant as a terminated text.
void DriverName(const RaceEntry& e, char out[33]) {
  std::memcpy(out, e.driver.name, 32);
  out[32] = 0;
}

bool IsLocal(const RaceEntry& e) { return e.driver.playerType == kLocalHuman || e.driver.playerType == kLocalAi; }

// Adds "a_b" with its time unless the name is listed; the name is cut to fit its 20 bytes.
void AddSkinListEntry(SkinListEntry* list, int* count, const char* a, const char* b, uint32_t time) {
  char name[20];
  // The cut to 19 characters comes before the search, so two longer names that agree in those
  // characters count as one entry and the first one's time is kept.
  std::snprintf(name, sizeof name, "%s_%s", a, b);
  for (int i = 0; i < *count; ++i)
    if (std::strcmp(list[i].name, name) == 0) return;
  // A full list drops further names silently.
  if (*count >= kSkinListEntries) return;
  list[*count].time = time;
  std::memcpy(list[*count].name, name, sizeof name);
  ++*count;
}

}  // namespace

bool EqualsStrippedName(const char* a, const char* b) {
  char x[96], y[96];
  StripEscapes(a, x, sizeof x);
  StripEscapes(b, y, sizeof y);
  return EqualsNoCase(x, y, sizeof x);
}

// The lap data file is closed while the car still exists, since closing it takes the car. Both
// pointers are cleared, so a second call does nothing.
void RaceEntry::FreeCar() {
  if (car) CloseLapDataFile(*car);
  delete car;
  car = nullptr;
  if (aiDriver) FreeAiDriver(aiDriver);
  aiDriver = nullptr;
}

RaceState::RaceState() {
  // Every field starts at zero: the record holds only plain data and pointers.
  std::memset(static_cast<void*>(this), 0, sizeof *this);
  // The defaults that are not zero have to follow the memset. Length code 5 means five laps.
  raceLengthCode = 5;
  aiSkill = static_cast<uint8_t>(g_skillLevel);
  wind = 1;
  selectionTimer = 4000;
}

RaceState::~RaceState() {
  // Goes through every slot, not just the first entrantCount; unused ones hold null pointers from
  // the constructor and cost nothing.
  for (int i = 0; i < kMaxEntrants; ++i) entrants[i].FreeCar();
}

// The entrants stay in the table; they only lose their cars, AI drivers and no-car flag.
void RaceState::ReleaseCars() {
  for (int i = 0; i < entrantCount; ++i) {
    entrants[i].driver.playerFlags &= static_cast<uint16_t>(~kPlayerNoCar);
    entrants[i].FreeCar();
  }
}

void RaceState::RelinkCars() {
  for (int i = 0; i < entrantCount; ++i) {
    RaceEntry& e = entrants[i];
    if (!e.car) continue;
    e.car->activeSetup = &e.choice.setup;
    e.car->activeColour = &e.choice.colours;
  }
}

void RaceState::SendDistanceReports() {
  for (int i = 0; i < entrantCount; ++i)
    if (entrants[i].car) SendDistanceReport(*entrants[i].car, &entrants[i]);
}

void RaceState::StepAiDrivers(Car* viewedCar) {
  for (int i = 0; i < entrantCount; ++i) {
    RaceEntry& e = entrants[i];
    if (!e.aiDriver || !e.car) continue;
    // One step is 0.01 seconds, the 10 ms of the session clock.
    StepAiDriver(e.aiDriver, 0.01f, e.car == viewedCar);
  }
}

uint32_t RaceState::PositionChecksum() const {
  // Each value is chained into the previous result, so the checksum depends on the order of the
  // entrants as well as on the clock and positions. Equal states give equal sums only with the
  // same entrant order.
  uint32_t reg = Crc32AddInt(0, static_cast<uint32_t>(raceClock));
  for (int i = 0; i < entrantCount; ++i) {
    const Car* car = entrants[i].car;
    if (!car) continue;
    reg = Crc32AddInt(reg, static_cast<uint32_t>(car->position.x));
    reg = Crc32AddInt(reg, static_cast<uint32_t>(car->position.y));
    reg = Crc32AddInt(reg, static_cast<uint32_t>(car->position.z));
  }
  return reg;
}

int RaceState::BuildSkinList(SkinListEntry list[kSkinListEntries]) const {
  std::memset(list, 0, sizeof(SkinListEntry) * kSkinListEntries);
  int count = 0;
  for (int i = 0; i < entrantCount; ++i) {
    const RaceEntry& e = entrants[i];
    char carName[33];
    std::memcpy(carName, e.choice.carName, 32);
    carName[32] = 0;
    // A car name without a code adds no skin, but the entrant's helmet is still listed below.
    if (const char* code = GetCarCode(carName)) {
      char skin[17];
      // The 16-byte name field may have no terminator, so it is copied into a longer buffer that
      // adds one.
      std::memcpy(skin, e.choice.colours.name, 16);
      skin[16] = 0;
      AddSkinListEntry(list, &count, code, skin, e.choice.skinTime);
    }
    if (e.driver.helmetSkin[0]) {
      char helmet[17];
      std::memcpy(helmet, e.driver.helmetSkin, 16);
      helmet[16] = 0;
      AddSkinListEntry(list, &count, kHelmetCode, helmet, e.driver.helmetSkinTime);
    }
  }
  return count;
}

namespace {
// Index of the first entrant that matches, -1 when none.
template <typename Match>
int FirstEntrant(const RaceState& rs, Match match) {
  for (int i = 0; i < rs.entrantCount; ++i)
    if (match(rs.entrants[i])) return i;
  return -1;
}

// The entrant at i, or null with the index past the last entrant (callers append there).
RaceEntry* EntrantAt(RaceState& rs, int i, int* index) {
  if (index) *index = i < 0 ? rs.entrantCount : i;
  return i < 0 ? nullptr : &rs.entrants[i];
}
}  // namespace

RaceEntry* RaceState::FindLocalDriver(int* index) { return EntrantAt(*this, FirstLocalDriverIndex(), index); }

int RaceState::FirstLocalDriverIndex() const {
  return FirstEntrant(*this, [](const RaceEntry& e) { return e.driver.playerType == kLocalHuman; });
}

int RaceState::HasLocalDriver() const { return FirstLocalDriverIndex() >= 0; }

// Counts AI drivers of this computer too, unlike HasLocalDriver, which looks for a human.
int RaceState::HasOwnEntrant() const {
  const int own = OwnConnection();
  return FirstEntrant(*this, [own](const RaceEntry& e) { return e.driver.connection == own; }) >= 0;
}

RaceEntry* RaceState::FindById(int id, int* index) { return EntrantAt(*this, IndexById(id), index); }

int RaceState::IndexById(int id) const {
  return FirstEntrant(*this, [id](const RaceEntry& e) { return e.driver.entrantId == id; });
}

RaceEntry* RaceState::FindByCar(const Car* car) {
  // Entrants without a car hold null, so a null argument would otherwise match the first of them.
  if (!car) return nullptr;
  return EntrantAt(*this, FirstEntrant(*this, [car](const RaceEntry& e) { return e.car == car; }), nullptr);
}

// Colour escapes count as part of the name here; FindLocalByName ignores them.
RaceEntry* RaceState::FindByName(const char* name) {
  const int i = FirstEntrant(*this, [name](const RaceEntry& e) { return EqualsNoCase(e.driver.name, name, 32); });
  return EntrantAt(*this, i, nullptr);
}

RaceEntry* RaceState::FindLocalByName(const char* pattern, bool all) {
  RaceEntry* found = nullptr;
  for (int i = 0; i < entrantCount; ++i) {
    RaceEntry& e = entrants[i];
    if (!all && !IsLocal(e)) continue;
    char name[33];
    DriverName(e, name);
    if (!EqualsStrippedName(name, pattern)) continue;
    // A second match makes the name ambiguous, and the caller gets null instead of the first one
    // found.
    if (found) return nullptr;
    found = &e;
  }
  return found;
}

RaceEntry* RaceState::FindByConnection(int connection) {
  if (connection < 0 || connection >= ConnectedComputerCount()) return nullptr;
  const char* driver = PlayerDriverName(connection);
  for (int i = 0; i < entrantCount; ++i) {
    RaceEntry& e = entrants[i];
    // The connection number alone is not enough, because several entrants can share it; the name
    // picks the one that is the player.
    if (e.driver.connection == connection && EqualsNoCase(e.driver.name, driver, 32)) return &e;
  }
  return nullptr;
}

int RaceState::IsNameUsedElsewhere(const char* name, int connection) const {
  for (int i = 0; i < entrantCount; ++i) {
    const RaceEntry& e = entrants[i];
    if (e.driver.connection == connection) continue;
    char other[33];
    DriverName(e, other);
    if (EqualsStrippedName(other, name)) return 1;
  }
  return 0;
}

// Among the connection's own entrants the escapes count and the player's current entrant is passed
// over, so keeping one's name is no clash. Against other connections the names are compared
// without escapes: "^1Bob" clashes with "Bob" there, but not within one connection.
int RaceState::IsNameTaken(const char* name, int connection) const {
  const char* own = connection >= 0 && connection < ConnectedComputerCount() ? PlayerDriverName(connection) : "";
  for (int i = 0; i < entrantCount; ++i) {
    const RaceEntry& e = entrants[i];
    if (e.driver.connection != connection || EqualsNoCase(e.driver.name, own, 32)) continue;
    if (EqualsNoCase(e.driver.name, name, 32)) return 1;
  }
  return IsNameUsedElsewhere(name, connection);
}

void RaceState::SelectLastLocalDriver() {
  selectionTimer = 0;
  selectedEntrant = -1;
  // There is no early exit, so the last local human wins; -1 remains when there is none.
  for (int i = 0; i < entrantCount; ++i)
    if (entrants[i].driver.playerType == kLocalHuman) selectedEntrant = i;
}

int LapsFromLengthCode(int code) {
  if (code >= 1 && code <= 100) return code;
  // From 101 on the laps go in tens: 101 gives 110 and 190 gives 1000.
  if (code >= 101 && code <= 190) return code * 10 - 900;
  return 0;
}

// Codes 191 to 238 stand for 1 to 48 hours; 0 means the race is not timed.
int HoursFromLengthCode(int code) { return code >= 191 && code <= 238 ? code - 190 : 0; }

int RaceState::GetLapCount() const {
  // A timed race has no lap total and reports 1, so 0 is left for length code 0.
  if (raceLengthCode > 190) return 1;
  return LapsFromLengthCode(raceLengthCode);
}

bool IsRaceSession() { return g_raceState && g_racePhase != kPhaseQualifying && g_raceState->raceLengthCode != 0; }

}  // namespace kvz
