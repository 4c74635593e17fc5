#pragma once
// What the connection-library tests share: the test kit's trace capture, deadline
// wait, refused port and fake controller, and (in testutil.cpp) the one place that
// points every network path at loopback for the whole test program.

#include "base/testkit/fakecontroller.h"
#include "base/testkit/loopback.h"
#include "base/testkit/tracecapture.h"
#include "base/testkit/wait.h"

using testkit::FakeController;
using testkit::FakeDiscoveryResponder;
using testkit::refusedPort;
using testkit::TraceCapture;
using testkit::waitUntil;
