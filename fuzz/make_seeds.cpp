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
#include "net/connections.h"
#include "net/game_frame.h"
#include "net/players.h"
#include "platform/clock.h"
#include "race/race_services.h"
#include "platform/socket.h"
#include "race/custom_view.h"
#include "race/entrants.h"
#include "race/grid_file.h"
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

void ControlRecordSeeds() {
  BuildTrigTables();
  BuildResponseTables();
  std::string why;
  auto car = MakeRigCar(Folder("control_record_fuzz") + "/rig.veh", &why);
  std::remove((Folder("control_record_fuzz") + "/rig.veh").c_str());
  if (!car) return Fail("no rig car: " + why);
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
void NetSeeds() {
  const int listener = platform::OpenTcpSocket();
  platform::NetAddress local{0x7F000001u, 0};
  if (listener < 0 || !platform::BindSocket(listener, local) || !platform::ListenSocket(listener, 1) ||
      !platform::LocalAddress(listener, &local))
    return Fail("no loopback socket for the network seeds");
  const int far = platform::StartTcpConnect(local);
  int near = platform::kNoSocket;
  for (int i = 0; i < 1000 && near < 0; ++i) {
    near = platform::AcceptSocket(listener, nullptr);
    if (near < 0) platform::SleepMs(1);
  }
  platform::CloseSocket(listener);
  if (near < 0) return Fail("no loopback connection for the network seeds");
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
  std::vector<uint8_t> stream;
  uint8_t buffer[4096];
  for (int idle = 0; idle < 50 && stream.size() < 600;) {
    const int r = platform::ReceiveBytes(far, buffer, sizeof buffer);
    if (r > 0)
      stream.insert(stream.end(), buffer, buffer + r);
    else
      ++idle, platform::SleepMs(1);
  }
  platform::CloseSocket(far);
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

}  // namespace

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
  AiSeeds();
  SprSeeds();
  CustomViewSeeds();
  OutlineSeeds();
  RaceFileSeeds();
  NetSeeds();
  LayoutSeeds();
  LightingSeeds();
  return g_ok ? 0 : 1;
}
