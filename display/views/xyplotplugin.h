#pragma once
// XyPlotPlugin ("Line Display", "Double Line Display") shows a channel as
// curves y(x) or y(t) in an XyPlot: the X position of a sample is its index
// within the line and the data order decides the sweep direction. Several
// interleaved values per sample (Int32xn) become several curves; a single
// channel can keep up to 16 successive curves. Around the widget it owns a
// toolbar, a context menu, a ranges dialog, a status line and a snapshot
// manager; selections go out as pointSelected and rangeSelected. Every call is
// passed on unchanged. GUI thread only.

#include <QElapsedTimer>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QVector>
#include <functional>

#include "display/framework/gplugin.h"
#include "display/framework/snapshotprovider.h"
#include "display/views/pointreader.h"
#include "display/views/xyplot.h"

class GPluginWidget;
class QAction;
class QCheckBox;
class QDialog;
class QLabel;
class QMenu;
class QPushButton;
class QSpinBox;
class QTimer;
class SnapshotMgr;
class SubstituteWidget;
class UnitEdit;

// The last ten data extremes, for the automatic Y range.
class PLOTDECK_EXPORT ExtremeHistory {
public:
    explicit ExtremeHistory(bool keepMax) : keepMax(keepMax) {}
    void push(int value);
    // The largest (keepMax) or smallest value held; 1000 or -1000 when empty.
    int extreme() const;
    void clear() { count = next = 0; }
    int size() const { return count; }

private:
    bool keepMax;
    int count = 0;
    int next = 0;
    int values[10] = {};
};

// The copy a line display hands to its snapshot manager.
class PLOTDECK_EXPORT XySnBuffer : public SnapshotBuffer {
public:
    ~XySnBuffer() override;

    int unitX = 128;
    int unitY = 128;
    QVector<QVector<XyPlot::Point>> curves;  // physical x and y, in the widget's order
    QImage image;                            // null when no picture was asked for
};

class PLOTDECK_EXPORT XyPlotPlugin : public GPlugin, public SnapshotProvider {
    Q_OBJECT

public:
    // Makes the curve widget on its parent; lets a caller supply a derived XyPlot.
    typedef std::function<XyPlot*(QWidget* parent)> WidgetFactory;

    XyPlotPlugin(QWidget* parent, QString name, WidgetFactory widgetFactory = nullptr,
                 const PluginDescriptor* type = nullptr);
    ~XyPlotPlugin() override;

    QWidget* getWidget() override;
    int getStretch() override { return 10; }
    QString getToolTip(const QPoint& pos) const override;
    void setOption(QString key, QString value) override;
    void init() override;
    void setDataOrder(GPlugin::DataOrder order) override;
    void setDataEncoding(GPlugin::DataEncoding encoding) override;
    void setDataRangeX(int points) override;
    void setDataOffsetX(int offset) override;
    void setDataOffsetVal(int offset) override;
    void setDataPhysX(int phys) override;
    void setDataPhysVal(int phys) override;
    void setDataPhysValNumerator(int numerator) override;
    void setDataTrigger(GPlugin::DataTrigger trigger) override;
    void setDataUnitX(int unit) override;
    void setDataUnitVal(int unit) override;
    void setData(const int* data, int count, int index) override;
    SnapshotMgr* getSnapshotManager() const override { return snapshotMgr; }
    // Pass the value on truncated to an integer.
    virtual void setDataPhysVal(double phys);
    virtual void setDataPhysValNumerator(double numerator);

    SnapshotBuffer* snapshotData(int types) override;
    bool saveSnapshot(QString base, int types, const SnapshotBuffer* buffer,
                      QString* message) override;
    void provokeFullTrigger() override;
    void postMessage(QString text, int displayTime, int severity) override;

    void setFrameStyle(int style);
    void setColors(const QColor& a, const QColor& b, const QColor& c);

    // State and controls, for tests.
    XyPlot* getPlot() const { return plot; }
    QPushButton* getButton(const QString& which) const;
    QAction* getAction(const QString& text) const;
    UnitEdit* getEdit(const QString& which) const;
    QCheckBox* getCheckBox(const QString& which) const;
    QSpinBox* getCurvesBox() const { return curvesBox; }
    QDialog* getRangesDialog() const { return rangesDialog; }
    QLabel* getStatusLine() const { return statusLine; }
    QMenu* getContextMenu() const { return contextMenu; }
    int getPointsPerLine() const { return pointsPerLine; }
    int getXSpan() const { return xSpan; }
    int getXStart() const { return xStart; }
    int getExtraChannels() const { return extraChannels; }
    int getBlocksSinceTrigger() const { return blocksSinceTrigger; }
    double getValueScale() const { return valueScale; }
    bool getStopped() const { return stopped; }
    void setPopupPos(const QPoint& pos) { popupPos = pos; }

public slots:
    void rescaleYRange(bool force = false);
    void zoom(bool in, bool fromMouse);
    void zoomIn();
    void zoomOut();
    void zoomInHere();
    void zoomOutHere();
    void zoomMax();
    void freezeCurve();
    void setYRgAuto(bool on);
    void setXRgAuto(bool on);
    void yRangeEdited();
    void xRangeEdited();
    void updateXRangeBoxes();
    void disableButtons(bool disable);
    void dblXWidth();
    void hlfXWidth();
    void setSelectRange(bool on);
    void setSelectPointX(bool on);
    void setSelectPointY(bool on);
    void setSelectMode(bool on, XyPlot::SelectionMode mode);
    void onSelection(XyPlot::SelectionMode mode, double left, double right);
    void acceptSelection();
    void stopDisplay(bool on);
    void clearDisplay(bool keepReference = false);
    void popupMenu(const QPoint& globalPos);
    void popupRgDialog();
    void showToolbar(bool show);
    void rescaleXRgBoxes();
    void rescaleYRgBoxes();
    bool saveSnapshotCsv(const XySnBuffer* sbuf, QString fn);
    void renameView();
    void showStatusLine(bool show);

private:
    void restart();
    void applyPhysVal(double denominator);
    void applyPhysValNumerator(double numerator);
    void updateCurvesBox();
    void applyXBoxes();
    void applyYBoxes();
    void fireDisplayFrame();

    // Metadata and geometry.
    int pointsPerLine = 400;
    int maxEnd = 0;
    int xSpan = 400;
    int xSpanBeforeGrowth = 0;
    int xStart = 0;
    int physX = 1;
    int offsetXRaw = 0;
    double xStep = 1.0;
    double valueScale = 1.0;
    double xOffset = 0.0;
    int valueOffset = 0;
    double valueNumerator = 1.0;
    double valueDenominator = 1.0;
    ExtremeHistory minHistory{false};
    ExtremeHistory maxHistory{true};
    int curveCounter = 0;
    int dataOrder = -1;
    int dataTrigger = 0;
    int unitX = 128;
    int unitY = 128;
    bool manualX = false;
    bool ordered = true;
    bool synthIndex = false;
    bool stopped = false;
    int extraChannels = 0;
    PointReader reader;  // how a block's samples are read
    int synthPos = 0;
    int blocksSinceTrigger = 1;
    // Selection targets and factors (0: the default rule).
    int pointXAddress = -1, pointXIndex = 0;
    int pointYAddress = -1, pointYIndex = 0;
    int rangeStartAddress = -1, rangeStartIndex = -1;
    int rangeEndAddress = -1, rangeEndIndex = -1;
    double pointXScale = 0.0, pointYScale = 0.0, rangeXScale = 0.0;
    double selectionStart = 0.0, selectionEnd = 0.0;
    QPoint popupPos;

    QPointer<SubstituteWidget> placeholder;  // gone with the parent when that goes first
    GPluginWidget* frame = nullptr;
    QWidget* plotBox = nullptr;
    XyPlot* plot = nullptr;
    QLabel* statusLine = nullptr;
    QWidget* toolbar = nullptr;
    QDialog* rangesDialog = nullptr;
    UnitEdit* xMinEdit = nullptr;
    UnitEdit* xMaxEdit = nullptr;
    UnitEdit* yMinEdit = nullptr;
    UnitEdit* yMaxEdit = nullptr;
    QCheckBox* xAutoBox = nullptr;
    QCheckBox* compressBox = nullptr;
    QCheckBox* yAutoBox = nullptr;
    QSpinBox* curvesBox = nullptr;
    QPushButton* yAutoButton = nullptr;
    QPushButton* zoomInButton = nullptr;
    QPushButton* zoomOutButton = nullptr;
    QPushButton* zoomMaxButton = nullptr;
    QPushButton* selectRangeButton = nullptr;
    QPushButton* selectXButton = nullptr;
    QPushButton* selectYButton = nullptr;
    QPushButton* acceptButton = nullptr;
    QPushButton* stopButton = nullptr;
    QPushButton* clearButton = nullptr;
    QPushButton* enlargeButton = nullptr;
    QPushButton* reduceButton = nullptr;
    QMenu* contextMenu = nullptr;
    QAction* showToolbarAction = nullptr;
    QAction* showStatusAction = nullptr;
    QAction* zoomInHereAction = nullptr;
    QAction* zoomOutHereAction = nullptr;
    QAction* freezeAction = nullptr;
    QAction* detachAction = nullptr;
    QTimer* rescaleTimer = nullptr;
    QElapsedTimer rescaleClock;
    SnapshotMgr* snapshotMgr = nullptr;
};
