/*
 * Drives parent and child screens by calling their update and key handlers directly. A parent
 * updates its child first and then draws only if it is not covered, so a closing child and its
 * parent's next drawing fall in the same frame. The tests share global focus, quit and key state,
 * which they set and put back themselves.
 */
#include <gtest/gtest.h>

#include "core/frame.h"
#include "core/input.h"
#include "render/display_mode.h"
#include "ui/screen.h"

namespace kvz {
namespace {
int g_parentDrew = 0;

// Null tells the caller that this screen is finished. The child must be updated before the cover
// check, or the parent would stay blank for one frame after the child closes.
Screen* UpdateCoveredPage(Screen* s) {
  if (!s->active) return nullptr;
  UpdateChildScreen(s);
  if (IsScreenCovered(s)) return s;
  ++g_parentDrew;
  return s;
}

TEST(Screens, ChildCoversParentAndClosingReturnsFocus) {
  Screen parent, child;
  InitScreen(&parent, nullptr, UpdateCoveredPage, HandleScreenKey, HandleScreenMouse, nullptr, 1);
  SetFocusScreen(&parent);
  InitScreen(&child, &parent, UpdateCoveredPage, HandleScreenKey, HandleScreenMouse, nullptr, 1);
  SetFocusScreen(&child);
  EXPECT_EQ(OpenChildScreen(&parent, &child), &child);
  // Opening a null child returns null and leaves the current child attached.
  EXPECT_EQ(OpenChildScreen(&parent, nullptr), nullptr);
  EXPECT_EQ(parent.child, &child);

  g_display.noDraw = 0;
  g_parentDrew = 0;
  parent.update(&parent);
  EXPECT_EQ(g_parentDrew, 1);  // the child drew; the parent stayed covered

  // Esc only marks the child inactive and hands back the focus; the parent's next update detaches
  // it.
  HandleScreenKey(&child, 27);
  EXPECT_EQ(g_focusScreen, &parent);
  EXPECT_EQ(child.active, 0);
  parent.update(&parent);  // the child removes itself and the parent draws again in the same frame
  EXPECT_EQ(parent.child, nullptr);
  EXPECT_EQ(g_parentDrew, 2);
}

TEST(Screens, QuitUnwindsFromTheTopChild) {
  Screen parent, child;
  InitScreen(&parent, nullptr, UpdateCoveredPage, HandleScreenKey, HandleScreenMouse, nullptr, 1);
  InitScreen(&child, &parent, UpdateCoveredPage, HandleScreenKey, HandleScreenMouse, nullptr, 1);
  OpenChildScreen(&parent, &child);
  g_quitState = 1;
  EXPECT_EQ(IsScreenCovered(&parent), 1);  // covered even while quitting
  Screen* top = &parent;
  int frames = 0;
  // The limit of 10 ends the loop if the screens never unwind.
  while (top && frames < 10) {
    top = top->update(top);
    ++frames;
  }
  EXPECT_EQ(top, nullptr);
  EXPECT_LE(frames, 4);
  g_quitState = 0;
}

TEST(Screens, KeyThatOpensTextScreenDropsItsCharacter) {
  Screen s;
  g_dropNextChar = 0;
  // Acts as if a key handler were opening the screen, so that the character of the same key press
  // is not typed into it.
  g_inKeyCallback = 1;
  InitScreen(&s, nullptr, UpdateCoveredPage, nullptr, nullptr, nullptr, 0);
  g_inKeyCallback = 0;
  EXPECT_EQ(g_dropNextChar, 1);
  g_dropNextChar = 0;
}

}  // namespace
}  // namespace kvz
