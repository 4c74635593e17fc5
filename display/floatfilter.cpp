// "Float Filter": float words to scaled integers.
#include "display/floatfilter.h"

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
#include <cstring>

#include "base/algo.h"
#include "display/detail/simd.h"
#include "display/ugfilter.h"
#include "util/qthelpers.h"

namespace {

GPlugin* floatFilterFactory(QWidget* parent, QString name) {
    return new FloatFilter(parent, std::move(name));
}

const char* const UNITS[] = {"m", "V", "Hz", "s", "A", "W", "-"};

// Converts n float words with factor f; true when a finite word's magnitude
// bits lie above limit. The magnitude bits of finite floats order like their
// magnitudes; infinite and NaN words (exponent all ones) carry no value: 0,
// and never the largest. No reduction but an "or" keeps the loop vectorisable.
inline __attribute__((always_inline)) bool convertBody(const int* __restrict in,
                                                       int* __restrict out, int n, double f,
                                                       int32_t limit) {
    int above = 0;
    for (int k = 0; k < n; ++k) {
        const int32_t w = in[k];
        const int32_t a = w & 0x7FFFFFFF;
        const int32_t finite = a < 0x7F800000;
        above |= finite & (a > limit);
        const int32_t clean = finite ? w : 0;
        double d = static_cast<double>(__builtin_bit_cast(float, clean)) * f;
        d = d > 2147483647.0 ? 2147483647.0 : d;
        d = d < -2147483648.0 ? -2147483648.0 : d;
        const int t = static_cast<int>(d);
        const double frac = d - t;
        out[k] = t + static_cast<int>(frac >= 0.5) - static_cast<int>(frac <= -0.5);
    }
    return above != 0;
}

// Four products to rounded integers, as convertBody does: clamped (no product
// is NaN), then t + trunc(2 * (d - t)) with t = trunc(d) adds the half away
// from zero, since d - t is exact and lies in (-1, 1).
__attribute__((target("avx2"))) inline __m128i roundFour(__m256d d, __m256d f) {
    d = _mm256_mul_pd(d, f);
    d = _mm256_min_pd(d, _mm256_set1_pd(2147483647.0));
    d = _mm256_max_pd(d, _mm256_set1_pd(-2147483648.0));
    const __m256d t = _mm256_round_pd(d, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256d frac = _mm256_sub_pd(d, t);
    const __m256d up =
        _mm256_round_pd(_mm256_add_pd(frac, frac), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    return _mm256_cvttpd_epi32(_mm256_add_pd(t, up));
}

__attribute__((target("avx2"))) bool convertAvx2(const int* __restrict in, int* __restrict out,
                                                 int n, double f, int32_t limit) {
    const __m256i magnitude = _mm256_set1_epi32(0x7FFFFFFF);
    const __m256i infinity = _mm256_set1_epi32(0x7F800000);
    const __m256i lim = _mm256_set1_epi32(limit);
    const __m256d fv = _mm256_set1_pd(f);
    __m256i above = _mm256_setzero_si256();
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k));
        const __m256i a = _mm256_and_si256(w, magnitude);
        const __m256i finite = _mm256_cmpgt_epi32(infinity, a);
        above = _mm256_or_si256(above, _mm256_and_si256(finite, _mm256_cmpgt_epi32(a, lim)));
        const __m256 clean = _mm256_castsi256_ps(_mm256_and_si256(w, finite));
        const __m128i lo = roundFour(_mm256_cvtps_pd(_mm256_castps256_ps128(clean)), fv);
        const __m128i hi = roundFour(_mm256_cvtps_pd(_mm256_extractf128_ps(clean, 1)), fv);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm256_set_m128i(hi, lo));
    }
    const bool tail = convertBody(in + k, out + k, n - k, f, limit);
    return tail || !_mm256_testz_si256(above, above);
}

// The wider form where the processor has it.
bool convert(const int* in, int* out, int n, double f, int32_t limit) {
    return simd::level() >= simd::Avx2 ? convertAvx2(in, out, n, f, limit)
                                       : convertBody(in, out, n, f, limit);
}

// The largest finite magnitude of n float words, as magnitude bits.
int32_t largestBits(const int* in, int n) {
    int32_t m = 0;
    for (int k = 0; k < n; ++k) {
        const int32_t a = in[k] & 0x7FFFFFFF;
        if (a < 0x7F800000 && a > m) m = a;
    }
    return m;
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
    qth_setLayoutParams(grid, *_prefs->margin, *_prefs->spacing);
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
    sendMetaData();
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
    out.resize(static_cast<size_t>(count));
    const double f = factor;
    const float current = static_cast<float>(largest);
    int32_t limit;
    std::memcpy(&limit, &current, 4);
    float blockMax = 0;
    if (convert(data, out.data(), count, f, limit)) {
        const int32_t bits = largestBits(data, count);
        std::memcpy(&blockMax, &bits, 4);
    }
    if (blockMax > largest) {
        largest = blockMax;
        commit();
    }
    GPlugin::setData(out.data(), count, index);
}
