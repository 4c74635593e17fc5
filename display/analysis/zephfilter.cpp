/*
 * Turns a two-channel sweep into one distance record. setData() gathers the samples in chA and
 * chB, and a block with index 0 has the finished sweep evaluated before its own samples replace
 * it. processData() then fits four sample ranges: a Gaussian on channel A locates the dip, and a
 * comb on channel B gives the fringe frequency and the phase at that dip. The ranges work in
 * pairs, 0 with 1 and 2 with 3: countMaxima() counts the fringes between the two dips, and the
 * count plus the phase difference is scaled to a distance. If a step that the result depends on
 * reports failure, no record is sent.
 */
#include "display/analysis/zephfilter.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>

#include "display/detail/recordio.h"
#include "display/recording/discwriter.h"
#include "fit/lmfit.h"
#include "util/qthelpers.h"

namespace {

GPlugin* zephFilterFactory(QWidget* parent, QString name) {
    return new ZephFilter(parent, std::move(name));
}

constexpr int GROW = 1048576;  // records
constexpr double TWO_PI = 6.283185307179586;
constexpr double PI = 3.141592653589793;
const char* const ROWS[] = {"Fringe WL", "Phase Values", "Iters/Error", "Distance"};
// The widest result each row shows: six significant digits, a fringe count, two
// iteration counts.
const char* const WIDEST[] = {"-8.88888e-88", "-8.88888e-88 + 88888", "8888 / 8888",
                              "-8.88888e+88 um"};

// Converting a double outside the int range is undefined in C++, so large values stop at the
// limits and NaN becomes 0: 12345.17 gives 12345, 3e9 gives INT_MAX.
int32_t truncInt(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT_MAX;
    if (v <= -2147483648.0) return INT_MIN;
    return static_cast<int32_t>(v);
}

// Packs two meanings into one number: outcomes 0 to 3 give the evaluation count, others the
// negated outcome code. processData() therefore takes a value of 0 or less as a failed fit.
int fitResult(const LmStatus& s) {
    return s.outcome >= 0 && s.outcome <= 3 ? s.nfev : -s.outcome;
}

QString number(double v) {
    return QString::number(v, 'g', 6);
}

// A format with three conversions ignores d. snprintf returns the full length even when it cuts
// the text, so the size written is capped at what buf holds.
void line(RecordOut* out, const char* format, double a, double b, double c, double d = 0) {
    char buf[160];
    const int n = std::snprintf(buf, sizeof buf, format, a, b, c, d);
    if (n > 0) out->write(buf, static_cast<size_t>(std::min<int>(n, sizeof buf - 1)));
}

}  // namespace

namespace zephfilter {
const GPlugin::PluginDescriptor zephFilterType(QStringLiteral("Zeph Filter"),
                                               QStringLiteral("Experimental filter for Selvo"), 0x4,
                                               zephFilterFactory);
}

double ZephFilter::gauss(double x, const double* p) {
    const double d = x - p[2];
    return p[0] + p[1] * std::exp(-d * d / p[3]);
}

// p[1] is radians per sample and p[2] the phase. With positive p[3] and p[4] the curve is lowest,
// p[0] - p[3], at phase 0 and highest, p[0] - p[3] / (p[4] + 1), half a fringe later. Squaring the
// sine of the half angle makes one period a full turn.
double ZephFilter::comb(double x, const double* p) {
    const double s = std::sin((p[1] * x + p[2]) / 2);
    return p[0] - p[3] / (p[4] * s * s + 1);
}

// Takes the extremes from sliding means of 16 samples, so a single spike moves them by a sixteenth
// of its height. The raw v[0] is the starting value for both. With 16 samples or fewer the range
// is 0.
void ZephFilter::calcYRange(const double* v, int n, double* max, double* min, double* range) {
    *max = *min = n > 0 ? v[0] : 0.0;
    *range = 0.0;
    if (n <= 16) return;
    double sum = 0;
    for (int i = 1; i <= 16; ++i) sum += v[i];
    for (int s = 1; s + 16 <= n; ++s) {
        if (s > 1) sum += v[s + 15] - v[s - 1];
        const double m = sum / 16;
        *max = std::max(*max, m);
        *min = std::min(*min, m);
    }
    *range = *max - *min;
}

ZephFilter::ZephFilter(QWidget* parent, QString name)
    : GPlugin(parent, std::move(name), &zephfilter::zephFilterType) {
    for (auto* v : {&chA, &chB, &smooth, &deriv}) v->assign(GROW, 0.0);
    frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto* grid = new QGridLayout(frame);
    grid->addWidget(new QLabel(tr("Sample Count"), frame), 0, 0);
    sampleEdit = new QLineEdit(QStringLiteral("20000"), frame);
    sampleEdit->setMinimumWidth(qth_fieldWidthFor(sampleEdit, QStringLiteral("88888888")));
    grid->addWidget(sampleEdit, 0, 1);
    save = new QPushButton(tr("Save"), frame);
    save->setCheckable(true);
    grid->addWidget(save, 0, 3);
    grid->addWidget(new QLabel(tr("Forward"), frame), 1, 1);
    grid->addWidget(new QLabel(tr("Backward"), frame), 1, 3);
    grid->addWidget(new QLabel(tr("Block Start"), frame), 2, 0);
    const char* starts[] = {"82375", "469500", "610000", "995000"};
    for (int k = 0; k < 4; ++k) {
        startEdits[k] = new QLineEdit(QString::fromLatin1(starts[k]), frame);
        startEdits[k]->setMinimumWidth(
            qth_fieldWidthFor(startEdits[k], QStringLiteral("88888888")));
        grid->addWidget(startEdits[k], 2, k + 1);
    }
    for (int r = 0; r < 4; ++r) {
        grid->addWidget(new QLabel(tr(ROWS[r]), frame), r + 3, 0);
        for (int k = 0; k < 4; ++k) {
            fields[r][k] = new QLineEdit(frame);
            fields[r][k]->setReadOnly(true);
            fields[r][k]->setMinimumWidth(
                qth_fieldWidthFor(fields[r][k], QLatin1String(WIDEST[r])));
            grid->addWidget(fields[r][k], r + 3, k + 1);
        }
    }
}

ZephFilter::~ZephFilter() {
    delete frame;
}

QWidget* ZephFilter::getWidget() {
    return frame;
}

void ZephFilter::setOption(QString, QString) {}

void ZephFilter::setDataEncoding(GPlugin::DataEncoding e) {
    pointWords = GPlugin::pointWords(e);
    GPlugin::setDataEncoding(e);
}

// Index 0 starts a sweep, index == count continues it, and another index marks it as broken. A
// broken sweep is dropped without evaluation when the next one starts.
void ZephFilter::setData(const int* data, int points, int index) {
    // Only as many records as the block has words for.
    const int records =
        points > 0 ? static_cast<int>(std::min<long long>(points, 1LL * points * pointWords / 2))
                   : 0;
    if (index == 0) {
        if (!broken && count > 0) {
            const bool saving = save->isChecked();
            const bool ok = processData(saving);
            save->setChecked(false);
            if (ok) sendRecord(results[1].distance, results[3].distance);
        }
        // Reset after the evaluation: processData() checks its blocks against count, and
        // countMaxima() limits its scan by it.
        count = 0;
        broken = false;
        store(data, records, 0);
    } else if (index == count) {
        store(data, records, index);
    } else if (!broken) {
        qDebug() << "Index Problem; index " << index << " collected " << count;
        broken = true;
    }
}

void ZephFilter::store(const int* data, int records, int index) {
    if (records <= 0) return;
    const size_t need = static_cast<size_t>(index) + static_cast<size_t>(records);
    if (need > chA.size()) {
        // Rounds up to whole steps of GROW: 1048577 records need 2097152. The four buffers grow
        // together because countMaxima() uses the same positions in chB, smooth and deriv.
        const size_t cap = (need + GROW - 1) / GROW * GROW;
        for (auto* v : {&chA, &chB, &smooth, &deriv}) v->resize(cap, 0.0);
    }
    for (int i = 0; i < records; ++i) {
        chA[static_cast<size_t>(index + i)] = data[2 * i];
        chB[static_cast<size_t>(index + i)] = data[2 * i + 1];
    }
    count = index + records;
}

void ZephFilter::sendRecord(double forward, double backward) {
    // Distances are in nanometres, so / 100 gives tenths of a micrometre; / 200 also halves the
    // sum for the mean.
    const int32_t record[3] = {truncInt((forward + backward) / 200), truncInt(forward / 100),
                               truncInt(backward / 100)};
    GPlugin::setDataOrder(GPlugin::Linear);
    // The base class is named on purpose: this class's own setDataEncoding() would overwrite
    // pointWords, which describes the input stream.
    GPlugin::setDataEncoding(static_cast<GPlugin::DataEncoding>(0x701));
    GPlugin::setDataRangeX(2);
    GPlugin::setDataUnitX(0x80);
    GPlugin::setDataPhysX(1);
    GPlugin::setDataUnitVal(0x17E);
    GPlugin::setDataPhysVal(10);
    GPlugin::setData(record, 1, outCounter++);
}

bool ZephFilter::processData(bool saving) {
    for (auto& row : fields)
        for (QLineEdit* f : row) f->clear();
    dumps.clear();
    // Text that is not a number reads as 0 and so counts as 2.
    const int s = std::max(sampleEdit->text().toInt(), 2);
    bool ok = true;
    for (int k = 0; k < 4; ++k) {
        FitResult& r = results[k];
        r = FitResult();
        const int b0 = startEdits[k]->text().toInt();
        // A block past the collected samples has nothing to fit: its fields stay empty.
        if (b0 < 0 || static_cast<int64_t>(b0) + s > count) {
            ok = false;
            continue;
        }
        calcFits(chA.data() + b0, chB.data() + b0, s, saving ? k : -1, &r);
        r.valid = true;
        // calcFits() works in block positions and has already taken the phase there. countMaxima()
        // indexes the whole sweep, so the start is added before it runs.
        r.centre += b0;
        if (r.dipResult <= 0) ok = false;
        fields[0][k]->setText(number(1 / r.frequency));
        fields[2][k]->setText(QStringLiteral("%1 / %2").arg(r.dipResult).arg(r.combResult));
        if (k % 2 == 0) {
            fields[1][k]->setText(number(r.phase));
            continue;
        }
        const FitResult& p = results[k - 1];
        if (!p.valid) {
            ok = false;
            continue;
        }
        const int c = countMaxima(p, r, saving ? k / 2 : -1);
        if (c < 0) {
            ok = false;
            fields[1][k]->setText(number(r.phase));
            continue;
        }
        r.count = c;
        // The count covers whole fringes, the phases the fractions at both ends: 124 counted with
        // phases 0.3 and 0.8 give 124.5.
        r.total = c + r.phase - p.phase;
        r.distance = r.total * WAVELENGTH * WAVELENGTH / DELTA * 0.5;
        fields[3][k]->setText(number(r.distance / 1000) + QStringLiteral(" um"));
        fields[1][k]->setText(number(r.phase) + QStringLiteral(" + ") + QString::number(c));
    }
    return ok;
}

bool ZephFilter::openDump(const QString& base, RecordOut* out) {
    const QString folder = _prefs && _prefs->imagePath && !_prefs->imagePath->isEmpty()
                               ? *_prefs->imagePath
                               : QDir::currentPath();
    QString name = QDir(folder).filePath(base);
    // O_EXCL never follows a link and never opens a file that is there already.
    for (int tries = 0; tries < 10000; ++tries) {
        const int err = out->open(name, RecordOut::Exclusive);
        if (err == 0) {
            dumps << name;
            return true;
        }
        // Another number helps only when the name is taken; other errors end the search.
        if (err != EEXIST) return false;
        name = DiscWriterPlugin::increaseFileNumber(name);
    }
    return false;
}

void ZephFilter::calcFits(const double* a, const double* b, int s, int dump, FitResult* r) {
    QElapsedTimer clock;
    clock.start();
    double max = 0, min = 0, range = 0;
    calcYRange(a, s, &max, &min, &range);
    // A dip of 800 below 1000 gives a threshold of about 281. Centred 1000 samples into the block
    // with the test's width, it gives e = 950 and l = 1051, so the fit starts from a centre of
    // 1000.5.
    const double t = min + range / 10;
    int e = 0;
    while (e < s && !(a[e] < t)) ++e;
    // The block begins below the threshold, so the search for a dip starts again 101 samples in.
    if (e == 0) {
        e = 101;
        while (e < s && !(a[e] < t)) ++e;
    }
    const bool below = e < s;
    int l = e + 101;
    while (l < s - 1 && !(a[l] > t)) ++l;
    const bool window = below && e + 101 < s && l < s - 1;
    double gp[4] = {min, -range, (e + l) / 2.0, (l - e) / 2.0};
    std::vector<double> gx;
    if (window) {
        gx.resize(static_cast<size_t>(l - e));
        // x keeps block positions although the window starts at e, so the fitted centre needs no
        // shift by e.
        for (int i = e; i < l; ++i) gx[static_cast<size_t>(i - e)] = i;
        LmStatus st{};
        lmcurve_fit(4, gp, l - e, gx.data(), a + e, gauss, &lm_control_double, &st);
        r->dipResult = fitResult(st);
        r->centre = gp[2];
        if (st.outcome > 3) qDebug() << "Fit 1 msg: " << lmOutcomeMessage(st.outcome);
    } else {
        // The negative result holds back the record, but the comb fit still runs and its period is
        // shown.
        r->dipResult = -LM_INVALID_INPUT;
        r->centre = below ? e / 2.0 : 0.0;
    }
    const qint64 gcMs = clock.elapsed();

    calcYRange(b, s, &max, &min, &range);
    const double mid = max - range / 2;
    int crossings = 0, first = 0, last = 0, lowRun = 0;
    for (int i = 0; i < s; ++i) {
        if (b[i] > mid) {
            // A rise through the middle counts after more than 10 low samples in a row, so noise
            // around the middle does not add crossings.
            if (lowRun > 10) {
                if (crossings == 0) first = i;
                last = i;
                ++crossings;
            }
            lowRun = 0;
        } else {
            ++lowRun;
        }
    }
    // n crossings span n - 1 periods: rises at 30, 70 and 110 give 2 turns in 80 samples, a period
    // of 40. Two crossings also ensure last > first, so the divisor is not 0.
    const double omega = crossings > 1 ? (crossings - 1) * TWO_PI / (last - first) : 0.01;
    // Puts the angle at the first crossing at a quarter turn, where the comb is rising and near
    // its middle.
    const double phi = TWO_PI - first * omega - 1.5 * PI;
    // With 0.2 the top lies at min + 6 * range - 6 * range / 1.2 = min + range and the bottom at
    // min, so the starting curve spans the data.
    const double cstart[5] = {min + 6 * range, omega, phi, 6 * range, 0.2};
    double cp[5];
    std::copy(cstart, cstart + 5, cp);
    std::vector<double> x(static_cast<size_t>(s));
    for (int i = 0; i < s; ++i) x[static_cast<size_t>(i)] = i;
    LmStatus cs{};
    lmcurve_fit(5, cp, s, x.data(), b, comb, &lm_control_double, &cs);
    r->combResult = fitResult(cs);
    r->frequency = cp[1] / TWO_PI;
    double ph = (r->centre * cp[1] + cp[2]) / TWO_PI;
    ph -= std::floor(ph);
    // For a tiny negative phase, subtracting the floor can round to exactly 1, which would break
    // the range from 0 up to but not including 1.
    r->phase = ph >= 1.0 ? 0.0 : ph;
    if (cs.outcome > 3) qDebug() << "Fit 2 msg: " << lmOutcomeMessage(cs.outcome);
    qDebug() << "Elapsed ms " << clock.elapsed() << " GC: " << gcMs << " -- Finesse: " << cp[4];

    if (dump < 0) return;
    RecordOut gc, cv;
    if (openDump(QStringLiteral("gcfit%1.txt").arg(dump), &gc)) {
        for (int i = e; window && i < l; ++i) line(&gc, "%g  %g  %g\n", i, a[i], gauss(i, gp));
        gc.close();
    }
    if (openDump(QStringLiteral("cvfit%1.txt").arg(dump), &cv)) {
        for (int i = 0; i < s; ++i)
            line(&cv, "%g  %g  %g  %g\n", i, b[i], comb(i, cp), comb(i, cstart));
        cv.close();
    }
}

// Counts the places between two dips where smoothed channel B turns from falling to rising. These
// are the comb's low points, where its phase is 0. Returns -1 when there is no usable period.
int ZephFilter::countMaxima(const FitResult& p, const FitResult& q, int dump) {
    // A frequency of 0 (or beyond one fringe a sample) gives no period to count with.
    if (!(p.frequency > 0) || !(q.frequency > 0) || !std::isfinite(1 / p.frequency) ||
        !std::isfinite(1 / q.frequency))
        return -1;
    const int j = truncInt(1 / p.frequency), k = truncInt(1 / q.frequency);
    if (j <= 0 || k <= 0) return -1;
    int start = truncInt(p.centre), end = truncInt(q.centre), offset = 0;
    qDebug() << "CountMax " << start << " - " << end << " Rg " << end - start;
    // A low point close to a dip could be counted or missed by chance, so the scan is moved away
    // from it. At a period of 40, phase 0.1 puts it 4 samples before the start: skip 10 more and
    // leave it out. Phase 0.9 puts it 4 samples ahead: skip 20 and add it through offset.
    if (p.phase < 0.2) {
        start += j / 4;
        qDebug() << "Max before start. Start -> " << start;
    } else if (p.phase > 0.8) {
        start += j / 2;
        offset += 1;
        qDebug() << "Max after start. Start -> " << start;
    }
    // Mirrored at the end: a low point just before the dip is cut off and added through offset,
    // one just after it is kept out.
    if (q.phase < 0.2) {
        end -= k / 2;
        offset += 1;
        qDebug() << "Max before end. End -> " << end;
    } else if (q.phase > 0.8) {
        end -= k / 4;
        qDebug() << "Max after end. End -> " << end;
    }
    // Half width of the running mean, a tenth of the mean period: periods of 40 give 4, a mean
    // over 9 samples. lo and hi keep that window inside the collected samples.
    const int h = (j + k) / 20;
    const int lo = std::max(start - j, 0) + h;
    const int hi = std::min(count, end + k) - h - 1;
    // Clears what an earlier call left, since the dump may read smooth beyond hi.
    std::fill(smooth.begin(), smooth.begin() + count, 0.0);
    if (lo <= hi) {
        double sum = 0;
        for (int i = lo - h; i <= lo + h; ++i) sum += chB[static_cast<size_t>(i)];
        for (int i = lo; i <= hi; ++i) {
            if (i > lo)
                sum += chB[static_cast<size_t>(i + h)] - chB[static_cast<size_t>(i - h - 1)];
            smooth[static_cast<size_t>(i)] = sum / (2 * h + 1);
        }
    }
    RecordOut out;
    const bool dumping = dump >= 0 && openDump(QStringLiteral("countmax%1.txt").arg(dump), &out);
    // Only positions whose neighbours were smoothed take part.
    start = std::max(start, lo + 1);
    end = std::min(end, hi);
    if (start >= end) return offset;
    double dmax = 0;
    for (int i = start; i < end; ++i) {
        deriv[static_cast<size_t>(i)] =
            (smooth[static_cast<size_t>(i + 1)] - smooth[static_cast<size_t>(i - 1)]) / 2;
        dmax = std::max(dmax, deriv[static_cast<size_t>(i)]);
    }
    int counted = 0, r = 0, n = 0, z = -1;
    for (int i = start; i < end; ++i) {
        const double d = deriv[static_cast<size_t>(i)];
        double marker = 0;
        // Fires on the first rising sample after more than h samples that did not rise, so short
        // ripples are not counted.
        if (r == 0 && n > h && d > 0) {
            marker = 2 * dmax;
            // Logs spacings more than a tenth off the period, such as 45 for 40; the count is
            // unaffected.
            if (z >= 0 && std::abs(std::abs(i - z) - j) > j / 10)
                qDebug() << "Unexpected Maximum: last " << z << " cur " << i << " diff "
                         << std::abs(i - z) << " WL " << j;
            ++counted;
            z = i;
            ++r;
            n = 0;
        } else if (d > 0) {
            ++r;
            n = 0;
        } else {
            r = 0;
            ++n;
        }
        if (dumping) {
            char buf[120];
            const int len = std::snprintf(
                buf, sizeof buf, "%d %g %g %g\n", i,
                smooth[static_cast<size_t>(i)] - smooth[static_cast<size_t>(start + 10)], d,
                marker);
            if (len > 0) out.write(buf, static_cast<size_t>(std::min<int>(len, sizeof buf - 1)));
        }
    }
    if (dumping) out.close();
    return offset + counted;
}
