/*
 * Turns SDL's event queue into callbacks that carry Windows key codes, code-page characters and
 * mouse messages. PumpEvents drains the queue and sends keys through the key table and typed text
 * through the UTF-8 decoder and the installed character mapper. The Post functions push made-up
 * events into the same queue, so these take the same path. Quit signals travel apart from it: the
 * handler only sets a flag, which the caller has to ask for with QuitSignalled.
 */
#include "platform/events.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <csignal>

namespace kvz::platform {
namespace {
// Set by the signal handler and not cleared again, so a quit request stays visible however late it
// is read.
std::atomic<int> g_signalled{0};

void OnSignal(int) { g_signalled = 1; }

// Windows-1252 bytes 0x80..0x9F.
const uint16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// ASCII and U+00A0 to U+00FF have the same value in Windows-1252 and pass straight through. The
// rest are searched in the table, whose index gives the byte: U+2019 sits at index 18 and becomes
// 0x92. The zero entries cannot match, because code point 0 is taken by the first test.
int Cp1252Mapper(uint32_t cp, uint8_t out[2]) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
    out[0] = uint8_t(cp);
    return 1;
  }
  for (int i = 0; i < 32; ++i) {
    if (kCp1252High[i] == cp) {
      out[0] = uint8_t(0x80 + i);
      return 1;
    }
  }
  return 0;
}

CharacterMapper g_mapper = Cp1252Mapper;

// Decodes UTF-8 text input into code points.
template <typename F>
void ForEachCodePoint(const char* s, F f) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  while (*p) {
    uint32_t cp;
    int extra;
    // The lead byte's high bits tell how many bytes follow and its low bits start the value: E2 82
    // AC starts with 2, then 2 << 6 | 0x02 = 0x82, then 0x82 << 6 | 0x2C = 0x20AC.
    if (*p < 0x80) {
      cp = *p;
      extra = 0;
    } else if ((*p & 0xE0) == 0xC0) {
      cp = *p & 0x1F;
      extra = 1;
    } else if ((*p & 0xF0) == 0xE0) {
      cp = *p & 0x0F;
      extra = 2;
    } else if ((*p & 0xF8) == 0xF0) {
      cp = *p & 0x07;
      extra = 3;
    } else {
      // A stray continuation byte or an impossible lead is dropped, and decoding goes on at the
      // next byte.
      ++p;
      continue;
    }
    ++p;
    bool ok = true;
    for (int i = 0; i < extra; ++i, ++p) {
      // The terminating zero fails this test too, so a sequence cut short does not run past the
      // end of the string. p stays on the offending byte, which is then read as a new lead.
      if ((*p & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (*p & 0x3F);
    }
    if (ok) f(cp);
  }
}
}  // namespace

// Null brings back the Windows-1252 mapper, so MapCharacter has a function to call either way.
void SetCharacterMapper(CharacterMapper mapper) { g_mapper = mapper ? mapper : Cp1252Mapper; }
int MapCharacter(uint32_t codePoint, uint8_t out[2]) { return g_mapper(codePoint, out); }

void InstallQuitSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a peer that went away is an error return, not a fatal signal
}

bool QuitSignalled() { return g_signalled != 0; }

// The range tests rely on both code sets running in the same order: SDLK_F5 is SDLK_F1 + 4 and
// gives 0x74. Left and right modifiers share one code, as do the two Enter keys.
int VirtualKeyFromSdl(int32_t k) {
  if (k >= SDLK_a && k <= SDLK_z) return 'A' + (k - SDLK_a);
  if (k >= SDLK_0 && k <= SDLK_9) return '0' + (k - SDLK_0);
  if (k >= SDLK_F1 && k <= SDLK_F12) return 0x70 + (k - SDLK_F1);
  // SDL places keypad 0 after 9 while Windows places it before 1, so 0 has its own case below.
  if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return 0x61 + (k - SDLK_KP_1);
  switch (k) {
    case SDLK_KP_0: return 0x60;
    case SDLK_BACKSPACE: return 0x08;
    case SDLK_TAB: return 0x09;
    case SDLK_RETURN: case SDLK_KP_ENTER: return 0x0D;
    case SDLK_LSHIFT: case SDLK_RSHIFT: return 0x10;
    case SDLK_LCTRL: case SDLK_RCTRL: return 0x11;
    case SDLK_LALT: case SDLK_RALT: return 0x12;
    case SDLK_PAUSE: return 0x13;
    case SDLK_CAPSLOCK: return 0x14;
    case SDLK_ESCAPE: return 0x1B;
    case SDLK_SPACE: return 0x20;
    case SDLK_PAGEUP: return 0x21;
    case SDLK_PAGEDOWN: return 0x22;
    case SDLK_END: return 0x23;
    case SDLK_HOME: return 0x24;
    case SDLK_LEFT: return 0x25;
    case SDLK_UP: return 0x26;
    case SDLK_RIGHT: return 0x27;
    case SDLK_DOWN: return 0x28;
    case SDLK_PRINTSCREEN: return 0x2C;
    case SDLK_INSERT: return 0x2D;
    case SDLK_DELETE: return 0x2E;
    case SDLK_KP_MULTIPLY: return 0x6A;
    case SDLK_KP_PLUS: return 0x6B;
    case SDLK_KP_MINUS: return 0x6D;
    case SDLK_KP_PERIOD: return 0x6E;
    case SDLK_KP_DIVIDE: return 0x6F;
    case SDLK_NUMLOCKCLEAR: return 0x90;
    case SDLK_SCROLLLOCK: return 0x91;
    case SDLK_SEMICOLON: return 0xBA;
    case SDLK_EQUALS: return 0xBB;
    case SDLK_COMMA: return 0xBC;
    case SDLK_MINUS: return 0xBD;
    case SDLK_PERIOD: return 0xBE;
    case SDLK_SLASH: return 0xBF;
    case SDLK_BACKQUOTE: return 0xC0;
    case SDLK_LEFTBRACKET: return 0xDB;
    case SDLK_BACKSLASH: return 0xDC;
    case SDLK_RIGHTBRACKET: return 0xDD;
    case SDLK_QUOTE: return 0xDE;
    default: return 0;
  }
}

namespace {
bool OpenQueue() { return SDL_WasInit(SDL_INIT_EVENTS) || SDL_InitSubSystem(SDL_INIT_EVENTS) == 0; }
}  // namespace

bool PostKeyEvent(int32_t sdlKey, bool down) {
  if (!OpenQueue()) return false;
  // Zeroed modifiers mean a posted Backspace does not count as Ctrl+Backspace. No text event goes
  // with the key either, so a posted letter reaches keyDown but not character.
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = sdlKey;
  // SDL_PushEvent gives 1 when the event was queued, 0 when a filter dropped it and a negative
  // value on error.
  return SDL_PushEvent(&e) == 1;
}

bool PostMouseMotion(int x, int y) {
  if (!OpenQueue()) return false;
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = x;
  e.motion.y = y;
  return SDL_PushEvent(&e) == 1;
}

// A quit event does not end the loop: the rest of the queue is still delivered before false is
// returned. Without the event subsystem there is nothing to take and the answer is true.
bool PumpEvents(const EventHandlers& h) {
  if (!SDL_WasInit(SDL_INIT_EVENTS)) return true;
  // The static sets the hint once. It makes SDL send compositions too long for the fixed buffer of
  // SDL_TEXTEDITING as SDL_TEXTEDITING_EXT.
  static const bool longCompositions = SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
  (void)longCompositions;
  bool keepGoing = true;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        keepGoing = false;
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
          if (h.close) h.close();
        } else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          if (h.resized) h.resized(e.window.data1, e.window.data2);
        } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
          if (h.activate) h.activate(true);
        } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
          if (h.activate) h.activate(false);
        }
        break;
      case SDL_KEYDOWN: {
        int vk = VirtualKeyFromSdl(e.key.keysym.sym);
        if (vk && h.keyDown) h.keyDown(vk);
        // Keys that produce control characters in a text field; Ctrl+Backspace deletes a word.
        if (h.character && vk == 0x08 && (e.key.keysym.mod & KMOD_CTRL)) h.character(127);
        else if (h.character && (vk == 0x08 || vk == 0x09 || vk == 0x0D || vk == 0x1B)) h.character(vk);
        break;
      }
      case SDL_KEYUP: {
        int vk = VirtualKeyFromSdl(e.key.keysym.sym);
        if (vk && h.keyUp) h.keyUp(vk);
        break;
      }
      case SDL_TEXTINPUT:
        if (h.character) {
          ForEachCodePoint(e.text.text, [&](uint32_t cp) {
            uint8_t bytes[2];
            int n = MapCharacter(cp, bytes);
            if (n == 0) h.character(int(cp));
            for (int i = 0; i < n; ++i) h.character(bytes[i]);
          });
        }
        break;
      case SDL_TEXTEDITING:
        if (h.composition) h.composition(e.edit.text, e.edit.start, e.edit.length);
        break;
      case SDL_TEXTEDITING_EXT:
        if (h.composition) h.composition(e.editExt.text ? e.editExt.text : "", e.editExt.start, e.editExt.length);
        // The text of this event belongs to the receiver, so it is freed even when no composition
        // handler is set.
        SDL_free(e.editExt.text);
        break;
      case SDL_MOUSEMOTION:
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
      case SDL_MOUSEWHEEL: {
        if (!h.mouse) break;
        int x = 0, y = 0;
        Uint32 buttons = SDL_GetMouseState(&x, &y);
        MouseMessage m{MouseEvent::Move, x, y, (buttons & SDL_BUTTON_LMASK) != 0,
                       (buttons & SDL_BUTTON_RMASK) != 0, 0};
        if (e.type == SDL_MOUSEWHEEL) {
          m.event = MouseEvent::Wheel;
          m.wheel = e.wheel.y;
        } else if (e.type != SDL_MOUSEMOTION) {
          bool down = e.type == SDL_MOUSEBUTTONDOWN;
          m.x = e.button.x;
          m.y = e.button.y;
          // A button other than these three leaves the switch here and is not reported.
          if (e.button.button == SDL_BUTTON_LEFT) m.event = down ? MouseEvent::LeftDown : MouseEvent::LeftUp;
          else if (e.button.button == SDL_BUTTON_RIGHT) m.event = down ? MouseEvent::RightDown : MouseEvent::RightUp;
          else if (e.button.button == SDL_BUTTON_MIDDLE) m.event = down ? MouseEvent::MiddleDown : MouseEvent::MiddleUp;
          else break;
        } else {
          // The event's own position is used because a posted move does not change what
          // SDL_GetMouseState returns.
          m.x = e.motion.x;
          m.y = e.motion.y;
        }
        h.mouse(m);
        break;
      }
      default:
        break;
    }
  }
  return keepGoing;
}

}  // namespace kvz::platform
