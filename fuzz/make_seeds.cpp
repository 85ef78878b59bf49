// Writes the starting inputs of every fuzz target: files of the generated data set (copied from the
// folder kvz-mkdata wrote) and small fixtures written through the program's own writers, one folder
// per target below --out. `make fuzz` runs it before the fuzzers.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/config.h"
#include "core/datafile.h"
#include "core/fileutil.h"
#include "core/profile.h"
#include "core/track_outline.h"
#include "core/uitext.h"
#include "core/crc32.h"
#include "race/race_state.h"
#include "race/replay_services.h"
#include "platform/gl_device.h"
#include "platform/gl_dxt.h"
#include "render/colour.h"
#include "render/dds.h"
#include "tests/ui/small_font.h"
#include "ui/codepage.h"
#include "ui/font.h"
#include "core/dmath.h"
#include "core/services.h"
#include "core/bytes.h"
#include "core/cmdline.h"
#include "devices/response_tables.h"
#include "net/bans.h"
#include "net/update.h"
#include "platform/signature.h"
#include "net/connections.h"
#include "net/join_packets.h"
#include "net/initial_state.h"
#include "net/join_sequence.h"
#include "net/game_frame.h"
#include "net/players.h"
#include "net/command_packets.h"
#include "net/session_packets.h"
#include "net/requests.h"
#include "net/sync_checks.h"
#include "tests/net/session_race.h"
#include "core/textutil.h"
#include "core/track_sites.h"
#include "race/session.h"
#include "world/world.h"
#include "platform/clock.h"
#include "race/race_services.h"
#include "platform/socket.h"
#include "race/custom_view.h"
#include "race/entrants.h"
#include "race/car_messages.h"
#include "race/grid_file.h"
#include "race/grid_order.h"
#include "race/race_control.h"
#include "race/race_state.h"
#include "render/screen_layout.h"
#include "vehicle/car.h"
#include "vehicle/drive_rig.h"
#include "vehicle/remote_car.h"
#include "vehicle/setup.h"
#include "vehicle/sync_checks.h"
#include "tests/world/circle_path.h"
#include "world/ai_names.h"
#include "world/path.h"
#include "world/layout.h"
#include "net/user_names.h"
#include "remote/zizuv.h"
#include "world/world.h"

using namespace kvz;
namespace fs = std::filesystem;

namespace {

std::string g_out, g_data;
bool g_ok = true;

void Fail(const std::string& what) {
  std::fprintf(stderr, "kvz-fuzzseeds: %s\n", what.c_str());
  g_ok = false;
}

std::string Folder(const char* target) {
  const std::string dir = g_out + "/" + target;
  fs::create_directories(dir);
  return dir;
}

void Put(const char* target, const std::string& name, const std::vector<uint8_t>& bytes) {
  if (!WriteFileAtomic(Folder(target) + "/" + name, bytes.data(), bytes.size())) Fail("cannot write " + name);
}
void PutText(const char* target, const std::string& name, const std::string& text) {
  Put(target, name, std::vector<uint8_t>(text.begin(), text.end()));
}
std::vector<uint8_t> Prefixed(uint8_t first, const std::vector<uint8_t>& rest) {
  std::vector<uint8_t> b{first};
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}

// Copies up to `most` generated files of one suffix from a data sub-folder.
void CopyGenerated(const char* target, const std::string& folder, const std::string& suffix, size_t most) {
  const std::vector<std::string> names = ListFiles(g_data + "/data/" + folder, suffix);
  if (names.empty()) Fail("no generated " + suffix + " files in " + folder);
  for (size_t i = 0; i < names.size() && i < most; ++i) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(g_data + "/data/" + folder + "/" + names[i], bytes)) Fail("cannot read " + names[i]);
    Put(target, names[i], bytes);
  }
}

// Runs a writer that writes relative to the current folder inside the target's seed folder.
template <typename Fn>
void InFolder(const char* target, Fn fn) {
  const fs::path old = fs::current_path();
  fs::current_path(Folder(target));
  fn();
  fs::current_path(old);
}

std::vector<uint8_t> Dxt1Dds(int size) {
  std::vector<uint8_t> px(size_t(size) * size * 4);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 7);
  DdsImage img;
  img.width = img.height = size;
  img.format = gl::kFmtDXT1;
  img.levels.push_back(gl::EncodeDxt(false, px.data(), size, size));
  return WriteDds(img);
}

void SettingsSeeds() {
  InFolder("config_fuzz", [] {
    g_configFileName = "cfg.txt";
    ReadConfig();
    if (!WriteConfig()) Fail("cannot write cfg.txt");
  });
  PutText("config_fuzz", "card_cfg.txt", "Adapter Select 1\nAdapter Name llvmpipe\nZBD Select 2\nSimple Track 1\n");
  PutText("cmdline_fuzz", "host.txt",
          "/host=My Host\r\n/pass=abc\r\n// the cars\r\n/cars=ROAD-KOT\r\n/laps=250\r\n/track=DO1R\r\n"
          "/weather=3\r\n/mpreplaydir=mprs\r\n/log=run.log\r\n/dedicated=nogfx\r\n");
  PutText("cmdline_fuzz", "join.txt", "/join=Some Host/pass=pw/admin=/player=Driver/windowed=yes");
  PutText("cmdline_fuzz", "replay.txt", "/hlc=fast_lap");
}

void LanguageSeeds() {
  InFolder("language_fuzz", [] {
    fs::create_directories("data/language");
    ResetTexts();
    if (!WriteEnglishFile()) Fail("cannot write English.txt");
  });
  PutText("language_fuzz", "Deutsch.txt",
          "tx_codepage 1252\r\ntx_langname Deutsch\r\n3a_hostfull Voll\r\n3a_spcpres1 (1 druecken)\r\n"
          "3a_x_alredy %s^8 hat schon ein Auto\r\n");
  PutText("language_fuzz", "Japanese.txt", "tx_codepage 932\ntx_langname \x93\xfa\x96\x7b\x8c\xea\n");
}

void ProfileSeeds() {
  InFolder("profile_fuzz", [] {
    fs::create_directories("data/misc");
    std::strcpy(g_plyName, "Driver");
    SetProfileDefaults();
    g_hornType = 3;
    std::strcpy(g_numberPlate, "KVZ 1");
    g_carColourChoices[2].choice = 1;
    std::strcpy(g_carColourChoices[2].colours.name, "Red");
    if (!SavePlayerProfile()) Fail("cannot write a profile");
  });
}

// The screen layout views: the defaults, and records with side screens and widths of their own.
void ViewsSeeds() {
  InFolder("views_file_fuzz", [] {
    fs::create_directories("data/misc");
    SetDefaultScreenLayouts();
    if (!WriteViewsFile()) Fail("cannot write views.bin");
    std::error_code ec;
    fs::rename("data/misc/views.bin", "defaults.bin", ec);
    g_screenLayouts[kLayoutSingleScreen] = ScreenLayout{0, 0, 2, 1, 70.0f, 6.5f, 1920, 1280, 35.0f, -0.3f};
    g_screenLayouts[kLayoutSeveralScreens] = ScreenLayout{0, 1, 5, 5, 45.0f, 20.0f, 4096, 1024, 50.0f, 0.75f};
    if (!WriteViewsFile()) Fail("cannot write views.bin");
    SetDefaultScreenLayouts();
  });
}

void RecordSeeds() {
  ColourConfig c;
  std::strcpy(c.name, "Blue Stripe");
  for (int i = 0; i < 8; ++i) c.colours[i] = ColourBytes{uint8_t(30 * i), 80, uint8_t(250 - 20 * i), 255};
  if (!SaveColourConfig(c, (Folder("colour_fuzz") + "/GP1_Blue.col").c_str())) Fail("cannot write a colour file");

  CarSetup s{};
  s.flags = 0x86;
  s.brakeTorque = 1200.0f;
  s.brakeBalance = 60;
  s.gearRatios[0] = 30000;
  if (!SaveSetupFile(s, (Folder("setup_fuzz") + "/GP1_race.set").c_str())) Fail("cannot write a setup file");

  // Id lists, cell grids, a spline and a transform, as the data-file fuzzer's real readers take them.
  DataFile f;
  if (f.Create(nullptr, Folder("datafile_fuzz") + "/records", "KVZTST", 2)) {
    f.WriteInt(2);
    for (int id : {7, -3}) {
      f.WriteShort(id);
      f.WriteByte(255);
      f.WriteByte(0);
    }
    f.WriteShort(2);
    f.WriteShort(1);
    for (int i = 0; i < 32; ++i) f.WriteByte(i);
    f.WriteInt(0);
    f.WriteShort(0);
    f.WriteShort(0);
    for (int i = 0; i < 12; ++i) f.WriteInt(i * 65536);
  }
  if (!f.Close()) Fail("cannot write the records seed");

  PutText("handover_fuzz", "replay", std::string("KVZH\x01\x07", 6) + "race_01");
  PutText("handover_fuzz", "setup", std::string("KVZH\x03\x00", 6));
  PutText("helptext_fuzz", "help",
          std::string("\x00", 1) + "@Help\r\n\r\nThe first page of help, with a long line that must be wrapped "
          "(somewhere) near its end - at a blank or a bracket.\r\nSecond line\r\n\\\r\nThe second page.\n");
  PutText("helptext_fuzz", "japanese", "\x04\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x77\x83\x8b\x83\x76\n\\\n");
}

void FontSeeds() {
  CopyGenerated("font_fuzz", "abc", ".abc", 1);
  // A small font with what the generated one lacks: a curve between segments, a dot, a lead byte.
  const FontData f = test::CurveFont(0.4f);
  std::string why;
  if (!WriteFontFile(f, Folder("font_fuzz") + "/curves.abc", &why)) Fail(why);
}

void PictureSeeds() {
  CopyGenerated("engine_fuzz", "engine", ".eng", 1);
  CopyGenerated("vehicle_fuzz", "veh", ".veh", 4);
  CopyGenerated("object_fuzz", "veh", ".vob", 4);
  CopyGenerated("object_fuzz", "hmn", ".sre", 1);
  CopyGenerated("human_fuzz", "hmn", ".hmn", 1);
  CopyGenerated("anim_fuzz", "move", ".ban", 2);
  CopyGenerated("picture_fuzz", "skins", ".jpg", 3);
  Put("picture_fuzz", "dxt1_32.dds", Dxt1Dds(32));

  // The texture fuzzer's first byte: kind (0 raw, 1 alpha raw, 2 JPEG, 3 ".jbw", 4 DDS, 5 cache),
  // then compression, half size, compressed textures, a small size limit.
  std::vector<uint8_t> raw(16 * 16 * 3), alpha(16 * 16);
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = uint8_t(i);
  for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = uint8_t(255 - i);
  Put("texture_fuzz", "raw", Prefixed(0x10, raw));
  Put("texture_fuzz", "raw_plain", Prefixed(0x00, raw));
  Put("texture_fuzz", "alpha", Prefixed(0x51, alpha));
  std::vector<uint8_t> jpg;
  const std::vector<std::string> skins = ListFiles(g_data + "/data/skins", ".jpg");
  if (skins.empty() || !ReadWholeFile(g_data + "/data/skins/" + skins[0], jpg)) Fail("no generated skin");
  Put("texture_fuzz", "jpeg", Prefixed(0x12, jpg));
  Put("texture_fuzz", "jbw", Prefixed(0x03, jpg));
  Put("texture_fuzz", "dds", Prefixed(0x04, Dxt1Dds(16)));
  Put("texture_fuzz", "cache", Prefixed(0x55, Dxt1Dds(16)));
  Put("texture_fuzz", "cache_half", Prefixed(0x75, Dxt1Dds(32)));
}

// Light-map pictures: a generated colour picture spread to 4-byte pixels, as one band and as two.
void LightMapSeeds() {
  std::vector<uint8_t> rgb;
  if (!ReadWholeFile(g_data + "/data/pic/WHEEL.raw", rgb) || rgb.size() < 16 * 16 * 3) {
    Fail("no generated picture for the light map");
    return;
  }
  std::vector<uint8_t> px;
  for (size_t i = 0; i + 3 <= rgb.size(); i += 3) px.insert(px.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 0});
  const size_t pixels = px.size() / 4;
  const auto seed = [&](uint8_t flags, int width, int overlap) {
    const int height = int(pixels / size_t(width));
    std::vector<uint8_t> b{flags, uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8),
                           uint8_t(overlap), uint8_t(overlap >> 8)};
    b.insert(b.end(), px.begin(), px.end());
    return b;
  };
  Put("light_map_fuzz", "one_band", seed(0x02, 16, 4));
  Put("light_map_fuzz", "bright_bands", seed(0x01, 8, 2));
}

void SoundSeeds() {
  CopyGenerated("wav_fuzz", "sound", ".wav", 3);
  CopyGenerated("ogg_fuzz", "ogg", ".ogg", 1);
  CopyGenerated("playlist_fuzz", "ogg", ".rad", 1);
}

// A rig car's position records at rest and moving, then a race-state record; the first byte is the age.
// Knowledge files as the generator wrote them; the name table and key messages through their writers,
// with an old message file of 20 texts.
void AiSeeds() {
  CopyGenerated("knowledge_fuzz", "knw", ".knw", 3);
  SetDefaultAiNames();
  std::snprintf(g_aiNames[2].name, sizeof g_aiNames[2].name, "%s", "Named Driver");
  g_aiNames[2].woman = 1;
  if (!WriteAiNames(Folder("ai_names_fuzz") + "/drv.nam")) Fail("cannot write the names seed");
  LoadFKeyMessagesFrom("");
  if (!WriteFunctionKeyMessages(Folder("ai_names_fuzz") + "/fkeys.msg")) Fail("cannot write the messages seed");
  DataFile f;
  if (!f.Create(nullptr, Folder("ai_names_fuzz") + "/fkeys249.msg", kAiNamesMagic, 249)) return Fail("no messages file");
  for (int i = 0; i < 20; ++i) f.WritePaddedText(g_functionKeyMessages[i], kFunctionKeyBytes);
  if (!f.Close()) Fail("cannot write the old messages seed");
}

// Entrant messages as a session sends them: a driver joining in place of entrant 2, its car choice and
// race-control texts cleared, each behind its length byte; the first byte picks the race phase.
void EntrantMessageSeeds() {
  RaceEntry e{};
  std::snprintf(e.driver.name, 24, "Driver 1");
  e.driver.entrantId = 2;
  e.driver.playerType = kLocalAi;
  std::snprintf(e.choice.carName, sizeof e.choice.carName, "DE VEV");
  std::vector<uint8_t> bytes = {0};
  uint8_t join[kDriverMessageBytes] = {kMsgDriver};
  std::memcpy(join + 4, &e.driver, sizeof e.driver);
  uint8_t choice[kCarChoiceMessageBytes] = {};
  MakeCarChoiceMessage(e, choice);
  const uint8_t control[4] = {kMsgRaceControl, 12, 0, 0};
  for (auto [m, n] : {std::pair<const uint8_t*, size_t>{join, sizeof join}, {choice, sizeof choice}, {control, 4}}) {
    bytes.push_back(uint8_t(n));
    bytes.insert(bytes.end(), m, m + n);
  }
  Put("race_message_fuzz", "entrants", bytes);
}

// The drive rig's car, written and read back through the vehicle files in the target's seed folder.
std::unique_ptr<Car> SeedRigCar(const char* target) {
  BuildTrigTables();
  BuildResponseTables();
  std::string why;
  const std::string path = Folder(target) + "/rig.veh";
  auto car = MakeRigCar(path, &why);
  std::remove(path.c_str());
  if (!car) Fail("no rig car: " + why);
  return car;
}

// Position packets as a computer sends them (its control record behind the stamp and entrant id), each
// behind a time step byte and the sender's connection number.
void PositionPacketSeeds() {
  auto car = SeedRigCar("position_packet_fuzz");
  if (!car) return;
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 3; ++i) {
    PlaceRigCar(*car, float(5 * i), 0.0f, 0.0f, 0, 50.0f);
    car->velocity = Vec3{0.0f, 10.0f * float(i), 0.0f};
    car->gear = uint8_t(1 + i);
    uint8_t packet[kPositionRecordBytes];
    FillControlRecord(*car, packet);
    packet[0] = uint8_t(110 + 5 * i);
    packet[2] = uint8_t(1 + (i & 1));
    bytes.insert(bytes.end(), {uint8_t(110 + 5 * i), uint8_t(1 + (i & 1))});
    bytes.insert(bytes.end(), packet, packet + sizeof packet);
  }
  Put("position_packet_fuzz", "three", bytes);
}

// Grid and car messages as a session sends them: a new setup and live settings of the remote car, a
// pit stop, a race-control text, a start order, handicaps and a grid swap, each behind its length byte.
void CarMessageSeeds() {
  std::vector<uint8_t> bytes;
  auto add = [&](std::vector<uint8_t> m) {
    bytes.push_back(uint8_t(m.size()));
    bytes.insert(bytes.end(), m.begin(), m.end());
  };
  auto car = SeedRigCar("car_message_fuzz");
  if (!car) return;
  std::vector<uint8_t> setup(4 + sizeof(CarSetup));
  setup[0] = kMsgNewSetup;
  setup[1] = 3;
  std::memcpy(setup.data() + 4, car->activeSetup, sizeof(CarSetup));
  add(setup);
  std::vector<uint8_t> live(16);
  live[0] = kMsgLiveSettings, live[1] = 3, live[4] = 60;
  const float antiRoll[2] = {20000.0f, 15000.0f};
  std::memcpy(live.data() + 8, antiRoll, sizeof antiRoll);
  add(live);
  add({kMsgPitStopMade, 3, 1, 0});
  // The lap timing a car's computer hands on before a take-over: next checkpoint 2, 1 lap, three times.
  std::vector<uint8_t> timing(20);
  timing[0] = kMsgTimingState, timing[1] = 3, timing[2] = 2, timing[6] = 1;
  timing[8] = 0x40, timing[12] = 0x20, timing[16] = 0x60;
  add(timing);
  std::vector<uint8_t> text(68);
  text[0] = kMsgRaceControlText;
  std::memcpy(text.data() + 4, "^3BLACK FLAG", 12);
  add(text);
  RaceState rs;
  for (int id : {1, 2, 3}) {
    DriverInfo d{};
    d.entrantId = uint8_t(id);
    std::snprintf(d.name, 24, "Driver %d", id - 1);
    rs.AddEntrant(d);
  }
  std::snprintf(rs.results[0].name, 24, "Driver 2");
  rs.resultCount = 1;
  g_raceState = &rs;
  std::vector<uint8_t> order(kStartOrderBytes);
  if (!BuildStartOrder(kOrderReverse, order.data())) Fail("no start order");
  g_raceState = nullptr;
  add(order);
  std::vector<uint8_t> handicaps(4 + kHandicapBytes);
  handicaps[0] = kMsgHandicaps;
  handicaps[4] = 40, handicaps[5] = 10;
  add(handicaps);
  add({kMsgGridChange, 1, 1, 3});
  add({kMsgHorn, 9, 0, 0});
  add({kMsgTakeOver, 1, 0, 0});
  add({kMsgTakeOver, 2, 0, 0});
  Put("car_message_fuzz", "session", bytes);
}

void ControlRecordSeeds() {
  auto car = SeedRigCar("control_record_fuzz");
  if (!car) return;
  PlaceRigCar(*car, 0.0f, 0.0f, 0.0f, 0, 50.0f);
  std::vector<uint8_t> r(1 + kPositionRecordBytes);
  FillControlRecord(*car, r.data() + 1);
  Put("control_record_fuzz", "rest", r);
  car->velocity = Vec3{0.0f, 20.0f, 0.0f};
  car->angularMomentum = Vec3{0.0f, 0.0f, 300.0f};
  car->engine.speed = 500.0f;
  car->controls[kCtlThrottle] = 65535;
  car->gear = 3;
  r[0] = 3;
  FillControlRecord(*car, r.data() + 1);
  Put("control_record_fuzz", "moving", r);
  car->raceLaps = 3;
  car->bestLapTime = 9000;
  std::vector<uint8_t> s(1 + kRaceStateRecordBytes);
  FillRaceStateRecord(*car, s.data() + 1);
  Put("control_record_fuzz", "race_state", s);
}

// A short recording of two entrants through the recorder: control changes, checksums, a game message
// and the end, the setups enciphered when it is finished.
void SprSeeds() {
  BuildCrcTable();
  auto* rs = new RaceState();
  rs->raceLengthCode = 2;
  std::snprintf(rs->trackName, sizeof rs->trackName, "%s", "Dozezedov");
  rs->configuration = 1;
  for (int i = 0; i < 2; ++i) {
    DriverInfo d{};
    std::snprintf(d.name, 24, "Seed %d", i);
    d.playerType = i == 0 ? kLocalHuman : kLocalAi;
    RaceEntry* e = rs->AddEntrant(d);
    if (!e) return Fail("no seed entrant");
    std::snprintf(e->choice.carName, sizeof e->choice.carName, "%s", "DE VEV");
    e->choice.setup.brakeTorque = 1500.0f;
  }
  g_raceState = rs;
  InFolder("spr_replay_fuzz", [&] {
    StartSprRecording();
    const uint16_t pairs[] = {0, 30000, 1, 50000};
    const uint8_t message[8] = {56, 1, 0, 0, 50, 0, 0, 0};
    for (int step = 0; step < 300; ++step) {
      rs->raceClock = step;
      RecordSprControls(step % 2, pairs, step % 3 ? 2 : 1);
      if ((step & 0xFF) == 0) RecordSprChecksum(rs->PositionChecksum());
      if (step == 100) RecordSprMessage(message, sizeof message, 0);
    }
    FinishSprRecording();
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile("data/spr/temp_spr.spr", bytes)) return Fail("no seed replay");
    fs::remove_all("data");
    Put("spr_replay_fuzz", "race.spr", bytes);
    Put("spr_playback_fuzz", "race.spr", bytes);
  });
  g_raceState = nullptr;
  delete rs;
}

// A short online recording of two entrants through the recorder: the session state, each connection's
// step messages, a command packet and car positions, then the end, results and skin list.
void MprSeeds() {
  auto* rs = new RaceState();
  rs->raceLengthCode = 3;
  std::snprintf(rs->trackName, sizeof rs->trackName, "%s", "Dozezedov");
  rs->configuration = 1;
  for (int i = 0; i < 2; ++i) {
    DriverInfo d{};
    std::snprintf(d.name, 24, "Seed %d", i);
    d.connection = uint8_t(i);
    d.playerType = i == 0 ? kLocalHuman : kRemoteHuman;
    if (!rs->AddEntrant(d)) return Fail("no seed entrant");
  }
  g_raceState = rs;
  InFolder("mpr_replay_fuzz", [&] {
    MprStartRecording(0);
    const uint8_t record[10] = {4, 30, rs->entrants[0].driver.entrantId, 0, 0, 4, 31, rs->entrants[1].driver.entrantId, 0, 0};
    uint8_t chat[12] = {1, 0, 0, 0, 'h', 'e', 'l', 'l', 'o'};
    uint8_t position[kMprPositionBytes] = {};
    for (int step = 0; step < 300; ++step) {
      rs->raceClock = step;
      if (step % 50 == 0) MprStashStepMessages(step % 100 == 0 ? 0 : 1, record, sizeof record);
      if (step == 120) MprStashPacket(0, chat, sizeof chat);
      position[2] = rs->entrants[1].driver.entrantId;
      if (step % 25 == 10) MprStashPosition(step - 2, 1, position);
    }
    rs->raceClock = 300;
    StopMprRecording();
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile("data/mpr/temp_mpr.mpr", bytes)) return Fail("no seed multiplayer replay");
    fs::remove_all("data");
    fs::remove("deb.log");
    Put("mpr_replay_fuzz", "race.mpr", bytes);
  });
  g_raceState = nullptr;
  delete rs;
}

// A rubber file of a looped path with rubber laid on part of it, and a grid of two entrants, through
// their writers.
void RaceFileSeeds() {
  BuildTrigTables();
  TrackPath path = test::CirclePath(48, 120.0f);
  for (int i = 0; i < 20; ++i) path.nodes[i].rubber[1].weight = 0.05f * float(i);
  if (!WriteRubberFile(Folder("rubber_fuzz") + "/DO1.trs", path)) Fail("cannot write the rubber seed");
  RaceState rs;
  rs.qualifyingMinutes = 10;
  std::snprintf(rs.trackName, sizeof rs.trackName, "%s", "Dozezedov");
  for (int i = 0; i < 2; ++i) {
    DriverInfo d{};
    std::snprintf(d.name, 24, "Seed %d", i);
    d.playerType = i == 0 ? kLocalHuman : kLocalAi;
    RaceEntry* e = rs.AddEntrant(d);
    if (!e) return Fail("no seed entrant");
    std::snprintf(e->choice.carName, sizeof e->choice.carName, "%s", "DE VEV");
  }
  InFolder("grid_fuzz", [&] {
    if (!SaveGrid(rs, "field")) return Fail("cannot write the grid seed");
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile("data/grids/field.rac", bytes)) return Fail("no grid seed");
    fs::remove_all("data");
    Put("grid_fuzz", "field.rac", bytes);
  });
}

// Custom view files: the defaults, and a set with every value changed.
void CustomViewSeeds() {
  InFolder("custom_view_fuzz", [] {
    for (int variant = 0; variant < 2; ++variant) {
      const char* code = variant ? "SE2" : "SE1";
      g_customView = CustomView{};
      std::memcpy(g_customView.carCode, code, 4);
      if (variant) {
        g_customView.type = 2, g_customView.lookFunction = 3, g_customView.fieldOfView = 70.0f;
        g_customView.customOffset[1] = 1.5f, g_customView.cockpitOffset[1] = 0.1f;
        g_customView.cockpitMirrorOffset[0] = 0.2f;
      }
      g_customView.changed = 1;
      SaveCustomView();
      std::vector<uint8_t> bytes;
      if (g_customView.changed || !ReadWholeFile(CustomViewPath(code), bytes)) return Fail("no custom view seed");
      Put("custom_view_fuzz", std::string(code) + ".cvw", bytes);
    }
    fs::remove_all("data");
    g_customView = CustomView{};
  });
}

// The generated tracks' outlines, and a one-point outline (the smallest the reader takes).
void OutlineSeeds() {
  CopyGenerated("track_outline_fuzz", "smx", ".pth", 4);
  TrackOutline one;
  one.pointCount = 1;
  one.points.reset(new OutlinePoint[1]);
  if (!SaveTrackOutline(Folder("track_outline_fuzz") + "/one.pth", one)) Fail("cannot write the one-point outline");
}

// A host's stream to a guest as the network code writes it (a game frame with messages, another
// computer's frame forwarded, a command packet, relayed positions), captured from a loopback socket;
// the receive seeds give its packets to a guest and a guest's frames to a host.
// A connected loopback pair: the program writes to near, the seed writer reads far.
bool OpenLoopbackPair(int* near, int* far) {
  const int listener = platform::OpenTcpSocket();
  platform::NetAddress local{0x7F000001u, 0};
  if (listener < 0 || !platform::BindSocket(listener, local) || !platform::ListenSocket(listener, 1) ||
      !platform::LocalAddress(listener, &local))
    return false;
  *far = platform::StartTcpConnect(local);
  *near = platform::kNoSocket;
  for (int i = 0; i < 1000 && *near < 0; ++i) {
    *near = platform::AcceptSocket(listener, nullptr);
    if (*near < 0) platform::SleepMs(1);
  }
  platform::CloseSocket(listener);
  return *near >= 0;
}

// What arrives on far (up to `most` bytes, a bounded wait); far is closed.
std::vector<uint8_t> Capture(int far, size_t most) {
  std::vector<uint8_t> stream;
  uint8_t buffer[4096];
  for (int idle = 0; idle < 50 && stream.size() < most;) {
    const int r = platform::ReceiveBytes(far, buffer, sizeof buffer);
    if (r > 0)
      stream.insert(stream.end(), buffer, buffer + r);
    else
      ++idle, platform::SleepMs(1);
  }
  platform::CloseSocket(far);
  return stream;
}

void NetSeeds() {
  int near = platform::kNoSocket, far = platform::kNoSocket;
  if (!OpenLoopbackPair(&near, &far)) return Fail("no loopback connection for the network seeds");
  ResetSession(3, 0);
  g_netSession.multiplayer = 1;
  g_net.frameDelay = kFrameDelaySteps;
  Connection& c = g_net.connections[0];
  ClearConnection(c);
  c.socket = near;
  c.number = 1;
  c.sendPermitted = 1;
  g_net.inUse.store(1);
  g_targetStep = 120;
  const uint8_t lap[8] = {kMsgRaceControl, 9, 2, 0, 1, 2, 3, 4}, flag[4] = {17, 10, 1, 1};
  QueueGameMessage(lap, sizeof lap);
  QueueGameMessage(flag, sizeof flag);
  FlushGameMessages(0);
  const std::vector<uint8_t> frame(g_net.frame + 1, g_net.frame + 1 + g_net.frame[0]);
  ForwardToConnection(0, 12, int(frame.size()), frame.data());
  const uint8_t chat[8] = {1, 0, 0, 0, 'h', 'i', 0, 0};
  SendCommandPacket(0, chat, sizeof chat);
  uint8_t positions[2 * kPositionBytes] = {120, 0, 21};
  positions[kPositionBytes] = 119;
  positions[kPositionBytes + 2] = 22;
  SendRelayPacket(0, positions, sizeof positions);
  const std::vector<uint8_t> stream = Capture(far, 600);
  ResetConnection(c, true);
  ClearConnection(c);
  g_net.inUse.store(0);
  g_netSession.multiplayer = 0;
  ResetSession(1, 0);
  if (stream.empty()) return Fail("nothing captured for the network seeds");

  Put("net_split_fuzz", "host_stream", Prefixed(0x5A, stream));
  // A guest of three: every packet from the host (Player 0), with the clock moved on between them.
  std::vector<uint8_t> guest = {0x02};
  for (size_t at = 0; at < stream.size() && at + 1 + stream[at] <= stream.size(); at += 1 + stream[at]) {
    guest.push_back(0);
    guest.insert(guest.end(), stream.begin() + long(at), stream.begin() + long(at) + 1 + stream[at]);
    guest.insert(guest.end(), {1, 0});
  }
  Put("net_receive_fuzz", "guest_of_three", guest);
  // A host of three: the same frame from guest 1 twice, the steps run between.
  std::vector<uint8_t> host = {0x03, 1, uint8_t(frame.size())};
  host.insert(host.end(), frame.begin(), frame.end());
  host.insert(host.end(), {2, 0, 1, uint8_t(frame.size())});
  host.insert(host.end(), frame.begin(), frame.end());
  host.insert(host.end(), {3, 0});
  Put("net_receive_fuzz", "host_of_three", host);
}

void LayoutSeeds() {
  CopyGenerated("layout_fuzz", "layout", ".lyt", 2);
  if (!WriteEmptyLayout(Folder("layout_fuzz") + "/empty.lyt")) Fail("cannot write an empty layout");
}

// ZiZuv packets as outside programs send them, laid out by the program's own packet header writer:
// one datagram a seed (first byte: a ready UDP guest, second: the datagram size) and the whole set as
// one TCP stream of a ready guest cut into 7-byte receives.
void ZiZuvSeeds() {
  struct Kind {
    int type, size, fourth;
    const char* text;
    int textAt;
  };
  const Kind kinds[] = {
      {ZZI, 44, 0, "seed guest", 28}, {ZZ_TINY, 4, ZT_VER, nullptr, 0}, {ZZ_TINY, 4, ZT_MCI, nullptr, 0},
      {ZZ_SMALL, 8, ZS_NLI, nullptr, 0}, {ZZ_SCH, 8, 0, "a", 4}, {ZZ_SFP, 8, 0, nullptr, 0},
      {ZZ_SCC, 8, 0, nullptr, 0}, {ZZ_CPP, 32, 0, nullptr, 0}, {ZZ_MST, 68, 0, "/echo seed", 4},
      {ZZ_MTC, 72, 0, "to one", 8}, {ZZ_MOD, 20, 0, nullptr, 0}, {ZZ_REO, 36, 2, nullptr, 0},
      {ZZ_MSX, 100, 0, "chat seed", 4}, {ZZ_MSL, 132, 1, "shown raw", 4}, {ZZP_BFN, 8, 0, nullptr, 0},
      {ZZ_BTN, 16, 0, "btn", 12}, {ZZ_RIP, 80, 0, "lap_one", 16}, {ZZ_SSH, 40, 0, "seed shot", 8},
  };
  std::vector<uint8_t> stream = {uint8_t(0x20 | 0x40), 7};
  for (const Kind& k : kinds) {
    uint8_t p[256];
    InitZiZuvPacket(p, k.size, k.type, 1);
    p[3] = uint8_t(k.fourth);
    if (k.text) std::memcpy(p + k.textAt, k.text, std::strlen(k.text));
    std::vector<uint8_t> one = {uint8_t(1 << 3), uint8_t(k.size)};
    one.insert(one.end(), p, p + k.size);
    Put("zizuv_fuzz", "type_" + std::to_string(k.type) + "_" + std::to_string(k.fourth), one);
    stream.insert(stream.end(), p, p + k.size);
  }
  Put("zizuv_fuzz", "stream", stream);
}

// Outside programs' buttons: a local program's labelled, clickable and type-in buttons laid out by the
// program's packet header writer, clicked, typed into, listed, deleted and toggled; a host button as
// it arrives relayed. Records [kind][length][bytes] as the harness reads them.
void ZiZuvButtonSeeds() {
  std::vector<uint8_t> bytes;
  auto add = [&](int kind, const uint8_t* p, int n) {
    bytes.push_back(uint8_t(kind));
    bytes.push_back(uint8_t(n));
    bytes.insert(bytes.end(), p, p + n);
  };
  auto button = [](uint8_t* p, int clickId, int style, int entryLen, const char* text, int textBytes) {
    const int size = 12 + ((textBytes + 3) & ~3);
    InitZiZuvPacket(p, size, ZZ_BTN, 3);
    p[3] = 255, p[4] = uint8_t(clickId), p[6] = uint8_t(style), p[7] = uint8_t(entryLen);
    p[8] = 20, p[9] = 30, p[10] = 40, p[11] = 10;
    std::memcpy(p + 12, text, size_t(textBytes));
    return size;
  };
  uint8_t p[64];
  add(1, p, button(p, 5, 8 | 64, 0, "Go", 2));
  add(1, p, button(p, 6, 8, 0x80 | 10, "\0Name\0Bob", 9));
  add(1, p, button(p, 7, 3, 0, "abcd", 4));
  add(0, p, button(p, 8, 8 | 128, 0, "host", 4));
  const uint8_t click[3] = {5, 1, 0}, typed[8] = {6, 1, 'B', 'o', 'b', 'b', 'y', 0}, list[1] = {255};
  add(3 << 3, click, 3);
  add(4 << 3, typed, 8);
  add(5 << 3 | 64, list, 1);
  uint8_t bfn[8];
  InitZiZuvPacket(bfn, 8, ZZP_BFN, 0);
  bfn[5] = 7;
  add(1 << 3 | 1, bfn, 8);
  const int relayed = button(p, 9, 8, 0, "rel", 3);
  add(2 << 3, p, relayed);
  add(6 << 3 | 64, list, 1);
  add(6 << 3, list, 1);
  add(7 << 3 | 1, list, 1);
  Put("zizuv_buttons_fuzz", "placed_clicked_cleared", bytes);
}

// The race's game messages that outside programs hear of, laid out as the race code writes them, each
// behind its length byte; the first byte picks the race phase.
void ZiZuvEventSeeds() {
  std::vector<uint8_t> bytes = {0};
  auto add = [&](std::vector<uint8_t> m, std::initializer_list<uint32_t> words) {
    for (uint32_t v : words)
      for (int i = 0; i < 4; ++i) m.push_back(uint8_t(v >> (8 * i)));
    bytes.push_back(uint8_t(m.size()));
    bytes.insert(bytes.end(), m.begin(), m.end());
  };
  add({38, 1, 3, 0}, {2900});
  add({39, 1, 1, 0}, {8345, 8345});
  add({75, 1, 0, 0}, {0x10006, 0x01FF01FFu});
  add({76, 1, 0, 0}, {2512});
  add({77, 1, 2, 0}, {});
  add({66, 1, 4, 1}, {});
  add({70, 1, 0x81, 7}, {});
  add({50, 1, 45, 2}, {});
  add({50, 1, 10, 0}, {});
  add({39, 2, 3, 0}, {8000, 24500});
  Put("zizuv_events_fuzz", "race_events", bytes);
}

// Text lines: typed here (first byte 0) and from outside (1), in both reply modes.
void CommandSeeds() {
  const char* const lines[] = {"hello there", "/me waves", "/laps=5", "/axis 3 steer", "/key T horn",
                               "/ctrlf 2 /echo x", "/run autoexec", "//autoexec", "/say /echo said",
                               "/leave", "/o out", "/pass secret", "/fov 80", "/shifter auto", "/car VEC"};
  int n = 0;
  for (const char* line : lines)
    for (uint8_t first : {0, 1, 3}) {
      const std::string b = char(first) + std::string(line);
      Put("command_fuzz", "line_" + std::to_string(n++), std::vector<uint8_t>(b.begin(), b.end()));
    }
}

// Script files: comments, blank lines, both line ends, a line at the length limit, a script that
// runs itself.
void ScriptSeeds() {
  const std::string texts[] = {
      "// set up\r\n/echo started\r\n\r\n   \r\nlaps 5\r\n",
      "/echo one\n\t/echo tab\n//comment\n" + std::string(95, 'x') + "\n/echo after\n",
      "/run fz\n",
      "/echo cr only\r/echo still line 1\r",
      "/say /echo said\n/hrun fz\n/msg hello\n",
  };
  int n = 0;
  for (const std::string& t : texts) Put("script_fuzz", "script_" + std::to_string(n++), std::vector<uint8_t>(t.begin(), t.end()));
}

void UserNameSeeds() {
  InFolder("user_names_fuzz", [] {
    fs::create_directories("data/misc");
    FreeUserNames();
    for (int32_t id : {-9, 2, 77, 100000}) AddUserName(id, ("user" + std::to_string(id)).c_str());
    if (!SaveUserNames()) Fail("cannot write the user names");
    FreeUserNames();
    std::error_code ec;
    fs::rename(kUserNamesFile, "usr.bin", ec);
    fs::remove_all("data", ec);
  });
}

// The generated world written again with its paths and lighting records in a lighting file, packed as
// the lighting fuzzer takes it: the world file's length (4 bytes), the world file, the lighting file.
void LightingSeeds() {
  BuildTrigTables();
  World w;
  const fs::path old = fs::current_path();
  fs::current_path(g_data);
  int r = w.Open("Dozezedov", "DO", 0, 0, 1, 0, 0) ? kLoadWorking : kLoadFailed;
  for (int i = 0; r == kLoadWorking && i < 100000; ++i) r = w.LoadStep();
  fs::current_path(old);
  if (r != kLoadFinished) return Fail("cannot load the generated world");
  const std::string dir = Folder("lighting_fuzz");
  std::vector<uint8_t> world, lighting;
  const bool written = SaveWorldFile(dir + "/world.tmp", w, dir + "/lighting.tmp") &&
                       ReadWholeFile(dir + "/world.tmp", world) && ReadWholeFile(dir + "/lighting.tmp", lighting);
  fs::remove(dir + "/world.tmp");
  fs::remove(dir + "/lighting.tmp");
  if (!written) return Fail("cannot write the world with its lighting file");
  std::vector<uint8_t> bytes(4);
  PutLe32(bytes.data(), uint32_t(world.size()));
  bytes.insert(bytes.end(), world.begin(), world.end());
  bytes.insert(bytes.end(), lighting.begin(), lighting.end());
  Put("lighting_fuzz", "dozezedov", bytes);
}

// The generated lesson list and lessons; the reader takes either from the same bytes.
void LessonSeeds() {
  CopyGenerated("lesson_fuzz", "training", ".lll", 1);
  CopyGenerated("lesson_fuzz", "training", ".lsn", 4);
}

// A record of the join fuzzers: [kind][length][bytes] (the host's) or [length][bytes] (the guest's).
void Record(std::vector<uint8_t>& to, int kind, const std::vector<uint8_t>& bytes) {
  if (kind >= 0) to.push_back(uint8_t(kind));
  to.push_back(uint8_t(bytes.size()));
  to.insert(to.end(), bytes.begin(), bytes.end());
}
std::vector<uint8_t> ToJoiner(uint8_t joiner, const std::vector<uint8_t>& packet) {
  std::vector<uint8_t> b{joiner};
  b.insert(b.end(), packet.begin(), packet.end());
  return b;
}

// The joining packets: a guest's as the program builds them, a host's as an in-process host answers
// a joiner on loopback (the challenge, a refusal, the track information, the OK, the UDP check seed),
// the master's replies in their layouts, and a ban file written by the ban list.
void JoinSeeds() {
  BuildResponseTables();
  std::vector<uint8_t> login(kLoginBytes), answer(kTicketBytes), join(kTicketBytes), name(kRequestBytes),
      ping(kRequestBytes);
  BuildLoginPacket(login.data(), "Driver", "");
  BuildTicketPacket(answer.data(), kJoinAnswer, PasswordAnswer(0x12340001u, "game"), {});
  BuildTicketPacket(join.data(), kJoinConnect, 0, {});
  BuildRequestPacket(name.data(), kJoinName);
  BuildRequestPacket(ping.data(), kJoinPing);
  // Host: [flags][max guests][joiners] and per joiner [state][step][UDP stage][challenge].
  std::vector<uint8_t> host = {1, 7, 0, 1, 0, 0, 0x01, 0x00, 0x34, 0x12};
  Record(host, 0, ToJoiner(0, login));
  Record(host, 0, ToJoiner(0, answer));
  Record(host, 0, ToJoiner(0, join));
  Record(host, 1, ToJoiner(0, std::vector<uint8_t>(kUdpCheckText, kUdpCheckText + kUdpCheckBytes)));
  Record(host, 0, ToJoiner(0, std::vector<uint8_t>(kChecksumReplyBytes)));
  Record(host, 3, {});
  Put("join_host_fuzz", "password_join", host);
  std::vector<uint8_t> requests = {0, 7, 1, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
  Record(requests, 0, ToJoiner(0, name));
  Record(requests, 0, ToJoiner(1, ping));
  Put("join_host_fuzz", "requests", requests);
  std::vector<uint8_t> request(32), authorise = {1, 0, 0, 0, 0xE8, 0x03, 0, 0};
  PutTextField(request.data(), "Ticketed", 24);
  PutLe32(request.data() + 24, 0x55667788u);
  PutLe16(request.data() + 28, 3);
  PutLe16(request.data() + 30, 4);
  std::vector<uint8_t> ticketed(kTicketBytes);
  BuildTicketPacket(ticketed.data(), kJoinAnswer, 0, {0x55667788u, 3, 4});
  std::vector<uint8_t> master = {0x0C, 7, 0, 1, 0, 0, 0, 0, 0, 0};
  Record(master, 2, request);
  Record(master, 0, ToJoiner(0, ticketed));
  Record(master, 2, authorise);
  Put("join_host_fuzz", "master", master);

  // The host's answers, captured from a host on loopback.
  std::snprintf(g_gamePort, sizeof g_gamePort, "0");
  std::snprintf(g_gamePass, sizeof g_gamePass, "game");
  g_maxConns = 8;
  if (!InitNetwork(1, nullptr)) return Fail("no host for the join seeds");
  ResetSessionAsHost();
  const int guest = platform::StartTcpConnect({0x7F000001u, g_net.tcpLocal.port});
  auto exchange = [guest](const std::vector<uint8_t>& send) {
    std::vector<uint8_t> packet{uint8_t(send.size())};
    packet.insert(packet.end(), send.begin(), send.end());
    for (int i = 0; i < 200 && platform::ConnectFinished(guest) == 0; ++i) platform::SleepMs(1);
    if (!send.empty()) platform::SendBytes(guest, packet.data(), int(packet.size()));
    std::vector<uint8_t> got;
    uint8_t buffer[1024];
    for (int idle = 0; idle < 40;) {
      PollConnections(nullptr, [](int, int, const uint8_t*) {});
      PollGameUdp();
      const int r = platform::ReceiveBytes(guest, buffer, sizeof buffer);
      if (r > 0) {
        got.insert(got.end(), buffer, buffer + r);
        idle = 0;
      } else {
        ++idle;
        platform::SleepMs(1);
      }
    }
    return got;
  };
  const std::vector<uint8_t> challenge = exchange(login);
  std::vector<uint8_t> track;
  if (challenge.size() == 1 + kChallengeBytes) {
    BuildTicketPacket(answer.data(), kJoinAnswer, PasswordAnswer(GetLe32(challenge.data() + 1), "game"), {});
    track = exchange(answer);
  }
  const std::vector<uint8_t> ok = exchange(join);
  const int udp = platform::OpenUdpSocket();
  platform::BindSocket(udp, {0x7F000001u, 0});
  platform::SendDatagramTo(udp, {0x7F000001u, g_net.udpLocal.port}, kUdpCheckText, kUdpCheckBytes);
  const std::vector<uint8_t> seed = exchange({});
  platform::CloseSocket(udp);
  platform::CloseSocket(guest);
  const int wrong = platform::StartTcpConnect({0x7F000001u, g_net.tcpLocal.port});
  std::vector<uint8_t> refusal;
  {
    // A second joiner that answers wrongly.
    for (int i = 0; i < 200 && platform::ConnectFinished(wrong) == 0; ++i) platform::SleepMs(1);
    std::vector<uint8_t> packet{uint8_t(login.size())};
    packet.insert(packet.end(), login.begin(), login.end());
    platform::SendBytes(wrong, packet.data(), int(packet.size()));
    BuildTicketPacket(answer.data(), kJoinAnswer, 1, {});
    packet = {uint8_t(answer.size())};
    packet.insert(packet.end(), answer.begin(), answer.end());
    platform::SleepMs(20);
    PollConnections(nullptr, [](int, int, const uint8_t*) {});
    platform::SendBytes(wrong, packet.data(), int(packet.size()));
    uint8_t buffer[256];
    for (int i = 0; i < 100; ++i) {
      PollConnections(nullptr, [](int, int, const uint8_t*) {});
      const int r = platform::ReceiveBytes(wrong, buffer, sizeof buffer);
      if (r > 0) refusal.insert(refusal.end(), buffer, buffer + r);
      platform::SleepMs(1);
    }
    platform::CloseSocket(wrong);
  }
  CloseNetwork();
  g_gamePass[0] = 0;
  if (challenge.empty() || track.empty() || ok.empty() || seed.empty() || refusal.empty())
    return Fail("the host's join answers were not captured");
  // Guest: [state choice][password flag] and the host's packets as they came (length bytes included).
  auto guestSeed = [](int state, const std::vector<uint8_t>& stream) {
    std::vector<uint8_t> b{uint8_t(state), 1};
    b.insert(b.end(), stream.begin(), stream.end());
    return b;
  };
  std::vector<uint8_t> trackStream = challenge;
  trackStream.insert(trackStream.end(), track.begin(), track.end());
  Put("join_guest_fuzz", "track_info", guestSeed(2, trackStream));
  Put("join_guest_fuzz", "ok", guestSeed(5, ok));
  Put("join_guest_fuzz", "udp_seed", guestSeed(6, seed));
  Put("join_guest_fuzz", "refusal", guestSeed(2, Prefixed(uint8_t(refusal.size()), refusal)));

  // The master's replies, each a stream of NetPackets: [reader] then chunks [length][bytes].
  auto masterSeed = [](int reader, const std::vector<std::vector<uint8_t>>& packets) {
    std::vector<uint8_t> stream;
    for (const auto& p : packets) {
      stream.push_back(uint8_t(p.size()));
      stream.insert(stream.end(), p.begin(), p.end());
    }
    std::vector<uint8_t> b{uint8_t(reader)};
    Record(b, -1, stream);
    return b;
  };
  std::vector<uint8_t> registered(8), used = {1, 0, 0, 0}, text(32), address(20), found(40);
  PutLe32(registered.data() + 4, 0x01020304u);
  PutTextField(text.data(), GetMessageDefault(33), 32);
  PutLe16(address.data() + 2, 53392);
  address[4] = 127, address[7] = 1;
  PutLe32(address.data() + 8, 0x55667788u);
  PutTextField(found.data(), "Some Host", 32);
  Put("master_reply_fuzz", "registration", masterSeed(0, {registered}));
  Put("master_reply_fuzz", "name_used", masterSeed(0, {used, text}));
  Put("master_reply_fuzz", "host_link", masterSeed(1, {request, authorise}));
  Put("master_reply_fuzz", "host_lookup", masterSeed(2, {address}));
  Put("master_reply_fuzz", "user_lookup", masterSeed(3, {found, text}));

  // The lobby's packets: a list of 40 hosts in three chunks, the room's first data, a name, a chat
  // line, an announcement and a host's details. [state and room mode] then chunks [length][bytes].
  auto lobbySeed = [](int first, const std::vector<std::vector<uint8_t>>& packets) {
    std::vector<uint8_t> stream{uint8_t(first)};
    for (const auto& p : packets) {
      stream.push_back(uint8_t(p.size() + 1));
      stream.push_back(uint8_t(p.size()));
      stream.insert(stream.end(), p.begin(), p.end());
    }
    return stream;
  };
  std::vector<std::vector<uint8_t>> chunks;
  for (int left = 40; left > 0; left -= 16) {
    std::vector<uint8_t> c(116);
    PutLe16(c.data(), uint16_t(left));
    c[2] = 3;
    for (int i = 0; i < 16 && i < left; ++i) {
      c[4 + i] = uint8_t(i & 5);
      PutLe32(c.data() + 20 + 4 * i, 0x0100007Fu);
      PutLe16(c.data() + 84 + 2 * i, uint16_t(29999 + left - i));
    }
    chunks.push_back(c);
  }
  std::vector<uint8_t> users(132), roomDone = {10, 0, 0, 0}, nameReply(32), chat(28), goes(12), details(196);
  PutLe32(users.data() + 4, 1000);
  PutLe32(users.data() + 8, 1001);
  nameReply[0] = 7;
  PutLe32(nameReply.data() + 4, 1001);
  PutTextField(nameReply.data() + 8, "Someone", 24);
  PutLe32(chat.data(), 1001);
  PutTextField(chat.data() + 4, "/me waves", 24);
  goes[0] = 6;
  PutLe16(goes.data() + 2, 30000);
  PutLe32(goes.data() + 4, 0x0100007Fu);
  PutLe32(goes.data() + 8, 1001);
  details[0] = 9;
  details[1] = 5;
  for (int r = 0; r < 3; ++r) {
    PutLe32(details.data() + 4 + 8 * r, uint32_t(1000 + r));
    details[8 + 8 * r] = uint8_t(r * 9);
    details[9 + 8 * r] = uint8_t(r + 2);
  }
  Put("lobby_fuzz", "host_list", lobbySeed(2, chunks));
  Put("lobby_fuzz", "room", lobbySeed(2 | 16, {users, roomDone, nameReply, chat, details, goes}));
  Put("lobby_fuzz", "room_beside_list", lobbySeed(5 | 32, {users, roomDone, chat}));

  // A host's answers to the check: its name, then the ping reply; or the wrong-version text.
  std::vector<uint8_t> hostName(36), pingReply(12), wrongVersion(32);
  hostName[0] = 3;
  hostName[1] = 12;
  PutLe16(hostName.data() + 2, 0x81);
  PutTextField(hostName.data() + 4, "^1Red ^7Host", 32);
  std::memcpy(pingReply.data(), "DO2R", 4);
  pingReply[4] = 'Z';
  pingReply[5] = 18;
  PutLe32(pingReply.data() + 8, 0xFFFFF);
  PutTextField(wrongVersion.data(), "Old Host", 32);
  auto replySeed = [](int status, const std::vector<std::vector<uint8_t>>& packets) {
    std::vector<uint8_t> stream{uint8_t(status)};
    for (const auto& p : packets) {
      stream.push_back(uint8_t(p.size()));
      stream.insert(stream.end(), p.begin(), p.end());
    }
    return stream;
  };
  Put("host_reply_fuzz", "name_and_ping", replySeed(2, {hostName, pingReply}));
  Put("host_reply_fuzz", "wrong_version", replySeed(2, {wrongVersion}));

  g_banFileName = Folder("bans_fuzz") + "/bans.ban";
  g_bans = BanList{};
  AddBan("Driver", 1);
  AddBan("Another Driver", 0);
  std::remove((g_banFileName + ".lock").c_str());
}

// What the master sends a registered host in session, in the layouts the host reads: each NetPacket
// [length][bytes] one chunk.
void MasterSessionSeeds() {
  auto stream = [](const std::vector<std::vector<uint8_t>>& packets) {
    std::vector<uint8_t> b;
    for (const auto& p : packets) {
      std::vector<uint8_t> packet{uint8_t(p.size())};
      packet.insert(packet.end(), p.begin(), p.end());
      Record(b, -1, packet);
    }
    return b;
  };
  auto text = [](int32_t target, const char* line) {
    std::vector<uint8_t> p(68, 0);
    PutLe32(p.data(), uint32_t(target));
    PutTextField(p.data() + 4, line, 64);
    return p;
  };
  std::vector<uint8_t> flags = {'M', 'G', 'S', 0, 1, 0, 0, 0}, handicaps(60, 0), kick(4), join(32, 0);
  std::memcpy(handicaps.data(), "MHC", 4);
  handicaps[10] = 20;
  PutLe32(kick.data(), 1002);
  PutTextField(join.data(), "Joiner", 24);
  PutLe32(join.data() + 24, 0x0A0B0C0Du);
  Put("master_session_fuzz", "texts", stream({text(0, "to all"), text(1001, "to one"), text(1000, ":to the host"),
                                               text(-1, "/kick Joiner")}));
  Put("master_session_fuzz", "host_packets", stream({{0}, flags, handicaps, kick, join}));
}

// Server answers as the downloader reads them, and the update's records, lists and file.
void UpdateSeeds() {
  auto answers = [](uint8_t mode, const std::string& body, const std::vector<std::string>& list) {
    std::vector<uint8_t> b(9, 0);
    b[0] = mode;
    PutLe32(b.data() + 1, mode == 1 ? uint32_t(body.size()) : 0);
    PutLe32(b.data() + 5, Crc32Block(body.data(), body.size()));
    for (const std::string& a : list) {
      b.push_back(uint8_t(a.size() & 0xFF));
      b.push_back(uint8_t(a.size() >> 8));
      b.insert(b.end(), a.begin(), a.end());
    }
    return b;
  };
  std::string body(1000, 0);
  for (size_t i = 0; i < body.size(); ++i) body[i] = char(i * 7);
  const std::string whole = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n";
  Put("download_answer_fuzz", "skin", answers(0, body, {whole + body}));
  Put("download_answer_fuzz", "session_skin", answers(2, body, {whole + body}));
  Put("download_answer_fuzz", "file", answers(1, body, {whole + body}));
  Put("download_answer_fuzz", "resumed", answers(1, body, {whole + body.substr(0, 400),
      "HTTP/1.1 206 Partial Content\r\nContent-Length: 600\r\nContent-Range: bytes 400-999/1000\r\n\r\n" +
          body.substr(400)}));
  Put("download_answer_fuzz", "resume_elsewhere", answers(1, body, {whole + body.substr(0, 400),
      "HTTP/1.1 206 Partial Content\r\nContent-Length: 600\r\nContent-Range: bytes 0-599/1000\r\n\r\n" +
          body.substr(0, 600), whole + body}));
  Put("download_answer_fuzz", "not_found", answers(0, "", {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"}));

  uint8_t pub[32], sec[64];
  if (!platform::MakeSigningKeys(pub, sec)) Fail("cannot make signing keys");
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
      {"kvz", {1, 2, 3, 4}}, {"data/readme.txt", {'n', 'e', 'w'}}};
  const std::string manifest = MakeManifest(7, files, sec);
  Put("update_records_fuzz", "manifest", Prefixed(1, std::vector<uint8_t>(manifest.begin() + 129, manifest.end())));
  std::vector<RestartEntry> restart(2);
  std::snprintf(restart[0].name, sizeof restart[0].name, "kvz");
  std::snprintf(restart[1].name, sizeof restart[1].name, "data/readme.txt");
  Put("update_records_fuzz", "restart_list", Prefixed(2, EncodeRestartList(restart)));
  InFolder("update_records_fuzz", [] {
    fs::create_directories("data");
    if (!WriteUpdateConfig(7)) Fail("cannot write update_cfg.txt");
  });
  std::vector<uint8_t> config;
  if (!ReadWholeFile(Folder("update_records_fuzz") + "/" + kUpdateConfigFile, config)) Fail("no update_cfg.txt");
  Put("update_records_fuzz", "update_cfg", Prefixed(3, config));
  fs::remove_all(Folder("update_records_fuzz") + "/data");
  // The records as the master link hands them over: the header, a mirror, the files.
  std::vector<uint8_t> records{0};
  auto add = [&](uint8_t kind, const std::vector<uint8_t>& r) {
    records.push_back(kind);
    records.insert(records.end(), r.begin(), r.end());
  };
  std::vector<uint8_t> header(kUpdateHeaderBytes, 0);
  header[9] = uint8_t(files.size());
  add(0, header);
  std::vector<uint8_t> mirror(kUpdateMirrorBytes, 0);
  PutTextField(mirror.data() + 4, "mirror.example/kvz/", 80);
  PutTextField(mirror.data() + 84, "Mirror", 40);
  add(1, mirror);
  for (const auto& [name, data] : files) {
    std::vector<uint8_t> r(kUpdateFileBytes, 0);
    r[10] = 1;
    r[11] = 1;
    PutTextField(r.data() + 80, name.c_str(), 40);
    PutLe32(r.data() + 128, uint32_t(data.size()));
    PutLe32(r.data() + 132, Crc32Block(data.data(), data.size()));
    add(0, r);
  }
  Put("update_records_fuzz", "records", records);
}

// Records [Player number][length][bytes] of the command and dispatch fuzzers.
void AddRecord(std::vector<uint8_t>& input, int n, const std::vector<uint8_t>& bytes) {
  input.push_back(uint8_t(n));
  input.push_back(uint8_t(bytes.size()));
  input.insert(input.end(), bytes.begin(), bytes.end());
}

// The command packets a host sends a guest that arrives (its start, the vote state, a report), as the
// program writes them on a loopback socket, for a guest; and the requests guests send the host, built
// from the program's records, for a host. The game messages the host queues when it grants those
// requests (a grid entry, a track change, the wind, the vote lists) feed the dispatch fuzzer.
void SessionSeeds() {
  int near = platform::kNoSocket, far = platform::kNoSocket;
  if (!OpenLoopbackPair(&near, &far)) return Fail("no loopback connection for the session seeds");
  ResetSession(3, 0);
  g_netSession.multiplayer = 1;
  g_netSession.hostOptions = 1;
  g_net.hosting = 1;
  g_net.frameDelay = kFrameDelaySteps;
  for (int n = 0; n < 3; ++n) {
    PlayerAt(n).connId = uint8_t(1 + n);
    std::snprintf(PlayerAt(n).driverName, 24, "P%d", n);
  }
  Connection& guest = g_net.connections[0];
  ClearConnection(guest);
  guest.number = 1;
  guest.sendPermitted = 1;
  Connection& joiner = g_net.connections[1];
  ClearConnection(joiner);
  joiner.socket = near;
  joiner.number = 3;
  g_net.inUse.store(2);
  g_net.joinState = JS_PROTECTED;
  g_processedStep = g_targetStep = 400;
  // A participant arrives: its start information, the empty frame and the vote lists go to it.
  uint8_t arrival[60] = {20, 4, 0, 0, 'J', 'o', 'i', 'n', 'e', 'r'};
  const uint8_t record[61] = {60};
  std::vector<uint8_t> arrivalRecord(record, record + 1);
  arrivalRecord.insert(arrivalRecord.end(), arrival, arrival + 60);
  DispatchStepMessages(PlayerAt(0), 0, int(arrivalRecord.size()), arrivalRecord.data());
  SendReportPacket(1, "Host is loading track", 0, 0);
  const uint8_t vote[4] = {21, 1, 2, 0};
  HandleCommandPacket(1, sizeof vote, vote);
  SendHostLimits();
  const std::vector<uint8_t> stream = Capture(far, 2000);
  std::vector<uint8_t> toGuest = {0x02};
  for (size_t at = 0; at < stream.size() && at + 1 + stream[at] <= stream.size(); at += 1 + stream[at])
    if (stream[at] > 1 && stream[at + 1] == kChannelCommand)
      AddRecord(toGuest, 0, std::vector<uint8_t>(stream.begin() + long(at) + 2, stream.begin() + long(at) + 1 + stream[at]));
  if (toGuest.size() < 20) Fail("no command packets captured for the session seeds");
  Put("command_packet_fuzz", "to_guest", toGuest);

  // Requests to the host: a join, a track change, a vote, a wind request, track loaded, goodbye.
  ResetConnection(joiner, true);
  ClearConnection(joiner);
  g_net.inUse.store(1);
  g_net.joinState = JS_NONE;
  SetPlayerCount(3);
  World world;
  g_trackWorld = &world;
  DriverInfo driver{};
  FillLocalDriverInfo(driver, nullptr);
  std::vector<uint8_t> join = {3, 0, 0, 0};
  join.insert(join.end(), reinterpret_cast<const uint8_t*>(&driver), reinterpret_cast<const uint8_t*>(&driver) + 64);
  TrackChoice choice;
  CopyText(choice.name, g_trackSites[1].name, sizeof choice.name);
  std::vector<uint8_t> track(kTrackChoiceBytes);
  WriteTrackChoice(choice, track.data());
  std::vector<uint8_t> toHost = {0x01};
  for (const std::vector<uint8_t>& p : {join, track, std::vector<uint8_t>{21, 2, 3, 0}, std::vector<uint8_t>{41, 0, 0, 0},
                                        std::vector<uint8_t>{23, 0, 0, 0}, std::vector<uint8_t>{25, 0, 0, 0}})
    AddRecord(toHost, 1, p);
  Put("command_packet_fuzz", "to_host", toHost);

  // What granting them queues: the game messages of the host's own records.
  Player& own = PlayerAt(0);
  own.readPosition = own.writePosition;
  g_gameMode = kModeNoSession;
  HandleCommandPacket(0, int(join.size()), join.data());
  HandleCommandPacket(0, int(track.size()), track.data());
  SendVoteLists();
  g_gameMode = kModeRunning;
  const uint8_t wind[4] = {41};
  HandleCommandPacket(1, sizeof wind, wind);
  SendVoteLists();
  std::vector<uint8_t> records = {0x01};
  for (uint32_t at = own.readPosition; at != own.writePosition;) {
    const int length = own.ring[at];
    std::vector<uint8_t> bytes;
    for (int i = 1; i <= length; ++i) bytes.push_back(own.ring[(at + uint32_t(i)) & (kRingBytes - 1)]);
    if (length > 0) AddRecord(records, 0, bytes);
    at = (at + uint32_t(length) + 1) & (kRingBytes - 1);
  }
  if (records.size() < 100) Fail("no game messages queued for the dispatch seeds");
  Put("game_dispatch_fuzz", "granted", records);
  g_trackWorld = nullptr;
  g_gameMode = kModeStartUp;
  ResetConnection(guest, true);
  ClearConnection(guest);
  g_net.inUse.store(0);
  g_netSession = NetSessionState{};
  ResetSession(1, 0);
}
}  // namespace

// A new guest's way in: the blocks a host sends for its requests, captured from a UDP socket that
// stands for the guest's link, and the requests a guest sends as the join builds them.
void InitialStateSeeds() {
  const int sink = platform::OpenUdpSocket();
  platform::NetAddress address{0x7F000001u, 0};
  platform::BindSocket(sink, address);
  platform::LocalAddress(sink, &address);
  World world;
  g_trackWorld = &world;
  g_raceState = new RaceState();
  for (int i = 0; i < 3; ++i) {
    DriverInfo d{};
    d.connection = uint8_t(i);
    d.entrantId = uint8_t(30 + i);
    std::snprintf(d.name, 24, "Entrant %d", i);
    g_raceState->AddEntrant(d);
  }
  g_raceState->resultCount = 1;
  g_net.hosting = 1;
  ResetSession(2, 0);
  g_net.players[1].connId = 11;
  Connection& joiner = g_net.connections[1];
  joiner.number = 2;
  joiner.socket = platform::OpenUdpSocket();
  platform::ConnectUdp(joiner.socket, address);
  joiner.sendPermitted = 0;
  g_net.connections[0].number = 1;
  g_net.inUse.store(2);
  g_net.joinState = 3;
  RestartTransfer();
  std::vector<uint8_t> blocks{1 | 2 << 1}, requests{0 | 2 << 1};
  const uint8_t next[4] = {kRequestNextState, 0, 0, 0};
  int offered = 0;
  for (int r = 0; r < 8 && g_transfer.stage < 4; ++r) {
    HandleNewGuestPacket(4, next);
    Record(requests, -1, std::vector<uint8_t>(next, next + 4));
    uint8_t buffer[512];
    for (int i = 0; i < 64; ++i) {
      const int n = platform::ReceiveDatagram(sink, buffer, sizeof buffer, nullptr);
      if (n <= 0) break;
      blocks.insert(blocks.end(), buffer, buffer + n);
      if (n > 1 && buffer[1] == kBlockSettings) offered = buffer[2];
    }
  }
  std::vector<uint8_t> user(36);
  user[0] = kRequestNewUser;
  user[1] = uint8_t(offered);
  PutTextField(user.data() + 4, "Newcomer", 24);
  Record(requests, -1, user);
  ResetConnection(joiner, true);
  ClearConnection(joiner);
  g_net.inUse.store(0);
  g_net.joinState = JS_NONE;
  ResetSession(1, 0);
  delete g_raceState;
  g_raceState = nullptr;
  g_trackWorld = nullptr;
  platform::CloseSocket(sink);
  if (blocks.size() < 8 || offered == 0) return Fail("the host's initial state blocks were not captured");
  Put("initial_state_fuzz", "guest_blocks", blocks);
  Put("initial_state_fuzz", "host_requests", requests);
}

// A host's checks of two guests: a request, a reply as the program writes it (BuildSyncChecksum of the
// request's step), a reply with the race progress changed, another request and a reply with a car.
void SyncSeeds() {
  ResetSession(3, 0);
  g_netSession.multiplayer = 1;
  g_net.hosting = 1;
  for (int n = 0; n < 3; ++n) {
    PlayerAt(n).connId = uint8_t(1 + n);
    std::snprintf(PlayerAt(n).driverName, 24, "P%d", n);
  }
  RaceState rs;
  test::AddEntrantPerComputer(rs, 3);
  g_raceState = &rs;
  g_processedStep = 1 + 8 * 200;
  uint8_t reply[kSyncReplyBytes];
  BuildSyncChecksum(0x00510051u, reply);
  g_raceState = nullptr;
  std::vector<uint8_t> input = {0x02, 0, 200, 1, 0, 1 + kSyncReplyBytes, kSyncReplyBytes};
  input.insert(input.end(), reply, reply + kSyncReplyBytes);
  for (uint8_t b : {2, 1, 14, 1, 0, 200, 3, 8, 2, 1, 11, 0x40, 2, 0, 15, 0x80}) input.push_back(b);
  Put("sync_checks_fuzz", "checks", input);
  g_processedStep = 0;
  g_netSession = NetSessionState{};
  ResetSession(1, 0);
}

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--out") == 0) g_out = fs::absolute(argv[i + 1]).string();
    if (std::strcmp(argv[i], "--data") == 0) g_data = fs::absolute(argv[i + 1]).string();
  }
  if (g_out.empty() || g_data.empty()) {
    std::fprintf(stderr, "usage: kvz-fuzzseeds --data GENERATED_FOLDER --out SEEDS_FOLDER\n");
    return 2;
  }
  SettingsSeeds();
  LessonSeeds();
  LanguageSeeds();
  ProfileSeeds();
  ViewsSeeds();
  RecordSeeds();
  FontSeeds();
  PictureSeeds();
  LightMapSeeds();
  SoundSeeds();
  EntrantMessageSeeds();
  ControlRecordSeeds();
  PositionPacketSeeds();
  CarMessageSeeds();
  AiSeeds();
  SprSeeds();
  MprSeeds();
  CustomViewSeeds();
  OutlineSeeds();
  RaceFileSeeds();
  NetSeeds();
  LayoutSeeds();
  ZiZuvSeeds();
  ZiZuvButtonSeeds();
  ZiZuvEventSeeds();
  CommandSeeds();
  ScriptSeeds();
  UserNameSeeds();
  LightingSeeds();
  JoinSeeds();
  UpdateSeeds();
  SessionSeeds();
  InitialStateSeeds();
  MasterSessionSeeds();
  SyncSeeds();
  return g_ok ? 0 : 1;
}
