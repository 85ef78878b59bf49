// Feeds arbitrary bytes to the playlist reader: counts beyond the tables or the bytes refuse the file,
// and a file that is read has terminated names and weights of 0..3.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "devices/music.h"
#include "fuzz/fuzz_file.h"

using namespace kvz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name = fuzz::WriteInput(".rad", data, size);
  if (name.empty()) return 0;
  Playlist list;
  if (!ReadPlaylist(name, &list)) return 0;
  if (list.channelCount < 0 || list.channelCount > kMaxMusicChannels || list.trackCount < 0 ||
      list.trackCount > kMaxMusicTracks)
    __builtin_trap();
  for (int t = 0; t < list.trackCount; ++t) {
    if (std::strlen(list.tracks[t].name) > size_t(kMusicTrackNameBytes)) __builtin_trap();
    for (uint8_t w : list.tracks[t].weights)
      if (w > 3) __builtin_trap();
  }
  return 0;
}
