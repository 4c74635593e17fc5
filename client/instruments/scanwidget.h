#pragma once
// ScanWidget is the scan-area canvas of the scanner control: in one zoomable and
// pannable view it holds the scanner's coverage, the scan range with its
// rotation, the scanner position, path-mode points, a lithography path and
// images dropped from image displays. The server's scan geometry comes in
// through the slots; the operator's drags move previews of the range and
// coverage and leave as requests through the signals, at most every 250 ms while
// dragging and once at the release. Lengths are absolute scanner units of 10 pm;
// rotations travel in 1/65536 of a turn. GUI thread only.

#include <QColor>
#include <QCursor>
#include <QElapsedTimer>
#include <QLine>
#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QPointF>
#include <QPolygonF>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

#include "client/instruments/coordinates.h"

class Path;
class QLabel;
class QFontMetrics;
class QPainter;
class QTimer;

class ScanWidget : public QWidget {
    Q_OBJECT
public:
    enum ViewFlag { ViewCoverage = 0x1, ViewRange = 0x2, ViewDecoPins = 0x4 };
    enum MouseOp {
        MouseOpNone = 0,
        MouseOpPan,
        MouseOpMoveCoverage,
        MouseOpMoveRange,
        MouseOpRotate,
        MouseOpResizeX,
        MouseOpResizeY,
        MouseOpResizeXY,
    };
    // Initialisation flags: the values received so far.
    enum InitFlag {
        InitCovOriginX = 0x1,
        InitCovOriginY = 0x2,
        InitRangeOriginX = 0x4,
        InitRangeOriginY = 0x8,
        InitCovSizeX = 0x10,
        InitCovSizeY = 0x20,
        InitRangeSizeX = 0x40,
        InitRangeSizeY = 0x80,
        InitUnipolar = 0x100,
        InitRotation = 0x200,
        InitZoomed = 0x400,
        InitRequired = 0x1FC,  // the canvas is complete with all of these
    };

    // One dropped image and its frame (parent: the absolute frame; rect: the
    // image's pixels).
    struct DecoData {
        QPixmap pixmap;
        CoordSystem frame;
    };

    explicit ScanWidget(QWidget* parent = nullptr);
    ~ScanWidget() override;

    void initUpdate(int bits, bool apply);
    void setCoverage();
    void setRangeOrigin();
    int getCurrentRotation() const;
    QPoint getRangeOrigin() const;
    QPointF getVoltageZeroInCov() const;
    // Viewport-local point (y up) to widget pixel (y down).
    QPoint coord2Qt(const QPointF& p) const;
    QPoint coord2Qt(int x, int y) const;
    QPolygon coord2Qt(const QPolygonF& polygon) const;
    QPoint convertWidgetPos2Abs(QPoint pos) const;
    // Whether the frame's geometry fits signed 32-bit scan parameters and is
    // more than one unit wide and high.
    bool checkIntLimits(CoordSystem& frame);
    // The path-mode points in viewport-local pixels.
    QPolygonF calcPathModePath() const;
    // One polyline per stretch with the beam on, in viewport-local pixels.
    QList<QPolygonF> calcLithPath() const;
    void addDecoration(const QPixmap& pixmap, const QRectF& rect, double angle);
    // Chooses the operation for a viewport-local pixel; true when one is chosen
    // now and none was before. The flag (middle button held) has no effect.
    bool setMouseOperation(const QPoint& pos, bool middle);
    void performMouseOperation(const QPoint& pos);
    // Emits the differences between the previews and the confirmed frames.
    void sendDisplayedRange();
    QSize sizeHint() const override;

    // "%1 %2": the value with 3 significant digits and the SI-prefixed unit.
    static QString formatValue(double value, const QString& unit);

    // The grid as it is painted: the tick lines in widget pixels, the vertical
    // ones first, and the labels in the same order, with their cells in the
    // given font; the unit text goes to the bottom-left corner. A cell is the
    // whole patch its text paints, with a margin around the text, moved inside
    // the widget where it would cross an edge. Where the lines lie closer than
    // their labels are wide, only every second, fifth, tenth ... line of a
    // direction is labelled; a label whose cell would touch the unit text, the
    // preview mark or a label before it is not shown.
    struct GridLabel {
        QRect cell;
        QString text;
        bool shown = true;
    };
    struct Grid {
        std::vector<QLine> lines;
        int verticalLines = 0;
        std::vector<GridLabel> labels;
        QString unitText;
        QRect unitCell;  // empty when the widget is too small for it
    };
    Grid calcGrid(const QFontMetrics& fm) const;
    // The 16 x 16 square of the preview mark in the bottom-right corner.
    QRect previewMarkRect() const;

    // The layers of a complete canvas, bottom to top; paintEvent calls it, and
    // so may anyone drawing the canvas elsewhere (a benchmark into an image).
    void paintScanWidget(QPainter& painter);
    // The scanner position: places the marker dot or draws a line or an arrow.
    void paintScannerPos(QPainter& painter);

    // The colours of the layers (red, green, blue, alpha).
    static const QColor rdotColor;
    static const QColor pathColor;
    static const QColor pathModeColor;
    static const QColor lithColor;
    static const QColor rangeCenterColor;
    static const QColor rangeGhostColor;
    static const QColor rangeLimColor;
    static const QColor rangeColor;
    static const QColor coverageGhostColor;
    static const QColor coverageLimColor;
    static const QColor coverageErrColor;
    static const QColor coverageColor;
    static const QColor previewColor;

    // State, for the scanner control and for tests.
    const CoordSystem& absoluteFrame() const { return absFrame; }
    const CoordSystem& coverageFrame() const { return covFrame; }
    const CoordSystem& previewCoverageFrame() const { return previewCovFrame; }
    const CoordSystem& rangeFrame() const { return rngFrame; }
    const CoordSystem& previewRangeFrame() const { return previewRngFrame; }
    const CoordSystem& viewportFrame() const { return viewFrame; }
    int initFlags() const { return flags; }
    bool isComplete() const { return (flags & InitRequired) == InitRequired; }
    int mouseOperation() const { return mouseOp; }
    bool mouseOperationsEnabled() const { return mouseOpsEnabled; }
    QPointF scannerPosition() const { return scannerPos; }
    bool scannerPositionShown() const { return scannerPosShown; }
    bool scanPositionAsLine() const { return scanPosLine; }
    bool isScanPathShown() const { return scanPathShown; }
    QPointF scanPathStepSize() const { return scanPathStep; }
    int saturationFlags() const { return saturation; }
    bool rangePreviewShown() const { return rangePreview; }
    bool coveragePreviewShown() const { return covPreview; }
    const std::vector<std::unique_ptr<DecoData>>& decorations() const { return decos; }
    bool hasDecorations() const { return !decos.empty(); }
    const Path* path() const { return lithPath; }
    const QList<QPointF>& pathModePoints() const { return pathPoints; }
    // The two bitmap cursors of the turn and the corner resize.
    const QCursor& turnCursor() const { return cursorTurn; }
    const QCursor& rectangleCursor() const { return cursorRect; }

signals:
    void newSizeX(int x);
    void newSizeY(int y);
    void jumpRot(int rot);
    void newCovOrigin(int x, int y);
    void newOrigin(int x, int y);
    void newRotation(int r);
    void newDeco();

public slots:
    void setCoverageOriginX(int x);
    void setCoverageOriginY(int y);
    void setCoverageSizeX(int x);
    void setCoverageSizeY(int y);
    void setRangeOriginX(int x);
    void setRangeOriginY(int y);
    void setRangeOriginAbs(bool abs);
    void setRangeSizeX(int x);
    void setRangeSizeY(int y);
    void setRangeRotation(int r);
    void setScanPosLine(bool line);
    void setScannerPos(QPoint pos, bool on);
    void setUnipolar(bool unipol);
    void setSquare(bool square);
    void setPrefSize(int s);
    void setPathModePointX(int index, int x);
    void setPathModePointY(int index, int y);
    void setPathModeGridX(int x);
    void setPathModeGridY(int y);
    void setPathMode(int mode);
    void zoomIn();
    void zoomOut();
    void zoomMin();
    void zoomRange();
    void zoomOn(QRectF visibleArea);
    void zoom(double factor, QPoint center);
    void delayedAutoZoom();
    bool multSize(double factor, bool testOnly = false);
    bool rotateRelative(int rot, bool testOnly = false);
    void setStdPointer(bool on);
    void enableMouseOperations(bool on);
    void enableCovMove(bool on);
    void clearDecorations();
    void setPath(const Path* path);
    void setScanPath(QPointF start, QPointF stop, QPointF step, bool on);
    void setDriftEnable(bool enable);
    void setDriftX(int driftX);
    void setDriftY(int driftY);
    void setSaturationFlags(int flags);
    void clearSaturationFlags();
    void moveViewport(QPoint shift);
    void skipInitCheck();
    void setViewEnable(ViewFlag flags);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool event(QEvent* event) override;
    // The object a drag comes from (null from another program). The toolkit
    // knows it only while its own drag runs, which a test cannot start offscreen.
    virtual QObject* dragSource(const QDropEvent* event) const;

private slots:
    void finishPreview();

private:
    // A widget position (y down) as a viewport-local pixel (y up).
    QPoint toViewport(const QPointF& widgetPos) const;
    // The frame's rect (corners carried into the view) with the pen and the
    // brush; for each edge flag (0x1 low x, 0x8 high y, 0x2 high x, 0x4 low y)
    // a 5-pixel bar of the edge colour along that side.
    void paintCoordRect(QPainter& painter, const CoordSystem& frame, const QColor& pen,
                        const QColor& brush, const QColor& edge, int edgeFlags);
    void paintGrid(QPainter& painter);
    void paintDecorations(QPainter& painter);
    void paintLithPath(QPainter& painter);
    void paintPathModePath(QPainter& painter);
    void paintPathModeGrid(QPainter& painter);
    void paintScanPath(QPainter& painter);
    void paintCentralCross(QPainter& painter);
    void saturationHoldEnded();

    // The frames; parents are declared before their children.
    CoordSystem absFrame;
    CoordSystem covFrame;
    CoordSystem previewCovFrame;
    CoordSystem rngFrame;
    CoordSystem previewRngFrame;
    CoordSystem dragFrame;
    CoordSystem viewFrame;

    QPointF covOrigin{0, 0};
    QPointF covSize{1, 1};  // half-widths in bipolar mode
    QPointF rangeOrigin{0, 0};
    bool unipolar = true;
    bool square = false;
    bool originAbs = false;
    QPointF scannerPos{0, 0};
    bool scannerPosShown = true;
    bool scanPosLine = false;
    bool driftEnabled = false;
    QPoint drift{0, 0};
    int saturation = 0;
    bool deferredSaturationClear = false;
    int viewFlags = ViewCoverage | ViewRange;
    int pathMode = 0;
    QList<QPointF> pathPoints;
    QPoint gridCount{0, 0};
    QPointF scanPathStart, scanPathStop, scanPathStep;
    bool scanPathShown = false;
    const Path* lithPath = nullptr;  // not owned
    std::vector<std::unique_ptr<DecoData>> decos;
    int flags = 0;
    int mouseOp = MouseOpNone;
    QPoint pressPos{0, 0};
    QPoint currentPos{0, 0};
    bool rangePreview = false;
    bool covPreview = false;
    bool stdPointer = false;
    bool mouseOpsEnabled = true;
    bool covMoveEnabled = true;
    int prefSize = 200;

    QTimer* previewTimer;
    QTimer* saturationTimer;
    QTimer* autoZoomTimer;
    QElapsedTimer sendClock;
    QLabel* marker;
    QCursor cursorTurn;
    QCursor cursorRect;
};
