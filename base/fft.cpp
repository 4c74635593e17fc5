#include "base/fft.h"

#include <cpuid.h>
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/detail/simd4.h"

namespace {

// One pass of the self-sorting (Stockham) transform from x to y: the sequences of
// length 2m at stride s become sequences of length m at stride 2s. Twiddles
// e^(-i pi p / m) sit at tr[m + p], ti[m + p]. No pass needs a bit reversal and
// every inner loop runs over neighbouring values, so each vectorises.
// The CPU is asked once, at first use. The loops below are built for AVX2 and
// for any x86-64 from one always-inlined body, and the block passes also for
// AVX-512 (see runStep); choosing at the call instead of through ifunc
// resolvers lets the program load under every sanitizer (whose runtime is not
// up yet when the loader runs resolvers) and link statically.
bool haveAvx2() {
    static const bool have = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
    return have;
}

// AVX-512 runs only where the processor has it and the system saves the
// registers it adds (the mask registers and all 512 bits of 32 vector
// registers) when it switches threads.
bool haveAvx512() {
    static const bool have = [] {
        __builtin_cpu_init();
        if (!__builtin_cpu_supports("avx512f")) return false;
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE)) return false;
        unsigned lo = 0, hi = 0;
        __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        const unsigned state = 0xE6;  // SSE, AVX, the masks and the upper vector registers
        return (lo & state) == state;
    }();
    return have;
}

std::atomic<int> chosenPath{-1};  // -1: the widest this processor runs

FftPath widestPath() {
    return haveAvx512() ? FftAvx512 : haveAvx2() ? FftAvx2 : FftPlain;
}

FftPath currentPath() {
    const int chosen = chosenPath.load(std::memory_order_relaxed);
    return chosen < 0 ? widestPath() : static_cast<FftPath>(chosen);
}

// Every form but the plain one takes the AVX2 loops outside the block passes.
bool useAvx2() {
    return currentPath() != FftPlain;
}

CPU_BODY void stockhamPassBody(int m, int s, const double* __restrict xr,
                               const double* __restrict xi, double* __restrict yr,
                               double* __restrict yi, const double* __restrict tr,
                               const double* __restrict ti) {
    tr += m;
    ti += m;
    if (s >= 4) {
        for (int p = 0; p < m; ++p) {
            const double wr = tr[p], wi = ti[p];
            const v4 vwr = {wr, wr, wr, wr}, vwi = {wi, wi, wi, wi};
            const double* ar = xr + s * p;
            const double* ai = xi + s * p;
            const double* br = xr + s * (p + m);
            const double* bi = xi + s * (p + m);
            double* sr = yr + 2 * s * p;
            double* si = yi + 2 * s * p;
            double* dr = sr + s;
            double* di = si + s;
            for (int q = 0; q < s; q += 4) {
                const v4 a_r = LOAD4(ar + q), a_i = LOAD4(ai + q);
                const v4 b_r = LOAD4(br + q), b_i = LOAD4(bi + q);
                STORE4(sr + q, a_r + b_r);
                STORE4(si + q, a_i + b_i);
                const v4 d_r = a_r - b_r, d_i = a_i - b_i;
                STORE4(dr + q, d_r * vwr - d_i * vwi);
                STORE4(di + q, d_r * vwi + d_i * vwr);
            }
        }
    } else if (s == 1 && m >= 4) {
        for (int p = 0; p < m; p += 4) {
            const v4 a_r = LOAD4(xr + p), a_i = LOAD4(xi + p);
            const v4 b_r = LOAD4(xr + p + m), b_i = LOAD4(xi + p + m);
            const v4 wr = LOAD4(tr + p), wi = LOAD4(ti + p);
            const v4 s_r = a_r + b_r, s_i = a_i + b_i;
            const v4 d_r = a_r - b_r, d_i = a_i - b_i;
            const v4 e_r = d_r * wr - d_i * wi, e_i = d_r * wi + d_i * wr;
            STORE4(yr + 2 * p, SHUF4(s_r, e_r, 0, 4, 1, 5));
            STORE4(yr + 2 * p + 4, SHUF4(s_r, e_r, 2, 6, 3, 7));
            STORE4(yi + 2 * p, SHUF4(s_i, e_i, 0, 4, 1, 5));
            STORE4(yi + 2 * p + 4, SHUF4(s_i, e_i, 2, 6, 3, 7));
        }
    } else if (s == 2 && m >= 2) {
        for (int p = 0; p < m; p += 2) {
            const v4 a_r = LOAD4(xr + 2 * p), a_i = LOAD4(xi + 2 * p);
            const v4 b_r = LOAD4(xr + 2 * (p + m)), b_i = LOAD4(xi + 2 * (p + m));
            const v4 wr = {tr[p], tr[p], tr[p + 1], tr[p + 1]};
            const v4 wi = {ti[p], ti[p], ti[p + 1], ti[p + 1]};
            const v4 s_r = a_r + b_r, s_i = a_i + b_i;
            const v4 d_r = a_r - b_r, d_i = a_i - b_i;
            const v4 e_r = d_r * wr - d_i * wi, e_i = d_r * wi + d_i * wr;
            STORE4(yr + 4 * p, SHUF4(s_r, e_r, 0, 1, 4, 5));
            STORE4(yr + 4 * p + 4, SHUF4(s_r, e_r, 2, 3, 6, 7));
            STORE4(yi + 4 * p, SHUF4(s_i, e_i, 0, 1, 4, 5));
            STORE4(yi + 4 * p + 4, SHUF4(s_i, e_i, 2, 3, 6, 7));
        }
    } else {
        for (int p = 0; p < m; ++p) {
            const double wr = tr[p], wi = ti[p];
            for (int q = 0; q < s; ++q) {
                const double a_r = xr[q + s * p], a_i = xi[q + s * p];
                const double b_r = xr[q + s * (p + m)], b_i = xi[q + s * (p + m)];
                yr[q + 2 * s * p] = a_r + b_r;
                yi[q + 2 * s * p] = a_i + b_i;
                const double d_r = a_r - b_r, d_i = a_i - b_i;
                yr[q + 2 * s * p + s] = d_r * wr - d_i * wi;
                yi[q + 2 * s * p + s] = d_r * wi + d_i * wr;
            }
        }
    }
}

__attribute__((target("avx2"))) void stockhamPassAvx2(int m, int s, const double* __restrict xr,
                                                      const double* __restrict xi,
                                                      double* __restrict yr, double* __restrict yi,
                                                      const double* __restrict tr,
                                                      const double* __restrict ti) {
    stockhamPassBody(m, s, xr, xi, yr, yi, tr, ti);
}

void stockhamPassPlain(int m, int s, const double* __restrict xr, const double* __restrict xi,
                       double* __restrict yr, double* __restrict yi, const double* __restrict tr,
                       const double* __restrict ti) {
    stockhamPassBody(m, s, xr, xi, yr, yi, tr, ti);
}

void stockhamPass(int m, int s, const double* xr, const double* xi, double* yr, double* yi,
                  const double* tr, const double* ti) {
    if (useAvx2())
        stockhamPassAvx2(m, s, xr, xi, yr, yi, tr, ti);
    else
        stockhamPassPlain(m, s, xr, xi, yr, yi, tr, ti);
}

// Two passes in one, (m, s) and (m/2, 2s), for s >= 4 and m >= 2: the four
// inputs of each output group are read once and the intermediate values stay
// in registers, which halves the trips through memory of a large transform.
CPU_BODY void stockhamPass4Body(int m, int s, const double* __restrict xr,
                                const double* __restrict xi, double* __restrict yr,
                                double* __restrict yi, const double* __restrict tr,
                                const double* __restrict ti) {
    const int h = m / 2;
    for (int p = 0; p < h; ++p) {
        const double w1r = tr[m + p], w1i = ti[m + p];          // e^(-i pi p / m)
        const double w2r = tr[m + p + h], w2i = ti[m + p + h];  // e^(-i pi (p + m/2) / m)
        const double w3r = tr[h + p], w3i = ti[h + p];          // e^(-i pi p / (m/2))
        const v4 v1r = {w1r, w1r, w1r, w1r}, v1i = {w1i, w1i, w1i, w1i};
        const v4 v2r = {w2r, w2r, w2r, w2r}, v2i = {w2i, w2i, w2i, w2i};
        const v4 v3r = {w3r, w3r, w3r, w3r}, v3i = {w3i, w3i, w3i, w3i};
        const double* x0r = xr + s * p;
        const double* x0i = xi + s * p;
        const double* x1r = xr + s * (p + h);
        const double* x1i = xi + s * (p + h);
        const double* x2r = xr + s * (p + m);
        const double* x2i = xi + s * (p + m);
        const double* x3r = xr + s * (p + m + h);
        const double* x3i = xi + s * (p + m + h);
        double* z0r = yr + 4 * s * p;
        double* z0i = yi + 4 * s * p;
        for (int q = 0; q < s; q += 4) {
            const v4 a0r = LOAD4(x0r + q), a0i = LOAD4(x0i + q);
            const v4 a1r = LOAD4(x1r + q), a1i = LOAD4(x1i + q);
            const v4 a2r = LOAD4(x2r + q), a2i = LOAD4(x2i + q);
            const v4 a3r = LOAD4(x3r + q), a3i = LOAD4(x3i + q);
            // The first pass: sums and twiddled differences of the pairs (0, 2) and (1, 3).
            const v4 s0r = a0r + a2r, s0i = a0i + a2i;
            const v4 s1r = a1r + a3r, s1i = a1i + a3i;
            const v4 e0r = a0r - a2r, e0i = a0i - a2i;
            const v4 e1r = a1r - a3r, e1i = a1i - a3i;
            const v4 d0r = e0r * v1r - e0i * v1i, d0i = e0r * v1i + e0i * v1r;
            const v4 d1r = e1r * v2r - e1i * v2i, d1i = e1r * v2i + e1i * v2r;
            // The second pass over both.
            STORE4(z0r + q, s0r + s1r);
            STORE4(z0i + q, s0i + s1i);
            STORE4(z0r + s + q, d0r + d1r);
            STORE4(z0i + s + q, d0i + d1i);
            const v4 f0r = s0r - s1r, f0i = s0i - s1i;
            const v4 f1r = d0r - d1r, f1i = d0i - d1i;
            STORE4(z0r + 2 * s + q, f0r * v3r - f0i * v3i);
            STORE4(z0i + 2 * s + q, f0r * v3i + f0i * v3r);
            STORE4(z0r + 3 * s + q, f1r * v3r - f1i * v3i);
            STORE4(z0i + 3 * s + q, f1r * v3i + f1i * v3r);
        }
    }
}

__attribute__((target("avx2"))) void stockhamPass4Avx2(int m, int s, const double* __restrict xr,
                                                       const double* __restrict xi,
                                                       double* __restrict yr, double* __restrict yi,
                                                       const double* __restrict tr,
                                                       const double* __restrict ti) {
    stockhamPass4Body(m, s, xr, xi, yr, yi, tr, ti);
}

void stockhamPass4Plain(int m, int s, const double* __restrict xr, const double* __restrict xi,
                        double* __restrict yr, double* __restrict yi, const double* __restrict tr,
                        const double* __restrict ti) {
    stockhamPass4Body(m, s, xr, xi, yr, yi, tr, ti);
}

void stockhamPass4(int m, int s, const double* xr, const double* xi, double* yr, double* yi,
                   const double* tr, const double* ti) {
    if (useAvx2())
        stockhamPass4Avx2(m, s, xr, xi, yr, yi, tr, ti);
    else
        stockhamPass4Plain(m, s, xr, xi, yr, yi, tr, ti);
}

// Transforms from 2^BLOCKED_LOG2 values on run in steps of a few passes each,
// block by block: a block is the slice of the array that the step's passes
// combine among themselves, at most 64 KB, which stays in the cache while they
// run, so each step goes through memory once instead of once per pass.
// Every butterfly is the one of the pass-by-pass transform, with the same
// twiddle, so the result is the same to the last bit.
constexpr int BLOCKED_LOG2 = 11;
// At most, per step; with BLOCKED_LOG2 every step has at least five, which the
// block loops and the lane counts below rely on.
constexpr int STEP_PASSES = 7;
// Doubles in a row of a block, at least a cache line; a longer row gives every
// row of a block a longer run of neighbouring lines, which the hardware fetches
// ahead, and a block fewer trips through the loops.
constexpr int MAX_LANES = 64;
constexpr int BLOCK_VALUES = 4096;  // complex values per block at most
// From this length on, the first step's twiddles are products (see
// LaneProducts): its tables, 2 MB and more, would not stay in the cache.
constexpr int PRODUCTS_FROM = 1 << 18;

// The rows of a block. In the block buffers (Local) a row holds its real lanes
// and then its imaginary ones; in the arrays the two parts lie apart.
template <int W, bool Local>
struct Place {
    const double* re;
    const double* im;
    int stride;  // doubles from one row to the next in the arrays
    CPU_BODY const double* r(int row) const { return re + row * (Local ? 2 * W : stride); }
    CPU_BODY const double* i(int row) const {
        return Local ? re + row * 2 * W + W : im + row * stride;
    }
    template <class VT>
    CPU_BODY void load(int row, int o, VT& vr, VT& vi) const {
        vr = LOADV(VT, r(row) + o);
        vi = LOADV(VT, i(row) + o);
    }
};
// Four (or eight) complex values of a real block from its integer samples at x:
// each less the offset and times its window value at w, split into even and odd
// samples with the same products as packSamples.
CPU_BODY void loadSamples(const int* x, const double* w, double offset, v4& vr, v4& vi) {
    typedef int32_t v4si __attribute__((vector_size(16), aligned(4), may_alias));
    const v4 vo = SPLAT(v4, offset);
    const v4si lo = *reinterpret_cast<const v4si*>(x);
    const v4si hi = *reinterpret_cast<const v4si*>(x + 4);
    const v4 a = (__builtin_convertvector(lo, v4) - vo) * LOAD4(w);
    const v4 b = (__builtin_convertvector(hi, v4) - vo) * LOAD4(w + 4);
    vr = SHUF4(a, b, 0, 2, 4, 6);
    vi = SHUF4(a, b, 1, 3, 5, 7);
}
CPU_BODY void loadSamples(const int* x, const double* w, double offset, v8& vr, v8& vi) {
    typedef int32_t v8si __attribute__((vector_size(32), aligned(4), may_alias));
    const v8 vo = SPLAT(v8, offset);
    const v8si lo = *reinterpret_cast<const v8si*>(x);
    const v8si hi = *reinterpret_cast<const v8si*>(x + 8);
    const v8 a = (__builtin_convertvector(lo, v8) - vo) * LOADV(v8, w);
    const v8 b = (__builtin_convertvector(hi, v8) - vo) * LOADV(v8, w + 8);
    vr = SHUF8(a, b, 0, 2, 4, 6, 8, 10, 12, 14);
    vi = SHUF8(a, b, 1, 3, 5, 7, 9, 11, 13, 15);
}
// The rows of the first step's blocks straight from the samples of a real
// block, so that the packed block makes no trip through memory.
template <int W>
struct SamplePlace {
    const int* samples;    // two per complex value
    const double* window;  // the same places as the samples
    double offset;
    int stride;  // complex values from one row to the next
    template <class VT>
    CPU_BODY void load(int row, int o, VT& vr, VT& vi) const {
        const int j = 2 * (row * stride + o);
        loadSamples(samples + j, window + j, offset, vr, vi);
    }
};
template <int W, bool Local>
struct OutPlace {
    double* re;
    double* im;
    int stride;
    CPU_BODY double* r(int row) const { return re + row * (Local ? 2 * W : stride); }
    CPU_BODY double* i(int row) const { return Local ? re + row * 2 * W + W : im + row * stride; }
};

// How the twiddles of a pass inside a block are found. The twiddle of local
// index p (of the pass's m inside the block) is at tr[p * stride], the same for
// every lane (SharedTwiddle) or one per lane from there on (LaneTwiddles). With
// LaneProducts it is the lane's twiddle of local index 0, at tr, times
// e^(-i pi p / m), at the table's [m + p]: the first step of a long transform
// then reads one row of each pass's table per block instead of the whole
// table, which would come from memory. The product may differ from the
// table's value in the last bit or two, which leaves the transform as accurate.
enum TwiddleRows { SharedTwiddle, LaneTwiddles, LaneProducts };
#define BLOCK_TWIDDLE(w, tr, ti, at, local)                                                  \
    const double* w##R = (tr) + (Tw == LaneProducts ? 0 : (at));                             \
    const double* w##I = (ti) + (Tw == LaneProducts ? 0 : (at));                             \
    const double w##r = Tw == LaneTwiddles ? 0.0 : Tw == LaneProducts ? tabR[local] : *w##R; \
    const double w##i = Tw == LaneTwiddles ? 0.0 : Tw == LaneProducts ? tabI[local] : *w##I; \
    const VT w##Vr = SPLAT(VT, w##r), w##Vi = SPLAT(VT, w##i)
#define TWIDDLE(w, o, vr, vi)                                              \
    VT vr = w##Vr, vi = w##Vi;                                             \
    if (Tw == LaneTwiddles) {                                              \
        vr = LOADV(VT, w##R + (o));                                        \
        vi = LOADV(VT, w##I + (o));                                        \
    } else if (Tw == LaneProducts) {                                       \
        const VT lr_ = LOADV(VT, w##R + (o)), li_ = LOADV(VT, w##I + (o)); \
        vr = lr_ * w##Vr - li_ * w##Vi;                                    \
        vi = lr_ * w##Vi + li_ * w##Vr;                                    \
    }

// One pass inside a block: sequences of length 2m at stride s become sequences of
// length m at stride 2s, as in stockhamPass; V doubles at a time.
template <int V, int W, int Tw, bool LocalIn, bool LocalOut>
CPU_BODY void blockPassBody(int m, int s, Place<W, LocalIn> x, OutPlace<W, LocalOut> y,
                            const double* tr, const double* ti, int stride, const double* tabR,
                            const double* tabI) {
    typedef typename VecOf<V>::T VT;
    for (int p = 0; p < m; ++p) {
        BLOCK_TWIDDLE(w, tr, ti, p * stride, m + p);
        for (int q = 0; q < s; ++q) {
            const double* ar = x.r(q + s * p);
            const double* ai = x.i(q + s * p);
            const double* br = x.r(q + s * (p + m));
            const double* bi = x.i(q + s * (p + m));
            double* cr = y.r(q + 2 * s * p);
            double* ci = y.i(q + 2 * s * p);
            double* dr = y.r(q + 2 * s * p + s);
            double* di = y.i(q + 2 * s * p + s);
            for (int o = 0; o < W; o += V) {
                const VT a_r = LOADV(VT, ar + o), a_i = LOADV(VT, ai + o);
                const VT b_r = LOADV(VT, br + o), b_i = LOADV(VT, bi + o);
                const VT d_r = a_r - b_r, d_i = a_i - b_i;
                STOREV(VT, cr + o, a_r + b_r);
                STOREV(VT, ci + o, a_i + b_i);
                TWIDDLE(w, o, wr, wi);
                STOREV(VT, dr + o, d_r * wr - d_i * wi);
                STOREV(VT, di + o, d_r * wi + d_i * wr);
            }
        }
    }
}

// Two passes in one, (m, s) and (m/2, 2s), as in stockhamPass4; the second
// pass's twiddles are at tr2, ti2.
template <int V, int W, int Tw, class X, bool LocalOut>
CPU_BODY void blockPass4Body(int m, int s, X x, OutPlace<W, LocalOut> y, const double* tr,
                             const double* ti, const double* tr2, const double* ti2, int stride,
                             const double* tabR, const double* tabI) {
    typedef typename VecOf<V>::T VT;
    const int h2 = m / 2;
    for (int p = 0; p < h2; ++p) {
        BLOCK_TWIDDLE(w1, tr, ti, p * stride, m + p);
        BLOCK_TWIDDLE(w2, tr, ti, (p + h2) * stride, m + p + h2);
        BLOCK_TWIDDLE(w3, tr2, ti2, p * stride, h2 + p);
        for (int q = 0; q < s; ++q) {
            const int i0 = q + s * p, i1 = q + s * (p + h2);
            const int i2 = q + s * (p + m), i3 = q + s * (p + m + h2);
            const int o0 = q + 4 * s * p;
            double *y0r = y.r(o0), *y0i = y.i(o0), *y1r = y.r(o0 + s), *y1i = y.i(o0 + s);
            double *y2r = y.r(o0 + 2 * s), *y2i = y.i(o0 + 2 * s);
            double *y3r = y.r(o0 + 3 * s), *y3i = y.i(o0 + 3 * s);
            for (int o = 0; o < W; o += V) {
                VT a0r, a0i, a1r, a1i, a2r, a2i, a3r, a3i;
                x.load(i0, o, a0r, a0i);
                x.load(i1, o, a1r, a1i);
                x.load(i2, o, a2r, a2i);
                x.load(i3, o, a3r, a3i);
                TWIDDLE(w1, o, v1r, v1i);
                TWIDDLE(w2, o, v2r, v2i);
                TWIDDLE(w3, o, v3r, v3i);
                const VT s0r = a0r + a2r, s0i = a0i + a2i;
                const VT s1r = a1r + a3r, s1i = a1i + a3i;
                const VT e0r = a0r - a2r, e0i = a0i - a2i;
                const VT e1r = a1r - a3r, e1i = a1i - a3i;
                const VT d0r = e0r * v1r - e0i * v1i, d0i = e0r * v1i + e0i * v1r;
                const VT d1r = e1r * v2r - e1i * v2i, d1i = e1r * v2i + e1i * v2r;
                const VT f0r = s0r - s1r, f0i = s0i - s1i;
                const VT f1r = d0r - d1r, f1i = d0i - d1i;
                STOREV(VT, y0r + o, s0r + s1r);
                STOREV(VT, y0i + o, s0i + s1i);
                STOREV(VT, y1r + o, d0r + d1r);
                STOREV(VT, y1i + o, d0i + d1i);
                STOREV(VT, y2r + o, f0r * v3r - f0i * v3i);
                STOREV(VT, y2i + o, f0r * v3i + f0i * v3r);
                STOREV(VT, y3r + o, f1r * v3r - f1i * v3i);
                STOREV(VT, y3i + o, f1r * v3i + f1i * v3r);
            }
        }
    }
}

#undef BLOCK_TWIDDLE
#undef TWIDDLE

// Rows e .. e + 3 of lanes l .. l + 3 of a block buffer (rows rowStride apart),
// transposed into four runs of four values s apart.
CPU_BODY void storeTransposed(const double* c, int rowStride, double* y, int s) {
    const v4 a = LOAD4(c), b = LOAD4(c + rowStride);
    const v4 cc = LOAD4(c + 2 * rowStride), d = LOAD4(c + 3 * rowStride);
    const v4 u0 = SHUF4(a, b, 0, 4, 2, 6), u1 = SHUF4(a, b, 1, 5, 3, 7);
    const v4 u2 = SHUF4(cc, d, 0, 4, 2, 6), u3 = SHUF4(cc, d, 1, 5, 3, 7);
    STORE4(y, SHUF4(u0, u2, 0, 1, 4, 5));
    STORE4(y + s, SHUF4(u1, u3, 0, 1, 4, 5));
    STORE4(y + 2 * s, SHUF4(u0, u2, 2, 3, 6, 7));
    STORE4(y + 3 * s, SHUF4(u1, u3, 2, 3, 6, 7));
}

// After t passes of the n-value transform (s = 2^t) the value at q + s p' depends
// only on the inputs at p' modulo n / s. A step runs passes t0 .. t1 - 1; with
// s0 = 2^t0, s1 = 2^t1 and g = n / s1 groups, its inputs of group r and
// position q < s0 sit at q + s0 (r + g u), u < s1 / s0, and its outputs at
// q + s0 e + s1 r, e < s1 / s0. The first step (s0 = 1) puts neighbouring
// groups in the lanes and writes its output rows through a transpose; the later
// ones put neighbouring positions q in the lanes. The last step (g = 1) reads
// and writes the same places and so runs in place.
struct Step {
    int n, t0, t1;
    const double* xr;
    const double* xi;
    double* yr;
    double* yi;
    const double* tr;
    const double* ti;
    double* buf;  // BUFFER_VALUES
    // When not null, the first step reads the samples of a real block instead
    // of xr, xi (see SamplePlace).
    const int* samples = nullptr;
    const double* window = nullptr;
    double offset = 0.0;
    int lanes = 0;
    // Whether the first step's lane twiddles are products (see LaneProducts).
    bool products = false;
    // With one middle step between the first and the last, the first writes the
    // output row of group r = a + nextGroups * b at b + nextRows * a, where the
    // middle step's block of group a finds its rows together: that step then
    // reads its blocks as they lie (gathered) and writes them back in place, so
    // that no step but the first writes to lines it has not just read.
    int nextGroups = 0, nextRows = 0;
    bool gathered = false;

    // The widest row the step's lanes and the block size allow.
    void chooseLanes() {
        const int most = std::min(t0 == 0 ? n >> t1 : 1 << t0, BLOCK_VALUES >> (t1 - t0));
        lanes = 8;
        while (lanes < MAX_LANES && 2 * lanes <= most) lanes *= 2;
    }
    int blocks() const { return (n >> t1) * (t0 == 0 ? 1 : 1 << t0) / lanes; }
};

// Three block buffers of rows: two for the passes and one for the rows of the
// first step before the transpose.
// Each starts half a page after a page boundary from the one before, so that no
// load waits on a store to another buffer whose address matches in the low 12 bits.
constexpr int BUFFER_SKEW = 256;
constexpr size_t BUFFER_VALUES = 3 * (2 * std::max(BLOCK_VALUES, 8 << STEP_PASSES) + BUFFER_SKEW);

// The passes of one step on one block, from x to y, through the block buffers:
// a pair of passes from the arrays, pairs or a single pass in the buffers, and
// a last pair into y. REQUIRES: at least four passes.
template <int V, int W, int Tw, bool LocalOut, class X>
CPU_BODY void blockPasses(const Step& st, int r, X x, OutPlace<W, LocalOut> y) {
    const int n = st.n, t0 = st.t0, t1 = st.t1;
    const int s0 = 1 << t0, s1 = 1 << t1, g = n >> t1, len = s1 / s0;
    const double* tr = st.tr + r;
    const double* ti = st.ti + r;
    double* const a = st.buf;
    double* const b = st.buf + 2 * W * len + BUFFER_SKEW;
    // The (m, s) of pass t inside the block, and the offset of its twiddles.
    auto lm = [&](int t) { return len >> (t + 1 - t0); };
    auto ls = [&](int t) { return 1 << (t - t0); };
    auto tw = [&](int t) { return n >> (t + 1); };
    int t = t0;
    blockPass4Body<V, W, Tw>(lm(t), ls(t), x, OutPlace<W, true>{a, nullptr, 0}, tr + tw(t),
                             ti + tw(t), tr + tw(t + 1), ti + tw(t + 1), g, st.tr, st.ti);
    t += 2;
    double* cur = a;
    double* other = b;
    if ((t1 - t) % 2 == 1) {
        blockPassBody<V, W, Tw, true, true>(lm(t), ls(t), Place<W, true>{cur, nullptr, 0},
                                            OutPlace<W, true>{other, nullptr, 0}, tr + tw(t),
                                            ti + tw(t), g, st.tr, st.ti);
        std::swap(cur, other);
        ++t;
    }
    for (; t + 2 < t1; t += 2) {
        blockPass4Body<V, W, Tw>(lm(t), ls(t), Place<W, true>{cur, nullptr, 0},
                                 OutPlace<W, true>{other, nullptr, 0}, tr + tw(t), ti + tw(t),
                                 tr + tw(t + 1), ti + tw(t + 1), g, st.tr, st.ti);
        std::swap(cur, other);
    }
    blockPass4Body<V, W, Tw>(lm(t), ls(t), Place<W, true>{cur, nullptr, 0}, y, tr + tw(t),
                             ti + tw(t), tr + tw(t + 1), ti + tw(t + 1), g, st.tr, st.ti);
}

// Each block's passes are a function of their own for each kind of block and
// lane count, built once per instruction set: inlined into one step function,
// they made it too large for the compilers to build in reasonable time with the
// sanitizers on. One call per block costs nothing beside its passes.
// V is the doubles of a vector register the passes take at a time.
template <int V>
struct Avx2Passes {
    template <int W, int Tw, bool LocalOut, class X>
    __attribute__((target("avx2"), noinline)) static void run(const Step& st, int r, X x,
                                                              OutPlace<W, LocalOut> y) {
        blockPasses<V, W, Tw>(st, r, x, y);
    }
};
struct Avx512Passes {
    template <int W, int Tw, bool LocalOut, class X>
    __attribute__((target("avx512f"), noinline)) static void run(const Step& st, int r, X x,
                                                                 OutPlace<W, LocalOut> y) {
        blockPasses<8, W, Tw>(st, r, x, y);
    }
};
struct PlainPasses {
    template <int W, int Tw, bool LocalOut, class X>
    __attribute__((noinline)) static void run(const Step& st, int r, X x, OutPlace<W, LocalOut> y) {
        blockPasses<4, W, Tw>(st, r, x, y);
    }
};

template <class Passes, int W>
CPU_BODY void stepBody(const Step& st, int bBegin, int bEnd) {
    const int n = st.n, t0 = st.t0, t1 = st.t1;
    const int s0 = 1 << t0, s1 = 1 << t1, g = n >> t1, len = s1 / s0;
    double* const rows = st.buf + 2 * (2 * W * len + BUFFER_SKEW);
    const int per = t0 == 0 ? 1 : s0 / W;  // blocks per group
    for (int b = bBegin; b < bEnd; ++b) {
        // Group r and the first lane's position q of block b.
        const int r = t0 == 0 ? W * b : b / per;
        const int q = t0 == 0 ? 0 : W * (b % per);
        // The rows of a block are a power of two apart, each in a page of its own
        // once they are long: the hardware follows no such pattern, so the next
        // block's rows are asked for while this one runs.
        if (st.samples && b + 1 < bEnd) {
            const int* nx = st.samples + 2 * W * (b + 1);
            const double* nw = st.window + 2 * W * (b + 1);
            for (int u = 0; u < len; ++u) {
                for (int l = 0; l < 2 * W; l += 8) {
                    if (l % 16 == 0) __builtin_prefetch(nx + 2 * u * g + l);
                    __builtin_prefetch(nw + 2 * u * g + l);
                }
            }
        } else if (b + 1 < bEnd) {
            const int r1 = t0 == 0 ? W * (b + 1) : (b + 1) / per;
            const int q1 = t0 == 0 ? 0 : W * ((b + 1) % per);
            const int at = q1 + (st.gathered ? s1 : s0) * r1;
            const int apart = st.gathered ? s0 : s0 * g;
            for (int u = 0; u < len; ++u) {
                for (int l = 0; l < W; l += 8) {
                    __builtin_prefetch(st.xr + at + u * apart + l);
                    __builtin_prefetch(st.xi + at + u * apart + l);
                }
            }
        }
        if (t0 == 0) {
            const OutPlace<W, true> out{rows, nullptr, 0};
            const SamplePlace<W> samples{st.samples + 2 * r, st.window + 2 * r, st.offset, g};
            const Place<W, false> values{st.xr + r, st.xi + r, g};
            if (st.samples && st.products)
                Passes::template run<W, LaneProducts>(st, r, samples, out);
            else if (st.samples)
                Passes::template run<W, LaneTwiddles>(st, r, samples, out);
            else if (st.products)
                Passes::template run<W, LaneProducts>(st, r, values, out);
            else
                Passes::template run<W, LaneTwiddles>(st, r, values, out);
            // Lane l holds the row of group r + l; four neighbouring groups never
            // straddle a multiple of nextGroups, so their rows are equally apart.
            const int lanesApart = st.nextGroups ? s1 * st.nextRows : s1;
            for (int l = 0; l < W; l += 4) {
                const int group = r + l;
                const int row = st.nextGroups
                                    ? group / st.nextGroups + st.nextRows * (group % st.nextGroups)
                                    : group;
                for (int e = 0; e < len; e += 4) {
                    storeTransposed(rows + 2 * W * e + l, 2 * W, st.yr + e + s1 * row, lanesApart);
                    storeTransposed(rows + 2 * W * e + W + l, 2 * W, st.yi + e + s1 * row,
                                    lanesApart);
                }
            }
        } else if (st.gathered) {
            Passes::template run<W, SharedTwiddle>(
                st, r, Place<W, false>{st.xr + q + s1 * r, st.xi + q + s1 * r, s0},
                OutPlace<W, false>{st.yr + q + s1 * r, st.yi + q + s1 * r, s0});
        } else {
            Passes::template run<W, SharedTwiddle>(
                st, r, Place<W, false>{st.xr + q + s0 * r, st.xi + q + s0 * r, s0 * g},
                OutPlace<W, false>{st.yr + q + s1 * r, st.yi + q + s1 * r, s0});
        }
    }
}

template <class Passes>
CPU_BODY void stepLanes(const Step& st, int bBegin, int bEnd) {
    switch (st.lanes) {
        case 8:
            stepBody<Passes, 8>(st, bBegin, bEnd);
            break;
        case 16:
            stepBody<Passes, 16>(st, bBegin, bEnd);
            break;
        case 32:
            stepBody<Passes, 32>(st, bBegin, bEnd);
            break;
        default:
            stepBody<Passes, 64>(st, bBegin, bEnd);
            break;
    }
}

__attribute__((target("avx2"))) void stepAvx2(const Step& st, int bBegin, int bEnd) {
    stepLanes<Avx2Passes<4>>(st, bBegin, bEnd);
}

__attribute__((target("avx2"))) void stepWideAvx2(const Step& st, int bBegin, int bEnd) {
    stepLanes<Avx2Passes<8>>(st, bBegin, bEnd);
}

__attribute__((target("avx512f"))) void stepAvx512(const Step& st, int bBegin, int bEnd) {
    stepLanes<Avx512Passes>(st, bBegin, bEnd);
}

void stepPlain(const Step& st, int bBegin, int bEnd) {
    stepLanes<PlainPasses>(st, bBegin, bEnd);
}

// The AVX-512 passes take eight lanes at a time; the same loops built for AVX2
// (FftWideAvx2) run them on a processor without AVX-512, so that only the
// instructions the compiler chose differ from what is tested there.
void runStep(const Step& st, int bBegin, int bEnd) {
    switch (currentPath()) {
        case FftAvx512:
            stepAvx512(st, bBegin, bEnd);
            break;
        case FftWideAvx2:
            stepWideAvx2(st, bBegin, bEnd);
            break;
        case FftAvx2:
            stepAvx2(st, bBegin, bEnd);
            break;
        default:
            stepPlain(st, bBegin, bEnd);
            break;
    }
}

// The windowed block split into its even and odd samples, the real and
// imaginary parts of the half-length transform's input.
CPU_BODY void packWindowedBody(const double* __restrict x, const double* __restrict w, int m,
                               double* __restrict zr, double* __restrict zi) {
    int i = 0;
    for (; i + 4 <= m; i += 4) {
        const v4 a = LOAD4(x + 2 * i) * LOAD4(w + 2 * i);
        const v4 b = LOAD4(x + 2 * i + 4) * LOAD4(w + 2 * i + 4);
        STORE4(zr + i, SHUF4(a, b, 0, 2, 4, 6));
        STORE4(zi + i, SHUF4(a, b, 1, 3, 5, 7));
    }
    for (; i < m; ++i) {
        zr[i] = x[2 * i] * w[2 * i];
        zi[i] = x[2 * i + 1] * w[2 * i + 1];
    }
}

__attribute__((target("avx2"))) void packWindowedAvx2(const double* __restrict x,
                                                      const double* __restrict w, int m,
                                                      double* __restrict zr,
                                                      double* __restrict zi) {
    packWindowedBody(x, w, m, zr, zi);
}

void packWindowedPlain(const double* __restrict x, const double* __restrict w, int m,
                       double* __restrict zr, double* __restrict zi) {
    packWindowedBody(x, w, m, zr, zi);
}

void packWindowed(const double* x, const double* w, int m, double* zr, double* zi) {
    if (useAvx2())
        packWindowedAvx2(x, w, m, zr, zi);
    else
        packWindowedPlain(x, w, m, zr, zi);
}

// Integer samples less an offset, windowed and split as packWindowed does.
CPU_BODY void packSamplesBody(const int* __restrict samples, int count, int at, double offset,
                              const double* __restrict window, double* __restrict zr,
                              double* __restrict zi) {
    int i = 0;
    if (at % 2 == 1 && count > 0) {
        zi[at / 2] = (static_cast<double>(samples[0]) - offset) * window[at];
        i = 1;
    }
    for (; i + 8 <= count; i += 8) {
        const int j = at + i;
        v4 re, im;
        loadSamples(samples + i, window + j, offset, re, im);
        STORE4(zr + j / 2, re);
        STORE4(zi + j / 2, im);
    }
    for (; i < count; ++i) {
        const int j = at + i;
        const double v = (static_cast<double>(samples[i]) - offset) * window[j];
        if (j % 2 == 0)
            zr[j / 2] = v;
        else
            zi[j / 2] = v;
    }
}

__attribute__((target("avx2"))) void packSamplesAvx2(const int* __restrict samples, int count,
                                                     int at, double offset,
                                                     const double* __restrict window,
                                                     double* __restrict zr, double* __restrict zi) {
    packSamplesBody(samples, count, at, offset, window, zr, zi);
}

void packSamplesPlain(const int* __restrict samples, int count, int at, double offset,
                      const double* __restrict window, double* __restrict zr,
                      double* __restrict zi) {
    packSamplesBody(samples, count, at, offset, window, zr, zi);
}

void packSamples(const int* samples, int count, int at, double offset, const double* window,
                 double* zr, double* zi) {
    if (useAvx2())
        packSamplesAvx2(samples, count, at, offset, window, zr, zi);
    else
        packSamplesPlain(samples, count, at, offset, window, zr, zi);
}

// The twiddles e^(-i pi k / m) of the real block's bins, 0 < k < m. A short
// block reads them from the table. A long one's table (2 MB and more per part)
// would come from memory: there the twiddle of k <= m/2 is the product of the
// table's values at k less its low bits and at those bits (both stay in the
// cache), and that of k > m/2 is the one of m - k mirrored, -conj. Every path
// takes the same twiddle of a bin, so bins summed in pairs or alone agree.
struct BinTwiddles {
    static constexpr int LOW = 1024;  // values of the table's part for the low bits
    const double* tr;                 // e^(-i pi k / m) at [k]
    const double* ti;
    int m;
    bool products;

    inline void product(int k, double* wr, double* wi) const {
        const int high = k & ~(LOW - 1), low = k & (LOW - 1);
        *wr = tr[high] * tr[low] - ti[high] * ti[low];
        *wi = tr[high] * ti[low] + ti[high] * tr[low];
    }
    inline void at(int k, double* wr, double* wi) const {
        if (!products) {
            *wr = tr[k];
            *wi = ti[k];
        } else if (2 * k <= m) {
            product(k, wr, wi);
        } else {
            product(m - k, wr, wi);
            *wr = -*wr;
        }
    }
};

// Bin k >= 1 of the real block from bins k and m - k of the half-length
// transform z, scaled into its share of the magnitude sum.
inline double binMagnitude(const double* zr, const double* zi, const BinTwiddles& tw, int k,
                           double scale) {
    const int mk = tw.m - k;
    double wr = 0, wi = 0;
    tw.at(k, &wr, &wi);
    const double er = 0.5 * (zr[k] + zr[mk]);
    const double ei = 0.5 * (zi[k] - zi[mk]);
    const double orr = 0.5 * (zi[k] + zi[mk]);
    const double oi = 0.5 * (zr[mk] - zr[k]);
    const double xr = er + (wr * orr - wi * oi);
    const double xi = ei + (wr * oi + wi * orr);
    return std::sqrt(xr * xr + xi * xi) * scale;
}

void addMagnitudesPlain(const double* zr, const double* zi, const BinTwiddles& tw, int first,
                        int last, double scale, double* sums) {
    for (int k = first; k <= last; ++k) sums[k] += binMagnitude(zr, zi, tw, k, scale);
}

// The twiddles of bins k..k+3, as BinTwiddles::at gives them.
__attribute__((target("avx2"), always_inline)) inline void twiddles4(const BinTwiddles& tw, int k,
                                                                     __m256d* wr, __m256d* wi) {
    if (!tw.products) {
        *wr = _mm256_loadu_pd(tw.tr + k);
        *wi = _mm256_loadu_pd(tw.ti + k);
        return;
    }
    const int high = k & ~(BinTwiddles::LOW - 1), low = k & (BinTwiddles::LOW - 1);
    if (2 * (k + 3) <= tw.m && low + 3 < BinTwiddles::LOW) {
        const __m256d ar = _mm256_set1_pd(tw.tr[high]), ai = _mm256_set1_pd(tw.ti[high]);
        const __m256d br = _mm256_loadu_pd(tw.tr + low), bi = _mm256_loadu_pd(tw.ti + low);
        *wr = _mm256_sub_pd(_mm256_mul_pd(ar, br), _mm256_mul_pd(ai, bi));
        *wi = _mm256_add_pd(_mm256_mul_pd(ar, bi), _mm256_mul_pd(ai, br));
        return;
    }
    alignas(32) double r[4], i[4];
    for (int j = 0; j < 4; ++j) tw.at(k + j, r + j, i + j);
    *wr = _mm256_load_pd(r);
    *wi = _mm256_load_pd(i);
}

// binMagnitude of four bins k..k+3 from bins k.. (zrk, zik) and m-k.. (zrm, zim,
// lane j holding bin m - k - j) of the half-length transform; the square root
// keeps the plain version's result.
__attribute__((target("avx2"), always_inline)) inline __m256d magnitudes4(__m256d zrk, __m256d zik,
                                                                          __m256d zrm, __m256d zim,
                                                                          __m256d wr, __m256d wi,
                                                                          __m256d vs) {
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d er = _mm256_mul_pd(half, _mm256_add_pd(zrk, zrm));
    const __m256d ei = _mm256_mul_pd(half, _mm256_sub_pd(zik, zim));
    const __m256d orr = _mm256_mul_pd(half, _mm256_add_pd(zik, zim));
    const __m256d oi = _mm256_mul_pd(half, _mm256_sub_pd(zrm, zrk));
    const __m256d xr =
        _mm256_add_pd(er, _mm256_sub_pd(_mm256_mul_pd(wr, orr), _mm256_mul_pd(wi, oi)));
    const __m256d xi =
        _mm256_add_pd(ei, _mm256_add_pd(_mm256_mul_pd(wr, oi), _mm256_mul_pd(wi, orr)));
    return _mm256_mul_pd(
        _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(xr, xr), _mm256_mul_pd(xi, xi))), vs);
}

// Four doubles from p in reverse order.
__attribute__((target("avx2"), always_inline)) inline __m256d loadReversed(const double* p) {
    return _mm256_permute4x64_pd(_mm256_loadu_pd(p), 0x1B);
}

// Bins first..last, four at a time.
__attribute__((target("avx2"))) void addMagnitudeRunAvx2(const double* zr, const double* zi,
                                                         const BinTwiddles& tw, int first, int last,
                                                         double scale, double* sums) {
    const int m = tw.m;
    const __m256d vs = _mm256_set1_pd(scale);
    int k = first;
    for (; k + 3 <= last; k += 4) {
        __m256d wr, wi;
        twiddles4(tw, k, &wr, &wi);
        const __m256d mag =
            magnitudes4(_mm256_loadu_pd(zr + k), _mm256_loadu_pd(zi + k),
                        loadReversed(zr + m - k - 3), loadReversed(zi + m - k - 3), wr, wi, vs);
        _mm256_storeu_pd(sums + k, _mm256_add_pd(_mm256_loadu_pd(sums + k), mag));
    }
    addMagnitudesPlain(zr, zi, tw, k, last, scale, sums);
}

// Bins k and m - k come from the same two values of the half-length transform:
// where the range holds both, they are summed together, so that each value is
// read once (a long transform is read from memory, not from the cache). Every
// bin has the same sum as one at a time.
__attribute__((target("avx2"))) void addMagnitudesAvx2(const double* zr, const double* zi,
                                                       const BinTwiddles& tw, int first, int last,
                                                       double scale, double* sums) {
    const int m = tw.m;
    // Bins k in lo..hi have their m - k in the range too.
    const int lo = std::max(first, m - last), hi = std::min(last, m - first);
    const __m256d vs = _mm256_set1_pd(scale);
    const __m256d negate = _mm256_set1_pd(-0.0);
    int k = lo;
    for (; k + 3 <= hi && 2 * (k + 3) < m; k += 4) {
        const int mk = m - k - 3;  // the lowest of the four bins m - k - j
        const __m256d zrk = _mm256_loadu_pd(zr + k), zik = _mm256_loadu_pd(zi + k);
        const __m256d zrm = loadReversed(zr + mk), zim = loadReversed(zi + mk);
        __m256d wr, wi, mr, mi;
        twiddles4(tw, k, &wr, &wi);
        if (tw.products) {
            mr = _mm256_xor_pd(wr, negate);
            mi = wi;
        } else {
            mr = loadReversed(tw.tr + mk);
            mi = loadReversed(tw.ti + mk);
        }
        const __m256d mag = magnitudes4(zrk, zik, zrm, zim, wr, wi, vs);
        const __m256d mirror = magnitudes4(zrm, zim, zrk, zik, mr, mi, vs);
        _mm256_storeu_pd(sums + k, _mm256_add_pd(_mm256_loadu_pd(sums + k), mag));
        _mm256_storeu_pd(sums + mk, _mm256_add_pd(_mm256_loadu_pd(sums + mk),
                                                  _mm256_permute4x64_pd(mirror, 0x1B)));
    }
    if (k == lo) {
        addMagnitudeRunAvx2(zr, zi, tw, first, last, scale, sums);
        return;
    }
    // The paired bins are lo..k-1 and m-k+1..m-lo.
    addMagnitudeRunAvx2(zr, zi, tw, first, lo - 1, scale, sums);
    addMagnitudeRunAvx2(zr, zi, tw, k, m - k, scale, sums);
    addMagnitudeRunAvx2(zr, zi, tw, m - lo + 1, last, scale, sums);
}

// Bin k of the real block from bins k and m - k of the half-length transform.
inline void binValue(const double* zr, const double* zi, const double* tr, const double* ti, int m,
                     int k, double* xr, double* xi) {
    const int mk = m - k;
    const double er = 0.5 * (zr[k] + zr[mk]);
    const double ei = 0.5 * (zi[k] - zi[mk]);
    const double orr = 0.5 * (zi[k] + zi[mk]);
    const double oi = 0.5 * (zr[mk] - zr[k]);
    *xr = er + (tr[k] * orr - ti[k] * oi);
    *xi = ei + (tr[k] * oi + ti[k] * orr);
}

// The passes in as few steps as keep each block within the cache; the hook of
// each pass runs before its share of the step's blocks. With samples, the
// first step reads them (see SamplePlace) instead of re, im.
int blockedTransform(double* re, double* im, double* workRe, double* workIm, int n, int passes,
                     const FftTwiddles& tw, FftPassHook hook, void* context,
                     const int* samples = nullptr, const double* window = nullptr,
                     double offset = 0.0) {
    const int steps = (passes + STEP_PASSES - 1) / STEP_PASSES;
    // The buffers start on a cache line, so no load or store of a row's vectors
    // spans two lines.
    thread_local FftArray buffer;
    buffer.resize(BUFFER_VALUES);
    double* const buf = buffer.data();
    double* xr = re;
    double* xi = im;
    double* yr = workRe;
    double* yi = workIm;
    for (int i = 0; i < steps; ++i) {
        Step st{n,  passes * i / steps, passes * (i + 1) / steps, xr, xi, yr, yi, tw.re(), tw.im(),
                buf};
        if (i == 0) {
            st.samples = samples;
            st.window = window;
            st.offset = offset;
        }
        st.chooseLanes();
        st.products = i == 0 && n >= PRODUCTS_FROM;
        const bool gather = steps == 3;
        if (gather && i == 0) {
            st.nextGroups = n >> (passes * 2 / steps);
            st.nextRows = 1 << (passes * 2 / steps - st.t1);
        }
        st.gathered = gather && i == 1;
        // Every step but the first runs in place (see Step::gathered).
        const bool last = i + 1 == steps;
        const bool inPlace = last || st.gathered;
        if (inPlace) {
            st.yr = xr;
            st.yi = xi;
        }
        const int blocks = st.blocks();
        if (!hook) {
            runStep(st, 0, blocks);
        } else {
            const int count = st.t1 - st.t0;
            for (int k = 0, done = 0; k < count; ++k) {
                if (!hook(st.t0 + k, context)) return FftGaveUp;
                const int until =
                    static_cast<int>(static_cast<long long>(blocks) * (k + 1) / count);
                runStep(st, done, until);
                done = until;
            }
        }
        if (!inPlace) {
            std::swap(xr, yr);
            std::swap(xi, yi);
        }
    }
    return xr == workRe ? FftInWork : FftInPlace;
}

}  // namespace

FftTwiddles::FftTwiddles(int maxLength, double pi)
    : _maxLength(maxLength),
      _re(static_cast<size_t>(maxLength)),
      _im(static_cast<size_t>(maxLength)) {
    for (int h = 1; h < maxLength; h *= 2) {
        for (int j = 0; j < h; ++j) {
            const double t = pi * j / h;
            _re[static_cast<size_t>(h + j)] = std::cos(t);
            _im[static_cast<size_t>(h + j)] = -std::sin(t);
        }
    }
}

int fftTransform(double* re, double* im, double* workRe, double* workIm, int n,
                 const FftTwiddles& tw, FftPassHook hook, void* context) {
    int passes = 0;
    while ((1 << passes) < n) ++passes;
    if (passes >= BLOCKED_LOG2)
        return blockedTransform(re, im, workRe, workIm, n, passes, tw, hook, context);
    double* xr = re;
    double* xi = im;
    double* yr = workRe;
    double* yi = workIm;
    int pass = 0;
    int m = n / 2, s = 1;
    while (m >= 1) {
        const bool pair = s >= 4 && m >= 2;
        if (hook && !hook(pass, context)) return FftGaveUp;
        if (pair && hook && !hook(pass + 1, context)) return FftGaveUp;
        if (pair) {
            stockhamPass4(m, s, xr, xi, yr, yi, tw.re(), tw.im());
            m /= 4;
            s *= 4;
            pass += 2;
        } else {
            stockhamPass(m, s, xr, xi, yr, yi, tw.re(), tw.im());
            m /= 2;
            s *= 2;
            ++pass;
        }
        std::swap(xr, yr);
        std::swap(xi, yi);
    }
    return xr == workRe ? FftInWork : FftInPlace;
}

int fftTransformSamples(const int* samples, double offset, const double* w, double* zr, double* zi,
                        double* workRe, double* workIm, int m, const FftTwiddles& tw,
                        FftPassHook hook, void* context) {
    int passes = 0;
    while ((1 << passes) < m) ++passes;
    if (passes < BLOCKED_LOG2) {
        packSamples(samples, 2 * m, 0, offset, w, zr, zi);
        return fftTransform(zr, zi, workRe, workIm, m, tw, hook, context);
    }
    return blockedTransform(zr, zi, workRe, workIm, m, passes, tw, hook, context, samples, w,
                            offset);
}

void fftPackReal(const double* x, const double* w, int m, double* zr, double* zi) {
    packWindowed(x, w, m, zr, zi);
}

void fftPackSamples(const int* samples, int count, int at, double offset, const double* w,
                    double* zr, double* zi) {
    packSamples(samples, count, at, offset, w, zr, zi);
}

void fftAddMagnitudes(const double* zr, const double* zi, const FftTwiddles& tw, int m, int first,
                      int last, double scale, double* sums) {
    // e^(-i pi k / m) = e^(-2 pi i k / 2m)
    const BinTwiddles bins{tw.re() + m, tw.im() + m, m, m >= PRODUCTS_FROM};
    if (useAvx2())
        addMagnitudesAvx2(zr, zi, bins, first, last, scale, sums);
    else
        addMagnitudesPlain(zr, zi, bins, first, last, scale, sums);
}

void fftAddBins(const double* zr, const double* zi, const FftTwiddles& tw, int m, int first,
                int last, double* sumRe, double* sumIm) {
    const double* tr = tw.re() + m;
    const double* ti = tw.im() + m;
    for (int k = first; k <= last; ++k) {
        double xr = 0, xi = 0;
        binValue(zr, zi, tr, ti, m, k, &xr, &xi);
        sumRe[k] += xr;
        sumIm[k] += xi;
    }
}

bool fftHaveAvx2() {
    return haveAvx2();
}

std::vector<FftPath> fftPathsHere() {
    std::vector<FftPath> paths{FftPlain};
    if (haveAvx2()) {
        paths.push_back(FftAvx2);
        paths.push_back(FftWideAvx2);
    }
    if (haveAvx512()) paths.push_back(FftAvx512);
    return paths;
}

FftPath fftPath() {
    return currentPath();
}

FftPath fftUsePath(FftPath path) {
    const FftPath before = currentPath();
    const std::vector<FftPath> here = fftPathsHere();
    if (std::find(here.begin(), here.end(), path) != here.end())
        chosenPath.store(path, std::memory_order_relaxed);
    return before;
}
