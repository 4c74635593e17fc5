#pragma once
// Histogram is the image of the 3D histogram display: a histogram h(x, y, t)
// of byte-sized bins, shown as the per-cell sum over the visible t slices
// mapped to grey between a black and a white limit. The per-cell sums are kept
// as a cache and updated by the difference on every hit, so a hit costs one
// increment and the redraw of one cell. ScrollBox is the scroll area it is
// shown in. GUI thread only.

#include <QScrollArea>
#include <QSize>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "display/plotdeck_export.h"

class PLOTDECK_EXPORT Histogram : public QWidget {
    Q_OBJECT

public:
    explicit Histogram(QWidget* parent = nullptr);
    ~Histogram() override;

    // Resizes and clears both arrays. False when they cannot be allocated:
    // the histogram then has no cells, shows nothing and takes no data.
    bool setRange(int width, int height, int depth);
    void setChanged();  // requests a repaint
    // The smallest and the largest sum (the largest at least 0); both
    // 2147483647 for a histogram of no cells.
    void getDataRange(int& min, int& max) const;
    void regenerateCache();
    // Redraws the square of one cell.
    void paint(int x, int y);

    int getWidth() const { return width; }
    int getHeight() const { return height; }
    int getDepth() const { return depth; }
    int getFirstSlice() const { return firstSlice; }
    int getSliceCount() const { return sliceCount; }
    int getGradStart() const { return gradStart; }
    int getGradEnd() const { return gradEnd; }
    double getGradFactor() const { return gradFactor; }
    int getScale() const { return scale; }
    bool isEmpty() const { return empty; }
    bool hasStorage() const { return counts != nullptr; }
    // -1 outside the histogram.
    int bin(int x, int y, int t) const;
    int sum(int x, int y) const;
    // The grey level a sum is drawn in.
    int grayLevel(int sum) const;

    // Arrays beyond this many bytes in all are not allocated, as if the memory
    // were missing; 0 lifts the limit. Lets tests reach the out-of-memory path.
    static void setAllocationLimit(size_t bytes);

public slots:
    void setScale(int scale);
    void setVisibleSliceFirst(int firstSlice);
    void setVisibleSliceCount(int count);
    void setGradationStart(int start);
    void setGradationEnd(int end);
    void reset();
    // One event; a bin stops counting at 255.
    void setHit(int x, int y, int t);
    // A bin's contents, 0 to 254.
    void setValue(int x, int y, int t, int v);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct FreeDeleter {
        void operator()(void* p) const;
    };
    bool contains(int x, int y, int t) const;
    // Slices that a smaller depth cut off count as not visible.
    bool visible(int t) const { return t >= firstSlice && t - firstSlice < sliceCount; }
    bool allocate(int width, int height, int depth);
    void changeCell(int x, int y, int t, int oldValue, int newValue);
    void updateFactor();

    int width = 256;
    int height = 256;
    int depth = 1;
    std::unique_ptr<uint8_t[], FreeDeleter> counts;      // (y * width + x) * depth + t
    std::unique_ptr<int32_t[], FreeDeleter> projection;  // y * width + x
    int firstSlice = 0;
    int sliceCount = 1;
    int gradStart = 0;
    int gradEnd = 100;
    double gradFactor = 1.0;
    int scale = 1;
    bool repaintPending = false;
    bool empty = true;
};

// A scroll area that reports a stored preferred size; (-1, -1) means none, and
// then it asks for the room that shows its widget whole without scroll bars,
// following the widget as it grows or shrinks.
class PLOTDECK_EXPORT ScrollBox : public QScrollArea {
    Q_OBJECT

public:
    explicit ScrollBox(QWidget* parent = nullptr) : QScrollArea(parent) {}
    QSize sizeHint() const override;
    void setPreferredSize(const QSize& size) { preferredSize = size; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QSize preferredSize{-1, -1};
};
