// The music player: the playlist "radio.rad" of channels and weighted tracks, and the step that
// chooses the next track at random by weight, avoiding the ones played recently.
#include <cstdio>
#include <cstring>

#include "core/config.h"
#include "core/datafile.h"
#include "core/fileutil.h"
#include "core/program.h"
#include "core/services.h"
#include "core/uitext.h"
#include "devices/music.h"
#include "devices/sound.h"

namespace kvz {

namespace {
constexpr char kPlaylistMagic[] = "QJRDIO";
constexpr int kPlaylistVersion = 246;
constexpr int kLongNamesVersion = 232;  // earlier files hold 24-byte track names
constexpr int kOldTrackNameBytes = 24;
constexpr int kMaxWeight = 3;
constexpr int kRefillAfter = 122880;  // bytes of the piece read before it is refilled

bool TrackFileExists(const char* name) { return IsPlainFileName(name) && FileExists(ResolvePath(MusicFilePath(name))); }

bool InHistory(int track) {
  for (int i = 0; i < g_musicPlayer.historyCount; ++i)
    if (g_musicPlayer.history[i] == track) return true;
  return false;
}

// Index 0 is the oldest entry, so the rest move down by one.
void DropOldestHistory() {
  if (g_musicPlayer.historyCount <= 0) return;
  std::memmove(g_musicPlayer.history, g_musicPlayer.history + 1, sizeof(int) * size_t(g_musicPlayer.historyCount - 1));
  --g_musicPlayer.historyCount;
}

void AppendHistory(int track) {
  // A full table gives up its oldest entry first, which keeps the write below within the array.
  if (g_musicPlayer.historyCount == kMaxMusicTracks) DropOldestHistory();
  g_musicPlayer.history[g_musicPlayer.historyCount++] = track;
}

int DrawRandom() {
  // The cast wraps modulo 65536: 1 gives 6, then 31, and 13107 gives 0.
  g_musicPlayer.random = uint16_t(g_musicPlayer.random * 5u + 1u);
  return g_musicPlayer.random;
}

// The text found under key is used as the format, so it must take exactly one string.
void TimedText(const char* key, const char* name) {
  char text[128];
  std::snprintf(text, sizeof text, Tx(key), name);
  ShowHudMessage(text, 255, 255, 255);
}

// Chooses and starts a track of channel k; false when nothing can play.
bool PlayFromChannel(int k) {
  // Holds each track at its highest weight, 64 x 3 entries. This relies on no weight being above
  // kMaxWeight, which ReadPlaylist and StepTrackWeight both enforce.
  int pool[kMaxMusicTracks * kMaxWeight];
  int size = 0;
  for (;;) {
    size = 0;
    for (int t = 0; t < g_playlist.trackCount; ++t) {
      if (InHistory(t) || !TrackFileExists(g_playlist.tracks[t].name)) continue;
      // A track enters once per point of weight, so weights 1, 0, 3 give the pool 0, 2, 2, 2.
      for (int w = 0; w < g_playlist.tracks[t].weights[k]; ++w) pool[size++] = t;
    }
    if (size > 0) break;
    if (g_musicPlayer.historyCount == 0) return false;
    // With no track left to choose, the one played longest ago is allowed again and the pool is
    // rebuilt. Each pass shortens the history, so the loop ends.
    DropOldestHistory();
  }
  int left = size;
  while (left > 0) {
    // If the drawn entry was struck out, the search moves on to the next live one, wrapping at the
    // end. It finds one because left is above 0.
    int i = DrawRandom() % size;
    while (pool[i] < 0) i = (i + 1) % size;
    const int track = pool[i];
    const char* name = g_playlist.tracks[track].name;
    const int played = PlayMusicFile(name);
    // StepMusicPlayer leaves hand-picked music alone, so a track chosen here must not carry that
    // mark.
    g_music.handPicked = false;
    if (played) {
      if (g_musicPlayer.context) TimedText("3a_play_num", name);
      AppendHistory(track);
      g_musicPlayer.currentTrack = track;
      return true;
    }
    TimedText("3a_fail_num", name);
    // Strikes out every copy of the failed track, so each track is tried at most once per call.
    for (int j = 0; j < size; ++j) {
      if (pool[j] != track) continue;
      pool[j] = -1;
      --left;
    }
  }
  return false;
}

}  // namespace

Playlist g_playlist;
MusicPlayer g_musicPlayer;
MusicSessionView g_musicSession;

std::string PlaylistPath() { return std::string(g_musicDir) + "/radio.rad"; }

int ReadPlaylist() { return ReadPlaylist(PlaylistPath(), &g_playlist); }

int ReadPlaylist(const std::string& path, Playlist* out) {
  DataFile f;
  int version = 0;
  if (!f.Load(nullptr, ResolvePath(path), kPlaylistMagic, &version, kPlaylistVersion)) return 0;
  Playlist list;
  list.channelCount = f.ReadInt();
  // Counts beyond the tables refuse the file; so does one the bytes left cannot hold.
  if (f.Failed() || list.channelCount < 0 || list.channelCount > kMaxMusicChannels ||
      !f.HasRoom(list.channelCount, kMusicChannelNameBytes))
    return 0;
  // The fields are one byte longer than what is read and start zeroed, so a name that fills all 32
  // bytes is still terminated.
  for (int c = 0; c < list.channelCount; ++c) f.ReadBytes(list.channels[c], kMusicChannelNameBytes);
  list.trackCount = f.ReadInt();
  // The name size sets the record size: 24 + 8 bytes in older files, 40 + 8 in later ones.
  const int nameBytes = version < kLongNamesVersion ? kOldTrackNameBytes : kMusicTrackNameBytes;
  if (f.Failed() || list.trackCount < 0 || list.trackCount > kMaxMusicTracks ||
      !f.HasRoom(list.trackCount, size_t(nameBytes + kMaxMusicChannels)))
    return 0;
  for (int t = 0; t < list.trackCount; ++t) {
    MusicTrack& track = list.tracks[t];
    f.ReadBytes(track.name, size_t(nameBytes));
    f.ReadBytes(track.weights, kMaxMusicChannels);
    for (uint8_t& w : track.weights)
      if (w > kMaxWeight) w = kMaxWeight;
  }
  if (f.Failed()) return 0;
  f.Close();
  *out = list;
  return 1;
}

int WritePlaylist(Screen* screen) { return WritePlaylist(screen, PlaylistPath(), g_playlist); }

// The order and sizes must match ReadPlaylist. The current version is written, so names take 40
// bytes even if the list came from an older file.
int WritePlaylist(Screen* screen, const std::string& path, const Playlist& list) {
  DataFile f;
  if (!f.Create(screen, ResolvePath(path), kPlaylistMagic, kPlaylistVersion)) return 0;
  f.WriteInt(list.channelCount);
  for (int c = 0; c < list.channelCount; ++c) f.WriteString(list.channels[c], kMusicChannelNameBytes);
  f.WriteInt(list.trackCount);
  for (int t = 0; t < list.trackCount; ++t) {
    f.WriteString(list.tracks[t].name, kMusicTrackNameBytes);
    f.WriteBytes(list.tracks[t].weights, kMaxMusicChannels);
  }
  return f.Close() ? 1 : 0;
}

void SetMusicContext(int word) { g_musicPlayer.context = word; }

void SeedMusicRandom(uint16_t seed) { g_musicPlayer.random = seed; }

void StepMusicPlayer(bool hold) {
  if (g_sound.state == 0 || QuitRequested()) return;
  MusicPlayer& p = g_musicPlayer;
  if (g_music.file) {
    if (g_music.ogg.ready && g_music.decoded < g_music.size && g_music.readPointer > kRefillAfter) RefillMusicPiece();
    if (!g_music.ogg.ready) StopMusic(false);
  }
  // Holding, or a hand-picked file, also cancels a stop requested in an earlier step.
  if (hold || g_music.handPicked) {
    p.stopRequest = false;
    return;
  }
  // Stops are carried out one step after they are requested; the checks below only set the flag.
  if (p.stopRequest) {
    StopMusic(false);
    p.stopRequest = false;
  }
  int k = 0;
  if (p.context) {
    const bool wanted = (g_musicReplay && (g_musicSession.multiplayerReplay || g_musicSession.gameMode == 3)) ||
                        (g_musicSession.gameMode == 2 && g_musicGame);
    if (!wanted) {
      if (g_music.file) p.stopRequest = true;
      return;
    }
    // An empty playlist turns this into -1, which the range check below catches.
    if (g_musicChannel > g_playlist.channelCount - 1) g_musicChannel = g_playlist.channelCount - 1;
    k = g_musicChannel;
  } else {
    if (!g_musicSetup) {
      // Only a track the player itself marked is stopped here; a file without a mark plays on.
      if (g_music.file && p.currentTrack >= 0) p.stopRequest = true;
      return;
    }
  }
  // No channel chosen, or a playlist without this channel: nothing to choose from.
  if (k < 0 || k >= g_playlist.channelCount) return;
  if (g_music.file) {
    // No mark means the file is not a known playlist track, for example after DeleteMusicTrack
    // removed the one playing.
    if (p.currentTrack < 0) {
      if (p.context) p.stopRequest = true;
    } else if (g_playlist.tracks[p.currentTrack].weights[k] == 0) {
      p.stopRequest = true;
    }
    return;
  }
  // Without a playable track the channel is switched off, so during a session the search and its
  // messages do not repeat in each step.
  if (!PlayFromChannel(k)) g_musicChannel = -1;
}

void UpdateMusic(bool hold) {
  const bool open = g_music.file != nullptr;
  StepMusicPlayer(hold);
  // Runs only if the step closed the file and opened no other; a change of track within one step
  // does not count.
  if (open && !g_music.file) StopMusic(true);
}

}  // namespace kvz
