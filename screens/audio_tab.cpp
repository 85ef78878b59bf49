// The Audio tab: the state of the sound output, the volumes and boosts, when music plays, skipping or
// picking a music file, the in-game channel and the channel editor.
#include <cstdio>
#include <string>

#include "core/config.h"
#include "core/input.h"
#include "core/services.h"
#include "core/startup.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "devices/music.h"
#include "devices/sound.h"
#include "screens/music_screen.h"
#include "screens/options_screen.h"
#include "screens/options_tabs.h"
#include "ui/button.h"
#include "ui/furniture.h"
#include "ui/list_dialog.h"

namespace kvz {
namespace {

// Interface sounds hold their gain in their buffers: rebuilt once the slider has rested this long.
constexpr int kRebuildFrames = 8;

// The screen must stay the first member, because Self casts a Screen pointer back to the whole
// tab. The texts of the status and channel rows live here rather than on the stack, so the
// pointers handed to AddButton outlast the update call.
struct AudioTab {
  Screen screen;
  int rebuildCountdown = 0;
  char status[3][64] = {};
  char channelNames[kMaxMusicChannels][kMusicChannelNameBytes + 1] = {};
};

AudioTab* Self(Screen* s) { return reinterpret_cast<AudioTab*>(s); }

// Serves both the car and the music slider, and sets both volumes whichever one moved.
void ApplyCarAndMusicVolume(Screen*, int, intptr_t) {
  SetMusicVolume(g_musicVolume);
  SetCarSoundVolume(g_carVolume);
}

void ApplyInterfaceVolume(Screen* s, int, intptr_t) {
  // The gain now; the buffers that carry it once the slider rests.
  g_sound.interfaceGain = VolumeGain(g_beepsVolume);
  // Each move of the slider starts the count afresh, so dragging it does not rebuild the buffers
  // at every step.
  Self(s)->rebuildCountdown = kRebuildFrames;
}

void SkipMusic(Screen*, int, intptr_t) { StopMusic(true); }

void PlayPickedMusic(Screen*, const char* name, int) {
  // A null or empty name leaves the music as it is.
  if (name && *name) PlayMusicFile(name);
}

void PickMusic(Screen* s, int, intptr_t) {
  const std::string mask = MusicFilePath("*");
  OpenListDialog(s, PlayPickedMusic, mask.c_str(), Tx("3a_msc_sele"), 40, nullptr, kSortByName, nullptr);
}

void SelectMusicChannel(Screen*, int, intptr_t channel) {
  // Choosing the current channel again must not disturb what is playing.
  if (channel == g_musicChannel) return;
  g_musicChannel = channel;
  // Channel -1 ends the music: a hand-picked file is stopped first, then the player is asked to
  // stop. For other values only the number is stored here.
  if (channel == -1) {
    if (g_music.handPicked) StopMusic(true);
    g_musicPlayer.stopRequest = true;
  }
}

void OpenChannels(Screen* s, int, intptr_t) { OpenChildScreen(s, OpenMusicScreen(s)); }

Screen* UpdateAudioTab(Screen* s) {
  AudioTab* t = Self(s);
  // The tab frees itself once it is no longer active. The settings are saved first, and the null
  // result tells the caller that the screen is gone, so neither s nor t may be used afterwards.
  if (!s->active) {
    SaveConfig();
    delete t;
    return nullptr;
  }
  // Runs before the check for a covering screen, so a pending rebuild still counts down while a
  // dialog lies on top. With a start value of 8, the buffers are rebuilt on the eighth update
  // after the last change.
  if (t->rebuildCountdown > 0 && --t->rebuildCountdown == 0) SetInterfaceVolume(g_beepsVolume);
  UpdateChildScreen(s);
  if (IsScreenCovered(s)) return s;
  DrawScreenTitle(Tx("3a_tit_audi"), 6, 0);
  const char* on = Tx("3a_on_buttn");
  const char* off = Tx("3a_off_butt");
  // The translated text is the format string and must take exactly one string; a result longer
  // than 63 characters is cut.
  std::snprintf(t->status[0], sizeof t->status[0], Tx("3g_status_a"), g_sound.state != 0 ? on : off);
  std::snprintf(t->status[1], sizeof t->status[1], Tx("3g_status_m"), g_sound.musicPlaying ? on : off);
  std::snprintf(t->status[2], sizeof t->status[2], Tx("3g_status_c"), g_sound.mixRunning ? on : off);
  const RowGeometry& g = *g_rowGeometry;
  float y = kTabFirstRow;
  for (const char* line : t->status) {
    AddButton(nullptr, g.labelX0, y, g.controlX1, y + kTabRow, 0, line, 0, 0, 14, GetInfoTextColour(), nullptr);
    y += kTabRow;
  }
  y += kTabGap;
  AddFloatSliderRow(s, Tx("3a_carsndvl"), y, &g_carVolume, 0, 20, ApplyCarAndMusicVolume);
  y += kTabRow;
  // The skid, wind and echo sliders have no callback: they only change their variables.
  AddFloatSliderRow(s, Tx("3a_skidvboo"), y, &g_skidBalance, 0, 1, nullptr);
  y += kTabRow;
  AddFloatSliderRow(s, Tx("3g_windvboo"), y, &g_windBalance, 0, 1, nullptr);
  y += kTabRow;
  AddFloatSliderRow(s, Tx("3g_echovboo"), y, &g_echoBalance, 0, 1, nullptr);
  y += kTabRow;
  AddFloatSliderRow(s, Tx("3a_mscvolum"), y, &g_musicVolume, 0, 20, ApplyCarAndMusicVolume);
  y += kTabRow;
  AddFloatSliderRow(s, Tx("3g_msgvolum"), y, &g_beepsVolume, 0, 20, ApplyInterfaceVolume);
  y += kTabRow + kTabGap;
  const char* const* onOff = NoYesTexts();
  AddCycleRow(s, Tx("3a_mscsetup"), y, &g_musicSetup, 2, onOff, nullptr, nullptr);
  y += kTabRow;
  AddCycleRow(s, Tx("3a_mscracin"), y, &g_musicGame, 2, onOff, nullptr, nullptr);
  y += kTabRow;
  AddCycleRow(s, Tx("3a_mscrplay"), y, &g_musicReplay, 2, onOff, nullptr, nullptr);
  y += kTabRow + kTabGap;

  const char* playing = Tx("3a_noplybrk");
  // A hand-picked file takes precedence over the playlist track. The index is checked at both ends
  // before the lookup, so a negative one, or one past a shortened playlist, shows the "no track"
  // text instead.
  if (g_music.handPicked)
    playing = Tx("3a_selecbrk");
  else if (g_musicPlayer.currentTrack >= 0 && g_musicPlayer.currentTrack < g_playlist.trackCount)
    playing = g_playlist.tracks[g_musicPlayer.currentTrack].name;
  AddInfoRow(s, Tx("3a_ingmmusc"), y, playing, nullptr);
  y += kTabRow;
  // Splits the control column into two buttons with a gap of 0.01: a column from 0.5 to 0.9 gives
  // m = 0.7, with edges at 0.695 and 0.705.
  const float m = (g.controlX0 + g.controlX1) / 2.0f;
  AddButton(s, g.controlX0, y, m - 0.005f, y + kTabRow, 0, Tx("3a_msc_skip"), 0, 0, 0, nullptr, SkipMusic);
  AddButton(s, m + 0.005f, y, g.controlX1, y + kTabRow, 0, Tx("3a_msc_sele"), 0, 0, 0, nullptr, PickMusic);
  y += kTabRow + kTabGap;
  // The in-game channels (the setup channel 0 is not offered).
  for (int c = 1; c < g_playlist.channelCount && c < kMaxMusicChannels; ++c) {
    // The loop is bounded by kMaxMusicChannels as well as the channel count, because channelNames
    // has only that many rows. The channel number c goes with the button for SelectMusicChannel.
    CopyText(t->channelNames[c], g_playlist.channels[c], sizeof t->channelNames[c]);
    AddButton(s, g.controlX0, y, g.controlX1, y + kTabRow, c, t->channelNames[c], 0, 0, 16,
              c == g_musicChannel ? &g_uiColours.textSelected : &g_uiColours.textUnselected, SelectMusicChannel);
    y += kTabRow;
  }
  y += kTabGap;
  AddButton(s, g.controlX0, y, g.controlX1, y + kTabRow, 0, Tx("3a_channels"), 0, 0, 4, &g_uiColours.bigText,
            OpenChannels);
  return s;
}

}  // namespace

Screen* OpenAudioTab(Screen* parent) {
  // Owned by the screen itself: UpdateAudioTab deletes it after it turns inactive, so the caller
  // must not free the returned pointer.
  AudioTab* t = new AudioTab;
  InitScreen(&t->screen, parent, UpdateAudioTab, HandleScreenKey, HandleScreenMouse, nullptr, 0);
  SetFocusScreen(&t->screen);
  return &t->screen;
}

}  // namespace kvz
