/*
 * Shows the announced update and carries it from the master server's records to the restart.
 * UpdateFrame waits until g_updateInfo is complete, ends the exchange once (infoEnded), then polls
 * StepUpdate and acts when the stage differs from shownStage. A mirror button and Enter both end
 * in StartUpdateFromScreen, which refuses once u->error is set. Draw shows the error, the progress
 * line or the mirror buttons below the file list, depending on that state.
 */
#include "screens/update_screen.h"

#include <cstdio>

#include "core/frame.h"
#include "core/input.h"
#include "core/log.h"
#include "core/program.h"
#include "core/uitext.h"
#include "net/downloads.h"
#include "net/master_link.h"
#include "net/update.h"
#include "ui/button.h"
#include "ui/button_mouse.h"
#include "ui/furniture.h"
#include "ui/interface_colours.h"
#include "ui/message.h"
#include "screens/key_codes.h"

namespace kvz {

namespace {

UpdateScreen* AsUpdateScreen(Screen* s) { return reinterpret_cast<UpdateScreen*>(s); }

// The index is the mirror's position in g_updateInfo.mirrors, as Draw gave it to the button;
// StartUpdate receives it through u->mirror.
void MirrorButton(Screen* s, int, intptr_t index) {
  AsUpdateScreen(s)->mirror = int32_t(index);
  StartUpdateFromScreen(AsUpdateScreen(s));
}

void Draw(UpdateScreen* u) {
  Screen* s = &u->screen;
  // The rows' texts live in the screen until the frame is drawn.
  u->rows.clear();
  // File and mirror texts are pushed before the first c_str() is taken, because a later push_back
  // could move the strings and leave buttons pointing at freed text.
  for (const UpdateFile& f : g_updateInfo.files)
    u->rows.push_back(std::string(f.name) + "  " + FormatSize(float(f.size) / 1048576.0f));
  for (const UpdateMirror& m : g_updateInfo.mirrors)
    u->rows.push_back(std::string(m.site[0] ? m.site : m.prefix) + "  " + m.country);
  g_rowGeometry = &g_rowGeometries[2];
  DrawScreenTitle(TranslateMessageText("A new update is available"), 0, 0);
  const float h = g_rowGeometry->rowHeight * 0.6f;
  float y = -0.7f;
  // One index runs through files and then mirrors: with two files, mirror 0 has its text in
  // rows[2].
  size_t row = 0;
  for (; row < g_updateInfo.files.size(); ++row, y += h)
    AddButtonPlain(nullptr, -0.8f, y, 0.8f, y + h, 0, u->rows[row].c_str(), 0, 0, 1, &g_uiColours.textSelected,
                   nullptr);
  if (!u->error.empty()) {
    AddButtonPlain(nullptr, -0.8f, y, 0.8f, y + h, 0, u->error.c_str(), 0, 0, 1, &g_uiColours.bigText, nullptr);
    return;
  }
  if (StepUpdate() == kUpdateDownloading) {
    AddButtonPlain(nullptr, -0.8f, 0.5f, 0.8f, 0.5f + h, 0, u->line, 0, 0, 1, &g_uiColours.bigText, nullptr);
    return;
  }
  y += h;
  const bool several = g_updateInfo.mirrors.size() > 1;
  AddButtonPlain(nullptr, -0.8f, y, 0.8f, y + h, 0,
                 TranslateMessageText(several ? "Please select a download mirror near you" : "start download"), 0, 0, 1,
                 &g_uiColours.bigText, nullptr);
  y += h;
  for (size_t i = 0; i < g_updateInfo.mirrors.size(); ++i, ++row, y += h)
    AddButton(s, -0.8f, y, 0.8f, y + h, int(i), u->rows[row].c_str(), 0, 0, 1, &g_uiColours.bigText, MirrorButton);
}

void Progress(UpdateScreen* u) {
  // The signed difference keeps the 100 ms pacing right when the 32-bit clock wraps: now 5 against
  // a due time of 4294967295 gives 6, so the line is refreshed.
  if (int32_t(g_timeNow - u->nextProgress) < 0) return;
  u->nextProgress = g_timeNow + 100;
  ShowResumeNote();
  const DownloadStatus& d = Download();
  // Until the length is known there is nothing to divide by. The 64-bit product matters for big
  // files: 50,000,000 received times 100 no longer fits 32 bits; out of 200,000,000 it gives 25%.
  if (d.contentLength > 0)
    std::snprintf(u->line, sizeof u->line, TranslateMessageText("File progress : %d%%"),
                  int(uint64_t(d.received) * 100 / d.contentLength));
  else
    std::snprintf(u->line, sizeof u->line, "%s", TranslateMessageText("Connecting..."));
}

Screen* UpdateFrame(Screen* s) {
  UpdateScreen* u = AsUpdateScreen(s);
  if (!s->active) {
    CancelUpdate();
    delete u;
    return nullptr;
  }
  // After 20 seconds without a record only the connection is closed here; the error and the
  // closing of the screen follow from the branch above it, once g_masterConnected reads false.
  if (!g_updateInfo.complete) {
    if (!g_masterConnected.load(std::memory_order_acquire)) {
      AddErrorMessage(TranslateMessageText("Did not receive automatic update information"));
      CloseScreen(s);
    } else if (g_timeNow - g_updateInfo.lastRecordTime > 20000u) {
      CloseMasterConnection();
    }
    return s;
  }
  if (!u->infoEnded) {
    u->infoEnded = 1;
    if (EndUpdateInfo() && g_masterConnected.load(std::memory_order_acquire)) {
      const uint8_t ask[4] = {'M', 'I', 'R', 0};
      SendMasterPacket(ask, 4);
    } else if (g_masterConnected.load(std::memory_order_acquire)) {
      CloseMasterConnection();
    }
  }
  const int stage = StepUpdate();
  if (stage == kUpdateDownloading) Progress(u);
  std::string message;
  if (TakeDownloadMessage(&message)) WriteLogFormat("%s", message.c_str());
  // Acting on the change alone keeps a failure from adding its message again in each frame.
  // shownStage starts at -1.
  if (stage != u->shownStage) {
    u->shownStage = stage;
    if (stage == kUpdateFailed) {
      u->error = UpdateError();
      AddErrorMessage(u->error.c_str());
    } else if (stage == kUpdateCancelled) {
      CloseScreen(s);
      return s;
    } else if (stage == kUpdateReady) {
      std::string why;
      // The program quits only if the restart was arranged; otherwise the reason stays in u->error
      // and is drawn in place of the mirrors.
      if (RestartForUpdate(&why)) {
        RequestQuit(0);
      } else {
        u->error = why;
        AddErrorMessage(why.c_str());
      }
    }
  }
  if (!IsScreenCovered(s)) Draw(u);
  return s;
}

void UpdateKey(Screen* s, int key) {
  switch (key) {
    case kKeyEsc:
    case 'Q':
    case 'X': CloseScreen(s); return;
    case kKeyEnter: StartUpdateFromScreen(AsUpdateScreen(s)); return;
    case 'H': ToggleMessageHistory(); return;
    default: return;
  }
}

int UpdateMouse(Screen* s, const MouseRecord& mouse) { return HandleButtonMouse(s, mouse); }

}  // namespace

Screen* OpenUpdateScreen(Screen* parent) {
  auto* u = new UpdateScreen;
  InitScreen(&u->screen, parent, UpdateFrame, UpdateKey, UpdateMouse, "multi", 1);
  SetFocusScreen(&u->screen);
  return &u->screen;
}

void StartUpdateFromScreen(UpdateScreen* u) {
  // Nothing here clears u->error, so after a failure a new try needs the screen opened again.
  if (!g_updateInfo.complete || StepUpdate() == kUpdateDownloading || !u->error.empty()) return;
  if (!u->infoEnded) {
    u->infoEnded = 1;
    EndUpdateInfo();
  }
  // StartUpdate returns null when the download began, otherwise the text of the reason.
  if (const char* why = StartUpdate(u->mirror)) {
    u->error = why;
    AddErrorMessage(why);
  }
}

}  // namespace kvz
