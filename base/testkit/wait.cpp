/*
 * Polls a condition against a steady clock, which changes to the system time don't disturb.
 */
#include "base/testkit/wait.h"

#include <chrono>
#include <thread>

namespace testkit {

bool waitUntil(const std::function<bool()>& cond, int ms, const std::function<void()>& idle) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        // One last poll, since cond may have come true after the loop's test.
        if (std::chrono::steady_clock::now() > end) return cond();
        if (idle) {
            idle();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return true;
}

}  // namespace testkit
