// The contouring-error filters of the collection: the difference of each
// sample from its X position, and the correlation of forward and backward
// lines. Both act on forward/backward scans only.
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "base/algo.h"
#include "display/detail/filterloops.h"
#include "display/filters/ugfilter.h"
#include "util/qthelpers.h"
#include "util/unitedit.h"

namespace {

// Limits a 64-bit result to the int range instead of letting it wrap: 3000000000 becomes
// 2147483647.
int saturate(long long v) {
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// Keeps the low 32 bits, so a sample position beyond the int range continues modulo 2^32:
// 4294967301 becomes 5. Used for positions, whereas values go through saturate.
int wrap(long long v) {
    return static_cast<int>(static_cast<unsigned long long>(v) & 0xFFFFFFFFull);
}

// A SET of one parameter on the data connection, written through the view page.
void sendSet(GPlugin* plugin, int address, int index, int value) {
    int32_t tel[6] = {20, 0, address, index, 0, value};
    emit plugin->sendGenericTelegram(tel);
}

// Reads an option value as a decimal integer, 0 when it is no number.
int optionInt(const QString& value) {
    return value.trimmed().toInt();
}

// Calls f(line, firstColumn, offsetInBlock, samples) for each piece of the
// block that lies within one line of length L.
template <class F>
void forEachPiece(long long L, int count, int index, F f) {
    // Needs L > 0 and index >= 0, which both callers check first. With L = 100, a block of 250 at
    // index 50 gives (0, 50, 0, 50), (1, 0, 50, 100) and (2, 0, 150, 100).
    long long line = index / L;
    long long col = index % L;
    int done = 0;
    while (done < count) {
        const int k = static_cast<int>(std::min<long long>(count - done, L - col));
        f(line, col, done, k);
        done += k;
        col = 0;
        ++line;
    }
}

}  // namespace

// ---------------------------------------------------------------- DiffFilter

DiffFilter::DiffFilter(QWidget* parent, QString name)
    : GPlugin(parent, std::move(name), &ugfilter::diffFilterType) {
    frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    auto* layout = new QHBoxLayout(frame);
    qth_setLayoutParams(layout, *_prefs->margin, controlSpacing());
    layout->addWidget(new QLabel(descriptor->name, frame));
    layout->addStretch();
    layout->addWidget(new QLabel(tr("Mode:"), frame));
    combo = new QComboBox(frame);
    combo->addItems({tr("Off"), tr("Forward"), tr("Backward")});
    combo->setCurrentIndex(Off);
    ugFitChoices(combo);
    combo->setToolTip(tr("Operation Mode of the filter."));
    layout->addWidget(combo);
    layout->addStretch();
    layout->addWidget(new QLabel(tr("Points:"), frame));
    pointsLine = new QLineEdit(QStringLiteral("1"), frame);
    ugFitField(pointsLine, QStringLiteral("1000"));
    pointsLine->setValidator(new QIntValidator(1, 1000, pointsLine));
    layout->addWidget(pointsLine);
    layout->addStretch();
    result = new QLabel(tr("Result:"), frame);
    layout->addWidget(result);
    confirm = new QPushButton(tr("Confirm"), frame);
    confirm->setEnabled(false);
    layout->addWidget(confirm);
    // The activated signal comes from a choice by the user, also when the same entry is picked
    // again; changeMode ignores that case.
    connect(combo, QOverload<int>::of(&QComboBox::activated), this, &DiffFilter::changeMode);
    connect(pointsLine, &QLineEdit::returnPressed, this, &DiffFilter::changeNumPoints);
    connect(confirm, &QPushButton::clicked, this, &DiffFilter::confirmClicked);
}

DiffFilter::~DiffFilter() {
    delete frame;
}

QWidget* DiffFilter::getWidget() {
    return frame;
}

void DiffFilter::setOption(QString key, QString value) {
    key = key.toLower();
    if (key == QLatin1String("contouringerror")) {
        contouring = optionInt(value) == 1;
        // Without the switch there is no result to confirm.
        confirm->setEnabled(contouring);
    } else if (key == QLatin1String("contouringerroradr")) {
        address = optionInt(value);
    } else if (key == QLatin1String("contouringerrorindex")) {
        telIndex = optionInt(value);
    }
}

// Derives from mode, order and length how setData treats samples: pass hands them on unchanged,
// block discards them, neither means subtract. It must run after a change of any of the three. The
// chosen direction's lines alone leave the filter, so a forward/backward scan is announced as
// ForFor or BackBack.
void DiffFilter::update() {
    const bool scan = order == GPlugin::ForBack || order == GPlugin::backFor;
    int passed = order;
    block = false;
    pass = true;
    if (mode == Forward) {
        if (scan) {
            pass = length <= 0;
            passed = GPlugin::ForFor;
        } else if (order == GPlugin::BackBack) {
            // A backward-only scan holds no forward line, so in Forward mode there is nothing to
            // show. The Backward branch mirrors this for ForFor.
            block = true;
            pass = length <= 0;
        }
    } else if (mode == Backward) {
        if (scan) {
            pass = length <= 0;
            passed = GPlugin::BackBack;
        } else if (order == GPlugin::ForFor) {
            block = true;
            pass = length <= 0;
        }
    }
    GPlugin::setDataOrder(static_cast<GPlugin::DataOrder>(passed));
    // The reference computed by xValLsb already contains the value offset, so it cancels in the
    // difference and the following stage must be told 0.
    GPlugin::setDataOffsetVal(pass ? offsetVal : 0);
}

void DiffFilter::setDataRangeX(int n) {
    length = n;
    metaChanged();
    GPlugin::setDataRangeX(n);
    update();
}

void DiffFilter::setDataOrder(GPlugin::DataOrder o) {
    order = o;
    update();
}

void DiffFilter::changeMode(int m) {
    if (m == mode) return;
    mode = m;
    update();
    // Emitted after update, so samples delivered in answer are already treated in the new mode.
    emit requestLastFrame();
}

void DiffFilter::setDataOffsetVal(int v) {
    offsetVal = v;
    metaChanged();
    GPlugin::setDataOffsetVal(pass ? v : 0);
}

void DiffFilter::setDataUnitVal(int u) {
    unitVal = u;
    metaChanged();
    GPlugin::setDataUnitVal(u);
}

void DiffFilter::setDataUnitX(int u) {
    unitX = u;
    metaChanged();
    GPlugin::setDataUnitX(u);
}

void DiffFilter::setDataOffsetX(int o) {
    offsetX = o;
    metaChanged();
    GPlugin::setDataOffsetX(o);
}

void DiffFilter::setDataPhysX(int p) {
    physX = p;
    metaChanged();
    GPlugin::setDataPhysX(p);
}

void DiffFilter::setDataPhysVal(int p) {
    physVal = p;
    metaChanged();
    GPlugin::setDataPhysVal(p);
}

void DiffFilter::changeNumPoints() {
    // An empty field reads as 0 and is raised to 1. Samples gathered so far are dropped, so a
    // result never mixes two window lengths.
    points = std::max(1, pointsLine->text().toInt());
    collected.clear();
}

void DiffFilter::confirmClicked() {
    // The device parameter is written only where the panel names one.
    if (!contouring || address <= 0) return;
    sendSet(this, address, telIndex, sendValue);
    result->setText(tr("Send %1 to adr:%2").arg(sendValue).arg(address));
}

// The X position of column x, expressed in the raw steps of the value channel. With physX 1000,
// length 100, offsets 0, equal units and physVal 2, column 75 lies at 750 - 500 = 250 and gives
// 500. If the base units differ there is no common scale: the result is 0 and samples pass
// undiminished.
long long DiffFilter::xValLsb(long long x) const {
    double fX = 1, fV = 1;
    const std::string baseX = algoGetBaseUnit(unitX, nullptr, &fX);
    const std::string baseV = algoGetBaseUnit(unitVal, nullptr, &fV);
    if (baseX != baseV || length <= 0) return 0;
    const long double px = physX;
    const long double pos = px * x / length + offsetX - px / 2;
    const long double v = pos * (static_cast<long double>(fX) / fV) * physVal + offsetVal;
    return algoNearestLongLong(static_cast<double>(v));
}

// Gathers differences until points of them are there, then shows their mean and keeps it for
// confirmClicked. The set may span several blocks or lines.
void DiffFilter::takeSample(long long difference) {
    if (!contouring) return;
    collected.push_back(saturate(difference));
    if (static_cast<int>(collected.size()) < points) return;
    // Without a value scale there is no value to speak of.
    if (physVal != 0) {
        double sum = 0;
        for (int v : collected) sum += v;
        const double m = sum / static_cast<double>(collected.size()) / physVal;
        // The value to send is in millionths of the unit, cut toward zero: a mean of 200 with
        // physVal 800 is 0.25 and gives 250000. The clamp comes before the cast because converting
        // an out-of-range double to int is undefined.
        const double scaled = std::trunc(m * 1e6);
        sendValue = static_cast<int>(std::clamp(scaled, -2147483648.0, 2147483647.0));
        char prefix = ' ';
        const QString unit = QString::fromUtf8(algoGetBaseUnit(unitVal, &prefix, nullptr));
        // The letter stands between number and unit, a blank where the value has no
        // prefix ("2.5 m"); a unit that takes no prefix has no letter to show.
        QString pf;
        if (prefix == ' ') {
            pf = QStringLiteral(" ");
        } else if (prefix != 'X') {
            pf = algoGetPrintablePrefix(prefix);
        }
        result->setText(tr("Result: %1%2%3").arg(m).arg(pf, unit));
    }
    // Starts the next set, also when physVal was 0 and no result was made; otherwise the list
    // would keep growing.
    collected.clear();
}

void DiffFilter::setData(const int* data, int count, int index) {
    if (block) return;
    if (pass || index < 0 || length <= 0 || count <= 0) {
        GPlugin::setData(data, count, index);
        return;
    }
    const long long L = length;
    // The references are computed on first need and reused for later blocks, which spares the unit
    // lookups in xValLsb for every sample.
    if (!tableValid) {
        try {
            fwdTable.resize(static_cast<size_t>(L));
            backTable.resize(static_cast<size_t>(L));
            intTable = true;
            for (long long x = 0; x < L; ++x) {
                const long long v = xValLsb(x);
                fwdTable[static_cast<size_t>(x)] = static_cast<double>(v);
                // A backward line runs against X, so its table is mirrored: with L = 4, column 0
                // holds the reference for x = 3.
                backTable[static_cast<size_t>(L - 1 - x)] = static_cast<double>(v);
                intTable = intTable && v >= INT_MIN && v <= INT_MAX;
            }
            // A whole reference within the int range leaves nothing to truncate:
            // the integer difference, saturated, is the same.
            fwdInt.clear();
            backInt.clear();
            if (intTable) {
                fwdInt.assign(fwdTable.begin(), fwdTable.end());
                backInt.assign(backTable.begin(), backTable.end());
            }
            // Set last, so running out of memory part way leaves it false. The samples are then
            // computed one by one below, and the next block tries to build the tables again.
            tableValid = true;
        } catch (const std::bad_alloc&) {
            intTable = false;
            fwdInt.clear();
            fwdInt.shrink_to_fit();
            backInt.clear();
            backInt.shrink_to_fit();
            fwdTable.clear();
            fwdTable.shrink_to_fit();
            backTable.clear();
            backTable.shrink_to_fit();
        }
    }
    const bool backFirst = order == GPlugin::backFor;
    const long long half = L / 2;
    forEachPiece(L, count, index, [&](long long line, long long g, int at, int k) {
        // Even lines run forward in a ForBack scan and backward in a backFor scan. Lines of the
        // direction not chosen are skipped altogether.
        const bool forward = ((line & 1) == 0) != backFirst;
        if (forward != (mode == Forward)) return;
        out.resize(static_cast<size_t>(k));
        const int* in = data + at;
        int* o = out.data();
        if (!tableValid) {
            for (int j = 0; j < k; ++j) {
                const long long i = g + j;
                o[j] = saturate(in[j] - xValLsb(forward ? i : L - 1 - i));
            }
        } else if (intTable) {
            const int* t = (forward ? fwdInt.data() : backInt.data()) + g;
            filterloops::subtractSaturate(o, in, t, static_cast<size_t>(k));
        } else {
            const double* t = (forward ? fwdTable.data() : backTable.data()) + g;
            filterloops::subtract(o, in, t, static_cast<size_t>(k));
        }
        if (contouring) {
            // The window just after the line centre: columns half .. half +
            // points - 1 of a forward line, X positions half - points + 1 ..
            // half of a backward one.
            const long long lo = forward ? half : L - 1 - half;
            const long long from = std::max(lo, g);
            // Clipped to the current piece. A window longer than the rest of the line goes on in
            // the next line of the same direction: with L = 100 and 80 points, the first line
            // supplies 50 samples and the next one 30.
            const long long to = std::min(lo + points, g + k);
            for (long long i = from; i < to; ++i) {
                const long long x = forward ? i : L - 1 - i;
                const long long ref = xValLsb(x);
                takeSample(static_cast<long long>(in[i - g]) - ref);
            }
        }
        GPlugin::setData(out.data(), k, wrap(g + L * (line / 2)));
    });
}

// ---------------------------------------------------------------- CorrFilter

CorrFilter::CorrFilter(QWidget* parent, QString name)
    : GPlugin(parent, std::move(name), &ugfilter::corrFilterType) {
    frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    auto* grid = new QGridLayout(frame);
    qth_setLayoutParams(grid, *_prefs->margin, controlSpacing());
    grid->setVerticalSpacing(0);
    grid->addWidget(new QLabel(tr("Calculated"), frame), 0, 2);
    grid->addWidget(new QLabel(tr("Compensation"), frame), 0, 4);
    grid->addWidget(new QLabel(tr("Contouring Error"), frame), 1, 0);
    calcEdit = new UnitEdit(frame, UnitEdit::InputPfShown, nullptr, true, QString());
    calcEdit->setValue(0);
    calcEdit->setEnabled(false);
    grid->addWidget(calcEdit, 1, 2);
    accept = new QPushButton(tr("Accept"), frame);
    accept->setEnabled(false);
    grid->addWidget(accept, 1, 3);
    compEdit = new UnitEdit(frame, UnitEdit::InputPfShown, nullptr, true, QString());
    compEdit->setValue(0);
    compEdit->setEnabled(false);
    grid->addWidget(compEdit, 1, 4);
    combo = new QComboBox(frame);
    combo->addItems({tr("Transparent"), tr("Correlation"), tr("Compensated")});
    combo->setCurrentIndex(Transparent);
    ugFitChoices(combo);
    combo->setToolTip(tr("Calculate contouring error\nor show compensated signal."));
    combo->setEnabled(false);
    grid->addWidget(combo, 1, 6);
    for (int c = 0; c < 7; ++c) grid->setColumnStretch(c, 1);
    grid->setColumnStretch(1, 100);
    grid->setColumnStretch(5, 1000);
    // Connected after the widgets have their starting values, so building the panel triggers
    // neither a mode change nor a telegram.
    connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CorrFilter::updateMode);
    connect(accept, &QPushButton::clicked, this, &CorrFilter::applyClicked);
    connect(compEdit, &UnitEdit::changed, this, &CorrFilter::changeCompensation);
}

CorrFilter::~CorrFilter() {
    delete frame;
}

QWidget* CorrFilter::getWidget() {
    return frame;
}

void CorrFilter::setOption(QString key, QString value) {
    key = key.toLower();
    if (key == QLatin1String("contouringerroradr"))
        address = optionInt(value);
    else if (key == QLatin1String("contouringerrorindex"))
        telIndex = optionInt(value);
}

// In Correlation mode the output is a curve over the shift rather than a scan, so fixed settings
// replace the scan's own. Coefficients are scaled by 1e6 in correlate, and the physVal of 1000000
// turns them back into 1.0 for a full match.
void CorrFilter::passMetaData() {
    GPlugin::setDataOrder(passMeta ? static_cast<GPlugin::DataOrder>(order) : GPlugin::Cyclic);
    GPlugin::setDataOffsetX(passMeta ? offsetX : 0);
    GPlugin::setDataUnitVal(passMeta ? unitVal : 128);
    GPlugin::setDataPhysVal(passMeta ? physVal : 1000000);
    GPlugin::setDataOffsetVal(passMeta ? offsetVal : 0);
}

void CorrFilter::updateMode() {
    const bool was = passMeta;
    const int mode = combo->currentIndex();
    const bool scan = scanOrder();
    // With an order other than a forward/backward scan the filter is transparent whatever the
    // combo shows; its choice takes effect again once such a scan returns.
    passMeta = !scan || mode != Correlation;
    compensated = scan && mode == Compensated;
    combo->setEnabled(scan);
    compEdit->setEnabled(scan);
    accept->setEnabled(scan);
    if (was != passMeta) {
        if (!passMeta) fwdLine = -1;
        passMetaData();
    }
    // Buffers are enlarged when Correlation needs more room and are not shrunk, so they may be
    // longer than a line; correlate works with length, not their size. After a failed allocation
    // fwd is empty, which setData takes as the sign to produce nothing.
    if (!passMeta && static_cast<int>(fwd.size()) < length) {
        try {
            const size_t n = static_cast<size_t>(length);
            fwd.assign(n, 0);
            back.assign(n, 0);
            corrOut.assign(n, 0);
            corr.assign(n, 0.0);
        } catch (const std::bad_alloc&) {
            fwd.clear();
            back.clear();
            corrOut.clear();
            corr.clear();
        }
    }
}

void CorrFilter::setDataOrder(GPlugin::DataOrder o) {
    if (o != order) {
        order = o;
        updateMode();
    }
    // The real order is remembered in the member, and Cyclic goes out while the curve is shown.
    // The setters below follow the same pattern, so passMetaData can restore the real values on
    // leaving Correlation.
    GPlugin::setDataOrder(passMeta ? o : GPlugin::Cyclic);
}

void CorrFilter::setDataRangeX(int n) {
    length = n;
    updateMode();
    GPlugin::setDataRangeX(n);
}

void CorrFilter::setDataOffsetX(int v) {
    offsetX = v;
    GPlugin::setDataOffsetX(passMeta ? v : 0);
}

void CorrFilter::setDataUnitVal(int v) {
    unitVal = v;
    GPlugin::setDataUnitVal(passMeta ? v : 128);
}

void CorrFilter::setDataPhysVal(int v) {
    physVal = v;
    GPlugin::setDataPhysVal(passMeta ? v : 1000000);
}

void CorrFilter::setDataOffsetVal(int v) {
    offsetVal = v;
    GPlugin::setDataOffsetVal(passMeta ? v : 0);
}

// Handed on in every mode, like physX below, because the correlation curve's axis is a shift
// measured in the same X unit and range.
void CorrFilter::setDataUnitX(int v) {
    unitX = v;
    GPlugin::setDataUnitX(v);
}

void CorrFilter::setDataPhysX(int v) {
    physX = v;
    GPlugin::setDataPhysX(v);
}

void CorrFilter::sendCompensation(long long value) {
    // The device parameter is written only where the panel names one.
    if (address > 0) sendSet(this, address, telIndex, saturate(value));
    // The shift in columns, set even when no address is configured, so the display is compensated
    // without writing to the device. A value of 50 with physX 1000 and length 200 gives 10
    // columns.
    shift = physX != 0 ? static_cast<double>(value) / physX * length : 0;
}

void CorrFilter::applyClicked() {
    compEdit->setValue(calcEdit->getValue());
    sendCompensation(compEdit->getValue());
}

void CorrFilter::changeCompensation() {
    sendCompensation(compEdit->getValue());
}

void CorrFilter::setData(const int* data, int count, int index) {
    if (passMeta && !compensated) {
        GPlugin::setData(data, count, index);
        return;
    }
    if (count <= 0 || index < 0 || length <= 0) {
        // Such a block cannot be split into lines. Compensated mode hands it on untouched;
        // Correlation drops it, since raw samples do not belong in the curve.
        if (passMeta) GPlugin::setData(data, count, index);
        return;
    }
    const long long L = length;
    if (compensated) {
        const long long l = algoNearestLongLong(shift);
        // Lines of both directions move by the same number of columns. As backward columns run
        // against X, the two images move toward each other in X, which is what removes a lag
        // common to both.
        forEachPiece(L, count, index, [&](long long line, long long g, int at, int k) {
            const long long start = line * L;
            // For a positive shift the moved samples begin at column l, so the line's first sample
            // is also sent unmoved to give column 0 a value.
            if (l > 0 && g == 0) GPlugin::setData(data + at, 1, wrap(start));
            // Columns g .. g + k - 1 move to g + l .. g + k - 1 + l; what leaves
            // the line is dropped.
            const long long from = std::max(g, -l);
            // With L = 100, a shift of 10 moves columns 0 to 89 to 10 to 99, and a shift of -10
            // moves columns 10 to 99 to 0 to 89.
            const long long to = std::min(g + k, L - l);
            if (from >= to) return;
            GPlugin::setData(data + at + (from - g), static_cast<int>(to - from),
                             wrap(start + from + l));
        });
        return;
    }
    // Correlation: only forward/backward scans get here.
    if (static_cast<long long>(fwd.size()) < L) return;
    const bool backFirst = order == GPlugin::backFor;
    forEachPiece(L, count, index, [&](long long line, long long g, int at, int k) {
        const bool forward = ((line & 1) == 0) != backFirst;
        if (forward) {
            std::memcpy(fwd.data() + g, data + at, static_cast<size_t>(k) * sizeof(int));
            if (g == 0) fwdLine = static_cast<int>(std::min<long long>(line, INT_MAX));
            return;
        }
        std::memcpy(back.data() + g, data + at, static_cast<size_t>(k) * sizeof(int));
        if (g + k == L && fwdLine / 2 == line / 2) correlate();
    });
}

// Finds the shift at which the forward line best matches the mirrored backward line. It removes
// the means, computes a normalised coefficient per shift, refines the highest one with a parabola
// and takes half of that shift as the contouring error. Both line buffers are overwritten with
// their deviations from the mean.
void CorrFilter::correlate() {
    const int n = length;
    long double mf = 0, mb = 0;
    for (int j = 0; j < n; ++j) {
        mf += fwd[static_cast<size_t>(j)];
        mb += back[static_cast<size_t>(j)];
    }
    mf /= n;
    mb /= n;
    long double sf = 0, sb = 0;
    for (int j = 0; j < n; ++j) {
        int& f = fwd[static_cast<size_t>(j)];
        int& b = back[static_cast<size_t>(j)];
        f = static_cast<int>(f - mf);
        b = static_cast<int>(b - mb);
        sf += static_cast<long double>(f) * f;
        sb += static_cast<long double>(b) * b;
    }
    // A flat line correlates with nothing: a zero curve and no new result.
    const bool flat = sf * sb == 0;
    // Scaled so that two identical shapes at shift 0 give 1000000: the sum there equals the root
    // of sf * sb, and n cancels against the overlap.
    const long double scale = flat ? 0 : n * 1e6L / std::sqrt(sf * sb);
    for (int k = 0; k < n; ++k) {
        // The middle of the curve stands for shift 0: with n = 100, k runs over shifts -50 to 49.
        // The limits below keep both indexes inside the line; for n = 10 and d = 3, j runs from 0
        // to 6 and the backward index from 6 down to 0.
        const int d = k - n / 2;
        const int from = std::max(0, -d);
        const int to = std::min(n, n - d);
        long double sum = 0;
        for (int j = from; j < to; ++j)
            sum += static_cast<long double>(fwd[static_cast<size_t>(j)]) *
                   back[static_cast<size_t>(n - 1 - j - d)];
        // Divides by the number of overlapping samples, so large shifts are not penalised for
        // their shorter sum. The overlap is at least half a line, hence never 0.
        const double c = static_cast<double>(scale / (n - std::abs(d)) * sum);
        corr[static_cast<size_t>(k)] = c;
        corrOut[static_cast<size_t>(k)] = algoNearest(c);
    }
    if (!flat) {
        int best = 0;
        for (int k = 1; k < n; ++k)
            if (corr[static_cast<size_t>(k)] > corr[static_cast<size_t>(best)]) best = k;
        double p = best;
        // A parabola through the peak and its two neighbours gives a position between columns; at
        // either end a neighbour is lacking and the column itself is used. Values 2, 4, 4 give den
        // -4 and a vertex 1.5 columns after the left one, half a column past the peak.
        if (best > 0 && best < n - 1) {
            const double u = corr[static_cast<size_t>(best - 1)];
            const double v = corr[static_cast<size_t>(best)];
            const double w = corr[static_cast<size_t>(best + 1)];
            const double den = 2 * u - 4 * v + 2 * w;
            // Three equal values have no vertex: the peak stays where it is.
            if (den != 0) p = (best - 1) + (3 * u - 4 * v + w) / den;
        }
        // Half, because the lag displaces the two directions by equal amounts in opposite senses.
        // With n = 100, physX 1000 and the peak at 60, the distance is 100 and the error 50, which
        // sendCompensation turns into 5 columns per line.
        contErr = ((p / n) * physX - (physX / 2)) * 0.5;
        char prefix = ' ';
        const QString unit = QString::fromUtf8(algoGetBaseUnit(unitX, &prefix, nullptr));
        for (UnitEdit* e : {calcEdit, compEdit}) e->configure(unit, prefix, 1, 0, 1, -1, false);
        // The new figure goes to the calculated field only; the compensation changes when the user
        // accepts it or enters a value.
        calcEdit->setNumber(contErr, false, true);
    }
    // Sent for flat lines too, as a curve of zeros, so an earlier curve does not stay on display.
    GPlugin::setData(corrOut.data(), n, 0);
}
