#pragma once
// The per-word loops of the adapters that pick, split and interleave words of
// a stream, in the same wide and baseline forms as the filter loops.
#include <cstddef>
#include <cstdint>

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

// The 48-bit two's complement values of word pairs (bits 0..23 of the low
// word x[2i], then bits 0..23 of the high word x[2i + 1]), each with its low
// `drop` bits (0..47) dropped toward zero, at out[i]. Bit i % 64 of
// small[i / 64] tells whether |value| <= 1048575 (the other bits of the last
// mask word are clear). Returns whether every result stays within
// +-1073741823; where one does not, its out word is left undefined.
PLOTDECK_EXPORT bool raxiPairs(int* out, const int* x, size_t pairs, int drop, uint64_t* small);
// The same values with no bits dropped: out[i] is the low 32 bits of the
// value of pair i, for every pair. Returns whether every value stays within
// +-1073741823.
PLOTDECK_EXPORT bool raxiWords(int* out, const int* x, size_t pairs);
// The count of small values in a row after the pairs of a small mask as
// raxiPairs gives it, from `run` on; a pair that is not small restarts it and
// it stops at eleven. Sets *eleven where a small value took it to eleven;
// with eleven null only the count is wanted.
PLOTDECK_EXPORT int smallRunAfter(const uint64_t* small, size_t pairs, int run, bool* eleven);

}  // namespace filterloops
