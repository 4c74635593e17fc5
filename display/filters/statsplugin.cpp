// "Statistics Plugin" and "ZEPH Calibration".
#include "display/filters/statsplugin.h"

#include <immintrin.h>

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "display/detail/simd.h"
#include "util/qthelpers.h"

namespace {

GPlugin* statsPluginFactory(QWidget* parent, QString name) {
    return new StatsPlugin(parent, std::move(name));
}
GPlugin* zephCalPluginFactory(QWidget* parent, QString name) {
    return new ZephCalPlugin(parent, std::move(name));
}

// The signed 48-bit number of a word pair: bits 0..23 of each half.
inline int64_t pair48(int32_t lo, int32_t hi) {
    const uint64_t v = (static_cast<uint64_t>(static_cast<uint32_t>(lo)) & 0xFFFFFF) |
                       (static_cast<uint64_t>(static_cast<uint32_t>(hi)) & 0xFFFFFF) << 24;
    return static_cast<int64_t>(v << 16) >> 16;
}

// Exact sums in 64-bit lanes: v = h * 2^16 + l splits each square into parts
// whose sums over any block fit; each product fits 32 bits (h*h < 2^30,
// |h*l| < 2^31, l*l < 2^32).
inline __attribute__((always_inline)) void plainSumsBody(const int* __restrict w, int n,
                                                         int64_t* sum, int64_t* hhOut,
                                                         int64_t* hlOut, int64_t* llOut) {
    int64_t s = 0, hh = 0, hl = 0, ll = 0;
    for (int e = 0; e < n; ++e) {
        const int32_t v = w[e];
        const int32_t h = v >> 16;
        const uint32_t l = static_cast<uint32_t>(v) & 0xFFFF;
        s += v;
        hh += static_cast<uint32_t>(h * h);
        hl += static_cast<int32_t>(h * static_cast<int32_t>(l));
        ll += l * l;
    }
    *sum = s;
    *hhOut = hh;
    *hlOut = hl;
    *llOut = ll;
}

// Sums of unsigned 32-bit lanes in 64 bits: the 64-bit add counts each odd
// lane 2^32 times too much, which the sum of the odd lanes alone removes.
struct Wide {
    __m256i both, odd;
};

__attribute__((target("avx2"))) inline void addWidened(Wide& acc, __m256i x) {
    acc.both = _mm256_add_epi64(acc.both, x);
    acc.odd = _mm256_add_epi64(acc.odd, _mm256_srli_epi64(x, 32));
}

__attribute__((target("avx2"))) inline uint64_t laneSum64(__m256i x) {
    alignas(32) uint64_t v[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(v), x);
    return v[0] + v[1] + v[2] + v[3];
}

__attribute__((target("avx2"))) inline int64_t laneSum32(__m256i x) {
    alignas(32) int32_t v[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(v), x);
    int64_t s = 0;
    for (int32_t e : v) s += e;
    return s;
}

__attribute__((target("avx2"))) inline uint64_t wideSum(const Wide& acc) {
    const uint64_t odd = laneSum64(acc.odd);
    return laneSum64(acc.both) - (odd << 32) + odd;
}

// The same sums with 16-bit multiply-adds. Two blocks of eight words give
// pairs of halves in one 32-bit lane: h (signed) and l' = l - 32768 (l with
// bit 15 flipped, signed). Each pair's h*h + h*h and l'*l' + l'*l' reach at
// most 2^31 (taken unsigned), l'*h + l'*h lies in [-2^31 + 2^16, 2^31] and is
// summed as 2^31 minus it, which fits unsigned. Sums of h and l' stay in
// 32-bit lanes for 16384 steps. Then l = l' + 32768 restores hl and ll.
__attribute__((target("avx2"))) void plainSumsAvx2(const int* __restrict w, int n, int64_t* sum,
                                                   int64_t* hhOut, int64_t* hlOut, int64_t* llOut) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i highHalves = _mm256_set1_epi32(static_cast<int>(0xFFFF0000u));
    const __m256i flip = _mm256_set1_epi32(static_cast<int>(0x80008000u));
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i bias = _mm256_set1_epi32(static_cast<int>(0x80000000u));
    Wide hh{zero, zero}, hlq{zero, zero}, llp{zero, zero};
    int64_t hSum = 0, lpSum = 0;
    int64_t steps = 0;
    int k = 0;
    while (n - k >= 16) {
        const int stop = k + std::min((n - k) / 16, 16384) * 16;
        __m256i hs = zero, ls = zero;
        for (; k < stop; k += 16) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + k));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + k + 8));
            const __m256i hp =
                _mm256_blend_epi16(_mm256_srli_epi32(a, 16), _mm256_and_si256(b, highHalves), 0xAA);
            const __m256i lp =
                _mm256_xor_si256(_mm256_blend_epi16(a, _mm256_slli_epi32(b, 16), 0xAA), flip);
            hs = _mm256_add_epi32(hs, _mm256_madd_epi16(hp, ones));
            ls = _mm256_add_epi32(ls, _mm256_madd_epi16(lp, ones));
            addWidened(hh, _mm256_madd_epi16(hp, hp));
            addWidened(llp, _mm256_madd_epi16(lp, lp));
            addWidened(hlq, _mm256_sub_epi32(bias, _mm256_madd_epi16(lp, hp)));
            ++steps;
        }
        hSum += laneSum32(hs);
        lpSum += laneSum32(ls);
    }
    const int64_t words = steps * 16;
    const int64_t hlp = static_cast<int64_t>((static_cast<uint64_t>(steps) << 34) - wideSum(hlq));
    int64_t s, h2, hl, l2;
    plainSumsBody(w + k, n - k, &s, &h2, &hl, &l2);
    *sum = s + hSum * 65536 + lpSum + words * 32768;
    *hhOut = h2 + static_cast<int64_t>(wideSum(hh));
    *hlOut = hl + hlp + hSum * 32768;
    *llOut = l2 + static_cast<int64_t>(wideSum(llp)) + lpSum * 65536 + (words << 30);
}

// Words with |x| < 2^27 take a narrower exact path: a square is below 2^54,
// so 1024 of them sum in a 64-bit lane, and 16 words sum in a 32-bit lane
// (16 * (2^27 - 1) < 2^31). The squares are ORed together on the way; a bit
// at 54 or above means some word lies outside, and the sums are dropped.
constexpr int narrowBits = 27;
constexpr int wordSteps = 16;      // steps a 32-bit lane sums before it widens
constexpr int squareSteps = 1024;  // steps a 64-bit lane of squares sums

inline unsigned __int128 laneSum(const uint64_t* v, int lanes) {
    unsigned __int128 s = 0;
    for (int e = 0; e < lanes; ++e) s += v[e];
    return s;
}

__attribute__((target("avx2"))) inline __attribute__((always_inline)) void narrowStep(
    __m256i x, __m256i& xs, __m256i& qe, __m256i& qo, __m256i& seen) {
    // Kept in a register: folded into each use, the words would be read three times.
    __asm__("" : "+x"(x));
    xs = _mm256_add_epi32(xs, x);
    const __m256i odd = _mm256_srli_epi64(x, 32);
    const __m256i e = _mm256_mul_epi32(x, x);
    const __m256i o = _mm256_mul_epi32(odd, odd);
    qe = _mm256_add_epi64(qe, e);
    qo = _mm256_add_epi64(qo, o);
    seen = _mm256_or_si256(seen, _mm256_or_si256(e, o));
}

__attribute__((target("avx2"))) inline __m256i widenAdd(__m256i sums, __m256i xs) {
    sums = _mm256_add_epi64(sums, _mm256_cvtepi32_epi64(_mm256_castsi256_si128(xs)));
    return _mm256_add_epi64(sums, _mm256_cvtepi32_epi64(_mm256_extracti128_si256(xs, 1)));
}

__attribute__((target("avx2"))) inline bool allNarrow(__m256i seen) {
    return _mm256_testz_si256(_mm256_srli_epi64(seen, 2 * narrowBits), _mm256_set1_epi64x(-1));
}

__attribute__((target("avx2"))) inline unsigned __int128 squareSum(__m256i qe, __m256i qo) {
    alignas(32) uint64_t v[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(v), qe);
    _mm256_store_si256(reinterpret_cast<__m256i*>(v + 4), qo);
    return laneSum(v, 8);
}

__attribute__((target("avx2"))) bool narrowSumsAvx2(const int* w, int n, int64_t* sum,
                                                    __int128* squares) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i seen = zero, sums = zero, qe = zero, qo = zero;
    unsigned __int128 q = 0;
    const int steps = n / 8;
    int chunkLeft = squareSteps;
    for (int done = 0; done < steps;) {
        const int group = std::min(steps - done, wordSteps);
        __m256i xs = zero;
        for (int i = 0; i < group; ++i, w += 8)
            narrowStep(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(w)), xs, qe, qo, seen);
        done += group;
        sums = widenAdd(sums, xs);
        if (!allNarrow(seen)) return false;
        if ((chunkLeft -= group) == 0) {
            q += squareSum(qe, qo);
            qe = qo = zero;
            chunkLeft = squareSteps;
        }
    }
    if (n % 8) {
        // One step more at most: masked-off words read as 0 and add nothing.
        const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        const __m256i m = _mm256_cmpgt_epi32(_mm256_set1_epi32(n % 8), lanes);
        __m256i xs = zero;
        narrowStep(_mm256_maskload_epi32(w, m), xs, qe, qo, seen);
        sums = widenAdd(sums, xs);
        if (!allNarrow(seen)) return false;
    }
    q += squareSum(qe, qo);
    alignas(32) uint64_t v[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(v), sums);
    *sum = static_cast<int64_t>(v[0] + v[1] + v[2] + v[3]);
    *squares = static_cast<__int128>(q);
    return true;
}

// GCC 12's 512-bit intrinsics pass an undefined vector as the unused merge
// source, which its own flow analysis then reports.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#define TARGET_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq")))

TARGET_AVX512 inline __attribute__((always_inline)) void narrowStep(__m512i x, __m512i& xs,
                                                                    __m512i& qe, __m512i& qo,
                                                                    __m512i& seen) {
    __asm__("" : "+v"(x));
    xs = _mm512_add_epi32(xs, x);
    const __m512i odd = _mm512_srli_epi64(x, 32);
    const __m512i e = _mm512_mul_epi32(x, x);
    const __m512i o = _mm512_mul_epi32(odd, odd);
    qe = _mm512_add_epi64(qe, e);
    qo = _mm512_add_epi64(qo, o);
    seen = _mm512_ternarylogic_epi64(seen, e, o, 0xFE);  // seen | e | o
}

TARGET_AVX512 inline __m512i widenAdd(__m512i sums, __m512i xs) {
    sums = _mm512_add_epi64(sums, _mm512_cvtepi32_epi64(_mm512_castsi512_si256(xs)));
    return _mm512_add_epi64(sums, _mm512_cvtepi32_epi64(_mm512_extracti64x4_epi64(xs, 1)));
}

TARGET_AVX512 inline bool allNarrow(__m512i seen) {
    return _mm512_test_epi64_mask(_mm512_srli_epi64(seen, 2 * narrowBits), _mm512_set1_epi64(-1)) ==
           0;
}

// The lanes' total from their 32-bit halves, whose sums cannot overflow.
TARGET_AVX512 inline unsigned __int128 squareSum(__m512i qe, __m512i qo) {
    const __m512i low = _mm512_set1_epi64(0xFFFFFFFF);
    const __m512i lo = _mm512_add_epi64(_mm512_and_si512(qe, low), _mm512_and_si512(qo, low));
    const __m512i hi = _mm512_add_epi64(_mm512_srli_epi64(qe, 32), _mm512_srli_epi64(qo, 32));
    return (static_cast<unsigned __int128>(static_cast<uint64_t>(_mm512_reduce_add_epi64(hi)))
            << 32) +
           static_cast<uint64_t>(_mm512_reduce_add_epi64(lo));
}

TARGET_AVX512 bool narrowSumsAvx512(const int* w, int n, int64_t* sum, __int128* squares) {
    const __m512i zero = _mm512_setzero_si512();
    __m512i seen = zero, sums = zero, qe = zero, qo = zero;
    unsigned __int128 q = 0;
    const int steps = n / 16;
    int chunkLeft = squareSteps;
    for (int done = 0; done < steps;) {
        const int group = std::min(steps - done, wordSteps);
        __m512i xs = zero;
        for (int i = 0; i < group; ++i, w += 16)
            narrowStep(_mm512_loadu_si512(w), xs, qe, qo, seen);
        done += group;
        sums = widenAdd(sums, xs);
        if (!allNarrow(seen)) return false;
        if ((chunkLeft -= group) == 0) {
            q += squareSum(qe, qo);
            qe = qo = zero;
            chunkLeft = squareSteps;
        }
    }
    if (n % 16) {
        // One step more at most: masked-off words read as 0 and add nothing.
        __m512i xs = zero;
        narrowStep(_mm512_maskz_loadu_epi32(static_cast<__mmask16>((1u << (n % 16)) - 1), w), xs,
                   qe, qo, seen);
        sums = widenAdd(sums, xs);
        if (!allNarrow(seen)) return false;
    }
    q += squareSum(qe, qo);
    *sum = _mm512_reduce_add_epi64(sums);
    *squares = static_cast<__int128>(q);
    return true;
}

struct Wide512 {
    __m512i both, odd;
};

TARGET_AVX512 inline void addWidened(Wide512& acc, __m512i x) {
    acc.both = _mm512_add_epi64(acc.both, x);
    acc.odd = _mm512_add_epi64(acc.odd, _mm512_srli_epi64(x, 32));
}

// Lanes that wrap around are summed unsigned (the library's reduction adds
// them as signed numbers).
TARGET_AVX512 inline uint64_t laneSum64(__m512i x) {
    alignas(64) uint64_t v[8];
    _mm512_store_si512(v, x);
    uint64_t s = 0;
    for (uint64_t e : v) s += e;
    return s;
}

TARGET_AVX512 inline uint64_t wideSum(const Wide512& acc) {
    const uint64_t odd = laneSum64(acc.odd);
    return laneSum64(acc.both) - (odd << 32) + odd;
}

// plainSumsAvx2 on 32 words a step.
TARGET_AVX512 void plainSumsAvx512(const int* __restrict w, int n, int64_t* sum, int64_t* hhOut,
                                   int64_t* hlOut, int64_t* llOut) {
    const __m512i zero = _mm512_setzero_si512();
    const __m512i highHalves = _mm512_set1_epi32(static_cast<int>(0xFFFF0000u));
    const __m512i flip = _mm512_set1_epi32(static_cast<int>(0x80008000u));
    const __m512i ones = _mm512_set1_epi16(1);
    const __m512i bias = _mm512_set1_epi32(static_cast<int>(0x80000000u));
    const __mmask32 oddHalves = 0xAAAAAAAAu;
    Wide512 hh{zero, zero}, hlq{zero, zero}, llp{zero, zero};
    int64_t hSum = 0, lpSum = 0;
    int64_t steps = 0;
    int k = 0;
    while (n - k >= 32) {
        const int stop = k + std::min((n - k) / 32, 16384) * 32;
        __m512i hs = zero, ls = zero;
        for (; k < stop; k += 32) {
            const __m512i a = _mm512_loadu_si512(w + k);
            const __m512i b = _mm512_loadu_si512(w + k + 16);
            const __m512i hp = _mm512_mask_blend_epi16(oddHalves, _mm512_srli_epi32(a, 16),
                                                       _mm512_and_si512(b, highHalves));
            const __m512i lp = _mm512_xor_si512(
                _mm512_mask_blend_epi16(oddHalves, a, _mm512_slli_epi32(b, 16)), flip);
            hs = _mm512_add_epi32(hs, _mm512_madd_epi16(hp, ones));
            ls = _mm512_add_epi32(ls, _mm512_madd_epi16(lp, ones));
            addWidened(hh, _mm512_madd_epi16(hp, hp));
            addWidened(llp, _mm512_madd_epi16(lp, lp));
            addWidened(hlq, _mm512_sub_epi32(bias, _mm512_madd_epi16(lp, hp)));
            ++steps;
        }
        hSum += _mm512_reduce_add_epi64(
            _mm512_add_epi64(_mm512_cvtepi32_epi64(_mm512_castsi512_si256(hs)),
                             _mm512_cvtepi32_epi64(_mm512_extracti64x4_epi64(hs, 1))));
        lpSum += _mm512_reduce_add_epi64(
            _mm512_add_epi64(_mm512_cvtepi32_epi64(_mm512_castsi512_si256(ls)),
                             _mm512_cvtepi32_epi64(_mm512_extracti64x4_epi64(ls, 1))));
    }
    const int64_t words = steps * 32;
    const int64_t hlp = static_cast<int64_t>((static_cast<uint64_t>(steps) << 35) - wideSum(hlq));
    int64_t s, h2, hl, l2;
    plainSumsBody(w + k, n - k, &s, &h2, &hl, &l2);
    *sum = s + hSum * 65536 + lpSum + words * 32768;
    *hhOut = h2 + static_cast<int64_t>(wideSum(hh));
    *hlOut = hl + hlp + hSum * 32768;
    *llOut = l2 + static_cast<int64_t>(wideSum(llp)) + lpSum * 65536 + (words << 30);
}

#undef TARGET_AVX512

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The general sums as one 128-bit square sum.
void wideSums(const int* w, int n, int64_t* sum, __int128* squares) {
    int64_t hh = 0, hl = 0, ll = 0;
    const simd::Level l = simd::level();
    if (l >= simd::Avx512)
        plainSumsAvx512(w, n, sum, &hh, &hl, &ll);
    else if (l >= simd::Avx2)
        plainSumsAvx2(w, n, sum, &hh, &hl, &ll);
    else
        plainSumsBody(w, n, sum, &hh, &hl, &ll);
    // Multiplied, not shifted: the cross term may be negative.
    *squares = static_cast<__int128>(hh) * (int64_t{1} << 32) +
               static_cast<__int128>(hl) * (int64_t{1} << 17) + ll;
}

// The narrow sums; false where a word lies outside or the processor has no vector form.
bool narrowSums(const int* words, int count, int64_t* sum, __int128* squares) {
    const simd::Level l = simd::level();
    return l >= simd::Avx512 ? narrowSumsAvx512(words, count, sum, squares)
                             : l >= simd::Avx2 && narrowSumsAvx2(words, count, sum, squares);
}

// The narrow sums where they fit, else the general ones.
void sums(const int* words, int count, int64_t* sum, __int128* squares) {
    if (!narrowSums(words, count, sum, squares)) wideSums(words, count, sum, squares);
}

// Blocks after one with wider words are likely wide too: they skip the
// narrow pass for a while rather than pay for it twice.
constexpr int wideBlockSkips = 7;

}  // namespace

namespace statsplugin {
void blockSums(const int* words, int count, int64_t* sum, __int128* squares) {
    sums(words, count, sum, squares);
}

const GPlugin::PluginDescriptor statsPluginType(
    QStringLiteral("Statistics Plugin"),
    QStringLiteral("Calculates average and standard deviation of data."), 0x1004,
    statsPluginFactory);
const GPlugin::PluginDescriptor zephCalPluginType(
    QStringLiteral("ZEPH Calibration"),
    QStringLiteral("Semi automatic calibration of the ZEPH reference length."), 0x104,
    zephCalPluginFactory);
}  // namespace statsplugin

void writeLength(QLineEdit* edit, int64_t picometres) {
    edit->setText(QString::number(static_cast<double>(picometres) / 1e9, 'g', 6) +
                  QStringLiteral(" mm"));
}

// ---------------------------------------------------------------- StatsPlugin

StatsPlugin::StatsPlugin(QWidget* parent, QString name)
    : GPlugin(parent, std::move(name), &statsplugin::statsPluginType) {
    frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto* grid = new QGridLayout(frame);
    qth_setLayoutParams(grid, *_prefs->margin, controlSpacing());
    const QString title =
        this->name.isEmpty() ? tr("Data Statistics: ") : this->name + QStringLiteral(": ");
    grid->addWidget(new QLabel(title, frame), 0, 0, Qt::AlignLeft);
    auto label = [&](const QString& text, int col) {
        grid->addWidget(new QLabel(text, frame), 0, col, Qt::AlignRight);
    };
    auto edit = [&](int col) {
        auto* e = new QLineEdit(frame);
        // Wide enough for a four-digit value with its unit, however the page is squeezed.
        e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("-8.888e+88 mV")) +
                           12);
        grid->addWidget(e, 0, col, Qt::AlignLeft);
        return e;
    };
    label(tr("Total Count: "), 1);
    countEd = edit(2);
    label(tr("Average: "), 3);
    avgEd = edit(4);
    // The column shows the standard deviation, and says so.
    label(tr("Std. Dev.: "), 5);
    devEd = edit(6);
    resetBtn = new QPushButton(tr("Reset"), frame);
    grid->addWidget(resetBtn, 0, 8, Qt::AlignRight);
    connect(resetBtn, &QPushButton::clicked, this, &StatsPlugin::resetStats);
    refresh = new QTimer(this);
    refresh->setSingleShot(true);
    refresh->setInterval(50);
    connect(refresh, &QTimer::timeout, this, &StatsPlugin::updateDisplay);
}

StatsPlugin::~StatsPlugin() {
    delete frame;
}

QWidget* StatsPlugin::getWidget() {
    return frame;
}

void StatsPlugin::setOption(QString key, QString value) {
    if (key.toLower() != QLatin1String("decoding")) return;
    option48 = value.toLower() == QLatin1String("int48raxi");
    decode48 = option48;
}

void StatsPlugin::setDataEncoding(GPlugin::DataEncoding e) {
    const int plain = e & ~0xFF00;
    twoChannel = plain == GPlugin::Int32xn;
    pointWords = twoChannel ? GPlugin::pointWords(e) : 1;
    decode48 = plain == GPlugin::Int48Raxi ? true : option48;
    GPlugin::setDataEncoding(e);
}

void StatsPlugin::setDataOffsetVal(int v) {
    offset = v;
    twiceOffset = 2 * offset;
    GPlugin::setDataOffsetVal(v);
}

void StatsPlugin::setDataPhysVal(int v) {
    scale = v;
    scaleSquared = scale * scale;
    GPlugin::setDataPhysVal(v);
}

void StatsPlugin::setDataUnitVal(int v) {
    unitVal = v;
    GPlugin::setDataUnitVal(v);
}

namespace {

__attribute__((noinline)) long double wideToLongDouble(__int128 v) {
    return static_cast<long double>(v);
}

// The same value as the 128-bit conversion: a value that fits 64 bits
// converts exactly, without the library call.
inline long double toLongDouble(__int128 v) {
    if (static_cast<unsigned __int128>(v) >> 64 == 0) return static_cast<uint64_t>(v);
    if (v == static_cast<int64_t>(v)) return static_cast<int64_t>(v);
    return wideToLongDouble(v);
}

}  // namespace

inline void StatsPlugin::add(long long count, __int128 s, __int128 q, bool withOffset) {
    if (count <= 0) return;
    // Sums of (w - o) / s from the exact sums of w: one rounding per block.
    // 2 * o and scale * scale are kept from when offset and scale were set.
    const long double o = withOffset ? offset : 0;
    const long double twiceO = withOffset ? twiceOffset : 0;
    const long double ls = toLongDouble(s);
    const long double lq = toLongDouble(q);
    const long double c = static_cast<long double>(count);
    const long double co = c * o;
    sum += (ls - co) / scale;
    squares += (lq - twiceO * ls + co * o) / scaleSquared;
    n += count;
}

void StatsPlugin::setData(const int* w, int count, int index) {
    if (count > 0) {
        __int128 s = 0, q = 0;
        long long c = 0;
        if (!decode48 && !twoChannel) {
            int64_t s64 = 0;
            if (narrowSkips > 0) {
                --narrowSkips;
                wideSums(w, count, &s64, &q);
            } else if (!narrowSums(w, count, &s64, &q)) {
                narrowSkips = wideBlockSkips;
                wideSums(w, count, &s64, &q);
            }
            add(count, s64, q, true);
        } else if (twoChannel && pointWords < 2) {
            // A point of fewer than two channels has no difference to take.
        } else if (!decode48) {
            // The first channel less the second of every point.
            const size_t k = static_cast<size_t>(pointWords);
            for (size_t e = 0; e < static_cast<size_t>(count); ++e) {
                const int32_t d = static_cast<int32_t>(static_cast<uint32_t>(w[k * e]) -
                                                       static_cast<uint32_t>(w[k * e + 1]));
                s += d;
                q += static_cast<int64_t>(d) * d;
            }
            add(count, s, q, false);
        } else if (!twoChannel) {
            for (int e = 0; e + 1 < count; e += 2) {
                const int64_t v = pair48(w[e], w[e + 1]);
                s += v;
                q += static_cast<__int128>(v) * v;
                ++c;
            }
            add(c, s, q, true);
        } else {
            // A value takes two whole points, the low halves and then the high
            // ones; a half one at the end is left out.
            const size_t k = static_cast<size_t>(pointWords);
            for (size_t e = 0; e + 1 < static_cast<size_t>(count); e += 2) {
                const int64_t v =
                    pair48(w[k * e], w[k * (e + 1)]) - pair48(w[k * e + 1], w[k * (e + 1) + 1]);
                s += v;
                q += static_cast<__int128>(v) * v;
                ++c;
            }
            add(c, s, q, false);
        }
    }
    // The numbers are for the eye: one display update per turn of the
    // event loop at most, however many blocks arrive.
    if (!refresh->isActive()) refresh->start();
    GPlugin::setData(w, count, index);
}

double StatsPlugin::getAverage() const {
    return n == 0 ? 0.0 : static_cast<double>(sum / n);
}

double StatsPlugin::getDeviation() const {
    if (n == 0) return 0;
    const long double avg = sum / n;
    const double variance = static_cast<double>(squares / n - avg * avg);
    // Rounding can make a variance of nearly 0 negative; it is 0 then.
    return variance > 0 ? std::sqrt(variance) : 0.0;
}

void StatsPlugin::updateDisplay() {
    countEd->setText(formatValue(static_cast<double>(n), 0x80, 0, ' ', 4, 'g'));
    avgEd->setText(formatValue(getAverage(), unitVal, 0, ' ', 4, 'g'));
    devEd->setText(formatValue(getDeviation(), unitVal, 0, ' ', 4, 'g'));
}

void StatsPlugin::resetStats() {
    n = 0;
    sum = 0;
    squares = 0;
    updateDisplay();
}

// -------------------------------------------------------------- ZephCalPlugin

ZephCalPlugin::ZephCalPlugin(QWidget* parent, QString name)
    : GPlugin(parent, std::move(name), &statsplugin::zephCalPluginType) {
    frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto* grid = new QGridLayout(frame);
    qth_setLayoutParams(grid, *_prefs->margin, controlSpacing());
    grid->addWidget(new QLabel(tr("Start"), frame), 0, 1);
    grid->addWidget(new QLabel(tr("Stop"), frame), 0, 2);
    grid->addWidget(new QLabel(tr("Distance"), frame), 0, 3);
    grid->addWidget(new QLabel(tr("Relative: "), frame), 1, 0);
    grid->addWidget(new QLabel(tr("Absolute: "), frame), 2, 0);
    grid->addWidget(new QLabel(tr("Deviation: "), frame), 3, 0);
    auto* newLabel = new QLabel(tr("New Length: "), frame);
    newLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(newLabel, 3, 2);
    grid->addWidget(new QLabel(frame), 4, 0);
    for (QLineEdit*& c : cells) {
        c = new QLineEdit(frame);
        c->setReadOnly(true);
    }
    for (int k = 0; k < 3; ++k) {
        grid->addWidget(cells[k], 1, 1 + k);
        grid->addWidget(cells[3 + k], 2, 1 + k);
    }
    grid->addWidget(cells[6], 3, 1);
    grid->addWidget(cells[7], 3, 3);
    startBtn = new QPushButton(tr("Start"), frame);
    acceptBtn = new QPushButton(tr("Accept"), frame);
    cancelBtn = new QPushButton(tr("Cancel"), frame);
    grid->addWidget(startBtn, 5, 1);
    grid->addWidget(acceptBtn, 5, 2);
    grid->addWidget(cancelBtn, 5, 3);
    connect(startBtn, &QPushButton::clicked, this, &ZephCalPlugin::onStart);
    connect(acceptBtn, &QPushButton::clicked, this, &ZephCalPlugin::onStop);
    connect(cancelBtn, &QPushButton::clicked, this, &ZephCalPlugin::onCancel);
    updateBtns();
}

ZephCalPlugin::~ZephCalPlugin() {
    if (phase == Measuring || phase == OutOfRange) write(addrCorrOn, 1);
    delete frame;
}

QWidget* ZephCalPlugin::getWidget() {
    return frame;
}

void ZephCalPlugin::write(int address, int value) {
    emit pointSelected(value, address, 0);
}

void ZephCalPlugin::setOption(QString key, QString value) {
    bool ok = false;
    const int v = value.trimmed().toInt(&ok, 0);
    if (ok) {
        const QString k = key.toLower();
        if (k == QLatin1String("addrreflen"))
            addrRefLen = v;
        else if (k == QLatin1String("addrcopyt"))
            addrCopy = v;
        else if (k == QLatin1String("addrtcorron"))
            addrCorrOn = v;
    }
    updateEnabled();
}

void ZephCalPlugin::setDataEncoding(GPlugin::DataEncoding e) {
    twoChannel = static_cast<int>(e) >= 0 && static_cast<int>(e) < 0x10000 && (e & 0xFF) == 1;
    pointWords = twoChannel ? GPlugin::pointWords(e) : 1;
    updateEnabled();
    GPlugin::setDataEncoding(e);
}

void ZephCalPlugin::updateEnabled() {
    const int old = phase;
    if (addrRefLen != 0 && addrCopy != 0 && twoChannel) {
        if (phase == Unavailable) phase = Ready;
    } else if (phase != Unavailable) {
        // A measurement given up switches the correction back on, as Cancel does.
        if (phase == Measuring || phase == OutOfRange) write(addrCorrOn, 1);
        phase = Unavailable;
    }
    if (phase != old) updateBtns();
}

void ZephCalPlugin::updateBtns() {
    startBtn->setEnabled(phase == Ready);
    acceptBtn->setEnabled(phase == Measuring);
    cancelBtn->setEnabled(phase == Measuring || phase == OutOfRange);
}

void ZephCalPlugin::clearDisplay() {
    for (QLineEdit* c : cells) c->clear();
}

void ZephCalPlugin::onStart() {
    if (phase != Ready) return;
    clearDisplay();
    relStart = relNow;
    absStart = absNow;
    writeLength(cells[0], relStart);
    writeLength(cells[3], absStart);
    DataList values;
    QString text;
    emit requestParamSnapshot({QStringLiteral("x:%1").arg(addrRefLen)}, values, text, QString());
    refLength = values.size() == 1 ? static_cast<int64_t>(values[0]) * 128 : 0;
    write(addrCorrOn, 0);
    phase = Measuring;
    updateBtns();
}

void ZephCalPlugin::onStop() {
    if (phase != Measuring) return;
    write(addrRefLen, static_cast<int32_t>(newLength / 128));
    write(addrCopy, 1);
    write(addrCorrOn, 1);
    clearDisplay();
    phase = Ready;
    updateBtns();
}

void ZephCalPlugin::onCancel() {
    if (phase != Measuring && phase != OutOfRange) return;
    clearDisplay();
    phase = Ready;
    write(addrCorrOn, 1);
    updateBtns();
}

void ZephCalPlugin::setData(const int* w, int count, int index) {
    // A sample is four words: two points of two channels.
    if (count > 0 && static_cast<long long>(count) * pointWords >= 4) {
        absNow = pair48(w[0], w[2]);
        relNow = pair48(w[1], w[3]);
        if (phase == Measuring || phase == OutOfRange) {
            const int old = phase;
            const int64_t relDist = relNow - relStart;
            const int64_t absDist = absNow - absStart;
            const long double ratio =
                static_cast<long double>(relDist) / static_cast<long double>(absDist);
            const long double length = ratio * refLength;
            const bool finite = std::isfinite(static_cast<double>(ratio)) &&
                                std::fabs(static_cast<double>(length)) < 9e18;
            newLength = finite ? static_cast<int64_t>(length) : 0;
            writeLength(cells[1], relNow);
            writeLength(cells[4], absNow);
            writeLength(cells[2], relDist);
            writeLength(cells[5], absDist);
            cells[6]->setText(QString::number((static_cast<double>(ratio) - 1) * 100, 'g', 6) +
                              QStringLiteral("%"));
            if (finite && newLength >= 50000000000LL && newLength <= 200000000000LL) {
                writeLength(cells[7], newLength);
                phase = Measuring;
            } else {
                cells[7]->setText(tr("Error!"));
                phase = OutOfRange;
            }
            if (phase != old) updateBtns();
        }
    }
    GPlugin::setData(w, count, index);
}
