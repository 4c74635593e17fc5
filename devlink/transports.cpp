// The transports built into the library besides TCP. Each one adds one
// setTransportHooks line here; the device search calls them by presence flag.
#include "connector.h"
#include "simconnector.h"
#include "usbconnector.h"

void registerTransports() {
    setTransportHooks(TransportSlot::Libusb, UsbConnector::hooks());
    setTransportHooks(TransportSlot::Simulator, simTransportHooks());
}
