// The channel editor driven as the program drives it: frames, clicks and typed keys, with the
// shared name entry, file picker and questions opening over it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/fileutil.h"
#include "core/log.h"
#include "devices/music.h"
#include "screens/music_screen.h"
#include "tests/ui/ui_drive.h"
#include "ui/button.h"

namespace kvz {
namespace {

std::vector<std::string> g_musicLines;

class MusicScreenTest : public test::UiDriver {
 protected:
  void SetUp() override {
    UiDriver::SetUp();
    g_musicLines.clear();
    SetMessageSink([](const char* text, int) { g_musicLines.push_back(text); });
    std::snprintf(g_musicDir, sizeof g_musicDir, "music");
    ASSERT_EQ(mkdir("music", 0755), 0);
    for (const char* name : {"harbour_night.ogg", "fast_lap.ogg"})
      ASSERT_TRUE(WriteFileAtomic(std::string("music/") + name, "x", 1));
    g_playlist = Playlist();
    g_playlist.channelCount = 1;
    std::strcpy(g_playlist.channels[0], "Setup");
    g_playlist.trackCount = 1;
    std::strcpy(g_playlist.tracks[0].name, "harbour_night");
    g_playlist.tracks[0].weights[0] = 3;
    ASSERT_EQ(WritePlaylist(nullptr), 1);
    InitScreen(&parent_, nullptr, test::UpdateBarePage, HandleScreenKey, HandleScreenMouse, nullptr, 1);
    SetFocusScreen(&parent_);
    OpenMusicScreen(&parent_);
    Frame(&parent_);
  }
  void TearDown() override {
    for (int i = 0; i < 3 && parent_.child; ++i) {
      TypeAndFrame("\x1b");
      if (Shows("Exit without saving?")) ClickIn("yes");
    }
    g_playlist = Playlist();
    UiDriver::TearDown();
  }
  // A click on the button with the text whose left edge lies in the x range, then a frame.
  bool ClickIn(const char* text, float xMin = -2.0f, float xMax = 2.0f) {
    for (int i = g_buttonCount - 1; i >= 0; --i) {
      const Button& b = g_buttons[i];
      if (!b.owner || !b.callback || !HoldsText(b.kind) || !b.text.Text() || std::strcmp(b.text.Text(), text) != 0)
        continue;
      if (b.x0 < xMin || b.x0 > xMax) continue;
      Click((b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2);
      Frame(&parent_);
      return true;
    }
    ADD_FAILURE() << "no button " << text;
    return false;
  }
  // Titles (kind 7) hold their text too.
  bool Titled(const char* text) const {
    for (int i = 0; i < g_buttonCount; ++i)
      if (g_buttons[i].kind == 7 && g_buttons[i].text.Text() && std::strcmp(g_buttons[i].text.Text(), text) == 0)
        return true;
    return false;
  }
  void TypeAndFrame(const char* text) {
    Type(text);
    Frame(&parent_);
  }
  test::TempFolder folder_;
  Screen parent_;
};

constexpr float kLeft = -0.5f;   // the channel column ends here
constexpr float kRight = -0.45f;

TEST_F(MusicScreenTest, EditedPlaylistIsSavedAndReadsBackTheSame) {
  EXPECT_TRUE(Titled("Channels"));
  EXPECT_TRUE(Shows("Tracks"));
  EXPECT_TRUE(Shows("Setup"));
  EXPECT_TRUE(Shows("harbour_night"));
  EXPECT_TRUE(Shows("3"));

  // A new channel is named in the text entry, which starts from its numbered name.
  ClickIn("new", -2.0f, kLeft);
  EXPECT_TRUE(Shows("New name of channel"));
  TypeAndFrame("\b\b\b\b\b\b\b\b\b\bRallyx\b\r");
  ASSERT_EQ(g_playlist.channelCount, 2);
  EXPECT_STREQ(g_playlist.channels[1], "Rally");
  EXPECT_FALSE(Shows("New name of channel"));

  // A new track takes its name from the music folder's files.
  ClickIn("new", kRight, 2.0f);
  EXPECT_TRUE(Titled("Select"));
  EXPECT_TRUE(Shows("harbour_night"));
  ClickIn("fast_lap");
  ASSERT_EQ(g_playlist.trackCount, 2);
  EXPECT_STREQ(g_playlist.tracks[1].name, "fast_lap");

  // Its weight in the new channel: the cell, then up four times (held at 3) and down once.
  const Button* cell = nullptr;
  for (int i = 0; i < g_buttonCount; ++i)
    if (g_buttons[i].kind == 17 && g_buttons[i].value.i == 1 * kMaxMusicChannels + 1) cell = &g_buttons[i];
  ASSERT_NE(cell, nullptr);
  Click((cell->x0 + cell->x1) / 2, (cell->y0 + cell->y1) / 2);
  Frame(&parent_);
  for (int i = 0; i < 4; ++i) ClickIn(">");
  ClickIn("<");
  EXPECT_EQ(g_playlist.tracks[1].weights[1], 2);

  // The setup channel can be neither renamed nor deleted.
  ClickIn("Setup");
  ClickIn("del", -2.0f, kLeft);
  ASSERT_FALSE(g_musicLines.empty());
  EXPECT_EQ(g_musicLines.back(), "Can't delete the setup channel");
  ClickIn("name", -2.0f, kLeft);
  EXPECT_EQ(g_musicLines.back(), "Can't rename the setup channel");
  EXPECT_EQ(g_playlist.channelCount, 2);

  ClickIn("save");
  EXPECT_EQ(g_musicLines.back(), "Saved radio.rad");
  const Playlist edited = g_playlist;
  Playlist back;
  ASSERT_EQ(ReadPlaylist(PlaylistPath(), &back), 1);
  ASSERT_EQ(back.channelCount, edited.channelCount);
  ASSERT_EQ(back.trackCount, edited.trackCount);
  for (int c = 0; c < back.channelCount; ++c) EXPECT_STREQ(back.channels[c], edited.channels[c]);
  for (int t = 0; t < back.trackCount; ++t) {
    EXPECT_STREQ(back.tracks[t].name, edited.tracks[t].name);
    EXPECT_EQ(std::memcmp(back.tracks[t].weights, edited.tracks[t].weights, kMaxMusicChannels), 0);
  }
  // Saved: leaving asks nothing.
  TypeAndFrame("\x1b");
  EXPECT_EQ(parent_.child, nullptr);
}

TEST_F(MusicScreenTest, DeletingAChannelAsksFirst) {
  ClickIn("new", -2.0f, kLeft);
  TypeAndFrame("\r");
  ASSERT_EQ(g_playlist.channelCount, 2);
  EXPECT_STREQ(g_playlist.channels[1], "Channel 1");
  ClickIn("del", -2.0f, kLeft);
  EXPECT_TRUE(Shows("Delete channel?"));
  ClickIn("no");
  EXPECT_EQ(g_playlist.channelCount, 2);
  ClickIn("del", -2.0f, kLeft);
  ClickIn("yes");
  EXPECT_EQ(g_playlist.channelCount, 1);
  EXPECT_TRUE(Shows("Setup"));
  EXPECT_FALSE(Shows("Channel 1"));
}

TEST_F(MusicScreenTest, ChangesAreLostOnlyAfterTheQuestion) {
  ClickIn("harbour_night");
  ClickIn("del", kRight, 2.0f);
  EXPECT_EQ(g_playlist.trackCount, 0);
  TypeAndFrame("\x1b");
  EXPECT_TRUE(Shows("Changes may be lost"));
  EXPECT_TRUE(Shows("Exit without saving?"));
  ClickIn("no");
  EXPECT_NE(parent_.child, nullptr);
  ClickIn("undo");  // back to the saved file
  EXPECT_EQ(g_playlist.trackCount, 1);
  EXPECT_STREQ(g_playlist.tracks[0].name, "harbour_night");
  ClickIn("new", -2.0f, kLeft);
  TypeAndFrame("\r");
  TypeAndFrame("Q");
  ClickIn("yes");
  EXPECT_EQ(parent_.child, nullptr);
}

TEST(MusicChannels, DeletingMovesTheLastIntoThePlace) {
  Playlist list;
  list.channelCount = 1;
  for (int i = 0; i < 8; ++i) EXPECT_EQ(NewMusicChannel(list), i < 7 ? i + 1 : -1);
  EXPECT_STREQ(list.channels[3], "Channel 3");
  list.trackCount = 0;
  for (int t = 0; t < 3; ++t) {
    ASSERT_EQ(NewMusicTrack(list), t);
    list.tracks[t].weights[7] = uint8_t(t + 1);
    list.tracks[t].weights[2] = 1;
  }
  EXPECT_STREQ(list.tracks[2].name, "Track 2");
  ASSERT_TRUE(DeleteMusicChannel(list, 2));
  EXPECT_EQ(list.channelCount, 7);
  EXPECT_STREQ(list.channels[2], "Channel 7");
  EXPECT_EQ(list.tracks[1].weights[2], 2);  // channel 7's weights came along
  EXPECT_EQ(list.tracks[1].weights[7], 0);

  g_musicPlayer = MusicPlayer();
  g_musicPlayer.currentTrack = 2;
  g_musicPlayer.history[0] = 0;
  g_musicPlayer.history[1] = 2;
  g_musicPlayer.historyCount = 2;
  ASSERT_TRUE(DeleteMusicTrack(list, 0));
  EXPECT_EQ(list.trackCount, 2);
  EXPECT_STREQ(list.tracks[0].name, "Track 2");
  // The marks follow the moved track; the deleted one leaves the history.
  EXPECT_EQ(g_musicPlayer.currentTrack, 0);
  ASSERT_EQ(g_musicPlayer.historyCount, 1);
  EXPECT_EQ(g_musicPlayer.history[0], 0);

  EXPECT_TRUE(RenameMusicTrack(list, 1, "a name that is far longer than the forty bytes of its field"));
  EXPECT_EQ(std::strlen(list.tracks[1].name), 39u);
  EXPECT_FALSE(StepTrackWeight(list, 1, 0, -1));  // already 0
  g_musicPlayer = MusicPlayer();
}

}  // namespace
}  // namespace kvz
