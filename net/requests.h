#pragma once
// What the host's and the guests' requests share (SendCommandToHost and SendCommandToAll are declared
// with the race's services in race/race_services.h).
namespace kvz {

// Race entrants driven from the computer of connection number n.
int CountEntrantsOfConnection(int n);
// Every Player's track-loaded flag cleared (a track change begins).
void ClearTrackLoadedFlags();

}  // namespace kvz
