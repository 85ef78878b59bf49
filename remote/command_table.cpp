// The command words of the interpreter, tried in order. Each refusal is a reply (ReplyOrShow).
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/cartable.h"
#include "core/config.h"
#include "core/fileutil.h"
#include "core/input.h"
#include "core/log.h"
#include "core/profile.h"
#include "core/program.h"
#include "core/services.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "devices/controllers.h"
#include "devices/controls.h"
#include "devices/keyboard_steer.h"
#include "net/connections.h"
#include "net/requests.h"
#include "net/session_rules.h"
#include "net/players.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "remote/command_table.h"
#include "remote/commands.h"
#include "remote/zizuv.h"
#include "render/screen_layout.h"
#include "screens/setup_screen.h"
#include "ui/message.h"
#include "world/ai_names.h"
#include "world/world.h"

namespace kvz {
namespace {

using Handler = void (*)(const CommandCall&);

void Reply(const CommandCall& c, const char* text) { ReplyOrShow(text, c.replyMode); }
void ReplyNumber(const CommandCall& c, int message) { ReplyOrShow(GetMessageText(message), c.replyMode); }
// A UI text with one name in it; a translation that takes other arguments gives way to the English.
void ReplyFormat(const CommandCall& c, const char* key, const char* english, const char* argument) {
  // The translated text goes to snprintf as its format, so its arguments must match those of the
  // English one. If they differ, the English text is used and the argument is still read
  // correctly.
  const char* format = Tx(key);
  if (!SameFormatArguments(english, format)) format = english;
  // A long name is cut to kCommandReplyBytes, since snprintf never writes past the size it is
  // given.
  char line[kCommandReplyBytes];
  std::snprintf(line, sizeof line, format, argument);
  Reply(c, line);
}
bool Outside(const CommandCall& c) { return c.source != kLocalLine; }
// Lines from outside never start programs, store lines or inject keys.
bool RefuseOutside(const CommandCall& c) {
  // True means the line was refused and the reply already given, so a handler only has to return.
  if (!Outside(c)) return false;
  ReplyFormat(c, "3g_notallow", "Not allowed : %s", c.word);
  return true;
}
bool NeedsParameter(const CommandCall& c) { return RequireParameter(c.rest, c.replyMode); }

// Reads a number from the start of the text and accepts trailing characters: "1.5x" gives 1.5.
// Text without a leading number, or a number a float can't hold, gives false and leaves *out
// unchanged.
bool ParseFloat(const char* text, float* out) {
  while (*text == ' ') ++text;
  const char* end = text + std::strlen(text);
  const auto r = std::from_chars(text, end, *out);
  return r.ec == std::errc() && r.ptr != text;
}
// Unreadable text counts as 0, which the callers then clamp. So "fov abc" ends at the lower limit
// of the range instead of being refused.
float FloatOf(const char* text) {
  float v = 0.0f;
  return ParseFloat(text, &v) ? v : 0.0f;
}
int IntOf(const char* text) {
  while (*text == ' ') ++text;
  int v = 0;
  // from_chars takes a minus sign but no plus, so a leading plus is stepped over: "+5" gives 5. On
  // unreadable or overflowing text v keeps its 0.
  std::from_chars(*text == '+' ? text + 1 : text, text + std::strlen(text), v);
  return v;
}
float ClampFloat(float v, float lo, float hi) { return std::clamp(v, lo, hi); }

// A name that becomes a file in one of the program's folders.
bool PlainName(const CommandCall& c, const char* name) {
  if (IsPlainFileName(name)) return true;
  ReplyNumber(c, 47);
  return false;
}

// Returns the position of the first match regardless of case, or -1. Callers use that position
// directly as a mode, axis or control number, so the order of the word lists is part of their
// meaning.
int WordIndex(const char* word, const char* const* words, int count) {
  for (int i = 0; i < count; ++i)
    if (EqualsNoCase(word, words[i])) return i;
  return -1;
}

// The position in this list is the number handed to SetViewMode: "fol" is 0 and "custom" is 4.
const char* const kViewNames[] = {"fol", "heli", "cam", "driver", "custom"};
const char* const kAxisNames[kAxisFunctionCount] = {"steer",  "combined", "throttle",  "brake",  "lookh", "lookp",
                                                    "lookr",  "clutch",   "handbrake", "shiftx", "shifty"};
// Positions are the control numbers given to AssignButton and AssignKey. The first 29 words, up to
// "gear_7", can be bound with "key"; those from "ctrl_f1" on only with "button". A word inserted
// in the middle would shift every later control and break the 29 in Key.
const char* const kControlNames[kControlCount] = {
    "steer_left", "steer_right", "steer_fast", "steer_slow", "throttle", "brake",     "shift_up", "shift_down",
    "clutch",     "handbrake",   "left_view",  "right_view", "rear_view", "horn",     "flash",    "reset",
    "pit_speed",  "tc_disable",  "ignition",   "zoom_in",    "zoom_out", "reverse",   "gear_1",   "gear_2",
    "gear_3",     "gear_4",      "gear_5",     "gear_6",     "gear_7",   "ctrl_f1",   "ctrl_f2",  "ctrl_f3",
    "ctrl_f4",    "ctrl_f5",     "ctrl_f6",    "ctrl_f7",    "ctrl_f8",  "ctrl_f9",   "ctrl_f10", "ctrl_f11",
    "ctrl_f12",   "alt_f1",      "alt_f2",     "alt_f3",     "alt_f4",   "alt_f5",    "alt_f6",   "alt_f7",
    "alt_f8",     "alt_f9",      "alt_f10",    "alt_f11",    "alt_f12"};

// ---- Programs, scripts and the log.

void Run(const CommandCall& c) {
  if (NeedsParameter(c)) return;
  if (std::strlen(c.rest) >= 32) return Reply(c, Tx("3a_namelong"));
  // The name becomes part of a path on the next line, so it has to pass as a plain file name
  // first.
  if (!PlainName(c, c.rest)) return;
  const std::string file = "data/script/" + std::string(c.rest) + ".kvz";
  // The source goes along with the script name, so the origin of the request isn't lost when the
  // script takes over.
  if (FileExists(ResolvePath(file))) return RunScriptAs(c.rest, c.source);
  if (c.replyMode == 1) return ReplyFormat(c, "3g_cantopen", "Can't open : %s", c.rest);
  ReportLoadFailure(file.c_str());
}

void Log(const CommandCall& c) {
  if (RefuseOutside(c)) return;
  if (!*c.rest) {
    SetLogFileName("");
    return;
  }
  if (std::strlen(c.rest) >= 32) return ReplyNumber(c, 48);
  if (!PlainName(c, c.rest)) return;
  // Only log files: the name always ends in ".log", so no other file of the folder is restarted.
  std::string name = c.rest;
  // The size test comes first because size() - 4 would wrap around on a shorter name. "race"
  // becomes "race.log", while "RACE.LOG" stays as typed.
  if (name.size() < 4 || !EqualsNoCase(name.c_str() + name.size() - 4, ".log")) name += ".log";
  // Tested before anything changes, so a file that can't be written leaves the current log name in
  // place.
  if (!CanAppendToFile(name)) return ReplyNumber(c, 13);
  SetLogFileName(name);
  // Opening with "w" empties the file, and it is closed at once. LogVersion comes last so that its
  // output isn't wiped.
  std::FILE* f = std::fopen(name.c_str(), "w");
  if (f) std::fclose(f);
  LogVersion();
}

void Exec(const CommandCall& c) {
  if (RefuseOutside(c) || NeedsParameter(c)) return;
  if (std::strlen(c.rest) >= 80) return ReplyNumber(c, 48);
  // "exec" and "wait" share this handler and differ only in the second argument, true for "wait".
  // A result other than 0 is the number of the message to show.
  const int r = StartCommandProgram(c.rest, EqualsNoCase(c.word, "wait"));
  if (r) ReplyNumber(c, r);
}

void Say(const CommandCall& c) {
  if (NeedsParameter(c)) return;
  // The rest is run as a command line of its own. It keeps the caller's source, so checks such as
  // RefuseOutside can still judge it by where it came from.
  ExecuteCommandLine(c.rest, 1, c.source);
}

void Echo(const CommandCall& c) {
  if (NeedsParameter(c)) return;
  AddMessageLine(c.rest, &MessageColours[kColInfo], -1);
}

void Exit(const CommandCall&) { RequestQuit(0); }
void BackToEntry(const CommandCall&) { RequestQuit(1); }

// ---- View, force feedback and the camera's settings.

void View(const CommandCall& c) {
  if (NeedsParameter(c)) return;
  const int i = WordIndex(c.rest, kViewNames, 5);
  // An unknown view word, or a view word without a game session, is dropped without a reply.
  if (i >= 0 && g_gameSession) g_gameSession->SetViewMode(i);
}

void ForceFeedback(const CommandCall& c) {
  if (!NeedsParameter(c)) g_ffStrength = ClampFloat(FloatOf(c.rest), 0.0f, 200.0f);
}

void FieldOfView(const CommandCall& c) {
  if (NeedsParameter(c) || !g_layout.active) return;
  float lo = 0.0f, hi = 0.0f;
  // The limits are fetched first, because the typed value must be clamped between them. The second
  // call, with null pointers, comes after the new value is stored, and the layout is updated last
  // so that it works from the final field of view.
  ClampFieldOfView(&lo, &hi);
  g_layout.active->fieldOfView = ClampFloat(FloatOf(c.rest), lo, hi);
  ClampFieldOfView(nullptr, nullptr);
  UpdateScreenLayout();
}

// One handler for several camera settings, each chosen by its address at compile time. The upper
// limit is given in tenths to keep the template argument a whole number: 20 allows 0 to 2.0, and 1
// allows 0 to 0.1.
template <float* Setting, int Hi10>
void CameraValue(const CommandCall& c) {
  if (!NeedsParameter(c)) *Setting = ClampFloat(FloatOf(c.rest), 0.0f, float(Hi10) / 10.0f);
}

void WheelTurn(const CommandCall& c) {
  if (!NeedsParameter(c)) g_controlState.settings.wheelTurn = ClampFloat(FloatOf(c.rest), 90.0f, 900.0f);
}

// ---- Keys and controls.

void Press(const CommandCall& c) {
  if (RefuseOutside(c) || NeedsParameter(c)) return;
  int key = 0;
  // A single character is its own key code, with small letters raised to capitals: 'a' is 97 and
  // becomes 65, 'A'. Longer text is looked up as a key name.
  if (!c.rest[1]) {
    const unsigned char ch = static_cast<unsigned char>(c.rest[0]);
    key = (ch >= 'a' && ch <= 'z') ? ch - 32 : ch;
  } else {
    key = FindKeyCode(c.rest);
    if (key <= 0) return ReplyNumber(c, 47);
  }
  // The command word itself says which modifier is held. With "press" all three are false and the
  // key goes in alone.
  const bool ctrl = EqualsNoCase(c.word, "ctrl"), shift = EqualsNoCase(c.word, "shift"), alt = EqualsNoCase(c.word, "alt");
  InjectKey(ctrl, shift, alt, key);
}

void Axis(const CommandCall& c) {
  int number = 0;
  char word[32];
  // A result other than 0 is the number of the message that explains what is wrong with the
  // parameter.
  if (const int r = SplitNumberAndWord(c.rest, &number, word, sizeof word)) return ReplyNumber(c, r);
  const int f = WordIndex(word, kAxisNames, kAxisFunctionCount);
  if (f < 0) return Reply(c, Tx("3g_un_axs_f"));
  // "invert" and "axis" share the parsing but not the range: a number of 5 becomes 1 for "invert"
  // and stays 5 for "axis", which accepts -1 to 63.
  if (EqualsNoCase(c.word, "invert")) g_axisBindings[f].invert = int16_t(std::clamp(number, 0, 1));
  else AssignAxis(f, std::clamp(number, -1, 63));
}

void ButtonCommand(const CommandCall& c) {
  int number = 0;
  char word[32];
  if (const int r = SplitNumberAndWord(c.rest, &number, word, sizeof word)) return ReplyNumber(c, r);
  const int f = WordIndex(word, kControlNames, kControlCount);
  if (f < 0) return Reply(c, Tx("3g_un_btn_f"));
  // Numbers out of range are pulled to the nearest end instead of refused: 500 becomes 383, and -9
  // becomes -1.
  AssignButton(f, std::clamp(number, -1, 383));
}

void Key(const CommandCall& c) {
  int key = 0;
  char word[32];
  if (const int r = SplitKeyAndWord(c.rest, &key, word, sizeof word)) return ReplyNumber(c, r);
  // Only the first 29 control names are searched, so "ctrl_f1" and the names after it count as
  // unknown here although ButtonCommand accepts them.
  const int f = WordIndex(word, kControlNames, 29);
  if (f < 0) return Reply(c, Tx("3g_un_key_f"));
  // Keys that can't be given to a control, each with its own text telling why. Letters are listed
  // as capitals; 9 is Tab and 27 is Escape.
  static const struct {
    int key;
    const char* text;
  } kReserved[] = {{'1', "3a_rswtch_r"}, {'2', "3a_rssave_r"}, {'4', "3h_showline"}, {',', "3a_rsless_f"},
                   {'.', "3a_rsmore_f"}, {9, "3a_rstab_ne"},  {27, "3a_rshome_o"}, {'T', "3a_rstalk_t"},
                   {'P', "3a_rspausep"}, {'H', "3a_rshistor"}, {'V', "3a_rsview_v"}, {'F', "3a_rsforces"},
                   {'N', "3a_rsnamesn"}};
  for (const auto& r : kReserved)
    if (r.key == key) return Reply(c, Tx(r.text));
  AssignKey(f, key);
}

// Gives 1 or 0, and -1 for other words, so that a caller can refuse a typing error instead of
// taking it for "no".
int YesNo(const char* word) {
  if (EqualsNoCase(word, "yes")) return 1;
  if (EqualsNoCase(word, "no")) return 0;
  return -1;
}

void HideText(const CommandCall& c) {
  if (NeedsParameter(c)) return;
  const int v = YesNo(c.rest);
  if (v < 0) return ReplyNumber(c, 47);
  g_hideText = v;
  // Showing the text again also closes the message history.
  if (!v) g_showMessageHistory = false;
}

void ShowMouse(const CommandCall& c) {
  if (NeedsParameter(c)) return;
  const int v = YesNo(c.rest);
  if (v < 0) return ReplyNumber(c, 47);
  g_showMouse = v;
}

// Called after a gearbox or clutch setting is stored, so the flags are compared with the new
// values. Without a race or a local driver it does nothing.
void LocalDriverFlags() {
  if (g_raceState)
    if (RaceEntry* e = g_raceState->FindLocalDriver()) SendPlayerFlagsIfChanged(*e);
}

void Shifter(const CommandCall& c) {
  if (NeedsParameter(c)) return;
  static const char* const kWords[] = {"auto", "sequential", "shifter"};
  const int i = WordIndex(c.rest, kWords, 3);
  if (i < 0) return ReplyNumber(c, 47);
  // With control type 1 all three words are kept apart as 0, 1 and 2. With the others only
  // automatic or not is stored, so "sequential" and "shifter" have the same effect.
  if (g_controlType == 1) g_gearShiftMode = uint8_t(i);
  else g_autoGearShift = i == 0 ? 1 : 0;
  LocalDriverFlags();
}

// The auto-clutch of the gearbox kind of the chosen car: sequential and motorbike gearboxes share one,
// an H-pattern has one for sequential use and one with a shifter.
void AutoClutch(const CommandCall& c) {
  if (NeedsParameter(c)) return;
  // A number other than 0 switches it on. Text that isn't a number reads as 0 and switches it off.
  const uint8_t on = IntOf(c.rest) != 0 ? 1 : 0;
  const int gearbox = GetCarGearboxType(g_selectedCar);
  // The conditional picks the variable to write to, not a value. The shifter setting is used only
  // when control type 1 and gear mode 2 apply together. For a gearbox type below 1 nothing is
  // stored.
  if (gearbox == 1) (g_controlType == 1 && g_gearShiftMode == 2 ? g_autoClutchHShifter : g_autoClutchHSequential) = on;
  else if (gearbox > 1) g_autoClutchSequential = on;
  LocalDriverFlags();
}

// Ctrl+F and Alt+F texts run as local lines when their keys are pressed: set only locally.
void FunctionText(const CommandCall& c) {
  if (RefuseOutside(c)) return;
  int number = 0;
  char text[kFunctionKeyBytes];
  if (const int r = SplitNumberAndWord(c.rest, &number, text, sizeof text)) return ReplyNumber(c, r);
  if (number < 1 || number > 12) return ReplyNumber(c, 47);
  // Numbers 1 to 12 fill slots 8 to 19 for "ctrlf" and 20 to 31 for "altf". The range check above
  // keeps the two blocks from running into each other.
  const int slot = (EqualsNoCase(c.word, "ctrlf") ? 7 : 19) + number;
  CopyText(g_functionKeyMessages[slot], text, kFunctionKeyBytes);
}

void SteerReduction(const CommandCall& c) {
  const bool reduce = EqualsNoCase(c.word, "speedreduce");
  const bool kb = g_controlType == 0 && g_steerKb != 0;
  // Two words and two kinds of steering give four settings. The pointer selects one, so changing
  // and showing the value share the same code.
  float* setting = reduce ? (kb ? &g_speedSteerReductionKb : &g_speedSteerReductionWm)
                          : (kb ? &g_halfReduceSpeedKb : &g_halfReduceSpeedWm);
  // Without a parameter the setting stays as it is and is only shown. Clamping comes before the
  // display: "speedreduce 1.5" stores and shows 1.00, and "reducehalf 5" shows 10.00.
  if (*c.rest) *setting = reduce ? ClampFloat(FloatOf(c.rest), 0.0f, 1.0f) : ClampFloat(FloatOf(c.rest), 10.0f, 200.0f);
  char line[64];
  std::snprintf(line, sizeof line, reduce ? "speedreduce=%.2f" : "reducehalf=%.2f", double(*setting));
  AddMessageLine(line, &MessageColours[kColInfo], -1);
}

void KeyboardFile(const CommandCall& c) {
  if (NeedsParameter(c) || !PlainName(c, c.rest)) return;
  if (EqualsNoCase(c.word, "loadkb")) {
    // Message 53 answers a failed load and 54 a failed save; success gives no reply.
    if (!ReadKeyboardSteerFile(c.rest)) ReplyNumber(c, 53);
  } else if (!WriteKeyboardSteerFile(c.rest)) {
    ReplyNumber(c, 54);
  }
}

// ---- Car, setup, colours and driver.

bool DriverInRace(const CommandCall& c) {
  // True means a local driver is in the race and the reply has been given. Car, setup and colours
  // can be chosen only while this is false.
  if (!g_raceState || !g_raceState->HasLocalDriver()) return false;
  Reply(c, Tx("3g_drv_alrd"));
  return true;
}

void ChooseCar(const CommandCall& c) {
  if (NeedsParameter(c) || DriverInRace(c)) return;
  const int car = FindCarCode(c.rest);
  if (car < 0) return ReplyNumber(c, 44);
  // Choosing the current car again stops here, so its chosen setup and colours aren't cleared.
  if (EqualsNoCase(g_selectedCar, g_cars[car].longName)) return;
  // Only a guest in a multiplayer session is bound by the host's mask; otherwise all cars are
  // allowed. Each car has the bit of its index, so car 3 is tested with 8.
  const uint32_t allowed = g_netSession.multiplayer && !g_net.hosting ? g_net.allowedCars : kAllCarsMask;
  if (!(allowed & (1u << car))) {
    if (c.replyMode == 1) return ReplyFormat(c, "3g_notallow", "Not allowed : %s", g_cars[car].longName);
    return ReplyFormat(c, "3g_host_dis", "This host does not allow you to drive the %s", g_cars[car].longName);
  }
  CopyText(g_selectedCar, g_cars[car].longName, sizeof g_selectedCar);
  // Setup and colours files carry the car's code in their names, so a choice made for the previous
  // car is dropped.
  g_setupName[0] = g_coloursName[0] = 0;
  g_setupIndex = g_coloursIndex = 0;
}

void ChooseFile(const CommandCall& c) {
  if (NeedsParameter(c) || DriverInRace(c)) return;
  // At most 15 characters, because the name is copied below into 16 bytes with the closing zero.
  if (std::strlen(c.rest) >= 16) return Reply(c, Tx("3a_namelong"));
  if (!PlainName(c, c.rest)) return;
  const char* code = GetCarCode(g_selectedCar);
  if (!code) return ReplyNumber(c, 44);
  const bool setup = EqualsNoCase(c.word, "setup");
  char path[96];
  // The car code goes in front of the typed name: code "ab" with "setup wet" looks for
  // data/setups/ab_wet.set. Only the typed part is stored.
  std::snprintf(path, sizeof path, setup ? "data/setups/%s_%s.set" : "data/colours/%s_%s.col", code, c.rest);
  if (!FileExists(ResolvePath(path))) return Reply(c, Tx(setup ? "3g_setup_nf" : "3g_colournf"));
  CopyText(setup ? g_setupName : g_coloursName, c.rest, 16);
  (setup ? g_setupIndex : g_coloursIndex) = -1;
}

void PlayerCommand(const CommandCall& c) {
  if (NeedsParameter(c)) return;
  const std::string path = ProfilePath(c.rest);
  // The limit of 23 leaves room for the closing zero in the 24 bytes of previous, which is needed
  // to return to the old name.
  if (std::strlen(c.rest) > 23 || path.empty() || !FileExists(ResolvePath(path))) return Reply(c, Tx("3a_plynotfd"));
  if (g_netSession.guestConnecting) return Reply(c, Tx("3g_waitplyc"));
  char previous[24];
  CopyText(previous, g_plyName, sizeof previous);
  // The name and plate the others know, with the body and option the new profile may change.
  char known[32] = {};
  // strncpy fills the rest of the 24 bytes with zeros, so the plate always starts at byte 24. This
  // copy has to be made before the load replaces the name and plate.
  std::strncpy(known, g_plyName, 24);
  std::memcpy(known + 24, g_numberPlate, 8);
  const int body = g_driverBodyModel, option = g_driverPosition;
  // The current player is saved while g_plyName still holds the old name. After the copy below,
  // the old settings would go under the new name.
  SavePlayerProfile();
  CopyText(g_plyName, c.rest, sizeof g_plyName);
  bool loaded = LoadPlayerProfile(false);
  if (!loaded) {
    if (c.replyMode == 1) ReplyFormat(c, "3g_cantopen", "Can't open : %s", c.rest);
    else ReportLoadFailure(path.c_str());
  }
  // Online the other computers hear of the new name; a refused one (taken, a guest connecting) is not
  // taken here either.
  if (loaded && g_netSession.multiplayer && !g_netSession.mprPlayback &&
      !SendDriverName(nullptr, known, 0, body, 0, option))
    loaded = false;
  if (!loaded) {
    CopyText(g_plyName, previous, sizeof g_plyName);
    // A failed load may have left values half changed, so the old profile is read back, not just
    // the name. This works because it was saved above.
    LoadPlayerProfile(false);
  }
}

// ---- Race and session.

bool Dedicated(const CommandCall& c) {
  // Like DriverInRace, true means the command was refused and answered, and the caller stops.
  if (g_dedicatedMode == kDedicatedNo) return false;
  Reply(c, Tx("3g_comnoded"));
  return true;
}

void AddAi(const CommandCall& c) {
  if (g_lessonState == 1 || Dedicated(c)) return;
  RaceState* rs = g_raceState;
  // Two limits apply: the fixed kMaxEntrants and the number of cars set for this race. The lower
  // one decides.
  if (!rs || rs->entrantCount >= kMaxEntrants || rs->entrantCount >= g_carsInRace) return ReplyNumber(c, 35);
  if (!g_selectedCar[0] || FindCarName(g_selectedCar) < 0) return Reply(c, Tx("3a_nocarsel"));
  if (RefuseDuringJoinOrTrackChange("3a_addaidrv") || HotLapModeOn() || !g_trackWorld) return;
  if (const char* why = AiDriveRefusal(false)) return Reply(c, why);
  // An empty first name is taken as a list not yet filled. The defaults must be in before a name
  // is picked or searched for.
  if (!g_aiNames[0].name[0]) SetDefaultAiNames();
  int name = -1;
  if (!*c.rest) {
    name = PickNextAiName();
    if (name < 0) return ReplyNumber(c, 35);
  } else {
    // The search stops at the first match, since name is then no longer -1. A typed name is also
    // compared with the current entrants, so the same driver isn't requested twice.
    for (int i = 0; i < kAiNameCount && name < 0; ++i)
      if (EqualsNoCase(g_aiNames[i].name, c.rest)) name = i;
    if (name < 0) return Reply(c, Tx("3g_unknwnai"));
    for (int i = 0; i < rs->entrantCount; ++i)
      if (EqualsNoCase(rs->entrants[i].driver.name, g_aiNames[name].name)) return Reply(c, Tx("3g_drv_alrd"));
  }
  SendAIJoinRequest(name, g_selectedCar);
}

// The result tells whether the line was dealt with, not whether the driver joined: refusals also
// give true. False comes back only for extra text after the word or in lesson state 1.
bool Join(const CommandCall& c) {
  if (*c.rest || g_lessonState == 1) return false;
  if (Dedicated(c)) return true;
  RaceState* rs = g_raceState;
  if (!rs || rs->entrantCount >= kMaxEntrants) {
    ReplyNumber(c, 35);
    return true;
  }
  if (!g_selectedCar[0]) Reply(c, Tx("3a_nocarsel"));
  else if (rs->HasLocalDriver()) Reply(c, Tx("3g_drv_alrd"));
  else if (IsSetupScreenIdle()) JoinRaceCommand();
  else RequestJoinRace();
  return true;
}

// Spectating: game message 17 with subtype 7 for the entrant (the race rules carry it out).
void SpectateEntrant(int entrantId) {
  const uint8_t message[4] = {17, 7, uint8_t(entrantId), 0};
  QueueGameMessage(message, sizeof message);
}

bool Spectate(const CommandCall& c) {
  if (!g_raceState || g_lessonState == 1) return false;
  // Without a name it acts on the local driver, and not in dedicated mode. With a name it looks
  // for a local entrant, and an unknown name gives false so that the line counts as not handled.
  if (!*c.rest) {
    if (Dedicated(c)) return true;
    if (const RaceEntry* e = g_raceState->FindLocalDriver()) SpectateEntrant(e->driver.entrantId);
    else Reply(c, Tx("3g_drv_noin"));
    return true;
  }
  const RaceEntry* e = g_raceState->FindLocalByName(c.rest, false);
  if (!e) return false;
  SpectateEntrant(e->driver.entrantId);
  return true;
}

bool Leave(const CommandCall& c) {
  if (!g_raceState || *c.rest) return false;
  if (Dedicated(c)) return true;
  // Only a guest can leave a host; a host or a single player gets the reply instead.
  if (g_netSession.multiplayer && !g_net.hosting) LeaveHost();
  else Reply(c, Tx("3g_comguest"));
  return true;
}

void ZiZuvCommand(const CommandCall& c) {
  if (*c.rest) {
    const int port = IntOf(c.rest);
    // The text must be digits from end to end, because IntOf would read "29x" as 29. The port is
    // set before opening. Other text, such as "0" or "off", closes it.
    if (port >= 1 && port <= 65535 && std::strspn(c.rest, "0123456789") == std::strlen(c.rest)) {
      SetZiZuvPort(port);
      OpenZiZuv();
    } else {
      CloseZiZuv();
    }
  }
  // The status is shown in each case, so the word alone serves as a query.
  ShowZiZuvStatus();
}

void Out(const CommandCall& c) {
  if (NeedsParameter(c)) return;
  if (!IsZiZuvOpen()) return Reply(c, Tx("3g_zizuvnop"));
  int entrant = 0;
  if (g_raceState)
    if (const RaceEntry* e = g_raceState->FindByConnection(OwnConnection())) entrant = e->driver.entrantId;
  // Without players the connection id is sent as 0, and without an entry in the race the entrant
  // stays 0.
  SendZiZuvMessage(c.rest, PlayerCount() > 0 ? PlayerAt(OwnConnection()).connId : 0, entrant, 3, 0);
}

void SinglePlayer(const CommandCall& c) {
  if (!IsEntryScreenIdle()) return Reply(c, Tx("3g_comentry"));
  OpenSetupFromEntry();
}

void Multiplayer(const CommandCall& c) {
  if (!IsEntryScreenIdle()) return Reply(c, Tx("3g_comentry"));
  char address[32] = {};
  const char* p = c.rest;
  size_t n = std::strcspn(p, " ");
  // Four numbers of one digit with three dots make 7 characters, four of three digits make 15.
  // This bound also keeps the copy within the 32 zeroed bytes, which supply the closing zero.
  if (n < 7 || n > 15) return ReplyNumber(c, 47);
  std::memcpy(address, p, n);
  if (!IsPrivateAddress(address)) return ReplyNumber(c, 47);
  p += n;
  while (*p == ' ') ++p;
  if (!*p) return ReplyNumber(c, 42);
  // Five characters are enough for the highest port, 65535. Only the length is checked here.
  if (std::strlen(p) >= 6) return ReplyNumber(c, 47);
  CopyText(g_serverIp, address, sizeof g_serverIp);
  CopyText(g_serverPort, p, sizeof g_serverPort);
  g_addressName = 0;
  // Set last, after address and port are stored, so a refused line changes neither the server
  // settings nor the mode.
  g_programMode = kModeJoin;
}

void ReplayCommand(const CommandCall& c) {
  if (NeedsParameter(c) || !PlainName(c, c.rest)) return;
  if (!CanStartReplay()) return Reply(c, Tx("3g_comentry"));
  HandleFileRequest(EqualsNoCase(c.word, "spr") ? 1 : 2, c.rest);
}

// Words of the idle race setup screen.
void SetupWord(const CommandCall& c) {
  if (Dedicated(c)) return;
  if (!IsSetupScreenIdle()) return Reply(c, Tx("3g_comsetup"));
  if (EqualsNoCase(c.word, "ready")) return SetReadyCommand();
  if (EqualsNoCase(c.word, "cancel")) return CancelReadyCommand();
  // What remains is "clear". The messages are flushed only if this one was accepted into the
  // queue.
  const uint8_t clear[4] = {11, 2, 0, 0};
  if (QueueGameMessage(clear, sizeof clear)) FlushGameMessages(1);
}

// Lets a word count as handled without doing anything, so "out" isn't reported as unknown by
// RunTableCommand.
void Ignore(const CommandCall&) {}

struct Entry {
  const char* word;
  Handler handler;
};

// Several words may share a handler, which then reads c.word to tell them apart. A word added for
// such a handler needs its own test there, or it falls into the last branch.
const Entry kCommands[] = {
    {"run", Run},
    {"log", Log},
    {"exec", Exec},
    {"wait", Exec},
    {"say", Say},
    {"echo", Echo},
    {"exit", Exit},
    {"entry", BackToEntry},
    {"view", View},
    {"ff", ForceFeedback},
    {"fov", FieldOfView},
    {"head_tilt", CameraValue<&g_tiltDpg, 20>},
    {"lateral_shift", CameraValue<&g_lspg, 1>},
    {"forward_shift", CameraValue<&g_fspg, 1>},
    {"vertical_shift", CameraValue<&g_vspg, 1>},
    {"wheel_turn", WheelTurn},
    {"press", Press},
    {"ctrl", Press},
    {"shift", Press},
    {"alt", Press},
    {"axis", Axis},
    {"invert", Axis},
    {"button", ButtonCommand},
    {"key", Key},
    {"hidetext", HideText},
    {"showmouse", ShowMouse},
    {"shifter", Shifter},
    {"autoclutch", AutoClutch},
    {"ctrlf", FunctionText},
    {"altf", FunctionText},
    {"speedreduce", SteerReduction},
    {"reducehalf", SteerReduction},
    {"loadkb", KeyboardFile},
    {"savekb", KeyboardFile},
    {"car", ChooseCar},
    {"setup", ChooseFile},
    {"colour", ChooseFile},
    {"player", PlayerCommand},
    {"zizuv", ZiZuvCommand},
    {"o", Out},
    {"ai", AddAi},
    {"sp", SinglePlayer},
    {"mp", Multiplayer},
    {"spr", ReplayCommand},
    {"mpr", ReplayCommand},
    {"ready", SetupWord},
    {"cancel", SetupWord},
    {"clear", SetupWord},
    {"out", Ignore},
};

}  // namespace

// Returns whether the word was recognised; the handlers give their own replies, so a refused
// command still returns true. "join" and "leave" hand their result straight to the caller. A
// "spec" that doesn't apply goes on to the table, finds no entry and ends as false. Case doesn't
// matter, and the first matching word wins.
bool RunTableCommand(const CommandCall& c) {
  // Words that pass the line on down the table when they do not apply.
  if (EqualsNoCase(c.word, "spec") && Spectate(c)) return true;
  if (EqualsNoCase(c.word, "join")) return Join(c);
  if (EqualsNoCase(c.word, "leave")) return Leave(c);
  for (const Entry& e : kCommands) {
    if (!EqualsNoCase(c.word, e.word)) continue;
    e.handler(c);
    return true;
  }
  return false;
}

}  // namespace kvz
