// The FIR/IIR low-pass filter of the collection and its coefficient files.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

#include "display/filters/ugfilter.h"
#include "util/qthelpers.h"

namespace {

// The constants the designs have always used; files written by earlier
// versions hold coefficients computed with them.
constexpr double PI = 3.141592654;
constexpr double TWO_PI = 6.283185308;
constexpr double FOUR_PI = 12.566370616;
constexpr double SQRT2 = 1.414213562228065;  // 2 cos(pi / 4) with the PI above
// Counts a whole file, so an IIR file may hold at most 2048 numerator and 2048 denominator values.
constexpr int MAX_COEFFS = 4096;

// Casting a NaN or an out-of-range double to int is undefined in C++, so those cases are settled
// before the cast. In range it cuts towards zero: 2.9 gives 2 and -2.9 gives -2.
int truncSaturated(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT_MAX;
    if (v <= -2147483648.0) return INT_MIN;
    return static_cast<int>(v);
}

}  // namespace

// ---------------------------------------------------------- coefficient files

namespace firfile {

// Takes one number per line and skips lines that don't read as one, so "0.5", an empty line, "abc"
// and "0.25" give two values. Trimming also removes the carriage return of a CRLF file.
std::vector<double> parse(const QByteArray& text) {
    std::vector<double> values;
    int start = 0;
    const int n = text.size();
    while (start < n) {
        int end = text.indexOf('\n', start);
        // The last line may end without a newline.
        if (end < 0) end = n;
        bool ok = false;
        const double v =
            QString::fromLatin1(text.constData() + start, end - start).trimmed().toDouble(&ok);
        // nan and inf read as numbers but are no coefficients.
        if (ok && std::isfinite(v)) values.push_back(v);
        start = end + 1;
    }
    return values;
}

// Fills values only when it returns Ok; on the other results the caller's vector is left as it
// was.
int read(const QString& path, std::vector<double>* values) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return CannotOpen;
    if (file.size() > MAX_BYTES) return TooLarge;
    // Devices and pipes report no size: their reading stops past the limit.
    const QByteArray text = file.read(MAX_BYTES + 1);
    // The one byte asked for beyond the limit tells a text of exactly MAX_BYTES, which is
    // accepted, from a longer one.
    if (text.size() > MAX_BYTES) return TooLarge;
    *values = parse(text);
    return Ok;
}

// QSaveFile collects the text in a temporary file and replaces the target in commit, so a failed
// write leaves an existing coefficient file intact.
bool write(const QString& path, const std::vector<double>& values) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    QByteArray text;
    char line[64];
    for (double v : values) {
        // The shortest text that reads back as the same coefficient: six
        // digits would move the filter's response.
        char* end = std::to_chars(line, line + sizeof line - 1, v).ptr;
        *end++ = '\n';
        text.append(line, static_cast<int>(end - line));
    }
    if (file.write(text) != text.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace firfile

// ----------------------------------------------------------------- FirFilter

FirFilter::FirFilter(QWidget* parent, QString name)
    : GPlugin(parent, std::move(name), &ugfilter::firFilterType),
      delay(2 * MAX_TAPS, 0.0),
      h(MAX_TAPS, 0.0),
      b(MAX_TAPS, 0.0),
      a(MAX_TAPS, 0.0),
      u(MAX_TAPS, 0.0),
      y(MAX_TAPS, 0.0) {
    frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    auto* outer = new QVBoxLayout(frame);
    qth_setLayoutParams(outer, 0, 0);
    auto* row1 = new QHBoxLayout;
    qth_setLayoutParams(row1, 0, controlSpacing());
    outer->addLayout(row1);
    firstLabel = new QLabel(tr("Filter Taps:"), frame);  // the filter starts as a FIR
    row1->addWidget(firstLabel);
    orderLine = new QLineEdit(frame);
    // Sized for the largest order calculateFir accepts.
    ugFitField(orderLine, QString::number(MAX_TAPS - 1));
    row1->addWidget(orderLine);
    row1->addWidget(new QLabel(tr("fg[kHz]:"), frame));
    cutoffLine = new QLineEdit(frame);
    // The cut-off is typed in kHz; room for a value with three decimals.
    ugFitField(cutoffLine, QStringLiteral("8888.888"));
    row1->addWidget(cutoffLine);
    row1->addWidget(new QLabel(tr("Window:"), frame));
    windowCombo = new QComboBox(frame);
    windowCombo->addItems(tr("Rectangular,Hamming,Blackman").split(QLatin1Char(',')));
    windowCombo->setCurrentIndex(0);
    ugFitChoices(windowCombo);
    row1->addWidget(windowCombo);
    calcBtn = new QPushButton(tr("Calc TP"), frame);
    row1->addWidget(calcBtn);
    row1->addStretch();

    auto* row2 = new QHBoxLayout;
    qth_setLayoutParams(row2, 0, controlSpacing());
    outer->addLayout(row2);
    bypass = new QCheckBox(tr("Bypass"), frame);
    bypass->setChecked(true);
    row2->addWidget(bypass);
    plot = new QCheckBox(tr("Show Amplitude Plot"), frame);
    row2->addWidget(plot);
    row2->addWidget(new QLabel(tr("File:"), frame));
    readBtn = new QPushButton(tr("Read"), frame);
    row2->addWidget(readBtn);
    writeBtn = new QPushButton(tr("Write"), frame);
    row2->addWidget(writeBtn);
    typeCombo = new QComboBox(frame);
    typeCombo->addItems(tr("FIR,IIR").split(QLatin1Char(',')));
    typeCombo->setCurrentIndex(0);
    ugFitChoices(typeCombo);
    row2->addWidget(typeCombo);
    row2->addStretch();

    connect(calcBtn, &QPushButton::clicked, this, &FirFilter::calculate);
    connect(plot, &QCheckBox::toggled, this, &FirFilter::amplitudePlot);
    connect(readBtn, &QPushButton::clicked, this, &FirFilter::readCoeff);
    connect(writeBtn, &QPushButton::clicked, this, &FirFilter::writeCoeff);
    // activated fires on the user's choice only, not on setCurrentIndex, and also when the current
    // entry is chosen again; filterTypeChanged has to ignore that case.
    connect(typeCombo, QOverload<int>::of(&QComboBox::activated), this,
            &FirFilter::filterTypeChanged);
}

// The frame is a child of the parent widget, not of the plugin, so it is deleted here; its labels,
// fields and buttons go with it.
FirFilter::~FirFilter() {
    delete frame;
}

QWidget* FirFilter::getWidget() {
    return frame;
}

void FirFilter::init() {
    GPlugin::init();
}

// This setter and the others that call keep record the value before passing it on, so that
// restoreMeta can send it again after the amplitude plot has announced its own. Binning, trigger
// and rotation are only passed on: the plot does not change them.
void FirFilter::setDataOrder(GPlugin::DataOrder v) {
    keep(MOrder, v);
    GPlugin::setDataOrder(v);
}
void FirFilter::setDataEncoding(GPlugin::DataEncoding v) {
    keep(MEncoding, v);
    GPlugin::setDataEncoding(v);
}
void FirFilter::setDataBinning(int v) {
    GPlugin::setDataBinning(v);
}
void FirFilter::setDataRangeX(int v) {
    keep(MRangeX, v);
    GPlugin::setDataRangeX(v);
}
void FirFilter::setDataRangeY(int v) {
    keep(MRangeY, v);
    GPlugin::setDataRangeY(v);
}
void FirFilter::setDataOffsetX(int v) {
    keep(MOffsetX, v);
    GPlugin::setDataOffsetX(v);
}
void FirFilter::setDataOffsetY(int v) {
    keep(MOffsetY, v);
    GPlugin::setDataOffsetY(v);
}
void FirFilter::setDataPhysY(int v) {
    keep(MPhysY, v);
    GPlugin::setDataPhysY(v);
}
void FirFilter::setDataPhysVal(int v) {
    keep(MPhysVal, v);
    GPlugin::setDataPhysVal(v);
}
void FirFilter::setDataTrigger(GPlugin::DataTrigger v) {
    GPlugin::setDataTrigger(v);
}
void FirFilter::setDataRotation(int v) {
    GPlugin::setDataRotation(v);
}
void FirFilter::setDataUnitX(int v) {
    keep(MUnitX, v);
    GPlugin::setDataUnitX(v);
}
void FirFilter::setDataUnitVal(int v) {
    keep(MUnitVal, v);
    GPlugin::setDataUnitVal(v);
}

// The coefficients depend on the cut-off as a fraction of fs, so a new X scale recalculates them
// from the fields. A spacing of 10 ns gives fs = 1e8 Hz. Unlike calculate, this shows no message
// when calculateIir refuses the cut-off.
void FirFilter::setDataPhysX(int p) {
    keep(MPhysX, p);
    // The X scale is the sample spacing in ns; without one fs stays.
    if (p > 0) fs = 1e9 / p;
    if (type == 0)
        calculateFir();
    else
        calculateIir();
    GPlugin::setDataPhysX(p);
}

// Calls the base class setters directly: going through this class's setDataPhysX would recalculate
// the filter as a side effect.
void FirFilter::restoreMeta() {
    // Only what has arrived is sent again: a successor keeps its own values
    // for the rest.
    auto has = [this](Meta m) { return (seen & (1u << m)) != 0; };
    if (has(MOrder)) GPlugin::setDataOrder(static_cast<GPlugin::DataOrder>(meta[MOrder]));
    if (has(MEncoding))
        GPlugin::setDataEncoding(static_cast<GPlugin::DataEncoding>(meta[MEncoding]));
    if (has(MRangeX)) GPlugin::setDataRangeX(meta[MRangeX]);
    if (has(MRangeY)) GPlugin::setDataRangeY(meta[MRangeY]);
    if (has(MOffsetX)) GPlugin::setDataOffsetX(meta[MOffsetX]);
    if (has(MOffsetY)) GPlugin::setDataOffsetY(meta[MOffsetY]);
    if (has(MPhysX)) GPlugin::setDataPhysX(meta[MPhysX]);
    if (has(MPhysY)) GPlugin::setDataPhysY(meta[MPhysY]);
    if (has(MPhysVal)) GPlugin::setDataPhysVal(meta[MPhysVal]);
    if (has(MUnitX)) GPlugin::setDataUnitX(meta[MUnitX]);
    if (has(MUnitVal)) GPlugin::setDataUnitVal(meta[MUnitVal]);
}

// The cut-off as a fraction of the sampling rate: 1000 kHz at fs = 1e8 Hz gives 0.01. Text that is
// no number counts as 0.
double FirFilter::cutoffFraction() const {
    return cutoffLine->text().toDouble() * 1000 / fs;
}

void FirFilter::calculate() {
    if (type == 0)
        calculateFir();
    else if (!calculateIir())
        qth_information(frame, descriptor->name, tr("Cut-off frequency out of range"));
}

// Makes a windowed sinc of n + 1 coefficients, h[0] to h[n], symmetric about n / 2. The field's
// value is thus the last index: 4 gives five coefficients.
void FirFilter::calculateFir() {
    int n = orderLine->text().toInt();
    // Text that is no number reads as 0 and also ends up here. With n at least 1, the window
    // formulas below never divide by 0.
    if (n < 1) {
        orderLine->setText(QStringLiteral("1"));
        n = 1;
    } else if (n > MAX_TAPS - 2) {
        n = MAX_TAPS - 1;
        orderLine->setText(QString::number(n));
    }
    order = n;
    const double fc = cutoffFraction();
    window = windowCombo->currentIndex();
    double sum = 0;
    for (int i = 0; i <= n; ++i) {
        // z is 0 at the middle coefficient of an even n, where sin(z) / z takes its limit 1. With
        // a cut-off of 0 every z is 0, and the rectangular window gives a plain average: for n =
        // 4, five times 0.2.
        const double z = (2.0 * i - n) * PI * fc;
        double t = z == 0 ? 1 : std::sin(z) / z;
        if (window == 1)
            t *= 0.54 - 0.46 * std::cos(TWO_PI * i / n);
        else if (window == 2)
            t *= 0.42 - 0.5 * std::cos(TWO_PI * i / n) + 0.08 * std::cos(FOUR_PI * i / n);
        h[static_cast<size_t>(i)] = t;
        sum += t;
    }
    // Scales the coefficients to a sum of 1, so that a constant input keeps its level.
    if (sum != 0 && std::isfinite(sum))
        for (int i = 0; i <= n; ++i) h[static_cast<size_t>(i)] /= sum;
    if (plot->isChecked()) calcAmpl();
}

// Designs a Butterworth low pass of order 1 or 2. When it returns false, the order, the
// coefficients and the history are untouched; an empty cut-off field reads as 0 and is refused
// this way.
bool FirFilter::calculateIir() {
    const double fc = cutoffFraction();
    // The bilinear transform has no low pass outside (0, fs / 2).
    if (!(fc > 0 && fc < 0.5)) return false;
    const int n = std::clamp(orderLine->text().toInt(), 1, 2);
    orderLine->setText(QString::number(n));
    order = n;
    // The cotangent places the cut-off exactly at fc despite the frequency warping of the bilinear
    // transform. At fc = 0.25, f is 1: order 1 then gets b = 0.5, 0.5 and a = 1, 0, which has gain
    // 1 for a constant input.
    const double f = 1 / std::tan(PI * fc);
    if (n == 1) {
        b[0] = b[1] = 1 / (1 + f);
        a[0] = 1;
        a[1] = (1 - f) / (1 + f);
    } else {
        const double g = f * SQRT2;
        const double hh = f * f + g + 1;
        b[0] = 1 / hh;
        b[1] = 2 / hh;
        b[2] = 1 / hh;
        a[0] = 1;
        a[1] = 2 * (1 - f * f) / hh;
        a[2] = (f * f + 1 - g) / hh;
    }
    // Past outputs feed back into iir, so values made with the old coefficients must not run on
    // into the new filter.
    std::fill(u.begin(), u.end(), 0.0);
    std::fill(y.begin(), y.end(), 0.0);
    return true;
}

// Each sample is stored twice, MAX_TAPS apart, so that the newest MAX_TAPS samples lie in one
// piece from pos on and the sum needs no wrap-around. d[k] is the sample k steps back. After pos
// wraps from 0 to MAX_TAPS - 1, d[1] is the second copy of the sample stored at 0. The order must
// stay below MAX_TAPS.
double FirFilter::fir(double x) {
    pos = pos == 0 ? MAX_TAPS - 1 : pos - 1;
    delay[static_cast<size_t>(pos)] = x;
    delay[static_cast<size_t>(pos + MAX_TAPS)] = x;
    const double* d = delay.data() + pos;
    long double sum = 0;
    for (int k = 0; k <= order; ++k)
        sum += static_cast<long double>(h[static_cast<size_t>(k)]) * d[k];
    return static_cast<double>(sum);
}

double FirFilter::iir(double x) {
    const int n = order;
    // Runs from the oldest entry down, so that each value is moved on before its place is
    // overwritten.
    for (int k = n; k >= 1; --k) {
        u[static_cast<size_t>(k)] = u[static_cast<size_t>(k - 1)];
        y[static_cast<size_t>(k)] = y[static_cast<size_t>(k - 1)];
    }
    u[0] = x;
    // After the shift y[0] still holds the previous output. The pass for i = 0 adds it and
    // subtracts a[0] times it, which cancels only because a[0] is 1; calculateIir sets it so and
    // readCoeff divides by it. Later passes read y[1] and up, so storing acc in y[0] does not
    // disturb them.
    double acc = y[0];
    for (int i = 0; i <= n; ++i) {
        acc += b[static_cast<size_t>(i)] * u[static_cast<size_t>(i)] -
               a[static_cast<size_t>(i)] * y[static_cast<size_t>(i)];
        y[0] = acc;
    }
    return acc;
}

// Gives one output per input, so count and index pass on unchanged. The filter history carries
// over from call to call: the first outputs of a block still depend on the last samples of the
// block filtered before it.
void FirFilter::setData(const int* data, int count, int index) {
    // While the plot is shown, data would overwrite its points in the successor.
    if (plot->isChecked()) return;
    if (bypass->isChecked() || count <= 0) {
        GPlugin::setData(data, count, index);
        return;
    }
    out.resize(static_cast<size_t>(count));
    if (type == 0)
        for (int i = 0; i < count; ++i) out[static_cast<size_t>(i)] = truncSaturated(fir(data[i]));
    else
        for (int i = 0; i < count; ++i) out[static_cast<size_t>(i)] = truncSaturated(iir(data[i]));
    GPlugin::setData(out.data(), count, index);
}

void FirFilter::calcAmpl() {
    std::vector<int> points(static_cast<size_t>(ampPoints));
    for (int i = 0; i < ampPoints; ++i) {
        // s is the frequency as a fraction of fs and runs from 0 to 1 with both ends included,
        // matching the X range of fs that amplitudePlot announces.
        const double s = static_cast<double>(i) / (ampPoints - 1);
        double amp = 0;
        // For coefficients symmetric about order / 2, as calculateFir makes them, the sine parts
        // cancel and this cosine sum is the whole response, apart from its sign and the delay.
        for (int j = 0; j <= order; ++j)
            amp += h[static_cast<size_t>(j)] * std::cos((order - 2.0 * j) * PI * s);
        // Thousandths of a decibel: an amplitude of 0.5 gives -6020. An amplitude of 0 has no
        // logarithm and is drawn at -160 dB.
        points[static_cast<size_t>(i)] =
            amp == 0 ? -160000 : truncSaturated(1000 * 20 * std::log10(std::fabs(amp)));
    }
    GPlugin::setData(points.data(), ampPoints, 0);
}

// Uses the base class setters, so that the plot's values are not kept as the input's metadata and
// fs is not replaced by the plot's X range.
void FirFilter::amplitudePlot(bool on) {
    if (!on) {
        restoreMeta();
        return;
    }
    GPlugin::setDataOrder(GPlugin::Linear);
    GPlugin::setDataEncoding(GPlugin::Int32);
    GPlugin::setDataRangeX(ampPoints);
    GPlugin::setDataPhysX(truncSaturated(fs));
    GPlugin::setDataOffsetX(truncSaturated(fs / 2));
    // Matches the factor 1000 in calcAmpl.
    GPlugin::setDataPhysVal(1000);
    GPlugin::setDataUnitX(0x380);
    GPlugin::setDataUnitVal(0xB80);
    calcAmpl();
}

void FirFilter::filterTypeChanged(int t) {
    if (t == type || t < 0 || t > 1) return;
    if (t == 0) {
        for (QWidget* w :
             std::initializer_list<QWidget*>{calcBtn, orderLine, cutoffLine, windowCombo, plot})
            w->setEnabled(true);
        type = 0;
        firstLabel->setText(tr("Filter Taps:"));
    } else {
        for (QWidget* w : std::initializer_list<QWidget*>{calcBtn, orderLine, cutoffLine})
            w->setEnabled(true);
        // The window shapes FIR coefficients only, and calcAmpl evaluates h, which the IIR filter
        // does not use.
        windowCombo->setEnabled(false);
        plot->setEnabled(false);
        {
            // The metadata go back once, below.
            const QSignalBlocker quiet(plot);
            plot->setChecked(false);
        }
        restoreMeta();
        type = 1;
        firstLabel->setText(tr("Filter Order:"));
    }
    // Asks for the last frame again, so that the display shows it through the newly chosen filter.
    emit requestLastFrame();
}

void FirFilter::message(const QString& text) {
    qth_information(frame, tr("File read"), text);
}

void FirFilter::readCoeff() {
    const QString filter =
        type == 0 ? tr("FIR coefficents (*.fir)") : tr("IIR coefficents (*.iir)");
    const QString path =
        qth_getOpenFileName(frame, tr("read filter coefficents"), QStringLiteral("/home"), filter);
    if (path.isEmpty()) return;
    std::vector<double> c;
    const int status = firfile::read(path, &c);
    if (status == firfile::CannotOpen) {
        message(tr("Can't open file %1").arg(path));
        return;
    }
    if (status == firfile::TooLarge) {
        message(tr("File too large: %1").arg(path));
        return;
    }
    const int n = static_cast<int>(c.size());
    // Must come before the copies below, which write into vectors of fixed size without checking.
    if (n > MAX_COEFFS) {
        message(
            tr("Filter coefficients in File exeeding limit, %1 coefficents in file !!!").arg(n));
        return;
    }
    if (type == 0) {
        // Keeps the order at 0 rather than -1 for a file without values.
        order = std::max(n, 1) - 1;
        std::copy(c.begin(), c.end(), h.begin());
    } else {
        if (n % 2 != 0) {
            message(tr("Number of filter coefficients in file is odd, %1 coefficents in file !!!")
                        .arg(n));
            return;
        }
        // An IIR file holds the numerator first and then as many denominator values: six values
        // give b[0] to b[2], a[0] to a[2] and order 2.
        const int half = n / 2;
        if (n > 0) {
            // A copy, not a reference: the loop below also divides this element, and the values
            // after it would then be divided by 1. The values 1, 1, 2, 0 become b = 0.5, 0.5 and a
            // = 1, 0.
            const double a0 = c[static_cast<size_t>(half)];
            // The denominator's first coefficient scales the output: 0 has no filter.
            if (a0 == 0) {
                message(tr("First denominator coefficient is 0 in file %1").arg(path));
                return;
            }
            for (double& v : c) v /= a0;
            std::copy(c.begin(), c.begin() + half, b.begin());
            std::copy(c.begin() + half, c.end(), a.begin());
            order = half - 1;
        } else {
            order = 0;
        }
        std::fill(u.begin(), u.end(), 0.0);
        std::fill(y.begin(), y.end(), 0.0);
    }
    orderLine->clear();
    cutoffLine->clear();
    if (plot->isChecked()) calcAmpl();
    emit requestLastFrame();
    message(tr("%1 coefficents read successfully").arg(n));
}

void FirFilter::writeCoeff() {
    const QString filter =
        type == 0 ? tr("fir coefficents (*.fir)") : tr("iir coefficents (*.iir)");
    const QString path =
        qth_getSaveFileName(frame, tr("save filter coefficents"), QStringLiteral("/home"), filter);
    if (path.isEmpty()) return;
    const size_t n = static_cast<size_t>(order) + 1;
    std::vector<double> values;
    if (type == 0) {
        values.assign(h.begin(), h.begin() + static_cast<long>(n));
    } else {
        // Numerator before denominator, the layout readCoeff splits in the middle; order 2 writes
        // six lines.
        values.assign(b.begin(), b.begin() + static_cast<long>(n));
        values.insert(values.end(), a.begin(), a.begin() + static_cast<long>(n));
    }
    if (!firfile::write(path, values))
        qth_information(frame, tr("File write"), tr("Can't write file %1").arg(path));
}
