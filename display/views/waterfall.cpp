/*
 * Shows a frame of integer cells, kept once for the forward and once for the backward direction,
 * as a coloured image that can be zoomed, turned in quarters and marked with the mouse. Each
 * direction has a value buffer and two flag arrays, valid and fresh; the pointers values, valid
 * and fresh select the direction on display. A stored value goes into its buffer and, if its
 * direction is shown, through the colour table into the image, while a timer gathers the repaints.
 * paintEvent() draws that image scaled and turned, and pix2ScanCoord() makes the way back from
 * pixel to cell. Selections are kept in widget pixels and appear as holes in the widget's mask.
 */
#include "display/views/waterfall.h"

#include <QBitmap>
#include <QDrag>
#include <QFile>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QTimer>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "util/qthelpers.h"

namespace {

constexpr int kMaxPathPoints = 200;
// Time from the first changed cell to the repaint, so streaming data causes about 25 repaints a
// second at most.
constexpr int kRepaintMs = 40;

// Compares characters directly, so bytes above 127 from a file, negative where char is signed, are
// simply no digits; std::isdigit is undefined for them.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Base colours joined by 255 steps each: entry k + t of a segment is
// ((255 - t) * start + t * end) / 255 per component.
std::vector<QColor> blend(const std::vector<QColor>& base) {
    std::vector<QColor> out;
    out.push_back(base.front());
    for (size_t s = 0; s + 1 < base.size(); ++s) {
        const QColor& a = base[s];
        const QColor& b = base[s + 1];
        // Starts at 1 because the segment's first colour is already there as the end of the one
        // before. Two base colours give 256 entries, six give 5 * 255 + 1 = 1276. base must not be
        // empty.
        for (int t = 1; t <= 255; ++t) {
            out.emplace_back(((255 - t) * a.red() + t * b.red()) / 255,
                             ((255 - t) * a.green() + t * b.green()) / 255,
                             ((255 - t) * a.blue() + t * b.blue()) / 255);
        }
    }
    return out;
}

// Zoomed sizes are computed in 64 bits and cut here to what a widget may measure, before they are
// narrowed to int.
int64_t clampSize(int64_t v) {
    return std::min<int64_t>(std::max<int64_t>(v, 0), QWIDGETSIZE_MAX);
}

}  // namespace

// Rounds to the nearest quarter: 44 degrees give 0, 45 give 1. 360 gives 4, which
// getQuarterTurns() folds back to 0.
int calcOrientation(double angle) {
    return int(angle / 90.0 + 0.5);
}

// The buffers come from malloc, so they have to go back through free, not delete.
void Waterfall::FreeDeleter::operator()(void* p) const {
    std::free(p);
}

Waterfall::Waterfall(QWidget* parent, bool /*enable3d*/) : QWidget(parent) {
    // Under the names of the signal's signature, for queued connections and spies.
    qRegisterMetaType<Waterfall::SelectionMode>("Waterfall::SelectionMode");
    qRegisterMetaType<Waterfall::SelectionList>("Waterfall::SelectionList");
    repaintTimer = new QTimer(this);
    repaintTimer->setSingleShot(true);
    connect(repaintTimer, &QTimer::timeout, this, QOverload<>::of(&QWidget::update));
    qth_setWidgetColor(this, Qt::black, false);
    // Runs before the colour table is filled. That works because reset() clears the valid flags
    // before it paints, so no cell looks up a colour yet.
    setRange(260, 260);
    setCursor(Qt::CrossCursor);
    setColorCoding(0);
}

Waterfall::~Waterfall() = default;

// ---- frame and buffers ----

bool Waterfall::setRange(int width, int height) {
    // Asked before the buffers go, so that the new frame shows the same direction as the old one.
    const bool forward = getForwardShown();
    // The old frame is released before the new one is allocated, so the two are never held
    // together. The price is that a failed call leaves the widget without a frame instead of with
    // its previous one.
    image.reset();
    freeBuffers();
    // Counted in 64 bits: a product that wraps must not make short buffers.
    const int64_t cells = int64_t(width) * int64_t(height);
    bool ok = width >= 0 && height >= 0 && cells <= kMaxCells;
    if (ok) {
        try {
            image.reset(new QImage(width, height, QImage::Format_RGB32));
        } catch (const std::bad_alloc&) {
            ok = false;
        }
        // QImage reports a failed allocation as a null image. A frame without cells gives a null
        // image too, and that is no failure.
        if (ok && cells > 0 && image->isNull()) ok = false;
    }
    if (ok) {
        // One element at least, so that a frame of no cells still has buffers.
        const size_t n = size_t(std::max<int64_t>(cells, 1));
        // The memory is not initialised: a value means something only where its valid flag is set,
        // and reset() below clears the flags.
        valuesFwd.reset(static_cast<int*>(std::malloc(n * sizeof(int))));
        valuesBwd.reset(static_cast<int*>(std::malloc(n * sizeof(int))));
        validFwd.reset(static_cast<char*>(std::malloc(n)));
        validBwd.reset(static_cast<char*>(std::malloc(n)));
        freshFwd.reset(static_cast<char*>(std::malloc(n)));
        freshBwd.reset(static_cast<char*>(std::malloc(n)));
        ok = valuesFwd && valuesBwd && validFwd && validBwd && freshFwd && freshBwd;
    }
    if (!ok) {
        image.reset();
        freeBuffers();
        return false;
    }
    // The size must be stored before reset() and updateSize(), which both work from it.
    frameWidth = width;
    frameHeight = height;
    values = forward ? valuesFwd.get() : valuesBwd.get();
    valid = forward ? validFwd.get() : validBwd.get();
    fresh = forward ? freshFwd.get() : freshBwd.get();
    image->fill(0);
    reset();
    updateSize();
    return true;
}

void Waterfall::freeBuffers() {
    // These three point into the buffers released below and would dangle. With the size at 0 the
    // range checks in setValue() and getValue() refuse every cell as well.
    values = nullptr;
    valid = nullptr;
    fresh = nullptr;
    valuesFwd.reset();
    valuesBwd.reset();
    validFwd.reset();
    validBwd.reset();
    freshFwd.reset();
    freshBwd.reset();
    frameWidth = 0;
    frameHeight = 0;
}

void Waterfall::reset() {
    // One test stands for all the buffers, since setRange() keeps either the whole set or none.
    // The values themselves may stay, as cleared flags hide them.
    if (validFwd) {
        const size_t n = size_t(frameWidth) * size_t(frameHeight);
        std::memset(validFwd.get(), 0, n);
        std::memset(validBwd.get(), 0, n);
        std::memset(freshFwd.get(), 0, n);
        std::memset(freshBwd.get(), 0, n);
    }
    if (image) image->fill(0);
    selectionList.clear();
    // Mode 0 with an empty list tells listeners that the selection is gone; a mouse press that
    // starts a new shape sends the same.
    emit selected(0, selectionList);
    paint();
    update();
}

// Starts a new fresh period: cells keep their values and valid flags, but getDataRange() with
// recent set then counts just the cells written after this call.
void Waterfall::setFull() {
    if (!freshFwd) return;
    const size_t n = size_t(frameWidth) * size_t(frameHeight);
    std::memset(freshFwd.get(), 0, n);
    std::memset(freshBwd.get(), 0, n);
}

void Waterfall::setValue(bool fwd, int x, int y, int yOffset, int value) {
    int* buffer = fwd ? valuesFwd.get() : valuesBwd.get();
    if (!buffer) return;
    // A cell outside the frame would be written past the buffers.
    const int64_t i = int64_t(yOffset) + x;
    if (x < 0 || x >= frameWidth || y < 0 || y >= frameHeight || i < 0 ||
        i >= int64_t(frameWidth) * frameHeight)
        return;
    buffer[i] = value;
    (fwd ? validFwd : validBwd)[size_t(i)] = 1;
    (fwd ? freshFwd : freshBwd)[size_t(i)] = 1;
    // Comes after the value and its flag, because paint() reads both back. A value for the hidden
    // direction is just stored; setDirection() repaints the whole image when that direction is
    // called up.
    if (fwd == getForwardShown()) paint(x, y);
}

void Waterfall::setValueFwd(int x, int y, int yOffset, int value) {
    setValue(true, x, y, yOffset, value);
}

void Waterfall::setValueBwd(int x, int y, int yOffset, int value) {
    setValue(false, x, y, yOffset, value);
}

void Waterfall::setDirection(bool forward) {
    if (values && getForwardShown() == forward) return;
    // The three pointers have to change together: flags of one direction with values of the other
    // would show memory that was never written.
    values = forward ? valuesFwd.get() : valuesBwd.get();
    valid = forward ? validFwd.get() : validBwd.get();
    fresh = forward ? freshFwd.get() : freshBwd.get();
    paint();
    update();
}

// Lends the buffers without giving them away: the pointers hold until the next setRange() and are
// null when there is no frame. Whoever writes through them has to set the flags too and call
// setChanged() to bring the cells into the image.
void Waterfall::getBuffers(bool fwd, int** buffer, char** flags) {
    if (buffer) *buffer = fwd ? valuesFwd.get() : valuesBwd.get();
    if (flags) *flags = fwd ? validFwd.get() : validBwd.get();
}

bool Waterfall::getValue(int x, int y, bool fwd, int* value) const {
    const int* buffer = fwd ? valuesFwd.get() : valuesBwd.get();
    const char* flags = fwd ? validFwd.get() : validBwd.get();
    // On false, *value is left as it was, so callers must look at the result first.
    if (!value || !buffer || x < 0 || y < 0 || x >= frameWidth || y >= frameHeight) return false;
    const size_t i = size_t(y) * size_t(frameWidth) + size_t(x);
    if (!flags[i]) return false;
    *value = buffer[i];
    return true;
}

bool Waterfall::getValue(int x, int y, int* value) const {
    return getValue(x, y, getForwardShown(), value);
}

bool Waterfall::getValue(QPoint p, int& x, int& y, int& value) const {
    const QPoint cell = pix2ScanCoord(p);
    // The cell is reported even when the call returns false, so a caller can still name a position
    // that has no value yet or lies outside the frame.
    x = cell.x();
    y = cell.y();
    return getValue(x, y, &value);
}

// Looks at the first and last row alone, so the cost depends on the width and not on the number of
// cells. A frame with values just in the rows between counts as empty.
bool Waterfall::getEmpty(bool fwd) const {
    const char* flags = fwd ? validFwd.get() : validBwd.get();
    if (!flags || frameWidth == 0 || frameHeight == 0) return true;
    const char* last = flags + size_t(frameHeight - 1) * size_t(frameWidth);
    for (int x = 0; x < frameWidth; ++x)
        if (flags[x] || last[x]) return false;
    return true;
}

void Waterfall::getDataRange(int& min, int& max, bool recent) const {
    const char* flags = recent ? fresh : valid;
    // Both stay 0 when no cell is flagged, which a caller cannot tell from data that are all 0.
    min = max = 0;
    if (!flags || !values) return;
    const size_t n = size_t(frameWidth) * size_t(frameHeight);
    size_t i0 = 0;
    while (i0 < n && !flags[i0]) ++i0;
    if (i0 == n) return;
    min = max = values[i0];
    // Mean step between neighbouring flagged values; in 64 bits, a step may
    // span the whole int range.
    int64_t sum = 0, steps = 0, prev = values[i0];
    for (size_t i = i0 + 1; i < n; ++i) {
        if (!flags[i]) continue;
        const int64_t v = values[i];
        sum += v > prev ? v - prev : prev - v;
        ++steps;
        prev = v;
    }
    if (steps == 0) return;
    // A value may widen the range only if it lies within five mean steps of the flagged value
    // before it, which keeps single spikes out. With a mean step of 3 the threshold is 15: after
    // 10, a 20 can raise the maximum and a 30 cannot. The first flagged value is taken unchecked.
    const int64_t threshold = int64_t(5.0 * (double(sum) / double(steps)));
    prev = values[i0];
    for (size_t i = i0 + 1; i < n; ++i) {
        if (!flags[i]) continue;
        const int64_t v = values[i];
        if (v < min && v > prev - threshold) min = int(v);
        if (v > max && v < prev + threshold) max = int(v);
        // Follows rejected values too, so a real change of level is taken in at its second cell,
        // which lies close to the first.
        prev = v;
    }
}

// ---- colour ----

QRgb Waterfall::colorOf(int v) const {
    // Here the value is itself a colour, with red in the lowest byte: 0x0000FF is pure red.
    // Gradation and table play no part.
    if (fixedColorCoding) return qRgb(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
    // Subtracted as doubles, since the difference of two ints may leave the int range. With a
    // gradation from 0 to 1000 and 256 colours the scale is 0.256: 500 takes entry 128, and 1000
    // would give 256 and is held at 255.
    const double t = (double(v) - double(gradStart)) * colorScale;
    int index;
    if (!(t > 0.5))
        index = 0;
    else if (t >= colorCount - 1)
        index = colorCount - 1;
    else
        index = int(t);
    return rgbList[size_t(index)];
}

void Waterfall::paint(int x, int y) {
    if (!image || !valid || x < 0 || y < 0 || x >= frameWidth || y >= frameHeight) return;
    const size_t i = size_t(y) * size_t(frameWidth) + size_t(x);
    if (!valid[i]) return;
    // scanLine() first detaches the image if a copy, such as the one handed to a drag, still
    // shares its pixels.
    reinterpret_cast<QRgb*>(image->scanLine(y))[x] = colorOf(values[i]);
    // A running timer is not restarted; otherwise a steady stream of values would put the repaint
    // off for as long as it lasts.
    if (!repaintTimer->isActive()) repaintTimer->start(kRepaintMs);
}

void Waterfall::paint() {
    if (!image || image->isNull()) return;
    if (!valid) {
        image->fill(0);
        return;
    }
    bool any = false;
    const bool fixed = fixedColorCoding;
    const double start = gradStart, scaleBy = colorScale, last = colorCount - 1;
    const QRgb* table = rgbList.data();
    // Row by row: the buffers and the image are both row-major. Cells
    // without a value are black. All in locals: the pixel stores could
    // otherwise alias the members and force a reload per cell.
    for (int y = 0; y < frameHeight; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image->scanLine(y));
        const size_t row = size_t(y) * size_t(frameWidth);
        const int* v = values + row;
        const char* f = valid + row;
        const int n = frameWidth;
        for (int x = 0; x < n; ++x) {
            QRgb c = 0;
            if (f[x]) {
                any = true;
                if (fixed) {
                    const int u = v[x];
                    c = qRgb(u & 0xFF, (u >> 8) & 0xFF, (u >> 16) & 0xFF);
                } else {
                    // Clamped then truncated: the same index as colorOf
                    // (t up to 0.5 truncates to 0 as well), without branches.
                    const double t = (double(v[x]) - start) * scaleBy;
                    c = table[int(std::min(std::max(t, 0.0), last))];
                }
            }
            line[x] = c;
        }
    }
    // A frame without a single value does not start the timer, so a caller that needs the black
    // image on screen calls update() itself.
    if (any && !repaintTimer->isActive()) repaintTimer->start(kRepaintMs);
}

void Waterfall::setChanged() {
    paint();
    update();
}

bool Waterfall::repaintPending() const {
    return repaintTimer->isActive();
}

void Waterfall::updateColorScale() {
    // Equal ends would divide by zero; every value above the start then
    // takes the last colour, as setGradation does.
    const double span = double(gradEnd) - double(gradStart);
    // A start above the end makes the scale negative and runs the table backwards: from 1000 to 0
    // with 256 colours, the value 0 gives -1000 * -0.256 = 256 and takes the last colour.
    colorScale = span == 0 ? 1e9 : colorCount / span;
}

void Waterfall::setGradation(int start, int end) {
    bool repaint = true;
    if (start == gradStart) {
        // Setting the same ends again costs no repaint of the frame.
        repaint = end != gradEnd;
        gradEnd = end;
    } else {
        gradStart = start;
        gradEnd = end;
    }
    updateColorScale();
    if (repaint) {
        paint();
        update();
    }
}

// colors needs at least one entry, as each painted value looks one up. rgbList holds the same
// colours ready as pixels, so painting converts nothing. colorCount has to be set before
// updateColorScale(), which spreads that many colours over the gradation.
void Waterfall::setTable(std::vector<QColor> colors) {
    colorList = std::move(colors);
    rgbList.clear();
    rgbList.reserve(colorList.size());
    for (const QColor& c : colorList) rgbList.push_back(c.rgb());
    colorCount = int(colorList.size());
    updateColorScale();
    paint();
    update();
}

void Waterfall::setColorCoding(int colorCoding) {
    if (colorCoding == 1) {
        setTable(blend({QColor(255, 0, 0), QColor(255, 255, 0), QColor(0, 255, 0),
                        QColor(0, 255, 255), QColor(0, 0, 255), QColor(255, 0, 255)}));
    } else {
        setTable(blend({QColor(0, 0, 0), QColor(255, 255, 255)}));
    }
}

bool Waterfall::setColorCoding(QString lutFile) {
    QFile file(lutFile);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0) return false;
    const QByteArray data = file.readAll();
    std::vector<QColor> colors;
    // The table in use changes only after the whole file has been read successfully; a bad file
    // leaves the display as it was.
    if (!parseColorTable(data.constData(), size_t(data.size()), &colors)) return false;
    setTable(std::move(colors));
    return true;
}

bool Waterfall::parseColorTable(const char* data, size_t size, std::vector<QColor>* colors) {
    if (!data || size == 0) return false;
    std::vector<QColor> out;
    // The size alone marks the binary form: all 256 red bytes, then the green, then the blue ones,
    // taken from the last 768 bytes, so that 32 leading bytes are skipped in a file of 800.
    if (size == 768 || size == 800) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(data) + (size - 768);
        for (int i = 0; i < 256; ++i) out.emplace_back(p[i], p[256 + i], p[512 + i]);
        *colors = std::move(out);
        return true;
    }
    // Anything but white space before the first digit is a caption: the rows
    // then start with an index, which is skipped.
    size_t pos = 0;
    bool indexed = false;
    while (pos < size && !isDigit(data[pos])) {
        if (!isSpace(data[pos])) indexed = true;
        ++pos;
    }
    std::vector<unsigned> numbers;
    bool tooLarge = false;
    size_t read = 0;
    // Stops at the first character that is neither digit nor white space, so text after the table
    // is ignored, and also once the colour limit is reached.
    while (pos < size && isDigit(data[pos]) && numbers.size() < size_t(3 * kMaxTableColors)) {
        // Saturates: a number beyond 32 bits is above 255 all the same.
        uint64_t v = 0;
        while (pos < size && isDigit(data[pos])) {
            v = std::min<uint64_t>(v * 10 + uint64_t(data[pos] - '0'), 0xFFFFFFFFull + 1);
            ++pos;
        }
        while (pos < size && isSpace(data[pos])) ++pos;
        // In an indexed table each row has four numbers, and the first is dropped before the range
        // test: "256 10 20 30" yields the colour 10, 20, 30 although 256 is above 255.
        const bool isIndex = indexed && read % 4 == 0;
        ++read;
        if (isIndex) continue;
        if (v > 255) {
            tooLarge = true;
            break;
        }
        numbers.push_back(unsigned(v));
    }
    // A row cut short or a component out of range rejects the whole table, and *colors stays
    // untouched.
    if (tooLarge || numbers.empty() || numbers.size() % 3 != 0) return false;
    for (size_t i = 0; i < numbers.size(); i += 3)
        out.emplace_back(int(numbers[i]), int(numbers[i + 1]), int(numbers[i + 2]));
    *colors = std::move(out);
    return true;
}

// The pointer belongs to the widget and holds until the next table is set.
const QColor* Waterfall::getColorList(int* count) const {
    if (count) *count = colorCount;
    return colorList.data();
}

void Waterfall::setFixedColorCoding(bool on) {
    fixedColorCoding = on;
    paint();
    update();
}

void Waterfall::set3DMode(bool /*glEnable*/) {}

QImage Waterfall::get3DImage(QPoint* /*pos*/) {
    return QImage();
}

// ---- zoom, turn and coordinates ----

namespace {

// Size of the zoomed but unturned frame in widget pixels, in 64 bits because a wide frame times 20
// may leave the int range.
struct Scaled {
    int64_t w, h;
};

// A positive scale gives pixels per cell, a negative one cells per pixel, rounded down: 260 cells
// at -3 make 86 pixels. A scale of 0 would divide by zero; setScale() turns it into 1.
Scaled scaledSize(int frameWidth, int frameHeight, int scale) {
    if (scale > 0) return {int64_t(frameWidth) * scale, int64_t(frameHeight) * scale};
    return {frameWidth / -int64_t(scale), frameHeight / -int64_t(scale)};
}

}  // namespace

int Waterfall::getQuarterTurns() const {
    return ((calcOrientation(rotation) % 4) + 4) % 4;
}

void Waterfall::updateSize() {
    const Scaled s = scaledSize(frameWidth, frameHeight, scale);
    // An odd number of quarter turns swaps width and height.
    if (getQuarterTurns() % 2)
        setFixedSize(int(clampSize(s.h)), int(clampSize(s.w)));
    else
        setFixedSize(int(clampSize(s.w)), int(clampSize(s.h)));
}

void Waterfall::setScale(int newScale) {
    if (newScale == scale) return;
    const int step = newScale == 0 ? 1 : std::min(20, std::max(-20, newScale));
    auto factor = [](int n) { return n > 0 ? double(n) : 1.0 / -n; };
    // The selection lives in widget pixels and has to grow or shrink with the frame, so this needs
    // the old scale and comes before the assignment. From 2 to -4 the factor is 0.25 / 2 = 0.125.
    if (!selectionList.isEmpty()) selectionZoom(factor(step) / factor(scale));
    scale = step;
    updateSize();
    paint();
    update();
}

void Waterfall::setRotation(int rot) {
    // In 64 bits: rot * 360 leaves the int range beyond about 6 million.
    rotation = int(int64_t(rot) * 360 / 65536);
    updateSize();
    update();
}

void Waterfall::transformCoord(QPoint& p, bool toFrame) const {
    const Scaled s = scaledSize(frameWidth, frameHeight, scale);
    const int64_t X = p.x(), Y = p.y();
    int64_t x = X, y = Y;
    // Converts between the turned widget and the zoomed, unturned frame, in the direction toFrame
    // gives. For one quarter turn and a zoomed frame of 100 by 50, widget pixel (0, 0) becomes
    // (99, 0), the frame's top right corner, and the way back gives (0, 0) again. The half turn is
    // its own inverse, so it needs no distinction.
    switch (getQuarterTurns()) {
        case 1:
            if (toFrame)
                x = s.w - 1 - Y, y = X;
            else
                x = Y, y = s.w - 1 - X;
            break;
        case 2:
            x = s.w - 1 - X, y = s.h - 1 - Y;
            break;
        case 3:
            if (toFrame)
                x = Y, y = s.h - 1 - X;
            else
                x = s.h - 1 - Y, y = X;
            break;
        default:
            break;
    }
    p = QPoint(int(x), int(y));
}

QPoint Waterfall::retransformCoord(QPoint p) const {
    transformCoord(p, true);
    return p;
}

QRect Waterfall::retransformCoord(QRect r) const {
    // The two corners are turned one by one, so in a turned frame the result may have its left and
    // right or its top and bottom exchanged.
    return QRect(retransformCoord(r.topLeft()), retransformCoord(r.bottomRight()));
}

QPoint Waterfall::pix2ScanCoord(const QPoint& p) const {
    const QPoint s = retransformCoord(p);
    // At scale 4 the pixels 8 to 11 all name cell 2; at -3 pixel 5 names cell 15. The result is
    // not limited to the frame, which getValue() checks.
    if (scale > 0) return QPoint(s.x() / scale, s.y() / scale);
    return QPoint(s.x() * -scale, s.y() * -scale);
}

void Waterfall::paintEvent(QPaintEvent* event) {
    if (image && !image->isNull()) {
        QPainter painter(this);
        const int q = getQuarterTurns();
        // Neither zoomed nor turned, image and widget pixels are the same, so the exposed part is
        // copied straight over.
        if (scale == 1 && q == 0) {
            painter.drawImage(event->rect().topLeft(), *image, event->rect());
        } else {
            // Turned by q quarters against the clock and moved back to the
            // origin, drawn with nearest-pixel sampling: only the exposed
            // part is rendered, however large the zoom.
            const Scaled s = scaledSize(frameWidth, frameHeight, scale);
            // A shrunk frame shows every |scale|-th cell from the first on,
            // so that pix2ScanCoord names the cell each pixel shows.
            QImage shrunk;
            if (scale < 0) {
                const int n = -scale;
                shrunk = QImage(int(s.w), int(s.h), QImage::Format_RGB32);
                for (int y = 0; y < shrunk.height(); ++y) {
                    const QRgb* from = reinterpret_cast<const QRgb*>(image->constScanLine(y * n));
                    QRgb* to = reinterpret_cast<QRgb*>(shrunk.scanLine(y));
                    for (int x = 0; x < shrunk.width(); ++x) to[x] = from[x * n];
                }
            }
            const double f = scale > 0 ? double(scale) : 1.0;
            QTransform t;
            // A transform applies its steps to a point in reverse order: scaled first, then
            // turned, then moved. One quarter against the clock sends the frame's x axis upwards
            // out of the widget, and moving down by the zoomed width brings it back.
            if (q == 1) t.translate(0, double(s.w));
            if (q == 2) t.translate(double(s.w), double(s.h));
            if (q == 3) t.translate(double(s.h), 0);
            t.rotate(q * -90.0);
            t.scale(f, f);
            // Set before the transform, because the exposed rectangle is in widget pixels and
            // would otherwise be zoomed and turned too.
            painter.setClipRect(event->rect());
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            painter.setTransform(t);
            painter.drawImage(0, 0, scale < 0 ? shrunk : *image);
        }
    }
    // Rebuilds the mask with each paint, so that it fits the widget's size after a zoom or a turn.
    if (selectionMode != 0) paintSelection();
}

void Waterfall::startImageDrag() {
    QWidget* container = nullptr;
    // The receiver fills the local pointer while the signal is being emitted, so it has to be
    // connected directly. If none does, the pointer stays null and no drag starts.
    emit encodeMetadata(&container);
    if (!container || !image) return;
    auto* drag = new QDrag(container);
    auto* mime = new QMimeData;
    // The drag carries the frame at one pixel per cell, whatever zoom and turn are set. The drag
    // object takes over the mime data.
    mime->setImageData(*image);
    drag->setMimeData(mime);
    drag->setPixmap(
        QPixmap::fromImage(image->scaled(20, 20, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    drag->setHotSpot(QPoint(-5, -7));
    drag->exec(Qt::CopyAction);
}

// ---- selection tools ----

QRect Waterfall::centered(const QRect& r, QPoint p) {
    // Works with the distance between the corners, one less than the width, so the size is kept
    // exactly. A marker spans 0 to 9: around 100 it runs from 100 - 9 / 2 = 96 to 105.
    const int64_t dx = int64_t(r.right()) - r.left();
    const int64_t dy = int64_t(r.bottom()) - r.top();
    const int64_t x1 = p.x() - dx / 2, y1 = p.y() - dy / 2;
    QRect out;
    out.setCoords(int(x1), int(y1), int(x1 + dx), int(y1 + dy));
    return out;
}

QRect Waterfall::marker(QPoint p) {
    QRect r;
    r.setCoords(0, 0, 9, 9);
    return centered(r, p);
}

void Waterfall::normalizeRects(QVector<QRect>& list) {
    for (QRect& r : list) r = r.normalized();
}

void Waterfall::normalizeRectsCenter(QVector<QRect>& list) {
    for (QRect& r : list) {
        // Uses the same halving as centered(), so a marker from 96 to 105 finds its middle at 100
        // and stays where it is. Unlike normalizeRects() this does not exchange corners.
        const QPoint c(int((int64_t(r.left()) + r.right()) / 2),
                       int((int64_t(r.top()) + r.bottom()) / 2));
        r = centered(r, c);
    }
}

void Waterfall::calcGrid(QVector<QRect>* list, QPoint end, int nx, int ny) {
    if (!list || list->isEmpty()) return;
    // The first rectangle is the grid's start; anything after it is dropped and rebuilt, so
    // repeated calls do not pile up points.
    list->resize(1);
    QVector<QRect> first = *list;
    normalizeRectsCenter(first);
    const QRect& r = first.front();
    const QPoint c(int((int64_t(r.left()) + r.right()) / 2),
                   int((int64_t(r.top()) + r.bottom()) / 2));
    if (nx <= 0 || ny <= 0) return;
    // One point along a direction has no spacing: it stays on the centre.
    const double sx = nx > 1 ? (double(end.x()) - c.x()) / (nx - 1) : 0.0;
    const double sy = ny > 1 ? (double(end.y()) - c.y()) / (ny - 1) : 0.0;
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            if (i == 0 && j == 0) continue;
            list->append(marker(QPoint(int(i * sx + c.x()), int(j * sy + c.y()))));
        }
    }
}

void Waterfall::setSelectionMode(SelectionMode mode) {
    selectionList.clear();
    selectionMode = mode;
    // In mode 0 paintEvent() leaves the mask alone, so the old shape has to be removed here.
    clearMask();
}

void Waterfall::selectionZoom(double factor) {
    for (QRect& r : selectionList) {
        r.setCoords(qRound(r.left() * factor), qRound(r.top() * factor), qRound(r.right() * factor),
                    qRound(r.bottom() * factor));
    }
}

void Waterfall::setFixXY(bool fix) {
    fixXY = fix;
}

void Waterfall::gridFixXy(bool on) {
    gridFixXY = on;
}

void Waterfall::gridPointsXChanged(int points) {
    gridPointsX = points;
    if (selectionMode != 0) paintSelection();
}

void Waterfall::gridPointsYChanged(int points) {
    gridPointsY = points;
    if (selectionMode != 0) paintSelection();
}

void Waterfall::emitSelection() {
    // Tidied in a copy: the list itself must keep the corner where the drag began as its top left,
    // or the next mouse move would stretch the wrong one. Mode 2 goes out untouched, since its
    // corners are the start and the end of a line.
    SelectionList copy = selectionList;
    if (selectionMode == 3 || selectionMode == 4) normalizeRectsCenter(copy);
    if (selectionMode == 1 || selectionMode == 5) normalizeRects(copy);
    emit selected(selectionMode, copy);
}

void Waterfall::mousePressEvent(QMouseEvent* event) {
    // A press no mode uses stays ignored and goes on to the parent widget; the cases that use it
    // accept it again.
    event->ignore();
    if (event->button() != Qt::LeftButton) return;
    const QPoint p = event->localPos().toPoint();
    switch (selectionMode) {
        case 1:
        case 2:
        case 5:
            selectionList.clear();
            emit selected(0, selectionList);
            // Both corners start at the press; the moves then drag the second one, and the first
            // selection is sent with the first move.
            selectionList.append(QRect(p, p));
            event->accept();
            break;
        case 3:
            selectionList.clear();
            selectionList.append(marker(p));
            paintSelection();
            emitSelection();
            event->accept();
            break;
        case 4:
            // A full path takes no further points, and the press stays ignored.
            if (selectionList.size() >= kMaxPathPoints) return;
            selectionList.append(marker(p));
            paintSelection();
            emitSelection();
            event->accept();
            break;
        default:
            break;
    }
}

void Waterfall::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() != Qt::LeftButton) return;
    const QPoint p = event->localPos().toPoint();
    if (selectionList.isEmpty()) {
        // With no selection mode set, dragging takes the image out of the widget. In the other
        // modes an empty list means there is no shape to change, as after a reset() in the middle
        // of a drag.
        if (selectionMode == 0) startImageDrag();
        return;
    }
    QRect& first = selectionList.front();
    switch (selectionMode) {
        case 1:
        case 5: {
            first.setBottomRight(p);
            // Forces a square by stretching the shorter side to the longer, in the direction of
            // the drag: from (10, 10) to (40, 25) the sides are 30 and 15, so the bottom moves to
            // 40. A side of length 0 has no direction and grows right or down.
            if ((selectionMode == 1 && fixXY) || (selectionMode == 5 && gridFixXY)) {
                const int64_t x1 = first.left(), y1 = first.top();
                const int64_t dx = p.x() - x1, dy = p.y() - y1;
                const int64_t ax = std::abs(dx), ay = std::abs(dy);
                if (dx == 0)
                    first.setRight(int(x1 + ay));
                else if (dy == 0)
                    first.setBottom(int(y1 + ax));
                else if (ay < ax)
                    first.setBottom(int(y1 + (dy < 0 ? -ax : ax)));
                else
                    first.setRight(int(x1 + (dx < 0 ? -ay : ay)));
            }
            break;
        }
        case 2:
            first.setBottomRight(p);
            break;
        case 3:
            first = centered(first, p);
            break;
        case 4:
            // Until the button is released, the point just added follows the mouse; the earlier
            // ones stay.
            selectionList.back() = centered(selectionList.back(), p);
            break;
        default:
            return;
    }
    paintSelection();
    emitSelection();
    event->accept();
}

void Waterfall::paintSelection() {
    // A widget without area has no bitmap to draw in.
    if (width() <= 0 || height() <= 0) {
        clearMask();
        return;
    }
    QBitmap bitmap(size());
    // In a mask color1 keeps a pixel of the widget and color0 cuts it out. The pen therefore cuts
    // the outlines, through which whatever lies behind shows, and the brush keeps the inside of
    // the shapes.
    bitmap.fill(Qt::color1);
    if (!selectionList.isEmpty()) {
        QPainter painter(&bitmap);
        const QPen wide(Qt::color0, 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
        painter.setPen(wide);
        painter.setBrush(QBrush(Qt::color1, Qt::SolidPattern));
        const QRect r = selectionList.front();
        QRect dot;
        dot.setCoords(0, 0, 5, 5);
        auto center = [](const QRect& m) {
            return QPoint(int((int64_t(m.left()) + m.right()) / 2),
                          int((int64_t(m.top()) + m.bottom()) / 2));
        };
        switch (selectionMode) {
            case 1:
                painter.drawRect(r.normalized());
                break;
            case 2:
                painter.drawLine(r.topLeft(), r.bottomRight());
                painter.drawEllipse(centered(dot, r.topLeft()));
                painter.drawEllipse(centered(dot, r.bottomRight()));
                break;
            case 3:
            case 4:
                for (int k = 0; k < selectionList.size(); ++k) {
                    painter.drawEllipse(selectionList[k]);
                    if (k + 1 < selectionList.size())
                        painter.drawLine(center(selectionList[k]), center(selectionList[k + 1]));
                }
                break;
            case 5: {
                const QRect n = r.normalized();
                const int64_t w = int64_t(n.right()) - n.left() + 1;
                const int64_t h = int64_t(n.bottom()) - n.top() + 1;
                // The spacing is held at 3 pixels at least, so a very dense grid is drawn with
                // fewer points than it has. For a single point the step exceeds the whole extent,
                // and the loop below ends after one.
                const int64_t dx =
                    gridPointsX > 1 ? std::max<int64_t>(w / (gridPointsX - 1), 3) : 2 * w + 6;
                const int64_t dy =
                    gridPointsY > 1 ? std::max<int64_t>(h / (gridPointsY - 1), 3) : 2 * h + 6;
                // Dots 6 pixels across would run into each other at a closer spacing, so single
                // pixels are drawn instead.
                const bool pixels = dx < 6 || dy < 6;
                if (pixels) painter.setPen(QPen(Qt::color0, 1.0));
                // The tenth of a step lets in the last point, which can fall just past the edge:
                // 100 pixels with 5 points step by 25, and the fifth lies at 100 while the last
                // pixel is 99.
                const double xEnd = n.right() + dx / 10.0, yEnd = n.bottom() + dy / 10.0;
                for (int64_t y = n.top(); double(y) < yEnd; y += dy) {
                    for (int64_t x = n.left(); double(x) < xEnd; x += dx) {
                        const QPoint pt{int(x), int(y)};
                        if (pixels)
                            painter.drawPoint(pt);
                        else
                            painter.drawEllipse(centered(dot, pt));
                    }
                }
                break;
            }
            default:
                break;
        }
    }
    setMask(bitmap);
}
