// The channel editor: the playlist's channels on the left, its tracks with a weight per channel on the
// right, saved to "radio.rad". Names are typed in the text entry, tracks picked from the music folder.
#include "screens/music_screen.h"

#include <string>

#include "core/config.h"
#include "core/input.h"
#include "core/services.h"
#include "core/uitext.h"
#include "devices/music.h"
#include "ui/button.h"
#include "ui/list_dialog.h"
#include "ui/message_box.h"
#include "ui/text_entry.h"

namespace kvz {

namespace {

// Runs the channel editor by laying out its buttons again on each uncovered update, straight from
// g_playlist, while the button callbacks change the playlist or the selection held in MusicScreen.
// Names, file picks and deletions of a channel go through a child dialog, whose answer comes back
// later in OnChannelName, OnTrackPicked or OnDeleteChannel. The changed flag ties it together:
// successful edits set it, a reread or a successful save clears it, and leaving asks first while
// it is set.
constexpr int kRowsPerPage = 24;
// 24 rows from -0.8 end at 0.64, just above the track buttons at 0.7; taller rows or a longer page
// would run into them.
constexpr float kMusicRowHeight = 0.06f;

// The Screen must stay the first member, because callbacks receive its address and cast it back to
// the whole struct. A track of -1 means that none is selected.
struct MusicScreen {
  Screen screen;
  int channel = 0;
  int track = -1;
  int page = 0;
  bool changed = false;
};

MusicScreen* g_musicScreen = nullptr;

MusicScreen* AsMusicScreen(Screen* s) { return reinterpret_cast<MusicScreen*>(s); }

// The channel is the one AskChannelName handed over, not the current selection. An empty text or a
// refused rename leaves the changed flag alone.
void OnChannelName(Screen* s, const char* text, int channel) {
  if (text[0] && RenameMusicChannel(g_playlist, channel, text)) AsMusicScreen(s)->changed = true;
}

void OnTrackPicked(Screen* s, const char* name, int) {
  if (RenameMusicTrack(g_playlist, AsMusicScreen(s)->track, name)) AsMusicScreen(s)->changed = true;
}

void OnDeleteChannel(Screen* s, int channel, int) {
  if (!DeleteMusicChannel(g_playlist, channel)) return;
  // The selection falls back to channel 0, the one DeleteChannel does not offer for deletion.
  AsMusicScreen(s)->channel = 0;
  AsMusicScreen(s)->changed = true;
}

void OnLeave(Screen* s, int, int) { CloseScreen(s); }

void AskChannelName(MusicScreen* m) {
  OpenTextEntry(&m->screen, OnChannelName, Tx("3a_newnmchn"), kMusicChannelNameBytes + 1, m->channel,
                g_playlist.channels[m->channel], 0, kEntryText, nullptr);
}

// Needs a valid m->track, since the current name is read from that entry: NewTrack has just set it
// and NameTrack checks for -1.
void AskTrackFile(MusicScreen* m) {
  const std::string mask = std::string(g_musicDir) + "/*.ogg";
  OpenListDialog(&m->screen, OnTrackPicked, mask.c_str(), Tx("3a_msc_sele"), kMusicTrackNameBytes,
                 g_playlist.tracks[m->track].name, kSortByName, nullptr);
}

// Button callbacks get the press code and the button's value.
void SelectChannel(Screen* s, int, intptr_t c) { AsMusicScreen(s)->channel = int(c); }
void SelectTrack(Screen* s, int, intptr_t t) { AsMusicScreen(s)->track = int(t); }
// A weight cell's value is track x 8 + channel.
void SelectWeightCell(Screen* s, int, intptr_t cell) {
  // Undoes the packing done in AddTracks: with 8 channels per track, cell 19 is track 2, channel
  // 3.
  AsMusicScreen(s)->track = int(cell) / kMaxMusicChannels;
  AsMusicScreen(s)->channel = int(cell) % kMaxMusicChannels;
}

void NewChannel(Screen* s, int, intptr_t) {
  MusicScreen* m = AsMusicScreen(s);
  const int c = NewMusicChannel(g_playlist);
  if (c < 0) return;
  m->channel = c;
  // Set before the name is asked for, so the new channel counts as a change even if the text entry
  // is abandoned.
  m->changed = true;
  AskChannelName(m);
}

void NameChannel(Screen* s, int, intptr_t) {
  MusicScreen* m = AsMusicScreen(s);
  if (m->channel == 0) {
    RenameMusicChannel(g_playlist, 0, "");  // refused with its message
    return;
  }
  AskChannelName(m);
}

void DeleteChannel(Screen* s, int, intptr_t) {
  MusicScreen* m = AsMusicScreen(s);
  if (m->channel == 0) {
    DeleteMusicChannel(g_playlist, 0);  // refused with its message
    return;
  }
  // The channel number travels with the question and reaches OnDeleteChannel with the answer;
  // nothing is deleted here.
  OpenMessageBox(s, OnDeleteChannel, Tx("3a_delchnlq"), nullptr, m->channel, 0, 0);
}

void NewTrack(Screen* s, int, intptr_t) {
  MusicScreen* m = AsMusicScreen(s);
  const int t = NewMusicTrack(g_playlist);
  if (t < 0) return;
  m->track = t;
  // Turns to the page that shows the new track: index 24 is the first row of page 1.
  m->page = t / kRowsPerPage;
  m->changed = true;
  AskTrackFile(m);
}

void NameTrack(Screen* s, int, intptr_t) {
  if (AsMusicScreen(s)->track >= 0) AskTrackFile(AsMusicScreen(s));
}

void DeleteTrack(Screen* s, int, intptr_t) {
  MusicScreen* m = AsMusicScreen(s);
  if (!DeleteMusicTrack(g_playlist, m->track)) return;
  m->track = -1;
  m->changed = true;
}

void StepWeight(Screen* s, int, intptr_t delta) {
  MusicScreen* m = AsMusicScreen(s);
  if (StepTrackWeight(g_playlist, m->track, m->channel, int(delta))) m->changed = true;
}

void Save(Screen* s, int, intptr_t) {
  // A failed write leaves the changed flag set, so leaving the screen still asks.
  if (!WritePlaylist(s)) return;
  AsMusicScreen(s)->changed = false;
  ShowHudMessage(Tx("3a_savedrad"), 255, 255, 255);
}

void Undo(Screen* s, int, intptr_t) {
  MusicScreen* m = AsMusicScreen(s);
  // The page is not reset along with the selection, because UpdateMusicScreen pulls it back into
  // range if fewer tracks remain.
  ReadPlaylist();
  m->channel = 0;
  m->track = -1;
  m->changed = false;
}

const ColourBytes* RowColour(bool selected) {
  return selected ? &g_uiColours.textSelected : &g_uiColours.textUnselected;
}

void AddChannels(MusicScreen* m) {
  Screen* s = &m->screen;
  float y = -0.8f;
  for (int c = 0; c < g_playlist.channelCount; ++c, y += kMusicRowHeight)
    AddButton(s, -0.98f, y, -0.45f, y + kMusicRowHeight, c, g_playlist.channels[c], 0, 1, 16, RowColour(c == m->channel),
              SelectChannel);
  // The buttons follow the last channel row: 8 channels end at -0.32 and put them at -0.3.
  y += 0.02f;
  AddButton(s, -0.98f, y, -0.81f, y + kMusicRowHeight, 0, Tx("3a_sml_newt"), 0, 0, 0, nullptr, NewChannel);
  AddButton(s, -0.8f, y, -0.63f, y + kMusicRowHeight, 0, Tx("3a_sml_name"), 0, 0, 0, nullptr, NameChannel);
  AddButton(s, -0.62f, y, -0.45f, y + kMusicRowHeight, 0, Tx("3a_sml_delt"), 0, 0, 0, nullptr, DeleteChannel);
}

void AddTracks(MusicScreen* m) {
  Screen* s = &m->screen;
  static const char* const kWeights[4] = {"-", "1", "2", "3"};
  AddButton(nullptr, -0.4f, -0.86f, 0.2f, -0.8f, 0, Tx("3a_msctrcks"), 0, 0, 16, &g_uiColours.titleGrey, nullptr);
  const int first = m->page * kRowsPerPage;
  float y = -0.8f;
  for (int t = first; t < g_playlist.trackCount && t < first + kRowsPerPage; ++t, y += kMusicRowHeight) {
    const MusicTrack& track = g_playlist.tracks[t];
    AddButton(s, -0.4f, y, 0.2f, y + kMusicRowHeight, t, track.name, 0, 1, 16, RowColour(t == m->track), SelectTrack);
    for (int c = 0; c < g_playlist.channelCount; ++c) {
      // Eight columns reach from 0.22 to 0.85, which leaves room for the weight arrows at 0.87.
      const float x = 0.22f + 0.08f * float(c);
      AddButton(s, x, y, x + 0.07f, y + kMusicRowHeight, t * kMaxMusicChannels + c, kWeights[track.weights[c] & 3], 0, 1,
                17, RowColour(c == m->channel && t == m->track), SelectWeightCell);
    }
    if (t == m->track) {
      AddButton(s, 0.87f, y, 0.92f, y + kMusicRowHeight, -1, "<", 0, 0, 0, nullptr, StepWeight);
      AddButton(s, 0.93f, y, 0.98f, y + kMusicRowHeight, 1, ">", 0, 0, 0, nullptr, StepWeight);
    }
  }
  AddButton(s, -0.4f, 0.7f, -0.23f, 0.76f, 0, Tx("3a_sml_newt"), 0, 0, 0, nullptr, NewTrack);
  AddButton(s, -0.22f, 0.7f, -0.05f, 0.76f, 0, Tx("3a_sml_name"), 0, 0, 0, nullptr, NameTrack);
  AddButton(s, -0.04f, 0.7f, 0.13f, 0.76f, 0, Tx("3a_sml_delt"), 0, 0, 0, nullptr, DeleteTrack);
  AddButton(s, 0.6f, 0.85f, 0.78f, 0.92f, 0, Tx("3a_sml_save"), 0, 0, 0, nullptr, Save);
  AddButton(s, 0.8f, 0.85f, 0.98f, 0.92f, 0, Tx("3a_sml_undo"), 0, 0, 0, nullptr, Undo);
}

Screen* UpdateMusicScreen(Screen* s) {
  MusicScreen* m = AsMusicScreen(s);
  if (!s->active) {
    // Cleared only if it still points here, as opening another editor overwrites it.
    if (g_musicScreen == m) g_musicScreen = nullptr;
    delete m;
    return nullptr;
  }
  UpdateChildScreen(s);
  if (IsScreenCovered(s)) return s;
  // Rounds up: 25 tracks give 2 pages, 24 give 1 and none gives 0.
  const int pages = (g_playlist.trackCount + kRowsPerPage - 1) / kRowsPerPage;
  if (g_keyState[kKeyPageUp] && m->page > 0) --m->page;
  if (g_keyState[kKeyPageDown] && m->page + 1 < pages) ++m->page;
  // Clearing both keys makes a press turn one page, not one per update while the state stays set.
  g_keyState[kKeyPageUp] = g_keyState[kKeyPageDown] = 0;
  // Deleting tracks can leave the page past the end; an empty playlist settles on page 0.
  if (m->page >= pages) m->page = pages > 0 ? pages - 1 : 0;
  AddButtonPlain(nullptr, -1.0f, -1.0f, 1.0f, -0.87f, 0, Tx("3a_channels"), 0, 0, 7, &g_uiColours.titleGrey, nullptr);
  AddChannels(m);
  AddTracks(m);
  return s;
}

// Enter (13), Escape (27), q and x leave, with a question first if there are unsaved edits; other
// keys go to the common handler.
void MusicScreenKey(Screen* s, int key) {
  switch (key) {
    case 13:
    case 27:
    case 'q':
    case 'Q':
    case 'x':
    case 'X':
      if (AsMusicScreen(s)->changed) OpenMessageBox(s, OnLeave, Tx("3a_chmblost"), Tx("3a_exitnosv"), 0, 0, 0);
      else CloseScreen(s);
      return;
    default:
      HandleScreenKey(s, key);
  }
}

}  // namespace

Screen* OpenMusicScreen(Screen* parent) {
  // UpdateMusicScreen deletes this object once the screen is inactive.
  MusicScreen* m = new MusicScreen;
  InitScreen(&m->screen, parent, UpdateMusicScreen, MusicScreenKey, HandleScreenMouse, nullptr, 0);
  g_musicScreen = m;
  SetFocusScreen(&m->screen);
  return OpenChildScreen(parent, &m->screen);
}

}  // namespace kvz
