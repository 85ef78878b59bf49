#pragma once
// Engine files: the design values of an Engine and its sound part (eight waves, 29 settings) in a
// tagged data file "KVZENG" version 251. Formats 0..14 are read; format 14 is written. The same
// header is embedded in vehicle definitions, which read it header-only.
#include <string>

namespace kvz {

struct Engine;
class DataFile;

constexpr const char* kEngineMagic = "KVZENG";
constexpr int kEngineFileVersion = 251;
constexpr int kEngineFormat = 14;

// "data/engine/<name>.eng" for a plain engine name; empty for a name that is not a plain file name.
std::string EngineFilePath(const std::string& name);

// waveMode: non-zero keeps the waves in the sound target, 0 reads past them. A null sound target
// reads past the sound part.
// Returns 0 when the file cannot be opened or read (a message says why), else 1.
int LoadEngine(Engine* header, const std::string& path, int waveMode, Engine* sound);
int ReadEngine(Engine* header, DataFile& file, int waveMode, Engine* sound, bool headerOnly);
int ReadEngineSound(Engine* sound, DataFile& file, int waveMode, int format);

// Returns 1 when the whole file was written and renamed into place, else 0 (the old file stays).
int SaveEngine(Engine& engine, const std::string& path);
void WriteEngine(Engine& engine, DataFile& file);
void WriteEngineHeader(const Engine& engine, DataFile& file);
void WriteEngineSound(Engine& engine, DataFile& file);

}  // namespace kvz
