/*
 * Counts incoming values into equal-width bins and sends the counts downstream as a curve, in two
 * plugins built on one pattern. In HistogramFilter, setData and setDataOdd feed time-tag data to
 * the tdc56 decoder, and drain hands the events to processEvents, which bins times or time
 * differences and keeps running statistics; GenericHistFilter bins the samples themselves. A
 * checkbox decides whether a short tick sends the growing histogram or the refresh timer sends the
 * finished one; the refresh timer clears it in both cases. HistogramFilter builds its panel in
 * create(), after its constructor, so several of its slots first test whether the controls exist.
 * Output uses explicitly qualified GPlugin:: calls, because the overrides here are the input side.
 */
#include "display/analysis/histfilter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cmath>

#include "base/algo.h"
#include "base/tdc56.h"
#include "util/led.h"
#include "util/qthelpers.h"
#include "util/unitedit.h"

namespace {

GPlugin* histoFilterFactory(QWidget* parent, QString name) {
    return new HistogramFilter(parent, std::move(name));
}
GPlugin* genHistFilterFactory(QWidget* parent, QString name) {
    return new GenericHistFilter(parent, std::move(name));
}

constexpr int PIECE = 1019;  // words per output block
constexpr int TICK_MS = 250;
constexpr int CH_COUNT_MS = 2500;
constexpr double SQRT2 = 1.4142135623730951;

int prefMargin() {
    return GPlugin::_prefs && GPlugin::_prefs->margin ? *GPlugin::_prefs->margin : 2;
}
int prefSpacing() {
    return GPlugin::_prefs && GPlugin::_prefs->spacing ? *GPlugin::_prefs->spacing : 2;
}

// widest is the widest text the edit shows for a value of its range.
UnitEdit* makeEdit(QWidget* parent, const QString& unit, char prefix, long long minimum,
                   long long maximum, long long initial, const QString& widest) {
    // The edit receives the address of this flag, so it is static: a plain local would leave a
    // dangling pointer once makeEdit returns.
    static const bool optionsFlag = true;
    auto* e = new UnitEdit(parent, UnitEdit::InputPfShown, &optionsFlag, true, QString());
    e->configure(unit, prefix, 1.0, 0.0, minimum, maximum, false);
    e->setValue(initial);
    e->setMinimumWidth(qth_fieldWidthFor(e, widest));
    return e;
}

// Six significant digits of a time, prefixed.
const QString WIDEST_TIME = QStringLiteral("888.888 ms");

// A count of events: any 32-bit count.
QLineEdit* makeCounter(QWidget* parent) {
    auto* e = new QLineEdit(QStringLiteral("0"), parent);
    e->setEnabled(false);
    e->setMinimumWidth(qth_fieldWidthFor(e, QString::number(INT_MAX)));
    return e;
}

QLabel* rightLabel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

// The bins leave in pieces of at most PIECE words, each with the index of its first.
void sendBins(GPlugin* p, const std::vector<int32_t>& bins) {
    const int n = static_cast<int>(bins.size());
    // With 2500 bins the blocks hold 1019, 1019 and 462 words at the indexes 0, 1019 and 2038. The
    // call is qualified because a virtual setData would hand the bins back to the plugin as new
    // input.
    for (int k = 0; k < n; k += PIECE)
        p->GPlugin::setData(bins.data() + k, std::min(PIECE, n - k), k);
}

// A device value set from an option or from outside, kept in the edit's range.
void setClamped(UnitEdit* e, long long v, long long minimum, long long maximum) {
    // The value is still 64 bits wide here, so a huge option is limited before it is narrowed to
    // int. Option text that is no number arrives as 0 from toLongLong, which becomes a bin count
    // of 5 or a bin width of 1.
    e->setValue(std::max(minimum, std::min(maximum, v)));
}

}  // namespace

namespace histfilter {
const GPlugin::PluginDescriptor histoFilterType(
    QStringLiteral("Histogram Filter"), QStringLiteral("Histogramming of incoming 64-Bit data"),
    0x800004, histoFilterFactory);
const GPlugin::PluginDescriptor genHistFilterType(
    QStringLiteral("Generic Histogram Filter"),
    QStringLiteral("Histogramming of incoming 32 Bit data"), 0x1004, genHistFilterFactory);
}  // namespace histfilter

// ------------------------------------------------------------ HistogramFilter

void HistogramFilter::initHistogram(Histogram* h) {
    resizeHistogram(h, 1, 0, 1000);
}

// Width and count are raised to at least 1, so the inverse is finite and bin 0 exists; the binning
// code relies on both. The span is 64-bit because 10000 bins of width 1000000 cover 10^10. All
// earlier counts are lost, even when the geometry stays the same.
void HistogramFilter::resizeHistogram(Histogram* h, int width, int start, int count) {
    h->width = std::max(width, 1);
    h->start = start;
    h->count = std::max(count, 1);
    h->span = static_cast<int64_t>(h->count) * h->width;
    h->inverse = 1.0 / h->width;
    h->bins.assign(static_cast<size_t>(h->count), 0);
    clearHistogram(h);
}

// Keeps the geometry but forgets the reference time. In difference mode the first event after a
// clear therefore only sets the reference: n events on ordinary channels give n - 1 global
// differences.
void HistogramFilter::clearHistogram(Histogram* h) {
    h->before = h->after = h->inside = 0;
    h->ref = 0;
    h->hasRef = false;
    std::fill(h->bins.begin(), h->bins.end(), 0);
}

// Leaves no bins and a width of 0, so nothing may be added afterwards until resizeHistogram has
// run again.
void HistogramFilter::deleteHistogram(Histogram* h) {
    h->bins.clear();
    h->bins.shrink_to_fit();
    h->width = h->start = h->count = 0;
    h->span = 0;
}

// Bins one value by the same rules as Binner::add below; a change to the edges has to be made in
// both. The start is a value here, not a bin number: with start 100 and width 10, the value 117
// goes to bin 1, 95 to bin 0 and 90 to the count before.
void HistogramFilter::addToHistogram(Histogram* h, int64_t value) {
    const int64_t d = value - h->start;
    if (d < 0) {
        // Truncation toward zero puts the first width below the start into bin 0.
        if (d > -static_cast<int64_t>(h->width) && h->count > 0) {
            ++h->bins[0];
            ++h->inside;
        } else {
            ++h->before;
        }
        return;
    }
    if (d >= h->span) {
        ++h->after;
        return;
    }
    // d < 2^34: the product is exact enough to be off by one at most.
    int64_t q = static_cast<int64_t>(static_cast<double>(d) * h->inverse);
    // Multiplying by the rounded inverse can miss an exact bin edge. With width 125 and d = 250
    // the product might come out just under 2 and truncate to 1; then 2 * 125 <= 250 holds and q
    // is raised to 2.
    if (q * h->width > d)
        --q;
    else if ((q + 1) * h->width <= d)
        ++q;
    ++h->bins[static_cast<size_t>(q)];
    ++h->inside;
}

// Only the frame and the histograms exist when this returns. The zero-delay timer runs create()
// from the event loop, so options set right after construction are stored before the panel is
// built. The popped buffer has the size of the decoder's ring, so one pop has room for a full
// ring.
HistogramFilter::HistogramFilter(QWidget* parent, QString name)
    : GPlugin(parent, std::move(name), &histfilter::histoFilterType),
      decoder(tdc56Init()),
      popped(TDC56_RING_SIZE) {
    frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    // Data may arrive before create() has built the panel: the histograms exist already.
    initHistogram(&global);
    initHistogram(&startStop);
    windowLow = 0;
    windowHigh = 1000;
    QTimer::singleShot(0, this, &HistogramFilter::create);
}

// Deleting the frame deletes the controls with it, as they are its Qt children; the timers are
// children of the filter itself and go with the QObject base.
HistogramFilter::~HistogramFilter() {
    tdc56DeInit(decoder);
    deleteHistogram(&global);
    deleteHistogram(&startStop);
    delete frame;
}

QWidget* HistogramFilter::getWidget() {
    return frame;
}

// Only stores the text under a lower-case key, since the controls it would act on may not exist
// yet. create() applies the stored options at its end.
void HistogramFilter::setOption(QString key, QString value) {
    options[key.toLower()] = value;
}

void HistogramFilter::create() {
    // A second call would put another set of controls and timers beside the first, and without a
    // frame there is nothing to build in.
    if (created || !frame) return;
    created = true;
    QWidget* host = frame;
    auto* outer = new QVBoxLayout(frame);
    qth_setLayoutParams(outer, 0, 0);
    const QString decoration = options.value(QStringLiteral("decoration"));
    // A decoration of two or more characters becomes the title of a group box around the controls;
    // anything shorter gives a plain widget without a border.
    if (decoration.size() >= 2) {
        auto* box = new QGroupBox(decoration, frame);
        outer->addWidget(box);
        host = box;
    } else {
        host = new QWidget(frame);
        outer->addWidget(host);
    }
    auto* grid = new QGridLayout(host);
    qth_setLayoutParams(grid, decoration.size() >= 2 ? std::max(prefMargin(), 7) : prefMargin(),
                        prefSpacing());
    // Captions keep their gap to the controls beside them, whatever the preference.
    const int across = controlSpacing();
    grid->setHorizontalSpacing(across);

    // The prefix m on the unit s makes the value milliseconds. It goes to the refresh timer
    // unconverted, so 1000 means one output per second, and the upper limit of 10^9 still fits the
    // int that QTimer takes.
    expEdit = makeEdit(host, QStringLiteral("s"), 'm', 10, 1000000000, 1000, WIDEST_TIME);
    live = new QCheckBox(tr("Live"), host);
    binStartEdit = makeEdit(host, QString(), 'X', INT_MIN, INT_MAX, 0, QString::number(INT_MIN));
    binWidthEdit = makeEdit(host, QString(), 'X', 1, 1000000, 125, QStringLiteral("1000000"));
    binCountEdit = makeEdit(host, QString(), 'X', 5, 10000, 1000, QStringLiteral("10000"));
    startCb = new QComboBox(host);
    stopCb = new QComboBox(host);
    diffs = new QCheckBox(tr("Diffs"), host);
    diffs->setChecked(true);
    for (auto& c : counters) c = makeCounter(host);

    auto* timeRow = new QHBoxLayout;
    timeRow->setSpacing(across);
    timeRow->addWidget(expEdit);
    timeRow->addWidget(live);
    auto* chRow = new QHBoxLayout;
    chRow->setSpacing(across);
    chRow->addWidget(startCb);
    chRow->addWidget(stopCb);
    grid->addWidget(rightLabel(tr("Integration Time:"), host), 0, 0);
    grid->addLayout(timeRow, 0, 1);
    grid->addWidget(rightLabel(tr("Bin Start:"), host), 0, 2);
    grid->addWidget(binStartEdit, 0, 3);
    grid->addWidget(rightLabel(tr("Counts Inside:"), host), 0, 4);
    grid->addWidget(counters[0], 0, 5);
    grid->addWidget(rightLabel(tr("Input Channels:"), host), 1, 0);
    grid->addLayout(chRow, 1, 1);
    grid->addWidget(rightLabel(tr("Bin Width:"), host), 1, 2);
    grid->addWidget(binWidthEdit, 1, 3);
    grid->addWidget(rightLabel(tr("Counts Before:"), host), 1, 4);
    grid->addWidget(counters[1], 1, 5);
    grid->addWidget(rightLabel(tr("Timetag Processing:"), host), 2, 0);
    grid->addWidget(diffs, 2, 1);
    grid->addWidget(rightLabel(tr("Bin Count:"), host), 2, 2);
    grid->addWidget(binCountEdit, 2, 3);
    grid->addWidget(rightLabel(tr("Counts After:"), host), 2, 4);
    grid->addWidget(counters[2], 2, 5);
    for (int c : {1, 3, 5}) grid->setColumnStretch(c, 100);

    // The statistics panel with its LED panel.
    statPanel = new QWidget(host);
    auto* sg = new QGridLayout(statPanel);
    qth_setLayoutParams(sg, 0, prefSpacing());
    sg->setHorizontalSpacing(across);
    sg->addWidget(new QLabel(tr("Statistics of Counts Inside: "), statPanel), 0, 0, 1, 3);
    const char* statLabels[] = {"Total Count: ", "Average: ", "RMS Jitter: "};
    // There are four fields for three labels: the loop below places the first three, and the
    // fourth stands on the RMS row beside its own label for the value divided by the square root
    // of 2.
    for (int k = 0; k < 4; ++k) {
        stats[k] = new QLineEdit(statPanel);
        stats[k]->setReadOnly(true);
        // Four significant digits of a prefixed time, or of a count.
        stats[k]->setMinimumWidth(qth_fieldWidthFor(stats[k], QStringLiteral("-888.8 ms")));
    }
    for (int k = 0; k < 3; ++k) {
        sg->addWidget(new QLabel(tr(statLabels[k]), statPanel), k + 1, 0);
        sg->addWidget(stats[k], k + 1, 1);
    }
    auto* sqrtLabel = new QLabel(tr("../&radic;2: "), statPanel);
    sqrtLabel->setTextFormat(Qt::RichText);
    sg->addWidget(sqrtLabel, 3, 2);
    sg->addWidget(stats[3], 3, 3);
    auto* statReset = new QPushButton(tr("Reset"), statPanel);
    autoBtn = new QPushButton(tr("Auto. Measurement"), statPanel);
    measureText = new QLabel(tr("Idle"), statPanel);
    measureLed = new Led(statPanel);
    sg->addWidget(statReset, 3, 4);
    sg->addWidget(autoBtn, 3, 5);
    sg->addWidget(measureText, 3, 6);
    sg->addWidget(measureLed, 3, 7);
    auto* ledPanel = new QWidget(statPanel);
    auto* lg = new QGridLayout(ledPanel);
    qth_setLayoutParams(lg, 0, prefSpacing());
    lg->setHorizontalSpacing(across);
    lg->addWidget(new QLabel(tr("Up"), ledPanel), 0, 0);
    lg->addWidget(new QLabel(tr("Down"), ledPanel), 1, 0);
    for (int k = 0; k < 8; ++k) {
        leds[k] = new Led(ledPanel);
        leds[k]->setToolTip(QString::number(k));
        // LEDs 0 to 3 fill the upper row and 4 to 7 the lower one; k = 5, for example, lands in
        // row 1, column 2. The index k is also the marker bit that the LED shows.
        lg->addWidget(leds[k], k / 4, 1 + k % 4);
    }
    for (int k = 0; k < 4; ++k) {
        gpios[k] = new QCheckBox(ledPanel);
        lg->addWidget(gpios[k], 2, 1 + k);
        connect(gpios[k], &QCheckBox::clicked, this, &HistogramFilter::toggleGpios);
    }
    ledReset = new QPushButton(tr("Reset"), ledPanel);
    lg->addWidget(ledReset, 3, 2, 1, 4);
    sg->addWidget(ledPanel, 0, 8, 4, 4);
    grid->addWidget(statPanel, 3, 0, 1, 6);
    statPanel->hide();

    tick = new QTimer(this);
    connect(tick, &QTimer::timeout, this, &HistogramFilter::updateTick);
    tick->start(TICK_MS);
    chCountTimer = new QTimer(this);
    connect(chCountTimer, &QTimer::timeout, this, &HistogramFilter::updateChCount);
    chCountTimer->start(CH_COUNT_MS);
    refresh = new QTimer(this);
    connect(refresh, &QTimer::timeout, this, &HistogramFilter::refreshTimeout);
    // The two single-shot timers belong to the automatic measurement and stay idle until
    // automateMeasurement starts them.
    resetShot = new QTimer(this);
    resetShot->setSingleShot(true);
    connect(resetShot, &QTimer::timeout, this, &HistogramFilter::resetStatistics);
    measureShot = new QTimer(this);
    measureShot->setSingleShot(true);
    connect(measureShot, &QTimer::timeout, this, &HistogramFilter::measureCombo);

    connect(expEdit, &UnitEdit::changed, this, &HistogramFilter::refreshChanged);
    for (UnitEdit* e : {binStartEdit, binWidthEdit, binCountEdit})
        connect(e, &UnitEdit::changed, this, &HistogramFilter::editsChanged);
    connect(startCb, QOverload<int>::of(&QComboBox::activated), this,
            &HistogramFilter::channelChanged);
    connect(stopCb, QOverload<int>::of(&QComboBox::activated), this,
            &HistogramFilter::channelChanged);
    connect(diffs, &QCheckBox::clicked, this, &HistogramFilter::setTDiff);
    connect(statReset, &QPushButton::clicked, this, &HistogramFilter::resetStatistics);
    connect(autoBtn, &QPushButton::clicked, this, &HistogramFilter::automateMeasurement);
    connect(ledReset, &QPushButton::clicked, this, [this] {
        markers = 0;
        updateMarkerLeds();
    });

    // From here on the order matters: fillChCb and editsChanged end in outputHistogram, which
    // writes to the controls and needs the timers' checkbox state, so they run only after the
    // whole panel exists. editsChanged also replaces the geometry of initHistogram by the values
    // of the edits.
    resetStatistics();
    initHistogram(&global);
    initHistogram(&startStop);
    fillChCb(0, nullptr);
    editsChanged();
    if (!live->isChecked()) outputHistogram();
    clearHistogram(&global);
    clearHistogram(&startStop);
    refresh->start(static_cast<int>(expEdit->getValue()));
    // Options come last so that they override the defaults just set and find every control they
    // change.
    for (auto it = options.constBegin(); it != options.constEnd(); ++it)
        processOption(it.key(), it.value());
}

// Applies one stored option; the key is already lower case, and an unknown key is ignored. Options
// that change the bins go through editsChanged so that the histograms follow the edits.
void HistogramFilter::processOption(const QString& key, const QString& value) {
    if (key == QLatin1String("decoding")) {
        const QString v = value.toLower();
        if (v == QLatin1String("int32")) {
            // The lock makes setDataEncoding ignore what the stream announces later, so the data
            // stays undecoded. The other choice, int56tdc, is only a start value: it applies while
            // no encoding is set, and the stream may still replace it.
            dataEncoding = 0;
            encodingLocked = true;
        } else if (v == QLatin1String("int56tdc") && dataEncoding == 0) {
            dataEncoding = 5;
        }
    } else if (key == QLatin1String("startstop")) {
        // A nonzero value selects absolute times, the opposite of the Diffs box. The member is set
        // directly because setChecked does not emit the clicked signal that setTDiff listens to.
        absolute = value.toInt() != 0;
        diffs->setChecked(!absolute);
    } else if (key == QLatin1String("channels") || key == QLatin1String("channels0")) {
        // The two keys differ in the number of the first channel. A value of 3 shows the texts 1,
        // 2, 3 in both cases, but they stand for channels 1 to 3 with "channels" and 0 to 2 with
        // "channels0".
        chCount = std::max(value.toInt(), 0);
        fillChCb(key == QLatin1String("channels") ? 1 : 0, nullptr);
    } else if (key == QLatin1String("channelsaddr")) {
        // Base 0 lets the text choose its base, so 0x10 and 16 are the same address. The address
        // options further down are read as hexadecimal, with or without the prefix.
        chCountAddr = value.toInt(nullptr, 0);
        updateChCount();
    } else if (key == QLatin1String("binstart")) {
        setClamped(binStartEdit, value.toLongLong(), INT_MIN, INT_MAX);
        editsChanged();
    } else if (key == QLatin1String("binwidth")) {
        setClamped(binWidthEdit, value.toLongLong(), 1, 1000000);
        editsChanged();
    } else if (key == QLatin1String("bincount")) {
        setClamped(binCountEdit, value.toLongLong(), 5, 10000);
        editsChanged();
    } else if (key == QLatin1String("showstatistics")) {
        statPanel->setVisible(value.toInt() != 0);
        editsChanged();
    } else if (key == QLatin1String("channelnames")) {
        // Entries are separated by colons, each either name=channel or a bare name that takes its
        // position as channel. "A=3:B" names channel 3 A and channel 1 B. The names reach only
        // channels 0 to chCount - 1, since fillChCb walks that range.
        QMap<int, QString> names;
        const QStringList parts = value.split(QLatin1Char(':'));
        for (int i = 0; i < parts.size(); ++i) {
            const QStringList kv = parts[i].split(QLatin1Char('='));
            if (kv.size() == 2)
                names[kv[1].toInt()] = kv[0];
            else
                names[i] = kv[0];
        }
        fillChCb(0, &names);
    } else if (key == QLatin1String("enchanaddr")) {
        enableAddr = value.toInt(nullptr, 16);
    } else if (key == QLatin1String("startenaddr")) {
        startEnAddr = value.toInt(nullptr, 16);
    } else if (key == QLatin1String("gpiotoggle")) {
        gpioAddr = value.toInt(nullptr, 16);
    }
}

// Rebuilds both lists; the item data holds the channel number, while the text is a running number
// or a name. With names given, a channel without one is left out. Filling a combo box does not
// emit activated, so channelChanged is called explicitly at the end to bring startCh and stopCh
// into line.
void HistogramFilter::fillChCb(int first, const QMap<int, QString>* names) {
    startCb->clear();
    stopCb->clear();
    startCb->addItem(tr("Global"), -1);
    for (int i = 1; i <= chCount; ++i) {
        const int v = first + i - 1;
        QString text = QString::number(i);
        if (names) {
            text = names->value(v);
            if (text.isEmpty()) continue;
        }
        startCb->addItem(text, v);
        stopCb->addItem(text, v);
    }
    channelChanged();
}

// Asks for the parameter that holds the channel count. The values are read right after the emit,
// so the answer must have been written into the list by then; an empty list leaves the count
// alone.
void HistogramFilter::updateChCount() {
    if (chCountAddr <= 0) return;
    DataList values;
    QString text;
    emit requestParamSnapshot(QStringList{QStringLiteral("x:%1").arg(chCountAddr)}, values, text,
                              QString());
    if (values.isEmpty()) return;
    const int v = values.first();
    // The count is a multiple of 8 and at least 8, derived from the logarithm of the value. Values
    // below -1 give the count directly instead: -12 means 12 channels.
    int n = std::max(8 * (algoLogb(static_cast<unsigned>(v)) + 1), 8);
    if (v < -1) n = -v;
    // The lists are rebuilt only on a real change, because that resets the user's selection and
    // clears both histograms; this method runs every 2.5 seconds.
    if (n != chCount) {
        chCount = n;
        fillChCb(0, nullptr);
    }
}

// Describes the input only. It is kept to choose the decoder and is not passed on, as
// outputHistogram announces the encoding of the bins itself.
void HistogramFilter::setDataEncoding(GPlugin::DataEncoding encoding) {
    if (!encodingLocked) dataEncoding = encoding;
}

void HistogramFilter::setDataPhysVal(int phys) {
    physVal = phys;
}

void HistogramFilter::setDataUnitVal(int unit) {
    unitVal = unit;
}

// Only the low byte selects the format. These four values mean time tags; with any other, data
// passes through unchanged and outputHistogram sends nothing.
bool HistogramFilter::decoding() const {
    const int e = dataEncoding & 0xFF;
    return e == 5 || e == 7 || e == 9 || e == 10;
}

void HistogramFilter::setData(const int* data, int count, int index) {
    const int e = dataEncoding & 0xFF;
    if (!decoding()) {
        GPlugin::setData(data, count, index);
        return;
    }
    // This encoding consists of records of whole bytes instead of words, so the block continues by
    // the byte route with its length converted.
    if (e == 10) {
        setDataOdd(data, count * 4, index);
        return;
    }
    // Each word yields one event at most: pieces of a ring's size lose none.
    const auto* words = reinterpret_cast<const uint32_t*>(data);
    for (int k = 0; k < count; k += TDC56_RING_SIZE) {
        const int n = std::min(TDC56_RING_SIZE, count - k);
        if (e == 5)
            tdc56Decode(decoder, words + k, n);
        else if (e == 7)
            tdc56Decode60(decoder, words + k, n, 0xFFFF);
        else
            tdc56Decode52(decoder, words + k, n, 0xFFFF);
        drain();
    }
}

void HistogramFilter::setDataOdd(const int* data, int bytes, int index) {
    if ((dataEncoding & 0xFF) != 10) {
        GPlugin::setDataOdd(data, bytes, index);
        return;
    }
    // Records of 3 to 8 bytes give one event at most; a piece ends on a record
    // boundary, since the decoder drops a record cut by the end of a call.
    const auto* p = reinterpret_cast<const uint8_t*>(data);
    int off = 0;
    while (off < bytes) {
        // The two low bits of a record's first byte give its length: 0, 1 and 2 mean 3, 4 and 5
        // bytes, and 3 means 8. The walk stops after as many records as the ring holds, so the
        // decoder cannot produce more events than drain collects.
        int end = off, records = 0;
        while (end < bytes && records < TDC56_RING_SIZE) {
            const int kind = p[end] & 3;
            end += kind == 3 ? 8 : kind + 3;
            ++records;
        }
        // The last record may reach beyond the block; the cut keeps the decoder inside the data
        // and ends the outer loop.
        end = std::min(end, bytes);
        tdc56Decode60b(decoder, p + off, -(end - off), 0xFFFF);
        drain();
        off = end;
    }
}

// Runs after every decoder call, so the ring is emptied before the next piece is decoded into it.
void HistogramFilter::drain() {
    const int n = tdc56Pop(decoder, popped.data());
    processEvents(popped.data(), n);
}

namespace {

// One histogram's binning with its fields in locals, so the compiler keeps them
// in registers instead of reloading them after every counter it raises.
struct Binner {
    // Copies the counters and takes a raw pointer to the bins. While a Binner lives, its histogram
    // must not be resized or cleared, and the counters in the histogram itself are out of date.
    explicit Binner(HistogramFilter::Histogram* h)
        : h(h),
          start(h->start),
          width(h->width),
          span(h->span),
          inverse(h->inverse),
          bins(h->bins.data()),
          before(h->before),
          after(h->after),
          inside(h->inside) {}
    // Writes the counters back. The bins need no such step, as they are raised in place.
    ~Binner() {
        h->before = before;
        h->after = after;
        h->inside = inside;
    }
    void add(int64_t value) {
        const int64_t d = value - start;
        if (d < 0) {
            if (d > -width) {
                ++bins[0];
                ++inside;
            } else {
                ++before;
            }
        } else if (d >= span) {
            ++after;
        } else {
            // The same one-step correction as in addToHistogram, with comparisons used as 0 or 1
            // instead of branches. At most one of the two lines changes q: when the first lowers
            // it, the old q times the width was above d, so the second adds nothing.
            int64_t q = static_cast<int64_t>(static_cast<double>(d) * inverse);
            q -= q * width > d;
            q += (q + 1) * width <= d;
            ++bins[q];
            ++inside;
        }
    }
    HistogramFilter::Histogram* h;
    const int64_t start, width, span;
    const double inverse;
    int32_t* bins;
    int32_t before, after, inside;
};

}  // namespace

// Feeds two histograms at once: the global one takes every event on a channel below 100, the other
// only pairs of the chosen start and stop channels. The settings are read once at the top and hold
// for the whole piece. Statistics are fed by the global branch alone.
void HistogramFilter::processEvents(const PpTimest* events, int n) {
    const int stop = stopCh, start = startCh;
    const bool abs = absolute;
    const int64_t low = windowLow, high = windowHigh;
    bool markerSeen = false;
    // The samples of this piece, shifted by its first one, merge into the
    // running Welford sums once at the end: no division per event.
    int64_t shift = 0, count = 0;
    double s1 = 0.0, s2 = 0.0;
    auto sample = [&](int64_t v) {
        // The window is the value range of the bins, set by editsChanged. Subtracting the first
        // accepted value keeps the squares small; large time stamps would otherwise lose the
        // digits that carry the spread.
        if (v < low || v > high) return;
        if (count == 0) shift = v;
        const double x = static_cast<double>(v - shift);
        ++count;
        s1 += x;
        s2 += x * x;
    };
    {
        Binner g(&global), ss(&startStop);
        int64_t gRef = global.ref, ssRef = startStop.ref;
        bool gHas = global.hasRef, ssHas = startStop.hasRef;
        for (int i = 0; i < n; ++i) {
            const int64_t t = events[i].time;
            const int c = events[i].channel;
            // The stop test comes before the start test, so when both are the same channel an
            // event closes one interval and opens the next. Clearing ssHas means only the first
            // stop after a start counts, and a repeated start replaces the earlier one: start at
            // 100, start at 150, stop at 175 and stop at 190 give the single difference 25.
            if (c == stop) {
                if (abs)
                    ss.add(t);
                else if (ssHas)
                    ss.add(t - ssRef);
                ssHas = false;
            }
            if (c == start) {
                ssRef = t;
                ssHas = true;
            }
            if (c < 100) {
                if (abs) {
                    g.add(t);
                    sample(t);
                } else if (gHas) {
                    g.add(t - gRef);
                    sample(t - gRef);
                }
                // The reference is kept up to date in absolute mode too, so a switch to
                // differences finds the previous event ready.
                gRef = t;
                gHas = true;
            } else if (c != 104) {
                // Channels from 100 map to bit 0 upwards and channels from 200 to bit 4 upwards:
                // 102 sets bit 2 and 201 sets bit 5. Bits accumulate in markers until the LED
                // reset button clears them.
                const int bit = c < 200 ? c - 100 : c - 196;
                if (bit < 32) markers |= 1 << bit;
                markerSeen = true;
            }
        }
        // References are written back directly, whereas the counters return when g and ss leave
        // this block; nothing may read the counters before its end.
        global.ref = gRef;
        global.hasRef = gHas;
        startStop.ref = ssRef;
        startStop.hasRef = ssHas;
    }
    if (count > 0) {
        // Chan's merge of two sets of Welford sums.
        const double nb = static_cast<double>(count);
        // Example: earlier samples 5 and 7 have count 2, mean 6 and M2 2. A piece with 10 and 14
        // gives shift 10, s1 = 4, s2 = 16, so its mean is 12 and its M2 is 8. With delta 6 the
        // merged mean is 6 + 6 * 2 / 4 = 9 and M2 is 2 + 8 + 36 * 2 * 2 / 4 = 46. The old count na
        // has to be read before statCount grows.
        const double meanB = static_cast<double>(shift) + s1 / nb;
        const double m2b = std::max(s2 - s1 * s1 / nb, 0.0);
        const double na = static_cast<double>(statCount);
        const double delta = meanB - statMean;
        statCount += count;
        const double total = static_cast<double>(statCount);
        statMean += delta * nb / total;
        statM2 += m2b + delta * delta * na * nb / total;
    }
    if (markerSeen) updateMarkerLeds();
}

void HistogramFilter::updateTick() {
    if (live && live->isChecked()) outputHistogram();
}

// Ends one integration period. Without Live this is the moment the finished histogram goes out, so
// the output must come before the clearing. The statistics are not touched and run on over many
// periods.
void HistogramFilter::refreshTimeout() {
    if (live && !live->isChecked()) outputHistogram();
    clearHistogram(&global);
    clearHistogram(&startStop);
}

void HistogramFilter::refreshHistogram() {
    refreshTimeout();
}

// Ends the current period at once and restarts the timer, so the new integration time counts from
// now.
void HistogramFilter::refreshChanged() {
    refreshTimeout();
    if (refresh) refresh->start(static_cast<int>(std::max<long long>(expEdit->getValue(), 10)));
}

// Item data -1 for Global makes startCh negative, which outputHistogram takes as the sign to show
// the global histogram. An empty stop list gives -2, distinct from that value.
void HistogramFilter::channelChanged() {
    if (!startCb) return;
    startCh = startCb->currentIndex() >= 0 ? startCb->currentData().toInt() : -1;
    stopCh = stopCb->currentIndex() >= 0 ? stopCb->currentData().toInt() : -2;
    if (!live->isChecked()) outputHistogram();
    clearHistogram(&global);
    clearHistogram(&startStop);
}

// Takes the edits over into both histograms. As resizing empties the bins, the output that follows
// without Live sends zeros, which gives the receiver the new axis immediately.
void HistogramFilter::editsChanged() {
    if (!binStartEdit) return;
    const int start = static_cast<int>(binStartEdit->getValue());
    const int width = static_cast<int>(std::max<long long>(binWidthEdit->getValue(), 1));
    const int count = static_cast<int>(std::max<long long>(binCountEdit->getValue(), 1));
    resizeHistogram(&global, width, start, count);
    resizeHistogram(&startStop, width, start, count);
    windowLow = start;
    // Computed in 64 bits: 10000 bins of width 1000000 alone exceed the int range.
    windowHigh = start + static_cast<int64_t>(count) * width;
    if (!live->isChecked()) outputHistogram();
    clearHistogram(&global);
    clearHistogram(&startStop);
}

void HistogramFilter::setTDiff() {
    absolute = !diffs->isChecked();
}

void HistogramFilter::outputHistogram() {
    // Before create() the counters and combo boxes do not exist, and undecoded data has no
    // histogram to show.
    if (!decoding() || !created) return;
    stopCb->setEnabled(startCh >= 0);
    const Histogram& h = startCh >= 0 ? startStop : global;
    // A scale of 0 or below has no tick duration: the bins go out without new X metadata.
    if (physVal > 0) {
        // Duration of one time unit of the input. The low byte of the unit counts powers of 1000
        // from 128, and the scale divides: 127 with a scale of 4 gives 0.001 / 4 = 0.00025.
        const double tick = std::pow(1000.0, (unitVal & 0xFF) - 128) / physVal;
        int unit = 0, span = 0, centre = 0;
        algoTimeAxis(h.start * tick, h.width * tick, h.count, &unit, &span, &centre);
        GPlugin::setDataEncoding(GPlugin::Int32);
        GPlugin::setDataUnitX(unit);
        GPlugin::setDataOrder(GPlugin::Cyclic);
        GPlugin::setDataRangeX(h.count);
        GPlugin::setDataOffsetX(centre);
        GPlugin::setDataPhysX(span);
    } else {
        GPlugin::setDataEncoding(GPlugin::Int32);
        GPlugin::setDataOrder(GPlugin::Cyclic);
    }
    // The bins are plain counts, so their value axis has offset 0 and scale 1. Without the
    // qualification, these calls would overwrite physVal and unitVal, which hold the scale of the
    // input and are needed for the next tick.
    GPlugin::setDataOffsetVal(0);
    GPlugin::setDataPhysVal(1);
    GPlugin::setDataPhysValNumerator(1);
    GPlugin::setDataUnitVal(128);
    sendBins(this, h.bins);
    counters[0]->setText(QString::number(h.inside));
    counters[1]->setText(QString::number(h.before));
    counters[2]->setText(QString::number(h.after));
    showStatistics();
}

void HistogramFilter::showStatistics() {
    if (statCount <= 0 || physVal <= 0) return;
    const double tick = std::pow(1000.0, (unitVal & 0xFF) - 128) / physVal;
    const double variance = std::max(statM2 / static_cast<double>(statCount), 0.0);
    const double sd = std::sqrt(variance);
    stats[0]->setText(formatValue(static_cast<double>(statCount), 128, 0, ' ', 4, 'g'));
    stats[1]->setText(formatValue(statMean * tick, 0x480, 0, ' ', 4, 'g'));
    stats[2]->setText(formatValue(sd * tick, 0x480, 0, ' ', 4, 'g'));
    stats[3]->setText(formatValue(sd * tick / SQRT2, 0x480, 0, ' ', 4, 'g'));
    // The same quantity as the fourth field in another format, kept as text for measureCombo to
    // broadcast.
    rmsd = formatValue(sd * tick / SQRT2, 0x480, 0, ' ', 1, 'f');
}

// Starts the running sums afresh and leaves the histograms alone. The dash remains in rmsd until
// the next output with samples, so a measurement without events reports the dash and not an old
// value.
void HistogramFilter::resetStatistics() {
    statCount = 0;
    statMean = statM2 = 0.0;
    for (QLineEdit* f : stats)
        if (f) f->clear();
    rmsd = QStringLiteral("-");
}

// Walks through all channel pairs, driven by two timers. For each pair the channels are switched
// at once, the statistics are reset after 1 second and the result is read after 3, so samples from
// around the switch are dropped and about two seconds count.
void HistogramFilter::automateMeasurement() {
    // A pair needs two channels; a press during a run would start a second one beside it.
    if (measuring || chCount < 2) return;
    measuring = true;
    pairFirst = 0;
    pairSecond = 1;
    setEnabledChannels();
    measureLed->setRed(true);
    resetShot->start(1000);
    measureShot->start(3000);
}

// Sends the result before moving on, since setNextCombo changes the pair that the name is made
// from. Names count from 1: the pair 0 and 1 is sent as RMSD-1-2.
void HistogramFilter::measureCombo() {
    emit broadcastData(QStringLiteral("RMSD-%1-%2").arg(pairFirst + 1).arg(pairSecond + 1), rmsd);
    setNextCombo();
}

// Raises the second channel until it wraps, then the first. Three channels give 0-1, 0-2 and 1-2;
// the next step sets pairFirst to 2, which has no partner left, and the run ends.
void HistogramFilter::setNextCombo() {
    const int n = std::max(chCount, 1);
    const int c = (pairSecond + 1) % n;
    if (c != 0) {
        pairSecond = c;
    } else {
        ++pairFirst;
        pairSecond = pairFirst + 1;
    }
    if (pairFirst >= chCount - 1) {
        // Releasing the flag allows a new run from the button.
        measuring = false;
        resetShot->stop();
        measureShot->stop();
        measureText->setText(tr("Idle"));
        measureLed->setGreen(true);
        return;
    }
    setEnabledChannels();
    resetShot->start(1000);
    measureShot->start(3000);
}

// Bit 0 of the mask goes to an address of its own and the others are shifted down by one. Channels
// 0 and 2 give mask 5, sent as 2 and 1; channels 1 and 2 give mask 6, sent as 3 and 0.
void HistogramFilter::setEnabledChannels() {
    enMask = (1 << pairFirst) | (1 << pairSecond);
    // Pairs that include channel 0 are measured with absolute times, the others with differences.
    // The member follows by hand, because setChecked does not emit clicked.
    diffs->setChecked(pairFirst != 0);
    absolute = !diffs->isChecked();
    sendSet(enableAddr, enMask >> 1);
    sendSet(startEnAddr, enMask & 1);
    measureText->setText(tr("Measure %1 %2").arg(pairFirst + 1).arg(pairSecond + 1));
}

void HistogramFilter::updateMarkerLeds() {
    for (int k = 0; k < 8; ++k)
        if (leds[k]) leds[k]->setGreen((markers >> k & 1) != 0);
}

// Sends the state of all four boxes as one value, whichever was clicked; boxes 0 and 2 checked
// give 5.
void HistogramFilter::toggleGpios() {
    int value = 0;
    for (int k = 0; k < 4; ++k)
        if (gpios[k]->isChecked()) value |= 1 << k;
    sendSet(gpioAddr, value);
}

void HistogramFilter::sendSet(int address, int value) {
    // The default address -1 stands for a parameter the panel does not name.
    if (address <= 0) return;
    // The address is word 2 and the value word 5 of the telegram. The array ends with this call.
    int32_t tel[6] = {20, 0, address, 0, 0, value};
    emit sendGenericTelegram(tel);
}

// ---------------------------------------------------------- GenericHistFilter

void GenericHistFilter::initHistogram(Histogram* h) {
    resizeHistogram(h, 1, 0, 1000);
}

// As in HistogramFilter, the minimum of 1 protects the division by the width and guarantees at
// least one bin.
void GenericHistFilter::resizeHistogram(Histogram* h, int width, int start, int count) {
    h->width = std::max(width, 1);
    h->start = start;
    h->count = std::max(count, 1);
    h->bins.assign(static_cast<size_t>(h->count), 0);
    clearHistogram(h);
}

void GenericHistFilter::clearHistogram(Histogram* h) {
    h->before = h->after = h->inside = 0;
    std::fill(h->bins.begin(), h->bins.end(), 0);
}

void GenericHistFilter::deleteHistogram(Histogram* h) {
    h->bins.clear();
    h->bins.shrink_to_fit();
    h->width = h->start = h->count = 0;
}

// Here the start counts in bins, not in values: with width 125 and start 2, the value 250 goes to
// bin 0 and 249 to the count before. outputMeta computes its axis by the same rule, so the two
// have to change together.
void GenericHistFilter::addToHistogram(Histogram* h, int64_t value) {
    // 64-bit, so neither a large start nor a 48-bit sample wraps into a bin.
    const int64_t q = value / h->width - h->start;
    if (q < 0)
        ++h->before;
    else if (q < h->count) {
        ++h->bins[static_cast<size_t>(q)];
        ++h->inside;
    } else {
        ++h->after;
    }
}

// Builds the whole panel at once, unlike HistogramFilter, so setOption can act on the controls
// directly.
GenericHistFilter::GenericHistFilter(QWidget* parent, QString name)
    : GPlugin(parent, std::move(name), &histfilter::genHistFilterType) {
    frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    auto* grid = new QGridLayout(frame);
    qth_setLayoutParams(grid, prefMargin(), prefSpacing());
    grid->setHorizontalSpacing(controlSpacing());
    binStartEdit = makeEdit(frame, QString(), 'X', INT_MIN, INT_MAX, 0, QString::number(INT_MIN));
    binWidthEdit = makeEdit(frame, QString(), 'X', 1, 1000000, 125, QStringLiteral("1000000"));
    binCountEdit = makeEdit(frame, QString(), 'X', 5, 10000, 1000, QStringLiteral("10000"));
    expEdit = makeEdit(frame, QStringLiteral("s"), 'm', 10, 1000000, 1000, WIDEST_TIME);
    auto* refreshBtn = new QPushButton(tr("Refresh"), frame);
    sync = new QCheckBox(frame);
    sync->setChecked(true);
    for (auto& c : counters) c = makeCounter(frame);
    grid->addWidget(rightLabel(tr("Bin Start:"), frame), 0, 0);
    grid->addWidget(binStartEdit, 0, 1);
    grid->addWidget(rightLabel(tr("Exp. Time:"), frame), 0, 2);
    grid->addWidget(expEdit, 0, 3);
    grid->addWidget(rightLabel(tr("Total Hits:"), frame), 0, 4);
    grid->addWidget(counters[0], 0, 5);
    grid->addWidget(rightLabel(tr("Bin Width:"), frame), 1, 0);
    grid->addWidget(binWidthEdit, 1, 1);
    grid->addWidget(refreshBtn, 1, 3);
    grid->addWidget(rightLabel(tr("Too Small:"), frame), 1, 4);
    grid->addWidget(counters[1], 1, 5);
    grid->addWidget(rightLabel(tr("Bin Count:"), frame), 2, 0);
    grid->addWidget(binCountEdit, 2, 1);
    grid->addWidget(rightLabel(tr("View:"), frame), 2, 2);
    grid->addWidget(sync, 2, 3);
    grid->addWidget(rightLabel(tr("Too Big:"), frame), 2, 4);
    grid->addWidget(counters[2], 2, 5);
    for (int c : {1, 3, 5}) grid->setColumnStretch(c, 100);
    sync->setText(tr("Sync"));

    for (UnitEdit* e : {binStartEdit, binWidthEdit, binCountEdit})
        connect(e, &UnitEdit::changed, this, &GenericHistFilter::editsChanged);
    connect(expEdit, &UnitEdit::changed, this, &GenericHistFilter::refreshChanged);
    connect(refreshBtn, &QPushButton::clicked, this, &GenericHistFilter::refreshHistogram);

    tick = new QTimer(this);
    connect(tick, &QTimer::timeout, this, &GenericHistFilter::updateTick);
    tick->start(TICK_MS);
    refresh = new QTimer(this);
    connect(refresh, &QTimer::timeout, this, &GenericHistFilter::refreshTimeout);
    initHistogram(&hist);
    // Replaces the geometry from initHistogram with the defaults of the edits, a width of 125
    // among them. It already calls outputHistogram, so the counters have to exist by now.
    editsChanged();
    if (sync->isChecked()) outputHistogram();
    clearHistogram(&hist);
    refresh->start(static_cast<int>(expEdit->getValue()));
    outputMeta();
}

GenericHistFilter::~GenericHistFilter() {
    deleteHistogram(&hist);
    delete frame;
}

QWidget* GenericHistFilter::getWidget() {
    return frame;
}

void GenericHistFilter::setOption(QString key, QString value) {
    key = key.toLower();
    if (key == QLatin1String("decoding")) {
        if (value.toLower() == QLatin1String("int32")) {
            dataEncoding = 0;
            encodingLocked = true;
        }
    } else if (key == QLatin1String("binstart")) {
        setClamped(binStartEdit, value.toLongLong(), INT_MIN, INT_MAX);
        editsChanged();
    } else if (key == QLatin1String("binwidth")) {
        setClamped(binWidthEdit, value.toLongLong(), 1, 1000000);
        editsChanged();
    } else if (key == QLatin1String("bincount")) {
        setClamped(binCountEdit, value.toLongLong(), 5, 10000);
        editsChanged();
    } else if (key == QLatin1String("exposure")) {
        // Follows the same steps as refreshChanged: send if in Sync, clear, then restart the
        // period with the new time.
        setClamped(expEdit, value.toLongLong(), 10, 1000000);
        if (sync->isChecked()) outputHistogram();
        clearHistogram(&hist);
        refresh->start(static_cast<int>(expEdit->getValue()));
    }
}

// These five do nothing on purpose: they describe the X axis of the input, whereas the output has
// the axis of the bins, announced by outputMeta.
void GenericHistFilter::setDataOrder(GPlugin::DataOrder) {}
void GenericHistFilter::setDataRangeX(int) {}
void GenericHistFilter::setDataOffsetX(int) {}
void GenericHistFilter::setDataPhysX(int) {}
void GenericHistFilter::setDataUnitX(int) {}

// An encoding fixed by the decoding option still wins for the binning, while the base class is
// told the announced one in either case.
void GenericHistFilter::setDataEncoding(GPlugin::DataEncoding encoding) {
    if (!encodingLocked) dataEncoding = encoding;
    GPlugin::setDataEncoding(encoding);
}

void GenericHistFilter::setDataOffsetVal(int offset) {
    offsetVal = offset;
    outputMeta();
}

void GenericHistFilter::setDataPhysVal(int phys) {
    physVal = phys;
    outputMeta();
}

// The unit and the scale of the samples determine the X axis of the histogram, so a change is
// announced right away.
void GenericHistFilter::setDataUnitVal(int unit) {
    unitVal = unit;
    outputMeta();
}

void GenericHistFilter::setData(const int* data, int count, int index) {
    const int e = dataEncoding & 0xFF;
    if (e == 0) {
        for (int i = 0; i < count; ++i) addToHistogram(&hist, data[i]);
    } else if (e == 6) {
        // Each 48-bit sample takes two words with 24 bits in each, the low half first. The loop
        // bound keeps the read of the second word inside the block.
        for (int i = 0; i + 1 < count; i += 2) {
            const int64_t raw = (static_cast<int64_t>(data[i + 1] & 0xFFFFFF) << 24) |
                                static_cast<int64_t>(data[i] & 0xFFFFFF);
            // Extends the sign from bit 47: flipping that bit and subtracting its weight turns
            // 0xFFFFFFFFFFFF into -1 and leaves 5 as 5.
            const int64_t v = (raw ^ (int64_t(1) << 47)) - (int64_t(1) << 47);
            addToHistogram(&hist, v);
        }
    } else {
        GPlugin::setData(data, count, index);
    }
}

// Sends bins and counters only. The axis goes out separately through outputMeta, which must follow
// each change of the geometry.
void GenericHistFilter::outputHistogram() {
    sendBins(this, hist.bins);
    counters[0]->setText(QString::number(hist.inside));
    counters[1]->setText(QString::number(hist.before));
    counters[2]->setText(QString::number(hist.after));
}

void GenericHistFilter::outputMeta() {
    GPlugin::setDataOrder(GPlugin::Cyclic);
    // A scale of 0 or below gives no width of a bin: no new X axis then.
    if (physVal > 0) {
        // Example with scale 1, width 125, start 2 and 10 bins: the span is 1250 and the centre
        // 250 + 625 = 875, the middle of the values 250 to 1500.
        const double b = static_cast<double>(hist.width) / physVal;
        double span = b * hist.count;
        double centre = b * hist.start + span / 2;
        int unit = unitVal;
        // Rescaling may change both the span and the unit. The centre is multiplied by the
        // returned factor so that it stays in the same unit as the span.
        const long double f = algoRescaleUnit(&span, &unit, false);
        centre = static_cast<double>(centre * f);
        GPlugin::setDataRangeX(hist.count);
        GPlugin::setDataOffsetX(algoNearest(centre));
        GPlugin::setDataPhysX(algoNearest(span));
        GPlugin::setDataUnitX(unit);
    }
    GPlugin::setDataOffsetVal(0);
    GPlugin::setDataPhysVal(1);
    GPlugin::setDataPhysValNumerator(1);
    GPlugin::setDataUnitVal(128);
    GPlugin::setDataEncoding(GPlugin::Int32);
}

// Without Sync the histogram is shown while it grows; with Sync only refreshTimeout sends it, once
// per exposure.
void GenericHistFilter::updateTick() {
    if (!sync->isChecked()) outputHistogram();
}

void GenericHistFilter::refreshTimeout() {
    if (sync->isChecked()) outputHistogram();
    clearHistogram(&hist);
}

void GenericHistFilter::refreshHistogram() {
    refreshTimeout();
}

// The lower limit of 10 keeps the timer from firing without pause if the edit ever returned less.
void GenericHistFilter::refreshChanged() {
    refreshTimeout();
    refresh->start(static_cast<int>(std::max<long long>(expEdit->getValue(), 10)));
}

// The resized histogram is empty, so in Sync mode zeros go out first; outputMeta then announces
// the axis that belongs to the new geometry.
void GenericHistFilter::editsChanged() {
    if (!binCountEdit) return;
    resizeHistogram(&hist, static_cast<int>(binWidthEdit->getValue()),
                    static_cast<int>(binStartEdit->getValue()),
                    static_cast<int>(binCountEdit->getValue()));
    if (sync->isChecked()) outputHistogram();
    clearHistogram(&hist);
    outputMeta();
}
