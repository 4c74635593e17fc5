#pragma once
// Helpers of the flashing program's tests: a deadline wait that keeps the
// event loop running, a trace sink captured in a file, and the two kinds of
// controller the tests talk to (the built-in simulator and a fake on loopback).

#include <functional>
#include <string>

class Controller;
class FakeController;
class QObject;

// Runs the event loop until cond holds or ms have passed; the last result.
bool waitFor(const std::function<bool()>& cond, int ms = 5000);

// Binds the trace log to a temporary file for the lifetime of the object.
class TraceFile {
public:
    explicit TraceFile(int flags);
    ~TraceFile();
    std::string text() const;

private:
    std::string _path;
};

// A new simulated controller in the device list, not yet connected.
Controller* simulatedController(QObject* parent);
// A new controller in the device list that reaches fake on 127.0.0.1.
Controller* fakeLinkedController(FakeController& fake, QObject* parent);
