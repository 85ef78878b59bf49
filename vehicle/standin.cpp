// Least of the car's reset to the track until the respawn at a path node lands: the request is not
// taken, so the car drives on as it is.
#include "vehicle/repair.h"

namespace kvz {
void RequestCarReset(Car&) {}
}  // namespace kvz
