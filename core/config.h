#pragma once
// The user's settings of "cfg.txt": plain globals with a default, a clamp range and a key, read at
// start-up and written at shutdown. Also the small readers that every key-value text file shares.
#include <cstdint>
#include <cstdio>
#include <string>

#if __has_include("render/colour.h")
#include "render/colour.h"
#define KVZ_HAVE_COLOUR_H 1
#endif

namespace kvz {

#ifndef KVZ_HAVE_COLOUR_H
// Four bytes: red, green, blue, 0. The colour code's own header takes over once it is present.
struct ColourBytes {
  uint8_t r = 0, g = 0, b = 0, a = 0;
};
#endif
// Wanted display mode: 16-bit flag, refresh rate, width, height.
struct ModeInfo {
  int32_t is16 = 0, refresh = 0, width = 0, height = 0;
};

extern char g_cfgVersion[8];  // version text read from the file
extern int g_startWindowed, g_welcomeK, g_showFps, g_skyRes, g_mirrorInternal, g_clocksInternal,
    g_clocksExternal, g_controlType, g_steerKb, g_nextShot;
extern float g_thrBrkRate, g_kbSteerRate, g_kbReturnRate, g_kbFastMul, g_kbSlowMul, g_kbLimitMul;
extern int g_updatePath, g_replaySkins, g_ffStepNum;
extern float g_ffStrength;
extern int g_fuelStart, g_fuelPit, g_tyreLimit, g_strategy, g_mpSpeedupOpt, g_autoGetSkins, g_helmetSkins,
    g_instantLook, g_steerLook;
extern float g_steerLookAmount, g_steerLookReduce, g_tiltDpg, g_lspg, g_fspg, g_vspg, g_cameraDelay,
    g_mpDrawDist, g_dynamicLod, g_rubberLay, g_rubberDark;
extern int g_hazeEffect, g_testShadows, g_verticalSync;
extern float g_mipBias[4], g_mainLod, g_mirrLod, g_dustLod;
extern ModeInfo g_screenInfo;
extern int g_trackEdSpeed, g_modelEdSpeed, g_editorOptions, g_screenFlags;
extern ColourBytes g_sunColour, g_skyHigh, g_ground, g_background, g_backTexture, g_qrxDash, g_gp1Dash,
    g_qr8Dash, g_jnrDash, g_splitText, g_clockText, g_clockNeedle;
extern float g_editorFov, g_editorSoft, g_buttonLook, g_fvLag, g_fvHeight, g_fvPitch, g_fvDist;
extern int g_fvDir;
extern char g_selectedCar[32], g_mapName[32], g_plyName[24], g_setupName[16], g_coloursName[16];
extern int g_masterPort, g_autoKick, g_addressName;
extern char g_serverIp[16], g_serverName[32], g_serverPort[8], g_serverPass[16], g_gameName[32], g_gameIp[16],
    g_gamePort[8], g_gamePass[16], g_gameAdmin[16], g_language[32], g_findUser[24], g_uploadBandwidth[8];
// The master server's host name ("" none) and the online account's user name.
extern char g_masterHost[64], g_userName[24];
// The skin server ("host" or "host:port"), the update's default server with its path prefix
// ("host/path/"), that server's site name, and the update's public key (64 hex digits). All empty by
// default: nothing is fetched, and an update without a key is only announced.
extern char g_skinServer[40], g_updateServer[80], g_updateSite[40], g_updateKey[72];
extern int g_setupIndex, g_coloursIndex, g_lightingSetting, g_flip, g_config, g_raceStart;
extern float g_screenCx, g_screenCy, g_screenXMul, g_screenYMul, g_combinedNonLinear, g_turnCompensation,
    g_mouseNonLinear, g_steerSmooth, g_speedSteerReductionWm, g_halfReduceSpeedWm, g_speedSteerReductionKb,
    g_halfReduceSpeedKb;
extern int g_smowModes;
extern ModeInfo g_modePresets[4];  // INFO_F9 .. INFO_F12
extern int g_disableAnimView, g_driverPosView, g_showNames, g_showMouse, g_internalShow, g_showMap,
    g_startLights, g_skillLevel, g_blobSize, g_windowedLink, g_noTrees, g_noFlags, g_noRubber, g_allSprMpr;
extern char g_musicDir[80];
extern int g_musicSetup, g_musicGame, g_musicReplay;
extern float g_musicVolume, g_beepsVolume, g_carVolume, g_echoBalance, g_skidBalance, g_windBalance,
    g_soundDelay, g_messageSize, g_carShine;
extern int g_musicChannel, g_antialiasing, g_mipFilter, g_localSkinsDds, g_shadowMode, g_lagPrevent,
    g_minFrameTime, g_gameLimitFps, g_minSleep, g_debounce, g_halfTexRes, g_dedicatedHost, g_aiUsePlySetup,
    g_aiUsePlyColours, g_sprAutoSave, g_mprAutoSave, g_mprMessageBlock, g_options, g_edCharSize, g_maxConns,
    g_modemType, g_packsPerSec, g_carsInRace, g_carsPerGuest, g_carsPerHost, g_adminSlots, g_mpRules, g_mpFlags,
    g_mpFilter, g_carsY, g_carsN, g_connToMaster;
// The "AI Drivers " setting, kept in the settings file; the race setup screen adds AI drivers itself.
extern int g_aiDrivers;
extern int g_vorUziMode, g_vorUziDelay, g_vorUziId;
extern char g_vorUziIp[16], g_vorUziPort[8];
extern int g_zazEdivaMode, g_zazEdivaDelay, g_zazEdivaId;
extern char g_zazEdivaIp[16], g_zazEdivaPort[8];
// Head tracker: absolute path of its client library ("" none) and the profile number it is given.
extern char g_headTrackerLib[128];
extern int g_headTrackerId;
extern char g_fontFaces[4][64];  // FN_J, FN_H, FN_S, FN_K
extern int g_fontWeights[4];     // FW_J, FW_H, FW_S, FW_K

// Settings kept beside the file's.
extern int g_textureSizeLimit;     // 4096, lowered to the device's maximum
extern int g_canUse2xTextures;     // capability flags, 1 until the device says otherwise
extern int g_canMultiTexture;
extern int g_canUseCompressedTextures;
extern int g_selectedModeIndex;    // -1 until the screen mode is chosen
extern int g_presetModeIndex[4];   // -1 until the screen mode is chosen
extern float g_editorProjection;   // 2 tan(Editor FOV / 2)
extern float g_detailDistanceFactor;  // 1.0
extern int g_pendingMpSpeedup;     // -1, or a value the multiplayer code wants written
extern int g_anisotropyLimit;

// Name of the settings file ("cfg.txt"); tests point it elsewhere.
extern std::string g_configFileName;

void ReadConfig();
// Returns false when the file could not be written; the old file then stays as it was.
bool WriteConfig();
void SetDefaultStrategy();
void SetDefaultCar();
// "Map Name" back to the default track site; SetDefaultTrack (core/track_sites.h) does the rest.
void SetDefaultMapName();
// "<Music Dir>/<name>.ogg", joined without any format.
std::string MusicFilePath(const std::string& name);
// Language name chosen from a POSIX locale name such as "de_DE.UTF-8"; "" means English.
std::string LanguageForLocale(const char* locale);

// What the graphics device can do; ReportGraphicsCaps lowers the settings to it.
struct GraphicsCaps {
  int maxTextureWidth = 4096, maxTextureHeight = 4096;
  bool srcBlendDestColour = true, destBlendSrcColour = true, clampAddress = true, modulate2x = true;
  int maxSimultaneousTextures = 8;
  bool dynamicTextures = true;
  bool dxt1 = true, dxt3 = true;
  int maxAnisotropy = 16;
};
// Returns 1 when compressed textures can be used.
int ReportGraphicsCaps(const GraphicsCaps& caps);
// Until the device layer reports its own, a fixed record of an OpenGL 3.3 device with S3TC.
int ReportGraphicsCaps();

// The keys of "cfg.txt" in file order, each with its trailing blank.
int ConfigKeyCount();
const char* ConfigKey(int index);

// Readers shared by the program's key-value text files. recent: last characters read, newest first.
int MatchRecentKey(const char* recent, int recentLength, const char* const* keys, int count);
// Reads on to the next key of the list that the file's characters spell (with its trailing blank);
// returns its index, or -1 at the end of the file. The key's value follows in the file.
// scan keeps the characters of one file between calls.
struct KeyScan {
  char recent[64];
  int length = 0;
};
int ReadNextKey(FILE* f, const char* const* keys, int count, KeyScan& scan);
int ReadTextLine(FILE* f, char* buffer, int size);
int ReadTextLineFiltered(FILE* f, char* buffer, int size);
void ReadClampedInt(FILE* f, int* target, int low, int high);
void ReadClampedFloat(FILE* f, float* target, float low, float high);
void ReadMaskedInt(FILE* f, int* target, int mask);

}  // namespace kvz
