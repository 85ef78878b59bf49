/*
 * Takes the program from its command line to the frame loop and back out. RunProgram first offers
 * a named file to a running instance, then reads settings, applies options, checks the data files,
 * opens graphics, window, font, texts, figures and controllers, and runs the loop from the intro
 * screen. The order carries dependencies: options override the settings file, and the screen mode
 * is chosen before the window is made. Loading left out to show the first frame sooner is
 * completed by FinishStartup. Shutdown runs only after start-up has succeeded; a failed start
 * returns earlier, releasing what it must itself.
 */
#include "core/startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "core/cartable.h"
#include "core/cmdline.h"
#include "core/fileutil.h"
#include "core/frame.h"
#include "core/input.h"
#include "core/log.h"
#include "core/pending.h"
#include "core/program.h"
#include "core/services.h"
#include "core/track_sites.h"
#include "render/softfill.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/handover.h"
#include "platform/window.h"

namespace kvz {
namespace {

// Every part that keeps meshes or textures on the device builds them again after a device change.
void ReloadDeviceResources() { ReloadHumansAndHelmets(); }

}  // namespace

namespace {

const char* const kDataFolders[11] = {"spr", "mpr", "knw", "raf", "layout", "skins_dds", "skins_x",
                                      "skins_y", "views", "shots", "grids"};
constexpr const char* kInstallText = "Is KVZ correctly installed on a hard drive?";

int g_controllersOpen = 0;
// The first start reads the controller file; later restarts keep the bindings unless the devices changed.
bool g_controllerReload = true;

// Follows symbolic links, as stat does; folders and devices count as missing.
bool RegularFileExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A start that stops early: the message was shown; the process reports failure.
int StartFailed() { return g_exitCode ? g_exitCode : 1; }

// One command line as the option parser reads it. A relative file name is made absolute first,
// because start-up changes to the program folder before the hand-over opens it.
std::string JoinArguments(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    std::string arg = argv[i];
    // An argument that begins with a slash is already absolute and stays as typed, as does one
    // that names no existing file. If realpath fails, the original text is kept too.
    if (!arg.empty() && arg[0] != '/' && RegularFileExists(arg)) {
      char resolved[PATH_MAX];
      if (realpath(arg.c_str(), resolved)) arg = resolved;
    }
    line += arg;
  }
  return line;
}

// Picks the full-screen mode that matches the wanted one, the mode presets, and the interface size.
void ChooseScreenMode() {
  // Without drawing there is no mode to pick, and the adapter is not touched.
  if (!g_displayFlag) {
    g_display.interfaceWidth = g_display.interfaceHeight = 0;
    g_selectedModeIndex = 0;
    return;
  }
  AdapterInfo* a = GetCurrentAdapter();
  ModeInfo wanted = g_screenInfo;
  // A size of 0 x 0 means no mode was stored: the desktop's mode is taken and also becomes the
  // last preset.
  if (wanted.width == 0 && wanted.height == 0) {
    if (a->desktop.width && a->desktop.height) {
      wanted.width = a->desktop.width;
      wanted.height = a->desktop.height;
      wanted.is16 = (a->desktop.format == 23 || a->desktop.format == 24) ? 1 : 0;
      wanted.refresh = a->desktop.refresh;
      g_modePresets[3] = wanted;
    } else {
      // The refresh of 0 here matches no mode with a higher rate, so the choice then normally
      // falls to the 1024 x 768 search below.
      wanted = ModeInfo{1, 0, 1024, 768};
    }
  }
  // Size and depth must be equal, while the refresh rate is only an upper limit. The loop keeps
  // the last match: with 60 wanted and modes listed at 50, 60 and 75, the one at 60 is chosen.
  auto matches = [](const DisplayMode& m, const ModeInfo& w) {
    return m.is16Bit == w.is16 && m.refresh <= w.refresh && m.width == w.width && m.height == w.height;
  };
  int selected = -1;
  // -1 marks a preset for which the adapter has no mode.
  for (int p = 0; p < 4; ++p) g_presetModeIndex[p] = -1;
  for (int i = 0; i < a->modeCount; ++i) {
    const DisplayMode& m = a->modes[size_t(i)];
    for (int p = 0; p < 4; ++p) {
      if (matches(m, g_modePresets[p])) g_presetModeIndex[p] = i;
    }
    if (matches(m, wanted)) selected = i;
  }
  // Nothing matched: the first mode is the fallback, replaced by the last 16-bit 1024 x 768 mode
  // of at most 100 Hz if there is one. The wanted size follows the mode actually taken.
  if (selected == -1 && a->modeCount > 0) {
    selected = 0;
    for (int i = 0; i < a->modeCount; ++i) {
      const DisplayMode& m = a->modes[size_t(i)];
      if (m.is16Bit && m.width == 1024 && m.height == 768 && m.refresh <= 100) selected = i;
    }
    const DisplayMode& m = a->modes[size_t(selected)];
    wanted = ModeInfo{m.is16Bit, m.refresh, m.width, m.height};
  }
  // With an empty mode list the index still becomes 0, and the wanted size stays as it was.
  if (selected < 0) selected = 0;
  g_selectedModeIndex = selected;
  a->chosenMode = selected;
  int w = wanted.width, h = wanted.height;
  if (g_startWindowed) {
    // A window leaves 128 columns and 96 rows of the desktop free: 1920 x 1080 wanted on a desktop
    // of that size becomes 1792 x 984. An unknown desktop size is set so that the limits change
    // nothing.
    int dw = a->desktop.width ? a->desktop.width : w + 128, dh = a->desktop.height ? a->desktop.height : h + 96;
    if (w > dw - 128) w = dw - 128;
    if (h > dh - 96) h = dh - 96;
  }
  g_display.interfaceWidth = w;
  g_display.interfaceHeight = h;
}

// The device layer keeps its own copy of the display settings; the settings file is the truth.
void CopySettingsToGraphics() {
  g_gfxSettings.startWindowed = g_startWindowed;
  g_gfxSettings.antialiasing = g_antialiasing;
  g_gfxSettings.mipFilter = g_mipFilter;
  g_gfxSettings.lagPrevent = g_lagPrevent;
  g_gfxSettings.hazeEffect = g_hazeEffect;
  g_gfxSettings.verticalSync = g_verticalSync;
  g_gfxSettings.screen16Bit = g_screenInfo.is16;
  g_gfxSettings.screenRefresh = g_screenInfo.refresh;
  g_gfxSettings.screenWidth = g_screenInfo.width;
  g_gfxSettings.screenHeight = g_screenInfo.height;
}

// Takes back only the window choice, antialiasing and the screen mode; the other copied settings
// keep the values of the settings file.
void CopySettingsFromGraphics() {
  g_startWindowed = g_gfxSettings.startWindowed;
  g_antialiasing = g_gfxSettings.antialiasing;
  g_screenInfo = ModeInfo{g_gfxSettings.screen16Bit, g_gfxSettings.screenRefresh, g_gfxSettings.screenWidth,
                          g_gfxSettings.screenHeight};
}

// Repairs a track choice that the site table does not support. The configuration is checked first
// with flip 0, because the flip is then tested against the corrected configuration.
void CheckChosenTrack() {
  const int site = FindTrackSite(g_mapName);
  if (site < 0) {
    SetDefaultTrack();
    return;
  }
  if (!IsSiteConfiguration(site, g_config, 0)) g_config = 1;
  if (!IsSiteConfiguration(site, g_config, g_flip)) g_flip = 0;
  if (g_lightingSetting >= g_trackSites[site].lightSchemeCount) g_lightingSetting = 0;
}

// Each step is logged before it runs, so the last line of the log shows where a shutdown stopped.
// The settings are saved after the graphics are closed, and the cursor is released before the
// window goes.
void Shutdown() {
  WriteLog("shutting down");
  // The temporary replays live in the data folder only while the program runs; this one follows
  // the folder set by the replay option.
  std::remove(("data/" + g_mprFolder + "/temp_mpr.mpr").c_str());
  CloseZiZuv();
  WriteLog("free objects");
  FreeTrackWorld();
  FreeCarModelObjects();
  WriteLog("free languages");
  FreeLanguageFile();
  std::remove("data/spr/temp_spr.spr");
  WriteLog("free controllers");
  FreeControllers();
  WriteLog("clear light map");
  FreeEnvironmentTexture();
  WriteLog("close sound");
  CloseSound();
  // Only state 0 means that the client library is loaded and running.
  if (g_headTrackerState == 0) {
    WriteLog("close TrackIR");
    UnloadNPClient();
  }
  WriteLog("free humans");
  FreeHumanSystem();
  WriteLog("free font");
  FreeFont();
  WriteLog("free helmet");
  FreeHelmetObject();
  WriteLog("free host list");
  FreeHostList();
  WriteLog("kill graphics");
  ShutdownGraphics();
  if (g_displayFlag) {
    WriteLog("save calibrations");
    WriteCalibrationFile();
  }
  WriteLog("save controls");
  WriteControllerFile();
  WriteLog("save views");
  WriteViewsFile();
  SaveCustomView();
  WriteLog("save config");
  SaveConfig();
  WriteLog("free mouse");
  ReleaseCursorClip();
  platform::StopHandOverListener();
  platform::DestroyMainWindow();
  WriteLog("EXIT");
}

}  // namespace

void WarnAnotherInstance() { AddMessage(Tx("3a_wrninsta"), 9); }  // the error colour, (250, 140, 120)

std::string ProgramFolder() {
  // A non-empty KVZ_HOME wins over the place of the executable.
  if (const char* home = std::getenv("KVZ_HOME"); home && *home) return home;
  char buf[4096];
  // readlink writes no terminator, so one byte of the buffer is kept back for it.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  buf[n] = 0;
  std::string path(buf);
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The device's settings are copied back only when drawing, since only then did start-up fill them;
// otherwise their initial values would replace those read from the file.
void SaveConfig() {
  if (g_displayFlag) CopySettingsFromGraphics();
  WriteConfig();
  WriteCardConfig();
  SaveInterfaceColours();
  SavePlayerProfile();
}

void ClipCursorToWindow() { platform::SetMouseClip(true); }
void ReleaseCursorClip() { platform::SetMouseClip(false); }

// The screen flags hold separate clip requests for a window (0x100) and for full screen (0x200);
// only the one for the current state counts. Run again after the flags or the window state change.
void ApplyMouseClip() {
  if (g_screenFlags & (IsWindowed() ? 0x100 : 0x200)) ClipCursorToWindow();
  else ReleaseCursorClip();
}

// Used at start-up and again after the devices were let go. A failure to open them is only logged,
// and the controller file is still read when a reload is due.
void StartControllers() {
  if (g_displayFlag) {
    g_controllersOpen = InitControllers() == 0;
    if (!g_controllersOpen) WriteLog("Could not open the controllers");
  }
  // Force feedback follows the file: its devices and the on switch are stored there.
  if (g_controllerReload) {
    g_controllerReload = false;
    ReadControllerFile();
  }
  if (g_displayFlag && g_controllersOpen) {
    if (InitForceFeedback() != 0) WriteLog("Could not initialise FF");
  }
}

// Takes effect at the next StartControllers, which reads the file once and clears the request.
void RequestControllerFileReload() { g_controllerReload = true; }

// Tries only from state 2 (off), so a running tracker is not loaded twice and one found not
// installed is not tried again. During start-up, game mode 0, the data stream is not yet started.
void StartHeadTracker() {
  if (g_headTrackerState != 2) return;
  g_headTrackerState = LoadNPClient();
  if (g_headTrackerState == 0) {
    WriteLog("TrackIR initialised");
    if (GameMode() != 0) StartHeadTrackerData();
  } else if (g_headTrackerState == 2) {
    WriteLog("TrackIR not initialised");
  }
}

void FreeControllers() {
  if (g_displayFlag) ReleaseControllers();
}

// Completes what RunProgram put off: the remaining common textures, the font textures past the
// first and the figures' meshes. It belongs after the first frame and does nothing without
// drawing.
void FinishStartup() {
  if (!g_displayFlag) return;
  LoadPendingCommonTextures();
  BuildPendingFontTextures();
  BuildPendingHumanMeshes();
}

int RunProgram(int argc, char** argv) {
  // Help is answered before the folder changes or a running instance is looked for, and only when
  // it is the sole argument.
  if (argc == 2 && IsHelpArgument(argv[1])) {
    std::fputs(CommandLineHelp().c_str(), stdout);
    return 0;
  }
  std::string commandLine = JoinArguments(argc, argv);
  std::string folder = ProgramFolder();
  // The data paths used from here on are relative, so they depend on this change of folder.
  if (chdir(folder.c_str()) != 0) {
    std::fprintf(stderr, "KVZ error: could not change to the program folder %s\n", folder.c_str());
    return 1;
  }

  // 1-3: a running instance takes a handed-over file; this start then ends.
  bool running = platform::FindRunningInstance();
  g_versionText = "0.7K3";
  bool handOverNamed = g_handOverKind != 0;
  // A false return ends this start without an error of its own, before the log is switched on and
  // before any settings are read.
  if (!HandOverFile(running, commandLine)) return g_exitCode;
  handOverNamed = g_handOverKind != 0 || handOverNamed;

  EnableLog();
  LogVersion();
  // Writes cut short (a crash, a kill) leave their temporaries; with no other instance at work they go.
  if (!running)
    for (const std::string& stale : RemoveStaleTempFiles(".", 3))
      WriteLogFormat("removed stale temporary %s", stale.c_str());
  platform::InstallQuitSignals();
  WriteLogFormat("timer resolution %d ms", 1);

  WriteLog("read config");
  // Defaults come before the files that may replace them. The profile defaults and language
  // options are in turn replaced at LoadPlayerProfile, once the driver name is settled.
  SetDefaultFontWeights();
  ReadConfig();
  ReadCardConfig();
  LoadInterfaceColours();
  ReadUpdateConfig();
  SetProfileDefaults();
  ResetLanguageOptions();

  FillClockDriftDivisors();
  ResetTexts();
  // Reset before the options are parsed, because those can name other folders.
  g_mprFolder = "mpr";
  g_layoutFolder = "layout";

  WriteLog("get command line");
  ReadViewsFile();
  // A command line that named a file to hand over is not parsed for options as well.
  if (!handOverNamed && !commandLine.empty()) ParseCommandLine(commandLine);

  if (g_programMode == kModeRefused) {
    ShowError(CommandLineError());
    return StartFailed();
  }
  // Must follow the parsing and precede the graphics steps, which all test g_displayFlag.
  // Dedicated mode 1 keeps drawing; modes 2 and 3 and a replay check do not.
  if (g_dedicatedMode >= kDedicatedNoGfx || g_programMode == kModeReplayCheck) g_displayFlag = 0;
  if (!g_displayFlag) g_startWindowed = 1;

  // The data folder must be writable.
  {
    FILE* probe = std::fopen("data/file.fl", "wb");
    if (!probe) {
      ShowWarning("Could not write to data folder", kInstallText);
      return StartFailed();
    }
    std::fclose(probe);
    struct stat st {};
    // The file time is moved by a fixed number of seconds and then cut to whole minutes: a time of
    // 0 gives 194074560. The sum needs 64 bits, while the minutes fit in 32.
    if (stat("data/file.fl", &st) == 0) g_dataFolderTime = uint32_t((int64_t(st.st_mtime) + 11644473600LL) / 60);
    std::remove("data/file.fl");
  }

  // Default skins of the helmet and every car, and every car's default engine.
  for (int i = -1; i < kCarCount; ++i) {
    const char* code = i < 0 ? kHelmetCode : g_cars[i].code;
    std::string dds = std::string("data/skins_dds/") + code + "_DEFAULT.dds";
    std::string jpg = std::string("data/skins/") + code + "_DEFAULT.jpg";
    std::string missing;
    if (!RegularFileExists(dds) && !RegularFileExists(jpg)) missing = jpg;
    if (missing.empty() && i >= 0) {
      std::string eng = std::string("data/engine/") + code + "_default.eng";
      if (!RegularFileExists(eng)) missing = eng;
    }
    if (!missing.empty()) {
      char text[256];
      std::snprintf(text, sizeof text, "%s %s", Tx("3a_cnocolon"), missing.c_str());
      ShowError(text);
      return StartFailed();
    }
  }

  if (g_displayFlag) {
    WriteLog("preinit graphics");
    int r = InitDirect3D(1, g_cardConfig.zbdSelect, g_cardConfig.adapterSelect);
    // -2 is tested on its own first, since the general test for negative results would also catch
    // it.
    if (r == -2) {
      ShowWarning("Could not detect any suitable screen modes", "Probable error in graphics driver");
      return StartFailed();
    }
    if (r < 0) {
      ShowWarning("Could not initialise OpenGL", "OpenGL 3.3 and an up-to-date graphics driver are required");
      return StartFailed();
    }
    // Settled before ChooseScreenMode, which limits the size to the desktop only for a window.
    if (g_startWindowed && CannotUseWindow()) g_startWindowed = 0;
    // Stores the depth choice now in force, so that SaveConfig writes it out.
    g_cardConfig.zbdSelect = g_depthChoice;
    g_cardConfig.simpleTrack = 0;
  }

  for (const char* name : kDataFolders) {
    if (CreateDataFolder(name) != 0) {
      ShowWarning("Could not create a data folder", kInstallText);
      return StartFailed();
    }
  }

  // A profile that cannot be read is no error here: the defaults are set and start-up goes on.
  if (g_plyName[0]) LoadPlayerProfile(true);
  // Needs the adapter's mode list, and supplies the size for the window below.
  ChooseScreenMode();

  // The invisible mode gets neither a window nor a hand-over listener. Mode 2 makes no window but
  // still listens for files from later starts.
  if (g_dedicatedMode < kDedicatedInvisible) {
    platform::WindowDesc desc;
    desc.title = "Vantor";
    desc.width = g_displayFlag ? g_display.interfaceWidth : 200;
    desc.height = g_displayFlag ? g_display.interfaceHeight : 400;
    desc.fullscreen = g_displayFlag && !g_startWindowed;
    bool created = true;
    std::string why;
    // Without a display the console is the terminal: no window is needed for it.
    if (g_displayFlag) created = platform::CreateMainWindow(desc, &why);
    if (!created) {
      WriteLogFormat("CreateMainWindow : %s", why.c_str());
      ShowError("Could not create window");
      return StartFailed();
    }
    platform::StartHandOverListener();
  }

  InitNamedColours();
  InitMessageLines();
  if (!g_displayFlag) PrepareHostConsole();
  InitDownloadLocks();
  InitNetworkLock();
  if (g_zizuvPort > 0) StartZiZuv(g_zizuvPort);

  WriteLog("load bans");
  LoadBans();

  WriteLog("load font");
  if (!LoadFont("data/abc/kvz.abc")) {
    ShowError("Could not load font");
    return StartFailed();
  }
  InitConeTables();
  if (!g_displayFlag) PaintHostWindow();

  if (g_displayFlag) {
    // Settings and hooks are in place before InitGraphics, so the device starts with the
    // configured values and can call the hooks at once.
    CopySettingsToGraphics();
    g_displayHooks.updateScreenLayout = UpdateScreenLayout;
    g_displayHooks.cameraFogColour = CameraFogColour;
    g_displayHooks.loadCommonTextures = [] { LoadCommonTextures(); };
    g_displayHooks.reloadDeviceResources = ReloadDeviceResources;
    if (!InitGraphics()) {
      FreeFont();
      ShowError("Could not initialise graphics");
      return StartFailed();
    }
    // Vertex shaders are built as draws first ask for them: the first screen needs none.
    GraphicsCaps caps;
    GetDeviceGraphicsCaps(&caps);
    ReportGraphicsCaps(caps);
    // What only a race shows, and the font textures past the first, follow the first frame.
    if (!LoadCommonTextures(true)) {
      ShutdownGraphics();
      FreeFont();
      ShowError("Could not set up textures");
      return StartFailed();
    }
    BuildFontTextures();
  }

  WriteLog("create english file");
  // Written before LoadLanguage can replace the built-in texts.
  WriteEnglishFile();
  if (g_language[0]) {
    WriteLog("load language");
    LoadLanguage(g_language, false);
  }
  SelectTranslationCodePage();
  UpdateKeyboardLayout(0);

  WriteLog("initialisations");
  // Restores the default rounding and floating-point control while keeping exceptions already
  // raised, so that the tables below do not depend on what earlier library calls left behind.
  std::feupdateenv(FE_DFL_ENV);
  BuildResponseTables();
  BuildSpherePointTable();
  ReadAiNames();
  LoadFKeyMessages();
  ClearParticles();

  // Tests the dedicated mode rather than g_displayFlag, so an ordinary replay check loads the
  // figures too, although it draws nothing.
  if (g_dedicatedMode < kDedicatedNoGfx) {
    WriteLog("human system");
    // The figures' meshes follow the first frame, which shows none.
    if (!LoadHumanSystem(true)) {
      ShutdownGraphics();
      FreeFont();
      ShowError("Could not load humans");
      return StartFailed();
    }
  }

  SetFillClipRows(0, g_display.interfaceHeight);
  g_edCharSize = 1;

  WriteLog("tables");

  if (g_displayFlag) {
    WriteLog("helmet");
    LoadHelmetObject();
    WriteLog("controllers");
    // Switching between window and full screen lets the controllers go and takes them back after.
    g_displayHooks.freeControllers = FreeControllers;
    g_displayHooks.requestInputRestart = RequestInputRestart;
    // The defaults go first, because StartControllers then reads the controller file, whose
    // bindings are to win.
    SetDefaultBindings();
    ResetAxisCalibration(0);
    StartControllers();
  }
  ResetClearModes();
  // Set again because the helmet and controller steps have run since the first time.
  std::feupdateenv(FE_DFL_ENV);
  InitStartupCamera();
  CheckChosenTrack();

  WriteLog("load objects");
  // The body models are loaded even when nothing is drawn, and one missing model ends the start.
  for (int i = 0; i < kModelCodeCount; ++i) {
    std::string path = std::string("data/veh/") + g_modelCodes[i] + ".vob";
    if (!LoadCarModelObject(i, path)) {
      ShutdownGraphics();
      FreeHumanSystem();
      FreeFont();
      char text[256];
      std::snprintf(text, sizeof text, "%s %s", Tx("3a_cnocolon"), path.c_str());
      ShowError(text);
      return StartFailed();
    }
  }

  if (g_displayFlag) {
    WriteLog("default light map");
    MakeFlatEnvironmentTexture();
  }

  WriteLog("start intro");
  Screen* first = OpenIntroScreen();
  // Reached with another instance running only when HandOverFile let this start continue.
  if (running) WarnAnotherInstance();

  if (g_screenFlags & (IsWindowed() ? 0x100 : 0x200)) ClipCursorToWindow();

  WriteLog("end of initialisation");
  g_totalTime = 0;
  g_scaledFrameTime = 0;
  // The clock starts after all loading, so the first frame does not count the loading time.
  g_lastFrameTime = platform::TimeMs();
  // A quit requested during loading skips the loop, but Shutdown still runs and saves the
  // settings.
  if (!g_quitFlag) RunFrameLoop(first);

  Shutdown();
  return g_exitCode;
}

}  // namespace kvz
