#pragma once
// LineView is the curve widget of the line 2, parametric and polar displays:
// any number of curves of (x, y) points in data units, mapped from a data
// window onto the widget's pixels. Curves are drawn incrementally into an
// off-screen buffer that starts as a copy of the grid layer, with a
// transparent overlay of labels and marker lines on top; a growing curve
// costs only its new points. Repaints are throttled by two single-shot timers.
// A mouse selection is shown by cutting see-through outlines into the widget
// mask, so that the parent's background colour draws it.
//
// Raster is the tick layout of one window for one widget size; ScaleGraph the
// narrow bar that shows where the y window lies inside an absolute y range.
// GUI thread only.

#include <QColor>
#include <QPixmap>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QVector>
#include <QWidget>

#include "display/plotdeck_export.h"
#include "display/views/ticklabels.h"

class QLabel;
class QPainter;
class QTimer;
class QWheelEvent;

// One curve of a LineView, owned by it.
class PLOTDECK_EXPORT LvCurve {
public:
    explicit LvCurve(QColor color = QColor()) : color(color) {}

    // Cuts the curve to at most n points, but only once it is more than 1 %
    // too long; returns the number of points removed.
    int truncate(unsigned n);
    // (r.x, min y, r.width, max - min) over the points inside r's x extent;
    // height -1 when there are none, 1 when the curve is flat.
    QRectF getRangeY(QRectF r) const;
    // The mean point inside x0 .. x1, of all points when x1 <= x0.
    QPointF getAverage(double x0, double x1) const;
    bool isReverse() const;

    QVector<QPointF> points;
    QColor color;
    int drawnCount = 0;  // points already in the buffer
};

// Tick layout: first tick, step and the power of 1000 labels are divided by.
class PLOTDECK_EXPORT Raster {
public:
    Raster(const QRectF& window, const QSize& size);

    double firstX = 0, firstY = 0;
    double stepX = 0, stepY = 0;
    double scaleX = 0, scaleY = 0;
};

class PLOTDECK_EXPORT LineView : public QWidget {
    Q_OBJECT

public:
    enum SelectionMode : int {
        NoSelection = 0,
        RangeX = 1,
        PointX = 2,
        PointY = 3,
        ZoomRect = 4,
        ZoomRectLeft = 5,  // anchored at the left edge
    };
    Q_ENUM(SelectionMode)

    LineView(QWidget* parent, bool pointMode);
    ~LineView() override;

    virtual QPointF pixel2Unit(const QPoint& p) const;
    virtual void makeGrid();
    virtual void drawToDblBuf();
    virtual void drawCurveToDblBuf(LvCurve& curve, QPainter& painter);

    // A negative index stands for the number of curves.
    LvCurve* addCurve(int index);
    void removeCurve(LvCurve* curve);
    // Deletes every curve but keep (may be null); no repaint.
    void removeCurves(const LvCurve* keep);
    void finishCurve(bool force);
    void startCurve();
    // The drawn window when drawn is true, else the requested one.
    QRectF getWindow(bool drawn) const { return drawn ? drawnWindow : window; }
    void setColors(const QColor& background, const QColor& grid, const QColor& text,
                   const QColor& marker);
    // Horizontal lines in the units shown on the y axis, vertical ones in x data units.
    void setHorizontalLines(const QVector<double>& lines);
    void setVerticalLines(const QVector<double>& lines);
    void setSelectionMode(LineView::SelectionMode mode);
    // The selection in data units, normalised.
    QRectF getSelection() const;
    QPointF getDataAverage() const;
    // The buffer brought up to date with the overlay painted over once more.
    QPixmap getPixmap();
    void setStatusWidget(QLabel* label) { statusWidget = label; }
    void setChanged();
    QPoint unit2Pixel(const QPointF& p) const;
    void paintSelection();
    QRect calcTagPosition(QString text, int pos, bool atLeft) const;
    // Where the curves are drawn: the widget but for the label strips that the
    // last grid left on the left (y numbers) and along the bottom (x numbers),
    // so that no label covers a curve. The polar widget keeps no strips.
    QRect dataArea() const;
    // The texts of the last grid, shown or not, with the patches they paint: for
    // the curve widget the two unit texts and the x and y ticks; for the polar
    // widget the spokes' labels and the rings as the y ticks.
    const ticklabels::Layout& tickLabels() const { return labels; }
    static void configPainter(QPainter& painter, int width, QColor color, Qt::PenStyle style,
                              QColor background);
    // The palette colour of a curve index (modulo 16).
    static QColor paletteColor(int index);

    const QVector<LvCurve*>& getCurves() const { return curves; }
    const QPixmap& getBuffer() const { return bufferPixmap; }
    bool isPaintPending() const { return paintPending; }
    bool isResetBlocked() const { return resetBlocked; }

    // Read and written by the owning plug-in.
    QTimer* resetTimer;
    QTimer* paintTimer;
    QPixmap gridPixmap;
    QPixmap overlayPixmap;
    QPixmap bufferPixmap;
    QLabel* statusWidget = nullptr;
    QVector<LvCurve*> curves;
    QRectF window{0, 0, 10, 1};
    QRectF drawnWindow{0, 0, 10, 1};
    QRectF dataRange{0, 0, 0, 0};
    QString unitX, unitY;
    bool gridValid = false;
    bool rangeStarted = false;
    bool freshBuffer = false;
    bool bufferValid = false;
    bool pointMode;
    bool stepMode = false;
    bool resetBlocked = false;
    bool paintPending = false;
    bool frozen = false;
    bool avgMode = false;
    bool fixedYDiv = false;
    double yDivision = 1.0;
    SelectionMode selectionMode = NoSelection;
    QRect selection;  // null: corners (0, 0) and (-1, -1)
    QColor backgroundColor{Qt::black};
    QColor gridColor;
    QColor textColor{Qt::white};
    QColor markerColor{Qt::cyan};
    QVector<double> horizontalLines;
    QVector<double> verticalLines;
    ticklabels::Layout labels;
    int marginLeft = 0, marginBottom = 0;  // set by makeGrid

signals:
    void selected();
    void selAccepted(int btnNo);
    void wheelEventReceived(QWheelEvent* event);

public slots:
    void updateCurves();
    void setWindow(const QRectF& window, QString unitX, QString unitY);
    bool moveWindow(double pos, double fraction);
    void freezeWindow(bool freeze);
    void setAvgMode(bool on) { avgMode = on; }
    void unblockReset();
    void unblockPaint();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    // Steps 1 to 3 of a buffer update: grid rebuild and buffer reset.
    void prepareBuffer();
    // Steps 4 to 7: the curves (or their average) and the overlay.
    void paintCurves();
    void flushPass();
};

// The y window as a part of the absolute y range, larger values at the top.
class PLOTDECK_EXPORT ScaleGraph : public QWidget {
    Q_OBJECT

public:
    explicit ScaleGraph(QWidget* parent);

    void setAbsMin(double value);
    void setAbsMax(double value);
    void setWindow(const QRectF& window);

    // Top and length of the bar in pixels, as painted.
    void barGeometry(int* top, int* length) const;

    double absMin = 0, absMax = 0, winMin = 0, winMax = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
};
