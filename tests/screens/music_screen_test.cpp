#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/fileutil.h"
#include "core/log.h"
#include "devices/music.h"
#include "screens/music_screen.h"
#include "tests/devices/sound_fixture.h"
#include "ui/button.h"

namespace kvz {
namespace {

class MusicScreenTest : public test::FolderTest {
 protected:
  void SetUp() override {
    test::FolderTest::SetUp();
    std::snprintf(g_musicDir, sizeof g_musicDir, "%s", dir_.c_str());
    for (const char* name : {"harbour_night.ogg", "fast_lap.ogg"}) ASSERT_TRUE(WriteFileAtomic(dir_ + "/" + name, "x", 1));
    g_playlist = Playlist();
    g_playlist.channelCount = 1;
    std::strcpy(g_playlist.channels[0], "Setup");
    g_playlist.trackCount = 1;
    std::strcpy(g_playlist.tracks[0].name, "harbour_night");
    g_playlist.tracks[0].weights[0] = 3;
    ASSERT_EQ(WritePlaylist(nullptr), 1);
    InitScreen(&parent_, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    editor_ = OpenMusicScreen(&parent_);
    Update();
  }
  void TearDown() override {
    if (parent_.child) {
      CloseScreen(parent_.child);
      Update();
    }
    test::FolderTest::TearDown();
  }
  // One frame of the editor: its buttons are the frame's.
  void Update() {
    g_buttonCount = 0;
    if (parent_.child) parent_.child = parent_.child->update(parent_.child);
  }
  // A click on the button with the text (within the x range): its callback as a release would call it.
  bool Click(const char* text, float xMin = -2.0f, float xMax = 2.0f) {
    for (int i = g_buttonCount - 1; i >= 0; --i) {
      const Button& b = g_buttons[i];
      if (!b.owner || !b.callback || !b.text.p || std::strcmp(b.text.Text(), text) != 0) continue;
      if (b.x0 < xMin || b.x0 > xMax) continue;
      b.callback(b.owner, 1, intptr_t(b.value.i));
      Update();
      return true;
    }
    ADD_FAILURE() << "no button " << text;
    return false;
  }
  bool Shows(const char* text) const {
    for (int i = 0; i < g_buttonCount; ++i)
      if (g_buttons[i].text.p && std::strcmp(g_buttons[i].text.Text(), text) == 0) return true;
    return false;
  }
  void Type(const char* text) {
    for (const char* c = text; *c; ++c) editor_->onKey(editor_, (unsigned char)*c);
    Update();
  }
  const std::string& dir_ = folder_.path;
  Screen parent_;
  Screen* editor_ = nullptr;
};

constexpr float kLeft = -0.5f;   // the channel column ends here
constexpr float kRight = -0.45f;

TEST_F(MusicScreenTest, EditedPlaylistIsSavedAndReadsBackTheSame) {
  EXPECT_TRUE(Shows("Channels"));
  EXPECT_TRUE(Shows("Tracks"));
  EXPECT_TRUE(Shows("Setup"));
  EXPECT_TRUE(Shows("harbour_night"));
  EXPECT_TRUE(Shows("3"));

  // A new channel is named on the page.
  Click("new", -2.0f, kLeft);
  EXPECT_TRUE(Shows("New name of channel"));
  Type("\b\b\b\b\b\b\b\b\b\bRallyx\b");
  editor_->onKey(editor_, 13);
  Update();
  ASSERT_EQ(g_playlist.channelCount, 2);
  EXPECT_STREQ(g_playlist.channels[1], "Rally");

  // A new track takes its name from the music folder's files.
  Click("new", kRight, 2.0f);
  EXPECT_TRUE(Shows("Select"));
  Click("fast_lap");
  ASSERT_EQ(g_playlist.trackCount, 2);
  EXPECT_STREQ(g_playlist.tracks[1].name, "fast_lap");

  // Its weight in the new channel: the cell, then up twice and down once.
  for (int i = 0; i < g_buttonCount; ++i) {
    const Button& b = g_buttons[i];
    if (b.kind == 17 && b.value.i == 1 * kMaxMusicChannels + 1) {
      b.callback(b.owner, 1, intptr_t(b.value.i));
      break;
    }
  }
  Update();
  Click(">");
  Click(">");
  Click(">");
  Click(">");
  Click("<");
  EXPECT_EQ(g_playlist.tracks[1].weights[1], 2);

  // The setup channel can be neither renamed nor deleted.
  Click("Setup");
  Click("del", -2.0f, kLeft);
  EXPECT_EQ(test::Lines().back(), "Can't delete the setup channel");
  Click("name", -2.0f, kLeft);
  EXPECT_EQ(test::Lines().back(), "Can't rename the setup channel");

  Click("save");
  EXPECT_EQ(test::Lines().back(), "Saved radio.rad");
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
  editor_->onKey(editor_, 27);
  Update();
  EXPECT_EQ(parent_.child, nullptr);
}

TEST_F(MusicScreenTest, ChangesAreLostOnlyAfterTheQuestion) {
  Click("harbour_night");
  Click("del", kRight, 2.0f);
  EXPECT_EQ(g_playlist.trackCount, 0);
  editor_->onKey(editor_, 27);
  Update();
  EXPECT_TRUE(Shows("Changes may be lost"));
  EXPECT_TRUE(Shows("Exit without saving?"));
  Click("no");
  EXPECT_NE(parent_.child, nullptr);
  Click("undo");  // back to the saved file
  EXPECT_EQ(g_playlist.trackCount, 1);
  EXPECT_STREQ(g_playlist.tracks[0].name, "harbour_night");
  Click("new", -2.0f, kLeft);
  editor_->onKey(editor_, 13);
  Update();
  editor_->onKey(editor_, 'Q');
  Update();
  Click("yes");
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
