#pragma once
// Helpers of the time-tagger library tests: a time tagger played by the fake
// controller on 127.0.0.1, which the library's device search finds through its
// fixed TCP address.

#include <cstdint>
#include <vector>

#include "base/testkit/fakecontroller.h"

struct SetRecord {
    int32_t address;
    int32_t index;
    int32_t value;
    bool operator==(const SetRecord& o) const {
        return address == o.address && index == o.index && value == o.value;
    }
};

// The connection library's simulator as a time tagger of productType, which the
// library's searches include while the object lives.
class SimTimeTagger {
public:
    explicit SimTimeTagger(int32_t productType);
    ~SimTimeTagger();  // shuts the library down
};

class FakeTimeTagger {
public:
    // Answers the identity with productType and 2144 with modules; every later
    // search of the library finds this controller (and only it).
    explicit FakeTimeTagger(int32_t productType = 0x6A00, int32_t modules = 15);
    // Shuts the library down and restores its search.
    ~FakeTimeTagger();

    // The SETs received so far, in order, without the controller's own 413.
    std::vector<SetRecord> sets();
    // Waits until the library has closed n connections (each close ends with SET 413).
    bool waitForCloses(int n);
    // Pushes a TELL whose length field is 16 + dataBytes.
    bool sendTell(int32_t address, int32_t index, int dataBytes);

    testkit::FakeController fake;
};
