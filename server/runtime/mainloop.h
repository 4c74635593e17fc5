#pragma once
// The main loop: what the server's main thread does between start-up and teardown.
// Each round it checks that the essential threads still run, ticks the server
// modules (or, for products without modules, produces the soft data channels),
// sleeps, applies the --autoquit rule, carries out a pending stop or restart and
// lets the controller queue count the time of the telegram in flight.
//
// Threads: the main thread only. Module ticks and data forwarding run without the
// processing mutex; the soft channels hold it while they read the client image.

#include <atomic>
#include <cstdint>
#include <vector>

class ServerRun;

class MainLoop {
public:
    static constexpr int DEFAULT_ROUND_MS = 1000;
    static constexpr int MODULE_ROUND_MS = 100;
    static constexpr int AUTOQUIT_MS = 500;

    // REQUIRES: the run's images, queues, dispatcher and metadata manager exist.
    explicit MainLoop(ServerRun* run);

    // Rounds until the client-interface, controller or client-receive thread ends.
    void run();

    // One round's soft data channels: asks the controller for values not yet read,
    // makes new metadata when the period changed and hands one data telegram per
    // entry to the dispatcher. Returns the round length to use.
    int softChannels();
    // The --autoquit rule for a round of roundMs; true when the server should stop:
    // at once when its last client has gone, after 500 ms when one is missing.
    bool autoQuitDue(int roundMs);

    int roundMs() const { return _roundMs; }

private:
    ServerRun* _run;
    int _roundMs = DEFAULT_ROUND_MS;
    std::vector<uint16_t> _tags;  // the soft channels' tag, one per entry
    int _previousClients = 0;
    bool _hadClients = false;  // a client has been connected in this run
    int _shortCountMs = 0;

    // Counts the soft-channel rounds of the whole process; a restart keeps it.
    static std::atomic<int32_t> _sequence;
};
