/*
 * Reads joysticks and gamepads, plays a constant force and creates virtual devices, all through
 * SDL. A device SDL knows as a gamepad is read by its mapped controls, any other by its raw ones,
 * and both fill the same state: axes from -1000 to 1000, hats as angles, buttons as 0x80 or 0.
 * OpenJoystickSystem has to come before devices are opened. The layout worked out in OpenJoystick
 * then decides what ReadJoystick reads. For force feedback the order is OpenHaptic,
 * CreateConstantForce, then SetConstantForce and StartConstantForce.
 */
#include "platform/joystick.h"

#include <SDL2/SDL.h>

#include <cstring>

namespace kvz::platform {

struct Joystick {
  // Belongs to pad when that is set, and is then closed through it.
  SDL_Joystick* joystick = nullptr;
  SDL_GameController* pad = nullptr;  // set for devices known as gamepads: read in the gamepad layout
  JoystickLayout layout;
};

struct Haptic {
  SDL_Haptic* haptic = nullptr;
  // -1 until CreateConstantForce succeeds; setting and starting a force are refused until then.
  int effect = -1;
  // Kept because SDL takes the whole effect at every update, while only direction and level
  // change.
  SDL_HapticEffect data{};
};

struct VirtualJoystick {
  SDL_Joystick* joystick = nullptr;
  // Stays the same for the life of the device, whereas device indices shift as others come and go.
  SDL_JoystickID id = -1;
};

namespace {

constexpr Uint32 kSubsystems = SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER | SDL_INIT_HAPTIC;
int g_hapticOpens = 0;  // opens that included the force-feedback subsystem

// Gamepad axes by slot: X, Y, Z, rotation X, Y, Z (the sliders stay empty).
constexpr SDL_GameControllerAxis kPadAxes[6] = {
    SDL_CONTROLLER_AXIS_LEFTX,  SDL_CONTROLLER_AXIS_LEFTY,  SDL_CONTROLLER_AXIS_TRIGGERLEFT,
    SDL_CONTROLLER_AXIS_RIGHTX, SDL_CONTROLLER_AXIS_RIGHTY, SDL_CONTROLLER_AXIS_TRIGGERRIGHT,
};

// These four are taken out of the button list and reported as a hat instead.
bool IsPadDirection(int b) {
  return b == SDL_CONTROLLER_BUTTON_DPAD_UP || b == SDL_CONTROLLER_BUTTON_DPAD_DOWN ||
         b == SDL_CONTROLLER_BUTTON_DPAD_LEFT || b == SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
}

// -32768..32767 to -1000..1000, rounded to nearest.
int32_t ScaleAxis(int v) {
  // Half the divisor is added away from zero because the division truncates: 16384 gives 500 and
  // -32768 gives -1000. Triggers, which SDL reports from 0 up, end in 0..1000.
  int32_t r = (v * 1000 + (v >= 0 ? 16383 : -16383)) / 32767;
  return r < -1000 ? -1000 : (r > 1000 ? 1000 : r);
}

// Hundredths of a degree clockwise from up. Since 0 means up, a centred hat needs a value of its
// own; impossible combinations such as up with down also count as centred.
uint32_t HatToHundredths(uint8_t hat) {
  switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return kHatCentred;
  }
}

SDL_JoystickType ToSdlType(JoystickType t) {
  switch (t) {
    case JoystickType::Wheel: return SDL_JOYSTICK_TYPE_WHEEL;
    case JoystickType::Flight: return SDL_JOYSTICK_TYPE_FLIGHT_STICK;
    case JoystickType::Throttle: return SDL_JOYSTICK_TYPE_THROTTLE;
    case JoystickType::Gamepad: return SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    default: return SDL_JOYSTICK_TYPE_UNKNOWN;
  }
}

// Call it right after the failing call, as SDL keeps only its latest error text.
void SetError(std::string* error, const char* what) {
  if (error) *error = std::string(what) + ": " + SDL_GetError();
}

}  // namespace

bool OpenJoystickSystem(std::string* error) {
  // Tried with force feedback first; only this success is counted, so that closing knows whether
  // to quit that part as well.
  if (SDL_InitSubSystem(kSubsystems) == 0) {
    ++g_hapticOpens;
  } else if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) {
    // Some systems have controllers without any force-feedback support; none at all is an error.
    SetError(error, "SDL_InitSubSystem");
    return false;
  }
  // The poll reads the devices itself each step; queued events would only pile up.
  SDL_JoystickEventState(SDL_IGNORE);
  SDL_GameControllerEventState(SDL_IGNORE);
  return true;
}

void CloseJoystickSystem() {
  // Quitting is counted per subsystem: undo exactly what the open did.
  if (g_hapticOpens > 0) {
    --g_hapticOpens;
    SDL_QuitSubSystem(SDL_INIT_HAPTIC);
  }
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
}

int CountJoysticks() {
  // Lets callers ask before the system is open: they get 0 instead of an SDL error.
  if (!SDL_WasInit(SDL_INIT_JOYSTICK)) return 0;
  // Makes SDL notice devices plugged in or removed since the last update.
  SDL_JoystickUpdate();
  int n = SDL_NumJoysticks();
  return n < 0 ? 0 : n;
}

std::string JoystickName(int index) {
  // The name from SDL's gamepad mapping is preferred, then the device's own.
  const char* name = SDL_IsGameController(index) ? SDL_GameControllerNameForIndex(index) : nullptr;
  if (!name) name = SDL_JoystickNameForIndex(index);
  return name ? name : "";
}

JoystickType GetJoystickType(int index) {
  switch (SDL_JoystickGetDeviceType(index)) {
    case SDL_JOYSTICK_TYPE_WHEEL: return JoystickType::Wheel;
    case SDL_JOYSTICK_TYPE_FLIGHT_STICK: return JoystickType::Flight;
    case SDL_JOYSTICK_TYPE_THROTTLE: return JoystickType::Throttle;
    case SDL_JOYSTICK_TYPE_GAMECONTROLLER:
    case SDL_JOYSTICK_TYPE_ARCADE_STICK:
    case SDL_JOYSTICK_TYPE_ARCADE_PAD:
    case SDL_JOYSTICK_TYPE_DANCE_PAD:
    case SDL_JOYSTICK_TYPE_GUITAR:
    case SDL_JOYSTICK_TYPE_DRUM_KIT:
      return JoystickType::Gamepad;
    default:
      // A device of no listed type still counts as a gamepad when SDL has a mapping for it.
      return SDL_IsGameController(index) ? JoystickType::Gamepad : JoystickType::Unknown;
  }
}

Joystick* OpenJoystick(int index, JoystickLayout* layout, std::string* error) {
  Joystick* j = new Joystick;
  if (SDL_IsGameController(index)) {
    j->pad = SDL_GameControllerOpen(index);
    if (j->pad) j->joystick = SDL_GameControllerGetJoystick(j->pad);
  }
  if (!j->joystick) {
    j->pad = nullptr;
    // Reached for plain joysticks, and for gamepads that could not be opened as such; the latter
    // are then read raw.
    j->joystick = SDL_JoystickOpen(index);
  }
  if (!j->joystick) {
    SetError(error, "SDL_JoystickOpen");
    delete j;
    return nullptr;
  }
  JoystickLayout& l = j->layout;
  if (j->pad) {
    // Only the six mapped slots are set; the slots after them keep their default.
    for (int s = 0; s < 6; ++s) l.axisPresent[s] = SDL_GameControllerHasAxis(j->pad, kPadAxes[s]) == SDL_TRUE;
    int buttons = 0, directions = 0;
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) {
      if (IsPadDirection(b)) directions += SDL_GameControllerHasButton(j->pad, SDL_GameControllerButton(b));
      else ++buttons;
    }
    l.buttonCount = buttons < kJoystickButtons ? buttons : kJoystickButtons;
    l.hatCount = directions > 0 ? 1 : 0;  // the direction pad reads as one hat
  } else {
    int axes = SDL_JoystickNumAxes(j->joystick);
    for (int s = 0; s < kJoystickAxisSlots; ++s) l.axisPresent[s] = s < axes;
    int hats = SDL_JoystickNumHats(j->joystick);
    int buttons = SDL_JoystickNumButtons(j->joystick);
    // SDL returns a negative count on error, which becomes 0; the upper limit keeps ReadJoystick
    // inside the arrays of the state.
    l.hatCount = hats < 0 ? 0 : (hats > kJoystickHats ? kJoystickHats : hats);
    l.buttonCount = buttons < 0 ? 0 : (buttons > kJoystickButtons ? kJoystickButtons : buttons);
  }
  if (layout) *layout = l;
  return j;
}

void CloseJoystick(Joystick* j) {
  if (!j) return;
  // Closing the gamepad also closes the joystick it lent out, so only one of the two is closed.
  if (j->pad) SDL_GameControllerClose(j->pad);
  else if (j->joystick) SDL_JoystickClose(j->joystick);
  delete j;
}

bool JoystickAttached(Joystick* j) { return j && j->joystick && SDL_JoystickGetAttached(j->joystick) == SDL_TRUE; }

// Reads the values of SDL's latest update and makes none itself. When the device is gone it
// returns false and leaves *s untouched.
bool ReadJoystick(Joystick* j, JoystickState* s) {
  if (!JoystickAttached(j)) return false;
  *s = JoystickState{};
  if (j->pad) {
    for (int slot = 0; slot < 6; ++slot) {
      if (j->layout.axisPresent[slot]) s->axes[slot] = ScaleAxis(SDL_GameControllerGetAxis(j->pad, kPadAxes[slot]));
    }
    // Next free button number; direction buttons do not use one up, so it can lag behind b.
    int k = 0;
    uint8_t dpad = 0;
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) {
      bool down = SDL_GameControllerGetButton(j->pad, SDL_GameControllerButton(b)) != 0;
      if (IsPadDirection(b)) {
        if (down) {
          // Directions combine as bits: up and right together make SDL_HAT_RIGHTUP, which is
          // reported as 4500.
          dpad |= b == SDL_CONTROLLER_BUTTON_DPAD_UP     ? SDL_HAT_UP
                  : b == SDL_CONTROLLER_BUTTON_DPAD_DOWN ? SDL_HAT_DOWN
                  : b == SDL_CONTROLLER_BUTTON_DPAD_LEFT ? SDL_HAT_LEFT
                                                         : SDL_HAT_RIGHT;
        }
        continue;
      }
      if (k < kJoystickButtons) s->buttons[k++] = down ? 0x80 : 0;
    }
    if (j->layout.hatCount > 0) s->hats[0] = HatToHundredths(dpad);
    return true;
  }
  for (int slot = 0; slot < kJoystickAxisSlots; ++slot) {
    if (j->layout.axisPresent[slot]) s->axes[slot] = ScaleAxis(SDL_JoystickGetAxis(j->joystick, slot));
  }
  for (int h = 0; h < j->layout.hatCount; ++h) s->hats[h] = HatToHundredths(SDL_JoystickGetHat(j->joystick, h));
  for (int b = 0; b < j->layout.buttonCount; ++b) s->buttons[b] = SDL_JoystickGetButton(j->joystick, b) ? 0x80 : 0;
  return true;
}

bool IsHapticDevice(Joystick* j) {
  // Without the subsystem, which OpenJoystickSystem may have had to leave out, no device counts as
  // haptic.
  if (!JoystickAttached(j) || !SDL_WasInit(SDL_INIT_HAPTIC)) return false;
  return SDL_JoystickIsHaptic(j->joystick) == SDL_TRUE;
}

// Gives null for devices that cannot play a constant force, the one effect used here. SDL asks for
// the haptic device to be closed before the joystick it came from.
Haptic* OpenHaptic(Joystick* j, int* axisCount) {
  if (!IsHapticDevice(j)) return nullptr;
  SDL_Haptic* h = SDL_HapticOpenFromJoystick(j->joystick);
  if (!h) return nullptr;
  if (!(SDL_HapticQuery(h) & SDL_HAPTIC_CONSTANT)) {
    SDL_HapticClose(h);
    return nullptr;
  }
  Haptic* r = new Haptic;
  r->haptic = h;
  if (axisCount) *axisCount = SDL_HapticNumAxes(h);
  return r;
}

void CloseHaptic(Haptic* h) {
  if (!h) return;
  if (h->effect >= 0) SDL_HapticDestroyEffect(h->haptic, h->effect);
  SDL_HapticClose(h->haptic);
  delete h;
}

// Uploads an effect that is silent at first; SetConstantForce gives it strength. Unlike the two
// functions after it, this one needs a non-null h.
bool CreateConstantForce(Haptic* h, std::string* error) {
  unsigned features = SDL_HapticQuery(h->haptic);
  // The device's own centring would add to the force asked for. Both settings are optional
  // features, so each is queried first.
  if (features & SDL_HAPTIC_AUTOCENTER) SDL_HapticSetAutocenter(h->haptic, 0);
  if (features & SDL_HAPTIC_GAIN) SDL_HapticSetGain(h->haptic, 100);
  std::memset(&h->data, 0, sizeof h->data);
  h->data.type = SDL_HAPTIC_CONSTANT;
  h->data.constant.type = SDL_HAPTIC_CONSTANT;
  h->data.constant.direction.type = SDL_HAPTIC_CARTESIAN;
  // Plays without end once started, so strength is governed by updates alone.
  h->data.constant.length = SDL_HAPTIC_INFINITY;
  h->data.constant.level = 0;
  h->effect = SDL_HapticNewEffect(h->haptic, &h->data);
  if (h->effect < 0) {
    SetError(error, "SDL_HapticNewEffect");
    return false;
  }
  return true;
}

bool SetConstantForce(Haptic* h, int directionX, int directionY, int magnitude, std::string* error) {
  if (!h || h->effect < 0) return false;
  h->data.constant.direction.dir[0] = directionX;
  h->data.constant.direction.dir[1] = directionY;
  // Maps 10000 to 32767 and 5000 to 16383. The magnitude must stay within -10000..10000, or the
  // result no longer fits 16 bits.
  h->data.constant.level = Sint16(magnitude * 32767 / 10000);
  if (SDL_HapticUpdateEffect(h->haptic, h->effect, &h->data) != 0) {
    SetError(error, "SDL_HapticUpdateEffect");
    return false;
  }
  return true;
}

bool StartConstantForce(Haptic* h, std::string* error) {
  // One run is enough, as the effect's length is infinite.
  if (!h || h->effect < 0 || SDL_HapticRunEffect(h->haptic, h->effect, 1) != 0) {
    SetError(error, "SDL_HapticRunEffect");
    return false;
  }
  return true;
}

VirtualJoystick* AttachVirtualJoystick(JoystickType type, int axes, int buttons, int hats, std::string* error) {
  // SDL counts these initialisations; this one is paired with the quit in DetachVirtualJoystick,
  // or with the one in the failure path below.
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) {
    SetError(error, "SDL_InitSubSystem");
    return nullptr;
  }
  int index = SDL_JoystickAttachVirtual(ToSdlType(type), axes, buttons, hats);
  SDL_Joystick* j = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
  if (!j) {
    // Taken before the clean-up, whose calls could replace SDL's error text.
    SetError(error, "SDL_JoystickAttachVirtual");
    if (index >= 0) SDL_JoystickDetachVirtual(index);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    return nullptr;
  }
  VirtualJoystick* v = new VirtualJoystick;
  v->joystick = j;
  v->id = SDL_JoystickInstanceID(j);
  return v;
}

// Takes SDL's raw range, which ReadJoystick later scales. SDL shows virtual axes, buttons and hats
// to readers at its next joystick update.
void SetVirtualAxis(VirtualJoystick* v, int axis, int16_t value) {
  if (v) SDL_JoystickSetVirtualAxis(v->joystick, axis, value);
}

void SetVirtualButton(VirtualJoystick* v, int button, bool down) {
  if (v) SDL_JoystickSetVirtualButton(v->joystick, button, down ? 1 : 0);
}

void SetVirtualHat(VirtualJoystick* v, int hat, uint8_t directions) {
  if (v) SDL_JoystickSetVirtualHat(v->joystick, hat, directions);
}

void DetachVirtualJoystick(VirtualJoystick* v) {
  if (!v) return;
  SDL_JoystickClose(v->joystick);
  // Detaching needs the current device index, so the device is looked up by its lasting id.
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (SDL_JoystickGetDeviceInstanceID(i) == v->id) {
      SDL_JoystickDetachVirtual(i);
      break;
    }
  }
  delete v;
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
}

}  // namespace kvz::platform
