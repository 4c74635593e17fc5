// The transports built into the library besides TCP. Each one adds one
// setTransportHooks line here; the device search calls them by presence flag.
#include "devlink/detail/connector.h"
#include "devlink/sim/simconnector.h"
#include "devlink/usb/cyp3connector.h"
#include "devlink/usb/cypconnector.h"
#include "devlink/usb/usb3connector.h"
#include "devlink/usb/usbconnector.h"

void registerTransports() {
    setTransportHooks(TransportSlot::Libusb, UsbConnector::hooks());
    setTransportHooks(TransportSlot::DriverInterface, CypConnector::hooks());
    setTransportHooks(TransportSlot::Fx3, Cyp3Connector::hooks());
    setTransportHooks(TransportSlot::Ft60x, Usb3Connector::hooks());
    setTransportHooks(TransportSlot::Simulator, simTransportHooks());
}
