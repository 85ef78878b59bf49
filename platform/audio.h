#pragma once
// Sound output: one device at 44,100 Hz, 16-bit stereo, filled on SDL's audio thread by summing the
// buffers that play. A buffer holds stereo frames; the main thread writes them, the audio thread only
// reads (and, for a stream buffer, clears what it has played). No call here waits for the audio
// thread except creating and releasing a buffer, which hold the device lock for a moment.
#include <cstdint>
#include <string>

namespace kvz::platform {

constexpr int kAudioRate = 44100;

// Opens the default output device; false with the reason when there is none.
bool OpenAudioDevice(std::string* error);
// Stops the device and releases every buffer.
void CloseAudioDevice();
bool AudioDeviceOpen();
// Frames the device has rendered since it opened.
uint64_t AudioFramesRendered();
// Holds the device still (its cursors stop) or lets it run again.
void PauseAudioDevice(bool paused);

struct AudioBuffer;

// A buffer of frames played at rate (44,100, 22,050 or 11,025 Hz). A stream buffer clears every frame
// once played, so a writer that falls behind leaves silence instead of a repeat. Null when the device
// is closed, the size is not positive or every slot is taken.
AudioBuffer* CreateAudioBuffer(int frames, int rate, bool stream);
void ReleaseAudioBuffer(AudioBuffer* buffer);
int AudioBufferFrames(const AudioBuffer* buffer);
int AudioBufferRate(const AudioBuffer* buffer);
// Copies count stereo frames from frame on (wrapping) as they stand.
void ReadAudioFrames(const AudioBuffer* buffer, int frame, int16_t* stereo, int count);
// Writes count stereo frames (left, right, ...) from frame on, wrapping at the end.
void WriteAudioFrames(AudioBuffer* buffer, int frame, const int16_t* stereo, int count);
void ClearAudioBuffer(AudioBuffer* buffer);
// Plays from the current position; a buffer that is not looping stops at its end and rewinds.
void PlayAudioBuffer(AudioBuffer* buffer, bool looping);
void StopAudioBuffer(AudioBuffer* buffer);
bool AudioBufferPlaying(const AudioBuffer* buffer);
void SetAudioPosition(AudioBuffer* buffer, int frame);
// play: the frame the device takes next. write: the first frame a writer may change without racing
// the device (play plus what one device period takes).
void GetAudioCursors(const AudioBuffer* buffer, int* play, int* write);

}  // namespace kvz::platform
