#include "server/modules/dtalgo.h"

#include <immintrin.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>

#include "base/params.h"
#include "base/trace.h"
#include "server/engine/datamodel.h"
#include "server/engine/procedure.h"
#include "server/productspec/productspec.h"

namespace {

// The angle constant the instrument's transform has always used; the tables
// keep it so spectra do not move against those recorded before.
constexpr double PI_A = 3.141592654;
constexpr double RMS = 0.7071067811865475;
constexpr int FFT_ALGORITHM = 1;

// Parameters (client image); [k] marks one value per channel.
constexpr int MAX_DGROUP_VALUES = 3939;

struct WindowInfo {
    double coherentGain;
    double noiseBandwidth;
};
constexpr WindowInfo WINDOWS[] = {
    {1.0, 1.0},
    {0.54, 1.362826},
    {0.42, 1.726757},
    {0.215578948, 3.770246506303},
};

// Twiddle factors e^(-i pi j / h) of every stage with half length h, at [h + j].
// Shared by every transform size.
struct Tables {
    std::vector<double> wr, wi;
    Tables() : wr(DtAlgorithm::MAX_LENGTH), wi(DtAlgorithm::MAX_LENGTH) {
        for (int h = 1; h < DtAlgorithm::MAX_LENGTH; h *= 2) {
            for (int j = 0; j < h; ++j) {
                const double t = PI_A * j / h;
                wr[static_cast<size_t>(h + j)] = std::cos(t);
                wi[static_cast<size_t>(h + j)] = -std::sin(t);
            }
        }
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

int log2Of(int n) {
    int s = 0;
    while ((1 << s) < n) ++s;
    return s;
}

bool validLength(int n) {
    return n >= DtAlgorithm::MIN_LENGTH && n <= DtAlgorithm::MAX_LENGTH && (n & (n - 1)) == 0;
}

// Truncates toward zero; saturates instead of the undefined conversion of an
// infinite or overlarge value, and gives 0 for an undefined one.
int32_t toInt(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT_MAX;
    if (v <= -2147483648.0) return INT_MIN;
    return static_cast<int32_t>(v);
}

typedef double v4 __attribute__((vector_size(32)));
typedef double v4u __attribute__((vector_size(32), aligned(8), may_alias));
typedef long long v4i __attribute__((vector_size(32)));

// Two-vector shuffle with constant indices; GCC and clang spell it differently.
#if defined(__clang__)
#define SHUF4(a, b, i0, i1, i2, i3) __builtin_shufflevector((a), (b), i0, i1, i2, i3)
#else
#define SHUF4(a, b, i0, i1, i2, i3) __builtin_shuffle((a), (b), v4i{i0, i1, i2, i3})
#endif
// Unaligned access to four neighbouring doubles (macros: vector values passed to
// functions would change with the instruction set of each variant).
#define LOAD4(p) (*reinterpret_cast<const v4u*>(p))
#define STORE4(p, v) (*reinterpret_cast<v4u*>(p) = (v))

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

#define CPU_BODY inline __attribute__((always_inline))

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

// The whole transform of n values, ping-ponging between (re, im) and (wr, wi).
// Returns whether the result ended in the work arrays.
bool stockham(double* re, double* im, double* workRe, double* workIm, int n) {
    const Tables& t = tables();
    double* xr = re;
    double* xi = im;
    double* yr = workRe;
    double* yi = workIm;
    for (int m = n / 2, s = 1; m >= 1; m /= 2, s *= 2) {
        stockhamPass(m, s, xr, xi, yr, yi, t.wr.data(), t.wi.data());
        std::swap(xr, yr);
        std::swap(xi, yi);
    }
    return xr == workRe;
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

// Linear output: the averaged, gain-corrected sums scaled into integers, the
// sums cleared. Same steps and rounding as the other modes.
CPU_BODY void scaleLinearBody(double* __restrict sums, int32_t* __restrict result, int first,
                              int last, int averages, double gain, bool density, double sqrtWidth,
                              double outputScale) {
    typedef int32_t v4si __attribute__((vector_size(16)));
    typedef int32_t v4siu __attribute__((vector_size(16), aligned(4), may_alias));
    const double a = averages;
    const v4 va = {a, a, a, a}, vg = {gain, gain, gain, gain};
    const v4 vb = {sqrtWidth, sqrtWidth, sqrtWidth, sqrtWidth};
    const v4 vo = {outputScale, outputScale, outputScale, outputScale};
    const v4 hi = {2147483647.0, 2147483647.0, 2147483647.0, 2147483647.0};
    const v4 lo = {-2147483648.0, -2147483648.0, -2147483648.0, -2147483648.0};
    const v4 zero = {0, 0, 0, 0};
    int i = first;
    for (; i + 3 <= last; i += 4) {
        v4 e = LOAD4(sums + i);
        if (averages > 1) e = e / va;
        e = e / vg;
        if (density) e = e / vb;
        v4 v = e * vo;
        v = v == v ? v : zero;
        v = v < hi ? v : hi;
        v = v > lo ? v : lo;
        *reinterpret_cast<v4siu*>(result + i) = __builtin_convertvector(v, v4si);
        STORE4(sums + i, zero);
    }
    for (; i <= last; ++i) {
        double e = sums[i];
        if (averages > 1) e /= averages;
        e /= gain;
        if (density) e /= sqrtWidth;
        result[i] = toInt(e * outputScale);
        sums[i] = 0.0;
    }
}

__attribute__((target("avx2"))) void scaleLinearAvx2(double* __restrict sums,
                                                     int32_t* __restrict result, int first,
                                                     int last, int averages, double gain,
                                                     bool density, double sqrtWidth,
                                                     double outputScale) {
    scaleLinearBody(sums, result, first, last, averages, gain, density, sqrtWidth, outputScale);
}

void scaleLinearPlain(double* __restrict sums, int32_t* __restrict result, int first, int last,
                      int averages, double gain, bool density, double sqrtWidth,
                      double outputScale) {
    scaleLinearBody(sums, result, first, last, averages, gain, density, sqrtWidth, outputScale);
}

void scaleLinear(double* sums, int32_t* result, int first, int last, int averages, double gain,
                 bool density, double sqrtWidth, double outputScale) {
    if (haveAvx2())
        scaleLinearAvx2(sums, result, first, last, averages, gain, density, sqrtWidth, outputScale);
    else
        scaleLinearPlain(sums, result, first, last, averages, gain, density, sqrtWidth,
                         outputScale);
}

#undef CPU_BODY

}  // namespace

// ---------------------------------------------------------------------------
// DtAlgorithm

DtAlgorithm::DtAlgorithm(int channel, DataModel* csImage)
    : _csImage(csImage),
      _channel(channel),
      _real(MAX_LENGTH),
      _sums(MAX_LENGTH),
      _scratchRe(MAX_LENGTH / 2),
      _scratchIm(MAX_LENGTH / 2),
      _workRe(MAX_LENGTH / 2),
      _workIm(MAX_LENGTH / 2),
      _windowTable(MAX_LENGTH),
      _result(MAX_LENGTH) {
    buildWindowTable();
}

DtAlgorithm::~DtAlgorithm() = default;

int DtAlgorithm::param(int address, int index) const {
    GenericDate* el = _csImage ? _csImage->getElement(address) : nullptr;
    if (!el || index < 0 || index >= el->getArraySize()) return 0;
    return el->getInt32(index);
}

bool DtAlgorithm::processDtTelegram(const UcTelegram* telegram) {
    const int words = std::min(ucDataWords(telegram), UC_MAX_DATA_WORDS);
    if (!fftDataIn(telegram->Data, words)) return false;
    fftQueData(static_cast<unsigned short>(ucTag(telegram->CNo) & 0xFFFF));
    return true;
}

const UcTelegram* DtAlgorithm::getResult() {
    if (_queue.empty()) return nullptr;
    const std::vector<int32_t>& words = _queue.front();
    std::memcpy(&_output, words.data(), words.size() * sizeof(int32_t));
    _queue.pop_front();
    return &_output;
}

void DtAlgorithm::reloadParameters() {
    const int k = _channel;
    _restartCount = param(Param::FftRestart, k);
    _rms = param(Param::FftRms, 0) != 0;
    _firstBin = param(Param::FftFirstBin, k);
    _lastBin = param(Param::FftLastBin, k);
    _sampleRate = param(Param::FftSampleRate, k);
    _outputScale = param(Param::FftScale, k);
    _offset = param(Param::FftOffset, k);
    _reference = param(Param::FftReference, k);
    if (_reference != 0) _outputScale /= _reference;
    const int length = param(Param::FftSize, k);
    if (length != _length) {
        if (validLength(length)) {
            _length = length;
            fftSetupBuffers();
            buildWindowTable();
        } else if (length != _refusedLength) {
            traceError(false,
                       "FFT channel %d: size %d refused, it must be a power of two "
                       "from %d to %d",
                       k, length, MIN_LENGTH, MAX_LENGTH);
            _refusedLength = length;
        }
    }
    const int window = param(Param::FftWindow, 0);
    if (window != _window) fftChangeWindow(window);
    _averages = param(Param::FftAverages, 0);
    _mode = param(Param::FftYMode, k);
    _density = param(Param::FftDensity, 0) != 0;
}

bool DtAlgorithm::fftDataIn(const int* samples, int count) {
    if (param(Param::FftReload, 0) != 0) reloadParameters();
    const int take = std::min(count, _length - _fill);
    double* dst = _real.data() + _fill;
    const double offset = _offset;
    for (int i = 0; i < take; ++i) dst[i] = static_cast<double>(samples[i]) - offset;
    _fill += take;
    if (_fill < _length) return false;
    _fill = 0;
    return fftProcessData();
}

bool DtAlgorithm::outputRange(int* first, int* last) const {
    *first = std::max(_firstBin, 0);
    *last = std::min(_lastBin, _length / 2 - 1);
    return *first <= *last;
}

bool DtAlgorithm::fftProcessData() {
    const int n = _length;
    const int m = n / 2;
    int first = 0, last = 0;
    const bool haveRange = outputRange(&first, &last);
    if (_spectra < _averages) {
        // The block is real: one transform of half the length over the even and
        // odd samples gives the same bins as the full complex transform.
        double* zr = _scratchRe.data();
        double* zi = _scratchIm.data();
        packWindowed(_real.data(), _windowTable.data(), m, zr, zi);
        if (stockham(zr, zi, _workRe.data(), _workIm.data(), m)) {
            zr = _workRe.data();
            zi = _workIm.data();
        }
        const Tables& t = tables();
        const double* tr = t.wr.data() + m;  // e^(-i pi k / m) = e^(-2 pi i k / n)
        const double* ti = t.wi.data() + m;
        const double scale = (_rms ? RMS : 1.0) / n;
        if (haveRange) {
            double* sums = _sums.data();
            int k = first;
            if (k == 0) sums[k++] += std::fabs(zr[0] + zi[0]) * scale;
            if (haveAvx2()) {
                addMagnitudesAvx2(zr, zi, tr, ti, m, k, last, 2.0 * scale, sums);
            } else {
                addMagnitudesPlain(zr, zi, tr, ti, m, k, last, 2.0 * scale, sums);
            }
        }
    }
    ++_spectra;
    bool ready = false;
    if (_spectra == _averages) {
        const double binWidth = static_cast<double>(_sampleRate) / n;
        const double r = _reference;
        double level = 1.0;
        if (_mode == DbReference) level = r * RMS;
        if (_mode == DbDensity || _mode == DbInverse) level = 1.0 / (r * 0.316);
        const double sqrtWidth = std::sqrt(binWidth);
        if (_mode == Linear && haveRange) {
            scaleLinear(_sums.data(), _result.data(), first, last, _averages, _coherentGain,
                        _density, sqrtWidth, _outputScale);
        }
        for (int i = first; haveRange && _mode != Linear && i <= last; ++i) {
            double e = _sums[static_cast<size_t>(i)];
            if (_averages > 1) e /= _averages;
            e /= _coherentGain;
            if (_density) e /= sqrtWidth;
            const double lim = std::max(e, 0.001);
            int32_t v = 0;
            switch (_mode) {
                case Linear:
                    v = toInt(e * _outputScale);
                    break;
                case DbReference:
                    v = toInt(20.0 * r * std::log10(lim / level) * _outputScale);
                    break;
                case DbInverse:
                    v = toInt(20.0 * r * std::log10(lim * level) * _outputScale);
                    break;
                case DbDensity: {
                    const double d = 20.0 * r * std::log10(lim * level);
                    v = toInt((d - 10.0 * r * std::log10(binWidth * _noiseBandwidth)) *
                              _outputScale);
                    break;
                }
                default:
                    break;
            }
            _result[static_cast<size_t>(i)] = v;
            _sums[static_cast<size_t>(i)] = 0.0;
        }
        ready = true;
    }
    // A restart count above the averages only thins out the output.
    if (_spectra >= _restartCount && _spectra >= _averages) _spectra = 0;
    return ready;
}

int DtAlgorithm::fftCalc(double* re, double* im, int n) {
    thread_local std::vector<double> work(static_cast<size_t>(MAX_LENGTH) * 2);
    double* workRe = work.data();
    double* workIm = workRe + MAX_LENGTH;
    if (stockham(re, im, workRe, workIm, n)) {
        std::memcpy(re, workRe, static_cast<size_t>(n) * sizeof(double));
        std::memcpy(im, workIm, static_cast<size_t>(n) * sizeof(double));
    }
    return log2Of(n);
}

void DtAlgorithm::fftQueData(unsigned short tag) {
    int first = 0, last = 0;
    if (!outputRange(&first, &last)) return;
    for (int start = first; start <= last; start += MAX_VALUES) {
        const int count = std::min(MAX_VALUES, last - start + 1);
        std::vector<int32_t> words(static_cast<size_t>(5 + count));
        words[0] = 16 + 4 * count;
        words[1] = UC_TELL;
        words[2] = UcAddr::DATA_FIRST + _channel;
        words[3] = start - first;
        words[4] = start == first ? ucMakeCNo(tag, 0) : 0;
        std::memcpy(&words[5], &_result[static_cast<size_t>(start)],
                    static_cast<size_t>(count) * sizeof(int32_t));
        _queue.push_back(std::move(words));
    }
}

void DtAlgorithm::fftSetupBuffers() {
    std::fill(_real.begin(), _real.end(), 0.0);
    std::fill(_sums.begin(), _sums.end(), 0.0);
    std::fill(_scratchRe.begin(), _scratchRe.end(), 0.0);
    std::fill(_scratchIm.begin(), _scratchIm.end(), 0.0);
    std::fill(_result.begin(), _result.end(), 0);
    _fill = 0;
    _spectra = 0;
}

bool DtAlgorithm::fftChangeWindow(int window) {
    if (window < None || window > FlatTop) {
        if (window != _refusedWindow) {
            traceError(false, "FFT channel %d: unknown window %d refused", _channel, window);
            _refusedWindow = window;
        }
        return false;
    }
    _window = window;
    _coherentGain = WINDOWS[window].coherentGain;
    _noiseBandwidth = WINDOWS[window].noiseBandwidth;
    // Blocks of two windows must not be averaged together.
    fftSetupBuffers();
    buildWindowTable();
    return true;
}

void DtAlgorithm::buildWindowTable() {
    const int n = _length;
    for (int i = 0; i < n; ++i) {
        const double x = static_cast<double>(i) / (n - 1);
        double w = 1.0;
        switch (_window) {
            case Hamming:
                w = 0.54 - 0.46 * std::cos(6.283185308 * x);
                break;
            case Blackman:
                w = 0.42 - 0.5 * std::cos(6.283185308 * x) + 0.08 * std::cos(12.566370616 * x);
                break;
            case FlatTop:
                w = 0.215578948 - 0.41663158 * std::cos(6.283185308 * x) +
                    0.277263158 * std::cos(12.566370616 * x) -
                    0.083578947 * std::cos(18.849555924 * x) +
                    0.006947368 * std::cos(25.132741232 * x);
                break;
            default:
                break;
        }
        _windowTable[static_cast<size_t>(i)] = w;
    }
}

// ---------------------------------------------------------------------------
// DtAlgoMgr

DtAlgoMgr::DtAlgoMgr(const ProductSpec* spec, DataModel* csImage)
    : _spec(spec), _csImage(csImage) {}

DtAlgoMgr::~DtAlgoMgr() = default;

void DtAlgoMgr::update() {
    GenericDate* groups = _csImage ? _csImage->getElement(Param::ChanDGroup) : nullptr;
    if (traceError(groups && groups->getArraySize() < MAX_DGROUP_VALUES,
                   "FFT module: no usable channel data groups (id:%d)", Param::ChanDGroup)) {
        Procedure::postMessage(_csImage, MSG_ASSERTION, -1);
        return;
    }
    // Only the data channels have slots; the soft channels behind them are never fed.
    const int count = std::min(groups->getArraySize(), DtAlgorithm::CHANNELS);
    for (int k = 0; k < count; ++k) {
        const DataGroup* group = productSpecFindDGroup(_spec, groups->getInt32(k));
        if (!group || group->algorithm != FFT_ALGORITHM) {
            _algorithms[k].reset();
        } else if (!_algorithms[k]) {
            _algorithms[k] = std::make_unique<DtAlgorithm>(k, _csImage);
        }
    }
}

DtAlgorithm* DtAlgoMgr::findAlgorithmForTel(const UcTelegram* telegram) {
    update();
    if (!ucIsDataChannel(telegram->Addr)) return nullptr;
    return algorithm(telegram->Addr - UcAddr::DATA_FIRST);
}

DtAlgorithm* DtAlgoMgr::algorithm(int channel) const {
    if (channel < 0 || channel >= DtAlgorithm::CHANNELS) return nullptr;
    return _algorithms[channel].get();
}
