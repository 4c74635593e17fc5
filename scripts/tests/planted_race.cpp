// A counter written from two threads without synchronisation. Built only in the
// thread-sanitizer configuration, where the checker must report it and fail the
// program: shows that the run really catches races.
#include <cstdio>
#include <thread>

namespace {
long _counter = 0;  // deliberately unguarded

void bump() {
    for (int i = 0; i < 100000; ++i) ++_counter;
}
}  // namespace

int main() {
    std::thread a(bump);
    std::thread b(bump);
    a.join();
    b.join();
    std::printf("counter %ld\n", _counter);
    return 0;
}
