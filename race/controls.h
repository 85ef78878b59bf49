#pragma once
// The own car's control words, once per physics step, from the keyboard, the mouse and the game
// controllers (through the control bindings of devices/controls.h). The car's physics reads only these
// words and the single-player replay records them, so a replay drives the car as the player did.
#include <cstdint>

namespace kvz {

struct GameSession;

// x when b is 0, else x^3 b + x (1 - b).
float ApplyResponseCurve(float x, float b);
// Mouse look: the pointer's distance from the middle of the window along one axis (pixel of size),
// scaled by "Steer Look Amount " and shaped by "Steer Look Reduce "; -1..1, positive left or up.
float MouseLookTurn(int pixel, int size);
// ((n - 1) previous + v) / n in integers: an analogue value reaches v at the frame's last step.
int InterpolateOverFrame(int previous, int value, int stepsRemaining);
// round(v x 32767) + 32768 within 1..65535.
int SteerWord(float v);

int SteerInput(GameSession& s, int stepsRemaining, int previous);
int ThrottleInput(GameSession& s, int stepsRemaining, int previous);
int BrakeInput(GameSession& s, int stepsRemaining, int previous);
int ClutchInput(GameSession& s, int stepsRemaining, int previous);
int HandbrakeInput(GameSession& s, int stepsRemaining, int previous);
bool HornInput(const GameSession& s);
bool FlashInput(const GameSession& s);
// 255 no request; 0 reverse, 1 neutral, 2.. forward gears.
int ShifterInput(const GameSession& s);
// 0 ahead, 4 and 5 to the left (beyond pi/8 and 3pi/8), 6 and 7 to the right.
int LookCode(const GameSession& s);
int LookCodeFromAngle(float d);

}  // namespace kvz
