// Two music tracks of data/ogg (pad, bass and drums, synthesised here and encoded with libvorbisenc)
// and the playlist "radio.rad" written through the program's own writer.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/dmath.h"
#include "core/fileutil.h"
#include "core/fixed.h"
#include "core/log.h"
#include "devices/music.h"
#include "platform/ogg_vorbis.h"
#include "tools/mkdata/mkdata.h"

namespace kvz::mkdata {
namespace {

constexpr float kRate = 44100.0f;
constexpr int kTable = 4096;

struct Track {
  const char* name;
  float bpm;
  int bars;           // full length; --small keeps two
  int roots[4];       // semitones above A2 (110 Hz) of the four chords, two bars each
  bool minor[4];
};

const Track kTracks[2] = {
    {"menu_loop", 100.0f, 18, {0, 8, 3, 10}, {true, false, false, false}},
    {"race_drive", 128.0f, 24, {5, 3, 0, 10}, {false, false, true, false}},
};

struct Sine {
  float table[kTable + 1];
  Sine() {
    for (int i = 0; i <= kTable; ++i) table[i] = DSin(kTwoPi * float(i) / float(kTable));
  }
  // phase in turns, 0..1
  float At(float phase) const {
    const float x = (phase - std::floor(phase)) * float(kTable);
    const int i = int(x);
    return table[i] + (table[i + 1] - table[i]) * (x - float(i));
  }
};

float NoteFreq(int semitones) { return 110.0f * DPow(2.0f, float(semitones) / 12.0f); }

std::vector<float> Render(const Track& t, bool small, Rng& rng) {
  static const Sine sine;
  const int bars = small ? 2 : t.bars;
  const float beat = 60.0f / t.bpm;
  const long frames = long(RoundAway(float(bars) * 4.0f * beat * kRate));
  std::vector<float> out(size_t(2 * frames), 0.0f);
  const int beatFrames = int(RoundAway(beat * kRate));
  for (long i = 0; i < frames; ++i) {
    const float time = float(i) / kRate;
    const int b = int(i / beatFrames);          // beat number
    const int inBeat = int(i % beatFrames);
    const int chord = (b / 8) % 4;              // two bars per chord
    const int root = t.roots[chord];
    // Pad: root, third and fifth, detuned a little between the channels, breathing with each bar.
    const int third = t.minor[chord] ? 3 : 4;
    const float swell = 0.6f + 0.4f * sine.At(time / (beat * 4.0f) - 0.25f);
    float left = 0.0f, right = 0.0f;
    for (int n : {root + 12, root + 12 + third, root + 19}) {
      const float f = NoteFreq(n);
      left += 0.09f * swell * sine.At(f * time * 0.998f);
      right += 0.09f * swell * sine.At(f * time * 1.002f);
    }
    // Bass on every half beat.
    const int half = beatFrames / 2;
    const float tb = float(inBeat % half) / kRate;
    const float bass = 0.28f * DExp(-tb * 6.0f) * (sine.At(NoteFreq(root - 12) * time) + 0.3f * sine.At(2.0f * NoteFreq(root - 12) * time));
    left += bass;
    right += bass;
    // Drums: kick on beats 1 and 3, snare on 2 and 4, hats on every half beat.
    const float tk = float(inBeat) / kRate;
    if (b % 2 == 0) {
      const float sweep = 50.0f + 90.0f * DExp(-tk * 30.0f);
      const float kick = 0.5f * DExp(-tk * 9.0f) * sine.At(sweep * tk);
      left += kick;
      right += kick;
    } else {
      const float snare = 0.22f * DExp(-tk * 18.0f) * (rng.Unit() * 2.0f - 1.0f);
      left += snare;
      right += snare;
    }
    const float hat = 0.06f * DExp(-tb * 60.0f) * (rng.Unit() * 2.0f - 1.0f);
    left += hat * 0.7f;
    right += hat;
    out[size_t(2 * i)] = left;
    out[size_t(2 * i + 1)] = right;
  }
  return out;
}

std::string OggPath(const Context& ctx, const char* name) { return ctx.Path(std::string("data/ogg/") + name + ".ogg"); }

bool WriteMusic(Context& ctx, std::string* error) {
  if (!MakeFolders(ctx.Path("data/ogg"), error)) return false;
  Rng rng(ctx.seed ^ 0x0C6Au);
  for (const Track& t : kTracks) {
    const std::vector<float> pcm = Render(t, ctx.small, rng);
    std::vector<uint8_t> bytes;
    if (!platform::EncodeOggVorbis(pcm.data(), long(pcm.size() / 2), 2, 44100, 0.3f,
                                   {std::string("TITLE=") + t.name, "ARTIST=Vantor"}, &bytes) ||
        !WriteFileAtomic(OggPath(ctx, t.name), bytes.data(), bytes.size(), error)) {
      if (error->empty()) *error = "could not encode " + OggPath(ctx, t.name);
      return false;
    }
  }
  Playlist list;
  list.channelCount = 2;
  std::strcpy(list.channels[0], "Setup");
  std::strcpy(list.channels[1], "Race");
  list.trackCount = 2;
  std::strcpy(list.tracks[0].name, kTracks[0].name);
  std::strcpy(list.tracks[1].name, kTracks[1].name);
  list.tracks[0].weights[0] = 3;
  list.tracks[0].weights[1] = 1;
  list.tracks[1].weights[0] = 1;
  list.tracks[1].weights[1] = 3;
  if (!WritePlaylist(nullptr, ctx.Path("data/ogg/radio.rad"), list)) {
    *error = "could not write " + ctx.Path("data/ogg/radio.rad");
    return false;
  }
  return true;
}

// Each track decodes through the program's stream to the length it was made with; the playlist reads back.
bool CheckMusic(Context& ctx, std::string* error) {
  SetMessageSink([](const char*, int) {});  // the stream names each comment; not wanted here
  struct Restore {
    ~Restore() { SetMessageSink(nullptr); }
  } restore;
  for (const Track& t : kTracks) {
    std::vector<uint8_t> file;
    if (!ReadWholeFile(OggPath(ctx, t.name), file)) {
      *error = "cannot read " + OggPath(ctx, t.name);
      return false;
    }
    OggStream s;
    s.SetGain(20.0f);
    int consumed = 0;
    s.Open(file.data(), int(file.size()), &consumed);
    long frames = 0;
    int16_t block[2 * kMaxDecodeFrames];
    while (s.ready) frames += s.Decode(file.data(), int(file.size()), &consumed, block, kMaxDecodeFrames) / 4;
    s.Close();
    const float beat = 60.0f / t.bpm;
    const long expected = long(RoundAway(float(ctx.small ? 2 : t.bars) * 4.0f * beat * 44100.0f));
    if (frames != expected) {
      *error = OggPath(ctx, t.name) + " decodes to " + std::to_string(frames) + " frames, not " + std::to_string(expected);
      return false;
    }
  }
  Playlist list;
  if (!ReadPlaylist(ctx.Path("data/ogg/radio.rad"), &list) || list.channelCount != 2 || list.trackCount != 2) {
    *error = "cannot read back " + ctx.Path("data/ogg/radio.rad");
    return false;
  }
  return true;
}

}  // namespace

KVZ_MKDATA_FAMILY("music", 160, WriteMusic, CheckMusic);

}  // namespace kvz::mkdata
