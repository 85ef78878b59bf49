// Music: Ogg Vorbis files made with the encoder, played through the stream and the player.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/config.h"
#include "core/datafile.h"
#include "core/fileutil.h"
#include "core/log.h"
#include "core/services.h"
#include "devices/music.h"
#include "devices/sound.h"
#include "platform/audio.h"
#include "platform/ogg_vorbis.h"
#include "tests/devices/sound_fixture.h"

namespace kvz {
namespace {

// Seconds of a tone per channel, with some hiss when asked (hiss makes a file larger), encoded.
std::vector<uint8_t> ToneFile(float seconds, int channels, long rate, float left, float right, float quality = 0.4f,
                              float hiss = 0.0f) {
  // The fixed seed gives the same hiss in every run, so the encoded size that the long-file tests
  // check does not vary with chance.
  uint32_t seed = 12345;
  const long frames = long(seconds * float(rate));
  std::vector<float> pcm(size_t(frames * channels));
  for (long i = 0; i < frames; ++i) {
    const double t = double(i) / double(rate);
    for (int c = 0; c < channels; ++c) {
      seed = seed * 1664525u + 1013904223u;
      // The top 24 bits of the seed become a value from -1 up to just below 1: 12582912 / 8388608
      // - 1 = 0.5, which a hiss of 0.2 turns into 0.1. With the tone's peak of 0.5 the sum stays
      // within 0.7, so nothing clips.
      const float noise = hiss * (float(seed >> 8) / 8388608.0f - 1.0f);
      pcm[size_t(i * channels + c)] = float(0.5 * std::sin(6.283185307179586 * (c ? right : left) * t)) + noise;
    }
  }
  std::vector<uint8_t> out;
  EXPECT_TRUE(platform::EncodeOggVorbis(pcm.data(), frames, channels, rate, quality, {"TITLE=tone"}, &out));
  return out;
}

// Decodes a whole file held in memory through the stream; the frames as the ring would get them.
std::vector<int16_t> DecodeAll(const std::vector<uint8_t>& file, float volume) {
  OggStream s;
  s.SetGain(volume);
  // Open and each Decode call advance this one position, so it must live across the whole loop;
  // resetting it would feed the stream the same bytes again.
  int consumed = 0;
  s.Open(file.data(), int(file.size()), &consumed);
  std::vector<int16_t> out;
  int16_t block[2 * kMaxDecodeFrames];
  // The stream clears ready when it ends. The call limit turns a stream that never does so into a
  // failed expectation below instead of a hang.
  for (int calls = 0; s.ready && calls < 1000000; ++calls) {
    const int bytes = s.Decode(file.data(), int(file.size()), &consumed, block, kMaxDecodeFrames);
    // Decode returns bytes, and a sample is two of them: 4096 bytes are 2048 samples, or 1024
    // stereo frames.
    out.insert(out.end(), block, block + bytes / 2);
  }
  EXPECT_FALSE(s.ready) << "the stream never ended";
  s.Close();
  return out;
}

struct TrackRow {
  const char* name;
  std::vector<uint8_t> weights;  // per channel
};

// Builds a playlist in memory without bounds checks, so callers must stay within the fixed arrays.
// Names that are too long are cut and still ended; weights a row leaves out keep the value a new
// Playlist has.
Playlist MakePlaylist(const std::vector<const char*>& channels, const std::vector<TrackRow>& tracks) {
  Playlist list;
  list.channelCount = int(channels.size());
  for (size_t c = 0; c < channels.size(); ++c) std::snprintf(list.channels[c], sizeof list.channels[c], "%s", channels[c]);
  list.trackCount = int(tracks.size());
  for (size_t t = 0; t < tracks.size(); ++t) {
    std::snprintf(list.tracks[t].name, sizeof list.tracks[t].name, "%s", tracks[t].name);
    for (size_t c = 0; c < tracks[t].weights.size(); ++c) list.tracks[t].weights[c] = tracks[t].weights[c];
  }
  return list;
}

// Gives each test its own music folder and SDL's disk driver, which writes the played samples to
// out.raw there instead of to a sound card. The player's state is global, so SetUp puts it back to
// known values; tests call InitSound themselves, after the driver has been chosen.
class MusicTest : public test::FolderTest {
 protected:
  void SetUp() override {
    test::FolderTest::SetUp();
    dir_ = folder_.path;
    std::snprintf(g_musicDir, sizeof g_musicDir, "%s", dir_.c_str());
    // SDL reads both variables when audio is opened, so they have to be set before a test calls
    // InitSound.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (dir_ + "/out.raw").c_str(), 1);
    g_sound.piece.assign(kMusicPieceBytes, 0);
    SetMusicGain(20.0f);
    g_playlist = Playlist();
    g_musicPlayer = MusicPlayer();
    g_musicSession = MusicSessionView();
    g_musicSetup = 1;
    g_musicGame = 0;
    g_musicReplay = 0;
    g_musicChannel = 1;
  }
  void TearDown() override {
    // Sound goes down before the folder fixture does, because the music file and the disk driver's
    // output both live in that folder.
    ShutdownSound();
    test::FolderTest::TearDown();
  }
  // A failed ASSERT here leaves only this helper; the calling test carries on and fails at its own
  // checks.
  void Save(const std::string& name, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(WriteFileAtomic(dir_ + "/" + name + ".ogg", bytes.data(), bytes.size()));
  }
  // Matches whole lines among those logged since the last clear, so a test that repeats an action
  // clears the log first or it would find an earlier message.
  bool Said(const std::string& line) const {
    for (const std::string& l : test::Lines())
      if (l == line) return true;
    return false;
  }
  std::string dir_;
};

TEST_F(MusicTest, OggRoundTripKeepsLengthPitchAndVolume) {
  // A different tone in each channel shows up swapped or mixed channels as well as a wrong pitch.
  const std::vector<uint8_t> file = ToneFile(1.0f, 2, 44100, 440.0f, 660.0f);
  const std::vector<int16_t> loud = DecodeAll(file, 20.0f);
  ASSERT_EQ(loud.size(), 2u * 44100u);
  std::vector<float> left(44100), right(44100);
  for (size_t i = 0; i < 44100; ++i) {
    left[i] = loud[2 * i];
    right[i] = loud[2 * i + 1];
  }
  EXPECT_NEAR(test::StrongestFrequency(left, 8192, 16384, 100, 2000), 440.0, 2.0);
  EXPECT_NEAR(test::StrongestFrequency(right, 8192, 16384, 100, 2000), 660.0, 2.0);
  int peakLoud = 0, peakQuiet = 0, peakOff = 0;
  for (int16_t v : loud) peakLoud = std::max(peakLoud, std::abs(int(v)));
  for (int16_t v : DecodeAll(file, 1.0f)) peakQuiet = std::max(peakQuiet, std::abs(int(v)));
  for (int16_t v : DecodeAll(file, 0.0f)) peakOff = std::max(peakOff, std::abs(int(v)));
  // Half of 32767 is about 16384; the tolerance of roughly a tenth allows for the lossy coding.
  EXPECT_NEAR(peakLoud, 16384, 1600);  // half of full scale was encoded; volume 20 keeps it
  EXPECT_NEAR(double(peakQuiet) / peakLoud, 0.0703, 0.005);  // the quietest step
  EXPECT_EQ(peakOff, 0) << "the bottom of the slider is silence";
}

TEST_F(MusicTest, FilesThatCannotPlayAreRefusedWithTheirMessages) {
  ASSERT_EQ(InitSound(), 1);
  // With the device paused, the state checked below changes through the test's own calls and not
  // through playback.
  platform::PauseAudioDevice(true);
  const std::vector<uint8_t> good = ToneFile(0.5f, 2, 44100, 440.0f, 440.0f);
  std::vector<uint8_t> noise(5000);
  // Neighbouring bytes always differ by 37 modulo 256, so the marker "OggS", with its two equal
  // letters, cannot occur anywhere in the noise.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 37 + 11);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  // Each file fails at a different stage. A Vorbis stream's first page is 58 bytes long, so 30
  // bytes do not complete even that page, while 200 bytes hold it but not all three headers.
  const Case cases[] = {
      {"mono", ToneFile(0.5f, 1, 44100, 440.0f, 0.0f), "OGG: Music must be stereo"},
      {"slow", ToneFile(0.5f, 2, 22050, 440.0f, 440.0f), "OGG: Music must be 44100 Hz"},
      {"noise", noise, "OGG: Input does not appear to be an Ogg bitstream"},
      {"stub", std::vector<uint8_t>(good.begin(), good.begin() + 30), "OGG: Run out of data"},
      {"cut", std::vector<uint8_t>(good.begin(), good.begin() + 200), "OGG: End of file before finding all Vorbis headers"},
  };
  for (const Case& c : cases) {
    test::Lines().clear();
    Save(c.name, c.bytes);
    EXPECT_EQ(PlayMusicFile(c.name), 0) << c.name;
    EXPECT_TRUE(Said(c.message)) << c.name;
    EXPECT_TRUE(Said("Error initialising : ^L" + dir_ + "/" + c.name + ".ogg")) << c.name;
    EXPECT_EQ(g_music.file, nullptr);
    EXPECT_FALSE(MusicPlaying());
  }
  test::Lines().clear();
  EXPECT_EQ(PlayMusicFile("absent"), 0);
  EXPECT_EQ(test::Lines().back(), "Could not load file : ^Labsent");
  EXPECT_EQ(PlayMusicFile("../absent"), 0);  // names stay inside the music folder

  Save("good", good);
  EXPECT_EQ(PlayMusicFile("good"), 1);
  EXPECT_TRUE(MusicPlaying());
  EXPECT_EQ(g_sound.state, 2);
  EXPECT_TRUE(Said("OGG: TITLE=tone"));
  StopMusic(true);
  EXPECT_FALSE(MusicPlaying());
  EXPECT_EQ(g_sound.state, 1);
}

TEST_F(MusicTest, ALongFileStreamsThroughTheRingToTheEnd) {
  // Larger than the piece buffer, so that it is read in refills.
  const std::vector<uint8_t> file = ToneFile(3.0f, 2, 44100, 523.25f, 523.25f, 1.0f, 0.2f);
  // A file that fitted into one piece would pass without a single refill, so the size is checked
  // first.
  ASSERT_GT(file.size(), size_t(kMusicPieceBytes));
  Save("long", file);
  ASSERT_EQ(InitSound(), 1);
  ASSERT_EQ(PlayMusicFile("long"), 1);
  const uint64_t start = platform::AudioFramesRendered();
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  // Three ways out: the track ends, eight seconds of audio have been rendered for a three-second
  // file, or 90 seconds of real time pass because the device has stalled.
  while (g_music.file && platform::AudioFramesRendered() - start < 8 * 44100 &&
         std::chrono::steady_clock::now() < giveUp) {
    RefillMusicStream();
    StepMusicPlayer(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(g_music.file, nullptr);  // the stream ended and the file was closed
  EXPECT_EQ(g_music.decoded, g_music.size);
  // Let the ring play what it holds, then read what the device wrote.
  std::this_thread::sleep_for(std::chrono::milliseconds(1800));
  // The output is read only after the device is shut down, so that it is no longer being written.
  // TearDown shuts sound down again, which must therefore be harmless.
  ShutdownSound();
  std::vector<uint8_t> raw;
  ASSERT_TRUE(ReadWholeFile(dir_ + "/out.raw", raw));
  std::vector<int16_t> frames(raw.size() / 2);
  std::memcpy(frames.data(), raw.data(), frames.size() * 2);
  const std::vector<float> left = test::LeftChannel(frames);
  // The recording begins with silence from before the track, so the tone's start is taken as the
  // first sample that is not zero.
  size_t first = 0;
  while (first < left.size() && left[first] == 0.0f) ++first;
  // Needs 127890 samples after the start, a tenth of a second short of the full 132300. A silent
  // recording fails here too, since first then equals the size.
  ASSERT_LT(first + 3 * 44100 - 4410, left.size());
  // Every second of the tone arrived, at its pitch.
  for (int second = 0; second < 3; ++second)
    EXPECT_NEAR(test::StrongestFrequency(left, first + size_t(second) * 44100 + (second < 2 ? 4410 : 0), 16384, 200, 2000), 523.25, 2.0)
        << second;
}

TEST_F(MusicTest, ALongFileIsDecodedWholeThroughItsRefills) {
  const std::vector<uint8_t> file = ToneFile(5.0f, 2, 44100, 523.25f, 523.25f, 1.0f, 0.2f);
  ASSERT_GT(file.size(), size_t(2 * kMusicPieceBytes));
  Save("long", file);
  ASSERT_EQ(InitSound(), 1);
  // The device stands still so that the loop below alone moves the cursor and the frame count can
  // be exact.
  platform::PauseAudioDevice(true);
  ASSERT_EQ(PlayMusicFile("long"), 1);
  // The play cursor as the device would move it, a ring block at a time.
  long frames = 0;
  int block = 0, refills = 0;
  for (int i = 0; i < 400 && g_music.file; ++i) {
    block = (block + kMusicBlockFrames) % kMusicRingFrames;
    const int before = g_music.ringWrite;
    DecodeMusicBlocks(block);
    // The write position wraps, so the ring length is added before the remainder: in a ring of
    // 1000, going from 900 to 100 counts as 200. An advance of a whole ring would count as 0.
    frames += (g_music.ringWrite - before + kMusicRingFrames) % kMusicRingFrames;
    const uint32_t loaded = g_music.loaded;
    StepMusicPlayer(false);
    // Pieces are loaded inside StepMusicPlayer, so a changed total across that call is one refill.
    refills += g_music.loaded != loaded;
  }
  EXPECT_EQ(g_music.file, nullptr);
  // The file is larger than two pieces, so at least two more loads must follow the first.
  EXPECT_GE(refills, 2);
  // All 220500 frames must be counted in the loop; frames written to the ring anywhere but in
  // DecodeMusicBlocks would be missing from the sum.
  EXPECT_EQ(frames, 5 * 44100);
}

TEST_F(MusicTest, PlaylistReadsBackAndRefusesHostileCounts) {
  // The longest names that fit: 31 characters and the end mark fill a channel's 32 bytes. Short
  // weight rows check that the unnamed weights survive as well.
  const Playlist list = MakePlaylist({"Setup", "Race", "A name of thirty-one characters"},
                                     {{"first", {3}}, {"a track name of thirty-nine characters.", {0, 0, 2}}});
  const std::string path = dir_ + "/radio.rad";
  ASSERT_EQ(WritePlaylist(nullptr, path, list), 1);
  Playlist back;
  ASSERT_EQ(ReadPlaylist(path, &back), 1);
  EXPECT_EQ(back.channelCount, 3);
  EXPECT_STREQ(back.channels[2], list.channels[2]);
  EXPECT_EQ(back.trackCount, 2);
  EXPECT_STREQ(back.tracks[1].name, list.tracks[1].name);
  EXPECT_EQ(std::memcmp(back.tracks[0].weights, list.tracks[0].weights, 8), 0);
  EXPECT_EQ(back.tracks[1].weights[2], 2);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadWholeFile(path, bytes));
  // 8 + 4 + 96 + 4 + 96 = 208 bytes: a header, then each count followed by its fixed-size records.
  EXPECT_EQ(bytes.size(), 8u + 4u + 3u * 32u + 4u + 2u * 48u);

  // Hostile headers refuse the whole file and leave the playlist as it was.
  struct Case {
    const char* why;
    int version, channels, tracks, trackBytes;
  };
  // Each case breaks one rule only. The 65 tracks have all their 3120 bytes, so the count alone
  // must refuse them; the 64 tracks need 3072 bytes but have 96, so the length must.
  for (Case c : {Case{"nine channels", 246, 9, 0, 0}, Case{"negative", 246, -1, 0, 0},
                 Case{"65 tracks", 246, 1, 65, 65 * 48}, Case{"tracks past the end", 246, 1, 64, 2 * 48},
                 Case{"later version", 247, 1, 0, 0}}) {
    DataFile f;
    ASSERT_TRUE(f.Create(nullptr, path, "QJRDIO", c.version));
    f.WriteInt(c.channels);
    for (int i = 0; i < c.channels && i < 20; ++i) f.WriteString("x", 32);
    f.WriteInt(c.tracks);
    for (int i = 0; i < c.trackBytes; ++i) f.WriteByte(1);
    ASSERT_TRUE(f.Close());
    Playlist kept = back;
    EXPECT_EQ(ReadPlaylist(path, &kept), 0) << c.why;
    // None of the headers holds a count of 3, so finding it proves that the old playlist was not
    // touched.
    EXPECT_EQ(kept.channelCount, 3) << c.why;
  }

  // An older file: 24-byte names; weights above 3 are brought down to 3; names are ended.
  DataFile f;
  ASSERT_TRUE(f.Create(nullptr, path, "QJRDIO", 231));
  f.WriteInt(1);
  // All 32 bytes are letters with no end mark, so the reader has to add one after them; the length
  // check of 32 at the end relies on it.
  std::vector<uint8_t> name(32, 'c');
  f.WriteBytes(name.data(), 32);
  f.WriteInt(1);
  f.WriteString("old track", 24);
  const uint8_t weights[8] = {9, 1, 0, 0, 0, 0, 0, 0};
  f.WriteBytes(weights, 8);
  ASSERT_TRUE(f.Close());
  ASSERT_EQ(ReadPlaylist(path, &back), 1);
  EXPECT_STREQ(back.tracks[0].name, "old track");
  EXPECT_EQ(back.tracks[0].weights[0], 3);
  EXPECT_EQ(std::strlen(back.channels[0]), 32u);
}

// Adds two short tracks and a running but paused device. In Setup "one" and "three" weigh 1 and 3;
// in Race they weigh 2 and 0. The base SetUp must run first, as it empties the playlist and sets
// the folder.
class MusicPlayerTest : public MusicTest {
 protected:
  void SetUp() override {
    MusicTest::SetUp();
    Save("one", ToneFile(0.3f, 2, 44100, 440.0f, 440.0f));
    Save("three", ToneFile(0.3f, 2, 44100, 660.0f, 660.0f));
    g_playlist = MakePlaylist({"Setup", "Race"}, {{"one", {1, 2}}, {"three", {3, 0}}});
    // A fixed seed makes the sequence of choices repeatable, which the counting test needs.
    SeedMusicRandom(1234);
    ASSERT_EQ(InitSound(), 1);
    platform::PauseAudioDevice(true);
  }
};

TEST_F(MusicPlayerTest, WeightsSetHowOftenATrackIsChosen) {
  std::map<int, int> chosen;
  for (int i = 0; i < 400; ++i) {
    // Without this the history would rule out the track just played and the two would alternate,
    // whatever their weights.
    g_musicPlayer.historyCount = 0;
    StopMusic(false);
    StepMusicPlayer(false);
    ASSERT_NE(g_music.file, nullptr);
    ++chosen[g_musicPlayer.currentTrack];
  }
  // Weights 3 and 1 should give about 300 and 100 of the 400 choices; 283 to 313 for "three" is
  // accepted. These are the Setup weights, although g_musicChannel is 1: that selection counts
  // only while racing.
  EXPECT_NEAR(double(chosen[1]) / double(chosen[0]), 3.0, 0.6);
  EXPECT_FALSE(g_music.handPicked);
}

TEST_F(MusicPlayerTest, HistoryAvoidsRepeatsUntilEveryTrackPlayed) {
  StepMusicPlayer(false);
  const int first = g_musicPlayer.currentTrack;
  StopMusic(false);
  StepMusicPlayer(false);
  // The tracks are numbered 0 and 1, so 1 - first is the other one.
  EXPECT_EQ(g_musicPlayer.currentTrack, 1 - first);
  // Both played: the oldest becomes playable again.
  StopMusic(false);
  StepMusicPlayer(false);
  EXPECT_EQ(g_musicPlayer.currentTrack, first);
}

TEST_F(MusicPlayerTest, AFileThatFailsGivesWayToAnotherInTheSameStep) {
  std::vector<uint8_t> junk(3000, 0x55);
  Save("three", junk);
  for (int i = 0; i < 5; ++i) {
    test::Lines().clear();
    g_musicPlayer.historyCount = 0;
    StopMusic(false);
    StepMusicPlayer(false);
    // This holds both when "three" was tried and failed and when "one" was drawn at once, so the
    // loop below repeats until the log shows a real failure.
    EXPECT_EQ(g_musicPlayer.currentTrack, 0);
    ASSERT_NE(g_music.file, nullptr);
  }
  bool failed = false;
  for (int i = 0; i < 20 && !failed; ++i) {
    test::Lines().clear();
    g_musicPlayer.historyCount = 0;
    StopMusic(false);
    StepMusicPlayer(false);
    failed = Said("Failed : three");
  }
  EXPECT_TRUE(failed);
}

TEST_F(MusicPlayerTest, SettingsAndChannelsDecideWhatPlays) {
  StepMusicPlayer(false);
  ASSERT_NE(g_music.file, nullptr);
  // Music in menus turned off: the track stops at the next step and nothing new starts.
  g_musicSetup = 0;
  StepMusicPlayer(false);
  UpdateMusic(false);
  EXPECT_EQ(g_music.file, nullptr);
  EXPECT_FALSE(MusicPlaying());
  // A second update shows that the player stays silent and does not start a track one call later.
  UpdateMusic(false);
  EXPECT_EQ(g_music.file, nullptr);

  // Racing alone (game mode 1) has no music.
  g_musicSetup = 1;
  SetMusicContext(1);
  g_musicSession.gameMode = 1;
  // Music while racing is switched on here, so the game mode alone must be what keeps it silent.
  g_musicGame = 1;
  UpdateMusic(false);
  EXPECT_EQ(g_music.file, nullptr);

  // Online with music while racing: channel 1, where only "one" has weight.
  g_musicSession.gameMode = 2;
  UpdateMusic(false);
  ASSERT_NE(g_music.file, nullptr);
  EXPECT_EQ(g_musicPlayer.currentTrack, 0);
  EXPECT_TRUE(Said("Play : one"));
  // Another channel where the track still has weight keeps it playing; one without it cuts it.
  g_playlist.channelCount = 3;
  g_playlist.tracks[0].weights[2] = 1;
  g_musicChannel = 2;
  UpdateMusic(false);
  // The second call would expose a cut that takes effect one update late.
  UpdateMusic(false);
  EXPECT_EQ(g_musicPlayer.currentTrack, 0);
  ASSERT_NE(g_music.file, nullptr);
  g_playlist.tracks[0].weights[2] = 0;
  g_playlist.tracks[1].weights[2] = 1;
  // Moving the weight from track 0 to track 1 leaves the playing track with none in this channel;
  // two updates leave room for the stop and the new start.
  UpdateMusic(false);
  UpdateMusic(false);
  EXPECT_EQ(g_musicPlayer.currentTrack, 1);
  // A selected channel beyond the playlist is brought down to the last one.
  g_musicChannel = 7;
  UpdateMusic(false);
  // The playlist now has three channels, so 7 becomes 3 - 1 = 2, and the setting itself is
  // changed.
  EXPECT_EQ(g_musicChannel, 2);
  // Neither music fixture sets the context in SetUp, so the test puts it back for those that
  // follow.
  SetMusicContext(0);
}

}  // namespace
}  // namespace kvz
