// The channel editor's changes to the playlist: channels and tracks added, renamed, deleted, and the
// weights of each track per channel.
#include <cstdio>
#include <cstring>

#include "core/uitext.h"
#include "devices/music.h"
#include "devices/sound_hooks.h"

namespace kvz {

namespace {

// Copies at most bytes characters and ends the field.
void SetName(char* field, size_t bytes, const char* name) {
  // A null name gives an empty field, and a longer one is cut at bytes characters.
  size_t n = 0;
  for (; name && name[n] && n < bytes; ++n) field[n] = name[n];
  // The field must hold bytes + 1 characters. With bytes 32, a 9-character name is followed by 24
  // zeros, and a cut name still gets one.
  std::memset(field + n, 0, bytes + 1 - n);
}

// The player's marks after track `from` moved to `to` (-1: the track is gone).
void MoveTrackMarks(int from, int to) {
  MusicPlayer& p = g_musicPlayer;
  if (p.currentTrack == from) p.currentTrack = to;
  // Compacts in place; kept never passes i, so no unread entry is overwritten. Removing track 2
  // from 4, 2, 7 leaves 4, 7 in the same order.
  int kept = 0;
  for (int i = 0; i < p.historyCount; ++i) {
    const int t = p.history[i] == from ? to : p.history[i];
    if (t >= 0) p.history[kept++] = t;
  }
  p.historyCount = kept;
}

}  // namespace

int NewMusicChannel(Playlist& list) {
  if (list.channelCount >= kMaxMusicChannels) return -1;
  const int c = list.channelCount++;
  char name[40];
  std::snprintf(name, sizeof name, Tx("3a_chanlnum"), c);
  SetName(list.channels[c], kMusicChannelNameBytes, name);
  // The new channel starts with weight 0 for each track, so nothing is drawn from it until a
  // weight is raised.
  for (int t = 0; t < list.trackCount; ++t) list.tracks[t].weights[c] = 0;
  return c;
}

bool RenameMusicChannel(Playlist& list, int channel, const char* name) {
  if (channel == 0) {
    SoundErrorLine(Tx("3a_norenstp"));
    return false;
  }
  if (channel < 0 || channel >= list.channelCount) return false;
  SetName(list.channels[channel], kMusicChannelNameBytes, name);
  return true;
}

bool DeleteMusicChannel(Playlist& list, int channel) {
  if (channel == 0) {
    SoundErrorLine(Tx("3a_nodelstp"));
    return false;
  }
  if (channel < 0 || channel >= list.channelCount) return false;
  // After the decrement this is the index of the last channel: deleting channel 1 of 4 moves
  // channel 3 into place 1.
  const int last = --list.channelCount;
  std::memcpy(list.channels[channel], list.channels[last], sizeof list.channels[channel]);
  std::memset(list.channels[last], 0, sizeof list.channels[last]);
  for (int t = 0; t < list.trackCount; ++t) {
    // The weights are stored by channel index, so each track's column has to move along with the
    // channel name.
    list.tracks[t].weights[channel] = list.tracks[t].weights[last];
    list.tracks[t].weights[last] = 0;
  }
  return true;
}

int NewMusicTrack(Playlist& list) {
  if (list.trackCount >= kMaxMusicTracks) return -1;
  const int t = list.trackCount++;
  // Resets the whole entry, so the new track has weight 0 in each channel.
  list.tracks[t] = MusicTrack();
  char name[48];
  std::snprintf(name, sizeof name, Tx("3a_msctrnum"), t);
  SetName(list.tracks[t].name, kMusicTrackNameBytes - 1, name);
  return t;
}

bool RenameMusicTrack(Playlist& list, int track, const char* name) {
  if (track < 0 || track >= list.trackCount) return false;
  SetName(list.tracks[track].name, kMusicTrackNameBytes - 1, name);  // at most 39 characters
  return true;
}

bool DeleteMusicTrack(Playlist& list, int track) {
  if (track < 0 || track >= list.trackCount) return false;
  const int last = --list.trackCount;
  list.tracks[track] = list.tracks[last];
  list.tracks[last] = MusicTrack();
  // The deleted track's marks go first. In the other order, the marks just moved to this index
  // would be removed with them. Deleting track 1 of 5 drops the marks of 1, then turns 4 into 1.
  MoveTrackMarks(track, -1);
  if (last != track) MoveTrackMarks(last, track);
  return true;
}

bool StepTrackWeight(Playlist& list, int track, int channel, int delta) {
  if (track < 0 || track >= list.trackCount || channel < 0 || channel >= list.channelCount) return false;
  uint8_t& w = list.tracks[track].weights[channel];
  // Worked out as int, so that 0 - 1 is seen as -1 instead of wrapping to 255. The upper limit 3
  // is also what the player's draw pool is sized for.
  const int next = int(w) + delta;
  if (next < 0 || next > 3) return false;
  w = uint8_t(next);
  return true;
}

}  // namespace kvz
