// The channel editor: the playlist's channels on the left, its tracks with a weight per channel on the
// right, saved to "radio.rad". Names are typed into a line on the page; questions are asked on it too.
#include "screens/music_screen.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/fileutil.h"
#include "core/input.h"
#include "core/services.h"
#include "core/uitext.h"
#include "devices/music.h"
#include "ui/button.h"

namespace kvz {

namespace {

constexpr int kRowsPerPage = 24;
constexpr float kRowHeight = 0.06f;

enum class Mode { Browse, NameChannel, PickTrack, ConfirmDelete, ConfirmExit };

struct MusicScreen {
  Screen screen;
  int channel = 0;
  int track = -1;
  int page = 0;
  bool changed = false;
  Mode mode = Mode::Browse;
  char entry[kMusicChannelNameBytes + 1] = {};
  std::vector<std::string> files;  // .ogg names of the music folder, for the track's name
};

MusicScreen* g_musicScreen = nullptr;

MusicScreen* Self(Screen* s) { return reinterpret_cast<MusicScreen*>(s); }

void Ask(MusicScreen* m, Mode mode) {
  m->mode = mode;
  m->entry[0] = 0;
  if (mode == Mode::NameChannel) std::snprintf(m->entry, sizeof m->entry, "%s", g_playlist.channels[m->channel]);
  if (mode == Mode::PickTrack) {
    m->files.clear();
    for (std::string name : ListFiles(g_musicDir, ".ogg")) {
      name.resize(name.size() - 4);
      if (name.size() <= size_t(kMusicTrackNameBytes - 1)) m->files.push_back(name);
    }
  }
}

// Button callbacks get the press code and the button's value.
void SelectChannel(Screen* s, int, intptr_t c) { Self(s)->channel = int(c); }
void SelectTrack(Screen* s, int, intptr_t t) { Self(s)->track = int(t); }
// A weight cell's value is track x 8 + channel.
void SelectWeightCell(Screen* s, int, intptr_t cell) {
  Self(s)->track = int(cell) / kMaxMusicChannels;
  Self(s)->channel = int(cell) % kMaxMusicChannels;
}

void NewChannel(Screen* s, int, intptr_t) {
  MusicScreen* m = Self(s);
  const int c = NewMusicChannel(g_playlist);
  if (c < 0) return;
  m->channel = c;
  m->changed = true;
  Ask(m, Mode::NameChannel);
}

void NameChannel(Screen* s, int, intptr_t) {
  MusicScreen* m = Self(s);
  if (m->channel == 0) {
    RenameMusicChannel(g_playlist, 0, "");  // refused with its message
    return;
  }
  Ask(m, Mode::NameChannel);
}

void DeleteChannel(Screen* s, int, intptr_t) {
  MusicScreen* m = Self(s);
  if (m->channel == 0) {
    DeleteMusicChannel(g_playlist, 0);  // refused with its message
    return;
  }
  Ask(m, Mode::ConfirmDelete);
}

void NewTrack(Screen* s, int, intptr_t) {
  MusicScreen* m = Self(s);
  const int t = NewMusicTrack(g_playlist);
  if (t < 0) return;
  m->track = t;
  m->page = t / kRowsPerPage;
  m->changed = true;
  Ask(m, Mode::PickTrack);
}

void NameTrack(Screen* s, int, intptr_t) {
  if (Self(s)->track >= 0) Ask(Self(s), Mode::PickTrack);
}

void DeleteTrack(Screen* s, int, intptr_t) {
  MusicScreen* m = Self(s);
  if (!DeleteMusicTrack(g_playlist, m->track)) return;
  m->track = -1;
  m->changed = true;
}

void StepWeight(Screen* s, int, intptr_t delta) {
  MusicScreen* m = Self(s);
  if (StepTrackWeight(g_playlist, m->track, m->channel, int(delta))) m->changed = true;
}

void Save(Screen* s, int, intptr_t) {
  if (!WritePlaylist(s)) return;
  Self(s)->changed = false;
  ShowHudMessage(Tx("3a_savedrad"), 255, 255, 255);
}

void Undo(Screen* s, int, intptr_t) {
  MusicScreen* m = Self(s);
  ReadPlaylist();
  m->channel = 0;
  m->track = -1;
  m->changed = false;
  m->mode = Mode::Browse;
}

void PickFile(Screen* s, int, intptr_t file) {
  MusicScreen* m = Self(s);
  const int i = int(file);
  if (i < 0 || i >= int(m->files.size())) return;
  RenameMusicTrack(g_playlist, m->track, m->files[size_t(i)].c_str());
  m->changed = true;
  m->mode = Mode::Browse;
}

void Answer(Screen* s, int, intptr_t yes) {
  MusicScreen* m = Self(s);
  const Mode asked = m->mode;
  m->mode = Mode::Browse;
  if (!yes) return;
  if (asked == Mode::ConfirmDelete && DeleteMusicChannel(g_playlist, m->channel)) {
    m->channel = 0;
    m->changed = true;
  } else if (asked == Mode::ConfirmExit) {
    CloseScreen(s);
  }
}

void AcceptName(MusicScreen* m) {
  if (m->entry[0]) {
    RenameMusicChannel(g_playlist, m->channel, m->entry);
    m->changed = true;
  }
  m->mode = Mode::Browse;
}

const ColourBytes* RowColour(bool selected) {
  return selected ? &g_uiColours.textSelected : &g_uiColours.textUnselected;
}

void AddChannels(MusicScreen* m) {
  Screen* s = &m->screen;
  float y = -0.8f;
  for (int c = 0; c < g_playlist.channelCount; ++c, y += kRowHeight)
    AddButton(s, -0.98f, y, -0.45f, y + kRowHeight, c, g_playlist.channels[c], 0, 1, 16, RowColour(c == m->channel),
              SelectChannel);
  y += 0.02f;
  AddButton(s, -0.98f, y, -0.81f, y + kRowHeight, 0, Tx("3a_sml_newt"), 0, 0, 0, nullptr, NewChannel);
  AddButton(s, -0.8f, y, -0.63f, y + kRowHeight, 0, Tx("3a_sml_name"), 0, 0, 0, nullptr, NameChannel);
  AddButton(s, -0.62f, y, -0.45f, y + kRowHeight, 0, Tx("3a_sml_delt"), 0, 0, 0, nullptr, DeleteChannel);
}

void AddTracks(MusicScreen* m) {
  Screen* s = &m->screen;
  static const char* const kWeights[4] = {"-", "1", "2", "3"};
  AddButton(nullptr, -0.4f, -0.86f, 0.2f, -0.8f, 0, Tx("3a_msctrcks"), 0, 0, 16, &g_uiColours.titleGrey, nullptr);
  const int first = m->page * kRowsPerPage;
  float y = -0.8f;
  for (int t = first; t < g_playlist.trackCount && t < first + kRowsPerPage; ++t, y += kRowHeight) {
    const MusicTrack& track = g_playlist.tracks[t];
    AddButton(s, -0.4f, y, 0.2f, y + kRowHeight, t, track.name, 0, 1, 16, RowColour(t == m->track), SelectTrack);
    for (int c = 0; c < g_playlist.channelCount; ++c) {
      const float x = 0.22f + 0.08f * float(c);
      AddButton(s, x, y, x + 0.07f, y + kRowHeight, t * kMaxMusicChannels + c, kWeights[track.weights[c] & 3], 0, 1,
                17, RowColour(c == m->channel && t == m->track), SelectWeightCell);
    }
    if (t == m->track) {
      AddButton(s, 0.87f, y, 0.92f, y + kRowHeight, -1, "<", 0, 0, 0, nullptr, StepWeight);
      AddButton(s, 0.93f, y, 0.98f, y + kRowHeight, 1, ">", 0, 0, 0, nullptr, StepWeight);
    }
  }
  AddButton(s, -0.4f, 0.7f, -0.23f, 0.76f, 0, Tx("3a_sml_newt"), 0, 0, 0, nullptr, NewTrack);
  AddButton(s, -0.22f, 0.7f, -0.05f, 0.76f, 0, Tx("3a_sml_name"), 0, 0, 0, nullptr, NameTrack);
  AddButton(s, -0.04f, 0.7f, 0.13f, 0.76f, 0, Tx("3a_sml_delt"), 0, 0, 0, nullptr, DeleteTrack);
  AddButton(s, 0.6f, 0.85f, 0.78f, 0.92f, 0, Tx("3a_sml_save"), 0, 0, 0, nullptr, Save);
  AddButton(s, 0.8f, 0.85f, 0.98f, 0.92f, 0, Tx("3a_sml_undo"), 0, 0, 0, nullptr, Undo);
}

// Whatever the page is asking: a name, a file, or yes and no.
void AddQuestion(MusicScreen* m) {
  Screen* s = &m->screen;
  switch (m->mode) {
    case Mode::Browse:
      return;
    case Mode::NameChannel:
      AddButton(nullptr, -0.98f, 0.0f, -0.45f, 0.06f, 0, Tx("3a_newnmchn"), 0, 0, 16, &g_uiColours.titleGrey, nullptr);
      AddButton(s, -0.98f, 0.07f, -0.45f, 0.13f, 0.0f, m->entry, int(std::strlen(m->entry)), 0, 11,
                &g_uiColours.textString, nullptr);
      return;
    case Mode::PickTrack: {
      AddButton(nullptr, -0.98f, 0.0f, -0.45f, 0.06f, 0, Tx("3a_msc_sele"), 0, 0, 16, &g_uiColours.titleGrey, nullptr);
      float y = 0.07f;
      for (int i = 0; i < int(m->files.size()) && y < 0.8f; ++i, y += kRowHeight)
        AddButton(s, -0.98f, y, -0.45f, y + kRowHeight, i, m->files[size_t(i)].c_str(), 0, 1, 16, nullptr, PickFile);
      return;
    }
    case Mode::ConfirmDelete:
    case Mode::ConfirmExit: {
      const bool exiting = m->mode == Mode::ConfirmExit;
      AddButton(nullptr, -0.98f, 0.0f, -0.45f, 0.06f, 0, Tx(exiting ? "3a_chmblost" : "3a_delchnlq"), 0, 0, 16,
                &g_uiColours.titleGrey, nullptr);
      if (exiting)
        AddButton(nullptr, -0.98f, 0.07f, -0.45f, 0.13f, 0, Tx("3a_exitnosv"), 0, 0, 16, &g_uiColours.titleGrey, nullptr);
      AddButton(s, -0.98f, 0.15f, -0.73f, 0.21f, 1, Tx("3a_smallyes"), 0, 0, 0, nullptr, Answer);
      AddButton(s, -0.7f, 0.15f, -0.45f, 0.21f, 0, Tx("3a_small_no"), 0, 0, 0, nullptr, Answer);
      return;
    }
  }
}

Screen* UpdateMusicScreen(Screen* s) {
  MusicScreen* m = Self(s);
  if (!s->active) {
    if (g_musicScreen == m) g_musicScreen = nullptr;
    delete m;
    return nullptr;
  }
  if (IsScreenCovered(s)) return s;
  const int pages = (g_playlist.trackCount + kRowsPerPage - 1) / kRowsPerPage;
  if (g_keyState[kKeyPageUp] && m->page > 0) --m->page;
  if (g_keyState[kKeyPageDown] && m->page + 1 < pages) ++m->page;
  g_keyState[kKeyPageUp] = g_keyState[kKeyPageDown] = 0;
  if (m->page >= pages) m->page = pages > 0 ? pages - 1 : 0;
  AddButtonPlain(nullptr, -1.0f, -1.0f, 1.0f, -0.87f, 0, Tx("3a_channels"), 0, 0, 7, &g_uiColours.titleGrey, nullptr);
  AddChannels(m);
  AddTracks(m);
  AddQuestion(m);
  return s;
}

void MusicScreenKey(Screen* s, int key) {
  MusicScreen* m = Self(s);
  if (m->mode == Mode::NameChannel) {
    size_t n = std::strlen(m->entry);
    if (key == 13) {
      AcceptName(m);
    } else if (key == 27) {
      m->mode = Mode::Browse;
    } else if (key == 8) {
      if (n > 0) m->entry[n - 1] = 0;
    } else if (key >= 32 && key < 256 && n < size_t(kMusicChannelNameBytes)) {
      m->entry[n] = char(key);
      m->entry[n + 1] = 0;
    } else {
      PlayUiSound(3);
    }
    return;
  }
  if (m->mode != Mode::Browse) {
    if (key == 27) m->mode = Mode::Browse;
    return;
  }
  switch (key) {
    case 13:
    case 27:
    case 'q':
    case 'Q':
    case 'x':
    case 'X':
      if (m->changed) Ask(m, Mode::ConfirmExit);
      else CloseScreen(s);
      return;
    default:
      HandleScreenKey(s, key);
  }
}

}  // namespace

Screen* OpenMusicScreen(Screen* parent) {
  MusicScreen* m = new MusicScreen;
  InitScreen(&m->screen, parent, UpdateMusicScreen, MusicScreenKey, HandleScreenMouse, nullptr, 0);
  g_musicScreen = m;
  return OpenChildScreen(parent, &m->screen);
}

}  // namespace kvz
