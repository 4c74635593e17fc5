#pragma once
// The per-word loops of the adapters that pick, split and interleave words of
// a stream, in the same wide and baseline forms as the filter loops.
#include <cstddef>

#include "display/plotdeck_export.h"

namespace filterloops {

// The words of 64-bit pairs: for each word with bit 31 set that follows one
// without (previous is the word before x[0], updated to x[n - 1]), the low
// word's bits 0..30 with bit 0 of the high word as bit 31 (msw false), or the
// high word's bits 1..30 (msw true), packed at the start of out. out holds n + 8 words.
// Returns the count of words written.
PLOTDECK_EXPORT size_t pairWords(int* out, const int* x, size_t n, unsigned* previous, bool msw);
// Each of the pairs (lo, hi) of x gives three values: the sign-extended bits
// 0..15 of lo, bits 16..27 of lo below bits 0..3 of hi (16 bits, sign-
// extended), and bits 4..27 of hi (24 bits, sign-extended).
PLOTDECK_EXPORT void threeInOne(int* out, const int* x, size_t pairs);
// out[2j + k] = (a, b)[k][j] and out[3j + k] = (a, b, c)[k][j]; out overlaps
// no input.
PLOTDECK_EXPORT void interleave2(int* out, const int* a, const int* b, size_t n);
PLOTDECK_EXPORT void interleave3(int* out, const int* a, const int* b, const int* c, size_t n);

}  // namespace filterloops
