// The race state: its starting values, the lap count of each race-length code, the finders with their
// "none" results, the skin list and the position checksum that computers compare.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/config.h"
#include "core/crc32.h"
#include "race/race_state.h"
#include "vehicle/car.h"

namespace kvz {
namespace {

// A small builder makes zeroed driver records that differ in name, player type and connection, and
// most tests pass them to AddEntrant to fill a RaceState of their own. The tests then set fields
// of the returned entries directly and compare what the state's queries answer. Cars are attached
// by hand where a test needs them, so no session or track is started. Entrant order matters,
// because the expected indices follow the order of the AddEntrant calls.
DriverInfo Driver(const char* name, int type, int connection) {
  DriverInfo d{};
  std::strncpy(d.name, name, 24);
  d.playerType = uint8_t(type);
  d.connection = uint8_t(connection);
  return d;
}

TEST(RaceState, StartsAsAFiveLapRaceWithNoEntrants) {
  // Set before the state is constructed, because its aiSkill starts from this global.
  g_skillLevel = 3;
  auto rs = std::make_unique<RaceState>();
  EXPECT_EQ(rs->entrantCount, 0);
  EXPECT_EQ(rs->raceLengthCode, 5);
  EXPECT_EQ(rs->GetLapCount(), 5);
  EXPECT_EQ(rs->wind, 1);
  EXPECT_EQ(rs->selectionTimer, 4000);
  EXPECT_EQ(rs->selectedEntrant, 0);
  EXPECT_EQ(rs->aiSkill, 3);
  for (const RaceEntry& e : rs->entrants)
    for (uint16_t w : e.lastInputs) EXPECT_EQ(w, 0);
}

TEST(RaceState, LapCountOfEachLengthCode) {
  // Above 100 the laps rise by ten per code: 190 gives 100 + 90 * 10 = 1000. From 191 the code
  // counts hours, 238 - 190 = 48, and the lap count reads 1.
  const struct {
    int code, laps, hours;
  } cases[] = {{0, 0, 0}, {1, 1, 0}, {100, 100, 0}, {101, 110, 0}, {190, 1000, 0}, {191, 1, 1}, {238, 1, 48}};
  RaceState rs;
  for (const auto& c : cases) {
    rs.raceLengthCode = uint8_t(c.code);
    EXPECT_EQ(rs.GetLapCount(), c.laps) << c.code;
    EXPECT_EQ(HoursFromLengthCode(c.code), c.hours) << c.code;
  }
}

TEST(RaceState, FindersAnswerNoneForMissingOrAmbiguousEntrants) {
  RaceState rs;
  int index = -1;
  EXPECT_EQ(rs.FindLocalDriver(&index), nullptr);
  // A failed search leaves the entrant count in the index, 0 for this empty grid and 4 further
  // down, while the functions that return an index answer -1.
  EXPECT_EQ(index, 0);
  EXPECT_EQ(rs.FirstLocalDriverIndex(), -1);
  rs.AddEntrant(Driver("Ann^1a", kLocalAi, 0));
  rs.AddEntrant(Driver("Bob", kLocalHuman, 0));
  rs.AddEntrant(Driver("^3ANN^8A", kLocalAi, 0));
  rs.AddEntrant(Driver("Cid", kRemoteHuman, 1));
  ASSERT_EQ(rs.entrantCount, 4);

  // Ids are unique, and found with their index.
  const int idBob = rs.entrants[1].driver.entrantId;
  EXPECT_NE(idBob, rs.entrants[0].driver.entrantId);
  EXPECT_EQ(rs.FindById(idBob, &index), &rs.entrants[1]);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(rs.FindById(200, &index), nullptr);
  EXPECT_EQ(index, 4);
  EXPECT_EQ(rs.IndexById(200), -1);

  EXPECT_EQ(rs.FindLocalDriver(&index), &rs.entrants[1]);
  EXPECT_EQ(index, 1);
  // Two local entrants are "Anna" once the escapes are gone: no single answer.
  EXPECT_EQ(rs.FindLocalByName("anna", false), nullptr);
  EXPECT_EQ(rs.FindLocalByName("^2bob", false), &rs.entrants[1]);
  // A remote entrant only with "all".
  EXPECT_EQ(rs.FindLocalByName("cid", false), nullptr);
  EXPECT_EQ(rs.FindLocalByName("cid", true), &rs.entrants[3]);
  EXPECT_EQ(rs.FindByName("BOB"), &rs.entrants[1]);
  EXPECT_EQ(rs.FindByName("Bo"), nullptr);
  // Bob stands at index 1 and still counts as used elsewhere, so the second argument is not his
  // index. Both answers fit his connection, 0.
  EXPECT_EQ(rs.IsNameUsedElsewhere("bob", 1), 1);
  EXPECT_EQ(rs.IsNameUsedElsewhere("bob", 0), 0);
  // A connection that is not connected has no entrant.
  EXPECT_EQ(rs.FindByConnection(5), nullptr);

  rs.SelectLastLocalDriver();
  // Bob is the only local human, so index 1 is chosen although entrants follow him.
  EXPECT_EQ(rs.selectedEntrant, 1);
  EXPECT_EQ(rs.selectionTimer, 0);
}

TEST(RaceState, SkinListNamesEachSkinOnce) {
  RaceState rs;
  // Three entrants share one car skin and two share a helmet, which leaves two entries. The empty
  // helmet name adds none, nor does the unknown car below.
  for (const char* helmet : {"RED", "RED", ""}) {
    RaceEntry* e = rs.AddEntrant(Driver("X", kLocalAi, 0));
    std::strcpy(e->choice.carName, "DE VEV");
    std::strcpy(e->choice.colours.name, "DEFAULT");
    e->choice.skinTime = 7;
    std::strcpy(e->driver.helmetSkin, helmet);
    e->driver.helmetSkinTime = 9;
  }
  RaceEntry* e = rs.AddEntrant(Driver("Y", kLocalAi, 0));
  std::strcpy(e->choice.carName, "NO SUCH CAR");
  SkinListEntry list[kSkinListEntries];
  ASSERT_EQ(rs.BuildSkinList(list), 2);
  EXPECT_STREQ(list[0].name, "VEC_DEFAULT");
  EXPECT_EQ(list[0].time, 7u);
  EXPECT_STREQ(list[1].name, "HEL_RED");
  EXPECT_EQ(list[1].time, 9u);
}

TEST(RaceState, PositionChecksumFollowsEveryCarAndTheClock) {
  BuildCrcTable();
  RaceState rs;
  Car a, b;
  rs.AddEntrant(Driver("A", kLocalAi, 0))->car = &a;
  rs.AddEntrant(Driver("B", kLocalAi, 0))->car = &b;
  a.position = {65536, 2 * 65536, 0};
  b.position = {-65536, 0, 65536};
  const uint32_t first = rs.PositionChecksum();
  EXPECT_EQ(rs.PositionChecksum(), first);
  b.position.z += 1;  // 1/65536 m
  EXPECT_NE(rs.PositionChecksum(), first);
  // Undone first, so that the clock alone differs in the next comparison.
  b.position.z -= 1;
  rs.raceClock = 256;
  EXPECT_NE(rs.PositionChecksum(), first);
  rs.raceClock = 0;
  EXPECT_EQ(rs.PositionChecksum(), first);
  // The cars are not the state's own here.
  rs.entrants[0].car = rs.entrants[1].car = nullptr;
}

TEST(RaceState, RelinkPointsEachCarAtItsEntrantsRecords) {
  RaceState rs;
  rs.AddEntrant(Driver("A", kLocalAi, 0));
  RaceEntry* e = rs.AddEntrant(Driver("B", kLocalAi, 0));
  // The first entrant keeps a null car, which RelinkCars must pass over. This one is handed to the
  // state, and ReleaseCars gives it up without removing the entrant.
  e->car = new Car();
  rs.RelinkCars();
  EXPECT_EQ(e->car->activeSetup, &e->choice.setup);
  EXPECT_EQ(e->car->activeColour, &e->choice.colours);
  rs.ReleaseCars();
  EXPECT_EQ(e->car, nullptr);
  EXPECT_EQ(rs.entrantCount, 2);
}

}  // namespace
}  // namespace kvz
