/*
 * Implements three cooperating plugins that split a stream of FLIM samples into per-pixel decay
 * histograms, fit exponential decays to them and show the results. Flim3DFilter sends one word per
 * pixel: the sum of its histogram or, on request, a colour computed by FitThread in the
 * background. Flim2DFilter sends the histogram of one selected pixel together with its fitted
 * curve. FlimControlFilter holds the widgets and passes model, start values and colour limits to
 * both data filters. Partners are wired through checkForPartner: pixel coordinates go from 3D to
 * 2D, fit results from 2D to the control. A FitThread run owns the 3D filter's image until its
 * progress reads 100.
 */
#include "display/analysis/flim.h"

#include <QComboBox>
#include <QDoubleValidator>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

#include "base/algo.h"
#include "fit/lmfit.h"
#include "fit/photonmodels.h"
#include "util/qthelpers.h"

namespace {

// X * Y empty pixel histograms; none for an image too large to hold, whose
// data is then dropped. A Qt container holds at most 2 GiB, its header
// included; beyond that it asks the allocator for an impossible size.
void makePixels(QVector<QVector<int32_t>>* histograms, int x, int y) {
    histograms->clear();
    constexpr long long MAX_PIXELS = (INT_MAX - 64) / sizeof(QVector<int32_t>);
    // The product is formed in 64 bits because x * y can overflow an int. With 8-byte elements, an
    // image of 20000 x 20000 pixels (400,000,000) exceeds the limit and leaves the list empty.
    const long long n = static_cast<long long>(x) * y;
    if (n > MAX_PIXELS) return;
    try {
        histograms->resize(static_cast<int>(n));
    } catch (const std::bad_alloc&) {
        // An empty list is a valid state: both setData methods skip a pixel whose index is not
        // below the list's size.
        histograms->clear();
        histograms->squeeze();
    }
}

GPlugin* flim3dFilterFactory(QWidget* parent, QString name) {
    return new Flim3DFilter(parent, std::move(name));
}
GPlugin* flim2dFilterFactory(QWidget* parent, QString name) {
    return new Flim2DFilter(parent, std::move(name));
}
GPlugin* flimControlFilterFactory(QWidget* parent, QString name) {
    return new FlimControlFilter(parent, std::move(name));
}

// These strings are both the descriptor names and the keys compared in checkForPartner. They must
// be defined above the descriptors, which copy them during static initialisation in order of
// definition.
const QString NAME_3D = QStringLiteral("Flim 3D Filter");
const QString NAME_2D = QStringLiteral("Flim 2D Filter");
const QString NAME_CONTROL = QStringLiteral("Flim Control Filter");
constexpr int POLL_MS = 500;

// The preferences may be absent altogether or lack this entry; either way the margin falls back to
// 2.
int prefMargin() {
    return GPlugin::_prefs && GPlugin::_prefs->margin ? *GPlugin::_prefs->margin : 2;
}
int prefSpacing() {
    return GPlugin::_prefs && GPlugin::_prefs->spacing ? *GPlugin::_prefs->spacing : 2;
}

// The frame both data filters show: their name, a stretch, the status label.
QFrame* nameFrame(QWidget* parent, const QString& name, QLabel** status) {
    // The labels are children of the frame, so deleting the frame also deletes the status label
    // handed back to the caller.
    auto* frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto* row = new QHBoxLayout(frame);
    qth_setLayoutParams(row, prefMargin(), GPlugin::controlSpacing());
    row->addWidget(new QLabel(name, frame));
    row->addStretch();
    *status = new QLabel(frame);
    row->addWidget(*status);
    return frame;
}

// Converts by truncation without ever casting a value an int cannot hold, which would be
// undefined. NaN becomes 0 and values out of range saturate: 3.9 gives 3, 1e12 gives INT_MAX.
int32_t truncInt(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT_MAX;
    if (v <= -2147483648.0) return INT_MIN;
    return static_cast<int32_t>(v);
}

// Packs a colour with red in the lowest byte, the layout FitThread::run unpacks again. Yellow
// (255, 255, 0) becomes 0x00FFFF.
int32_t pack(const QColor& c) {
    return c.red() | c.green() << 8 | c.blue() << 16;
}

// Adds p when it really is a T and not yet listed, so a repeated search does not make a partner
// receive everything twice. QPointer entries turn null when the partner is destroyed and stay in
// the list, so users of the list must test each one.
template <class T>
void addPartner(QList<QPointer<T>>* list, GPlugin* p) {
    auto* t = qobject_cast<T*>(p);
    if (!t) return;
    for (const QPointer<T>& q : *list)
        if (q == t) return;
    list->append(t);
}

}  // namespace

namespace flim {
const GPlugin::PluginDescriptor flim3dFilterType(
    NAME_3D, QStringLiteral("Filter extracion of 3D data from 4D flim data."), 0x802002,
    flim3dFilterFactory);
const GPlugin::PluginDescriptor flim2dFilterType(
    NAME_2D, QStringLiteral("Filter extracion of 2D (histogram) data from 4D flim data."), 0x802002,
    flim2dFilterFactory);
const GPlugin::PluginDescriptor flimControlFilterType(
    NAME_CONTROL, QStringLiteral("Controls FLIM data processing filters."), 0x802002,
    flimControlFilterFactory);

// The components have amplitudes of their own, unlike the photon models' double
// decay that shares one amplitude between two weights.
double flimExpo(double t, const double* p) {
    return photonmodels::singleExp(t, p);
}
// Parameters come in pairs of amplitude and lifetime, so the second component starts at p + 2.
double flimDoubleExpo(double t, const double* p) {
    return photonmodels::singleExp(t, p) + photonmodels::singleExp(t, p + 2);
}
double flimTripleExpo(double t, const double* p) {
    return photonmodels::singleExp(t, p) + photonmodels::singleExp(t, p + 2) +
           photonmodels::singleExp(t, p + 4);
}

// Indexed by the model number, which is also the row of the model box in FlimControlFilter. The
// second value is the parameter count, two per component; the order here and there must stay the
// same.
const ModelInfo MODELS[3] = {{flimExpo, 2}, {flimDoubleExpo, 4}, {flimTripleExpo, 6}};

// Start time of each of m bins that share the physical range physZ evenly. With physZ 100, m 4 and
// a unit factor of 1e-12 the times are 0, 25, 50 and 75; the end of the range itself is not a
// point. A count of zero or less gives an empty axis.
std::vector<double> timeAxis(int m, int physZ, int unitZ) {
    double f = 1.0;
    algoGetBaseUnit(unitZ, nullptr, &f);
    std::vector<double> t(static_cast<size_t>(std::max(m, 0)));
    for (int j = 0; j < m; ++j) t[static_cast<size_t>(j)] = j * (double(physZ) / m) * f * 1e12;
    return t;
}

// Fits one histogram and returns the lmfit outcome code. Both start and fitted must hold six
// values, whatever the model.
int fitHistogram(const int32_t* counts, int m, int model, const double start[6], int unitZ,
                 int physZ, double fitted[6]) {
    // The fit works in place, so the start values go in first. This also leaves fitted defined
    // when the input is rejected, and parameters beyond the model keep their start values: model 0
    // changes only fitted[0] and fitted[1].
    std::copy(start, start + 6, fitted);
    if (m <= 0 || model < 0 || model > 2) return LM_INVALID_INPUT;
    const ModelInfo& info = MODELS[model];
    // A lifetime start of 0 would divide 0 by 0 in the model.
    for (int k = 1; k < info.params; k += 2)
        if (!(start[k] > 0)) return LM_INVALID_INPUT;
    const std::vector<double> t = timeAxis(m, physZ, unitZ);
    std::vector<double> y(static_cast<size_t>(m));
    for (int j = 0; j < m; ++j) y[static_cast<size_t>(j)] = counts[j];
    LmStatus status{};
    lmcurve_fit(info.params, fitted, m, t.data(), y.data(), info.function, &lm_control_double,
                &status);
    return status.outcome;
}

// Picks the component with the largest amplitude and returns its pair. For model 2 with amplitudes
// 3, 5 and 4, p[0] > p[2] fails and p[2] > p[4] holds, so component 1 is taken: tau is p[3] and
// the amplitude 5. Equal amplitudes select the later component; an unknown model yields zeros.
void dominant(int model, const double p[6], double* tau, double* amplitude) {
    int c = -1;
    if (model == 0)
        c = 0;
    else if (model == 1)
        c = p[0] > p[2] ? 0 : 1;
    else if (model == 2)
        c = p[0] > p[2] ? (p[0] > p[4] ? 0 : 2) : (p[2] > p[4] ? 1 : 2);
    *tau = c < 0 ? 0.0 : p[2 * c + 1];
    *amplitude = c < 0 ? 0.0 : p[2 * c];
}
}  // namespace flim

// ------------------------------------------------------------------ FitThread

FitThread::FitThread() {
    // Builds the colour table and scale from the initial limits, so that a run works even if
    // setTauLimits was never called.
    setColorCoding(1);
}

FitThread::~FitThread() = default;

// Prepares a run and must be called before start, while no run is active. The thread works on its
// own copies of the histograms and start values, but img stays the caller's object: it must
// outlive the run and not be touched until progress reads 100.
void FitThread::setData(const QVector<QVector<int32_t>>& histograms, int bins, const double* s,
                        int unit, int range, int m, QVector<int32_t>* img) {
    amplitudes.clear();
    fittedPixels.clear();
    copies.clear();
    copies.reserve(static_cast<size_t>(histograms.size()));
    for (const QVector<int32_t>& h : histograms) {
        QVector<int32_t> c(h);
        c.detach();  // a deep copy: the filter goes on changing its own
        copies.push_back(std::move(c));
    }
    minBins = bins;
    std::copy(s, s + 6, starts);
    unitZ = unit;
    physZ = range;
    model = m;
    image = img;
    // Resets the 100 left by the previous run; otherwise the first poll would take the new
    // calculation for finished.
    progress.store(0, std::memory_order_release);
}

// Maps a lifetime to a table position and clamps it to the table's ends. With limits 0 and 1000
// and 1276 colours the scale is 1.276, so a tau of 500 gives index 638, between green and cyan.
int FitThread::colorIndex(double tau) const {
    const int n = static_cast<int>(table.size());
    const double m = (tau - tauMin) * scale;
    // Equal limits make the scale infinite: the limit itself (0 x inf) counts as below.
    if (!(m > 0.5)) return 0;
    if (m >= n - 1) return n - 1;
    return static_cast<int>(m);
}

// Fits one pixel and looks up its unshaded colour. A fit that does not converge counts as lifetime
// 0 with amplitude 0, which is red for limits of 0 and 1000. The return value is always 0, so
// failure shows only in the colour and amplitude.
int FitThread::calcFit(const QVector<int32_t>* histogram, int* color, double* amplitude) const {
    double fitted[6];
    double tau = 0.0;
    *amplitude = 0.0;
    const int outcome = flim::fitHistogram(histogram->constData(), histogram->size(), model, starts,
                                           unitZ, physZ, fitted);
    if (!histogram->isEmpty() && flim::converged(outcome))
        flim::dominant(model, fitted, &tau, amplitude);
    *color = pack(table[static_cast<size_t>(colorIndex(tau))]);
    return 0;
}

// Works in two passes, because shading needs the smallest and largest amplitude of the whole
// image. The first fits each complete pixel and stores its hue; the second darkens that hue by
// relative amplitude. Progress covers 0 to 50 in the first pass and 75 upwards in the second.
void FitThread::run() {
    image->clear();
    fitted = 0;
    const int n = static_cast<int>(copies.size());
    for (int i = 0; i < n; ++i) {
        const QVector<int32_t>& h = copies[static_cast<size_t>(i)];
        if (h.size() < minBins) {
            // A pixel with too few bins still takes its place as 0, so that position in the image
            // remains equal to the pixel index.
            image->append(0);
            continue;
        }
        int color = 0;
        double amp = 0.0;
        calcFit(&h, &color, &amp);
        image->append(color);
        amplitudes.push_back(amp);
        // Runs parallel to amplitudes: entry i of both belongs to the same pixel. If pixel 1 of
        // three is incomplete, this holds 0 and 2.
        fittedPixels.push_back(i);
        ++fitted;
        progress.store(50 * i / n, std::memory_order_release);
    }
    double lo = 0.0, hi = 0.0;
    if (!amplitudes.empty()) {
        // min_element and max_element return end() for an empty range, which must not be
        // dereferenced; hence the check for at least one fitted pixel.
        lo = *std::min_element(amplitudes.begin(), amplitudes.end());
        hi = *std::max_element(amplitudes.begin(), amplitudes.end());
    }
    if (fitted >= 2) progress.store(25 * (fitted - 1) / n + 50, std::memory_order_release);
    // Avoids dividing by zero when all amplitudes are equal or none exist.
    const double brightness = hi - lo > 0 ? 1.0 / (hi - lo) : 1.0;
    // Each amplitude shades its own pixel, wherever incomplete pixels lie between.
    for (int i = 0; i < fitted; ++i) {
        const int p = fittedPixels[static_cast<size_t>(i)];
        const int32_t w = (*image)[p];
        const QColor c(w & 0xFF, w >> 8 & 0xFF, w >> 16 & 0xFF);
        double h = 0, s = 0, l = 0;
        c.getHslF(&h, &s, &l);
        // Relative amplitude from 0 to 1. Amplitudes 10, 20 and 30 give 0, 0.5 and 1; for a pure
        // hue of lightness 0.5 the result is a lightness of 0, 0.125 and 0.25.
        const double x = (amplitudes[static_cast<size_t>(i)] - lo) * brightness;
        // Qt reports a hue of -1 for colours without one, which is raised to 0 to stay in the
        // range fromHslF accepts.
        const QColor shaded = QColor::fromHslF(std::max(h, 0.0), s, std::min(x * l * 0.5, 1.0));
        (*image)[p] = pack(shaded.toRgb());
        progress.store(25 * i / n + 75, std::memory_order_release);
    }
    // The last write: everything above is visible to whoever reads 100.
    progress.store(100, std::memory_order_release);
}

// Limits are cut to whole numbers, 2.7 becoming 2. The scale depends on them, so the colour coding
// is rebuilt at once. This must not happen during a run, which reads the table and scale.
void FitThread::setTauLimits(double lo, double hi) {
    tauMin = truncInt(lo);
    tauMax = truncInt(hi);
    setColorCoding(1);
}

// Builds the scale red, yellow, green, cyan, blue, magenta by linear interpolation; the argument
// is ignored. Each of the five sections adds 254 intermediate colours and its end key, so with the
// first key the table has 1 + 5 * 255 = 1276 entries.
void FitThread::setColorCoding(int) {
    static const QColor keys[] = {QColor(255, 0, 0),   QColor(255, 255, 0), QColor(0, 255, 0),
                                  QColor(0, 255, 255), QColor(0, 0, 255),   QColor(255, 0, 255)};
    const int steps = 256;
    table.clear();
    table.push_back(keys[0]);
    for (int s = 0; s < 5; ++s) {
        const QColor& a = keys[s];
        // The loop leaves out both ends, since the start key is already in the table and the end
        // key follows, so no key appears twice. From red to yellow, k = 51 gives green 255 * 51 /
        // 255 = 51.
        const QColor& b = keys[s + 1];
        for (int k = 1; k < steps - 1; ++k)
            table.push_back(QColor((a.red() * (steps - 1 - k) + b.red() * k) / (steps - 1),
                                   (a.green() * (steps - 1 - k) + b.green() * k) / (steps - 1),
                                   (a.blue() * (steps - 1 - k) + b.blue() * k) / (steps - 1), 255));
        table.push_back(b);
    }
    // Table entries per unit of lifetime, taken from the real table size so that colorIndex
    // follows any change to the keys or steps.
    scale = static_cast<double>(table.size()) / (tauMax - tauMin);
}

// --------------------------------------------------------------- Flim3DFilter

Flim3DFilter::Flim3DFilter(QWidget* parent, QString name)
    : GPlugin(parent, std::move(name), &flim::flim3dFilterType) {
    frame = nameFrame(parent, getName(), &status);
    poll = new QTimer(this);
    // Single shot: checkForProgress restarts the timer itself for as long as it has to go on
    // looking.
    poll->setSingleShot(true);
    connect(poll, &QTimer::timeout, this, &Flim3DFilter::checkForProgress);
}

Flim3DFilter::~Flim3DFilter() {
    // The thread writes to this object's image, so it must have ended before the members are
    // destroyed.
    thread.wait();
    delete frame;
}

QWidget* Flim3DFilter::getWidget() {
    return frame;
}

QString Flim3DFilter::statusText() const {
    return status->text();
}

int Flim3DFilter::partnerCount() const {
    int n = 0;
    for (const auto& p : partners) n += p ? 1 : 0;
    return n;
}

// Keys are matched without regard to case. A "rawcoord" value such as "3,5" selects a pixel in the
// partnered 2D filters; a missing or unreadable part counts as 0.
void Flim3DFilter::setOption(QString key, QString value) {
    key = key.toLower();
    if (key == QLatin1String("rawcoord")) {
        const QStringList xy = value.split(QLatin1Char(','));
        const QPoint p(xy.value(0).trimmed().toInt(), xy.value(1).trimmed().toInt());
        for (const auto& partner : partners)
            if (partner) partner->setCoord(p);
    } else if (key == QLatin1String("fitenable")) {
        fitEnable = value.toInt() != 0;
    } else if (key == QLatin1String("fixedcolorcoding")) {
        fixedColor = value.toInt() != 0;
    }
}

// Discards the collected histograms and makes empty ones for the current size. Until both x and y
// are positive, the existing histograms are kept.
void Flim3DFilter::rebuild() {
    if (x > 0 && y > 0) makePixels(&histograms, x, y);
    // While a calculation runs, the image belongs to the fit thread.
    if (!calculating) image.clear();
}

// The incoming order is ignored: the output is announced as ForFor.
void Flim3DFilter::setDataOrder(GPlugin::DataOrder) {
    rebuild();
    GPlugin::setDataOrder(GPlugin::ForFor);
}

void Flim3DFilter::setDataRangeX(int range) {
    if (range != x) {
        x = range;
        rebuild();
    }
    GPlugin::setDataRangeX(range);
}

void Flim3DFilter::setDataRangeY(int range) {
    if (range != y) {
        y = range;
        rebuild();
    }
    GPlugin::setDataRangeY(range);
}

// The bin count is used here only and not handed to GPlugin, unlike the X and Y ranges.
void Flim3DFilter::setDataRangeZ(int range) {
    if (range != bins) {
        bins = range;
        rebuild();
    }
}

void Flim3DFilter::setDataOffsetZ(int offset) {
    offZ = offset;
    GPlugin::setDataOffsetZ(offset);
}

void Flim3DFilter::setDataPhysZ(int phys) {
    physZ = phys;
    GPlugin::setDataPhysZ(phys);
}

void Flim3DFilter::setDataUnitZ(int unit) {
    unitZ = unit;
    GPlugin::setDataUnitZ(unit);
}

// Sorts samples into pixels by their running index, bins samples to a pixel. With 256 bins, 20
// samples from index 500 put 12 into pixel 1 and 8 into pixel 2. An index of 0 starts a new frame.
// Without fitting, a pixel's sum goes out as soon as its histogram is full; with fitting, the
// histograms just wait for calculateFlimImage.
void Flim3DFilter::setData(const int* data, int count, int index) {
    if (index < 0) return;
    if (index == 0) {
        for (QVector<int32_t>& h : histograms) h.resize(0);  // keeps the capacity
        if (!fixedColor) {
            GPlugin::init();
            if (!calculating) image.clear();
        }
    }
    if (bins <= 0 || count <= 0) return;
    const int pixels = histograms.size();
    for (int i = 0; i < count; ++i) {
        // The sum is taken in 64 bits, as index + i may pass the int range.
        const int64_t w = static_cast<int64_t>(index) + i;
        const int64_t p = w / bins;
        if (p >= pixels) continue;
        QVector<int32_t>& h = histograms[static_cast<int>(p)];
        h.append(data[i]);
        if (fixedColor || h.size() < bins) continue;
        if (!fitEnable) {
            // Unsigned arithmetic makes an overflowing sum wrap around, where a signed one would
            // be undefined.
            uint32_t sum = 0;
            for (int32_t v : h) sum += static_cast<uint32_t>(v);
            const int32_t word = static_cast<int32_t>(sum);
            image.append(word);
            GPlugin::setData(&word, 1, static_cast<int>(p));
        }
        if (h.size() > bins) status->setText(tr("too much input %1").arg(h.size()));
    }
}

// Called without a partner, it announces this filter and asks for candidates; called with one, it
// judges a candidate. Only 2D filters are accepted, as receivers of the pixel coordinates.
void Flim3DFilter::checkForPartner(QString n, GPlugin* partner) {
    if (!partner) {
        emit searchPartner(NAME_3D, this);
        return;
    }
    if (n == NAME_2D) addPartner(&partners, partner);
}

// Takes effect with the next calculation; a running one keeps the model it was given in
// FitThread::setData.
void Flim3DFilter::changeAlgorithm(int m) {
    if (m != modelIndex) modelIndex = m;
}

// Expects six values and, like the model, applies them from the next calculation on.
void Flim3DFilter::fitParams(double* params) {
    if (params) std::copy(params, params + 6, startVals);
}

// Dropped during a calculation, because the fit thread is reading the colour table that this would
// rebuild.
void Flim3DFilter::setTauLimits(double lo, double hi) {
    if (!calculating) thread.setTauLimits(lo, hi);
}

// Starts the background fit of all pixels, unless fitting is off or a run is still active. From
// here until checkForProgress sees 100, calculating marks the image as the thread's property.
void Flim3DFilter::calculateFlimImage() {
    if (!fitEnable || calculating || !thread.finished()) return;
    thread.wait();  // joins the previous run, which has ended
    image.clear();
    thread.setData(histograms, bins, startVals, unitZ, physZ, modelIndex, &image);
    calculating = true;
    thread.start();
    poll->start(POLL_MS);
}

// Timer slot that polls the thread. A progress of 0 is not shown, since it can also mean that
// nothing is running; polling then goes on only while a calculation is marked as active.
void Flim3DFilter::checkForProgress() {
    const int p = thread.getProgress();
    if (p <= 0) {
        if (calculating) poll->start(POLL_MS);
        return;
    }
    if (p < 100) {
        status->setText(tr("Progress: %1%").arg(p));
        poll->start(POLL_MS);
        return;
    }
    // Once: the timer stays stopped until the next calculation.
    thread.wait();
    calculating = false;
    status->setText(tr("calculations finished"));
    // The finished image goes out as one new frame, starting at index 0. It is read only after the
    // wait, when the thread can no longer write to it.
    GPlugin::init();
    GPlugin::setData(image.constData(), image.size(), 0);
}

// --------------------------------------------------------------- Flim2DFilter

Flim2DFilter::Flim2DFilter(QWidget* parent, QString name)
    : GPlugin(parent, std::move(name), &flim::flim2dFilterType) {
    QLabel* status = nullptr;
    frame = nameFrame(parent, getName(), &status);
}

Flim2DFilter::~Flim2DFilter() {
    delete frame;
}

QWidget* Flim2DFilter::getWidget() {
    return frame;
}

void Flim2DFilter::setOption(QString, QString) {}

int Flim2DFilter::partnerCount() const {
    int n = 0;
    for (const auto& p : partners) n += p ? 1 : 0;
    return n;
}

void Flim2DFilter::rebuild() {
    if (x > 0 && y > 0) makePixels(&histograms, x, y);
}

// The incoming order is replaced by Triggered, because the output is a single curve and not an
// image.
void Flim2DFilter::setDataOrder(GPlugin::DataOrder) {
    rebuild();
    GPlugin::setDataOrder(GPlugin::Triggered);
}

// Remembers how many words an input point takes, for the pass-through in setData, and always
// announces the encoding of the output instead.
void Flim2DFilter::setDataEncoding(GPlugin::DataEncoding e) {
    inputWords = pointWords(e);
    GPlugin::setDataEncoding(static_cast<GPlugin::DataEncoding>(0x301));
}

// The output's X axis is the histogram's bin axis. The input's X range therefore only sizes the
// pixel grid, and the bin count is announced in its place.
void Flim2DFilter::setDataRangeX(int range) {
    if (range != x) {
        x = range;
        rebuild();
    }
    GPlugin::setDataRangeX(bins);
}

void Flim2DFilter::setDataRangeY(int range) {
    if (range != y) {
        y = range;
        rebuild();
    }
    GPlugin::setDataRangeY(range);
}

void Flim2DFilter::setDataRangeZ(int range) {
    if (range == bins) return;
    bins = range;
    rebuild();
    GPlugin::setDataRangeX(bins);
}

// The input's X offset is replaced by the Z offset; physical range and unit are treated alike.
// Each X setter sends the stored Z value again, so the output axis is right whichever of the two
// calls comes last.
void Flim2DFilter::setDataOffsetX(int) {
    GPlugin::setDataOffsetX(offZ);
}

void Flim2DFilter::setDataOffsetZ(int offset) {
    offZ = offset;
    GPlugin::setDataOffsetX(offset);
}

void Flim2DFilter::setDataPhysX(int) {
    GPlugin::setDataPhysX(physZ);
}

void Flim2DFilter::setDataPhysZ(int phys) {
    physZ = phys;
    GPlugin::setDataPhysX(phys);
}

void Flim2DFilter::setDataUnitX(int) {
    GPlugin::setDataUnitX(unitZ);
}

void Flim2DFilter::setDataUnitZ(int unit) {
    unitZ = unit;
    GPlugin::setDataUnitX(unit);
}

// Collects histograms in the same way as the 3D filter, but fits only the selected pixel, once it
// is complete. Without a bin count, or with a negative index, samples pass straight through.
void Flim2DFilter::setData(const int* data, int count, int index) {
    if (index == 0) {
        for (QVector<int32_t>& h : histograms) h.resize(0);
        GPlugin::init();
        out.resize(0);
    }
    if (bins <= 0 || index < 0) {
        // The output is announced as two-word points: each sample goes on as
        // the measured word of a point whose fitted word is 0, at its place.
        passed.assign(2 * static_cast<size_t>(std::max(count, 0)), 0);
        // Takes the first word of each input point. One-word samples 7 and 9 go out as 7, 0, 9, 0.
        for (int i = 0; i < count; ++i)
            passed[2 * size_t(i)] = data[size_t(i) * size_t(inputWords)];
        GPlugin::setData(passed.data(), count, index);
        return;
    }
    const int pixels = histograms.size();
    for (int i = 0; i < count; ++i) {
        const int64_t p = (static_cast<int64_t>(index) + i) / bins;
        if (p >= pixels) continue;
        QVector<int32_t>& h = histograms[static_cast<int>(p)];
        // Position p is column p % x and row p / x: in an image 4 wide, pixel 6 is column 2 in row
        // 1. The check on x comes first and prevents a division by zero.
        h.append(data[i]);
        if (h.size() >= bins && x > 0 && p % x == selX && p / x == selY)
            processHistogram(QPoint(selX, selY));
    }
}

// Selects a pixel and shows it at once if its histogram is complete. The row is lowered by one
// except at 0, so y values of 0 and 1 both select row 0, and 5 selects row 4.
void Flim2DFilter::setCoord(QPoint p) {
    selX = p.x();
    selY = p.y() > 0 ? p.y() - 1 : p.y();
    processHistogram(QPoint(selX, selY));
}

// Fits and sends one pixel. Positions outside the image, pixels that makePixels could not allocate
// and incomplete histograms are ignored, so callers need not check the selection.
void Flim2DFilter::processHistogram(QPoint p) {
    if (p.x() < 0 || p.x() >= x || p.y() < 0 || p.y() >= y) return;
    const long long pixel = p.x() + static_cast<long long>(p.y()) * x;
    if (pixel >= histograms.size()) return;
    QVector<int32_t>& h = histograms[static_cast<int>(pixel)];
    if (h.size() < bins || bins <= 0) return;
    calcFit(&h);
    GPlugin::setData(out.constData(), bins, 0);
}

// Fits the histogram and fills out with pairs of measured count and fitted value, two words for
// each bin. If the fit did not converge, the fitted words are 0. The control filters receive the
// outcome and parameters in either case.
void Flim2DFilter::calcFit(QVector<int32_t>* histogram) {
    if (histogram->isEmpty()) return;
    double fitted[6];
    const int m = histogram->size();
    const int outcome =
        flim::fitHistogram(histogram->constData(), m, modelIndex, startVals, unitZ, physZ, fitted);
    const bool ok = flim::converged(outcome);
    const std::vector<double> t = flim::timeAxis(m, physZ, unitZ);
    // The index is clamped because fitHistogram rejects an unknown model only through its outcome,
    // while this table access happens regardless.
    const flim::Model f = flim::MODELS[std::max(0, std::min(modelIndex, 2))].function;
    out.resize(0);
    out.reserve(2 * m);
    for (int j = 0; j < m; ++j) {
        out.append((*histogram)[j]);
        out.append(ok ? truncInt(f(t[static_cast<size_t>(j)], fitted)) : 0);
    }
    for (const auto& c : partners) {
        if (!c) continue;
        c->fitResult(outcome);
        c->fitParams(fitted);
    }
}

// Accepts only control filters, which display the outcome and parameters of each fit.
void Flim2DFilter::checkForPartner(QString n, GPlugin* partner) {
    if (!partner) {
        emit searchPartner(NAME_2D, this);
        return;
    }
    if (n == NAME_CONTROL) addPartner(&partners, partner);
}

// A new model refits the selected pixel immediately, unlike in the 3D filter, where it waits for
// the next calculation.
void Flim2DFilter::changeAlgorithm(int m) {
    if (m == modelIndex) return;
    modelIndex = m;
    processHistogram(QPoint(selX, selY));
}

// Copies six start values and refits the selected pixel, even if they are unchanged.
void Flim2DFilter::fitParams(double* params) {
    if (!params) return;
    std::copy(params, params + 6, startVals);
    processHistogram(QPoint(selX, selY));
}

// ---------------------------------------------------------- FlimControlFilter

FlimControlFilter::FlimControlFilter(QWidget* parent, QString name)
    : GPlugin(parent, std::move(name), &flim::flimControlFilterType) {
    frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto* col = new QVBoxLayout(frame);
    qth_setLayoutParams(col, prefMargin(), prefSpacing());
    auto* validator = new QDoubleValidator(frame);

    // Captions keep their gap to the field beside them, whatever the preference.
    const int across = controlSpacing();
    auto* modelRow = new QHBoxLayout;
    modelRow->setSpacing(across);
    modelRow->addWidget(new QLabel(tr("Model Function"), frame));
    modelRow->addStretch();
    modelCb = new QComboBox(frame);
    modelCb->addItems(
        tr("Exponential,Double Exponential,Triple Exponential").split(QLatin1Char(',')));
    modelCb->setToolTip(tr("Qualifying of histogram data."));
    modelRow->addWidget(modelCb);
    col->addLayout(modelRow);

    // A parameter is shown as %1 shows a double: six significant digits.
    const QString widest = QStringLiteral("-8.88888e+888");
    const char* names[3][2] = {
        {"A", "&tau;<sub>a</sub>"}, {"B", "&tau;<sub>b</sub>"}, {"C", "&tau;<sub>c</sub>"}};
    // Creates one row per component with amplitude and lifetime. Field 2 * k + j matches the
    // parameter order of the models, so the arrays can be copied index by index. The last argument
    // selects the start (0) or result (1) column of rowWidgets.
    auto makeRows = [&](QLineEdit** edits, bool readOnly, int which) {
        for (int k = 0; k < 3; ++k) {
            auto* w = new QWidget(frame);
            auto* row = new QHBoxLayout(w);
            qth_setLayoutParams(row, 0, across);
            for (int j = 0; j < 2; ++j) {
                auto* l = new QLabel(tr(names[k][j]), w);
                l->setTextFormat(Qt::RichText);
                row->addWidget(l);
                // A reference into the caller's array, so the assignment below stores the new
                // field there.
                QLineEdit*& e = edits[2 * k + j];
                e = new QLineEdit(w);
                e->setReadOnly(readOnly);
                e->setMinimumWidth(qth_fieldWidthFor(e, widest));
                if (!readOnly) {
                    e->setValidator(validator);
                    e->setText(QStringLiteral("0"));
                }
                row->addWidget(e);
            }
            rowWidgets[k][which] = w;
            col->addWidget(w);
        }
    };
    makeRows(starts, false, 0);
    col->addStretch();
    auto* successRow = new QHBoxLayout;
    successRow->setSpacing(across);
    successRow->addWidget(new QLabel(tr("Fit Success"), frame));
    success = new QLineEdit(frame);
    success->setReadOnly(true);
    successRow->addWidget(success);
    successRow->addStretch();
    col->addLayout(successRow);
    makeRows(results, true, 1);
    col->addWidget(new QLabel(frame));
    col->addStretch();
    auto* limitRow = new QHBoxLayout;
    limitRow->setSpacing(across);
    // The upper limit maps to the last colour of the scale, magenta.
    const char* limitCaptions[] = {"&tau;<sub>min</sub> (Red):", "&tau;<sub>max</sub> (Magenta):"};
    for (int k = 0; k < 2; ++k) {
        limitLabels[k] = new QLabel(tr(limitCaptions[k]), frame);
        limitLabels[k]->setTextFormat(Qt::RichText);
        limits[k] = new QLineEdit(k == 0 ? QStringLiteral("0") : QStringLiteral("1"), frame);
        limits[k]->setValidator(validator);
        limits[k]->setMinimumWidth(qth_fieldWidthFor(limits[k], widest));
        limitRow->addWidget(limitLabels[k]);
        limitRow->addWidget(limits[k]);
    }
    col->addLayout(limitRow);
    calcBtn = new QPushButton(tr("Calculate FLIM Image"), frame);
    col->addWidget(calcBtn);

    // The activated signal reports only choices made by the user, not changes made by the program.
    connect(modelCb, QOverload<int>::of(&QComboBox::activated), this,
            &FlimControlFilter::changeAlgorithm);
    connect(calcBtn, &QPushButton::clicked, this, &FlimControlFilter::calculateFlimImage);
    for (QLineEdit* e : starts)
        connect(e, &QLineEdit::editingFinished, this, &FlimControlFilter::updateFit);
    // Leaves only the first component visible, in line with the box's initial entry, the single
    // exponential.
    for (int k = 1; k < 3; ++k)
        for (QWidget* w : rowWidgets[k]) w->hide();
}

FlimControlFilter::~FlimControlFilter() {
    delete frame;
}

QWidget* FlimControlFilter::getWidget() {
    return frame;
}

void FlimControlFilter::setOption(QString, QString) {}

// Tests the explicit hide flag and not visibility, so the answer is also right while the whole
// panel is not on screen.
bool FlimControlFilter::rowShown(int k) const {
    return !rowWidgets[k][0]->isHidden() && !rowWidgets[k][1]->isHidden();
}

// Accepts both kinds of data filter, in separate lists, because only the 3D filters take colour
// limits and start an image calculation.
void FlimControlFilter::checkForPartner(QString n, GPlugin* partner) {
    if (!partner) {
        emit searchPartner(NAME_CONTROL, this);
        return;
    }
    if (n == NAME_2D)
        addPartner(&partners2d, partner);
    else if (n == NAME_3D)
        addPartner(&partners3d, partner);
}

void FlimControlFilter::fitResult(int result) {
    success->setText(QStringLiteral("%1").arg(result));
}

// Shows the results without touching the start values or notifying partners. A fit in the 2D
// filter therefore cannot trigger another one through this call.
void FlimControlFilter::fitParams(double* params) {
    if (!params) return;
    for (int k = 0; k < 6; ++k) results[k]->setText(QStringLiteral("%1").arg(params[k]));
}

// Partners are told only about a real change, but the rows are set on every valid call. Model 1
// shows components A and B and hides C.
void FlimControlFilter::changeAlgorithm(int m) {
    if (m != modelIndex) {
        modelIndex = m;
        for (const auto& p : partners2d)
            if (p) p->changeAlgorithm(m);
        for (const auto& p : partners3d)
            if (p) p->changeAlgorithm(m);
    }
    if (m < 0 || m > 2) return;
    for (int k = 0; k < 3; ++k)
        for (QWidget* w : rowWidgets[k]) w->setVisible(k <= m);
}

void FlimControlFilter::showFitStartParams() {
    for (int k = 0; k < 6; ++k) starts[k]->setText(QStringLiteral("%1").arg(startVals[k]));
}

// Reads all six start fields, writes them back in uniform notation ("1.50" becomes "1.5") and
// sends them to both kinds of data filter. A lifetime of 0 in a component the model uses makes
// fitHistogram return LM_INVALID_INPUT. Setting the text does not emit editingFinished, so this
// does not call itself.
void FlimControlFilter::updateFit() {
    for (int k = 0; k < 6; ++k) startVals[k] = starts[k]->text().toDouble();
    showFitStartParams();
    for (const auto& p : partners2d)
        if (p) p->fitParams(startVals);
    for (const auto& p : partners3d)
        if (p) p->fitParams(startVals);
    // The index is unchanged, so this only refreshes which rows are visible.
    changeAlgorithm(modelIndex);
}

void FlimControlFilter::calculateFlimImage() {
    const double lo = limits[0]->text().toDouble();
    const double hi = limits[1]->text().toDouble();
    limits[0]->setText(QStringLiteral("%1").arg(lo));
    limits[1]->setText(QStringLiteral("%1").arg(hi));
    // All limits are set before any calculation starts, since a 3D filter ignores new limits once
    // it is calculating.
    for (const auto& p : partners3d)
        if (p) p->setTauLimits(lo, hi);
    for (const auto& p : partners3d)
        if (p) p->calculateFlimImage();
}
