#pragma once
// Helpers of the flashing program's tests: a deadline wait that keeps the
// event loop running, and the two kinds of controller the tests talk to (the
// built-in simulator and the test kit's fake on loopback).

#include <functional>

class Controller;
class QObject;
namespace testkit {
class FakeController;
}

// Runs the event loop until cond holds or ms have passed; the last result.
bool waitFor(const std::function<bool()>& cond, int ms = 5000);

// A new simulated controller in the device list, not yet connected.
Controller* simulatedController(QObject* parent);
// A new controller in the device list that reaches fake on 127.0.0.1.
Controller* fakeLinkedController(testkit::FakeController& fake, QObject* parent);
