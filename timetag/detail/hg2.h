#pragma once
// The delay index of heralded g2: a detector event delta time units after its
// herald, with bin width w, lies in bin trunc(y) + 1 for y = delta / w - 0.5 > 0,
// else trunc(y). Far beyond any window the result saturates at INT_MAX / INT_MIN.

#include <cstdint>

int hg2DelayIndex(int64_t delta, int width);
