// The counter displays and their bar graphs.
#include "display/filters/wendoraw.h"

#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "base/algo.h"
#include "util/evaluator.h"
#include "util/qthelpers.h"

namespace {

GPlugin* wendorawFactory(QWidget* parent, QString name) {
    return new WendorawPlugin(parent, std::move(name), true);
}
GPlugin* counterFactory(QWidget* parent, QString name) {
    // Starts a counter display with its bars visible, a bar maximum of 65535, the flag off and 33
    // channels, which is the upper limit of the constructor's clamp.
    return new CounterPlugin(parent, std::move(name), true, 65535, false, 33);
}

// Indexed by the bar number within one Bargraph. The four entries match the limit in setValue, so
// raising that limit means adding colours here.
const QColor BAR_COLORS[4] = {QColor(173, 216, 230), QColor(255, 100, 100), QColor(200, 130, 160),
                              QColor(150, 160, 140)};

// Converts to int by dropping the fraction, but saturates where a plain cast would be undefined.
// The first test is negated so that NaN, which fails every comparison, lands there too and becomes
// 0. The bounds lie just outside the int range because -2147483648.5 still truncates to a valid
// INT32_MIN.
int truncated(double v) {
    if (!(v > -2147483649.0)) return v != v ? 0 : INT32_MIN;
    if (v >= 2147483648.0) return INT32_MAX;
    return static_cast<int>(v);
}

}  // namespace

// WENDO first: the order of registration is the order of the wizard's list.
namespace wendoraw {
const GPlugin::PluginDescriptor wendorawType(
    QStringLiteral("WENDO Counter Display"),
    QStringLiteral("Specific Display for WENDO raw counters."), 0x1, wendorawFactory);
const GPlugin::PluginDescriptor counterType(
    QStringLiteral("Counter Display"),
    QStringLiteral("Displays a histogram over a one dimensional abscissa."), 0x1001,
    counterFactory);
}  // namespace wendoraw

// ------------------------------------------------------------------- Bargraph

Bargraph::Bargraph(QWidget* parent) : QWidget(parent), timer(new QTimer(this)) {
    // Together with updateDelayed this merges a burst of new values into one repaint.
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, QOverload<>::of(&QWidget::update));
    qth_setWidgetColor(this, QColor(255, 255, 224), false);
    setMinimumHeight(100);
}

// Indices above 3 are ignored. The used count only grows here: once bar 1 has been set, barLayout
// keeps laying out two bars even if its value returns to 0.
void Bargraph::setValue(unsigned i, int v) {
    if (i > 3) return;
    values[i] = v;
    updateDelayed();
    used = std::max(used, static_cast<int>(i) + 1);
}

// A running timer is left alone. Restarting it on each call would push the repaint back for as
// long as values arrive faster than every 50 ms.
void Bargraph::updateDelayed() {
    if (!timer->isActive()) timer->start(50);
}

// Shortens large numbers by rounding to the nearest thousand or million: 12345 gives "12k" and
// 9999999 gives "10000k". The sum is unsigned because adding 500000 to a value near INT32_MAX
// would overflow an int. Negative values pass both tests and are printed in full.
QString Bargraph::label(int value) {
    const unsigned v = static_cast<unsigned>(value);
    if (value > 9999999) return QString::number((v + 500000) / 1000000) + QLatin1Char('M');
    if (value > 9999) return QString::number((v + 500) / 1000) + QLatin1Char('k');
    return QString::number(value);
}

// Scales the value to the widget height less 15 pixels, which leaves headroom for a number above a
// full bar. At height 100 a full bar is 85 pixels. Values beyond the maximum are cut to a full
// bar, negative ones to none. Zero over a zero maximum is NaN, which clamp would let through, so
// it is turned into a full bar first.
int Bargraph::barHeight(int i, int height) const {
    const int s = height - 1 - 14;
    double f = static_cast<double>(values[i]) / maximum;
    if (std::isnan(f)) f = 1;
    f = std::clamp(f, 0.0, 1.0);
    return algoNearest(f * s);
}

// The samples are the wide cases of label(): "10000k", "2147M" and "-9999".
QSize Bargraph::sizeHint() const {
    const QFontMetrics fm(font());
    int widest = 0;
    for (int v : {9999999, INT32_MAX, -9999})
        widest = std::max(widest, fm.horizontalAdvance(label(v)));
    return QSize(widest + 2, 100);
}

QSize Bargraph::minimumSizeHint() const {
    return QSize(QFontMetrics(font()).horizontalAdvance(label(9999)) + 2, 100);
}

// Works out the geometry for paintEvent without drawing anything: one entry per used bar, with its
// rectangle, its text and, if a free place is found, where the number goes. A number without a
// place is left out rather than drawn over something else.
std::vector<Bargraph::BarLabel> Bargraph::barLayout(const QFontMetrics& fm) const {
    const int w = width(), h = height();
    // The bars take five sixths of the width, centred. At width 60, b is 50 and the bars run from
    // x 5 to 54, both inclusive.
    const int b = static_cast<int>(w / 1.2);
    const int x0 = (w - b) / 2;
    const int x1 = x0 + b - 1;
    const int t = QFontInfo(font()).pixelSize() * 3 / 2;
    std::vector<BarLabel> out(static_cast<size_t>(used));
    std::vector<int> heights(static_cast<size_t>(used));
    for (int i = 0; i < used; ++i) {
        heights[i] = barHeight(i, h);
        // QRect corners are inclusive, hence h - 1 at the bottom. A bar of height 0 gets its top
        // below its bottom, an empty rectangle.
        out[i].bar = QRect(QPoint(x0, h - heights[i]), QPoint(x1, h - 1));
        out[i].text = label(values[i]);
    }
    // The bars share one span, so a later bar at least as tall hides an
    // earlier one. What is left of their outlines once all are drawn: the top
    // edge of each bar still seen, and both sides from the tallest top down.
    std::vector<bool> seen(static_cast<size_t>(used), true);
    std::vector<QRect> outline;
    int tallest = 0;
    for (int i = 0; i < used; ++i) {
        // Equal heights count as hidden, since the later bar is painted on top. Heights 30, 50, 20
        // leave bars 1 and 2 seen and bar 0 hidden.
        for (int j = i + 1; j < used; ++j)
            if (heights[j] >= heights[i]) seen[i] = false;
        tallest = std::max(tallest, heights[i]);
        // One pixel wider than the bar, because drawRect with a thin pen puts the right edge one
        // pixel outside the rectangle. The right side at x1 + 1 below follows from the same rule.
        if (seen[i] && heights[i] > 0) outline.emplace_back(x0, h - heights[i], b + 1, 1);
    }
    if (tallest > 0) {
        outline.emplace_back(x0, h - tallest, 1, tallest);
        outline.emplace_back(x1 + 1, h - tallest, 1, tallest);
    }
    for (int i = 0; i < used; ++i) {
        BarLabel& bl = out[i];
        if (!seen[i]) continue;  // nothing of its bar to stand by
        // Centred on the bar, as wide as the number and never narrower than the bar.
        const int textWidth = fm.horizontalAdvance(bl.text);
        // With the bar from 5 to 54, a number 54 pixels wide gets the span 3 to 56, while one 30
        // pixels wide keeps the bar's own span.
        const int left = std::min(x0, (x0 + x1 + 1 - textWidth) / 2);
        const int right = std::max(x1, left + textWidth - 1);
        // A number stays at its own bar's top: bar 0's just above it, the
        // others' just inside, each on the other side when its own has no room.
        const int top = h - heights[i];
        const int above = top - t, inside = top;
        const int places[2] = {i == 0 ? above : inside, i == 0 ? inside : above};
        for (int y : places) {
            const QRect r(QPoint(left, y), QPoint(right, y + t - 1));
            // Rejects a place that leaves the widget. With height 100 and t at 18, a full bar 0
            // has its top at 15, so "above" would start at -3 and the inside place is tried next.
            if (!rect().contains(r)) continue;
            // The number as drawn centred in r: its advance wide, a line high.
            const QRect ink(r.left() + (r.width() - textWidth) / 2,
                            r.top() + (r.height() - fm.height()) / 2, textWidth, fm.height());
            // Tests the drawn text and not r, because an inside place starts on the bar's own top
            // edge and r would always cross that line.
            const bool crossed =
                std::any_of(outline.begin(), outline.end(),
                            [&](const QRect& line) { return line.intersects(ink); });
            // Only earlier bars have been placed by now, so lower indices get first choice. Those
            // without a place are skipped, as their rectangle was never set here.
            const bool touches = std::any_of(out.begin(), out.begin() + i, [&](const BarLabel& o) {
                return o.shown && o.rect.intersects(r);
            });
            if (crossed || touches) continue;
            bl.rect = r;
            bl.shown = true;
            break;
        }
    }
    return out;
}

void Bargraph::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Computed afresh on each paint from the painter's own font metrics, so the layout follows the
    // current size and font.
    const std::vector<BarLabel> bars = barLayout(p.fontMetrics());
    // All bars first: a later bar covers the span of the earlier ones, and
    // would cover their numbers.
    for (size_t i = 0; i < bars.size(); ++i) {
        p.setBrush(QBrush(BAR_COLORS[i], Qt::SolidPattern));
        p.setPen(QPen());
        p.drawRect(bars[i].bar);
    }
    for (const BarLabel& b : bars)
        if (b.shown) p.drawText(b.rect, Qt::AlignCenter, b.text);
}

// -------------------------------------------------------------- CounterPlugin

CounterPlugin::CounterPlugin(QWidget* parent, QString name, bool barsVisible, int maximum,
                             bool flagValue, int count)
    : GPlugin(parent, std::move(name), &wendoraw::counterType), flag(flagValue) {
    // The count is held in 1 to 33 because it bounds the loops over the arrays and is the divisor
    // in setData. All 33 columns are built regardless, so showChannels only has to show or hide
    // them.
    channels = std::clamp(count, 1, 33);
    frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto* grid = new QGridLayout(frame);
    qth_setLayoutParams(grid, 5, 0);
    for (int i = 0; i < 33; ++i) {
        bars[i] = new Bargraph(frame);
        bars[i]->setMaximum(maximum);
        bars[i]->setVisible(barsVisible);
        grid->addWidget(bars[i], 0, i);
        captions[i] = new QLabel(QStringLiteral("C.%1").arg(i), frame);
        captions[i]->setAlignment(Qt::AlignCenter);
        // The columns touch; the captions keep a gap between them.
        captions[i]->setContentsMargins(3, 0, 3, 0);
        captions[i]->setVisible(channels > 1);
        grid->addWidget(captions[i], 1, i);
    }
    grid->setRowStretch(0, 100);
    grid->setRowStretch(1, 1);
    // Drives the display: setData merely stores counts, and paint moves them to the bars every 50
    // ms, however fast data arrives.
    timer = new QTimer(frame);
    connect(timer, &QTimer::timeout, this, &CounterPlugin::paint);
    timer->start(50);
}

CounterPlugin::~CounterPlugin() {
    // The bars, captions, grid and timer are children of the frame and go with it.
    delete frame;
}

QWidget* CounterPlugin::getWidget() {
    return frame;
}

// Does no range check of its own. Callers must pass 1 to 33, since a larger n would run setData
// and paint past the arrays and 0 would make the modulo in setData divide by zero.
void CounterPlugin::showChannels(int n) {
    channels = n;
    for (int i = 0; i < 33; ++i) {
        bars[i]->setVisible(i < n);
        captions[i]->setVisible(i < n);
    }
}

void CounterPlugin::setNumChannels(int n) {
    if (n >= 1 && n <= 33) showChannels(n);
}

void CounterPlugin::setOption(QString key, QString value) {
    const QString k = key.toLower();
    bool isInt = false, isDouble = false;
    // Base 0 also accepts hexadecimal such as 0x1F. Plain whole numbers parse as a double as well,
    // so they pass through both blocks below.
    const int v = value.trimmed().toInt(&isInt, 0);
    const double d = value.trimmed().toDouble(&isDouble);
    if (isInt) {
        if (k == QLatin1String("maximum")) {
            for (int i = 0; i < channels; ++i) bars[i]->setMaximum(v);
        } else if (k == QLatin1String("dataphysval")) {
            // The setter skips a value equal to the current one. Going through a neighbouring
            // value first makes sure that a positive value really is applied and the scale
            // recomputed.
            setDataPhysVal(v + 1);
            setDataPhysVal(v);
        } else if (k == QLatin1String("dataphysvalnum")) {
            setDataPhysValNumerator(v + 1);
            setDataPhysValNumerator(v);
        } else if (k == QLatin1String("numchannels")) {
            setNumChannels(v);
        } else if (k == QLatin1String("numchaddr")) {
            countAddress = v;
            // Applies the count at once instead of waiting for the next tick of paint. An address
            // of 0 or less turns the polling off.
            channelCountStep();
        } else if (k == QLatin1String("autoscale")) {
            autoscale = v != 0;
        } else if (k == QLatin1String("indexbased")) {
            indexMode = v;
        }
    }
    if (isDouble) {
        if (k == QLatin1String("dataphysval")) {
            setDataPhysVal(d + 1.0);
            setDataPhysVal(d);
        } else if (k == QLatin1String("dataphysvalnum")) {
            setDataPhysValNumerator(d + 1.0);
            setDataPhysValNumerator(d);
        }
    }
    // "chname_3" sets the caption of channel 3 to the whole value. "chname_x" sets all captions:
    // the first word is the prefix and the second a formula evaluated with x from 0 to 32, as in
    // "Ch x+1". Words are split at spaces, so the formula can't contain any.
    if (k.contains(QLatin1String("chname"))) {
        const QStringList parts = key.split(QLatin1Char('_'));
        if (parts.size() < 2) return;
        const QString sel = parts[1];
        bool isNum = false;
        const int ch = sel.toInt(&isNum, 10);
        if (isNum) {
            if (ch >= 0 && ch <= 32) captions[ch]->setText(value);
        } else if (sel.toLower() == QLatin1String("x")) {
            const QStringList words = value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            const QString prefix = (words.isEmpty() ? QString() : words[0]) + QLatin1Char(' ');
            // Without a formula the captions are the prefix alone.
            const std::string formula = words.size() > 1 ? qth_q2s(words[1]) : std::string();
            Evaluator e;
            for (int i = 0; i < 33; ++i) {
                e.setVariable("x", i);
                const std::string r =
                    formula.empty() ? std::string() : e.tryToEvaluate(formula, "", 0);
                captions[i]->setText(prefix + QString::fromStdString(r));
            }
        }
    }
}

void CounterPlugin::init() {
    GPlugin::init();
}

void CounterPlugin::setDataEncoding(GPlugin::DataEncoding e) {
    counterData = e == GPlugin::Counter;
}

// Keeps scale equal to numerator over physVal, which the four setters must all maintain. Zero and
// negative values leave the scale alone, as they would divide by zero or flip the sign, but are
// still handed to the base class.
void CounterPlugin::setDataPhysVal(int p) {
    if (p > 0 && p != physVal) {
        physVal = p;
        scale = numerator / p;
    }
    GPlugin::setDataPhysVal(p);
}

// Keeps the fraction for the scale, while the base class gets the truncated value. A numerator of
// 10 and a p of 2.5 give a scale of 4, so a count of 100 is shown as 400.
void CounterPlugin::setDataPhysVal(double p) {
    if (p > 0 && p != physVal) {
        physVal = p;
        scale = numerator / p;
    }
    GPlugin::setDataPhysVal(truncated(p));
}

void CounterPlugin::setDataPhysValNumerator(int q) {
    if (q > 0 && q != numerator) {
        numerator = q;
        scale = q / physVal;
    }
    GPlugin::setDataPhysValNumerator(q);
}

void CounterPlugin::setDataPhysValNumerator(double q) {
    if (q > 0 && q != numerator) {
        numerator = q;
        scale = q / physVal;
    }
    GPlugin::setDataPhysValNumerator(truncated(q));
}

// Stores the scaled counts, choosing the channel by indexMode: from the running index, from the
// position in the block, or from the word itself. If a channel occurs more than once, its last
// value wins. The base class receives the data unscaled.
void CounterPlugin::setData(const int* data, int count, int index) {
    const int n = channels;
    if (indexMode == 1) {
        // A negative start takes the non-negative remainder.
        for (int k = 0; k < count; ++k) {
            // The sum is 64 bits wide so that a large index can't overflow. With 4 channels, index
            // -1 gives a remainder of -1 and so channel 3.
            int c = static_cast<int>((static_cast<int64_t>(index) + k) % n);
            if (c < 0) c += n;
            counters[c] = truncated(scale * data[k]);
        }
    } else if (indexMode == 2) {
        // Position k in the block is channel k. The index is ignored and surplus values are
        // dropped.
        for (int i = 0; i < std::min(n, count); ++i) counters[i] = truncated(data[i] * scale);
    } else if (n == 1) {
        // A single channel needs no address bits, so the whole word counts, read as unsigned.
        for (int k = 0; k < count; ++k)
            counters[0] = truncated(scale * static_cast<double>(static_cast<uint32_t>(data[k])));
    } else {
        for (int k = 0; k < count; ++k) {
            const uint32_t w = static_cast<uint32_t>(data[k]);
            // The top four bits select the channel and the lower 28 hold the count: 0x30000005 is
            // channel 3 with count 5.
            const int c = static_cast<int>(w >> 28);
            if (c < 33) counters[c] = truncated(scale * static_cast<double>(w & 0x0FFFFFFF));
        }
    }
    GPlugin::setData(data, count, index);
}

void CounterPlugin::channelCountStep() {
    if (countAddress <= 0) return;
    DataList values;
    QString text;
    // The reply is read right after the emit, so it must be filled in by a directly connected
    // slot. With no reply the channel count stays as it is.
    emit requestParamSnapshot({QStringLiteral("x:%1").arg(countAddress)}, values, text, QString());
    if (values.isEmpty()) return;
    const int v = values[0];
    // Below -1 the value is the negated channel count: -16 gives 16 channels. Anything else,
    // including -1 taken as unsigned, goes through the logarithm and gives at least 9. A result
    // above 33 is ignored.
    const int n = v < -1 ? -v : std::max(8 * algoLogb(static_cast<unsigned>(v)) + 9, 9);
    if (n >= 1 && n <= 33) showChannels(n);
}

void CounterPlugin::paint() {
    // Comes first because it may change the number of channels that the loops below run over.
    channelCountStep();
    if (autoscale) {
        // Starts at 1 so that all-zero counters don't give a maximum of 0, which barHeight would
        // draw as full bars. The maximum goes to hidden bars too, so they have the common scale
        // when shown.
        int m = 1;
        for (int i = 0; i < channels; ++i) m = std::max(m, counters[i]);
        for (Bargraph* b : bars) b->setMaximum(m);
    }
    for (int i = 0; i < channels; ++i) bars[i]->setValue(0, counters[i]);
}

// ------------------------------------------------------------- WendorawPlugin

WendorawPlugin::WendorawPlugin(QWidget* parent, QString name, bool bars_)
    : GPlugin(parent, std::move(name), &wendoraw::wendorawType), showBars(bars_) {
    static const char* const CAPTIONS[6] = {"X left",  "X right",  "Y left",
                                            "Y right", "Z source", "Z plate"};
    frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto* grid = new QGridLayout(frame);
    qth_setLayoutParams(grid, 5, 0);
    for (Bargraph*& b : bars) b = new Bargraph(frame);
    auto* inner = new QFrame(frame);
    inner->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    inner->setLineWidth(2);
    auto* innerGrid = new QGridLayout(inner);
    qth_setLayoutParams(innerGrid, inner->frameWidth(), 0);
    grid->addWidget(inner, 2, 0, 1, 6);
    for (int i = 0; i < 6; ++i) {
        values[i] = new QLabel(inner);
        qth_setWidgetColor(values[i], QColor(Qt::white), false);
        values[i]->setAlignment(Qt::AlignCenter);
        QFont f = values[i]->font();
        // Four thirds of the default size, rounded up: 10 points become 14.
        f.setPointSize((4 * f.pointSize() + 2) / 3);
        f.setWeight(75);
        values[i]->setFont(f);
        // Room for the largest count a word carries (28 bits).
        values[i]->setText(QString::number(0x0FFFFFFF));
        // Fixes the minimum size while the widest number is still in the label, so the columns
        // don't shift as counts change. The init call at the end of the constructor clears the
        // text but keeps this size.
        values[i]->setMinimumSize(values[i]->sizeHint());
        innerGrid->addWidget(values[i], 1, i);
        captions[i] = new QLabel(tr(CAPTIONS[i]), frame);
        captions[i]->setAlignment(Qt::AlignCenter);
        grid->addWidget(captions[i], 1, i);
        // Without bars the graphs still exist, only hidden, because setData writes to them either
        // way.
        if (showBars)
            grid->addWidget(bars[i], 0, i);
        else
            bars[i]->hide();
    }
    init();
}

WendorawPlugin::~WendorawPlugin() {
    delete frame;
}

QWidget* WendorawPlugin::getWidget() {
    return frame;
}

void WendorawPlugin::init() {
    for (QLabel* l : values) l->clear();
    GPlugin::init();
}

// Decides whether setData shows anything: with another encoding the data only goes on to the base
// class.
void WendorawPlugin::setDataEncoding(GPlugin::DataEncoding e) {
    counterData = e == GPlugin::Counter;
}

// The top four bits of a word pick its target. 1 to 6 set a number and the first bar of that
// column, 7 to 12 the second bar of the same columns without a number, and other codes are not
// shown. So 0x70000005 sets the second bar of "X left" to 5.
void WendorawPlugin::setData(const int* data, int count, int index) {
    if (counterData && count > 0) {
        for (int k = 0; k < count; ++k) {
            const uint32_t w = static_cast<uint32_t>(data[k]);
            const int c = static_cast<int>(w >> 28);
            const int v = static_cast<int>(w & 0x0FFFFFFF);
            if (c >= 1 && c <= 6) {
                values[c - 1]->setText(QString::number(v));
                bars[c - 1]->setValue(0, v);
            } else if (c >= 7 && c <= 12) {
                bars[c - 7]->setValue(1, v);
            }
        }
    }
    GPlugin::setData(data, count, index);
}
