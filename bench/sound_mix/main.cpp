// Car sound mix bench: 32 generated cars driving on the flat ground plane, each step copied for the
// sound and one 441-frame block mixed, as the world step's pump does. Prints the mix time per second
// of audio (the share of the audio thread's real-time budget it would take) and a hash of the blocks.
// Release build on a shared machine, 32 "KORA GT TURBO", 20 s: 12.8 ms of mixing per second of audio
// (1.3 % of real time), 128 us per block; the audio thread itself only copies the ring.
//
//   sound_mix --data DIR [--car NAME] [SECONDS]     DIR holds data/ from kvz-mkdata
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/dmath.h"
#include "devices/car_sound.h"
#include "devices/response_tables.h"
#include "devices/sound.h"
#include "render/car_models.h"
#include "vehicle/car_sound_input.h"
#include "vehicle/drive_rig.h"
#include "vehicle/vehdef.h"

namespace {

using kvz::Car;

int Usage() {
  std::fprintf(stderr, "usage: sound_mix --data DIR [--car NAME] [SECONDS]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  kvz::BuildTrigTables();
  kvz::BuildResponseTables();
  std::string dataDir, carName = "KORA GT TURBO";
  double seconds = 20.0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--data" && i + 1 < argc) dataDir = argv[++i];
    else if (a == "--car" && i + 1 < argc) carName = argv[++i];
    else if (a[0] != '-') seconds = std::atof(a.c_str());
    else return Usage();
  }
  if (dataDir.empty() || !(seconds > 0.0 && seconds <= 3600.0)) return Usage();
  if (chdir(dataDir.c_str()) != 0) {
    std::fprintf(stderr, "sound_mix: cannot enter %s\n", dataDir.c_str());
    return 1;
  }
  for (int i = 0; i < kvz::kCarModelCount; ++i)
    kvz::LoadCarBodyModel(i, std::string("data/veh/") + kvz::kCarModelCodes[i] + ".vob");
  kvz::LoadSamples();
  kvz::g_sound.carGain = kvz::VolumeGain(15.0f);

  std::vector<std::unique_ptr<Car>> owned;
  std::vector<Car*> cars;
  for (int i = 0; i < kvz::kMaxSoundCars; ++i) {
    std::string why;
    kvz::VehicleChoice choice;
    auto car = kvz::CreateCar(carName.c_str(), choice, &why);
    if (!car) {
      std::fprintf(stderr, "sound_mix: %s: %s\n", carName.c_str(), why.c_str());
      return 1;
    }
    // Eight lanes of four, 12 m apart: the listener in the first car hears the nearest five.
    kvz::PlaceRigCar(*car, float(i % 8) * 12.0f, float(i / 8) * 12.0f, 0.0f, 8 | 0x200, 50.0f);
    cars.push_back(car.get());
    owned.push_back(std::move(car));
  }
  kvz::DriveRig rig(cars);
  kvz::InitEngineSoundVoices();
  kvz::ResetSoundListener();
  kvz::InitEngineSoundVoices();
  kvz::g_soundListener.orientation[0] = kvz::g_soundListener.orientation[4] = kvz::g_soundListener.orientation[8] = 65536;
  kvz::g_soundListener.viewCar = 0;
  kvz::g_soundListener.inCar = 1;
  kvz::g_soundListener.mode = 0;
  kvz::g_soundListener.valid = 1;

  const int steps = int(seconds * 100.0);
  double mixSeconds = 0.0;
  uint64_t hash = 0xCBF29CE484222325ull;
  int peak = 0, clipped = 0;
  int16_t block[2 * kvz::kBlockFrames];
  for (int s = 0; s < steps; ++s) {
    for (size_t i = 0; i < cars.size(); ++i) {
      kvz::DriveInput in;
      in.throttle = (s / 300 + int(i)) % 3 == 2 ? 0.2f : 1.0f;  // lifts now and then: off-power sounds
      in.steer = (i % 2) ? 0.15f : -0.1f;
      kvz::SetControls(*cars[i], in);
    }
    rig.Step();
    kvz::CarSoundInput input;
    for (size_t i = 0; i < cars.size(); ++i) {
      kvz::FillCarSoundInput(*cars[i], &input);
      kvz::SetCarSoundInput(int(i), input);
    }
    const Car& view = *cars[0];
    kvz::g_soundListener.position[0] = view.position.x;
    kvz::g_soundListener.position[1] = view.position.y;
    kvz::g_soundListener.position[2] = view.position.z;
    kvz::g_soundListener.velocity[0] = view.velocity.x;
    kvz::g_soundListener.velocity[1] = view.velocity.y;
    kvz::g_soundListener.velocity[2] = view.velocity.z;
    const auto t0 = std::chrono::steady_clock::now();
    kvz::MixCarSounds(block);
    mixSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    clipped += kvz::g_mixClipped;
    for (int16_t v : block) {
      hash = (hash ^ uint16_t(v)) * 1099511628211ull;
      peak = std::max(peak, std::abs(int(v)));
    }
  }
  std::printf("cars: %d (%s), audio: %.1f s, blocks: %d\n", int(cars.size()), carName.c_str(), seconds, steps);
  std::printf("mix: %.3f ms per second of audio (%.3f %% of real time), %.1f us per block\n",
              mixSeconds * 1000.0 / seconds, mixSeconds * 100.0 / seconds, mixSeconds * 1e6 / double(steps));
  std::printf("voices in the last block: %d, gain factor %.3f, peak %d, clipped blocks %d\n", kvz::g_activeVoices,
              double(kvz::g_voiceGainFactor), peak, clipped);
  std::printf("hash: %016" PRIx64 "\n", hash);
  return 0;
}
