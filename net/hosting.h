#pragma once
// Opening this computer as a host, as the start-host screen does it: the listening and UDP sockets,
// the session with this computer as its host, and for a host listed on the master server ("Conn To
// Master " 1 or 2) its registration, followed frame by frame until it is settled.
namespace kvz {

struct Screen;

// 1 when the sockets are open (and the registration, when asked for, is under way).
int StartHosting(Screen* screen);
// While registering: 0 still waiting, 1 the host is open, -1 it failed (shown, the network closed).
int UpdateHostStart(Screen* screen);

}  // namespace kvz
