#pragma once
// The per-sample loops of the filters that touch every word of a stream. Each
// runs in a wide-vector form on processors that have one (chosen once by a
// processor check) and in the baseline form elsewhere; both give the same
// results, bit for bit (no fused multiply-add).
#include <cstddef>

#include "display/plotdeck_export.h"

namespace filterloops {

// a[i] = w * in[i] + keep * a[i]; out[i] = nearest(a[i]). in may be out.
PLOTDECK_EXPORT void blendRound(const int* in, int* out, double* a, size_t n, double w,
                                double keep);
// The lowest of n values; INT_MAX for none.
PLOTDECK_EXPORT int lowest(const int* v, size_t n);
// sum[i] += v[i].
PLOTDECK_EXPORT void accumulate(double* sum, const int* v, size_t n);
// out[i] = nearest(sum[i] / count).
PLOTDECK_EXPORT void divideRound(int* out, const double* sum, size_t n, double count);

// out[i] = nearest(clamp((x[i] - x[i - 1]) * scale)) for i = 1 .. n-1, the
// rounding saturated at the int range.
PLOTDECK_EXPORT void differences(int* out, const int* x, size_t n, double scale);

// out[i] = clamp(x[i] - ref[i]) truncated; ref holds whole numbers within 2^53.
PLOTDECK_EXPORT void subtract(int* out, const int* x, const double* ref, size_t n);
// out[i] = clamp(x[i] - ref[i]).
PLOTDECK_EXPORT void subtractSaturate(int* out, const int* x, const int* ref, size_t n);
// w[i] = x[i] - offset.
PLOTDECK_EXPORT void offsetCopy(double* w, const int* x, size_t n, double offset);
// out[i] = clamp((w[i] + shift) * k) truncated toward zero; w, shift, k finite.
PLOTDECK_EXPORT void scaleTrunc(int* out, const double* w, size_t n, double shift, double k);
// out[i] = clamp(x[i] - offset).
PLOTDECK_EXPORT void offsetSaturate(int* out, const int* x, size_t n, int offset);
// The parameters of offsetScaleTrunc with its form chosen: the check for the
// whole-number form costs a division, which a filter that keeps its
// parameters over many blocks pays only where they change.
struct OffsetScale {
    int offset = 0;
    double shift = 0, k = 0;
    // The whole-number form: (x - c) * kWhole, saturated below lo and above hi.
    bool whole = false;
    int c = 0, kWhole = 0, lo = 0, hi = 0;
};
PLOTDECK_EXPORT OffsetScale offsetScaleOf(int offset, double shift, double k);
// out[i] = clamp((x[i] - offset + shift) * k) truncated, as scaleTrunc takes
// w[i] = x[i] - offset, without the double w; with lo, also the lowest and
// highest x in *lo, *hi (n >= 1). It may write out twice: out and x apart.
PLOTDECK_EXPORT void offsetScaleTrunc(int* out, const int* x, size_t n, const OffsetScale& s,
                                      int* lo = nullptr, int* hi = nullptr);
// The lowest and the highest of n >= 1 values.
PLOTDECK_EXPORT void extremes(const int* v, size_t n, int* lo, int* hi);

// out[i] = x[n - 1 - i].
PLOTDECK_EXPORT void reverseCopy(int* out, const int* x, size_t n);

}  // namespace filterloops
