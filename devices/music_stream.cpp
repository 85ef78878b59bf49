// The music stream: a file read in pieces, decoded with libogg and libvorbis, written 4,096 frames at a
// time into the part of the music ring the device has just played.
#include <cstdio>
#include <cstring>

#include "core/config.h"
#include "core/dmath.h"
#include "core/fileutil.h"
#include "core/log.h"
#include "core/uitext.h"
#include "devices/music.h"
#include "devices/sound.h"
#include "devices/sound_hooks.h"
#include "platform/audio.h"
#include "platform/ogg_vorbis.h"

namespace kvz {

namespace {
constexpr int kReadChunk = 4096;
constexpr int kPieceLowWater = kMusicPieceBytes - 1024;  // past this the piece wants a refill
constexpr int kMinDecodeFrames = 1024;

void OggError(const char* text) { SoundErrorLine(text); }

void ReportMissing(const std::string& name) {
  char line[160];
  std::snprintf(line, sizeof line, "%s : ^L%s", GetMessageText(53), name.c_str());
  SoundErrorLine(line);
}

void CloseMusicFile() {
  if (g_music.file) std::fclose(g_music.file);
  g_music.file = nullptr;
  g_music.ogg.Close();
}

}  // namespace

MusicStream g_music;

void OggStream::Close() {
  platform::DestroyOggDecoder(ogg);
  ogg = nullptr;
  ready = false;
  state = 0;
}

// The bottom of the music slider is silence, not the quietest step.
void OggStream::SetGain(float v) { gain = v <= 0.0f ? 0.0f : VolumeGain(v); }

void SetMusicGain(float v) { g_music.ogg.SetGain(v); }

// Copies what is left of the piece, up to length, and moves the caller's position; 0 means the
// piece is used up, not the file. With 10,000 bytes in the piece and 8,192 consumed, a request for
// 4,096 copies 1,808.
int OggStream::Read(char* destination, int length, const uint8_t* piece, int pieceBytes, int* consumed) {
  int n = pieceBytes - *consumed;
  if (n > length) n = length;
  if (n <= 0) return 0;
  std::memcpy(destination, piece + *consumed, size_t(n));
  *consumed += n;
  return n;
}

// Reads the three Vorbis headers and checks the format; ready stays true only if all of it
// succeeds. Nothing refills the piece in here, so the headers must lie wholly within the first
// piece. A failed open keeps its decoder until the next Close.
void OggStream::Open(const uint8_t* piece, int pieceBytes, int* consumed) {
  Close();
  ogg = platform::CreateOggDecoder();
  endOfStream = false;
  starved = false;
  ready = true;
  int bytes = Read(platform::OggSyncBuffer(ogg, kReadChunk), kReadChunk, piece, pieceBytes, consumed);
  platform::OggSyncWrote(ogg, bytes);
  if (platform::OggPageOut(ogg) != 1) {
    OggError(bytes == kReadChunk ? "OGG: Input does not appear to be an Ogg bitstream" : "OGG: Run out of data");
    ready = false;
    return;
  }
  platform::OggStartStream(ogg);
  if (!platform::OggPageIn(ogg)) {
    OggError("OGG: Error reading first page of Ogg bitstream data");
    ready = false;
    return;
  }
  if (platform::OggPacketOut(ogg) != 1) {
    OggError("OGG: Error reading initial header packet");
    ready = false;
    return;
  }
  if (!platform::OggHeaderIn(ogg)) {
    OggError("OGG: This Ogg bitstream does not contain Vorbis audio data");
    ready = false;
    return;
  }
  // Counts the two headers after the identification header. They may share a page or span several,
  // so an empty packet result moves on to the next page and an empty page result to the next
  // chunk.
  int headers = 0;
  while (headers < 2) {
    while (headers < 2) {
      const int page = platform::OggPageOut(ogg);
      if (page == 0) break;
      if (page < 0) continue;  // bytes before the next page are skipped, as the sync layer does
      platform::OggPageIn(ogg);
      while (headers < 2) {
        const int packet = platform::OggPacketOut(ogg);
        if (packet == 0) break;
        if (packet < 0 || !platform::OggHeaderIn(ogg)) {
          OggError("OGG: Corrupt secondary header");
          ready = false;
          return;
        }
        ++headers;
      }
    }
    if (headers == 2) break;
    bytes = Read(platform::OggSyncBuffer(ogg, kReadChunk), kReadChunk, piece, pieceBytes, consumed);
    if (bytes == 0) {
      OggError("OGG: End of file before finding all Vorbis headers");
      ready = false;
      return;
    }
    platform::OggSyncWrote(ogg, bytes);
  }
  for (int i = 0; i < platform::OggCommentCount(ogg); ++i) {
    const std::string line = "OGG: " + platform::OggComment(ogg, i);
    SoundInfoLine(line.c_str());
  }
  // The ring holds 44,100 Hz stereo frames; anything else would be written past its frames.
  const int channels = platform::OggChannels(ogg);
  if (channels != 2) {
    OggError("OGG: Music must be stereo");
    ready = false;
    return;
  }
  if (platform::OggRate(ogg) != platform::kAudioRate) {
    OggError("OGG: Music must be 44100 Hz");
    ready = false;
    return;
  }
  conversionSize = kReadChunk / channels;
  if (!platform::OggStartSynthesis(ogg)) {
    OggError("OGG: Corrupt secondary header");
    ready = false;
    return;
  }
  state = 0;
}

// Takes one step per call: state 0 finds a page, state 1 takes a packet, state 2 hands out
// samples. The result is the bytes written to frames; 0 is normal between steps, so the caller
// repeats the call and checks ready and starved to know when to stop.
int OggStream::Decode(const uint8_t* piece, int pieceBytes, int* consumed, int16_t* frames, int maxFrames) {
  starved = false;
  if (!ready || !ogg) return 0;
  switch (state) {
    case 0:
      for (;;) {
        const int page = platform::OggPageOut(ogg);
        if (page == 1) {
          platform::OggPageIn(ogg);
          state = 1;
          return 0;
        }
        if (page < 0) break;
        const int bytes = Read(platform::OggSyncBuffer(ogg, kReadChunk), kReadChunk, piece, pieceBytes, consumed);
        if (bytes == 0) {
          // A piece waiting for its refill is not the end of the file.
          if (!pieceHoldsEnd) {
            starved = true;
            return 0;
          }
          break;
        }
        platform::OggSyncWrote(ogg, bytes);
      }
      endOfStream = true;
      ready = false;
      return 0;
    case 1: {
      const int packet = platform::OggPacketOut(ogg);
      if (packet == 0) {
        // The end flag counts only once the page has no packets left, so the last page is still
        // decoded.
        if (platform::OggPageEndsStream(ogg)) {
          endOfStream = true;
          ready = false;
        } else {
          state = 0;
        }
        return 0;
      }
      if (packet > 0 && platform::OggSynthesizePacket(ogg)) state = 2;
      return 0;
    }
    default: {
      float** pcm = nullptr;
      const int available = platform::OggPcmOut(ogg, &pcm);
      if (available <= 0) {
        state = 1;
        return 0;
      }
      // The count is held to the decoder's supply, the conversion size, the room in the ring and
      // the caller's array. Samples beyond it stay in the decoder for the next call.
      int m = available < conversionSize ? available : conversionSize;
      if (m > maxFrames) m = maxFrames;
      if (m <= 0) return 0;
      if (m > kMaxDecodeFrames) m = kMaxDecodeFrames;
      const float scale = gain * 32767.0f;
      for (int k = 0; k < m; ++k) {
        for (int c = 0; c < 2; ++c) {
          const int32_t v = RoundAway(scale * pcm[c][k]);
          // Decoded samples can exceed 1.0: at gain 1 a sample of 1.25 gives about 40,959 and is
          // cut to 32,767, which a bare 16-bit cast would not do.
          frames[2 * k + c] = int16_t(v > 32767 ? 32767 : (v < -32767 ? -32767 : v));
        }
      }
      platform::OggPcmRead(ogg, m);
      return m * 4;
    }
  }
}

// Opens and measures the new file before touching the current one, so a missing file leaves the
// present track playing. A result of 1 means the headers were read; the sound comes from later
// UpdateMusicStream calls.
int PlayMusicFile(const std::string& name) {
  if (g_sound.state == 0) return 0;
  const std::string path = MusicFilePath(name);
  std::FILE* f = IsPlainFileName(name) ? std::fopen(ResolvePath(path).c_str(), "rb") : nullptr;
  long size = -1;
  if (f && std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (!f || size < 0 || size > 0x7FFFFFFFL || std::fseek(f, 0, SEEK_SET) != 0) {
    if (f) std::fclose(f);
    ReportMissing(name);
    return 0;
  }
  StopMusic(false);
  if (!g_sound.musicPlaying) {
    // State 1 means the ring is stopped and must start from silence at 0. State 2 without
    // musicPlaying is a paused ring, which goes on with its contents and write position kept.
    const bool fresh = g_sound.state == 1;
    if (fresh) {
      g_music.ringWrite = 0;
      g_music.lastBlock = 0;
      g_sound.state = 2;
    }
    g_sound.musicPlaying = ResetStreamBuffer(g_sound.musicBuffer, kMusicRingFrames, fresh, true) != 0;
    if (!g_sound.musicPlaying) {
      std::fclose(f);
      return 0;
    }
  }
  g_music.file = f;
  g_music.size = uint32_t(size);
  const size_t first = size < kMusicPieceBytes ? size_t(size) : size_t(kMusicPieceBytes);
  g_music.pieceEnd = int(std::fread(g_sound.piece.data(), 1, first, f));
  // loaded counts bytes read from the file, decoded those passed to the decoder, and readPointer
  // is the place in the piece. The last two must advance together, since decoded against size
  // tells whether more follows.
  g_music.loaded = uint32_t(g_music.pieceEnd);
  g_music.decoded = 0;
  g_music.readPointer = 0;
  int consumed = 0;
  g_music.ogg.Open(g_sound.piece.data(), g_music.pieceEnd, &consumed);
  g_music.readPointer += consumed;
  g_music.decoded += uint32_t(consumed);
  if (g_music.ogg.ready) {
    g_music.handPicked = true;
    return 1;
  }
  char line[200];
  std::snprintf(line, sizeof line, "Error initialising : ^L%s", path.c_str());
  SoundErrorLine(line);
  StopMusic(true);
  return 0;
}

// With stop false only the file and decoder go, and a playing ring keeps looping for the next
// track. With stop true a playing ring halts too, and state falls back to 1 so that the next start
// clears it.
void StopMusic(bool stop) {
  g_musicPlayer.currentTrack = -1;
  CloseMusicFile();
  g_music.handPicked = false;
  if (stop && g_sound.musicPlaying) {
    platform::StopAudioBuffer(g_sound.musicBuffer);
    platform::SetAudioPosition(g_sound.musicBuffer, 0);
    g_sound.musicPlaying = false;
    if (g_sound.state == 2) g_sound.state = 1;
  }
}

// Keeps state at 2 and the file open, which lets ResumeMusic continue the same track.
bool PauseMusic() {
  if (!g_sound.musicPlaying) return false;
  platform::StopAudioBuffer(g_sound.musicBuffer);
  g_sound.musicPlaying = false;
  return true;
}

void ResumeMusic() {
  if (g_sound.state == 0) return;
  if (!g_sound.musicBuffer) {
    ReportSoundError("Play:S", -1);
    return;
  }
  platform::PlayAudioBuffer(g_sound.musicBuffer, true);
  g_sound.musicPlaying = true;
}

// Works only when the play cursor has entered another block: with 4,096-frame blocks a cursor at
// 10,000 gives 8,192, and further calls do nothing until it reaches 12,288.
void UpdateMusicStream() {
  if (g_sound.state == 0 || !g_sound.musicPlaying) return;
  int play = 0, write = 0;
  platform::GetAudioCursors(g_sound.musicBuffer, &play, &write);
  const int block = (play / kMusicBlockFrames * kMusicBlockFrames) % kMusicRingFrames;
  if (block == g_music.lastBlock) return;
  g_music.lastBlock = block;
  DecodeMusicBlocks(block);
}

void RefillMusicStream() { UpdateMusicStream(); }

// Fills the ring from ringWrite up to the start of the block now playing, a part already heard.
// New sound is therefore heard about a lap later, 65,536 / 44,100 or roughly 1.5 seconds.
void DecodeMusicBlocks(int block) {
  if (!g_music.file || !g_music.ogg.ready) return;
  const bool moreInFile = g_music.decoded < g_music.size;
  // Too little is left in the piece, so decoding waits until RefillMusicPiece has moved
  // readPointer back.
  if (g_music.readPointer > kPieceLowWater && moreInFile) return;
  // With ringWrite 61,440 and block 4,096 the distance wraps to 8,192 frames; equal positions
  // count as a whole ring.
  int frames = g_music.ringWrite < block ? block - g_music.ringWrite : block - g_music.ringWrite + kMusicRingFrames;
  int16_t decoded[2 * kMaxDecodeFrames];
  while (frames >= kMinDecodeFrames) {
    // Must be set before Decode, which uses it to tell an empty piece from the end of the file.
    g_music.ogg.pieceHoldsEnd = g_music.loaded >= g_music.size;
    int consumed = g_music.readPointer;
    const int bytes = g_music.ogg.Decode(g_sound.piece.data(), g_music.pieceEnd, &consumed, decoded, frames);
    if (bytes > 0) {
      platform::WriteAudioFrames(g_sound.musicBuffer, g_music.ringWrite, decoded, bytes / 4);
      g_music.ringWrite = (g_music.ringWrite + bytes / 4) % kMusicRingFrames;
    }
    g_music.decoded += uint32_t(consumed - g_music.readPointer);
    g_music.readPointer = consumed;
    if (!g_music.ogg.ready || g_music.ogg.starved) break;
    if (g_music.decoded < g_music.size && g_music.readPointer > kPieceLowWater) break;
    frames -= bytes / 4;
  }
}

// Moves the unread tail to the front and fills the space behind it. The shift is rounded down to 4
// bytes: readPointer 130,051 in a full piece shifts by 130,048, keeps 1,024 bytes and becomes 3.
// Reading at most as many bytes as were shifted keeps pieceEnd from growing.
void RefillMusicPiece() {
  if (!g_music.file) return;
  const int a = g_music.readPointer & ~3;
  const int keep = g_music.pieceEnd - a;
  uint8_t* piece = g_sound.piece.data();
  if (keep > 0) std::memmove(piece, piece + a, size_t(keep));
  uint32_t want = uint32_t(a);
  if (want > g_music.size - g_music.loaded) want = g_music.size - g_music.loaded;
  const size_t got = want ? std::fread(piece + keep, 1, want, g_music.file) : 0;
  g_music.loaded += uint32_t(got);
  g_music.pieceEnd = keep + int(got);
  g_music.readPointer -= a;
  // A file that shrank under us ends here rather than waiting for bytes that will never come.
  if (got < want) g_music.size = g_music.loaded;
}

}  // namespace kvz
