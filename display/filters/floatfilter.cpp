// "Float Filter": float words to scaled integers.
#include "display/filters/floatfilter.h"

#include <immintrin.h>

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/algo.h"
#include "display/detail/simd.h"
#include "display/filters/ugfilter.h"
#include "util/qthelpers.h"

namespace {

GPlugin* floatFilterFactory(QWidget* parent, QString name) {
    return new FloatFilter(parent, std::move(name));
}

const char* const UNITS[] = {"m", "V", "Hz", "s", "A", "W", "-"};

// Converts n float words with factor f: the product rounded half away from
// zero and saturated to the int range; infinite and NaN words (exponent all
// ones) carry no value and give 0. Returns the largest finite magnitude as
// its bits, which order like the magnitudes. This is the form the vector
// forms below must match bit for bit.
inline __attribute__((always_inline)) int32_t convertBody(const int* __restrict in,
                                                          int* __restrict out, int n, double f) {
    int32_t largest = 0;
    for (int k = 0; k < n; ++k) {
        const int32_t w = in[k];
        const int32_t a = w & 0x7FFFFFFF;
        const bool finite = a < 0x7F800000;
        largest = finite && a > largest ? a : largest;
        const int32_t clean = finite ? w : 0;
        double d = static_cast<double>(__builtin_bit_cast(float, clean)) * f;
        d = d > 2147483647.0 ? 2147483647.0 : d;
        d = d < -2147483648.0 ? -2147483648.0 : d;
        const int t = static_cast<int>(d);
        const double frac = d - t;
        out[k] = t + static_cast<int>(frac >= 0.5) - static_cast<int>(frac <= -0.5);
    }
    return largest;
}

// The vector forms (but for the magnitude form further down) round with one
// truncation of d + copysign(HALF_BELOW, d).
// For |d| <= 2^31 the sum lands in [n, n + 1) exactly when the half away from
// zero rounds d to n: at d = n - 1/2 the sum n - 2^-54 lies at most half a
// spacing below n and rounds up to it (at n = 1 as the tie to even), and the
// largest d below n + 1/2 stays below n + 1 after the addition. With 0.5
// itself the predecessor of 0.5 would round to 1.
constexpr double HALF_BELOW = 0.49999999999999994;
constexpr int32_t MAGNITUDE = 0x7FFFFFFF;
constexpr int32_t INFINITE = 0x7F800000;

// The products need no saturation and all words are finite when the largest
// magnitude's product lies in the int range: products grow with magnitudes.
// Where they go below the range, the truncation's out-of-range result is
// INT_MIN, which is what saturating gives.
inline bool inRange(int32_t largest, double f) {
    return largest < INFINITE &&
           std::fabs(static_cast<double>(__builtin_bit_cast(float, largest)) * f) <= 2147483647.0;
}

__attribute__((target("avx2"))) inline int32_t largestLane(__m256i m) {
    __m128i x = _mm_max_epu32(_mm256_castsi256_si128(m), _mm256_extracti128_si256(m, 1));
    x = _mm_max_epu32(x, _mm_shuffle_epi32(x, 0x4E));
    x = _mm_max_epu32(x, _mm_shuffle_epi32(x, 0xB1));
    return _mm_cvtsi128_si32(x);
}

// Four products rounded as above; saturated at the top when asked (the
// sign bit picks the half's sign).
template <bool SATURATE>
__attribute__((target("avx2"))) inline __m128i roundFour(__m128 x, __m256d f) {
    __m256d d = _mm256_mul_pd(_mm256_cvtps_pd(x), f);
    if (SATURATE) d = _mm256_min_pd(d, _mm256_set1_pd(2147483647.0));
    const __m256d half =
        _mm256_blendv_pd(_mm256_set1_pd(HALF_BELOW), _mm256_set1_pd(-HALF_BELOW), d);
    return _mm256_cvttpd_epi32(_mm256_add_pd(d, half));
}

__attribute__((target("avx2"))) int32_t convertAvx2Full(const int* __restrict in,
                                                        int* __restrict out, int n, double f) {
    const __m256d fv = _mm256_set1_pd(f);
    __m256i top = _mm256_setzero_si256();
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k));
        const __m256i a = _mm256_and_si256(w, _mm256_set1_epi32(MAGNITUDE));
        const __m256i finite = _mm256_cmpgt_epi32(_mm256_set1_epi32(INFINITE), a);
        top = _mm256_max_epu32(top, _mm256_and_si256(a, finite));
        const __m256 x = _mm256_castsi256_ps(w);
        const __m128i lo = roundFour<true>(_mm256_castps256_ps128(x), fv);
        const __m128i hi = roundFour<true>(_mm256_extractf128_ps(x, 1), fv);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k),
                            _mm256_and_si256(_mm256_set_m128i(hi, lo), finite));
    }
    return std::max(largestLane(top), convertBody(in + k, out + k, n - k, f));
}

// Converts without saturating or masking and checks afterwards that nothing
// needed either; else converts again in full.
__attribute__((target("avx2"))) int32_t convertAvx2(const int* __restrict in, int* __restrict out,
                                                    int n, double f) {
    const __m256d fv = _mm256_set1_pd(f);
    __m256i top = _mm256_setzero_si256();
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k));
        top = _mm256_max_epu32(top, _mm256_and_si256(w, _mm256_set1_epi32(MAGNITUDE)));
        const float* x = reinterpret_cast<const float*>(in + k);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                         roundFour<false>(_mm_loadu_ps(x), fv));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k + 4),
                         roundFour<false>(_mm_loadu_ps(x + 4), fv));
    }
    const int32_t largest = largestLane(top);
    if (!inRange(largest, f)) return convertAvx2Full(in, out, n, f);
    return std::max(largest, convertBody(in + k, out + k, n - k, f));
}

#define AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq")))
// GCC 12's AVX-512 intrinsics take the lanes they leave alone from vectors
// left undefined on purpose, and warn about them once inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// d + copysign(HALF_BELOW, d), the half as the smaller magnitude of d and
// HALF_BELOW with d's sign: where d is the smaller, d + d stays inside
// (-1, 1) and truncates to 0 as it should.
AVX512 inline __m512d addHalf(__m512d d) {
    return _mm512_add_pd(d, _mm512_range_pd(d, _mm512_set1_pd(HALF_BELOW), 2));
}

// Sixteen words (those in live) in full: saturated, infinite and NaN words 0.
AVX512 inline void convertSixteenFull(const int* in, int* out, __mmask16 live, __m512d f,
                                      __m512i& top) {
    const __m512i w = _mm512_maskz_loadu_epi32(live, in);
    const __m512i a = _mm512_and_si512(w, _mm512_set1_epi32(MAGNITUDE));
    const __mmask16 finite = _mm512_cmplt_epu32_mask(a, _mm512_set1_epi32(INFINITE));
    top = _mm512_mask_max_epu32(top, finite, top, a);
    const __m512 x = _mm512_castsi512_ps(w);
    const __m512d top2 = _mm512_set1_pd(2147483647.0);
    const __m512d lo =
        _mm512_min_pd(_mm512_mul_pd(_mm512_cvtps_pd(_mm512_castps512_ps256(x)), f), top2);
    const __m512d hi =
        _mm512_min_pd(_mm512_mul_pd(_mm512_cvtps_pd(_mm512_extractf32x8_ps(x, 1)), f), top2);
    const __m256i rlo = _mm512_maskz_cvttpd_epi32(finite & 0xFF, addHalf(lo));
    const __m256i rhi = _mm512_maskz_cvttpd_epi32(finite >> 8, addHalf(hi));
    _mm512_mask_storeu_epi32(out, live, _mm512_inserti64x4(_mm512_castsi256_si512(rlo), rhi, 1));
}

AVX512 inline __mmask16 liveWords(int left) {
    return left >= 16 ? 0xFFFF : static_cast<__mmask16>((1u << left) - 1);
}

AVX512 int32_t convertAvx512Full(const int* __restrict in, int* __restrict out, int n, double f) {
    const __m512d fv = _mm512_set1_pd(f);
    __m512i top = _mm512_setzero_si512();
    for (int k = 0; k < n; k += 16) convertSixteenFull(in + k, out + k, liveWords(n - k), fv, top);
    return static_cast<int32_t>(_mm512_reduce_max_epu32(top));
}

// Sixteen words as they come, their products taken to lie in the int range:
// truncated to 64 bits, whose low halves are the words.
AVX512 inline __m512i roundSixteen(__m256 lo, __m256 hi, __m512d f) {
    const __m512i a = _mm512_cvttpd_epi64(addHalf(_mm512_mul_pd(_mm512_cvtps_pd(lo), f)));
    const __m512i b = _mm512_cvttpd_epi64(addHalf(_mm512_mul_pd(_mm512_cvtps_pd(hi), f)));
    const __m512i lowHalves =
        _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    return _mm512_permutex2var_epi32(a, lowHalves, b);
}

AVX512 inline __m512i magnitudes(__m512i w) {
    return _mm512_and_si512(w, _mm512_set1_epi32(MAGNITUDE));
}

// Sixteen words w (magnitudes a) converted through the magnitudes, for a factor f >= 0 that stays
// finite times 2^912 (fm here) and products in the int range. A finite float's magnitude bits moved
// up by 29 are the bits of the double |x| * 2^-896 (denormal floats give denormal doubles), so the
// product with fm rounds to 2^16 |x * f|, 2^16 times what the float's own product in double rounds
// to. For that product y >= 0 the half away from zero is floor(y + 1/2), and 2^16 y + 2^52 + 2^15
// rounded down is 2^52 + floor(2^16 (y + 1/2)), whole numbers lying 1 apart there: bits 16 to 47 of
// it are the word. The sign goes back on the word. This keeps the sign out of the rounding and all
// conversions off the adder pipes.
AVX512 inline __m512i roundSixteenMagnitudes(__m512i w, __m512i a, __m512d fm) {
    // The even words from the low halves of the 64-bit lanes, the odd ones from the high.
    const __m512d even =
        _mm512_castsi512_pd(_mm512_mul_epu32(a, _mm512_set1_epi64(int64_t{1} << 29)));
    const __m512d odd = _mm512_castsi512_pd(
        _mm512_and_si512(_mm512_srli_epi64(w, 3), _mm512_set1_epi64(0x0FFFFFFFE0000000)));
    constexpr int DOWN = _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC;
    const __m512d bias = _mm512_set1_pd(0x1p52 + 0x1p15);
    const __m512i re =
        _mm512_castpd_si512(_mm512_add_round_pd(_mm512_mul_pd(even, fm), bias, DOWN));
    const __m512i ro = _mm512_castpd_si512(_mm512_add_round_pd(_mm512_mul_pd(odd, fm), bias, DOWN));
    // 16-bit pieces 1 and 2 of each 64-bit lane, alternately from the even and the odd.
    const __m512i pieces =
        _mm512_set_epi16(62, 61, 30, 29, 58, 57, 26, 25, 54, 53, 22, 21, 50, 49, 18, 17, 46, 45, 14,
                         13, 42, 41, 10, 9, 38, 37, 6, 5, 34, 33, 2, 1);
    const __m512i r = _mm512_permutex2var_epi16(re, pieces, ro);
    const __mmask16 negative = _mm512_cmplt_epi32_mask(w, _mm512_setzero_si512());
    return _mm512_mask_sub_epi32(r, negative, _mm512_setzero_si512(), r);
}

// A factor whose scaled form above stays finite (and is not NaN).
inline bool magnitudesFit(double f) {
    return f >= 0 && f <= 0x1p111;
}

AVX512 int32_t convertAvx512Magnitudes(const int* __restrict in, int* __restrict out, int n,
                                       double f) {
    const __m512d fm = _mm512_set1_pd(f * 0x1p912);
    __m512i top = _mm512_setzero_si512();
    int k = 0;
    for (; k + 32 <= n; k += 32) {
        const __m512i w = _mm512_loadu_si512(in + k), w2 = _mm512_loadu_si512(in + k + 16);
        const __m512i a = magnitudes(w), a2 = magnitudes(w2);
        top = _mm512_max_epu32(top, _mm512_max_epu32(a, a2));
        _mm512_storeu_si512(out + k, roundSixteenMagnitudes(w, a, fm));
        _mm512_storeu_si512(out + k + 16, roundSixteenMagnitudes(w2, a2, fm));
    }
    for (; k < n; k += 16) {
        const __mmask16 live = liveWords(n - k);
        const __m512i w = _mm512_maskz_loadu_epi32(live, in + k);
        const __m512i a = magnitudes(w);
        top = _mm512_max_epu32(top, a);
        _mm512_mask_storeu_epi32(out + k, live, roundSixteenMagnitudes(w, a, fm));
    }
    const int32_t largest = static_cast<int32_t>(_mm512_reduce_max_epu32(top));
    return inRange(largest, f) ? largest : convertAvx512Full(in, out, n, f);
}

AVX512 int32_t convertAvx512(const int* __restrict in, int* __restrict out, int n, double f) {
    const __m512d fv = _mm512_set1_pd(f);
    const float* x = reinterpret_cast<const float*>(in);
    __m512i top = _mm512_setzero_si512(), top2 = _mm512_setzero_si512();
    int k = 0;
    for (; k + 32 <= n; k += 32) {
        top = _mm512_max_epu32(top, magnitudes(_mm512_loadu_si512(in + k)));
        top2 = _mm512_max_epu32(top2, magnitudes(_mm512_loadu_si512(in + k + 16)));
        _mm512_storeu_si512(out + k,
                            roundSixteen(_mm256_loadu_ps(x + k), _mm256_loadu_ps(x + k + 8), fv));
        _mm512_storeu_si512(out + k + 16, roundSixteen(_mm256_loadu_ps(x + k + 16),
                                                       _mm256_loadu_ps(x + k + 24), fv));
    }
    for (; k < n; k += 16) {
        const __mmask16 live = liveWords(n - k);
        const __m512i w = _mm512_maskz_loadu_epi32(live, in + k);
        top = _mm512_max_epu32(top, magnitudes(w));
        const __m512 v = _mm512_castsi512_ps(w);
        _mm512_mask_storeu_epi32(
            out + k, live,
            roundSixteen(_mm512_castps512_ps256(v), _mm512_extractf32x8_ps(v, 1), fv));
    }
    const int32_t largest =
        static_cast<int32_t>(_mm512_reduce_max_epu32(_mm512_max_epu32(top, top2)));
    return inRange(largest, f) ? largest : convertAvx512Full(in, out, n, f);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Room in the output beyond the words: up to a line to reach a line start and
// up to a page less a line on to the place below.
constexpr size_t OUTPUT_SLACK = 4096 / sizeof(int);

// Where the converted words of in go in v (sized for them plus OUTPUT_SLACK): at
// the start of a cache line, so that no wide store splits, and half a page on
// from in within a 4 KB page. A load whose address matches a recent store's in
// the low 12 bits waits for that store; the loop met that on every block whose
// output started a little past its input modulo 4 KB.
int* outputFor(std::vector<int>& v, const int* in) {
    const uintptr_t line = 63, page = 4095;
    const uintptr_t first = reinterpret_cast<uintptr_t>(simd::lineStart(v.data()));
    const uintptr_t want = (reinterpret_cast<uintptr_t>(in) + 2048) & page & ~line;
    return reinterpret_cast<int*>(first + ((want - first) & page));
}

// The widest form the processor has; all give the same words.
int32_t convert(const int* in, int* out, int n, double f) {
    const simd::Level l = simd::level();
    if (l >= simd::Avx512)
        return magnitudesFit(f) ? convertAvx512Magnitudes(in, out, n, f)
                                : convertAvx512(in, out, n, f);
    return l >= simd::Avx2 ? convertAvx2(in, out, n, f) : convertBody(in, out, n, f);
}

}  // namespace

namespace floatfilter {
const GPlugin::PluginDescriptor floatFilterType(
    QStringLiteral("Float Filter"),
    QStringLiteral("Convert data that have been transported as float."), 0x1000002,
    floatFilterFactory);
}

FloatFilter::FloatFilter(QWidget* parent, QString name)
    : GPlugin(parent, std::move(name), &floatfilter::floatFilterType) {
    frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    auto* grid = new QGridLayout(frame);
    qth_setLayoutParams(grid, *_prefs->margin, controlSpacing());
    grid->addWidget(new QLabel(tr("Float Filter"), frame), 0, 0, 1, 6);
    grid->addWidget(new QLabel(tr("X:"), frame), 1, 0);
    grid->addWidget(new QLabel(tr("  Points"), frame), 1, 1);
    pointsSpin = qth_makeSpinBox(2, 8192, 1, frame);
    pointsSpin->setValue(512);
    grid->addWidget(pointsSpin, 1, 2);
    grid->addWidget(new QLabel(tr("  Range"), frame), 1, 3);
    rangeEd = new QLineEdit(QStringLiteral("1000"), frame);
    grid->addWidget(rangeEd, 1, 4);
    grid->addWidget(new QLabel(tr("  Unit"), frame), 1, 5);
    unitXCombo = new QComboBox(frame);
    grid->addWidget(unitXCombo, 1, 6);
    grid->addWidget(new QLabel(tr("Y:"), frame), 2, 0);
    grid->addWidget(new QLabel(tr("  \"LSB\""), frame), 2, 3);
    lsbEd = new QLineEdit(QStringLiteral("1.e-4"), frame);
    grid->addWidget(lsbEd, 2, 4);
    grid->addWidget(new QLabel(tr("  Unit"), frame), 2, 5);
    unitYCombo = new QComboBox(frame);
    grid->addWidget(unitYCombo, 2, 6);
    setBtn = new QPushButton(tr("Set"), frame);
    grid->addWidget(setBtn, 2, 7);
    grid->setColumnStretch(8, 100);
    for (const char* u : UNITS) {
        unitXCombo->addItem(QString::fromLatin1(u));
        unitYCombo->addItem(QString::fromLatin1(u));
    }
    unitXCombo->setCurrentIndex(2);
    unitYCombo->setCurrentIndex(1);
    connect(setBtn, &QPushButton::clicked, this, &FloatFilter::commit);
    commit();
}

FloatFilter::~FloatFilter() {
    delete frame;
}

QWidget* FloatFilter::getWidget() {
    return frame;
}

double FloatFilter::valFromEditBox(QLineEdit* edit) {
    bool ok = false;
    const double v = edit->text().trimmed().toDouble(&ok);
    const bool valid = ok && v > 1e-9 && v < 1e9;
    qth_setWidgetColor(edit, valid ? QColor(Qt::white) : QColor(Qt::red), false);
    return valid ? v : 1;
}

void FloatFilter::init() {
    GPlugin::init();
    // Only the metadata: a replay of the frame starts with init, and asking for the
    // frame here would replay it again without end.
    announce();
}

void FloatFilter::announce() {
    GPlugin::setDataOrder(GPlugin::Cyclic);
    GPlugin::setDataRangeX(points);
    GPlugin::setDataPhysX(physX);
    GPlugin::setDataOffsetX(physX / 2);
    GPlugin::setDataUnitX(unitX);
    GPlugin::setDataUnitVal(unitVal);
    GPlugin::setDataPhysVal(physVal);
}

void FloatFilter::sendMetaData() {
    announce();
    emit requestLastFrame();
}

void FloatFilter::commit() {
    double r = valFromEditBox(rangeEd);
    unitX = algoParseUnit(unitXCombo->currentText().toLatin1().constData());
    algoRescaleUnit(&r, &unitX, false);
    physX = algoNearest(r);
    points = pointsSpin->value();
    if (largest != 0) {
        const double lsb = valFromEditBox(lsbEd);
        double t = lsb * largest * 10000;
        unitVal = algoParseUnit(unitYCombo->currentText().toLatin1().constData());
        const double f = static_cast<double>(algoRescaleUnit(&t, &unitVal, false));
        factor = 1e9 / largest;
        physVal = algoNearest(factor / lsb / f);
    }
    sendMetaData();
}

void FloatFilter::setData(const int* data, int count, int index) {
    if (count <= 0) {
        GPlugin::setData(data, count, index);
        return;
    }
    out.resize(static_cast<size_t>(count) + OUTPUT_SLACK);
    int* const o = outputFor(out, data);
    const int32_t bits = convert(data, o, count, factor);
    float blockMax;
    std::memcpy(&blockMax, &bits, 4);
    if (blockMax > largest) {
        largest = blockMax;
        commit();
    }
    GPlugin::setData(o, count, index);
}
