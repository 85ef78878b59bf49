#pragma once
// The session's side of the car sound: the mix never reads a car, so the session copies what it needs.
namespace kvz {

struct RaceState;
struct SessionListener;

// Every physics step, before the world step pumps the mix: each entrant's car copied for its voice;
// slots without a car fall silent.
void FeedCarSounds(const RaceState* rs);
// Every frame: the mix hears from where the session's listener stands.
void PublishSoundListener(const SessionListener& listener, const RaceState* rs, int viewMode, int editing);

}  // namespace kvz
