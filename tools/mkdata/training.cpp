// Training: the lesson list, a lesson file and an explanation text per lesson for the generated cars on
// the generated track, and the agreement page the first run shows. The target times of the timed
// lessons come from a headless lap of the strongest AI driver in the lesson's car.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/textutil.h"
#include "platform/jpeg.h"
#include "screens/lesson_files.h"
#include "tools/mkdata/mkdata.h"
#include "vehicle/car.h"
#include "vehicle/vehdef.h"
#include "world/ai_run.h"
#include "world/path.h"
#include "world/world.h"

namespace kvz::mkdata {

namespace {

// Turns a table of four lessons into training files and reads them back. WriteTraining writes the
// help page, then takes the table row by row: a timed lesson first gets a course picture and a
// measured AI lap from MeasureLap, then its lesson file and text are saved. The lesson list comes
// last, once all rows have succeeded. The car runs must be opened before the first lap and closed
// after the last. CheckTraining reads the list and lesson files and compares them with the same
// table.
struct LessonSpec {
  const char* name;
  const char* title;
  uint8_t difficulty;
  uint8_t kind;
  uint8_t configuration;
  const char* car;
  const char* objective;
  const char* purpose;
  const char* tips;
};

// Row order matters: CheckTraining compares entry i of the saved list with row i here. The name
// serves as both file stem and list key.
const LessonSpec kLessons[] = {
    {"first_lap", "A first lap", kLessonEasy, kLessonTimed, 1, "DE VEV",
     "Drive one lap of the circuit within the time limit.",
     "Learn the way round the circuit and how the car answers the throttle, the brakes and the steering.",
     "Keep to the road: a clean lap is quicker than a wild one.\nBrake before a corner, not in it.\n"
     "Look where you want to go."},
    {"loose_surface", "On a loose surface", kLessonEasy, kLessonTimed, 2, "DE VEV",
     "Drive one lap of the rallycross course within the time limit.",
     "Gravel and dirt give less grip than tarmac: the car slides earlier and stops later.",
     "Brake earlier than on tarmac.\nSmooth steering keeps the car pointing where you want.\n"
     "Let the car settle before you accelerate out of a corner."},
    {"free_drive", "Free driving", kLessonEasy, kLessonFree, 1, "KORA GT",
     "Drive as long as you like. Press ESC when you have finished.",
     "A car with more power: feel how it behaves before you race it.",
     "There is no time limit.\nTry different lines through the corners."},
    {"first_race", "A first race", kLessonMedium, kLessonRace, 1, "DE VEV",
     "Race one lap against three drivers and finish in the first three.",
     "Racing means starting from the grid and driving among other cars.",
     "Wait for the green light before you move.\nDo not touch the other cars.\n"
     "Overtake where the road is wide."},
};

// The explanation: the title after "@", then the objective, the purpose and the tips, each page
// ending with a line that starts with a backslash.
std::string LessonText(const LessonSpec& l) {
  // Two backslash lines divide the text into three parts: title with objective, purpose, and tips.
  // The tips carry their own line breaks, so they may fill several lines.
  return std::string("@") + l.title + "\n" + l.objective + "\n\\\n" + l.purpose + "\n\\\n" + l.tips + "\n";
}

constexpr char kAgreement[] =
    "\\agreement\n"
    "Vantor is a driving simulation. The cars, tracks and drivers in it are made up.\n"
    "\n"
    "Driving on public roads is not like driving here: on the road keep to the law and\n"
    "drive with care for others.\n"
    "\n"
    "Take a break now and then. Stop playing if your eyes or hands get tired.\n"
    "\n"
    "Press \"agree\" to go on, or \"exit\" to leave the program.\n"
    "\\\n";

// The course seen from above: the driven path in white on dark ground, its start in red.
bool WriteCoursePicture(const World& w, const std::string& path, std::string* error) {
  const TrackPath* line = w.drivenPath;
  // A path of fewer than two nodes has no segment to draw.
  if (!line || line->nodeCount < 2) {
    if (error) *error = "no path for the course picture";
    return false;
  }
  constexpr int kSize = 256, kMargin = 20;
  // The bounds start inside out, so the first node replaces all four.
  float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
  for (int i = 0; i < line->nodeCount; ++i) {
    const float x = float(line->nodes[i].position.x) / 65536.0f, y = float(line->nodes[i].position.y) / 65536.0f;
    x0 = std::fmin(x0, x), x1 = std::fmax(x1, x), y0 = std::fmin(y0, y), y1 = std::fmax(y1, y);
  }
  // One scale for both axes keeps the course's proportions: an extent of 432 by 200 units gives
  // 216 / 432 = 0.5 pixels per unit. The floor of 1 prevents a division by zero when all nodes
  // coincide.
  const float scale = float(kSize - 2 * kMargin) / std::fmax(std::fmax(x1 - x0, y1 - y0), 1.0f);
  std::vector<uint8_t> px(size_t(kSize) * kSize * 4);
  for (size_t i = 0; i < px.size(); i += 4) px[i] = 28, px[i + 1] = 40, px[i + 2] = 30, px[i + 3] = 255;
  auto dot = [&](float x, float y, int r, uint8_t red, uint8_t green, uint8_t blue) {
    // Picture rows run downwards, so y is flipped: the lowest y lands on row 235 and larger values
    // move up from there.
    const int cx = kMargin + int((x - x0) * scale), cy = kSize - 1 - kMargin - int((y - y0) * scale);
    for (int dy = -r; dy <= r; ++dy)
      for (int dx = -r; dx <= r; ++dx) {
        const int px0 = cx + dx, py0 = cy + dy;
        if (px0 < 0 || py0 < 0 || px0 >= kSize || py0 >= kSize) continue;
        uint8_t* p = &px[(size_t(py0) * kSize + size_t(px0)) * 4];
        // The alpha byte keeps the 255 set by the background fill.
        p[0] = red, p[1] = green, p[2] = blue;
      }
  };
  // A closed path has one more segment, from the last node back to node 0, which the modulo below
  // provides; an open path must not be joined up.
  const int n = line->nodeCount, segments = line->IsClosed() ? n : n - 1;
  for (int i = 0; i < segments; ++i) {
    const PathNode &a = line->nodes[i], &b = line->nodes[(i + 1) % n];
    // Eight overlapping marks of 3 by 3 pixels stand in for a line. t stops at 7/8 because the
    // next segment begins on the shared node.
    for (int k = 0; k < 8; ++k) {
      const float t = float(k) / 8.0f;
      dot((float(a.position.x) + t * float(b.position.x - a.position.x)) / 65536.0f,
          (float(a.position.y) + t * float(b.position.y - a.position.y)) / 65536.0f, 1, 235, 235, 235);
    }
  }
  // Without a first checkpoint node the path's node 0 marks the start. It is drawn after the line
  // so that the white does not cover it.
  const PathNode& start = line->nodes[line->checkpointNode[0] >= 0 ? line->checkpointNode[0] : 0];
  dot(float(start.position.x) / 65536.0f, float(start.position.y) / 65536.0f, 4, 230, 40, 30);
  std::vector<uint8_t> jpeg;
  if (!platform::EncodeJpeg(px.data(), kSize, kSize, 90, &jpeg)) {
    if (error) *error = "could not encode " + path;
    return false;
  }
  return WriteFileAtomic(path, jpeg.data(), jpeg.size(), error);
}

bool LoadWorld(World& w, int config) {
  if (!w.Open("Dozezedov", "DO", 0, 0, config, 0, 0)) return false;
  // Loading is done in steps; any result other than working ends the loop, and only finished
  // counts as success.
  int r = kLoadWorking;
  while (r == kLoadWorking) r = w.LoadStep();
  return r == kLoadFinished;
}

// The strongest AI driver's flying lap in the car on the configuration, in hundredths; 0 when it
// could not drive one.
int32_t MeasureLap(int config, const char* carName, std::string* error) {
  World w;
  if (!LoadWorld(w, config)) {
    if (error) *error = "Dozezedov " + std::to_string(config) + " did not load";
    return 0;
  }
  // This path is relative, so the caller must already have entered the program folder. The picture
  // is written before the lap is driven and stays even if no lap results.
  if (!WriteCoursePicture(w, std::string(kTrainingFolder) + "/course" + std::to_string(config) + ".jpg", error))
    return 0;
  std::unique_ptr<Car> car = CreateCar(carName, SeatedChoice(), error);  // as a player drives it
  if (!car) return 0;
  std::vector<AiRunCar> run(1);
  // The run only borrows the car; the unique_ptr above keeps ownership and must outlive RunAiCars.
  run[0].car = car.get();
  RunAiCars(run, 4, 2, 300 * 100);
  if (run[0].bestLap <= 0 && error) *error = std::string("no AI lap in ") + carName;
  return run[0].bestLap;
}

bool WriteTraining(Context& ctx, std::string* error) {
  const std::string folder = ctx.Path(kTrainingFolder);
  if (!MakeFolders(folder, error)) return false;
  const std::string help = std::string("# Help pages\n") + kAgreement;
  if (!WriteFileAtomic(ctx.Path("data/language/help.txt"), help.data(), help.size(), error)) return false;
  InProgramFolder in(ctx);
  if (!in.entered) {
    if (error) *error = "cannot enter " + ctx.root;
    return false;
  }
  // From here on a failure clears ok and leaves the loop instead of returning, so that EndCarRuns
  // below is still reached.
  bool ok = BeginCarRuns(error);
  std::vector<LessonListEntry> entries;
  for (const LessonSpec& spec : kLessons) {
    if (!ok) break;
    Lesson l;
    l.kind = spec.kind;
    l.configuration = spec.configuration;
    CopyText(l.car, spec.car, sizeof l.car);
    CopyText(l.track, "Dozezedov", sizeof l.track);
    // The timed courses show their map; the course of configuration 1 is drawn with the first lesson.
    if (spec.kind == kLessonTimed) std::snprintf(l.picture, sizeof l.picture, "course%d", spec.configuration);
    if (spec.kind == kLessonTimed) {
      // From a standing start: the AI's flying lap plus five seconds, then room for a learner.
      const int32_t lap = MeasureLap(spec.configuration, spec.car, error);
      // MeasureLap has already set the error text.
      if (lap <= 0) {
        ok = false;
        break;
      }
      // Hundredths become thousandths here. A lap of 60.00 s is 6000, so PRO is (6000 + 500) * 10
      // = 65000, quick is a fifth more at 78000, and OK is double at 130000.
      const int32_t pro = (lap + 500) * 10;
      l.proTime = pro;
      l.quickTime = pro + pro / 5;
      l.okTime = pro * 2;
      std::printf("training: %s, AI lap %.2f s, PRO %.2f s, OK %.2f s\n", spec.name, double(lap) / 100.0,
                  double(l.proTime) / 1000.0, double(l.okTime) / 1000.0);
    }
    const std::string base = folder + "/" + spec.name;
    if (!SaveLessonFile(base + ".lsn", l)) {
      ok = false;
      if (error) *error = "could not write " + base + ".lsn";
      break;
    }
    const std::string text = LessonText(spec);
    if (!WriteFileAtomic(base + ".txt", text.data(), text.size(), error)) {
      ok = false;
      break;
    }
    // An entry is added only after both of the lesson's files are written. It holds no title, as
    // that comes from the text.
    LessonListEntry e;
    CopyText(e.name, spec.name, sizeof e.name);
    e.difficulty = spec.difficulty;
    entries.push_back(e);
  }
  if (ok && !SaveLessonList(ctx.Path(kLessonListFile), entries.data(), int(entries.size()))) {
    ok = false;
    if (error) *error = "could not write the lesson list";
  }
  EndCarRuns();
  return ok;
}

// The list and every lesson read back through the program's readers, titles from the texts.
bool CheckTraining(Context& ctx, std::string* error) {
  InProgramFolder in(ctx);
  if (!in.entered) return false;
  bool ok = true;
  LessonList list;
  ReadLessonList(&list);
  // The count must match before the loop, which uses the list position as an index into kLessons;
  // a longer list would run past the table.
  if (list.count != int(sizeof kLessons / sizeof kLessons[0])) {
    ok = false;
    if (error) *error = "lesson list does not read back";
  }
  for (int i = 0; i < list.count && ok; ++i) {
    Lesson l;
    const LessonSpec& spec = kLessons[i];
    // The kind is looked at only if the file was read. The title must match exactly, so one cut
    // short fails too; times, car and picture are not compared.
    if (!ReadLessonFile(&l, list.entries[size_t(i)].name, nullptr) || l.kind != spec.kind ||
        std::string(list.entries[size_t(i)].title) != spec.title) {
      ok = false;
      if (error) *error = std::string(spec.name) + " does not read back";
    }
  }
  return ok;
}

}  // namespace

// The laps need the generated track and cars, so those must exist before this family runs; the
// vehicles family registers with 140, this one with 180.
KVZ_MKDATA_FAMILY("training", 180, WriteTraining, CheckTraining);

}  // namespace kvz::mkdata
