// The transports built into the library besides TCP. Each one adds one
// setTransportHooks line here; the device search calls them by presence flag.
#include "connector.h"

void registerTransports() {}
