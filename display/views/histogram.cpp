/*
 * Counts hits or stored values in byte bins and draws, for each (x, y), the sum over the chosen t
 * slices as a grey square. Data enter through setHit and setValue, which both end in changeCell;
 * that writes the bin, corrects the cached sum and asks for a repaint. New slices rebuild the
 * cache from the bins, new grey limits need just a new factor and a repaint. counts and projection
 * come and go together, so a null counts stands for a histogram without cells, and the bounds
 * checks rest on that.
 */
#include "display/views/histogram.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "util/qthelpers.h"

namespace {

size_t _allocationLimit = 0;

// Zeroed storage for n items, or null. calloc leaves fresh pages untouched,
// so a large histogram costs memory only where it is filled.
template <typename T>
T* zeroed(size_t n, size_t budget) {
    if (n == 0 || n > budget / sizeof(T)) return nullptr;
    return static_cast<T*>(std::calloc(n, sizeof(T)));
}

}  // namespace

void Histogram::FreeDeleter::operator()(void* p) const {
    std::free(p);
}

void Histogram::setAllocationLimit(size_t bytes) {
    _allocationLimit = bytes;
}

Histogram::Histogram(QWidget* parent) : QWidget(parent) {
    qth_setWidgetColor(this, Qt::black, false);
    setRange(width, height, depth);
}

Histogram::~Histogram() = default;

// Both arrays come or neither does, and the old ones are freed first, so a failure leaves no
// cells. The bins are charged to the budget before the sums: 4 x 4 x 8 takes 128 bytes of bins and
// 64 of sums, so a limit of 191 fails at the second array and gives the first back.
bool Histogram::allocate(int w, int h, int d) {
    counts.reset();
    projection.reset();
    if (w <= 0 || h <= 0 || d <= 0) return false;
    size_t cells = 0, bins = 0;
    if (__builtin_mul_overflow(size_t(w), size_t(h), &cells) ||
        __builtin_mul_overflow(cells, size_t(d), &bins))
        return false;
    size_t budget = _allocationLimit ? _allocationLimit : SIZE_MAX;
    counts.reset(zeroed<uint8_t>(bins, budget));
    if (counts) projection.reset(zeroed<int32_t>(cells, budget - bins));
    if (!projection) counts.reset();
    return counts != nullptr;
}

// The new size is stored even when the allocation fails, so the getters still report what was
// asked for. The visible slices stay as they were; a smaller depth is dealt with where they are
// used.
bool Histogram::setRange(int w, int h, int d) {
    width = w;
    height = h;
    depth = d;
    const bool ok = allocate(w, h, d);
    empty = true;
    setFixedSize(scale * std::max(w, 0), scale * std::max(h, 0));
    setChanged();
    return ok;
}

void Histogram::setChanged() {
    if (repaintPending) return;
    repaintPending = true;
    update();
}

bool Histogram::contains(int x, int y, int t) const {
    return counts && x >= 0 && x < width && y >= 0 && y < height && t >= 0 && t < depth;
}

int Histogram::bin(int x, int y, int t) const {
    if (!contains(x, y, t)) return -1;
    return counts[(size_t(y) * width + x) * depth + t];
}

int Histogram::sum(int x, int y) const {
    if (!contains(x, y, 0)) return -1;
    return projection[size_t(y) * width + x];
}

void Histogram::getDataRange(int& min, int& max) const {
    min = INT_MAX;
    max = 0;
    if (projection) {
        const size_t cells = size_t(width) * height;
        for (size_t c = 0; c < cells; ++c) {
            min = std::min(min, projection[c]);
            max = std::max(max, projection[c]);
        }
    }
    if (max < min) max = min;
}

void Histogram::regenerateCache() {
    if (empty || !projection) return;
    const size_t cells = size_t(width) * height;
    // The slice range may reach beyond a depth that was reduced later, so the end is cut: with
    // depth 16, first slice 4 and count 512 the loop adds slices 4 to 15.
    const int end = std::min(depth, firstSlice + sliceCount);
    for (size_t c = 0; c < cells; ++c) {
        const uint8_t* cell = counts.get() + c * depth;
        int32_t s = 0;
        for (int t = firstSlice; t < end; ++t) s += cell[t];
        projection[c] = s;
    }
}

void Histogram::setScale(int s) {
    if (s == scale) return;
    scale = std::clamp(s, 1, 100);
    setFixedSize(scale * std::max(width, 0), scale * std::max(height, 0));
    setChanged();
}

void Histogram::setVisibleSliceFirst(int first) {
    if (first < 0 || first >= depth || first == firstSlice) return;
    firstSlice = first;
    // Keeps first + count within depth: first slice 12 of 16 leaves at most 4 slices.
    // setVisibleSliceCount gives way the other way round and moves the first slice.
    sliceCount = std::min(sliceCount, depth - first);
    regenerateCache();
    setChanged();
}

void Histogram::setVisibleSliceCount(int count) {
    if (count < 0 || count > depth || count == sliceCount) return;
    sliceCount = count;
    firstSlice = std::min(firstSlice, depth - count);
    regenerateCache();
    setChanged();
}

void Histogram::updateFactor() {
    // Equal limits would divide by zero; the huge factor makes a hard step instead, black up to
    // the limit and white for a sum above it.
    gradFactor = gradEnd == gradStart ? 1e9 : 255.0 / (double(gradEnd) - gradStart);
}

void Histogram::setGradationStart(int start) {
    if (start > gradEnd) return;
    if (start != gradStart) {
        gradStart = start;
        setChanged();
    }
    updateFactor();
}

void Histogram::setGradationEnd(int end) {
    if (end < gradStart) return;
    if (end != gradEnd) {
        gradEnd = end;
        setChanged();
    }
    updateFactor();
}

void Histogram::reset() {
    if (counts) {
        // Fresh zeroed storage gives the pages back; clearing in place is the
        // way out when none is to be had.
        const int w = width, h = height, d = depth;
        std::unique_ptr<uint8_t[], FreeDeleter> oldCounts(counts.release());
        std::unique_ptr<int32_t[], FreeDeleter> oldProjection(projection.release());
        if (!allocate(w, h, d)) {
            std::memset(oldCounts.get(), 0, size_t(w) * h * d);
            std::memset(oldProjection.get(), 0, size_t(w) * h * sizeof(int32_t));
            counts = std::move(oldCounts);
            projection = std::move(oldProjection);
        }
    } else {
        allocate(width, height, depth);  // the memory may be there by now
    }
    empty = true;
    setChanged();
}

// The callers have checked the coordinates and pass the bin's old content, so the sum needs only
// the difference: a bin going from 3 to 7 adds 4.
void Histogram::changeCell(int x, int y, int t, int oldValue, int newValue) {
    counts[(size_t(y) * width + x) * depth + t] = static_cast<uint8_t>(newValue);
    const bool wasEmpty = empty;
    empty = false;
    if (visible(t)) projection[size_t(y) * width + x] += newValue - oldValue;
    // The first entry shows the whole image, since cells of 0 need not be black.
    if (wasEmpty)
        setChanged();
    else if (visible(t))
        paint(x, y);
}

void Histogram::setHit(int x, int y, int t) {
    const int old = bin(x, y, t);
    if (old < 0 || old >= 255) return;
    changeCell(x, y, t, old, old + 1);
}

void Histogram::setValue(int x, int y, int t, int v) {
    if (v < 0 || v > 254) return;
    const int old = bin(x, y, t);
    if (old < 0) return;
    changeCell(x, y, t, old, v);
}

// Limits 0 and 10 give a factor of 25.5, so a sum of 1 becomes 25, and 10 or more becomes 255.
// Comparing as double before the cast keeps far-off sums within the range of int.
int Histogram::grayLevel(int s) const {
    const double g = (double(s) - gradStart) * gradFactor;
    if (g <= 0.5) return 0;
    if (g >= 255.5) return 255;
    return static_cast<int>(g);
}

void Histogram::paint(int x, int y) {
    update(x * scale, y * scale, scale, scale);
}

void Histogram::paintEvent(QPaintEvent* event) {
    repaintPending = false;
    if (empty || !projection) return;
    const QRect r = event->rect();
    // Pixels are turned into cells, and a cell touched in part is drawn whole: at scale 4 the
    // pixels 5 to 10 give the cells 1 and 2, painted over pixels 4 to 11. The image has one pixel
    // per cell and drawImage enlarges it.
    const int x0 = std::max(0, r.left() / scale), y0 = std::max(0, r.top() / scale);
    const int x1 = std::min(width - 1, r.right() / scale);
    const int y1 = std::min(height - 1, r.bottom() / scale);
    if (x1 < x0 || y1 < y0) return;
    QImage image(x1 - x0 + 1, y1 - y0 + 1, QImage::Format_RGB32);
    for (int y = y0; y <= y1; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y - y0));
        const int32_t* row = projection.get() + size_t(y) * width;
        for (int x = x0; x <= x1; ++x) {
            const int level = grayLevel(row[x]);
            line[x - x0] = qRgb(level, level, level);
        }
    }
    QPainter painter(this);
    painter.drawImage(QRect(x0 * scale, y0 * scale, image.width() * scale, image.height() * scale),
                      image);
}

QSize ScrollBox::sizeHint() const {
    if (preferredSize.isValid() || !widget()) return preferredSize;
    // A widget the area resizes asks for what its layout needs; a fixed one is as
    // large as it is.
    const QWidget* w = widget();
    const QSize content =
        widgetResizable() ? w->sizeHint().expandedTo(w->minimumSizeHint()) : w->size();
    const int f = 2 * frameWidth();
    return content + QSize(f, f);
}

bool ScrollBox::eventFilter(QObject* watched, QEvent* event) {
    // QScrollArea filters the events of its widget; when that changes size, the layout around the
    // box has to ask sizeHint again.
    if (watched == widget() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}
