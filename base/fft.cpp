#include "base/fft.h"

#include <immintrin.h>

#include <cmath>
#include <utility>

#include "base/detail/simd4.h"

namespace {

// One pass of the self-sorting (Stockham) transform from x to y: the sequences of
// length 2m at stride s become sequences of length m at stride 2s. Twiddles
// e^(-i pi p / m) sit at tr[m + p], ti[m + p]. No pass needs a bit reversal and
// every inner loop runs over neighbouring values, so each vectorises.
// The CPU is asked once, at first use. The loops below are built twice, for AVX2
// and for any x86-64, from one always-inlined body; choosing at the call instead
// of through ifunc resolvers lets the program load under every sanitizer (whose
// runtime is not up yet when the loader runs resolvers) and link statically.
bool haveAvx2() {
    static const bool have = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
    return have;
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
    if (haveAvx2())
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
    if (haveAvx2())
        stockhamPass4Avx2(m, s, xr, xi, yr, yi, tr, ti);
    else
        stockhamPass4Plain(m, s, xr, xi, yr, yi, tr, ti);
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
    if (haveAvx2())
        packWindowedAvx2(x, w, m, zr, zi);
    else
        packWindowedPlain(x, w, m, zr, zi);
}

// Bin k >= 1 of the real block from bins k and m - k of the half-length
// transform z, scaled into its share of the magnitude sum.
inline double binMagnitude(const double* zr, const double* zi, const double* tr, const double* ti,
                           int m, int k, double scale) {
    const int mk = m - k;
    const double er = 0.5 * (zr[k] + zr[mk]);
    const double ei = 0.5 * (zi[k] - zi[mk]);
    const double orr = 0.5 * (zi[k] + zi[mk]);
    const double oi = 0.5 * (zr[mk] - zr[k]);
    const double xr = er + (tr[k] * orr - ti[k] * oi);
    const double xi = ei + (tr[k] * oi + ti[k] * orr);
    return std::sqrt(xr * xr + xi * xi) * scale;
}

void addMagnitudesPlain(const double* zr, const double* zi, const double* tr, const double* ti,
                        int m, int first, int last, double scale, double* sums) {
    for (int k = first; k <= last; ++k) sums[k] += binMagnitude(zr, zi, tr, ti, m, k, scale);
}

// The same four bins at a time; the square root keeps the plain version's result.
__attribute__((target("avx2"))) void addMagnitudesAvx2(const double* zr, const double* zi,
                                                       const double* tr, const double* ti, int m,
                                                       int first, int last, double scale,
                                                       double* sums) {
    const __m256d half = _mm256_set1_pd(0.5), vs = _mm256_set1_pd(scale);
    int k = first;
    for (; k + 3 <= last; k += 4) {
        const __m256d zrk = _mm256_loadu_pd(zr + k), zik = _mm256_loadu_pd(zi + k);
        const __m256d zrm = _mm256_permute4x64_pd(_mm256_loadu_pd(zr + m - k - 3), 0x1B);
        const __m256d zim = _mm256_permute4x64_pd(_mm256_loadu_pd(zi + m - k - 3), 0x1B);
        const __m256d wr = _mm256_loadu_pd(tr + k), wi = _mm256_loadu_pd(ti + k);
        const __m256d er = _mm256_mul_pd(half, _mm256_add_pd(zrk, zrm));
        const __m256d ei = _mm256_mul_pd(half, _mm256_sub_pd(zik, zim));
        const __m256d orr = _mm256_mul_pd(half, _mm256_add_pd(zik, zim));
        const __m256d oi = _mm256_mul_pd(half, _mm256_sub_pd(zrm, zrk));
        const __m256d xr =
            _mm256_add_pd(er, _mm256_sub_pd(_mm256_mul_pd(wr, orr), _mm256_mul_pd(wi, oi)));
        const __m256d xi =
            _mm256_add_pd(ei, _mm256_add_pd(_mm256_mul_pd(wr, oi), _mm256_mul_pd(wi, orr)));
        const __m256d mag = _mm256_mul_pd(
            _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(xr, xr), _mm256_mul_pd(xi, xi))), vs);
        _mm256_storeu_pd(sums + k, _mm256_add_pd(_mm256_loadu_pd(sums + k), mag));
    }
    addMagnitudesPlain(zr, zi, tr, ti, m, k, last, scale, sums);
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

void fftPackReal(const double* x, const double* w, int m, double* zr, double* zi) {
    packWindowed(x, w, m, zr, zi);
}

void fftAddMagnitudes(const double* zr, const double* zi, const FftTwiddles& tw, int m, int first,
                      int last, double scale, double* sums) {
    const double* tr = tw.re() + m;  // e^(-i pi k / m) = e^(-2 pi i k / 2m)
    const double* ti = tw.im() + m;
    if (haveAvx2())
        addMagnitudesAvx2(zr, zi, tr, ti, m, first, last, scale, sums);
    else
        addMagnitudesPlain(zr, zi, tr, ti, m, first, last, scale, sums);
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
