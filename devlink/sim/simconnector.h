#pragma once
// `SimConnector` puts the built-in simulated controller into the device list: a
// device with interface type 128 and the address "SIMULATOR" whose telegrams go to
// the process-wide simulator (simquarn.h) and whose answers come back from its
// reply queue. One thread may send while another receives.

#include <vector>

#include "devlink/detail/connector.h"

class SimConnector : public Connector {
public:
    SimConnector();
    ~SimConnector() override;

    // Appends one simulator device whose hardware type and ID are already cached,
    // so identifying it sends no telegram. Returns 0.
    static int presence(std::vector<Connector*>& list);

    int connect() override;
    int disconnect() override;
    // Delivers one whole telegram per call (*count on entry is not looked at): 0,
    // or 1 when none came within 100 ms.
    // REQUIRES: buffer holds QZC_TRANSFER_SIZE bytes.
    int recv(void* buffer, int* count) override;
    // Hands a SET or GET to the simulator and returns once its answers are queued;
    // other operations vanish. Always 0.
    int send(int length, const void* data) override;
    int startSync() override;
    const char* getAddress() const override;
};

// The simulator's entry for the transport hook slot.
TransportHooks simTransportHooks();
