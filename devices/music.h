#pragma once
// Music: Ogg Vorbis files of the music folder decoded in pieces into the looping music ring, and the
// player that chooses them from the playlist "radio.rad" by channel and weight.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kvz {

namespace platform {
struct OggDecoder;
}
struct Screen;

constexpr int kMusicBlockFrames = 4096;
constexpr int kMaxDecodeFrames = 2048;
constexpr int kMaxMusicChannels = 8;
constexpr int kMaxMusicTracks = 64;
constexpr int kMusicChannelNameBytes = 32;
constexpr int kMusicTrackNameBytes = 40;

// The decoder over the piece buffer: pages, packets and samples through libogg and libvorbis.
struct OggStream {
  platform::OggDecoder* ogg = nullptr;
  int state = 0;           // 0 needs a page, 1 needs a packet, 2 has decoded samples
  int conversionSize = 0;  // samples per channel per step
  bool endOfStream = false;
  bool starved = false;    // the last step wanted bytes the piece does not hold yet
  bool pieceHoldsEnd = true;  // set by the caller: no more of the file comes after the piece
  float gain = 0.0f;
  bool ready = false;

  // Reads the headers from the piece; ready tells whether the stream can be decoded.
  void Open(const uint8_t* piece, int pieceBytes, int* consumed);
  // One step; puts at most maxFrames (and kMaxDecodeFrames) stereo frames into frames. Returns the
  // bytes of samples produced (frames x 4).
  int Decode(const uint8_t* piece, int pieceBytes, int* consumed, int16_t* frames, int maxFrames);
  // Copies at most length bytes of the piece from *consumed on and advances it.
  int Read(char* destination, int length, const uint8_t* piece, int pieceBytes, int* consumed);
  void SetGain(float v);
  void Close();
};

struct MusicStream {
  std::FILE* file = nullptr;
  uint32_t size = 0;      // bytes of the file
  uint32_t loaded = 0;    // bytes read into the piece buffer so far
  uint32_t decoded = 0;   // bytes passed to the decoder
  int readPointer = 0;    // next unread byte of the piece buffer
  int pieceEnd = 0;       // bytes of the piece buffer that hold the file
  int ringWrite = 0;      // frames
  int lastBlock = 0;      // frames, a multiple of 4,096
  bool handPicked = false;
  OggStream ogg;
};

extern MusicStream g_music;

void SetMusicGain(float v);
// Opens and starts a file of the music folder by track name; 1 when it plays.
int PlayMusicFile(const std::string& name);
void StopMusic(bool stop);
bool PauseMusic();  // true when it stopped a playing music stream
void ResumeMusic();
// Once per frame while the music ring plays: decodes into what the device has played.
void UpdateMusicStream();
void DecodeMusicBlocks(int block);
void RefillMusicPiece();

// The playlist and the player.
struct MusicTrack {
  char name[kMusicTrackNameBytes + 1] = {};
  uint8_t weights[kMaxMusicChannels] = {};
};

struct Playlist {
  int channelCount = 0;
  char channels[kMaxMusicChannels][kMusicChannelNameBytes + 1] = {};
  int trackCount = 0;
  MusicTrack tracks[kMaxMusicTracks];
};

struct MusicPlayer {
  int currentTrack = -1;
  int history[kMaxMusicTracks] = {};
  int historyCount = 0;
  bool stopRequest = false;
  int context = 0;  // nonzero while a game session exists
  uint16_t random = 0;  // the player's own x = 5x + 1 generator; never the race's
};

extern Playlist g_playlist;
extern MusicPlayer g_musicPlayer;

std::string PlaylistPath();
// Reads "radio.rad"; an unreadable file leaves the playlist as it was. 1 on success.
int ReadPlaylist();
int ReadPlaylist(const std::string& path, Playlist* out);
// 1 when written; a file that cannot be created is reported over the screen.
int WritePlaylist(Screen* screen);
int WritePlaylist(Screen* screen, const std::string& path, const Playlist& list);
void SetMusicContext(int word);
void StepMusicPlayer(bool hold);
void UpdateMusic(bool hold);
// Seeds the player's generator (from the clock at start-up; tests give their own).
void SeedMusicRandom(uint16_t seed);

// The channel editor's changes to the playlist. Names are cut to their fields. Each refusal shows its
// message and returns -1 or false.
int NewMusicChannel(Playlist& list);  // "Channel %d"; at most 8
bool RenameMusicChannel(Playlist& list, int channel, const char* name);  // never the setup channel 0
bool DeleteMusicChannel(Playlist& list, int channel);  // the last channel takes its place
int NewMusicTrack(Playlist& list);  // "Track %d"; at most 64
bool RenameMusicTrack(Playlist& list, int track, const char* name);
// The last track takes its place; the player's marks of the two tracks follow.
bool DeleteMusicTrack(Playlist& list, int track);
// Raises or lowers a weight within 0..3; true when it changed.
bool StepTrackWeight(Playlist& list, int track, int channel, int delta);

// What the session tells the player while it exists.
struct MusicSessionView {
  int gameMode = 0;             // 2 multiplayer, 3 replay
  bool multiplayerReplay = false;
};
extern MusicSessionView g_musicSession;

}  // namespace kvz
