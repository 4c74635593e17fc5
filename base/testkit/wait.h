#pragma once
// Waiting on a condition with a deadline, the one way tests wait for another thread
// or process.

#include <functional>

namespace testkit {

// Polls cond until it holds or ms have passed; the result of the last poll. Between
// polls it runs idle, or sleeps a millisecond when there is none (a Qt test passes a
// step of the event loop, so that queued signals arrive while it waits).
bool waitUntil(const std::function<bool()>& cond, int ms = 5000,
               const std::function<void()>& idle = nullptr);

}  // namespace testkit
