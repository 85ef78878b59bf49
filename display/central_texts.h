#pragma once
// The texts in the middle of the in-race display: at most one big text and one small text below it,
// chosen by a fixed priority from the session state, the viewed car's flags, pit stop and penalties,
// its last split or lap, the track introduction and the autocross start.
#include <cstdint>

namespace kvz {

class Car;

// Session-wide texts first; true when one was drawn or central texts are suppressed this frame.
int DrawHudStatus(uint32_t colour);
void DrawVoteCountdown();
void DrawCentralMessages(const Car* car);
// Nothing while a popup dialog or text entry has the focus.
void DrawSmallCentredUnlessDialog(const char* text, uint32_t colour);
// PackColour of the "Central text colour :" option.
uint32_t CentralTextColour();
// The small text of a pit work item 1..17 ("" for any other).
void PitWorkText(char* text, int size, int item);

}  // namespace kvz
