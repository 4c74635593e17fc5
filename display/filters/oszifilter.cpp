// The oscilloscope data filter of the collection: range per division,
// position, ground, AC coupling and automatic scaling of a Y channel.
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <algorithm>
#include <climits>
#include <cmath>

#include "base/algo.h"
#include "display/detail/filterloops.h"
#include "display/filters/ugfilter.h"
#include "util/qthelpers.h"
#include "util/savable.h"
#include "util/unitedit.h"

namespace {

// A magnifier with an "A": let the filter choose range and position.
const char* const zoomauto_xpm[] = {
    "18 19 3 1",          "  c None",           ". c #000000",        "+ c #FFFFFF",
    "                  ", "     .....        ", "   ..+++++..      ", "  .+++...+++.     ",
    "  .++.+++.++.     ", " .++.+++++.++.    ", " .++.+++++.++.    ", " .++.......++.    ",
    " .++.+++++.++.    ", " .++.+++++.++.    ", "  .++++++++++.    ", "  .++++++++++..   ",
    "   ..+++++.....   ", "     .....  ...   ", "             ...  ", "              ... ",
    "               ...", "                ..", "                  ",
};

constexpr int RANGES = 72;
constexpr double DECADES[8] = {1e-12, 1e-9, 1e-6, 1e-3, 1, 1e3, 1e6, 1e9};
constexpr int MANTISSAS[9] = {1, 2, 5, 10, 20, 50, 100, 200, 500};

int subSaturate(int a, int b) {
    return static_cast<int>(std::clamp(static_cast<long long>(a) - b,
                                       static_cast<long long>(INT_MIN),
                                       static_cast<long long>(INT_MAX)));
}

QString prefixText(char prefix) {
    return prefix == ' ' ? QStringLiteral(" ") : algoGetPrintablePrefix(prefix);
}

}  // namespace

OsziFilter::OsziFilter(QWidget* parent, QString name)
    : GPlugin(parent, std::move(name), &ugfilter::osziFilterType) {
    division = new Savable(this, QStringLiteral("division"), this->name, true);
    offset = new Savable(this, QStringLiteral("offset"), this->name, true);
    division->setValue(range(35));
    division->setValueDefault();
    offset->setValue(0.0);
    offset->setValueDefault();
    readValues();
    connect(division, &Savable::notifyChanged, this, &OsziFilter::readValues);
    connect(offset, &Savable::notifyChanged, this, &OsziFilter::readValues);

    frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    auto* layout = new QHBoxLayout(frame);
    qth_setLayoutParams(layout, *_prefs->margin, controlSpacing());
    on = new QCheckBox(tr("On"), frame);
    on->setChecked(true);
    on->setToolTip(tr("Show signal"));
    layout->addWidget(on);
    gnd = new QCheckBox(tr("GND"), frame);
    gnd->setToolTip(tr("Set signal to zero"));
    layout->addWidget(gnd);
    hp = new QCheckBox(tr("HP"), frame);
    hp->setToolTip(tr("High pass for the signal, AC coupling"));
    layout->addWidget(hp);
    layout->addStretch(10);
    layout->addWidget(new QLabel(tr("1/Division"), frame));
    gain = new QComboBox(frame);
    gain->setToolTip(tr("Signal scaling: range per division"));
    layout->addWidget(gain);
    autoBtn = new QToolButton(frame);
    autoBtn->setIcon(qth_makeIcon(zoomauto_xpm));
    autoBtn->setIconSize(QSize(18, 19));
    const int side = autoBtn->sizeHint().height();
    autoBtn->setFixedSize(side, side);
    autoBtn->setToolTip(tr("Trigger automatic scaling"));
    layout->addWidget(autoBtn);
    layout->addStretch(10);
    layout->addWidget(new QLabel(tr("Position"), frame));
    static const bool optionsFlag = true;
    position = new UnitEdit(frame, UnitEdit::InputPfShown, &optionsFlag, true, QString());
    position->configure(QString(), ' ', 1, 0, -2000000000LL, 2000000000LL, false);
    fitPosition();
    position->setValue(0);
    if (Savable* rel = position->getStepIsRel()) rel->setValue(0);
    position->setToolTip(tr("Signal scaling: offset"));
    layout->addWidget(position);
    fillGainBox();
    gain->setCurrentIndex(36);
    resizeAuto();

    connect(position, &UnitEdit::changed, this, &OsziFilter::changeOffset);
    connect(gain, QOverload<int>::of(&QComboBox::activated), this, &OsziFilter::changeGainSel);
    connect(on, &QCheckBox::toggled, this, &OsziFilter::switchOn);
    connect(autoBtn, &QToolButton::clicked, this, &OsziFilter::autoClicked);
}

OsziFilter::~OsziFilter() {
    delete frame;
}

// Four digits with sign, point and prefix: the widest offset the edit shows.
void OsziFilter::fitPosition() {
    ugFitField(position, QStringLiteral("-888.8 m") + position->getBaseUnit());
}

QWidget* OsziFilter::getWidget() {
    return frame;
}

double OsziFilter::range(int r) {
    return DECADES[r / 9] * MANTISSAS[r % 9];
}

double OsziFilter::getDivision() const {
    return division->getValue().toDouble();
}

double OsziFilter::getOffset() const {
    return offset->getValue().toDouble();
}

void OsziFilter::readValues() {
    divisionRead = getDivision();
    offsetRead = getOffset();
}

void OsziFilter::fillGainBox() {
    const QString unit = QString::fromUtf8(algoGetBaseUnit(unitVal, nullptr, nullptr));
    static const char PREFIXES[8] = {'p', 'n', static_cast<char>(0xB5), 'm', ' ', 'k', 'M', 'G'};
    QStringList items;
    items << (autoMode ? autoText() : tr("Auto"));
    for (int r = 0; r < RANGES; ++r)
        items << QString::number(MANTISSAS[r % 9]) + prefixText(PREFIXES[r / 9]) + unit;
    const int current = gain->currentIndex();
    gain->clear();
    gain->addItems(items);
    gain->setCurrentIndex(current);
    ugFitChoices(gain);
}

QString OsziFilter::autoText() const {
    double v = getDivision();
    const char prefix = algoNormalize(&v, ' ', nullptr, 100);
    const QString unit = QString::fromUtf8(algoGetBaseUnit(unitVal, nullptr, nullptr));
    return tr("Auto: %1%2").arg(v, 0, 'f', 2).arg(prefixText(prefix)) + unit;
}

void OsziFilter::resizeAuto() {
    long long size = 1000;
    if (order != GPlugin::Linear && length > 0) size = 2LL * length;
    autoSize = static_cast<int>(std::min<long long>(size, INT_MAX));
    autoFirst = 0;
    fill = 0;
}

void OsziFilter::setDataEncoding(GPlugin::DataEncoding e) {
    encoding = e;
    GPlugin::setDataEncoding(on->isChecked() ? e : GPlugin::NoData);
}

void OsziFilter::switchOn(bool checked) {
    GPlugin::setDataEncoding(checked ? static_cast<GPlugin::DataEncoding>(encoding)
                                     : GPlugin::NoData);
}

void OsziFilter::setDataOffsetVal(int v) {
    inOffset = v;
    GPlugin::setDataOffsetVal(0);
}

void OsziFilter::setDataPhysVal(int pv) {
    inPhysVal = pv;
    if (pv != 0) position->setInputFactor(1.0 / pv, false);
    GPlugin::setDataPhysVal(algoNearest(outPhysVal));
}

void OsziFilter::setDataUnitVal(int u) {
    unitVal = u;
    char prefix = ' ';
    double factor = 1;
    const QString unit = QString::fromUtf8(algoGetBaseUnit(u, &prefix, &factor));
    unitFactor = factor;
    position->setBaseUnit(unit);
    fitPosition();
    position->setInputPrefix(prefix, false);
    if (inPhysVal != 0) position->setInputFactor(1.0 / inPhysVal, false);
    fillGainBox();
    changeGainSel();
    GPlugin::setDataUnitVal(128);
}

void OsziFilter::setDataRangeX(int n) {
    length = n;
    resizeAuto();
    GPlugin::setDataRangeX(n);
}

void OsziFilter::setDataOrder(GPlugin::DataOrder o) {
    order = o;
    resizeAuto();
    GPlugin::setDataOrder(o);
}

void OsziFilter::changeOffset() {
    if (inPhysVal != 0) offset->setValue(static_cast<double>(position->getValue()) / inPhysVal);
    readValues();
}

void OsziFilter::changeGainSel() {
    const int k = gain->currentIndex();
    if (k >= 1 && k <= RANGES) {
        const double d = range(k - 1);
        division->setValue(d);
        readValues();
        position->setAbsoluteStepsize(QString::number(d * 0.1, 'f', 12) + position->getBaseUnit());
    }
    autoMode = k == 0;
    position->setReadOnly(autoMode);
}

void OsziFilter::autoClicked() {
    gain->setCurrentIndex(0);
    changeGainSel();
    processAutoBuffer();
}

double OsziFilter::highpass(HighPassState& s, double x) {
    const long double y = 0.9564229053725101L * x - 1.9128458107450201L * s.x1 +
                          0.9564229053725101L * s.x2 + 1.9111970674333187L * s.y1 -
                          0.9149758348082895L * s.y2;
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = static_cast<double>(y);
    return s.y1;
}

void OsziFilter::processAutoBuffer() {
    const int hi = fill > 0 ? autoHi : autoFirst;
    const int lo = fill > 0 ? autoLo : autoFirst;
    const double span = static_cast<double>(hi) - lo;
    position->setValue(static_cast<long long>(-(lo + span / 2)), false);
    if (inPhysVal != 0) offset->setValue(static_cast<double>(position->getValue()) / inPhysVal);
    // A flat signal has no span to fill the screen with: the division stays.
    if (span > 0 && inPhysVal > 0) division->setValue(span * unitFactor * 0.125 / inPhysVal);
    readValues();
    gain->setItemText(0, autoText());
    ugFitChoices(gain);
    gain->setCurrentIndex(0);
    // Taking a value makes the edit writable again; the user may not move it in auto mode.
    position->setReadOnly(autoMode);
    fill = 0;
}

// The gain and the shift of the output; null without a value scale or a range,
// where the gain has no finite value: a zero trace. Found again only where one
// of its inputs changed since the last block.
const filterloops::OffsetScale* OsziFilter::outputGain() {
    const GainInputs now{divisionRead, offsetRead, outPhysVal, unitFactor, inPhysVal, inOffset};
    if (!gainKnown || !(now == gainInputs)) {
        gainInputs = now;
        gainKnown = true;
        const double k = (outPhysVal * unitFactor) / (divisionRead * inPhysVal);
        gainValid = inPhysVal > 0 && divisionRead > 0 && std::isfinite(k);
        if (gainValid) {
            double shift = offsetRead * inPhysVal;
            if (!std::isfinite(shift)) shift = 0;
            gainScale = filterloops::offsetScaleOf(inOffset, shift, k);
        }
    }
    return gainValid ? &gainScale : nullptr;
}

void OsziFilter::setData(const int* data, int count, int index) {
    if (!on->isChecked()) return;
    if (count <= 0) {
        GPlugin::setData(data, count, index);
        return;
    }
    // Every word of a multi-channel point is a sample of the same units: the
    // words are scaled alike, the high pass runs on each channel alone, and
    // the block goes on as the points it came as. The auto buffer and the
    // line starts count points, so k channels fill it as k streams of one would.
    const long long k = pointWords(encoding);
    const int words = static_cast<int>(std::min<long long>(INT_MAX, count * k));
    const int points = static_cast<int>(words / k);
    out.resize(static_cast<size_t>(words));
    int* o = out.data();
    const size_t total = static_cast<size_t>(words);

    // One run of samples for the auto scaling: its first, lowest and highest;
    // a fresh run starts the round.
    const auto take = [this](bool fresh, int first, int lo, int hi) {
        if (fresh) {
            autoFirst = first;
            autoLo = lo;
            autoHi = hi;
        } else {
            autoLo = std::min(autoLo, lo);
            autoHi = std::max(autoHi, hi);
        }
    };

    // Without GND and HP the samples less the offset are whole numbers, which
    // both outputs take straight from the input.
    const bool plain = !gnd->isChecked() && !hp->isChecked();
    if (plain && !autoMode) {
        // Nothing looks at the samples taken before the block ends, and every
        // run but the first starts after a wrap: only the last run counts, and
        // the output pass finds its extremes. clamp(x - offset) keeps the order
        // of the words, so they are those of the input.
        int s = 0, e = 0, fillBefore = 0;
        for (int i = 0; i < points;) {
            if (fill >= autoSize) {
                fill = 0;  // this point is not kept
                ++i;
                continue;
            }
            const int n = std::min(autoSize - fill, points - i);
            s = i;
            e = i + n;
            fillBefore = fill;
            fill += n;
            i += n;
        }
        const size_t from = static_cast<size_t>(s * k), to = static_cast<size_t>(e * k);
        int lo = 0, hi = 0;
        if (const filterloops::OffsetScale* g = outputGain()) {
            filterloops::offsetScaleTrunc(o, data, from, *g);
            filterloops::offsetScaleTrunc(o + from, data + from, to - from, *g, &lo, &hi);
            filterloops::offsetScaleTrunc(o + to, data + to, total - to, *g);
        } else {
            std::fill(o, o + words, 0);
            if (to > from) filterloops::extremes(data + from, to - from, &lo, &hi);
        }
        if (to > from)
            take(fillBefore == 0, subSaturate(data[from], inOffset), subSaturate(lo, inOffset),
                 subSaturate(hi, inOffset));
        GPlugin::setData(o, count, index);
        return;
    }

    double* w = nullptr;
    if (!plain) {
        work.resize(total);
        w = work.data();
        if (gnd->isChecked()) {
            std::fill(w, w + words, 0.0);
        } else {
            filterloops::offsetCopy(w, data, total, inOffset);
        }
        if (hp->isChecked()) {
            // A change of the point's width keeps the first channel's past.
            hpState.resize(static_cast<size_t>(k));
            for (int i = 0, c = 0; i < words; ++i, c = c + 1 == k ? 0 : c + 1)
                w[i] = highpass(hpState[static_cast<size_t>(c)], w[i]);
        }
    }

    // The auto scaling takes the samples in runs; a run ends early at a line
    // start, where the auto scaling looks at the lines gathered so far.
    const bool lines = order != GPlugin::Linear && length > 0;
    int i = 0;
    while (i < points) {
        if (fill >= autoSize) {
            fill = 0;  // this point is not kept
            ++i;
            continue;
        }
        int n = std::min(autoSize - fill, points - i);
        bool lineStart = false;
        if (autoMode && lines) {
            long long r = (static_cast<long long>(index) + i) % length;
            if (r < 0) r += length;
            const long long first = r == 0 ? 0 : length - r;
            if (first < n) {
                n = static_cast<int>(first) + 1;
                lineStart = true;
            }
        }
        const size_t from = static_cast<size_t>(i * k), size = static_cast<size_t>(n * k);
        int lo, hi;
        if (plain) {
            filterloops::extremes(data + from, size, &lo, &hi);
            take(fill == 0, subSaturate(data[from], inOffset), subSaturate(lo, inOffset),
                 subSaturate(hi, inOffset));
        } else {
            int* taken = o + from;  // the output comes later
            filterloops::scaleTrunc(taken, w + from, size, 0, 1);
            filterloops::extremes(taken, size, &lo, &hi);
            take(fill == 0, taken[0], lo, hi);
        }
        fill += n;
        i += n;
        if (autoMode && (lineStart || (!lines && fill == autoSize))) processAutoBuffer();
    }

    const filterloops::OffsetScale* g = outputGain();
    if (!g)
        std::fill(o, o + words, 0);
    else if (plain)
        filterloops::offsetScaleTrunc(o, data, total, *g);
    else
        filterloops::scaleTrunc(o, w, total, g->shift, g->k);
    GPlugin::setData(o, count, index);
}
