/*
 * Holds the program's settings in global variables and keeps them in a text file of keys and
 * values. The table kSettings ties each key to its variable, its kind and its limits, and drives
 * both reading and writing. ReadConfig sets the defaults, scans the file for keys, hands what
 * follows each key to the reader for its kind, and then works out the dependent values and the
 * language. ReportGraphicsCaps lowers some of the results to what the graphics device can do, so
 * it has to run after ReadConfig, which would undo its limits. WriteConfig stores the variables in
 * table order.
 */
#include "core/config.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/fileutil.h"
#include "core/frame.h"
#include "core/log.h"
#include "core/program.h"
#include "core/services.h"
#include "core/track_sites.h"

namespace kvz {

// After ReadConfig this holds the version named in the file, or the program's own when the file
// has no such key. WriteConfig stores g_versionText instead, so the file always names the program
// that wrote it.
char g_cfgVersion[8];
// g_welcomeK also steers the reading: while it is not 0, ReadConfig ignores the stored car, map,
// setup and colours names.
int g_startWindowed, g_welcomeK, g_showFps, g_skyRes, g_mirrorInternal, g_clocksInternal, g_clocksExternal,
    g_controlType, g_steerKb, g_nextShot;
float g_thrBrkRate, g_kbSteerRate, g_kbReturnRate, g_kbFastMul, g_kbSlowMul, g_kbLimitMul;
int g_updatePath, g_replaySkins, g_ffStepNum;
float g_ffStrength;
// g_helmetSkins starts at -1, meaning not given. ReadConfig replaces a -1 that is still there at
// its end by the value of g_autoGetSkins.
int g_fuelStart, g_fuelPit, g_tyreLimit, g_strategy, g_mpSpeedupOpt, g_autoGetSkins, g_helmetSkins,
    g_instantLook, g_steerLook;
float g_steerLookAmount, g_steerLookReduce, g_tiltDpg, g_lspg, g_fspg, g_vspg, g_cameraDelay, g_mpDrawDist,
    g_dynamicLod, g_rubberLay, g_rubberDark;
int g_hazeEffect, g_testShadows, g_verticalSync;
float g_mipBias[4], g_mainLod, g_mirrLod, g_dustLod;
ModeInfo g_screenInfo;
int g_trackEdSpeed, g_modelEdSpeed, g_editorOptions, g_screenFlags;
ColourBytes g_sunColour, g_skyHigh, g_ground, g_background, g_backTexture, g_qrxDash, g_gp1Dash, g_qr8Dash,
    g_jnrDash, g_splitText, g_clockText, g_clockNeedle;
float g_editorFov, g_editorSoft, g_buttonLook, g_fvLag, g_fvHeight, g_fvPitch, g_fvDist;
int g_fvDir;
char g_selectedCar[32], g_mapName[32], g_plyName[24], g_setupName[16], g_coloursName[16];
int g_masterPort, g_autoKick, g_addressName;
char g_serverIp[16], g_serverName[32], g_serverPort[8], g_serverPass[16], g_gameName[32], g_gameIp[16],
    g_gamePort[8], g_gamePass[16], g_gameAdmin[16], g_language[32], g_findUser[24], g_uploadBandwidth[8];
char g_masterHost[64], g_userName[24];
char g_skinServer[40], g_updateServer[80], g_updateSite[40], g_updateKey[72];
int g_setupIndex, g_coloursIndex, g_lightingSetting, g_flip, g_config, g_raceStart;
float g_screenCx, g_screenCy, g_screenXMul, g_screenYMul, g_combinedNonLinear, g_turnCompensation,
    g_mouseNonLinear, g_steerSmooth, g_speedSteerReductionWm, g_halfReduceSpeedWm, g_speedSteerReductionKb,
    g_halfReduceSpeedKb;
int g_smowModes;
ModeInfo g_modePresets[4];
int g_disableAnimView, g_driverPosView, g_showNames, g_showMouse, g_internalShow, g_showMap, g_startLights,
    g_skillLevel, g_blobSize, g_windowedLink, g_noTrees, g_noFlags, g_noRubber, g_allSprMpr;
char g_musicDir[80];
int g_musicSetup, g_musicGame, g_musicReplay;
float g_musicVolume, g_beepsVolume, g_carVolume, g_echoBalance, g_skidBalance, g_windBalance, g_soundDelay,
    g_messageSize, g_carShine;
int g_musicChannel, g_antialiasing, g_mipFilter, g_localSkinsDds, g_shadowMode, g_lagPrevent, g_minFrameTime,
    g_gameLimitFps, g_minSleep, g_debounce, g_halfTexRes, g_dedicatedHost, g_aiUsePlySetup, g_aiUsePlyColours,
    g_sprAutoSave, g_mprAutoSave, g_mprMessageBlock, g_options, g_edCharSize, g_maxConns, g_modemType,
    g_packsPerSec, g_carsInRace, g_carsPerGuest, g_carsPerHost, g_adminSlots, g_mpRules, g_mpFlags, g_mpFilter,
    g_carsY, g_carsN, g_connToMaster;
int g_aiDrivers = 0;
int g_vorUziMode, g_vorUziDelay, g_vorUziId;
char g_vorUziIp[16], g_vorUziPort[8];
int g_zazEdivaMode, g_zazEdivaDelay, g_zazEdivaId;
char g_zazEdivaIp[16], g_zazEdivaPort[8];
char g_headTrackerLib[128];
int g_headTrackerId;
char g_fontFaces[4][64];
int g_fontWeights[4];

// These limits and flags are not stored in the file. They start at the most capable value, and
// ReportGraphicsCaps takes away what the device lacks.
int g_textureSizeLimit = 4096;
int g_canUse2xTextures = 1;
int g_canMultiTexture = 1;
int g_canUseCompressedTextures = 1;
int g_selectedModeIndex = -1;
int g_presetModeIndex[4] = {-1, -1, -1, -1};
// Derived from g_editorFov at the end of ReadConfig. Code that changes the angle later has to work
// this out again.
float g_editorProjection = 0.0f;
float g_detailDistanceFactor = 1.0f;
// -1 means no change is waiting. Any other value is moved into g_mpSpeedupOpt by WriteConfig, so
// it reaches the file without touching the option earlier.
int g_pendingMpSpeedup = -1;
// Never below 2, so the g_mipFilter values 0 to 2 survive the comparison in ReportGraphicsCaps on
// every device.
int g_anisotropyLimit = 2;
// Both ReadConfig and WriteConfig open this name, so a change made between the two calls reads one
// file and writes another. Without a folder it is relative to the working directory.
std::string g_configFileName = "cfg.txt";

namespace {

// Selects the reader and the output format for a row. The gated kinds are taken from the file only
// while g_welcomeK is 0, the FileText kinds drop characters that Windows file names cannot hold,
// and Plain numbers have no limits. A new kind needs a case in both ReadConfig and WriteConfig.
enum class Kind { Version, Int, IntOrZero, Plain, Mask, Float, Text, FileText, Colour, Four, GatedText, GatedFileText };

// One key of the file. The key must end in a blank, because MatchRecentKey compares only when a
// blank has just arrived. The target has lost its type, so the kind must fit the variable behind
// it: the casts in ReadConfig and WriteConfig rely on that alone.
struct Setting {
  const char* key;
  Kind kind;
  void* target;
  int low, high;  // Int limits; Mask: the mask in low; texts: buffer size in low
  // Limits for Float rows. The Int limits have their own fields, so that large whole numbers such
  // as 99999999 are not rounded by a float.
  float flow, fhigh;
  // Digits after the point when a Float is written. Too few lose the value on the next read: 0.015
  // for "LSPG " needs the 3 it has, since 2 digits could not hold it.
  int decimals;
};

// These short builders fill the fields a kind does not use with 0. They are not constexpr, so the
// table may be filled only during start-up, and initialisers of globals elsewhere must not rely on
// it.
Setting I(const char* k, int* t, int lo, int hi) { return {k, Kind::Int, t, lo, hi, 0, 0, 0}; }
Setting P(const char* k, int* t) { return {k, Kind::Plain, t, 0, 0, 0, 0, 0}; }
// The mask travels in the field for the low limit; ReadConfig passes it on to ReadMaskedInt.
Setting Mk(const char* k, int* t, int mask) { return {k, Kind::Mask, t, mask, 0, 0, 0, 0}; }
Setting F(const char* k, float* t, float lo, float hi, int d) { return {k, Kind::Float, t, 0, 0, lo, hi, d}; }
// Takes the array by reference, so the buffer size comes from the declaration and cannot drift
// from it. g_plyName with its 24 bytes gets low = 24 and holds up to 23 characters and the ending
// zero.
template <size_t N>
Setting T(const char* k, char (&t)[N], Kind kind = Kind::Text) {
  return {k, kind, t, static_cast<int>(N), 0, 0, 0, 0};
}
Setting C(const char* k, ColourBytes* t) { return {k, Kind::Colour, t, 0, 0, 0, 0, 0}; }
Setting Q(const char* k, ModeInfo* t) { return {k, Kind::Four, t, 0, 0, 0, 0, 0}; }

// File order.
const Setting kSettings[] = {
    {"Version ", Kind::Version, g_cfgVersion, 8, 0, 0, 0, 0},
    I("Start Windowed ", &g_startWindowed, 0, 1),
    I("Welcome K ", &g_welcomeK, 0, 1),
    I("Show FPS ", &g_showFps, 0, 2),
    I("Sky Res ", &g_skyRes, 0, 2),
    I("Mirror Internal ", &g_mirrorInternal, 0, 3),
    I("Clocks Internal ", &g_clocksInternal, 0, 3),
    I("Clocks External ", &g_clocksExternal, 0, 1),
    I("Control Type ", &g_controlType, 0, 1),
    I("Steer KB ", &g_steerKb, 0, 2),
    I("Next Shot ", &g_nextShot, 1, 99999999),
    F("Thr Brk Rate ", &g_thrBrkRate, 2.0f, 10.0f, 2),
    F("KB Steer Rate ", &g_kbSteerRate, 0.0f, 1.0f, 2),
    F("KB Return Rate ", &g_kbReturnRate, 0.0f, 1.0f, 2),
    F("KB Fast Mul ", &g_kbFastMul, 1.0f, 3.0f, 2),
    F("KB Slow Mul ", &g_kbSlowMul, 0.0f, 1.0f, 2),
    F("KB Limit Mul ", &g_kbLimitMul, 0.4f, 1.2f, 2),
    I("Update Path ", &g_updatePath, 0, 2),
    I("Replay Skins ", &g_replaySkins, 0, 2),
    I("FF Step Num ", &g_ffStepNum, 64, 256),
    F("FF Strength ", &g_ffStrength, 0.0f, 200.0f, 2),
    I("Fuel Start ", &g_fuelStart, 1, 100),
    I("Fuel Pit ", &g_fuelPit, 0, 100),
    I("Tyre Limit ", &g_tyreLimit, 0, 90),
    I("Strategy ", &g_strategy, 0, 1),
    I("MP Speedup Opt ", &g_mpSpeedupOpt, 0, 1),
    I("Auto Get Skins ", &g_autoGetSkins, 0, 2),
    I("Helmet Skins ", &g_helmetSkins, 0, 2),
    I("Instant Look ", &g_instantLook, 0, 1),
    I("Steer Look ", &g_steerLook, 0, 3),
    F("Steer Look Amount ", &g_steerLookAmount, 0.0f, 2.0f, 2),
    F("Steer Look Reduce ", &g_steerLookReduce, 0.0f, 1.0f, 2),
    F("Tilt DPG ", &g_tiltDpg, 0.0f, 3.0f, 2),
    F("LSPG ", &g_lspg, 0.0f, 0.1f, 3),
    F("FSPG ", &g_fspg, 0.0f, 0.1f, 3),
    F("VSPG ", &g_vspg, 0.0f, 0.1f, 3),
    F("Camera Delay ", &g_cameraDelay, 0.5f, 1.5f, 2),
    F("MP Draw Dist ", &g_mpDrawDist, 80.0f, 240.0f, 2),
    F("Dynamic Lod ", &g_dynamicLod, 0.0f, 1.0f, 2),
    F("Rubber Lay ", &g_rubberLay, 0.0f, 1.0f, 2),
    F("Rubber Dark ", &g_rubberDark, 0.0f, 1.0f, 2),
    I("Haze Effect ", &g_hazeEffect, 0, 1),
    I("Test Shadows ", &g_testShadows, 0, 1),
    I("Vertical Sync ", &g_verticalSync, 0, 1),
    F("MIP_0 ", &g_mipBias[0], -6.0f, 0.0f, 1),
    F("MIP_1 ", &g_mipBias[1], -6.0f, 0.0f, 1),
    F("MIP_2 ", &g_mipBias[2], -6.0f, 0.0f, 1),
    F("MIP_3 ", &g_mipBias[3], -6.0f, 0.0f, 1),
    F("Main LOD ", &g_mainLod, 0.4f, 1.0f, 2),
    F("Mirr LOD ", &g_mirrLod, 0.2f, 0.4f, 2),
    F("Dust LOD ", &g_dustLod, 0.2f, 1.0f, 2),
    Q("Screen Info ", &g_screenInfo),
    P("TrackEd Speed ", &g_trackEdSpeed),
    P("ModelEd Speed ", &g_modelEdSpeed),
    Mk("Editor Options ", &g_editorOptions, 0x819E),
    Mk("Screen Flags ", &g_screenFlags, 0x7F7FC),
    C("Sun Colour ", &g_sunColour),
    C("Sky High ", &g_skyHigh),
    C("Ground ", &g_ground),
    C("Background ", &g_background),
    C("Back Texture ", &g_backTexture),
    C("QRX Dash ", &g_qrxDash),
    C("GP1 Dash ", &g_gp1Dash),
    C("QR8 Dash ", &g_qr8Dash),
    C("JNR Dash ", &g_jnrDash),
    C("Split Text ", &g_splitText),
    C("Clock Text ", &g_clockText),
    C("Clock Needle ", &g_clockNeedle),
    F("Editor FOV ", &g_editorFov, 10.0f, 120.0f, 1),
    F("Editor Soft ", &g_editorSoft, 0.1f, 2.5f, 2),
    F("Button Look ", &g_buttonLook, 30.0f, 90.0f, 0),
    F("FV Lag ", &g_fvLag, 0.1f, 0.5f, 1),
    F("FV Height ", &g_fvHeight, 0.0f, 1.0f, 1),
    F("FV Pitch ", &g_fvPitch, 0.0f, 45.0f, 1),
    F("FV Dist ", &g_fvDist, 1.0f, 10.0f, 1),
    I("FV Dir ", &g_fvDir, 0, 1),
    T("Selected Car ", g_selectedCar, Kind::GatedText),
    T("Map Name ", g_mapName, Kind::GatedText),
    T("Ply Name ", g_plyName, Kind::FileText),
    T("Setup Name ", g_setupName, Kind::GatedFileText),
    T("Colours Name ", g_coloursName, Kind::GatedFileText),
    I("Master Port ", &g_masterPort, 1, 65535),
    // Empty: the program never calls a master server out of itself.
    T("Master Host ", g_masterHost),
    T("User Name ", g_userName),
    T("Skin Server ", g_skinServer),
    T("Update Server ", g_updateServer),
    T("Update Site ", g_updateSite),
    T("Update Key ", g_updateKey),
    I("Auto Kick ", &g_autoKick, 0, 3),
    I("Address Name ", &g_addressName, 0, 1),
    T("Server IP ", g_serverIp),
    T("Server Name ", g_serverName),
    T("Server Port ", g_serverPort),
    T("Server Pass ", g_serverPass),
    T("Game Name ", g_gameName),
    T("Game IP ", g_gameIp),
    T("Game Port ", g_gamePort),
    T("Game Pass ", g_gamePass),
    T("Game Admin ", g_gameAdmin),
    T("Language ", g_language),
    T("Find User ", g_findUser),
    T("Upload Bandwidth ", g_uploadBandwidth),
    I("Setup Index ", &g_setupIndex, -1, 3),
    I("Colours Index ", &g_coloursIndex, -1, 14),
    I("Lighting ", &g_lightingSetting, 0, 3),
    I("Flip ", &g_flip, 0, 1),
    I("Config ", &g_config, 1, 12),
    I("Race Start ", &g_raceStart, 0, 3),
    F("SCREEN_CX ", &g_screenCx, -0.5f, 0.5f, 2),
    F("SCREEN_CY ", &g_screenCy, -0.5f, 0.5f, 2),
    F("SCREEN_XMUL ", &g_screenXMul, 0.5f, 1.0f, 2),
    F("SCREEN_YMUL ", &g_screenYMul, 0.5f, 1.0f, 2),
    F("Combined Non Linear ", &g_combinedNonLinear, 0.0f, 1.0f, 2),
    F("Turn Compensation ", &g_turnCompensation, 0.0f, 1.0f, 2),
    F("Mouse Non Linear ", &g_mouseNonLinear, 0.0f, 1.0f, 2),
    F("Steer Smooth ", &g_steerSmooth, 0.0f, 0.95f, 2),
    F("Speed Steer Reduction WM ", &g_speedSteerReductionWm, 0.0f, 1.0f, 2),
    F("Half Reduce Speed m/s WM ", &g_halfReduceSpeedWm, 10.0f, 200.0f, 2),
    F("Speed Steer Reduction KB ", &g_speedSteerReductionKb, 0.0f, 1.0f, 2),
    F("Half Reduce Speed m/s KB ", &g_halfReduceSpeedKb, 10.0f, 200.0f, 2),
    I("SMOW_MODES ", &g_smowModes, 1, 3),
    Q("INFO_F9 ", &g_modePresets[0]),
    Q("INFO_F10 ", &g_modePresets[1]),
    Q("INFO_F11 ", &g_modePresets[2]),
    Q("INFO_F12 ", &g_modePresets[3]),
    I("Disable Anim View ", &g_disableAnimView, 0, 1),
    I("Driver Pos View ", &g_driverPosView, 0, 1),
    I("Show Names ", &g_showNames, 0, 2),
    I("Show Mouse ", &g_showMouse, 0, 1),
    I("Internal Show ", &g_internalShow, 0, 2),
    I("Show Map ", &g_showMap, 0, 2),
    I("Start Lights ", &g_startLights, 0, 2),
    I("Skill Level ", &g_skillLevel, 0, 4),
    I("Blob Size ", &g_blobSize, 2, 5),
    I("Windowed Link ", &g_windowedLink, 0, 1),
    I("No Trees ", &g_noTrees, 0, 2),
    I("No Flags ", &g_noFlags, 0, 2),
    I("No Rubber ", &g_noRubber, 0, 2),
    I("ALL SPR MPR ", &g_allSprMpr, 0, 2),
    T("Music Dir ", g_musicDir),
    I("Music Setup ", &g_musicSetup, 0, 1),
    I("Music Game ", &g_musicGame, 0, 1),
    I("Music Replay ", &g_musicReplay, 0, 1),
    F("MUSIC ", &g_musicVolume, 0.0f, 20.0f, 1),
    F("BEEPS ", &g_beepsVolume, 0.0f, 20.0f, 1),
    F("CAR_V ", &g_carVolume, 0.0f, 20.0f, 1),
    F("ECHO_B ", &g_echoBalance, 0.0f, 1.0f, 1),
    F("SKID_B ", &g_skidBalance, 0.0f, 1.0f, 1),
    F("WIND_B ", &g_windBalance, 0.0f, 1.0f, 1),
    F("Sound Delay ", &g_soundDelay, 0.05f, 0.2f, 2),
    F("Message Size ", &g_messageSize, 0.03f, 0.05f, 3),
    F("Car Shine ", &g_carShine, 0.0f, 1.0f, 2),
    P("Music Channel ", &g_musicChannel),
    I("Antialiasing ", &g_antialiasing, 0, 16),
    I("Mip Filter ", &g_mipFilter, 0, 16),
    I("Local Skins DDS ", &g_localSkinsDds, 0, 1),
    I("Shadow Mode ", &g_shadowMode, 0, 2),
    I("Lag Prevent ", &g_lagPrevent, 0, 1),
    I("Min Frame Time ", &g_minFrameTime, 10, 100),
    I("Game Limit FPS ", &g_gameLimitFps, 0, 1),
    I("Min Sleep ", &g_minSleep, 1, 20),
    I("Debounce ", &g_debounce, 20, 250),
    I("Half Tex Res ", &g_halfTexRes, 0, 1),
    I("Dedicated Host ", &g_dedicatedHost, 0, 1),
    I("AI Use Ply Setup ", &g_aiUsePlySetup, 0, 1),
    I("AI Use Ply Colours ", &g_aiUsePlyColours, 0, 1),
    I("AI Drivers ", &g_aiDrivers, 0, 31),
    I("SPR Auto Save ", &g_sprAutoSave, 0, 2),
    I("MPR Auto Save ", &g_mprAutoSave, 0, 2),
    I("MPR Message Block ", &g_mprMessageBlock, 0, 2),
    I("Options ", &g_options, 1, 9),
    I("Ed Char Size ", &g_edCharSize, 0, 3),
    I("Max Conns ", &g_maxConns, 2, 48),
    // 0 is "none chosen yet", the default; it must survive a write and a read.
    {"Modem Type ", Kind::IntOrZero, &g_modemType, 3, 6, 0, 0, 0},
    I("Packs Per Sec ", &g_packsPerSec, 3, 12),
    // A race holds at most 32 entrants, as the carsmax option says.
    I("Cars In Race ", &g_carsInRace, 1, 32),
    I("Cars Per Guest ", &g_carsPerGuest, 0, 3),
    I("Cars Per Host ", &g_carsPerHost, 0, 3),
    I("Admin Slots ", &g_adminSlots, 0, 8),
    Mk("MP Rules ", &g_mpRules, 0xFFFFF),
    Mk("MP Flags ", &g_mpFlags, 0x3FF),
    Mk("MP Filter ", &g_mpFilter, 0xFC),
    P("Cars Y ", &g_carsY),
    P("Cars N ", &g_carsN),
    I("Conn To Master ", &g_connToMaster, 0, 2),
    I("VorUzi Mode ", &g_vorUziMode, 0, 2),
    I("VorUzi Delay ", &g_vorUziDelay, 1, 100),
    T("VorUzi IP ", g_vorUziIp),
    T("VorUzi Port ", g_vorUziPort),
    I("VorUzi ID ", &g_vorUziId, 0, 65535),
    I("ZazEdiva Mode ", &g_zazEdivaMode, 0, 2),
    I("ZazEdiva Delay ", &g_zazEdivaDelay, 1, 100),
    T("ZazEdiva IP ", g_zazEdivaIp),
    T("ZazEdiva Port ", g_zazEdivaPort),
    I("ZazEdiva ID ", &g_zazEdivaId, 0, 65535),
    T("Head Tracker Lib ", g_headTrackerLib),
    I("Head Tracker ID ", &g_headTrackerId, 0, 65535),
    T("FN_J ", g_fontFaces[0]),
    T("FN_H ", g_fontFaces[1]),
    T("FN_S ", g_fontFaces[2]),
    T("FN_K ", g_fontFaces[3]),
    I("FW_J ", &g_fontWeights[0], 100, 900),
    I("FW_H ", &g_fontWeights[1], 100, 900),
    I("FW_S ", &g_fontWeights[2], 100, 900),
    I("FW_K ", &g_fontWeights[3], 100, 900),
};
// Sizes the key list in ReadConfig. The place of a key in that list is also its place in the
// table, which is how a match leads back to its row.
constexpr int kSettingCount = sizeof kSettings / sizeof kSettings[0];

// Cuts a text that is too long and always ends it with a zero. The text is passed as an argument
// and not as the format, so a percent sign in it stays as it is.
template <size_t N>
void SetText(char (&buffer)[N], const char* text) {
  std::snprintf(buffer, N, "%s", text);
}
// Casts without limiting, so the parts must already be 0 to 255. Colours from the file go through
// ClampByte instead.
ColourBytes Rgb(int r, int g, int b) {
  return {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), 0};
}
// Limits before the cast, which would otherwise wrap: 300 becomes 255 and not 44, and -5 becomes 0
// and not 251.
uint8_t ClampByte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Runs before the file is opened, so a key that is missing or has an unreadable value usually
// leaves its default standing. A new row in kSettings needs its default here too, or a second
// ReadConfig would keep the value of the first.
void SetDefaults() {
  SetText(g_cfgVersion, g_versionText.c_str());
  g_startWindowed = 0, g_welcomeK = 1, g_showFps = 1, g_skyRes = 2, g_mirrorInternal = 1, g_clocksInternal = 1;
  g_clocksExternal = 0, g_controlType = 0, g_steerKb = 0, g_nextShot = 1;
  g_thrBrkRate = 6.0f, g_kbSteerRate = 0.4f, g_kbReturnRate = 0.2f, g_kbFastMul = 2.0f, g_kbSlowMul = 0.5f;
  g_kbLimitMul = 0.8f, g_updatePath = 2, g_replaySkins = 1, g_ffStepNum = 256, g_ffStrength = 50.0f;
  // -1 lies outside the 0 to 2 the table allows for g_helmetSkins, so it can only mean that the
  // file did not give the key.
  g_mpSpeedupOpt = 1, g_autoGetSkins = 1, g_helmetSkins = -1, g_instantLook = 0, g_steerLook = 0;
  g_steerLookAmount = 1.0f, g_steerLookReduce = 0.0f, g_tiltDpg = 1.5f, g_lspg = 0.0f, g_fspg = 0.0f;
  g_vspg = 0.0f, g_cameraDelay = 1.0f, g_mpDrawDist = 160.0f, g_dynamicLod = 0.5f, g_rubberLay = 0.6f;
  g_rubberDark = 0.8f, g_hazeEffect = 1, g_testShadows = 0, g_verticalSync = 0;
  g_mipBias[0] = -1.0f, g_mipBias[1] = -2.0f, g_mipBias[2] = -3.0f, g_mipBias[3] = -4.0f;
  g_mainLod = 0.8f, g_mirrLod = 0.3f, g_dustLod = 1.0f, g_screenInfo = {0, 0, 0, 0};
  g_trackEdSpeed = 65536, g_modelEdSpeed = 65536, g_editorOptions = 0, g_screenFlags = 119296;
  g_sunColour = Rgb(255, 255, 255), g_skyHigh = Rgb(150, 160, 200), g_ground = Rgb(100, 100, 100);
  g_background = Rgb(30, 30, 30), g_backTexture = Rgb(100, 100, 100), g_qrxDash = Rgb(64, 96, 128);
  g_gp1Dash = Rgb(48, 48, 255), g_qr8Dash = Rgb(200, 32, 32), g_jnrDash = Rgb(96, 128, 96);
  g_splitText = Rgb(200, 200, 200), g_clockText = Rgb(200, 200, 200), g_clockNeedle = Rgb(200, 32, 32);
  g_editorFov = 60.0f, g_editorSoft = 0.3f, g_buttonLook = 45.0f, g_fvLag = 0.1f, g_fvHeight = 0.5f;
  g_fvPitch = 12.0f, g_fvDist = 6.0f, g_fvDir = 1;
  // The car name is left empty on purpose of the check near the end of ReadConfig, which calls
  // SetDefaultCar when the file supplied no name either.
  g_selectedCar[0] = 0, g_plyName[0] = 0, g_setupName[0] = 0, g_coloursName[0] = 0;
  g_masterPort = 24339, g_autoKick = 3, g_addressName = 1;
  g_masterHost[0] = 0, g_userName[0] = 0;
  g_skinServer[0] = g_updateServer[0] = g_updateSite[0] = g_updateKey[0] = 0;
  SetText(g_serverIp, "0.0.0.0");
  g_serverName[0] = 0;
  SetText(g_serverPort, "53392");
  g_serverPass[0] = 0, g_gameName[0] = 0;
  SetText(g_gameIp, "auto");
  SetText(g_gamePort, "53392");
  g_gamePass[0] = 0, g_gameAdmin[0] = 0, g_language[0] = 0, g_findUser[0] = 0;
  SetText(g_uploadBandwidth, "128");
  g_setupIndex = 0, g_coloursIndex = 0, g_lightingSetting = 0, g_flip = 0, g_config = 1, g_raceStart = 1;
  g_screenCx = 0.0f, g_screenCy = 0.0f, g_screenXMul = 1.0f, g_screenYMul = 1.0f;
  g_combinedNonLinear = 0.0f, g_turnCompensation = 1.0f, g_mouseNonLinear = 0.8f, g_steerSmooth = 0.0f;
  g_speedSteerReductionWm = 0.0f, g_halfReduceSpeedWm = 50.0f, g_speedSteerReductionKb = 1.0f;
  g_halfReduceSpeedKb = 50.0f, g_smowModes = 3;
  g_modePresets[0] = {1, 0, 640, 480}, g_modePresets[1] = {1, 0, 800, 600};
  g_modePresets[2] = {1, 0, 1024, 768}, g_modePresets[3] = {1, 0, 1280, 960};
  g_disableAnimView = 1, g_driverPosView = 0, g_showNames = 0, g_showMouse = 0, g_internalShow = 1;
  g_showMap = 2, g_startLights = 2, g_skillLevel = 4, g_blobSize = 3, g_windowedLink = 1, g_noTrees = 1;
  g_noFlags = 1, g_noRubber = 1, g_allSprMpr = 0;
  SetText(g_musicDir, "data/ogg");
  g_musicSetup = 1, g_musicGame = 0, g_musicReplay = 0;
  g_musicVolume = 10.0f, g_beepsVolume = 10.0f, g_carVolume = 15.0f, g_echoBalance = 0.5f;
  g_skidBalance = 0.5f, g_windBalance = 0.5f, g_soundDelay = 0.1f, g_messageSize = 0.04f, g_carShine = 1.0f;
  g_musicChannel = 3, g_antialiasing = 0, g_mipFilter = 1, g_localSkinsDds = 1, g_shadowMode = 2;
  g_lagPrevent = 1, g_minFrameTime = 10, g_gameLimitFps = 1, g_minSleep = 1, g_debounce = 40;
  g_halfTexRes = 0, g_dedicatedHost = 0, g_aiUsePlySetup = 0, g_aiUsePlyColours = 0, g_sprAutoSave = 1;
  g_aiDrivers = 0;
  g_mprAutoSave = 1, g_mprMessageBlock = 0, g_options = 1, g_edCharSize = 1, g_maxConns = 4;
  g_modemType = 0, g_packsPerSec = 4, g_carsInRace = 4, g_carsPerGuest = 1, g_carsPerHost = 1;
  // The numbers are bit sets and must lie inside the masks of their rows, or a write and a read
  // would change them. 1048575 is 0xFFFFF, the full mask of "MP Rules "; 35 is 0x23 and 212 is
  // 0xD4.
  g_adminSlots = 0, g_mpRules = 1048575, g_mpFlags = 35, g_mpFilter = 212, g_carsY = 0, g_carsN = 0;
  g_connToMaster = 1;
  g_vorUziMode = 0, g_vorUziDelay = 1, g_vorUziId = 0;
  SetText(g_vorUziIp, "0.0.0.0");
  SetText(g_vorUziPort, "0");
  g_zazEdivaMode = 0, g_zazEdivaDelay = 1, g_zazEdivaId = 0;
  SetText(g_zazEdivaIp, "0.0.0.0");
  SetText(g_zazEdivaPort, "0");
  g_headTrackerLib[0] = 0, g_headTrackerId = 0;
  for (int i = 0; i < 4; ++i) g_fontFaces[i][0] = 0, g_fontWeights[i] = 600;

  // From here on the values are not in kSettings. Resetting them drops earlier device limits, so
  // ReportGraphicsCaps has to follow a new ReadConfig. g_canUseCompressedTextures needs no reset,
  // as that function sets it both ways.
  g_frameFloor = 25;
  g_textureSizeLimit = 4096;
  g_canUse2xTextures = 1;
  g_canMultiTexture = 1;
  g_selectedModeIndex = -1;
  for (int& i : g_presetModeIndex) i = -1;
  g_pendingMpSpeedup = -1;
  SetDefaultStrategy();
  SetDefaultMapName();
  SetDefaultTrack();
}

// Language table: primary identifier, sub-languages that score 2 (0-terminated), name.
struct LanguageRow {
  // The identifiers are those of Windows language codes. LocaleIds must produce the same numbers,
  // as LanguageForLocale compares them directly.
  int primary;
  // Unused places are 0, and LanguageForLocale skips them, so a locale without a sub-language
  // cannot score 2 by matching an empty place.
  int subs[5];
  // Becomes g_language and so also the text in the file; it must fit that buffer, at most 31
  // characters.
  const char* name;
};
// When rows share a primary identifier and score the same, the earlier row wins. That is why the
// order matters for 0x16, 0x1A and 0x04, which stand in two rows each.
const LanguageRow kLanguages[] = {
    {0x07, {0}, "Deutsch"},        {0x16, {2}, "Portuguese"},      {0x0C, {0}, "French"},
    {0x0B, {0}, "Suomi"},          {0x14, {0}, "Norsk"},           {0x13, {0}, "Nederlands"},
    {0x03, {0}, "Catalan"},        {0x1F, {0}, "Turkish"},         {0x0A, {0}, "Castellano"},
    {0x10, {0}, "Italiano"},       {0x06, {0}, "Dansk"},           {0x05, {0}, "Czech"},
    {0x19, {0}, "Russian"},        {0x25, {0}, "Estonian"},        {0x1A, {2, 3, 6, 7}, "Serbian"},
    {0x08, {0}, "Greek"},          {0x15, {0}, "Polski"},          {0x1A, {1, 4}, "Croatian"},
    {0x0E, {0}, "Hungarian"},      {0x16, {1}, "Brazilian"},       {0x1D, {0}, "Swedish"},
    {0x1B, {0}, "Slovak"},         {0x56, {0}, "Galego"},          {0x24, {0}, "Slovenski"},
    {0x23, {0}, "Belarussian"},    {0x26, {0}, "Latvian"},         {0x27, {0}, "Lithuanian"},
    {0x04, {1, 3, 5}, "Traditional_Chinese"}, {0x04, {2, 4}, "Simplified_Chinese"},
    {0x11, {0}, "Japanese"},       {0x12, {0}, "Korean"},          {0x02, {0}, "Bulgarian"},
};

// A POSIX locale's language and territory as the primary and sub-language identifiers of the
// language table; 0 for a language the table does not know.
void LocaleIds(const char* locale, int* primary, int* sub) {
  *primary = 0, *sub = 0;
  // Also covers the plain locale "C", which leaves both results at 0.
  if (!locale || std::strlen(locale) < 2) return;
  struct Code {
    const char* lang;
    int primary;
  };
  // English is known here as 0x09 but has no row in kLanguages, so it ends as an empty name, the
  // same as an unknown language.
  static const Code codes[] = {{"de", 0x07}, {"pt", 0x16}, {"fr", 0x0C}, {"fi", 0x0B}, {"nb", 0x14},
                               {"nn", 0x14}, {"no", 0x14}, {"nl", 0x13}, {"ca", 0x03}, {"tr", 0x1F},
                               {"es", 0x0A}, {"it", 0x10}, {"da", 0x06}, {"cs", 0x05}, {"ru", 0x19},
                               {"et", 0x25}, {"sr", 0x1A}, {"hr", 0x1A}, {"el", 0x08}, {"pl", 0x15},
                               {"hu", 0x0E}, {"sv", 0x1D}, {"sk", 0x1B}, {"gl", 0x56}, {"sl", 0x24},
                               {"be", 0x23}, {"lv", 0x26}, {"lt", 0x27}, {"zh", 0x04}, {"ja", 0x11},
                               {"ko", 0x12}, {"bg", 0x02}, {"en", 0x09}};
  // Only the first two characters count, and the comparison is case-sensitive: "de_DE.UTF-8" gives
  // "de".
  const char lang[3] = {locale[0], locale[1], 0};
  char t[3] = {0, 0, 0};
  // The checks run from left to right and stop at the ending zero, so a short text such as "pt_"
  // is never read past its end. The territory then stays empty.
  if (locale[2] == '_' && locale[3] && locale[4]) t[0] = locale[3], t[1] = locale[4];
  const std::string territory = t;
  for (const Code& c : codes)
    if (std::strcmp(lang, c.lang) == 0) *primary = c.primary;
  // Only languages that share a primary identifier with another row need a sub-language; for the
  // others it stays 0 and a score of 1 is enough.
  auto is = [&](const char* l) { return std::strcmp(lang, l) == 0; };
  if (is("pt")) *sub = territory == "BR" ? 1 : 2;
  if (is("hr")) *sub = 1;
  // Both values stand in the Serbian row, so either script leads to the same name; what counts is
  // that neither is in the Croatian row.
  if (is("sr")) *sub = std::strstr(locale, "@latin") ? 2 : 3;
  // Without a known territory Chinese becomes 2, which is in the Simplified row. "zh_HK" gives 3
  // and so the Traditional one.
  if (is("zh")) *sub = territory == "TW" ? 1 : territory == "HK" ? 3 : territory == "MO" ? 5
                         : territory == "SG" ? 4 : 2;
}

// Follows the POSIX order of precedence; a variable that is set but empty counts as not set. The
// result may point into the environment, so it should be used before the environment is changed.
const char* UserLocale() {
  for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* s = std::getenv(v);
    if (s && *s) return s;
  }
  return "C";
}

bool SameVersion(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

}  // namespace

// Gives 1 point for the primary identifier and 2 when the sub-language fits as well. "pt_BR"
// becomes 0x16 with sub 1: "Portuguese" comes first with 1 point, then "Brazilian" replaces it
// with 2. An unknown language gives an empty text.
std::string LanguageForLocale(const char* locale) {
  int primary, sub;
  LocaleIds(locale, &primary, &sub);
  int best = 0;
  const char* name = "";
  for (const LanguageRow& r : kLanguages) {
    if (r.primary != primary) continue;
    int score = 1;
    for (int s : r.subs)
      if (s != 0 && s == sub) score = 2;
    // Strictly greater, so a later row with the same score does not replace an earlier one.
    if (score > best) best = score, name = r.name;
  }
  return name;
}

// All four values must stay within the limits of their rows. SetDefaults relies on this function
// for them and does not set them itself.
void SetDefaultStrategy() { g_fuelStart = 50, g_fuelPit = 30, g_tyreLimit = 30, g_strategy = 1; }

void SetDefaultCar() {
  // Clears the whole buffer first, so nothing of a longer earlier name is left behind the new
  // ending zero.
  std::memset(g_selectedCar, 0, sizeof g_selectedCar);
  SetText(g_selectedCar, "DE VEV");
}

void SetDefaultMapName() {
  std::memset(g_mapName, 0, sizeof g_mapName);
  SetText(g_mapName, g_trackSites[0].name);
}

// Adds the slash itself, so g_musicDir is kept without one: "data/ogg" and "song" give
// "data/ogg/song.ogg".
std::string MusicFilePath(const std::string& name) { return std::string(g_musicDir) + "/" + name + ".ogg"; }

// The recent characters are stored newest first, so a key is compared from its last character
// back. Returns count when nothing matches. The first fitting key in the list wins, so a key that
// ends in a shorter key must come earlier: "Editor Options " stands before "Options " in
// kSettings, and swapping them would send its value to g_options.
int MatchRecentKey(const char* recent, int recentLength, const char* const* keys, int count) {
  // Keys end in a blank, so nothing can match until one arrives. This spares the search through
  // the list for most characters.
  if (recentLength < 1 || recent[0] != ' ') return count;
  for (int k = 0; k < count; ++k) {
    int n = static_cast<int>(std::strlen(keys[k]));
    // A key longer than what has been gathered so far cannot match, and comparing it would read
    // characters that were never filled in.
    if (n > recentLength) continue;
    int j = 0;
    while (j < n && keys[k][n - 1 - j] == recent[j]) ++j;
    if (j == n) return k;
  }
  return count;
}

// Returns the index of the next key with the file placed just behind its blank, or -1 at the end
// of the file. Keys are found anywhere in a line, not only at its start. Use one KeyScan for a
// whole file, as a longer key may need characters from before the last match.
int ReadNextKey(FILE* f, const char* const* keys, int count, KeyScan& scan) {
  int c;
  while ((c = std::fgetc(f)) != EOF) {
    // Shifts everything by one so that the newest character is at 0; the oldest drops out. The
    // buffer must be at least as long as the longest key, 25 characters for "Half Reduce Speed m/s
    // WM ", or that key could never match.
    std::memmove(scan.recent + 1, scan.recent, sizeof scan.recent - 1);
    scan.recent[0] = static_cast<char>(c);
    if (scan.length < static_cast<int>(sizeof scan.recent)) ++scan.length;
    // The characters stay after a match: "Steer Look " matches inside "Steer Look Amount " too, and
    // the longer key must still match once its own blank arrives.
    int k = MatchRecentKey(scan.recent, scan.length, keys, count);
    if (k < count) return k;
  }
  return -1;
}

// Reads to the end of the line even when the buffer is full, so the rest of a long value is not
// searched for keys. Control characters such as tabs are dropped, bytes above 127 are kept.
// Returns the character that ended the line, or EOF.
int ReadTextLine(FILE* f, char* buffer, int size) {
  // Zeroes all of the buffer, which both ends the text and lets ReadConfig copy the full size.
  std::memset(buffer, 0, size);
  int kept = 0, c;
  while ((c = std::fgetc(f)) != EOF && c != 0 && c != '\r' && c != '\n') {
    if (c >= 32 && kept < size - 1) buffer[kept++] = static_cast<char>(c);
  }
  return c;
}

// Stops as soon as the buffer is full and leaves the rest of the line unread, unlike ReadTextLine;
// the return value is then the last character taken and not a line end.
int ReadTextLineFiltered(FILE* f, char* buffer, int size) {
  std::memset(buffer, 0, size);
  int kept = 0, c = 0;
  while (kept < size - 1 && (c = std::fgetc(f)) != EOF && c != 0 && c != '\r' && c != '\n') {
    if (c >= 32 && !std::strchr("\\/:*?\"<>|", c)) buffer[kept++] = static_cast<char>(c);
  }
  return c;
}

// With a null file it only limits the present value. When no number follows, the old value stays
// and is limited too, and the character that did not fit remains in the file. This is what lets
// "Steer Look Amount " go on after "Steer Look " has matched: %d stops at the "A", and the scan
// continues there.
void ReadClampedInt(FILE* f, int* target, int low, int high) {
  int v;
  if (f && std::fscanf(f, "%d", &v) == 1) *target = v;
  if (*target < low) *target = low;
  if (*target > high) *target = high;
}

// Needs an open file, unlike ReadClampedInt. A failed read leaves the old value, which is then
// limited.
void ReadClampedFloat(FILE* f, float* target, float low, float high) {
  float v;
  if (std::fscanf(f, "%f", &v) == 1) *target = v;
  // Written as a negated comparison because any comparison with NaN is false; a plain "less than"
  // would let it through.
  if (!(*target >= low)) *target = low;  // also NaN
  if (*target > high) *target = high;
}

// Drops unknown bits rather than refusing the number: 1059 (0x423) with the mask 0x3FF becomes 35
// (0x23).
void ReadMaskedInt(FILE* f, int* target, int mask) {
  int v;
  if (std::fscanf(f, "%d", &v) == 1) *target = v;
  *target &= mask;
}

// A missing file is no error: the defaults stay and the steps after the reading still run. Keys
// may come in any order except that "Welcome K " must precede the gated names, and a key given
// twice takes its last readable value.
void ReadConfig() {
  SetDefaults();
  bool filterRead = false;
  FILE* f = std::fopen(g_configFileName.c_str(), "r");
  if (f) {
    // The matcher wants a plain list of names, so the keys are copied out of the table in the same
    // order; the index it returns is then valid for kSettings.
    static const char* keys[kSettingCount];
    for (int i = 0; i < kSettingCount; ++i) keys[i] = kSettings[i].key;
    KeyScan scan;
    int k;
    while ((k = ReadNextKey(f, keys, kSettingCount, scan)) >= 0) {
      const Setting& s = kSettings[k];
      switch (s.kind) {
        case Kind::Version:
        case Kind::Text:
          ReadTextLine(f, static_cast<char*>(s.target), s.low);
          break;
        case Kind::FileText:
          ReadTextLineFiltered(f, static_cast<char*>(s.target), s.low);
          break;
        case Kind::GatedText:
        case Kind::GatedFileText: {
          // Must hold the largest gated buffer, now 32 bytes. The value goes here first because
          // the line has to be consumed even when it is not used.
          char temp[64];
          if (s.kind == Kind::GatedText)
            ReadTextLine(f, temp, s.low);
          else
            ReadTextLineFiltered(f, temp, s.low);
          // g_welcomeK starts at 1, so a file without that key, or with it further down, leaves
          // these names at their defaults. An empty value never replaces a default.
          if (temp[0] && g_welcomeK == 0) std::memcpy(s.target, temp, s.low);
          break;
        }
        case Kind::Int:
          ReadClampedInt(f, static_cast<int*>(s.target), s.low, s.high);
          break;
        case Kind::IntOrZero: {
          int* t = static_cast<int*>(s.target);
          int v;
          if (std::fscanf(f, "%d", &v) == 1) *t = v;
          // Limits only values other than 0, so 0 survives while 1 becomes 3 and 9 becomes 6.
          if (*t != 0) ReadClampedInt(nullptr, t, s.low, s.high);
          break;
        }
        case Kind::Plain: {
          int v;
          if (std::fscanf(f, "%d", &v) == 1) *static_cast<int*>(s.target) = v;
          break;
        }
        case Kind::Mask:
          ReadMaskedInt(f, static_cast<int*>(s.target), s.low);
          // Remembers that the key was present, as the value alone cannot tell a stored filter
          // from the default.
          if (s.target == &g_mpFilter) filterRead = true;
          break;
        case Kind::Float:
          ReadClampedFloat(f, static_cast<float*>(s.target), s.flow, s.fhigh);
          break;
        case Kind::Colour: {
          int r, g, b;
          // All three parts or none: with only two numbers the default colour stays whole.
          if (std::fscanf(f, "%d%d%d", &r, &g, &b) == 3)
            *static_cast<ColourBytes*>(s.target) = {ClampByte(r), ClampByte(g), ClampByte(b), 0};
          break;
        }
        case Kind::Four: {
          ModeInfo m;
          // Read into a local copy first, so an incomplete group of four does not leave a mode
          // mixed from old and new numbers.
          if (std::fscanf(f, "%d%d%d%d", &m.is16, &m.refresh, &m.width, &m.height) == 4)
            *static_cast<ModeInfo*>(s.target) = m;
          break;
        }
      }
    }
    // Done after the whole file has been read, so that the values set here win over the stored
    // ones.
    if (!SameVersion(g_cfgVersion, g_versionText.c_str())) {
      g_windowedLink = 1;
      static const char* const old[] = {"0.7F", "0.7G", "0.7H", "0.7J"};
      int primary, sub;
      LocaleIds(UserLocale(), &primary, &sub);
      for (const char* v : old) {
        // For these older files and a Bulgarian, Chinese, Japanese or Korean locale the stored
        // language is dropped; the end of this function then picks it anew from the locale.
        if (SameVersion(g_cfgVersion, v) &&
            (primary == 0x02 || primary == 0x04 || primary == 0x11 || primary == 0x12))
          g_language[0] = 0;
      }
    }
    std::fclose(f);
  }
  if (!g_selectedCar[0]) SetDefaultCar();
  if (!g_mapName[0]) SetDefaultMapName();
  // Bit 0x20 is always clear afterwards: 212 (0xD4) does not contain it, and it is taken out of a
  // stored value although the mask 0xFC lets it pass.
  if (!filterRead)
    g_mpFilter = 212;
  else
    g_mpFilter &= ~0x20;
  // Above 2 only the powers of two up to 16 are accepted; the limits of the row would also let
  // through 3 or 12, which become 0 here.
  if (g_mipFilter > 2 && g_mipFilter != 4 && g_mipFilter != 8 && g_mipFilter != 16) g_mipFilter = 0;
  // Twice the tangent of half the angle: dividing by 360 instead of 180 turns degrees into radians
  // and halves them. The default of 60 degrees gives 2 * tan(30 degrees), about 1.155.
  g_editorProjection = 2.0f * std::tan(g_editorFov * 3.14159265f / 360.0f);
  // The lower limit of 0.4 for "Main LOD " keeps this from dividing by 0 and the result at 2.5 or
  // less; the default 0.8 gives 1.25.
  g_detailDistanceScale = 1.0f / g_mainLod;
  g_detailDistanceFactor = 1.0f;
  if (g_helmetSkins == -1) g_helmetSkins = g_autoGetSkins;
  // In memory English is the empty text, and WriteConfig turns it back into the word. The next
  // step fills an empty text from the locale, so it stays empty only when the locale's language
  // has no row in the table.
  if (strcasecmp(g_language, "English") == 0) g_language[0] = 0;
  if (!g_language[0]) SetText(g_language, LanguageForLocale(UserLocale()).c_str());
  // The sound code reads the three volume steps when it opens.
}

// Changes some settings in memory before storing them, then builds the whole text so that the file
// is written in one go. Returns the result of that write.
bool WriteConfig() {
  if (g_pendingMpSpeedup != -1) g_mpSpeedupOpt = g_pendingMpSpeedup;
  // The rows allow 0 to 2, so a stored 3 would come back as 2. Setting it to 0 makes mode 3 last
  // for the running program only, and it ends in memory here as well.
  if (g_vorUziMode == 3) g_vorUziMode = 0;
  if (g_zazEdivaMode == 3) g_zazEdivaMode = 0;
  std::string text;
  // Must hold the longest line. That is now "Head Tracker Lib " with 17 characters, up to 127 of
  // text, the line end and the final zero, 146 in all. A cut line would lose its line end and run
  // into the next key.
  char line[160];
  for (const Setting& s : kSettings) {
    switch (s.kind) {
      case Kind::Version:
        std::snprintf(line, sizeof line, "%s%s\n", s.key, g_versionText.c_str());
        break;
      case Kind::Text:
      case Kind::FileText:
      case Kind::GatedText:
      case Kind::GatedFileText: {
        const char* t = static_cast<const char*>(s.target);
        if (s.target == g_language && !t[0]) t = "English";
        // The precision stops the output at the size of the buffer, one less for the ending zero,
        // matching what the readers keep.
        std::snprintf(line, sizeof line, "%s%.*s\n", s.key, s.low - 1, t);
        break;
      }
      case Kind::Int:
      case Kind::IntOrZero:
      case Kind::Plain:
      case Kind::Mask:
        std::snprintf(line, sizeof line, "%s%d\n", s.key, *static_cast<const int*>(s.target));
        break;
      case Kind::Float:
        std::snprintf(line, sizeof line, "%s%.*f\n", s.key, s.decimals,
                      static_cast<double>(*static_cast<const float*>(s.target)));
        break;
      case Kind::Colour: {
        const ColourBytes& c = *static_cast<const ColourBytes*>(s.target);
        std::snprintf(line, sizeof line, "%s%d %d %d\n", s.key, c.r, c.g, c.b);
        break;
      }
      case Kind::Four: {
        const ModeInfo& m = *static_cast<const ModeInfo*>(s.target);
        std::snprintf(line, sizeof line, "%s%d %d %d %d\n", s.key, m.is16, m.refresh, m.width, m.height);
        break;
      }
    }
    text += line;
  }
  // Passwords are kept here: the file is the user's alone, and a crash mid-write keeps the old one.
  return WriteFileAtomic(g_configFileName, text.data(), text.size(), true);
}

// Only ever takes abilities away, apart from the compression flag and the anisotropy limit, which
// are set anew on each call. g_shadowMode, g_mipFilter and g_halfTexRes are stored settings, so a
// value lowered here goes into the file with the next WriteConfig.
int ReportGraphicsCaps(const GraphicsCaps& caps) {
  // The smaller side counts, so a square texture of this size fits: 4096 by 2048 gives 2048.
  int maxTex = caps.maxTextureWidth < caps.maxTextureHeight ? caps.maxTextureWidth : caps.maxTextureHeight;
  bool shadows = caps.srcBlendDestColour && caps.destBlendSrcColour && caps.clampAddress;
  // The doubled mode needs the same two blend factors as the shadows, but not the clamped
  // addressing, so one can be missing while the other works.
  bool tex2x = caps.modulate2x && caps.srcBlendDestColour && caps.destBlendSrcColour;
  bool multi = caps.maxSimultaneousTextures > 1;
  bool compressed = caps.dxt1 && caps.dxt3;
  g_anisotropyLimit = caps.maxAnisotropy < 2 ? 2 : caps.maxAnisotropy;
  auto can = [](bool b) { return b ? "can" : "can't"; };
  WriteLogFormat("max texture size %d", maxTex);
  WriteLogFormat("%s do shadows", can(shadows));
  WriteLogFormat("%s use 2x tex", can(tex2x));
  WriteLogFormat("%s do multi tex", can(multi));
  WriteLogFormat("%s use dynamic tex", can(caps.dynamicTextures));
  WriteLogFormat("%s use compressed tex", can(compressed));
  if (g_textureSizeLimit > maxTex) g_textureSizeLimit = maxTex;
  // Needs g_anisotropyLimit from above: a chosen 16 on a device that reports 8 becomes 8.
  if (g_mipFilter > g_anisotropyLimit) g_mipFilter = g_anisotropyLimit;
  if (!shadows) g_shadowMode = 0;
  if (!tex2x) g_canUse2xTextures = 0;
  if (!multi) g_canMultiTexture = 0;
  // Forces half resolution when either DXT1 or DXT3 is missing; the user's own choice is left
  // alone otherwise.
  if (!compressed) g_halfTexRes = 1;
  g_canUseCompressedTextures = compressed ? 1 : 0;
  return g_canUseCompressedTextures;
}

// Applies the values a GraphicsCaps has when nothing fills it in, for callers without a device to
// ask.
int ReportGraphicsCaps() { return ReportGraphicsCaps(GraphicsCaps{}); }

int ConfigKeyCount() { return kSettingCount; }
// Gives the key with its trailing blank, or null for an index outside 0 to ConfigKeyCount() - 1.
const char* ConfigKey(int index) { return index >= 0 && index < kSettingCount ? kSettings[index].key : nullptr; }

}  // namespace kvz
