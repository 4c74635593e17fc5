#pragma once
// Ports on 127.0.0.1 for tests: every socket a test opens stays on this machine.

namespace testkit {

// A port on 127.0.0.1 that nobody listened on a moment ago.
int freePort();

// A port on 127.0.0.1 that is bound for the whole process but never listens, so every
// connection to it is refused.
unsigned short refusedPort();

}  // namespace testkit
