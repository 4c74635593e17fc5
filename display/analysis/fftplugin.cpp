/*
 * Collects a stream of samples into blocks, turns them into an averaged spectrum and hands the
 * chosen bins on as the plugin's own data. Samples go from setData through processBlock, which
 * windows, transforms and sums them, to outputSpectrum, which scales the sums to integers. A
 * change of frequency limits, points or sample rate runs through checkFreqTopRange to
 * calculateFftSize, which picks the transform length and announces the new axis. That path ends a
 * half-filled block: setupBuffers sets fill to NO_BLOCK, and passHook reads the same mark to
 * cancel a transform that is still running.
 */
#include "display/analysis/fftplugin.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPolygon>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <climits>
#include <cmath>

#include "base/algo.h"
#include "base/fft.h"
#include "util/enummap.h"
#include "util/qthelpers.h"
#include "util/savable.h"
#include "util/unitedit.h"

namespace {

GPlugin* fftFilterFactory(QWidget* parent, QString name) {
    return new FftFilter(parent, std::move(name));
}

constexpr double PI = 3.14159265358979323846;
// 1/sqrt(2), the ratio of the effective value of a sine to its peak.
constexpr double RMS = 0.7071067811865475;
// Amplitudes are raised to this before the logarithm, so an empty bin gives a large negative
// number of dB and not minus infinity.
constexpr double LOG_FLOOR = 0.001;
constexpr double PEAK = 536870911.0;  // 2^29 - 1
constexpr int STAGED_LOG2 = 15;       // transforms above 2^15 points let the GUI breathe
constexpr int PASS_EVENTS_MS = 4;

// gain is the mean of the window's coefficients, which lowers a line by that factor; bandwidth is
// the noise bandwidth of one bin, in bins.
struct WindowInfo {
    double gain;
    double bandwidth;
};
// Indexed by the entry number of the window box, in the same order as the formulas in buildWindow.
// Each gain is the constant term of its formula, so a change to one needs a change to the other.
constexpr WindowInfo WINDOWS[] = {
    {1.0, 1.0}, {0.54, 1.362826}, {0.42, 1.726757}, {0.215578948, 3.770246506303}};

// Position of the highest set bit: 1 gives 0, 1000 gives 9, and 0 or less gives -1.
int log2Floor(int64_t v) {
    int s = -1;
    while (v > 0) {
        v >>= 1;
        ++s;
    }
    return s;
}

// Largest power of two not above v (v >= 1).
int pow2Floor(int64_t v) {
    // The test for v < 1 keeps log2Floor's -1 out of the shift, and the cap at 30 keeps the result
    // inside an int.
    return v < 1 ? 1 : 1 << std::min(log2Floor(v), 30);
}

// Converting a double outside the int range is undefined in C++, so such values saturate here and
// not-a-number becomes 0.
int32_t truncInt(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT_MAX;
    if (v <= -2147483648.0) return INT_MIN;
    return static_cast<int32_t>(v);
}

QIcon chevron(bool up) {
    QPixmap pm(14, 12);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(96, 96, 96), 2));
    // Pixel rows count downwards, so the arrow points up when its middle has the smaller y.
    const int y0 = up ? 8 : 3, y1 = up ? 3 : 8;
    p.drawLine(2, y0, 7, y1);
    p.drawLine(7, y1, 12, y0);
    return QIcon(pm);
}

// widest is the widest text the edit shows for a value of its range; the edit
// keeps the width of that text.
UnitEdit* numberEdit(QWidget* parent, const QString& unit, long long minimum, long long maximum,
                     const QString& widest) {
    // Static because the edit receives the address; a local flag would leave it pointing at a dead
    // stack slot.
    static const bool optionsFlag = true;
    auto* e = new UnitEdit(parent, UnitEdit::InputPfShown, &optionsFlag, true, QString());
    e->configure(unit, unit.isEmpty() ? 'X' : ' ', 1.0, 0.0, minimum, maximum, false);
    e->setFixedWidth(qth_fieldWidthFor(e, widest));
    return e;
}

}  // namespace

namespace fftplugin {
const GPlugin::PluginDescriptor fftFilterType(QStringLiteral("FFT Data Filter"),
                                              QStringLiteral("Fast Fourier Transformation."),
                                              0x1004, fftFilterFactory);
}

// Builds the settings, then the widgets, then the buffers, and connects the signals last, so that
// the values set on the widgets here do not run the change slots on a half-built object.
FftFilter::FftFilter(QWidget* parent, QString name)
    : GPlugin(parent, std::move(name), &fftplugin::fftFilterType) {
    // SLOT makes a string that Qt resolves at run time: renaming savableChanged or changing its
    // parameters still compiles but breaks the connection.
    const char* slot = SLOT(savableChanged(QString, QString));
    const QString owner = getName();
    windowSav = new Savable(this, QStringLiteral("WindowFunction"), owner, true, slot);
    avgSav = new Savable(this, QStringLiteral("Average"), owner, true, slot);
    scalingSav = new Savable(this, QStringLiteral("YScaling"), owner, true, slot);
    minSav = new Savable(this, QStringLiteral("MinFrequency"), owner, true, slot);
    maxSav = new Savable(this, QStringLiteral("MaxFrequency"), owner, true, slot);
    sqrtHzSav = new Savable(this, QStringLiteral("SqrtHzEnable"), owner, true, slot);
    syncSav = new Savable(this, QStringLiteral("PacketSync"), owner, true, slot);
    avgSav->setValue(1);
    minSav->setValue(0);
    maxSav->setValue(40000);

    frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    row = new QHBoxLayout(frame);
    qth_setLayoutParams(row, 0, 4);
    panel = new QWidget(frame);
    auto* grid = new QGridLayout(panel);
    const int margin = _prefs && _prefs->margin ? *_prefs->margin : 2;
    const int spacing = _prefs && _prefs->spacing ? *_prefs->spacing : 2;
    qth_setLayoutParams(grid, margin, spacing);
    // Side by side the captions and inputs keep a gap, whatever the preference.
    grid->setHorizontalSpacing(controlSpacing());
    // Six significant digits of a frequency up to 6.25 MHz.
    const QString widestFrequency = QStringLiteral("888.888 MHz");
    fminEdit = numberEdit(panel, QStringLiteral("Hz"), 0, 6250000, widestFrequency);
    fminEdit->setResolution(6);
    fminEdit->setValue(0);
    fmaxEdit = numberEdit(panel, QStringLiteral("Hz"), 0, 6250000, widestFrequency);
    fmaxEdit->setResolution(6);
    fmaxEdit->setValue(40000);
    pointEdit = numberEdit(panel, QString(), 1, 0x800000, QString::number(0x800000));
    pointEdit->setValue(500);
    windowCb = new QComboBox(panel);
    windowCb->addItems(tr("Rectangular,Hamming,Blackman,Flat Top").split(QLatin1Char(',')));
    avgEdit = numberEdit(panel, QString(), 1, maxAverages, QString::number(maxAverages));
    avgEdit->setValue(avgSav->getValue().toLongLong());
    scalingCb = new QComboBox(panel);
    // Its entries may be replaced by an option.
    scalingCb->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The entry number is stored in scalingSav and compared with the scaling constants, and
    // logMode takes 1 to 3 as the dB scalings, so the order of these texts is fixed.
    scalingCb->addItems(tr("Magnitude [V],Magnitude [dBV],Power Density [dBm],Power Spectrum [dBm]")
                            .split(QLatin1Char(',')));
    sqrtHzCb = new QCheckBox(panel);
    syncCb = new QCheckBox(panel);
    const char* captions[] = {"Fmin", "Fmax", "Points", "Window", "Average", "Y-Scaling"};
    QWidget* inputs[] = {fminEdit, fmaxEdit, pointEdit, windowCb, avgEdit, scalingCb};
    for (int c = 0; c < 6; ++c) {
        auto* l = new QLabel(tr(captions[c]), panel);
        // Kept because the option that shows the point box must show its caption too.
        if (c == 2) pointCaption = l;
        grid->addWidget(l, 0, c);
        grid->addWidget(inputs[c], 1, c);
    }
    auto* sqrtCaption = new QLabel(tr("1/&radic;Hz"), panel);
    sqrtCaption->setTextFormat(Qt::RichText);
    grid->addWidget(sqrtCaption, 0, 6);
    grid->addWidget(sqrtHzCb, 1, 6);
    syncCaption = new QLabel(tr("Packet Sync"), panel);
    grid->addWidget(syncCaption, 0, 7);
    grid->addWidget(syncCb, 1, 7, Qt::AlignHCenter);
    pointCaption->hide();
    pointEdit->hide();
    syncCaption->hide();
    syncCb->hide();
    enableCb = new QCheckBox(tr("Enable"), panel);
    enableCb->setChecked(true);
    enableCb->hide();
    info = new QLabel(tr("Info"), panel);
    auto* infoRow = new QHBoxLayout;
    infoRow->addWidget(enableCb);
    infoRow->addWidget(info, 1);
    grid->addLayout(infoRow, 2, 0, 1, 8);
    progress = new QProgressBar(panel);
    progress->setTextVisible(false);
    progress->setRange(0, 1000);
    progress->setFixedHeight(4);
    progress->hide();
    grid->addWidget(progress, 3, 0, 1, 8);
    for (int c = 0; c < 7; ++c) grid->setColumnStretch(c, 100);
    grid->setColumnStretch(7, 1000);
    collapsedLabel = new QLabel(tr("FFT"), frame);
    toggleBtn = new QPushButton(frame);
    toggleBtn->setFlat(true);
    row->addWidget(panel, 1000);
    row->addWidget(toggleBtn, 1, Qt::AlignRight | Qt::AlignTop);

    // Called directly because checkFreqTopRange returns early while the sample rate is below 2 Hz
    // and would then leave the buffers unbuilt.
    setupBuffers();
    setWindowInfo(windowSav->getValue().toInt());
    windowSav->setValue(windowSav->getValue().toInt());
    checkFreqTopRange(false);
    toggleCtrl(true);

    connect(windowCb, QOverload<int>::of(&QComboBox::activated), this, &FftFilter::changeFftWindow);
    connect(avgEdit, &UnitEdit::changed, this, &FftFilter::changeFftAvg);
    connect(scalingCb, QOverload<int>::of(&QComboBox::activated), this,
            &FftFilter::changeFftYScaling);
    connect(fminEdit, &UnitEdit::changed, this, &FftFilter::changeFftFmin);
    connect(fmaxEdit, &UnitEdit::changed, this, &FftFilter::changeFftFmax);
    connect(pointEdit, &UnitEdit::changed, this, &FftFilter::changePoints);
    connect(sqrtHzCb, &QCheckBox::stateChanged, this, &FftFilter::changeSqrtHz);
    connect(syncCb, &QCheckBox::stateChanged, this, &FftFilter::changePckSync);
    connect(enableCb, &QCheckBox::stateChanged, this, &FftFilter::changeEnable);
    connect(toggleBtn, &QPushButton::clicked, this, [this] { toggleCtrl(); });
}

FftFilter::~FftFilter() {
    // The panel, its controls and the collapsed label are children of the frame and go with it.
    delete frame;
}

QWidget* FftFilter::getWidget() {
    return frame;
}

QString FftFilter::infoText() const {
    return info->text();
}

// Looks a setting up by its name; null when none matches.
Savable* FftFilter::savable(const QString& n) const {
    for (Savable* s : {windowSav, avgSav, scalingSav, minSav, maxSav, sqrtHzSav, syncSav})
        if (s->getName() == n) return s;
    return nullptr;
}

int FftFilter::averages() const {
    return avgSav->getValue().toInt();
}

bool FftFilter::logMode() const {
    const int y = scalingSav->getValue().toInt();
    return y >= 1 && y <= 3;
}

// ---------------------------------------------------------------- options

void FftFilter::setOption(QString key, QString value) {
    // Keys compared through k match in either case, while those compared through key must be
    // spelled exactly. Whatever the key, the function ends in calculateFftSize, so setting an
    // option drops the block being collected and the running average.
    const QString k = key.toLower();
    if (k == QLatin1String("fftsizemax")) {
        // The transform needs a power of two: rounded down, never below 128.
        const long long v = value.toLongLong();
        // 1000 becomes 512 and 100 becomes 128. Text that is not a number reads as 0 and leaves
        // the limit as it was.
        if (v > 0) maxFft = std::max(128, pow2Floor(std::min<long long>(v, 1 << 30)));
    } else if (k == QLatin1String("showprogress")) {
        showProgress = value.toInt() != 0;
        progress->setVisible(showProgress);
    } else if (k == QLatin1String("showpointbox")) {
        pointCaption->setVisible(value.toInt() != 0);
        pointEdit->setVisible(value.toInt() != 0);
    } else if (k == QLatin1String("enable64bit")) {
        allow48 = value.toInt() != 0;
        // Switching the option off takes effect at once; switching it on waits for the next
        // setDataEncoding.
        decode48 = decode48 && allow48;
    } else if (key == QLatin1String("RangeXStart") || key == QLatin1String("RangeXEnd")) {
        double v = value.toDouble();
        if (algoNormalizeFixed(&v, 'm', ' ') == ' ') {
            const bool lower = key == QLatin1String("RangeXStart");
            (lower ? fminEdit : fmaxEdit)->setValue(static_cast<long long>(v));
            // Remembers which limit was set last: checkFreqTopRange holds that one and moves the
            // other if the range is too narrow.
            lowerLast = lower;
            checkFreqTopRange(false);
        }
    } else if (key == QLatin1String("RangeXStartHz") || key == QLatin1String("RangeXEndHz")) {
        const bool lower = key == QLatin1String("RangeXStartHz");
        (lower ? fminEdit : fmaxEdit)->setValue(static_cast<long long>(value.toDouble()));
        lowerLast = lower;
        checkFreqTopRange(false);
    } else if (key == QLatin1String("ShowSyncOption")) {
        syncCaption->setVisible(value.toInt() != 0);
        syncCb->setVisible(value.toInt() != 0);
    } else if (key == QLatin1String("ScalingEntries")) {
        const QStringList captions = EnumMap(value).getCaptions();
        scalingCb->clear();
        // Four entries are required because the scaling is chosen by entry number.
        if (captions.size() == 4) scalingCb->addItems(captions);
    } else if (k == QLatin1String("showrms")) {
        rms = value.toInt() != 0;
    } else if (k == QLatin1String("complexavg")) {
        complexAvg = value.toInt() != 0;
    } else if (k == QLatin1String("period")) {
        const int p = value.toInt();
        // Must come before periodMode is set, since setDataRangeX ignores new ranges from then on.
        setDataRangeX(p);
        setDataOrder(GPlugin::Cyclic);
        periodMode = true;
        cyclic = true;
        // In period mode the physical X value is the distance between two samples, while
        // updateSampleRate expects the span of all points, hence the factor p - 1. With p = 1001 a
        // distance of 10 becomes a span of 10000. setDataPhysX does the same for later values.
        inPhysX = static_cast<int32_t>(static_cast<int64_t>(inPhysX) * (p - 1));
        if (inPhysX != 0) updateSampleRate();
    } else if (k == QLatin1String("packetsync")) {
        // The check box passes a changed state on to changePckSync, which stores it.
        syncCb->setChecked(value.toInt() != 0);
    } else if (k == QLatin1String("visible")) {
        frame->setVisible(value.toInt() != 0);
    } else if (k == QLatin1String("average")) {
        avgEdit->setValue(value.toLongLong(), true);
        changeFftAvg();
    }
    calculateFftSize();
}

// ---------------------------------------------------------------- metadata

void FftFilter::init() {
    // A restart begins with a fresh block, and the upper limit is the one held when the range is
    // checked.
    fill = NO_BLOCK;
    lowerLast = false;
    checkFreqTopRange(false);
    GPlugin::init();
}

// Cyclic input has a fixed number of points per period, which then decides the transform length,
// so the point box is disabled and the upper limit moves to half the sample rate. The spectrum
// itself is announced as cyclic whatever the input is.
void FftFilter::setDataOrder(GPlugin::DataOrder order) {
    const bool c = order == GPlugin::Cyclic || periodMode;
    if (c != cyclic) {
        cyclic = c;
        pointEdit->setEnabled(!cyclic);
        checkFreqTopRange(true);
    }
    GPlugin::setDataOrder(GPlugin::Cyclic);
}

// The packed 48-bit format is unpacked in setData only when the option allows it; the output is
// announced as 32-bit integers in either case.
void FftFilter::setDataEncoding(GPlugin::DataEncoding encoding) {
    decode48 = allow48 && (encoding & 0xFF) == GPlugin::Int48Raxi;
    GPlugin::setDataEncoding(GPlugin::Int32);
}

void FftFilter::setDataRangeX(int range) {
    // A range of 1 counts as 2, because the sample rate is worked out from ppl - 1 intervals and
    // would otherwise be 0. The input range is not passed on: calculateFftSize announces the
    // number of bins instead.
    if (!periodMode) ppl = range == 1 ? 2 : range;
}

// The offset of the time axis means nothing for a spectrum; calculateFftSize announces one for the
// frequency axis.
void FftFilter::setDataOffsetX(int) {}

void FftFilter::setDataOffsetVal(int) {
    GPlugin::setDataOffsetVal(0);
}

void FftFilter::setDataPhysX(int phys) {
    if (phys == inPhysX) return;
    if (periodMode) phys = static_cast<int32_t>(static_cast<int64_t>(phys) * (ppl - 1));
    inPhysX = phys;
    if (inPhysX != 0) updateSampleRate();
}

void FftFilter::setDataPhysVal(int phys) {
    inPhysVal = phys;
    // Resets outUnitVal to the input unit, so the unit of the dB scalings has to be set after it.
    adaptResolution();
    if (logMode()) {
        outUnitVal = 0xB80;
        GPlugin::setDataUnitVal(0xB80);
    }
}

void FftFilter::setDataTrigger(GPlugin::DataTrigger) {
    GPlugin::setDataTrigger(GPlugin::None);
}

void FftFilter::setDataUnitX(int unit) {
    if (unit != inUnitX) {
        inUnitX = unit;
        if (inPhysX != 0) updateSampleRate();
    }
    // Passes on the unit of the frequency axis, not the one just received.
    GPlugin::setDataUnitX(outUnitX);
}

void FftFilter::setDataUnitVal(int unit) {
    if (unit == inUnitVal) return;
    inUnitVal = outUnitVal = unit;
    // Runs the stored scaling again for the new unit. It ends in setupBuffers, so sums taken in
    // the old unit are not mixed with new ones.
    changeFftYScaling(scalingSav->getValue().toInt());
}

// ---------------------------------------------------------------- sizes

void FftFilter::updateSampleRate() {
    if (inPhysX == 0 || inUnitX == 0x80) return;
    double f = 1.0;
    algoGetBaseUnit(inUnitX, nullptr, &f);
    // ppl points span ppl - 1 intervals: 1001 points over 100 units of 0.001 s give 1000 / 0.1 =
    // 10000 Hz.
    const double rate = (ppl - 1) / (f * inPhysX);
    const bool changed = rate != fs;
    fs = rate;
    // Only a changed rate widens the range to the new upper end; otherwise the user's limits stay.
    checkFreqTopRange(changed);
    const long long top = algoNearest(fs / 2);
    fminEdit->setMaximum(top);
    fmaxEdit->setMaximum(top);
}

// Brings the two frequency limits into 0 to half the sample rate and keeps them far enough apart
// for the requested points, then recalculates the transform. With snap the upper limit goes to
// half the sample rate.
void FftFilter::checkFreqTopRange(bool snap) {
    if (fs < 2) return;
    const int nmax = cyclic ? pow2Floor(ppl) : maxFft;
    // The finest bin spacing the longest permitted transform can give.
    const double delta = fs / nmax;
    const double nyquist = fs / 2;
    // Smallest range that still holds the requested points. At 131072 Hz and a longest transform
    // of 65536 points the spacing is 2 Hz, so 500 points need 1000 Hz: a lower limit of 3000 Hz
    // set last pushes an upper one of 3200 Hz to 4000 Hz.
    const double m = static_cast<double>(pointEdit->getValue()) * delta;
    double lo = std::max(0.0, std::min(static_cast<double>(fminEdit->getValue()), nyquist));
    double hi = std::max(0.0, std::min(static_cast<double>(fmaxEdit->getValue()), nyquist));
    if (lowerLast)
        hi = std::min(std::max(hi, lo + m), nyquist);
    else
        lo = std::max(0.0, std::min(lo, hi - m));
    if (snap) hi = nyquist;
    // The settings keep the exact limits, which calculateFftSize reads; the edits show them
    // rounded.
    minSav->setValue(lo);
    maxSav->setValue(hi);
    fmaxEdit->setValue(algoNearest(hi));
    fminEdit->setValue(algoNearest(lo));
    // isHidden tells whether the box itself was hidden, so the cap on the points also holds while
    // the whole panel is collapsed.
    if (!cyclic && !pointEdit->isHidden()) {
        const long long p = std::max<long long>(static_cast<long long>((hi - lo) / delta), 1);
        if (pointEdit->getValue() > p) pointEdit->setValue(p);
        pointEdit->setMaximum(p);
    }
    calculateFftSize();
}

// Chooses the transform length, rebuilds or clears the buffers, maps the limits to bins and
// announces the resulting axis. The order matters: the bins depend on the new fftN, and the
// announced range must equal the number of values outputSpectrum sends.
void FftFilter::calculateFftSize() {
    const double minF = minSav->getValue().toDouble();
    const double maxF = maxSav->getValue().toDouble();
    if (cyclic) {
        // A transform must fit into one period: 1000 points per period give 512.
        fftN = pow2Floor(ppl);
    } else {
        const double points = static_cast<double>(std::max<long long>(pointEdit->getValue(), 1));
        const double r = (maxF - minF) / points;
        if (r > 0) {
            // Samples needed for the wanted spacing, rounded up to a power of two. At 100000 Hz, 0
            // to 40000 Hz and 500 points, r is 80 Hz and n is 1250, which gives 2048 if maxFft
            // allows it. Subtracting 1 before the logarithm keeps an exact power: 1024 stays 1024.
            const double n = std::trunc(fs / r);
            int size = 128;
            if (n > 128)
                size = n >= maxFft ? maxFft : 1 << (log2Floor(static_cast<int64_t>(n) - 1) + 1);
            fftN = std::max(128, std::min(size, maxFft));
        } else {
            // An empty range has no spacing to aim for, so the longest transform is used.
            fftN = maxFft;
        }
    }
    // Progress counts samples over all averaged blocks, held within an int. The maximum is at
    // least 1 because a range of 0 to 0 turns a Qt progress bar into a busy indicator.
    progress->setMaximum(std::max(1, static_cast<int>(std::min<long long>(
                                         static_cast<long long>(averages()) * fftN, INT_MAX))));
    setupBuffers();
    const double df = fs / fftN;
    // Rounding down here and up for the last bin makes the shown range cover both limits. In the
    // example of 2048 points at 100000 Hz the spacing is 48.83 Hz and bins 0 to 820 are shown.
    // Both stay below fftN / 2, the bin at half the sample rate.
    binFirst = std::min(static_cast<int>(std::floor(minF / df)), fftN / 2 - 1);
    binLast = std::min(static_cast<int>(std::ceil(maxF / df)), fftN / 2 - 1);
    binFirst = std::max(binFirst, 0);
    binLast = std::max(binLast, binFirst);
    info->setText(tr("Performing %1 points FFT (%2 points displayed), resolution:%3[Hz]")
                      .arg(fftN)
                      .arg(binLast - binFirst + 1)
                      .arg(df, 0, 'g', 6));
    // Blocks from one output to the next, for at most about 20 spectra per second. At 1 MHz and
    // 1024 points there are 976 blocks per second, so 976 / 20 is rounded up to 49. In period mode
    // the interval is a single block.
    outInterval =
        periodMode ? 1 : std::max(0, static_cast<int>(std::ceil(std::trunc(fs / fftN) / 20)));
    GPlugin::setDataPhysX(truncInt((binLast - binFirst) * df));
    // The announced offset is the middle of the shown range, not its start.
    GPlugin::setDataOffsetX(truncInt(binFirst * df + (binLast - binFirst) * df / 2));
    GPlugin::setDataRangeX(binLast - binFirst + 1);
    GPlugin::setDataUnitX(0x380);
    outUnitX = 0x380;
}

// Gives the buffers the size fftN or, if they have it already, clears them. Either way the partial
// block and the average are lost, so it is called whenever sums taken so far no longer fit the
// settings.
void FftFilter::setupBuffers() {
    const size_t n = static_cast<size_t>(fftN);
    if (realBuf.size() != n) {
        // Allocations happen here only, never per block.
        realBuf.assign(n, 0.0);
        sums.assign(n, 0.0);
        imSums.assign(n, 0.0);
        // Half the length is enough here, since processBlock packs a real block into a complex one
        // of fftN / 2.
        zr.assign(n / 2, 0.0);
        zi.assign(n / 2, 0.0);
        wr.assign(n / 2, 0.0);
        wi.assign(n / 2, 0.0);
        outWords.assign(n, 0);
        twiddles.reset(new FftTwiddles(std::max(fftN, 2), PI));
        buildWindow();
    } else {
        std::fill(realBuf.begin(), realBuf.end(), 0.0);
        std::fill(sums.begin(), sums.end(), 0.0);
        std::fill(imSums.begin(), imSums.end(), 0.0);
        std::fill(outWords.begin(), outWords.end(), 0);
    }
    // Besides making setData start a new block, this tells passHook to cancel a transform that is
    // running while events are processed.
    fill = NO_BLOCK;
    blocks = 0;
}

// Fills the table of window factors for the current fftN. It must follow each change of length or
// window, or blocks would be multiplied by factors of the wrong shape.
void FftFilter::buildWindow() {
    const int n = fftN;
    windowTab.assign(static_cast<size_t>(n), 1.0);
    const int w = windowSav ? windowSav->getValue().toInt() : 0;
    // Dividing by n - 1 makes the first and last factor equal; for Hamming both are 0.08. A window
    // number outside 1 to 3 leaves all factors at 1.
    const double d = n - 1;
    for (int k = 0; k < n; ++k) {
        const double x = 2 * PI * k / d;
        double v = 1.0;
        if (w == 1)
            v = 0.54 - 0.46 * std::cos(x);
        else if (w == 2)
            v = 0.42 - 0.5 * std::cos(x) + 0.08 * std::cos(2 * x);
        else if (w == 3)
            v = 0.215578948 - 0.41663158 * std::cos(x) + 0.277263158 * std::cos(2 * x) -
                0.083578947 * std::cos(3 * x) + 0.006947368 * std::cos(4 * x);
        windowTab[static_cast<size_t>(k)] = v;
    }
}

// Must be set together with buildWindow: outputSpectrum divides by this gain to undo the loss the
// table causes. An unknown number counts as no window.
void FftFilter::setWindowInfo(int window) {
    const bool known = window >= 0 && window < 4;
    gain = known ? WINDOWS[window].gain : 1.0;
    noiseBw = known ? WINDOWS[window].bandwidth : 1.0;
}

// Finds the factor that spreads the results over the integer range, and announces the physical
// value multiplied by the same factor so that the receiver reads the same quantity.
void FftFilter::adaptResolution() {
    const int u = inUnitVal;
    double d = 0;
    if (u >= 0x200 && u <= 0x2FF)
        d = std::max(20 * std::pow(10.0, -3.0 * ((u & 0xFF) - 128)), 1.0);
    else if (u == 0x17E)
        d = 100;
    int32_t announced = inPhysVal;
    if (d > 0 && inPhysVal != 0) {
        const double k = logMode() ? 2500000.0 : 1e9 / d;
        scale = k / inPhysVal;
        announced = truncInt(inPhysVal * scale);
    } else {
        scale = 1.0;
    }
    outUnitVal = inUnitVal;
    // The value announced here is undivided, so outputSpectrum must start again from no halving;
    // it announces anew only when its exponent differs from this one.
    exponent = 0;
    GPlugin::setDataPhysVal(announced);
    GPlugin::setDataUnitVal(outUnitVal);
}

// ---------------------------------------------------------------- slots

void FftFilter::changeFftFmin() {
    // The limit the user has just edited is held and the other one gives way.
    lowerLast = true;
    checkFreqTopRange(false);
}

void FftFilter::changeFftFmax() {
    lowerLast = false;
    checkFreqTopRange(false);
}

void FftFilter::changePoints() {
    checkFreqTopRange(false);
}

void FftFilter::changeFftWindow(int window) {
    windowSav->setValue(window);
    setWindowInfo(window);
    buildWindow();
}

void FftFilter::changeFftAvg() {
    avgSav->setValue(static_cast<int>(avgEdit->getValue()));
    progress->setMaximum(std::max(1, static_cast<int>(std::min<long long>(
                                         static_cast<long long>(averages()) * fftN, INT_MAX))));
}

void FftFilter::changeFftYScaling(int scaling) {
    // Stored first, because adaptResolution and logMode read the scaling from this setting.
    scalingSav->setValue(scaling);
    adaptResolution();
    if (logMode()) {
        // Repeats the calculation and then sets the unit of the dB scalings, which adaptResolution
        // alone would leave at the input unit.
        setDataPhysVal(inPhysVal);
    } else {
        GPlugin::setDataUnitVal(outUnitVal);
    }
    setupBuffers();
}

void FftFilter::changeSqrtHz(int state) {
    // Qt reports a checked box as 2, so readers of this setting test for non-zero and not for 1.
    sqrtHzSav->setValue(state);
}

void FftFilter::changePckSync(int state) {
    syncSav->setValue(state);
}

void FftFilter::changeEnable(int state) {
    enabled = state != 0;
}

// Brings widgets and calculation into line with a setting that was changed from outside the
// widgets.
void FftFilter::savableChanged(QString n, QString value) {
    if (n == QLatin1String("WindowFunction")) {
        // Setting the index from code does not emit activated, so changeFftWindow does not run and
        // its work is done here.
        windowCb->setCurrentIndex(value.toInt());
        windowSav->setValue(value.toInt());
        setWindowInfo(value.toInt());
        buildWindow();
    } else if (n == QLatin1String("Average")) {
        avgEdit->setValue(value.toLongLong(), true);
        avgSav->setValue(static_cast<int>(avgEdit->getValue()));
        changeFftAvg();
    } else if (n == QLatin1String("YScaling")) {
        scalingCb->setCurrentIndex(value.toInt());
        changeFftYScaling(value.toInt());
    } else if (n == QLatin1String("MinFrequency")) {
        fminEdit->setNumber(value.toDouble(), false, false);
        lowerLast = true;
        checkFreqTopRange(false);
    } else if (n == QLatin1String("MaxFrequency")) {
        fmaxEdit->setNumber(value.toDouble(), false, false);
        lowerLast = false;
        checkFreqTopRange(false);
    } else if (n == QLatin1String("SqrtHzEnable")) {
        sqrtHzCb->setChecked(value.toInt() != 0);
        sqrtHzSav->setValue(value.toInt());
    } else if (n == QLatin1String("PacketSync")) {
        syncCb->setChecked(value.toInt() != 0);
    }
}

void FftFilter::toggleCtrl(bool collapse) {
    // true forces the collapsed state, but false toggles it and does not force the panel open.
    collapsed = collapse ? true : !collapsed;
    // Both are taken out first, so exactly one of them stands in front of the button afterwards.
    row->removeWidget(panel);
    row->removeWidget(collapsedLabel);
    if (collapsed) {
        panel->hide();
        row->insertWidget(0, collapsedLabel, 1000, Qt::AlignRight | Qt::AlignVCenter);
        collapsedLabel->show();
    } else {
        collapsedLabel->hide();
        row->insertWidget(0, panel, 1000);
        panel->show();
    }
    toggleBtn->setIcon(chevron(!collapsed));
}

void FftFilter::toggleCtrl() {
    toggleCtrl(false);
}

// ---------------------------------------------------------------- data path

void FftFilter::setData(const int* data, int count, int index) {
    // A transform processing events owns the buffers; a new block would land in them.
    if (!enabled || transforming || count <= 0) return;
    // Number of leading input words that are passed over.
    int pos = 0;
    // fill at or above fftN means that no block is being collected, either because the last one is
    // finished or because it was dropped.
    if (fill >= fftN) {
        // With packet sync a block may begin only at a packet with index 0.
        if (syncSav->getValue().toInt() != 0 && index != 0) return;
        if (cyclic && ppl > 0) {
            // A cyclic block must begin at the start of a period: with ppl = 1000 a packet at
            // index 990 loses its first 10 samples. A packet without a period start is skipped
            // whole and the next one is tried.
            while (pos < count && index % ppl != 0) {
                ++pos;
                ++index;
            }
            if (pos >= count) return;
        }
        fill = 0;
    } else if (index > nextIndex && !periodMode) {
        // Samples are missing between this packet and the last one. A block across the gap would
        // show false lines, so the block and the average are dropped, this packet included, and
        // the next packet starts anew.
        fill = NO_BLOCK;
        blocks = 0;
        return;
    }
    // index has moved along with pos, so this is the index just after the packet.
    nextIndex = index + (count - pos);
    double* dst = realBuf.data();
    if (decode48) {
        // A sample takes two words of 24 bits each, the low one first. A leading word with its top
        // bit set is passed over so that the pairs begin at a low word.
        if (pos < count && (data[pos] & INT_MIN) != 0) ++pos;
        for (; pos + 1 < count && fill < fftN; pos += 2) {
            const int64_t raw = (static_cast<int64_t>(data[pos + 1] & 0xFFFFFF) << 24) |
                                static_cast<int64_t>(data[pos] & 0xFFFFFF);
            // Extends the sign of a 48-bit number: flipping bit 47 and subtracting 2^47 turns
            // 0xFFFFFFFFFFFF into -1. A double holds all 48 bits exactly.
            dst[fill++] = static_cast<double>((raw ^ (int64_t(1) << 47)) - (int64_t(1) << 47));
        }
    } else {
        // What the packet holds beyond the end of the block is not used; the next block begins
        // with a later packet.
        const int take = std::min(count - pos, fftN - fill);
        for (int i = 0; i < take; ++i) dst[fill + i] = data[pos + i];
        fill += take;
    }
    // The bar is redrawn at most about every 100 ms, but also at the end of each block.
    if (showProgress &&
        (!progressTimer.isValid() || progressTimer.elapsed() > 100 || fill >= fftN)) {
        progress->setValue(static_cast<int>(
            std::min<long long>(static_cast<long long>(blocks) * fftN + fill, INT_MAX)));
        progressTimer.start();
    }
    if (fill < fftN) return;
    processBlock();
}

// Called by the transform between its passes; returning false makes it give up. Blocks of up to
// 32768 points run through without handling events.
bool FftFilter::passHook(int pass, void* self) {
    auto* f = static_cast<FftFilter*>(self);
    if (log2Floor(f->fftN) <= STAGED_LOG2) return true;
    // Events go through before the first pass and then every few milliseconds:
    // the GUI stays responsive without an event round per pass of a short one.
    if (pass == 0 || !f->passTimer.isValid() || f->passTimer.elapsed() >= PASS_EVENTS_MS) {
        // Event handling may call setData again, and this flag makes it return before it writes
        // into buffers in use. Slots may run too and change the settings, which the check of fill
        // below detects.
        f->transforming = true;
        QCoreApplication::processEvents();
        f->transforming = false;
        f->passTimer.start();
    }
    return f->fill != NO_BLOCK;
}

// Complex transform of n points in place; false when it was cancelled, in which case re and im
// hold no usable result.
bool FftFilter::Fft(double* re, double* im, int n) {
    FftArray workRe(static_cast<size_t>(n)), workIm(static_cast<size_t>(n));
    const int end =
        fftTransform(re, im, workRe.data(), workIm.data(), n, *twiddles, passHook, this);
    if (end == FftGaveUp) return false;
    // The passes alternate between two pairs of arrays, so the result may end in the work pair and
    // is then copied back.
    if (end == FftInWork) {
        std::copy(workRe.begin(), workRe.end(), re);
        std::copy(workIm.begin(), workIm.end(), im);
    }
    return true;
}

// Adds one full block to the sums and sends the spectrum when enough blocks are in. Blocks beyond
// the average are only counted, which saves their transforms until the output interval is over.
void FftFilter::processBlock() {
    const int n = fftN;
    const int m = n / 2;
    if (blocks < averages()) {
        // A real block: one transform of half its length gives every bin.
        fftPackReal(realBuf.data(), windowTab.data(), m, zr.data(), zi.data());
        const int end =
            fftTransform(zr.data(), zi.data(), wr.data(), wi.data(), m, *twiddles, passHook, this);
        // Cancelled: setupBuffers has already reset the sums and the counter, so nothing may be
        // added or counted here.
        if (end == FftGaveUp) return;
        const double* xr = end == FftInWork ? wr.data() : zr.data();
        const double* xi = end == FftInWork ? wi.data() : zi.data();
        const double r = rms ? RMS : 1.0;
        int k = binFirst;
        if (complexAvg) {
            if (k == 0) {
                // Bin 0 comes from the packed result directly, as real plus imaginary part, so the
                // helper functions start at bin 1. Scaling for this path waits until
                // outputSpectrum.
                sums[0] += xr[0] + xi[0];
                ++k;
            }
            if (k <= binLast)
                fftAddBins(xr, xi, *twiddles, m, k, binLast, sums.data(), imSums.data());
        } else {
            const double s = r / n;
            if (k == 0) {
                sums[0] += std::fabs(xr[0] + xi[0]) * s;
                ++k;
            }
            if (k <= binLast)
                fftAddMagnitudes(xr, xi, *twiddles, m, k, binLast, 2 * s, sums.data());
        }
    }
    ++blocks;
    const int avg = averages();
    if (blocks == avg) outputSpectrum();
    // With 4 averages and an interval of 49, blocks 1 to 4 are transformed, the output follows the
    // fourth, and 5 to 49 are skipped. With 100 averages the counter restarts after 100.
    if (blocks >= outInterval && blocks >= avg) blocks = 0;
}

void FftFilter::outputSpectrum() {
    const int n = fftN;
    const double df = fs / n;
    const int y = scalingSav->getValue().toInt();
    const double v = inPhysVal;
    double ref = 1.0;
    // ref is the amplitude that counts as 0 dB. It grows with the input's physical value, so the
    // dB results do not depend on the input resolution.
    if (y == MagnitudeDbV) ref = RMS * v;
    if (y == PowerDensity || y == PowerSpectrum) ref = 0.316 * v;
    const double a = std::max(1, averages());
    const double r = rms ? RMS : 1.0;
    const bool perHz = sqrtHzSav->getValue().toInt() != 0;
    const double sqrtDf = std::sqrt(df);
    // Noise bandwidth of one bin in dB, taken off to relate the power to 1 Hz: 100 Hz bins with
    // Hamming give 10 * log10(136.28), about 21.3 dB.
    const double densityDb = 10 * std::log10(df * noiseBw);
    double peakHi = -HUGE_VAL, peakLo = HUGE_VAL;
    if (y == MagnitudeV && !complexAvg) {
        // The common case in one loop the compiler can vectorise: no division per bin.
        const double f = 1.0 / (a * gain * (perHz ? sqrtDf : 1.0));
        double* p = sums.data();
        for (int k = binFirst; k <= binLast; ++k) {
            const double amp = p[k] * f;
            // The finished amplitude replaces the sum, and the integer conversion below reads it
            // from there.
            p[k] = amp;
            peakHi = std::max(peakHi, scale * amp);
            peakLo = std::min(peakLo, scale * amp);
        }
    } else {
        for (int k = binFirst; k <= binLast; ++k) {
            double amp = sums[static_cast<size_t>(k)] / a;
            if (complexAvg) {
                const double im = imSums[static_cast<size_t>(k)] / a;
                // Magnitude of the averaged complex value: parts whose phase changes from block to
                // block cancel out. The factors for bin 0, block length and effective value, left
                // out while summing, are applied here.
                amp = (k == 0 ? 1 : 2) * std::sqrt(amp * amp + im * im) / n * r;
            }
            amp /= gain;
            if (perHz) amp /= sqrtDf;
            int32_t word = 0;
            const double db =
                y >= 1 && y <= 3 ? 20 * std::log10(std::max(amp, LOG_FLOOR) / ref) : 0;
            switch (y) {
                case MagnitudeV:
                    // Scaled below, once the peak is known.
                    sums[static_cast<size_t>(k)] = amp;
                    peakHi = std::max(peakHi, scale * amp);
                    peakLo = std::min(peakLo, scale * amp);
                    break;
                case MagnitudeDbV:
                case PowerSpectrum:
                    // After adaptResolution has set scale for a dB scaling, v * scale is 2500000
                    // counts per dB, which leaves room for about 858 dB either way in 32 bits.
                    word = truncInt(db * v * scale);
                    break;
                case PowerDensity:
                    word = truncInt((db - densityDb) * v * scale);
                    break;
                default:
                    break;
            }
            outWords[static_cast<size_t>(k)] = word;
        }
    }
    if (y == MagnitudeV && binLast >= binFirst) {
        outUnitVal = inUnitVal;
        const double peak = std::max(std::fabs(peakHi), std::fabs(peakLo));
        int z = 0;
        // Number of halvings, rounded to the nearest. A peak of 1.6e9 gives log2(2.98) + 0.5 =
        // 2.07, so z is 2 and the peak becomes 4e8; 7e8 stays undivided. The result is at most
        // about 1.41 times PEAK, well within 32 bits.
        if (peak > PEAK) z = std::max(0, truncInt(std::log2(peak / PEAK) + 0.5));
        const double div = std::ldexp(1.0, z);
        const double f = scale / div;  // a power of two apart from scale: exact
        const double* p = sums.data();
        int32_t* w = outWords.data();
        for (int k = binFirst; k <= binLast; ++k) {
            // Saturating, not-a-number as 0, without branches.
            double x = p[k] * f;
            // Must come before the limits: std::min and std::max would let not-a-number through
            // here, and converting it to an int is undefined.
            x = x == x ? x : 0.0;
            x = std::min(std::max(x, -2147483648.0), 2147483647.0);
            w[k] = static_cast<int32_t>(x);
        }
        if (z != exponent) {
            exponent = z;
            int unit = inUnitVal;
            // The physical value is divided by the same power of two as the data and announced
            // before the data goes out, so the receiver reads the words with the matching unit.
            const int q = algoRescaleUnitInt(std::trunc(v * scale) / div, &unit, true);
            if (q != 0) {
                outUnitVal = unit;
                GPlugin::setDataUnitVal(unit);
                GPlugin::setDataPhysVal(q);
            }
        }
    }
    GPlugin::setData(outWords.data() + binFirst, binLast - binFirst + 1, 0);
    // Only the shown bins were added to, so only they need clearing for the next average;
    // setupBuffers clears everything when the range changes.
    std::fill(sums.begin() + binFirst, sums.begin() + binLast + 1, 0.0);
    std::fill(imSums.begin() + binFirst, imSums.begin() + binLast + 1, 0.0);
}
