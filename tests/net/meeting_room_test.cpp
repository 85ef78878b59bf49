// The meeting room's record: users coming and going, chat and action lines, and a host's details
// arriving in two packets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/config.h"
#include "core/uitext.h"
#include "net/meeting_room.h"

namespace kvz {
namespace {

// The room is global, so each test clears it on both sides. The sounds flag goes back to false,
// not to whatever it held before.
struct RoomTest : ::testing::Test {
  void SetUp() override {
    ClearRoom();
    g_roomSoundsOff = true;
  }
  void TearDown() override {
    ClearRoom();
    g_roomSoundsOff = false;
  }
};

// Ids 101 to 133 go in and 32 fit, so 101 drops out and 102 moves down to index 0. The newest line
// is then the leaving line of 101, still with its name.
TEST_F(RoomTest, TheThirtyThirdUserPushesOutTheFirst) {
  for (int i = 1; i <= 33; ++i) AddRoomUser(100 + i, ("user" + std::to_string(i)).c_str());
  ASSERT_EQ(g_room.userCount, 32);
  EXPECT_EQ(g_room.users[0].id, 102);
  EXPECT_EQ(g_room.users[31].id, 133);
  const RoomLine& last = g_room.lines[kRoomLines - 1];
  EXPECT_EQ(last.userId, 101);
  EXPECT_STREQ(last.text, Tx("3b_leftroom"));
  EXPECT_STREQ(last.name, "user1");
  RemoveRoomUser(110);
  EXPECT_EQ(g_room.userCount, 31);
}

TEST_F(RoomTest, ChatAndActionLinesCarryTheSendersName) {
  AddRoomUser(7, "Sam");
  AddRoomUser(8, nullptr);
  const struct {
    int32_t id;
    const char* text;
    int type;
    const char* shown;
  } cases[] = {
      {7, "hello", kRoomChat, "hello"},
      {7, "/me waves", kRoomAction, "waves"},
      {7, "/ME waves", kRoomAction, "waves"},
      {7, "/mew", kRoomChat, "/mew"},
      {7, "/me", kRoomChat, "/me"},
  };
  for (const auto& c : cases) {
    // Every case goes in as kRoomChat, so an action type can only come from the text: "/me" in
    // either case, followed by a space and words.
    AddRoomLine(c.id, kRoomChat, c.text);
    const RoomLine& l = g_room.lines[kRoomLines - 1];
    EXPECT_EQ(l.type, c.type) << c.text;
    EXPECT_STREQ(l.text, c.shown) << c.text;
    EXPECT_STREQ(l.name, "Sam");
  }
  // A line of a user not yet named takes the name when it comes.
  AddRoomLine(8, kRoomChat, "hi");
  EXPECT_STREQ(g_room.lines[kRoomLines - 1].name, "");
  // The name has to reach the line already stored as well as the user's entry, which is index 1
  // behind Sam.
  SetRoomUserName(8, "Kim");
  EXPECT_STREQ(g_room.lines[kRoomLines - 1].name, "Kim");
  EXPECT_STREQ(g_room.users[1].name, "Kim");
  // Sixty lines are kept: the oldest goes.
  for (int i = 0; i < 70; ++i) AddRoomLine(0, kRoomNormal, std::to_string(i).c_str());
  // Lines "0" to "69" went in, so the first ten are gone.
  EXPECT_STREQ(g_room.lines[0].text, "10");
}

// Builds one packet: type, race length and the more flag in bytes 0, 1 and 3, then 8-byte rows
// from offset 4. The count is not checked against kHostDetailsBytes, so callers must keep it
// within the buffer.
std::vector<uint8_t> Details(int type, int more, int firstId, int count) {
  std::vector<uint8_t> p(kHostDetailsBytes);
  p[0] = uint8_t(type);
  p[1] = 5;
  p[3] = uint8_t(more);
  for (int r = 0; r < count; ++r) {
    PutLe32(p.data() + 4 + 8 * r, uint32_t(firstId + r));
    p[8 + 8 * r] = uint8_t(r % 21);
    p[9 + 8 * r] = uint8_t(r);
  }
  return p;
}

TEST_F(RoomTest, AHostsDetailsInTwoPacketsListFortyEightUsersAndNoMore) {
  ReceiveHostDetails(Details(9, 1, 1000, 24).data());
  // The more flag was 1, so the details stay unshown until the packet with 0 arrives.
  EXPECT_EQ(g_room.detailsShown, 0);
  ReceiveHostDetails(Details(1, 0, 2000, 24).data());
  EXPECT_EQ(g_room.detailsShown, 1);
  ASSERT_EQ(g_room.detailCount, 48);
  EXPECT_EQ(g_room.details[0].userId, 1000);
  EXPECT_EQ(g_room.details[24].userId, 2000);
  // Index 47 is row 23 of the second packet, and each row's lap byte holds its row number.
  EXPECT_EQ(g_room.details[47].laps, 23);
  EXPECT_EQ(g_room.raceLength, 5);
  // A third packet cannot overrun the table; a new first packet starts over.
  ReceiveHostDetails(Details(1, 0, 3000, 24).data());
  EXPECT_EQ(g_room.detailCount, 48);
  ReceiveHostDetails(Details(9, 0, 4000, 3).data());
  // Type 9 restarts the list, where type 1 adds to it.
  EXPECT_EQ(g_room.detailCount, 3);
  EXPECT_EQ(g_room.details[0].userId, 4000);
}

}  // namespace
}  // namespace kvz
