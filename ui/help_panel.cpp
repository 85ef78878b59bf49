/*
 * Shows one section of the translated help text as a page over another screen and records how it
 * was closed. OpenHelpPanel builds the screen, loads the section and resets g_helpConfirmed;
 * UpdateHelpPanel then draws the page and its buttons, and deletes the panel once it is no longer
 * active. Enter and "OK" go through HelpPanelClose, which sets the flag, while the other ways out
 * leave it at 0.
 */
#include "ui/help_panel.h"

#include <cstdint>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/fileutil.h"
#include "core/input.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "ui/button.h"
#include "ui/furniture.h"
#include "ui/message.h"
#include "ui/text.h"

namespace kvz {

int g_helpConfirmed = 0;

namespace {

struct HelpPanel : Screen {
  int mode = 0;
  std::string title;
  TextPage page;
};

// The help files to look in, in order: the language's own, its related language's, then "help.txt".
std::vector<std::string> HelpFiles() {
  std::vector<std::string> files;
  auto add = [&](const std::string& language) {
    // Language names come from the settings file: used only as plain names inside the folder.
    if (!language.empty() && IsPlainFileName(language)) files.push_back("data/language/help_" + language + ".txt");
  };
  add(g_language);
  add(RelatedLanguage());
  files.push_back("data/language/help.txt");
  return files;
}

// A file that lacks the topic is closed and the next one tried, so a partly translated file still
// falls back to "help.txt". FindHelpTopic leaves the file just after the topic's name, where
// page.Load goes on reading.
void LoadSection(TextPage& page, const char* topic) {
  page.Clear(0);
  for (const std::string& name : HelpFiles()) {
    FILE* f = std::fopen(ResolvePath(name).c_str(), "r");
    if (!f) continue;
    bool found = FindHelpTopic(f, topic ? topic : "") != 0;
    if (found) {
      // The text scale is shared by the whole interface, so it must be put back after loading.
      float scale = g_textScale;
      g_textScale = 1.0f;  // help pages are laid out at their own size
      page.Load(f, nullptr, 0.03f, 1.7f);
      g_textScale = scale;
    }
    std::fclose(f);
    if (found) return;
  }
}

void CloseHelp(Screen* s, int, intptr_t) { CloseScreen(s); }

Screen* UpdateHelpPanel(Screen* s) {
  HelpPanel* p = static_cast<HelpPanel*>(s);
  if (!s->active) {
    // The panel frees itself here, so neither s nor p may be used after this; null tells the
    // caller it is gone.
    delete p;
    return nullptr;
  }
  UpdateChildScreen(s);
  if (IsScreenCovered(s)) return s;
  DrawScreenTitle(p->title.c_str(), 0, 0);
  int lines = p->page.CountLines();
  // The box reaches 0.02 beyond the text above and below: ten lines run from -0.73 to -0.13, the
  // box from -0.75 to -0.11.
  AddButton(nullptr, -0.87f, -0.75f, 0.87f, 0.06f * float(lines) - 0.71f, 0, nullptr, 0, 0, 0, &g_uiColours.bigText,
            nullptr);
  p->page.AddButtons(-0.85f, 0.85f, -0.73f, 0.06f, &MessageColours[kColInfo]);
  if (p->mode == 0) {
    AddOkButton(s, 0, HelpPanelClose);
  } else if (p->mode == 2) {
    AddBackButton(s, 0, CloseHelp, Tx("3a_cancelbt"));
    AddGoButton(s, 0, HelpPanelClose, Tx("3a_capitlok"), 0);
  }
  return s;
}

void HelpPanelKey(Screen* s, int key) {
  HelpPanel* p = static_cast<HelpPanel*>(s);
  if (p->mode == 1) return;
  switch (key) {
    case 13: HelpPanelClose(s); break;
    case 27: case 'Q': case 'X': CloseScreen(s); break;
    case 'H': ToggleMessageHistory(); break;
    default: break;
  }
}

}  // namespace

// Declared with the text page; it needs the interface's buttons.
int TextPage::AddButtons(float left, float right, float top, float lineHeight, const ColourBytes* colour) const {
  int n = CountLines();
  for (int i = 0; i < n; ++i) {
    // An empty line gets no button but still moves top down, so gaps between paragraphs stay.
    if (lines[i][0]) {
      if (style)
        AddButtonPlain(nullptr, left, top, right, top + lineHeight, 0, lines[i], 0, 1, 13, colour, nullptr);
      else
        AddButton(nullptr, left, top, right, top + lineHeight, 0, lines[i], 0, 1, 13, colour, nullptr);
    }
    top += lineHeight;
  }
  return n;
}

int FindHelpTopic(FILE* f, const char* topic) {
  int c;
  for (;;) {
    do {
      c = std::fgetc(f);
      if (c == EOF) return 0;
    } while (c != '\\');
    size_t i = 0;
    for (; topic[i]; ++i) {
      c = std::fgetc(f);
      if (c == EOF) return 0;
      // fgetc gives 0 to 255 while char may be signed, so without the cast bytes above 127 would
      // not match.
      if (c != uint8_t(topic[i])) break;
    }
    if (!topic[i]) return 1;
    if (c == '\\') std::ungetc(c, f);  // the mismatch may start the next section
  }
}

Screen* OpenHelpPanel(Screen* parent, const char* title, const char* topic, int mode) {
  HelpPanel* p = new HelpPanel();
  InitScreen(p, parent, UpdateHelpPanel, HelpPanelKey, HandleScreenMouse, nullptr, 1);
  SetFocusScreen(p);
  p->mode = mode;
  p->title = title ? title : "";
  LoadSection(p->page, topic);
  g_helpConfirmed = 0;
  return p;
}

void HelpPanelClose(Screen* panel, int, intptr_t) {
  g_helpConfirmed = 1;
  CloseScreen(panel);
}

}  // namespace kvz
