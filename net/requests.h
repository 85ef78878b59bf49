#pragma once
// What the host's and the guests' requests share (SendCommandToHost and SendCommandToAll are declared
// with the race's services in race/race_services.h).
namespace kvz {

// Race entrants driven from the computer of connection number n.
int CountEntrantsOfConnection(int n);
// Every Player's track-loaded flag cleared (a track change begins).
void ClearTrackLoadedFlags();

// The local driver asks to enter the grid with a car (the host queues the driver and the car choice;
// a guest sends command 3 and its car choice once the host has granted it). False when refused here.
bool SendJoinRequest(const char* carName);
// A local AI driver of the AI name table (index) asks to enter the grid with a car.
bool SendAIJoinRequest(int nameIndex, const char* carName);
// The selected car becomes the default one when the session does not allow it; false when none is
// allowed at all.
bool CheckSelectedCarAllowed();
// Every guest has told the host it loaded the track.
bool AllGuestsReady();
// A guest's goodbye to the host (command 25).
void SendByeToHost();

}  // namespace kvz
