#pragma once
// XyPlot is the curve widget of the line display: up to 16 curves y(x) over a
// grid with labelled axes. All curves share one array of x positions (sample
// indices); each curve holds one raw value per position. New points are drawn
// incrementally into a double buffer that starts from a pre-rendered grid, and
// repaints are throttled to one per 40 ms. GUI thread only.

#include <QColor>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QVector>
#include <QWidget>
#include <memory>
#include <vector>

#include "display/plotdeck_export.h"
#include "display/views/ticklabels.h"

class QLabel;
class QPainter;
class QTimer;

class PLOTDECK_EXPORT XyPlot : public QWidget {
    Q_OBJECT

public:
    enum SelectionMode : int { NoSelection = 0, RangeX = 1, PointX = 2, PointY = 3 };
    Q_ENUM(SelectionMode)
    struct Point {
        double x;
        double y;
    };
    static constexpr int MAX_CURVES = 16;
    static constexpr int RAW_LIMIT = 1073741823;  // keeps raw values inside the painter's window
    static constexpr int X_LIMIT = 8388607;       // keeps x * 256 inside int
    static constexpr int GROW_STEP = 65536;
    static constexpr int WRAP_AT = 8388608;  // arrays grow up to this many points, then wrap

    explicit XyPlot(QWidget* parent = nullptr);
    ~XyPlot() override;

    virtual void pixel2Unit(const QPoint& p, double* x, double* y) const;
    virtual void makeGrid();
    virtual void drawToDblBuf();

    void setRangeX(int start, int count);
    void setOffsetX(double x);
    void refreshIntermediate();
    void resizeImage(int n);
    void setColors(const QColor& background, const QColor& grid, const QColor& curve);
    const QColor& getColor(int curve) const;
    void setSelectionMode(XyPlot::SelectionMode mode);
    void setHorizontalLines(const QVector<double>& lines) { horizontalLines = lines; }
    const QVector<double>& getHorizontalLines() const { return horizontalLines; }
    void setStatusLine(QLabel* label);
    void setChanged();
    QPixmap getPixmap();
    bool getValue(int x, double* xu, double* yu) const;
    QVector<XyPlot::Point> getValues(int curve) const;
    void getXRange(int& min, int& max) const;
    void getDataRange(int& min, int& max) const;
    int getDataAverage() const;
    double pixel2UnitX(int px) const;
    double pixel2UnitY(int py) const;
    int unit2PixelX(double u) const;
    int unit2PixelY(double u) const;
    QRect calcTagPosition(QString text, int pos, bool vertical) const;
    // Where the curves are drawn: the widget but for a strip on the left for the
    // y axis's numbers and one along the bottom for the x axis's, so that no
    // label covers a curve. The conversions map the ranges onto this area.
    QRect dataArea() const;
    // The texts of the last grid, shown or not, with the patches they paint: the
    // two unit texts and the x and y ticks.
    const ticklabels::Layout& tickLabels() const { return labels; }

    // State read by the owner and the tests.
    int getFillCount() const { return fillCount; }
    int getCapacity() const { return capacity; }
    int getLastCurve() const { return lastCurve; }
    int getRangeCount() const { return rangeCount; }
    int getRangeStart() const { return rangeStart; }
    double getXScale() const { return xScale; }
    int getFrozenState() const { return frozenState; }
    int rawValue(int curve, int point) const;
    int xPosition(int point) const;
    bool isPaintPending() const { return paintPending; }
    void setHistogramMode(bool on) { histogramMode = on; }
    SelectionMode getSelectionMode() const { return selectionMode; }
    QRect getSelectionRect() const { return selectionRect; }
    const QPixmap* getBuffer() const { return bufferPixmap.get(); }

signals:
    void selected(XyPlot::SelectionMode mode, double left, double right);

public slots:
    void setYLimits(int yMin, int yMax);
    int getYMin() const { return yMin; }
    int getYMax() const { return yMax; }
    void setXScale(double scale);
    void setYScale(double scale);
    void setYOffset(int offset);
    void setUnitX(int unit);
    void setUnitY(int unit);
    void setCurveCount(int count, int colorMask);
    void freezeCurve(bool on);
    // Drops every point at once (a reference still taken from the data is
    // frozen first) and redraws.
    void clearPoints();
    void reset(bool force);
    void reset() { reset(false); }
    virtual void setValue(int x, const int* value);
    int unit2IntY(double y) const;
    double int2UnitY(int y) const;
    int unit2IdxX(double u) const;
    double idx2UnitX(int x) const;
    void flushDisplay();

protected slots:
    void unblockReset();
    void unblockPaint();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    // The tick layout of one axis: first tick, tick step, the power of 1000 the
    // labels are divided by, the unit text and (y only) the labels' precision.
    struct Axis {
        double lo = 0, hi = 0;  // the axis's range
        double first = 0, step = 1, factor = 1;
        QString unit;
        int digits = 6;
    };
    Axis xAxis() const;
    Axis yAxis() const;
    QString yLabel(double y, const Axis& a) const;
    void derive();
    void redrawAll();
    void updateMask();
    void beginBuffer();

    QTimer* resetTimer;
    QTimer* paintTimer;
    std::unique_ptr<QPixmap> gridPixmap;
    std::unique_ptr<QPixmap> overlayPixmap;
    std::unique_ptr<QPixmap> bufferPixmap;
    std::unique_ptr<QPainter> bufferPainter;
    QLabel* statusLine = nullptr;
    int drawnCount = 0;
    int colorIndex = 0;
    int colorMask = 0xffff;
    int rangeCount = 400;
    int rangeStart = 0;
    int windowWidth = 102145;
    int yMin = 0, yMax = 1000;
    int yOffset = 0;
    double yScale = 1.0;
    double xScale = 0.001;
    double xOffset = 0.0;
    double pixelsPerX = 1.0, pixelsPerY = 1.0;
    double leftX = 0.0, topY = 0.0;
    int marginLeft = 0, marginBottom = 0;  // the label strips beside the data area
    std::vector<int> xValues;
    std::vector<int> curves[MAX_CURVES];
    std::vector<int> frozenX, frozenY;
    int capacity = 0;
    int fillCount = 0;
    int frozenCount = 0;
    int writePos = 0;
    bool histogramMode = false;
    int lastCurve = 0;
    int frozenState = 0;
    bool resetBlocked = false;
    bool paintPending = false;
    char prefixX = 'u', prefixY = ' ';
    QString unitX = QStringLiteral("m"), unitY = QStringLiteral("V");
    SelectionMode selectionMode = NoSelection;
    QRect selectionRect;
    QColor backgroundColor = Qt::black;
    QColor gridColor;
    QColor curveColor = Qt::white;
    QVector<double> horizontalLines;
    ticklabels::Layout labels;
};
