#pragma once
// LineViewPlugin is the display behind "Line Display 2", "Double Line Display
// 2" and "Parametric Display": it turns every block of samples into points of
// the curves of a LineView. Samples become y values; x comes from the sample
// index (time-like data) or from the scan geometry of ordered data, folded
// into lines. The display keeps a ring of curve slots (one line each, one
// curve per channel), a tool bar, a range dialog, a context menu, selections
// that go to the server, and picture and CSV snapshots. Metadata is applied
// lazily, all of one burst together, when the next block arrives. GUI thread
// only, but for saveSnapshot on a prepared buffer.

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QVector>

#include "display/framework/gplugin.h"
#include "display/framework/snapshotprovider.h"
#include "display/views/lineview.h"
#include "display/views/pointreader.h"

class DblEdit;
class GPluginWidget;
class QAction;
class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QMenu;
class QPushButton;
class QSpinBox;
class QTimer;
class ScaleGraph;
class SnapshotMgr;
class SubstituteWidget;

// A copy of what a display snapshot writes, made on the GUI thread.
class PLOTDECK_EXPORT LvSnBuffer : public SnapshotBuffer {
public:
    ~LvSnBuffer() override;

    QString xUnit;
    QString yUnit;
    QVector<LvCurve> curveCopies;
    QImage picture;
};

class PLOTDECK_EXPORT LineViewPlugin : public GPlugin, public SnapshotProvider {
    Q_OBJECT

public:
    typedef LineView* (*WidgetFactory)(QWidget* parent, bool pointMode);

    struct MetaData {
        int order = GPlugin::Linear;
        int trigger = 0;
        int encoding = 0;  // encoding in bits 0-7, channel mask in bits 8-15
        int offsetX = 0;
        int rangeX = 2;
        int physX = 1;
        int offsetVal = 0;
        int physVal = 1;
        int physValNumerator = 1;
        int unitX = 128;
        int unitVal = 128;
    };

    struct MetaHelpers : MetaData, PointReader {
        MetaHelpers() { update(); }
        void update();
        // The x of sample i; start and end mark line boundaries. lineEnd 0 means none.
        double idx2X(long long i, bool linear, double lineEnd, bool* start, bool* end) const;
        // The value of a channel starting at w (wordsPerSample words).
        double int2Y(const int* w) const;
        // The line-length rule of triggered data for a block ending at n.
        bool adaptPoints(int n, int* pending);

        bool ordered = false;
        bool alternating = false;
        bool reverseFirst = false;
        double x0 = 0, dx = 1;
        double yOffset = 0, yScale = 1;
        int pointsPerLine = 2;
        int curveLength = 2;
        QString unitXText, unitValText;
        int lastBlockEnd = 0;
    };

    struct SelectTarget {
        int address = 0;
        int index = 0;
        double scale = 1.0;
    };

    // The pending bits of deferred metadata work.
    enum Pending : int {
        PendUpdate = 1,
        PendClear = 2,
        PendRebuild = 4,
        PendRangeX = 8,
        PendLines = 16,
    };

    // type: the registered type the plug-in is made as; none means "Line Display 2".
    LineViewPlugin(QWidget* parent, QString name, bool parametric, WidgetFactory widgetFactory,
                   const PluginDescriptor* type = nullptr);
    ~LineViewPlugin() override;

    QWidget* getWidget() override;
    int getStretch() override { return 10; }
    QString getToolTip(const QPoint& p) const override;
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
    void setDialEvent(int axis, int direction) override;
    void checkForPartner(QString name, GPlugin* p) override;

    SnapshotBuffer* snapshotData(int types) override;
    bool saveSnapshot(QString base, int types, const SnapshotBuffer* buffer,
                      QString* message) override;
    void provokeFullTrigger() override;
    void postMessage(QString text, int displayTime, int severity) override;

    void setFrameStyle(int style);
    void setColors(const QColor& background, const QColor& grid, const QColor& text);
    void updateColors();

    // State, for the owner and the tests.
    LineView* getView() const { return view; }
    const MetaHelpers& getMeta() const { return meta; }
    const QVector<QVector<LvCurve*>>& getCurveSlots() const { return curveSlots; }
    LvCurve* getReferenceCurve() const { return referenceCurve; }
    ScaleGraph* getScaleBar() const { return yScaleBar; }
    QLabel* getStatusLabel() const { return statusLabel; }
    QWidget* getPlotArea() const { return plotArea; }
    QWidget* getToolbar() const { return toolbar; }
    GPluginWidget* getFrame() const { return frame; }
    QDialog* getRangeDialog() const { return rangeDialog; }
    QMenu* getContextMenu() const { return contextMenu; }
    QComboBox* getYModeBox() const { return yModeBox; }
    int getPending() const { return pending; }
    int getMaxPoints() const { return maxPoints; }
    int getCurrentSlot() const { return currentSlot; }
    bool isStopped() const { return stopped; }
    bool isParametric() const { return parametric; }
    bool isLinearX() const { return linearX; }
    bool isInitialXPending() const { return initialXPending; }
    const QString& getStopMaster() const { return stopMaster; }
    double getMoveXStep() const { return moveXStep; }
    const SelectTarget& getTarget(int which) const;  // 0 range start, 1 range end, 2 x, 3 y

public slots:
    void runPending();
    void processEol(bool eol);
    void clearDisplay(bool keepReference = false);
    void onLineCntChg();
    void onMaxPtsChg();
    void onFreeze();
    void zoomX(double factor, QPoint center = QPoint(0, 0));
    void zoomY(double factor, QPoint center = QPoint(0, 0));
    void onRgYDec();
    void onRgYInc();
    void onRgYEdit();
    void onRgYManuChg(bool on);
    void onRgYModeChg(int mode);
    void onRgXDec();
    void onRgXInc();
    void onRgXEdit();
    void onRgXManuChg(bool on);
    void onXRollChg(bool roll);
    void onWheel(QWheelEvent* event);
    void onSelModeRgX(bool on);
    void onSelModePtX(bool on);
    void onSelModePtY(bool on);
    void onSelChange();
    void onSelAccept(int btnNo = 0);
    void onStop(bool stop);
    void setWindow(const QRectF& window);
    void autoscaleRgY(bool force = false);
    void setSelectMode(bool select, LineView::SelectionMode mode = LineView::NoSelection);
    void popupMenu(const QPoint& pos);
    void popupRgDialog();
    void showToolbar(bool show);
    void enlargeStatusbar();
    void shrinkStatusbar();
    bool saveSnapshotCsv(const LvSnBuffer* sbuf, QString fileName);
    void renameView();
    void updateRgXBoxes();
    void updateRgYBoxes();

protected:
    // The window handed to the manual axes; checkSize drops empty windows.
    void applyWindow(const QRectF& w, bool checkSize);
    void setScaleBarWindow(const QRectF& r);
    int slotCount() const;
    bool startIsFree() const { return parametric || meta.ordered; }
    bool isVolt() const { return ((meta.unitX >> 8) & 0xff) == 2; }

    QPointer<SubstituteWidget> substWidget;
    GPluginWidget* frame = nullptr;
    LineView* view = nullptr;
    ScaleGraph* yScaleBar = nullptr;
    QWidget* toolbar = nullptr;
    QWidget* plotArea = nullptr;
    QLabel* statusLabel = nullptr;
    DblEdit* xMinEdit = nullptr;
    DblEdit* xWidthEdit = nullptr;
    DblEdit* yMinEdit = nullptr;
    DblEdit* yWidthEdit = nullptr;
    QSpinBox* curvesBox = nullptr;
    QSpinBox* maxPointsBox = nullptr;
    QPushButton* rescaleXButton = nullptr;
    QPushButton* rescaleYButton = nullptr;
    QPushButton* zoomInButton = nullptr;
    QPushButton* zoomOutButton = nullptr;
    QPushButton* enlargeXButton = nullptr;
    QPushButton* reduceXButton = nullptr;
    QPushButton* selectRangeXButton = nullptr;
    QPushButton* selectPointXButton = nullptr;
    QPushButton* selectPointYButton = nullptr;
    QPushButton* acceptButton = nullptr;
    QPushButton* stopButton = nullptr;
    QPushButton* clearButton = nullptr;
    QPushButton* stopAllButton = nullptr;
    QPushButton* clearAllButton = nullptr;
    QCheckBox* xManualBox = nullptr;
    QCheckBox* rollingBox = nullptr;
    QCheckBox* averageBox = nullptr;
    QComboBox* yModeBox = nullptr;
    QAction* rangesAction = nullptr;
    QAction* toolbarAction = nullptr;
    QAction* freezeAction = nullptr;
    QAction* enlargeStatusAction = nullptr;
    QAction* shrinkStatusAction = nullptr;
    QAction* clearAction = nullptr;
    QAction* renameAction = nullptr;
    QAction* detachAction = nullptr;
    QMenu* contextMenu = nullptr;
    QDialog* rangeDialog = nullptr;
    QTimer* autoscaleTimer = nullptr;
    QElapsedTimer autoscaleClock;
    SnapshotMgr* snapshotMgr = nullptr;
    QString stopMaster;
    MetaHelpers meta;
    SelectTarget rangeStartTarget, rangeEndTarget, pointXTarget, pointYTarget;
    QVector<QVector<LvCurve*>> curveSlots;
    LvCurve* referenceCurve = nullptr;
    QRectF lastDataRange{0, 0, 0, 0};
    int currentSlot = 0;
    int sampleTotal = 0;
    int verticalAddress = 0;
    int pointsSinceEol = 1;
    int maxPoints = 65536;
    int pending = 0;
    int fixedUnitVal = 0, fixedPhysVal = 0;
    double lineStartX = 0;
    bool lineStartSet = false;  // lineStartX holds the start of a line
    double moveXStep = 0.99;
    double zoomYMin = 0, zoomYMax = 0;
    bool linearX = true;
    bool synthIndex = false;
    bool stopped = false;
    int pendingClearSlot = -1;
    double initialXStart = -1.0, initialXWidth = -1.0;
    bool initialXPending = false;
    bool parametric;
};
