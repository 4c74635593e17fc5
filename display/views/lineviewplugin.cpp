/*
 * Turns blocks of integer samples into the curves of a LineView and runs the controls around it.
 * The metadata setters store a value and mostly just raise bits in pending; setData first calls
 * runPending, which brings derived scales, curves and range boxes up to date, and then converts
 * samples to points through idx2X and int2Y. Points go to the curves of the current slot, one
 * curve per channel, and processEol closes a line. Typed, zoomed and autoscaled ranges pass
 * through the edit boxes, from which onRgXEdit and onRgYEdit build the view's window.
 */
#include "display/views/lineviewplugin.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTextCodec>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <climits>
#include <cmath>

#include "base/algo.h"
#include "display/framework/gpluginwidget.h"
#include "display/framework/snapshotmgr.h"
#include "util/dbledit.h"
#include "util/qthelpers.h"
#include "util/substwidget.h"

namespace {

// Declared ahead because the two sides refer to each other: a descriptor holds the address of its
// factory, and a factory passes the address of its descriptor to the plug-in it makes.
GPlugin* lineViewFactory(QWidget* parent, QString name);
GPlugin* doubleLineViewFactory(QWidget* parent, QString name);
GPlugin* corrViewFactory(QWidget* parent, QString name);

const GPlugin::PluginDescriptor lineView2Descriptor(
    QStringLiteral("Line Display 2"), QStringLiteral("Two dimensional y(x) or y(t) display."),
    0x1001, lineViewFactory);
const GPlugin::PluginDescriptor doubleLineView2Descriptor(
    QStringLiteral("Double Line Display 2"),
    QStringLiteral("y(x) or y(t) display for two input streams."), 0x10c1, doubleLineViewFactory);
const GPlugin::PluginDescriptor parametricDescriptor(
    QStringLiteral("Parametric Display"),
    QStringLiteral("Displays two data streams as a parametric curve,\ni.e. the set of points "
                   "x(t),y(t) ."),
    0x1041, corrViewFactory);

// Each plug-in carries the type it was made as, so that a page's list of plug-ins
// and whoever feeds it know which of the three it is.
GPlugin* lineViewFactory(QWidget* parent, QString name) {
    // The null widget factory makes the constructor create a plain LineView.
    return new LineViewPlugin(parent, std::move(name), false, nullptr, &lineView2Descriptor);
}

GPlugin* doubleLineViewFactory(QWidget* parent, QString name) {
    return new LineViewPlugin(parent, std::move(name), false, nullptr, &doubleLineView2Descriptor);
}

GPlugin* corrViewFactory(QWidget* parent, QString name) {
    return new LineViewPlugin(parent, std::move(name), true, nullptr, &parametricDescriptor);
}

const QColor kOrange(255, 128, 0);

// Tool pictures drawn once: a symbol on a transparent square, grey when disabled.
QPixmap picture(const QString& symbol, const QColor& ink) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(ink);
    QFont font = p.font();
    font.setPixelSize(13);
    font.setBold(true);
    p.setFont(font);
    p.drawText(pixmap.rect(), Qt::AlignCenter, symbol);
    return pixmap;
}

// The grey picture is stored for the Disabled mode, so setEnabled on a button switches the symbol
// without further code.
QIcon toolIcon(const QString& symbol) {
    QIcon icon(picture(symbol, Qt::black));
    icon.addPixmap(picture(symbol, Qt::gray), QIcon::Disabled);
    return icon;
}

QString baseUnitName(int code) {
    char prefix = ' ';
    double factor = 1;
    return QString::fromUtf8(algoGetBaseUnit(code, &prefix, &factor));
}

// The flagged unit text and the prefix factor of a unit code.
QString flaggedUnit(int code, double* factor) {
    // The first character of the result is a flag, '-' when the unit lookup reports the prefix 'X'
    // and '+' otherwise. Code that shows the bare unit has to drop it, as snapshotData does with
    // mid(1).
    char prefix = ' ';
    const char* name = algoGetBaseUnit(code, &prefix, factor);
    return QLatin1String(prefix == 'X' ? "-" : "+") + QString::fromUtf8(name);
}

// A value sent to the server: rounded half away from zero, held inside int.
int nearestInt(double v) {
    if (!(v > -2147483647.0)) return -2147483647;  // also a value that is not a number
    // The limits are tested before the conversion because turning a double outside the range of
    // int into an int is undefined behaviour.
    if (v > 2147483647.0) return 2147483647;
    return algoNearest(v);
}

// Truncated toward zero, held inside int.
int truncInt(double v) {
    // Written as a negated comparison so that a value that is not a number, for which each
    // comparison is false, also ends here and not in the cast below.
    if (!(v > -2147483647.0)) return -2147483647;
    if (v > 2147483647.0) return 2147483647;
    return int(v);
}

}  // namespace

LvSnBuffer::~LvSnBuffer() = default;

// ---------------------------------------------------------------- metadata helpers

void LineViewPlugin::MetaHelpers::update() {
    // The orders 0 and 8 count as a continuous stream; a value with another bit set is organised
    // in lines. Much of the plug-in branches on this flag: the number of slots, the meaning of x
    // and which range boxes can be edited.
    ordered = (order & ~8) != 0;
    alternating = order == GPlugin::ForBack || order == GPlugin::BackBack;
    reverseFirst = order == GPlugin::BackBack || order == GPlugin::backFor;
    double fX = 1, fV = 1;
    unitXText = flaggedUnit(unitX, &fX);
    unitValText = flaggedUnit(unitVal, &fV);
    // A line of rangeX points spans rangeX - 1 steps: physX 1000 with factor 1 and 101 points
    // gives dx = 10. rangeX must not be 1 here, which is why setDataRangeX stores 2 in that case.
    dx = physX * fX / (rangeX - 1);
    // offsetX is the centre of the line, so x starts half a width before it: offset 0 and width
    // 1000 give x0 = -500, and the last of 101 points lies at +500. Order 0 starts at 0 instead.
    x0 = order == 0 ? 0.0 : fX * (offsetX - physX * 0.5);
    yScale = fV / physVal * physValNumerator;
    yOffset = offsetVal;
    // Also undoes a line length that a Triggered stream has adapted in setData. Whoever changes
    // pointsPerLine there must not trigger a call of update, or the new length is lost.
    pointsPerLine = rangeX;
    // A pair of lines is one curve; held inside int for the longest lines.
    curveLength = (order == GPlugin::ForBack || order == GPlugin::backFor)
                      ? int(std::min<long long>(2ll * rangeX, INT_MAX))
                      : rangeX;
    setEncoding(encoding, true);
}

// Gives the x of point i and tells whether it begins or ends a line. In a continuous or linear
// stream x just grows with i and lines are cut at lineEnd, where 0 means that no line ends; with
// dx 1 and lineEnd 10, x = 10 is an end and x = 11 a start. In an ordered stream the position
// follows from i alone.
double LineViewPlugin::MetaHelpers::idx2X(long long i, bool linear, double lineEnd, bool* start,
                                          bool* end) const {
    if (!ordered || linear) {
        const double x = x0 + i * dx;
        *start = i == 0;
        *end = false;
        if (lineEnd == 0 || *start) return x;
        // The hundredth of a step absorbs rounding, so that a point meant to lie exactly on
        // lineEnd still belongs to the old line.
        if (x > lineEnd + 0.01 * dx)
            *start = true;
        else
            *end = x + dx > lineEnd;
        return x;
    }
    const long long L = i / pointsPerLine;
    long long k = i % pointsPerLine;
    const bool odd = L % 2 != 0;
    // ForBack runs the odd lines backwards, BackBack all of them, backFor the even ones.
    const bool backwards = alternating ? (odd || reverseFirst) : (reverseFirst && !odd);
    // Mirrors the place inside the line, so both directions share the same x positions and a
    // returning line lies over the forward one.
    if (backwards) k = pointsPerLine - 1 - k;
    *start = i % curveLength == 0;
    *end = (i + 1) % curveLength == 0;
    return x0 + k * dx;
}

// The offset is taken off in raw counts before scaling, so one count is worth yScale; onRgYEdit
// uses that as the smallest height of the window.
double LineViewPlugin::MetaHelpers::int2Y(const int* w) const {
    return (double(raw(w)) - yOffset) * yScale;
}

// Fits the line length of a Triggered stream to blocks of n points and returns whether it changed.
// A longer block stretches the line at once. A shorter one is at first just remembered, and the
// line shrinks to it when the next block is no longer: with a line of 100 and a last block of 100,
// blocks of 60 and 50 leave 100 and then give 60.
bool LineViewPlugin::MetaHelpers::adaptPoints(int n, int* pendingBits) {
    if (order != GPlugin::Triggered) return false;
    if (pointsPerLine < n) {
        pointsPerLine = curveLength = n;
        *pendingBits |= PendRangeX;
        lastBlockEnd = n;
        return true;
    }
    bool changed = false;
    if (lastBlockEnd < pointsPerLine && lastBlockEnd >= n && lastBlockEnd > 0) {
        changed = pointsPerLine != lastBlockEnd || curveLength != lastBlockEnd;
        pointsPerLine = curveLength = lastBlockEnd;
        *pendingBits |= PendRangeX;
    }
    lastBlockEnd = n;
    return changed;
}

// ---------------------------------------------------------------- construction

LineViewPlugin::LineViewPlugin(QWidget* parent, QString name, bool parametric,
                               WidgetFactory widgetFactory, const PluginDescriptor* type)
    : GPlugin(parent, name, type ? type : &lineView2Descriptor), parametric(parametric) {
    // May be null, as may the single entries read further down, so each use has its own default.
    const PrefData* prefs = _prefs;
    // The substitute widget is the outermost one: getWidget hands it out and the destructor
    // deletes it. The visible parts hang below it in frame.
    substWidget = new SubstituteWidget(name, parent);
    frame =
        new GPluginWidget(substWidget, name, this, prefs ? prefs->displaysOnTop : nullptr, true);
    snapshotMgr = new SnapshotMgr(name, nullptr, this, -1, this);
    snapshotMgr->setName(name);

    plotArea = new QWidget(frame);
    qth_setWidgetColor(plotArea, Qt::black, false);
    plotArea->setAutoFillBackground(true);
    // The factory lets a caller supply a widget derived from LineView; it must return a widget
    // with plotArea as parent, since the layout and the event filter below rely on that pairing.
    view = widgetFactory ? widgetFactory(plotArea, parametric) : new LineView(plotArea, parametric);
    view->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    view->setMinimumSize(200, 150);
    view->resize(400, 300);
    plotArea->installEventFilter(view);

    toolbar = new QWidget(frame);
    statusLabel = new QLabel(frame);
    qth_setWidgetColor(statusLabel, Qt::darkGray, false);
    statusLabel->setAutoFillBackground(true);
    statusLabel->hide();
    view->setStatusWidget(statusLabel);

    rangeDialog = new QDialog(frame);
    rangeDialog->setWindowTitle(tr("Line View Ranges"));
    rangeDialog->setWindowFlags(rangeDialog->windowFlags() & ~Qt::WindowContextHelpButtonHint);

    yScaleBar = new ScaleGraph(frame);
    yScaleBar->hide();

    auto makeButton = [this](const QString& symbol, const QString& tip, bool checkable) {
        auto* b = new QPushButton(toolbar);
        b->setIcon(toolIcon(symbol));
        b->setToolTip(tip);
        b->setCheckable(checkable);
        return b;
    };
    rescaleXButton = makeButton(QStringLiteral("\u2194"), tr("Rescale X range manually."), true);
    rescaleYButton = makeButton(QStringLiteral("\u2195"), tr("Rescale Y range manually."), true);
    zoomInButton = makeButton(QStringLiteral("+"), tr("Zoom in."), false);
    zoomOutButton = makeButton(QStringLiteral("-"), tr("Zoom out."), false);
    enlargeXButton = makeButton(QStringLiteral("\u21d4"), tr("Enlarge X range."), false);
    reduceXButton = makeButton(QStringLiteral("\u21ce"), tr("Reduce X range."), false);
    selectRangeXButton = makeButton(QStringLiteral("\u2759"), tr("Select X range."), true);
    selectPointXButton = makeButton(QStringLiteral("|"), tr("Select X Value."), true);
    selectPointYButton = makeButton(QStringLiteral("\u2014"), tr("Select Y Value."), true);
    acceptButton = makeButton(QStringLiteral("\u2713"), tr("Accept selected X range."), false);
    stopButton = makeButton(QStringLiteral("\u25a0"), tr("Stop display."), true);
    clearButton = makeButton(QStringLiteral("\u2205"), tr("Clear display."), false);
    stopAllButton = makeButton(QStringLiteral("\u25a3"), tr("Stop all displays."), true);
    clearAllButton = makeButton(QStringLiteral("\u2298"), tr("Clear all displays."), false);
    // These start hidden and are shown by the display...buttons options in setOption.
    for (QPushButton* b : {zoomInButton, zoomOutButton, enlargeXButton, reduceXButton,
                           stopAllButton, clearAllButton})
        b->hide();
    // The point buttons wait for an address from setOption, the accept button for a selection in
    // onSelChange. The X range button stays enabled, as an accepted range is also sent to the
    // peers when no address is set.
    selectPointXButton->setEnabled(false);
    selectPointYButton->setEnabled(false);
    acceptButton->setEnabled(false);
    const int side = zoomInButton->sizeHint().height();
    for (QPushButton* b :
         {rescaleXButton, rescaleYButton, zoomInButton, zoomOutButton, enlargeXButton,
          reduceXButton, selectRangeXButton, selectPointXButton, selectPointYButton, acceptButton,
          stopButton, clearButton, stopAllButton, clearAllButton})
        b->setFixedSize(side, side);

    xManualBox = new QCheckBox(tr("Manual"), rangeDialog);
    xManualBox->setToolTip(tr("Ignore X range from data if available."));
    rollingBox = new QCheckBox(tr("Rolling"), rangeDialog);
    rollingBox->setToolTip(tr("Display rolling X range."));
    xMinEdit = new DblEdit(rangeDialog);
    xMinEdit->setToolTip(tr("X range minimum."));
    xWidthEdit = new DblEdit(rangeDialog);
    xWidthEdit->setToolTip(tr("X range width."));
    yModeBox = new QComboBox(rangeDialog);
    // The order of the entries is the numbering of the y modes used throughout: 0 autoscales, 1
    // also sets fixedYDiv in the view, 2 is manual. The zoomymin option appends entry 3. An entry
    // put in between would change the meaning of these numbers.
    yModeBox->addItems({tr("Auto"), tr("Fixed Div"), tr("Manual")});
    yModeBox->setToolTip(tr("Scaling mode for Y range."));
    yMinEdit = new DblEdit(rangeDialog);
    yMinEdit->setToolTip(tr("Y range minimum."));
    yWidthEdit = new DblEdit(rangeDialog);
    yWidthEdit->setToolTip(tr("Y range Width."));
    curvesBox = qth_makeSpinBox(1, 128, 1, rangeDialog);
    curvesBox->setValue(1);
    curvesBox->setToolTip(tr("Number of curves to be kept in the display."));
    averageBox = new QCheckBox(tr("Average"), rangeDialog);
    averageBox->setToolTip(tr("Average over all curves."));
    maxPointsBox = qth_makeSpinBox(1, 1048576, 1, rangeDialog);
    maxPointsBox->setSuffix(QStringLiteral("k"));
    // The box counts in units of 1024 points. It is filled before its signal is connected, so
    // onMaxPtsChg does not write a rounded number back to maxPoints.
    maxPointsBox->setValue(maxPoints / 1024);
    maxPointsBox->setToolTip(tr("Maximum number of data points in a curve."));
    auto* closeButton = new QPushButton(tr("Close"), rangeDialog);
    closeButton->setDefault(false);
    closeButton->setAutoDefault(false);

    // Layouts.
    const int margin = prefs && prefs->margin ? *prefs->margin : 2;
    const int spacing = prefs && prefs->spacing ? *prefs->spacing : 2;
    auto* frameGrid = new QGridLayout(frame);
    frameGrid->setContentsMargins(margin, margin, margin, margin);
    frameGrid->setSpacing(0);
    frameGrid->addWidget(plotArea, 0, 0);
    frameGrid->setRowStretch(0, 1000);
    frameGrid->setColumnStretch(0, 1000);
    frameGrid->addWidget(statusLabel, 1, 0);
    // Row 2 holds no widget; its minimum height is the gap between the status line and the
    // toolbar, which remains when the status line is hidden.
    frameGrid->setRowMinimumHeight(2, spacing);
    frameGrid->addWidget(toolbar, 3, 0);
    frameGrid->addWidget(yScaleBar, 0, 1, 4, 1);
    frameGrid->setSizeConstraint(QLayout::SetMinimumSize);
    auto* plotBox = new QHBoxLayout(plotArea);
    qth_setLayoutParams(plotBox, 0, 0);
    plotBox->addWidget(view);
    plotBox->setSizeConstraint(QLayout::SetMinimumSize);
    // A layout on the plot widget itself floats the snapshot indicator over the curves in the top
    // right corner; the stretch below keeps it at the top.
    auto* viewBox = new QVBoxLayout(view);
    viewBox->setContentsMargins(0, 0, 0, 0);
    viewBox->addWidget(snapshotMgr->getIndicator(view), 0, Qt::AlignRight | Qt::AlignTop);
    viewBox->addStretch(1);
    auto* toolGrid = new QGridLayout(toolbar);
    qth_setLayoutParams(toolGrid, 0, 0);
    // The empty first column takes the spare width and so pushes the button groups to the right.
    toolGrid->setColumnStretch(0, 1000);
    const QVector<QVector<QPushButton*>> groups = {
        {rescaleXButton, rescaleYButton},
        {zoomInButton, zoomOutButton, enlargeXButton, reduceXButton},
        {selectRangeXButton, selectPointXButton, selectPointYButton, acceptButton},
        {stopButton, clearButton, stopAllButton, clearAllButton}};
    for (int g = 0; g < groups.size(); ++g) {
        auto* box = new QHBoxLayout;
        qth_setLayoutParams(box, 0, 0);
        box->setSizeConstraint(QLayout::SetMinimumSize);
        for (QPushButton* b : groups[g]) box->addWidget(b);
        toolGrid->addLayout(box, 0, g + 1);
    }
    auto* dialogGrid = new QGridLayout(rangeDialog);
    qth_setLayoutParams(dialogGrid, 15, 10);
    dialogGrid->addWidget(new QLabel(tr("Start"), rangeDialog), 0, 2);
    dialogGrid->addWidget(new QLabel(tr("Width"), rangeDialog), 0, 3);
    dialogGrid->addWidget(new QLabel(tr("X Range:"), rangeDialog), 1, 0);
    auto* xBoxes = new QVBoxLayout;
    xBoxes->addWidget(xManualBox);
    xBoxes->addWidget(rollingBox);
    dialogGrid->addLayout(xBoxes, 1, 1);
    dialogGrid->addWidget(xMinEdit, 1, 2);
    dialogGrid->addWidget(xWidthEdit, 1, 3);
    dialogGrid->addWidget(new QLabel(tr("Y Range:"), rangeDialog), 2, 0);
    dialogGrid->addWidget(yModeBox, 2, 1);
    dialogGrid->addWidget(yMinEdit, 2, 2);
    dialogGrid->addWidget(yWidthEdit, 2, 3);
    dialogGrid->addWidget(new QLabel(tr("Curves:"), rangeDialog), 3, 0);
    dialogGrid->addWidget(curvesBox, 3, 1);
    dialogGrid->addWidget(averageBox, 3, 2);
    dialogGrid->addWidget(new QLabel(tr("Max Points:"), rangeDialog), 4, 0);
    dialogGrid->addWidget(maxPointsBox, 4, 1);
    dialogGrid->addWidget(closeButton, 5, 0, 1, 4, Qt::AlignCenter);
    dialogGrid->setSizeConstraint(QLayout::SetMinimumSize);

    // Context menu.
    contextMenu = new QMenu(view);
    rangesAction = contextMenu->addAction(toolIcon(QStringLiteral("\u2261")), tr("Ranges..."), this,
                                          &LineViewPlugin::popupRgDialog);
    toolbarAction = contextMenu->addAction(tr("Show Toolbar"));
    toolbarAction->setCheckable(true);
    toolbarAction->setChecked(true);
    connect(toolbarAction, &QAction::triggered, this, &LineViewPlugin::showToolbar);
    enlargeStatusAction =
        contextMenu->addAction(tr("Enlarge Status Bar"), this, &LineViewPlugin::enlargeStatusbar);
    shrinkStatusAction =
        contextMenu->addAction(tr("Shrink Status Bar"), this, &LineViewPlugin::shrinkStatusbar);
    contextMenu->addSeparator();
    freezeAction = contextMenu->addAction(toolIcon(QStringLiteral("\u2744")), tr("Freeze Curve"),
                                          this, &LineViewPlugin::onFreeze);
    clearAction = contextMenu->addAction(toolIcon(QStringLiteral("\u2205")), tr("Clear Display"),
                                         this, [this] { clearDisplay(); });
    renameAction = contextMenu->addAction(toolIcon(QStringLiteral("\u270e")), tr("Rename..."), this,
                                          &LineViewPlugin::renameView);
    detachAction = contextMenu->addAction(QString());

    // Not a single-shot timer: once autoscaleRgY has started it, it keeps the scale following the
    // data even when no line end arrives to call that method.
    autoscaleTimer = new QTimer(frame);
    connect(autoscaleTimer, &QTimer::timeout, this, [this] { autoscaleRgY(); });
    new MobileToolTip(this, view);

    connect(view, &LineView::wheelEventReceived, this, &LineViewPlugin::onWheel);
    connect(view, &LineView::selected, this, &LineViewPlugin::onSelChange);
    connect(view, &LineView::selAccepted, this, &LineViewPlugin::onSelAccept);

    // toggled also fires when code calls setChecked, not just on a click. Handlers that set these
    // buttons or boxes therefore block the signals of the control they change, or they would be
    // entered again.
    connect(rescaleXButton, &QPushButton::toggled, this, &LineViewPlugin::onRgXManuChg);
    connect(rescaleYButton, &QPushButton::toggled, this, &LineViewPlugin::onRgYManuChg);
    connect(zoomInButton, &QPushButton::clicked, this, &LineViewPlugin::onRgYDec);
    connect(zoomOutButton, &QPushButton::clicked, this, &LineViewPlugin::onRgYInc);
    connect(enlargeXButton, &QPushButton::clicked, this, &LineViewPlugin::onRgXInc);
    connect(reduceXButton, &QPushButton::clicked, this, &LineViewPlugin::onRgXDec);
    connect(selectRangeXButton, &QPushButton::toggled, this, &LineViewPlugin::onSelModeRgX);
    connect(selectPointXButton, &QPushButton::toggled, this, &LineViewPlugin::onSelModePtX);
    connect(selectPointYButton, &QPushButton::toggled, this, &LineViewPlugin::onSelModePtY);
    connect(acceptButton, &QPushButton::clicked, this, [this] { onSelAccept(0); });
    connect(stopButton, &QPushButton::toggled, this, &LineViewPlugin::onStop);
    // The lambda drops the checked flag that clicked carries; a direct connection would hand it to
    // clearDisplay as keepReference.
    connect(clearButton, &QPushButton::clicked, this, [this] { clearDisplay(); });
    connect(stopAllButton, &QPushButton::toggled, this, &LineViewPlugin::onStop);
    connect(clearAllButton, &QPushButton::clicked, this, [this] { clearDisplay(); });
    connect(xManualBox, &QCheckBox::toggled, this, &LineViewPlugin::onRgXManuChg);
    connect(rollingBox, &QCheckBox::toggled, this, &LineViewPlugin::onXRollChg);
    connect(xMinEdit, &DblEdit::changed, this, [this] { onRgXEdit(); });
    connect(xWidthEdit, &DblEdit::changed, this, [this] { onRgXEdit(); });
    connect(yModeBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &LineViewPlugin::onRgYModeChg);
    connect(yMinEdit, &DblEdit::changed, this, [this] { onRgYEdit(); });
    connect(yWidthEdit, &DblEdit::changed, this, [this] { onRgYEdit(); });
    connect(curvesBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &LineViewPlugin::onLineCntChg);
    connect(averageBox, &QCheckBox::toggled, view, &LineView::setAvgMode);
    connect(maxPointsBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &LineViewPlugin::onMaxPtsChg);
    connect(closeButton, &QPushButton::clicked, rangeDialog, &QDialog::close);

    // Initial state.
    updateRgXBoxes();
    onRgXEdit();
    {
        // Keeps the status messages that setSelectMode emits from leaving the plug-in while it is
        // still being set up.
        const QSignalBlocker block(this);
        const int mode = yModeBox->currentIndex();
        // Manual mode falls back to automatic, since no y range has been chosen yet.
        onRgYModeChg(mode == 2 ? 0 : mode);
        {
            const QSignalBlocker bx(rescaleXButton), bm(xManualBox);
            rescaleXButton->setChecked(false);
            xManualBox->setChecked(false);
        }
        updateRgXBoxes();
        onRgXEdit();
        setSelectMode(false);
        const QSignalBlocker br(rollingBox);
        rollingBox->setChecked(false);
    }
    // The curves made here fit the metadata known so far. PendRebuild lets runPending lay them out
    // once more before the first data are stored, when channels and order may be different.
    if (curveSlots.size() <= 1) {
        clearDisplay(true);
        pending |= PendRebuild;
    }
    GPlugin::init();
    // Forced, because the time limit must not swallow this first call: it is the one that starts
    // autoscaleTimer.
    autoscaleRgY(true);
}

LineViewPlugin::~LineViewPlugin() {
    delete substWidget.data();
}

QWidget* LineViewPlugin::getWidget() {
    return substWidget.data();
}

void LineViewPlugin::setFrameStyle(int style) {
    frame->setFrameStyle(style);
}

void LineViewPlugin::init() {
    // With more than one slot the display is left as it is; with one or none it is emptied,
    // keeping the reference curve, and rebuilt before the next data.
    if (curveSlots.size() <= 1) {
        clearDisplay(true);
        pending |= PendRebuild;
    }
    GPlugin::init();
}

const LineViewPlugin::SelectTarget& LineViewPlugin::getTarget(int which) const {
    // The values 0 to 2 name the two ends of the range and the x point; whatever else is passed
    // gives the y point.
    switch (which) {
        case 0:
            return rangeStartTarget;
        case 1:
            return rangeEndTarget;
        case 2:
            return pointXTarget;
        default:
            return pointYTarget;
    }
}

// ---------------------------------------------------------------- options

void LineViewPlugin::setOption(QString key, QString value) {
    // Keys are compared in lower case, so the caller's spelling does not matter; an unknown key
    // falls through without effect.
    key = key.toLower();
    const QStringList parts = value.split(QLatin1Char(' '));
    QVector<int> ints;
    QVector<double> doubles;
    // Each part is read both as an integer and as a floating point number, and a part that is
    // neither counts as 0. Base 0 lets integers be written in hex: "0x10 abc" gives 16 and 0. Two
    // blanks in a row make an empty part, so "1  2" is read as 1, 0, 2.
    for (const QString& part : parts) {
        bool ok = false;
        const int i = part.toInt(&ok, 0);
        ints << (ok ? i : 0);
        const double d = part.toDouble(&ok);
        doubles << (ok ? d : 0.0);
    }
    const int n = ints.value(0);
    const double d = doubles.value(0), d2 = doubles.value(1);
    const bool on = n != 0;
    auto showButtons = [on](std::initializer_list<QPushButton*> buttons) {
        for (QPushButton* b : buttons) b->setVisible(on);
    };
    auto rangeButtonRule = [this] {
        // A range needs both ends, so the rule runs after either address changes, whichever option
        // comes first.
        selectRangeXButton->setEnabled(rangeStartTarget.address > 0 && rangeEndTarget.address > 0);
    };
    if (key == QLatin1String("stopmaster")) {
        stopMaster = value;
    } else if (key == QLatin1String("selectpointaddress") ||
               key == QLatin1String("selectpointxaddress")) {
        pointXTarget.address = n;
        selectPointXButton->setEnabled(n > 0);
    } else if (key == QLatin1String("selectpointindex") ||
               key == QLatin1String("selectpointxindex")) {
        pointXTarget.index = n;
    } else if (key == QLatin1String("selectpointyaddress")) {
        pointYTarget.address = n;
        selectPointYButton->setEnabled(n > 0);
    } else if (key == QLatin1String("selectpointyindex")) {
        pointYTarget.index = n;
    } else if (key == QLatin1String("selectrangestartaddress")) {
        rangeStartTarget.address = n;
        rangeButtonRule();
    } else if (key == QLatin1String("selectrangestartindex")) {
        rangeStartTarget.index = n;
    } else if (key == QLatin1String("selectrangeendaddress")) {
        rangeEndTarget.address = n;
        rangeButtonRule();
    } else if (key == QLatin1String("selectrangeendindex")) {
        rangeEndTarget.index = n;
    } else if (key == QLatin1String("displaytoolbar")) {
        showToolbar(on);
    } else if (key == QLatin1String("displaystatusline")) {
        // The first step shows the status line and the others enlarge it, so n is a number of
        // steps. The limit of 100 bounds the work for a huge number.
        for (int i = 0; i < n && i < 100; ++i) enlargeStatusbar();
    } else if (key == QLatin1String("displayxrangebuttons") ||
               key == QLatin1String("displayrangebuttons")) {
        showButtons({enlargeXButton, reduceXButton, zoomOutButton, zoomInButton});
    } else if (key == QLatin1String("displaystopbuttons")) {
        showButtons({clearButton, stopButton});
    } else if (key == QLatin1String("displaymultibuttons")) {
        showButtons({clearAllButton, stopAllButton});
    } else if (key == QLatin1String("displayselectbuttons")) {
        showButtons({selectPointXButton, selectPointYButton, selectRangeXButton, acceptButton});
    } else if (key == QLatin1String("storelocal")) {
        snapshotMgr->setFlag(SnapshotMgr::storelocal, on);
    } else if (key == QLatin1String("storeretrigger")) {
        snapshotMgr->setFlag(SnapshotMgr::storeretrigger, on);
    } else if (key == QLatin1String("synthindex")) {
        synthIndex = on;
    } else if (key == QLatin1String("histogrammode")) {
        view->stepMode = on;
    } else if (key == QLatin1String("maxdatapoints")) {
        // The option counts points; the box shows thousands of 1024.
        if (n > 0) {
            // The exact number is kept in maxPoints and the box shows it rounded up: 1500 points
            // appear as 2k. Without the blocker onMaxPtsChg would replace 1500 by 2048.
            maxPoints = n;
            const QSignalBlocker block(maxPointsBox);
            maxPointsBox->setValue(std::max(1, (n + 1023) / 1024));
        }
    } else if (key == QLatin1String("verticaladdr")) {
        verticalAddress = n;
    } else if (key == QLatin1String("displayyscale")) {
        yScaleBar->setVisible(on);
    } else if (key == QLatin1String("fixedphysval")) {
        fixedPhysVal = n;
        // Sent through the setter so that it takes effect at once; from then on a positive
        // fixedPhysVal replaces whatever scale the stream announces. The unit below works the same
        // way.
        setDataPhysVal(n);
    } else if (key == QLatin1String("fixedunitval")) {
        fixedUnitVal = n;
        setDataUnitVal(n);
    } else if (key == QLatin1String("fixedyscale")) {
        // Manual mode comes first, or the next autoscale would overwrite the range. Two numbers
        // are start and width; a single one is a width centred on 0, so "10" gives -5 to 5.
        onRgYModeChg(2);
        if (parts.size() >= 2) {
            yMinEdit->setNumber(d, false);
            yWidthEdit->setNumber(d2, false);
        } else {
            yMinEdit->setNumber(-d / 2, false);
            yWidthEdit->setNumber(d, false);
        }
        onRgYEdit();
    } else if (key == QLatin1String("initialxrange")) {
        if (parts.size() >= 2) {
            // Kept apart from the boxes because the metadata may not have arrived yet and
            // onRgXEdit may have to clamp the width; it uses the stored pair to restore the range
            // later.
            initialXStart = d;
            initialXWidth = d2;
        } else {
            initialXStart = 0;
            initialXWidth = d;
        }
        xMinEdit->setNumber(initialXStart, false);
        xWidthEdit->setNumber(initialXWidth, false);
        onRgXEdit();
    } else if (key == QLatin1String("selectxscale")) {
        pointXTarget.scale = d;
    } else if (key == QLatin1String("selectyscale")) {
        pointYTarget.scale = d;
    } else if (key == QLatin1String("zoomymin")) {
        zoomYMin = d;
        yScaleBar->setAbsMin(d);
        // Adds the fourth y mode, which autoscaleRgY maps to zoomYMin and zoomYMax. The test for
        // three entries keeps a repeated option from adding it twice.
        if (yModeBox->count() == 3) yModeBox->addItem(tr("Maximum"));
    } else if (key == QLatin1String("zoomymax")) {
        zoomYMax = d;
        yScaleBar->setAbsMax(d);
    } else if (key == QLatin1String("selectrangexscale")) {
        rangeStartTarget.scale = rangeEndTarget.scale = d;
    } else if (key == QLatin1String("movexstep")) {
        moveXStep = d;
    } else if (key == QLatin1String("horizontallines")) {
        view->setHorizontalLines(doubles);
    } else if (key == QLatin1String("verticallines")) {
        view->setVerticalLines(doubles);
    }
}

// ---------------------------------------------------------------- metadata

void LineViewPlugin::setDataRangeX(int v) {
    // Two points are the shortest line, because dx divides by rangeX - 1. The base class still
    // receives the value as sent, and 0 or negative lengths leave the metadata alone.
    const int stored = v == 1 ? 2 : v;
    if (stored > 0 && stored != meta.rangeX) {
        meta.rangeX = stored;
        pending |= PendUpdate | PendClear | PendRangeX;
    }
    GPlugin::setDataRangeX(v);
}

void LineViewPlugin::setDataOffsetX(int v) {
    if (v != meta.offsetX) {
        meta.offsetX = v;
        pending |= PendUpdate | PendClear | PendRangeX;
    }
    GPlugin::setDataOffsetX(v);
}

void LineViewPlugin::setDataPhysX(int v) {
    if (v > 1 && v != meta.physX) {
        meta.physX = v;
        pending |= PendUpdate | PendClear | PendRangeX;
    }
    GPlugin::setDataPhysX(v);
}

void LineViewPlugin::setDataUnitX(int v) {
    if (v != 128 && v != meta.unitX) {
        meta.unitX = v;
        pending |= PendUpdate | PendClear | PendRangeX;
    }
    GPlugin::setDataUnitX(v);
}

void LineViewPlugin::setDataUnitVal(int v) {
    // The fixedunitval option wins over the stream, also for what the base class is told.
    if (fixedUnitVal > 0) v = fixedUnitVal;
    if (v != meta.unitVal) {
        meta.unitVal = v;
        pending |= PendUpdate | PendClear | PendRangeX;
    }
    GPlugin::setDataUnitVal(v);
}

void LineViewPlugin::setDataOffsetVal(int v) {
    if (v != meta.offsetVal) {
        meta.offsetVal = v;
        // No clear here, unlike the x setters: points already stored keep the conversion they were
        // made with, and the new offset counts from the next block on.
        pending |= PendUpdate;
    }
    GPlugin::setDataOffsetVal(v);
}

void LineViewPlugin::setDataPhysVal(int v) {
    if (fixedPhysVal > 0) v = fixedPhysVal;
    // A scale of 0 would make every value infinite.
    if (v != 0 && v != meta.physVal) {
        meta.physVal = v;
        pending |= PendUpdate;
    }
    GPlugin::setDataPhysVal(v);
}

void LineViewPlugin::setDataPhysValNumerator(int v) {
    if (v != 0 && v != meta.physValNumerator) {
        meta.physValNumerator = v;
        pending |= PendUpdate;
    }
    GPlugin::setDataPhysValNumerator(v);
}

void LineViewPlugin::setDataOrder(GPlugin::DataOrder v) {
    if (v != meta.order) {
        meta.order = v;
        // The order decides between one slot and as many as the curves box says, so the slots have
        // to be counted again as well.
        pending |= PendUpdate | PendClear | PendRangeX | PendLines;
    }
    GPlugin::setDataOrder(v);
}

void LineViewPlugin::setDataTrigger(GPlugin::DataTrigger v) {
    // Needs no pending work, since no scale or curve depends on it; onSelAccept passes it on with
    // a selected range.
    meta.trigger = v;
    GPlugin::setDataTrigger(v);
}

void LineViewPlugin::setDataEncoding(GPlugin::DataEncoding v) {
    if (v != meta.encoding) {
        const int base = meta.baseEncoding, channels = meta.channelCount;
        meta.encoding = v;
        // Updated at once and not through pending, because the base encoding and channel count
        // must be known here. The curves are dropped only if one of them changed, as the slots
        // hold one curve per channel.
        meta.update();
        if (meta.baseEncoding != base || meta.channelCount != channels) pending |= PendClear;
    }
    GPlugin::setDataEncoding(v);
}

void LineViewPlugin::runPending() {
    if (!pending) return;
    // The order of the steps matters: the derived values come first because the others read them,
    // the curves next, then the x boxes and the window. PendClear drops the reference curve,
    // PendRebuild keeps it. The bits are cleared last, so a step cannot ask for more work by
    // raising a bit of its own.
    const int p = pending;
    if (p & PendUpdate) meta.update();
    if (p & PendClear) clearDisplay(false);
    if (p & PendRebuild) clearDisplay(true);
    if (p & PendRangeX) {
        updateRgXBoxes();
        onRgXEdit();
    }
    if (p & (PendClear | PendRangeX)) updateRgYBoxes();
    if (p & PendLines) onLineCntChg();
    pending = 0;
}

// ---------------------------------------------------------------- curves

int LineViewPlugin::slotCount() const {
    // A continuous stream has a single slot that is refilled or rolls on; the number in the curves
    // box counts for ordered lines.
    return meta.ordered ? curvesBox->value() : 1;
}

void LineViewPlugin::clearDisplay(bool keepReference) {
    sampleTotal = 0;
    currentSlot = 0;
    lineStartX = 0;
    lineStartSet = false;
    // Set to null before removeCurves, which then deletes the reference curve along with the rest.
    if (!keepReference) referenceCurve = nullptr;
    view->removeCurves(referenceCurve);
    // The pointers in the slots are stale as soon as removeCurves has deleted the curves, so the
    // list is emptied before anything can use it.
    curveSlots.clear();
    const int slotTotal = slotCount();
    int c = 0;
    for (int s = 0; s < slotTotal; ++s) {
        QVector<LvCurve*> slot;
        // c advances with each mask bit looked at, set or not, and runs on through the slots. With
        // mask 5 and two channels the first slot gets the indices 0 and 2, the second 3 and 5.
        for (int k = 0; k < 16 && slot.size() < meta.channelCount; ++k, ++c)
            if (meta.channelMask & (1 << k)) slot.append(view->addCurve(c % 16));
        curveSlots.append(slot);
    }
}

void LineViewPlugin::onLineCntChg() {
    const int n = slotCount();
    // Slots are added and removed at the end only, so the curves in the remaining slots keep their
    // points.
    while (curveSlots.size() < n) {
        QVector<LvCurve*> slot;
        for (int k = 0; k < meta.channelCount; ++k) slot.append(view->addCurve(-1));
        curveSlots.append(slot);
    }
    while (curveSlots.size() > n) {
        for (LvCurve* c : curveSlots.last()) view->removeCurve(c);
        curveSlots.removeLast();
    }
    // The slot being filled may just have been removed; writing goes on in slot 0.
    if (currentSlot >= n) currentSlot = 0;
}

void LineViewPlugin::onMaxPtsChg() {
    maxPoints = maxPointsBox->value() * 1024;
}

// Takes one block of samples, with index as its position in the stream. Pending metadata work is
// done first, since it can replace the curves and the scales used below. The base class gets the
// data in the end even when the display is stopped.
void LineViewPlugin::setData(const int* data, int count, int index) {
    runPending();
    // The slot due for reuse is emptied only when new data arrive. With a single slot it is the
    // very curve that has just been completed, and emptying it in processEol would wipe it before
    // it could be painted. The size test covers slots removed in the meantime.
    if (pendingClearSlot >= 0) {
        if (pendingClearSlot < curveSlots.size())
            for (LvCurve* c : curveSlots[pendingClearSlot]) c->points.clear();
        pendingClearSlot = -1;
    }
    if (synthIndex) {
        // The caller's index is replaced by a running count of the values received, for sources
        // without a useful one. The base class is given this index too.
        index = sampleTotal;
        // Past the largest index the count starts again at 0.
        sampleTotal = int((static_cast<long long>(sampleTotal) + std::max(count, 0)) % INT_MAX);
    }
    const int channels = meta.channelCount;
    // Only whole points are read; positions in 64 bits: a stream's index runs
    // up to the largest int.
    const int n = int(meta.points(count));
    const long long first = meta.firstPoint(index);
    if (meta.order == GPlugin::Triggered) {
        // The end of this block counted in points, so a line that arrives in several blocks is
        // measured by its last one.
        const int e = int(std::min<long long>(first + n, INT_MAX));
        if (e > meta.pointsPerLine) {
            meta.pointsPerLine = meta.curveLength = meta.lastBlockEnd = e;
            pending |= PendRangeX;
            // pending was emptied at the top, so this runs just the range step. meta.update, which
            // would reset pointsPerLine to rangeX, is not called.
            runPending();
        } else if (e <= meta.lastBlockEnd && meta.lastBlockEnd < meta.pointsPerLine &&
                   meta.lastBlockEnd > 0) {
            // Shrinks to the end of the previous block, not of this one: after a line of 100,
            // block ends of 60 and then 50 give a length of 60. One short block alone leaves the
            // line as it is.
            meta.pointsPerLine = meta.curveLength = meta.lastBlockEnd;
            meta.lastBlockEnd = e;
            pending |= PendRangeX;
            runPending();
        } else {
            meta.lastBlockEnd = e;
        }
    }
    double W = 0;
    // W is the width at which a continuous stream starts again at the left edge. It stays 0 for
    // ordered lines, which end by index, and for rolling mode, where the window moves instead.
    if (!rollingBox->isChecked() && !meta.ordered) W = view->drawnWindow.width();
    if (!stopped && !curveSlots.isEmpty()) {
        double maxX = 0;
        const int slotTotal = curveSlots.size();
        for (int s = 0; s < n; ++s) {
            bool start = false, end = false;
            // Computed anew for each point, because lineStartX changes when a new trace begins
            // inside this block.
            const double lineEnd = W != 0 ? W + lineStartX : 0.0;
            double x = meta.idx2X(first + s, linearX, lineEnd, &start, &end);
            if (!parametric) {
                // Closes a line whose end was never seen, for instance after a gap in the index.
                // If the end was seen, pointsSinceEol is 0 and the line is not closed twice. It
                // has to run before currentSlot moves on, as processEol works on the finished
                // slot.
                processEol(start && pointsSinceEol != 0);
                if (!meta.ordered && !lineStartSet) {
                    lineStartX = x;
                    lineStartSet = true;
                }
                if (start) {
                    // The slots are used in a ring, so the new line overwrites the oldest one.
                    currentSlot = (currentSlot + 1) % slotTotal;
                    for (LvCurve* c : curveSlots[currentSlot]) c->points.clear();
                    // Emptied just now: an end of line found at this start must
                    // not empty the new line again when the next block comes.
                    if (pendingClearSlot == currentSlot) pendingClearSlot = -1;
                    if (!view->paintPending) view->freshBuffer = false;
                    if (W != 0) {
                        // The new trace is drawn from 0 again: with W 10 and dx 1 the points 0 to
                        // 10 fill the window, and x = 11 becomes the new origin.
                        lineStartX = x;
                        lineStartSet = true;
                    }
                }
                // For ordered lines lineStartX is 0 and x stays as it is.
                x -= lineStartX;
                maxX = std::max(maxX, x);
            }
            const QVector<LvCurve*>& slot = curveSlots[currentSlot];
            // The second bound guards against a slot with fewer curves than channels, which
            // happens when the mask has fewer bits set than channelCount.
            for (int c = 0; c < channels && c < slot.size(); ++c) {
                const double y = meta.int2Y(meta.value(data, s, c));
                slot[c]->points.append(QPointF(x, y));
                // Counts one per channel. Just zero or not zero matters: it says whether the
                // present line holds data that have not been closed.
                ++pointsSinceEol;
            }
            if (!parametric) processEol(end);
        }
        if (!meta.ordered) {
            for (LvCurve* c : curveSlots[currentSlot]) {
                // Ordered lines are emptied when their slot is reused, but a continuous curve
                // could grow without end and is cut here. The lower bound of 1 keeps a negative
                // limit from turning into a huge unsigned number.
                if (c->truncate(unsigned(std::max(maxPoints, 1)))) {
                    view->finishCurve(false);
                    break;
                }
            }
            const QRectF& w = view->window;
            // Rolling mode: once the newest x leaves the window, the window jumps so that this x
            // lies at the fraction moveXStep of its width. With 0.75, a width of 10 and maxX 12 it
            // covers 4.5 to 14.5, and the free quarter fills before the next jump. The second test
            // catches x falling back below the window. The grid is marked invalid because its x
            // labels change.
            if (W == 0 && !parametric && (maxX > w.x() + w.width() || maxX < w.x()) &&
                !view->frozen) {
                view->finishCurve(false);
                view->gridValid = false;
                view->window.moveLeft(maxX - moveXStep * w.width());
            }
        }
        // The timer is started once and not restarted by later blocks; with fast data a restart
        // each time would put the painting off again and again. A hidden view is not scheduled at
        // all.
        if (view->isVisible() && !view->paintPending) {
            view->paintPending = true;
            view->paintTimer->start(40);
        }
    }
    GPlugin::setData(data, count, index);
}

// Closes the line in currentSlot: scales y, fires the snapshot trigger if points came in, tells
// the view that the curve is finished and marks the next slot for reuse. It does nothing for the
// parametric display.
void LineViewPlugin::processEol(bool eol) {
    if (!eol || parametric) return;
    autoscaleRgY(false);
    if (pointsSinceEol != 0) {
        snapshotMgr->executeTrigger(SnapshotMgr::TrgDisplayFrame, -1);
        pointsSinceEol = 0;
    }
    view->finishCurve(false);
    // max keeps the modulus from being 0 while there are no slots.
    pendingClearSlot = (currentSlot + 1) % std::max(1, curveSlots.size());
    if (verticalAddress > 0) {
        DataList values;
        QString text;
        // values is read as soon as emit returns, so the receiver has to be connected directly and
        // fill it in during the call. With no answer the old vertical lines stay.
        emit requestParamSnapshot(QStringList{QStringLiteral("x:%1").arg(verticalAddress)}, values,
                                  text, QString());
        if (!values.isEmpty()) view->setVerticalLines({values.first() * 12500000.0 / 2147483648.0});
    }
}

// ---------------------------------------------------------------- ranges

void LineViewPlugin::updateRgXBoxes() {
    linearX = xManualBox->isChecked() || !meta.ordered;
    const bool free = startIsFree();
    const QString unit = baseUnitName(meta.unitX);
    xMinEdit->setBaseUnit(unit);
    xWidthEdit->setBaseUnit(unit);
    rollingBox->setEnabled(!free);
    xMinEdit->setEnabled(free && linearX);
    xWidthEdit->setEnabled(linearX);
    enlargeXButton->setEnabled(linearX);
    reduceXButton->setEnabled(linearX);
    if (linearX) {
        xMinEdit->setNumber(free ? view->window.x() : 0.0, false);
        xWidthEdit->setNumber(view->window.width(), false);
    } else {
        xMinEdit->setNumber(meta.x0, false);
        // The full line, measured over its gaps: 101 points with dx 10 are 1000 wide.
        xWidthEdit->setNumber((meta.pointsPerLine - 1) * meta.dx, false);
    }
    const bool lines = meta.ordered && !parametric;
    curvesBox->setEnabled(lines);
    averageBox->setEnabled(lines);
    // Unchecking sends toggled to the view and so also ends its average mode.
    if (!lines) averageBox->setChecked(false);
}

void LineViewPlugin::updateRgYBoxes() {
    const QString unit = baseUnitName(meta.unitVal);
    yMinEdit->setBaseUnit(unit);
    yWidthEdit->setBaseUnit(unit);
}

void LineViewPlugin::setScaleBarWindow(const QRectF& r) {
    yScaleBar->setWindow(r);
}

void LineViewPlugin::onRgXEdit() {
    // The boxes are the source of the x window. Code that changes the range fills them and then
    // calls this method, which applies the limits and passes the window to the view and the scale
    // bar.
    double xmin = xMinEdit->getNumber(), xw = xWidthEdit->getNumber();
    QRectF r = view->window;
    if (parametric) {
        // setX moves the left edge and leaves the right one, which changes the width, so setWidth
        // has to follow it. The same holds for the pairs below and for setY and setHeight.
        r.setX(xmin);
        r.setWidth(xw);
    } else {
        const double dx = meta.dx;
        const double maxW = dx * (maxPoints - 1);
        const double allowed = xw > dx ? std::min(xw, maxW) : dx;
        // A width that had to be limited raises initialXPending, and the next call that finds a
        // legal width puts the range of the initialxrange option back. With dx 1 and 1024 points a
        // wanted 5000 is cut to 1023; when the metadata later make dx 10, 1023 is legal and the
        // boxes return to 5000.
        if (allowed != xw) {
            initialXPending = true;
            xWidthEdit->setNumber(allowed, false);
            xw = allowed;
        } else if (initialXPending && initialXWidth > 0) {
            initialXPending = false;
            xmin = initialXStart;
            xMinEdit->setNumber(initialXStart, false);
            xWidthEdit->setNumber(initialXWidth, false);
            xw = initialXWidth;
        }
        xWidthEdit->setMinimum(dx);
        xWidthEdit->setMaximum(maxW);
        if (meta.ordered) {
            r.setX(xmin);
            r.setWidth(xw);
        } else if (rollingBox->isChecked()) {
            // Rolling keeps the right edge, where the newest data are: a window from 2 to 12 set
            // to a width of 5 becomes 7 to 12.
            const double right = r.x() + r.width();
            r.setX(right - xw);
            r.setWidth(xw);
        } else {
            // A continuous trace is drawn relative to its own start, so its window begins at 0
            // whatever the start box says.
            r.setX(0);
            r.setWidth(xw);
        }
    }
    view->setWindow(r, meta.unitXText, meta.unitValText);
    setScaleBarWindow(r);
}

void LineViewPlugin::onRgYEdit() {
    const double ymin = yMinEdit->getNumber();
    double yw = yWidthEdit->getNumber();
    // Less than one raw count in height would show nothing but a single step, so yScale is the
    // lower limit. It also gives a flat curve a usable window after autoscaling. There is no upper
    // limit.
    if (yw < meta.yScale) {
        yWidthEdit->setNumber(meta.yScale, false);
        yw = meta.yScale;
    }
    yWidthEdit->setMinimum(meta.yScale);
    QRectF r = view->window;
    r.setY(ymin);
    r.setHeight(yw);
    view->setWindow(r, meta.unitXText, meta.unitValText);
    setScaleBarWindow(r);
}

void LineViewPlugin::applyWindow(const QRectF& w, bool checkSize) {
    if (checkSize && !(w.width() > 0 && w.height() > 0)) return;
    // Takes over only the axes that are in manual mode; the other axis keeps its automatic range.
    // checkSize is false where the caller has already tested the size.
    if (xManualBox->isChecked()) {
        if (startIsFree()) xMinEdit->setNumber(w.x(), false);
        xWidthEdit->setNumber(w.width(), false);
        onRgXEdit();
    }
    if (yModeBox->currentIndex() == 2) {
        yMinEdit->setNumber(w.y(), false);
        yWidthEdit->setNumber(w.height(), false);
        onRgYEdit();
    }
}

void LineViewPlugin::setWindow(const QRectF& w) {
    applyWindow(w, true);
}

void LineViewPlugin::zoomX(double factor, QPoint center) {
    // The x range is fixed by the metadata here, so the zoom just applies the present boxes again.
    if (!xManualBox->isChecked() && meta.ordered) {
        onRgXEdit();
        return;
    }
    const double X0 = view->drawnWindow.x(), W = view->drawnWindow.width();
    // The point (0, 0) stands for no centre given and means the middle of the window. The drawn
    // window is used, since that is what the user sees under the mouse.
    const double c = center != QPoint(0, 0) ? view->pixel2Unit(center).x() : X0 + W / 2;
    if (meta.ordered || parametric) {
        // c keeps its relative place: zooming 0 to 10 around 2 by 0.5 gives 1 to 6, and 2 is still
        // a fifth of the way in.
        const double lo = c + factor * (X0 - c), hi = c + factor * (X0 + W - c);
        xMinEdit->setNumber(lo, false);
        xWidthEdit->setNumber(hi - lo, false);
    } else {
        const double dx = meta.dx;
        const double w = W * factor;
        // A continuous stream starts at 0, so only its width is scaled. Limiting it here keeps
        // onRgXEdit from finding an illegal width and raising initialXPending.
        xWidthEdit->setNumber(w > dx ? std::min(w, dx * (maxPoints - 1)) : dx, false);
    }
    onRgXEdit();
}

void LineViewPlugin::zoomY(double factor, QPoint center) {
    const double Y0 = view->drawnWindow.y(), H = view->drawnWindow.height();
    double c;
    if (center != QPoint(0, 0)) {
        c = view->pixel2Unit(center).y();
    } else {
        // Without a mouse position the zoom point is drawn from the middle towards the mean of the
        // data until it is at most m away from it. For a window of 0 to 100, factor 0.5 and mean
        // 90, m is 20, c moves from 50 to 70 and the new window is 35 to 85.
        const double A = view->getDataAverage().y();
        const double m = std::trunc(0.4 * factor * H);
        c = Y0 + H / 2;
        if (c - m > A) c = A + m;
        if (A > c + m) c = A - m;
    }
    const double lo = c + factor * (Y0 - c), hi = c + factor * (Y0 + H - c);
    yMinEdit->setNumber(lo, false);
    yWidthEdit->setNumber(hi - lo, false);
    onRgYEdit();
}

void LineViewPlugin::onRgXInc() {
    zoomX(2);
}

void LineViewPlugin::onRgXDec() {
    zoomX(0.5);
}

void LineViewPlugin::onRgYInc() {
    // Two steps double the height; onRgYDec uses the inverse factor, so one step each way restores
    // the size.
    zoomY(std::sqrt(2.0));
}

void LineViewPlugin::onRgYDec() {
    zoomY(1 / std::sqrt(2.0));
}

void LineViewPlugin::onWheel(QWheelEvent* e) {
    // The fourth root of 2 and its inverse: four notches double or halve the range, and turning up
    // shows more of it.
    const double factor = e->angleDelta().y() > 0 ? 1.189207115002721 : 0.8408964152537146;
    const QPoint pixel(int(e->position().x()), int(e->position().y()));
    // Each axis zooms only while it is manual. With both manual one notch zooms both, and with
    // neither the event is not accepted here.
    if (rescaleYButton->isChecked()) {
        zoomY(factor, pixel);
        e->accept();
    }
    if (xManualBox->isChecked()) {
        zoomX(factor, pixel);
        e->accept();
    }
}

void LineViewPlugin::setDialEvent(int axis, int direction) {
    // The same steps as a wheel notch. Direction 0 keeps the size and just applies the range
    // again; axes other than 1 and 2 are ignored.
    const double factor =
        direction == 0 ? 1.0 : (direction > 0 ? 1.189207115002721 : 0.8408964152537146);
    if (axis == 1)
        zoomX(factor);
    else if (axis == 2)
        zoomY(factor);
}

void LineViewPlugin::autoscaleRgY(bool force) {
    // Line ends can come very fast, so an unforced call within 400 ms of the last pass is dropped.
    // The timer restarted below makes up for it with a pass of its own 800 ms after the last one.
    if (!force && autoscaleClock.isValid() && autoscaleClock.elapsed() <= 400) return;
    autoscaleClock.restart();
    autoscaleTimer->start(800);
    // Joined with the range of the previous pass, so one short or quiet line does not shrink the
    // scale; the data have to stay small for two passes.
    const QRectF u = view->dataRange.united(lastDataRange);
    const QRectF& w = view->window;
    auto candidate = [](double start, double size, double* lo, double* width, double* tol) {
        // A quarter of the range is added on both sides, and a window edge may be off by just over
        // that before the window is replaced. Data from 0 to 100 give -25 to 125. If they grow to
        // 125 the upper edge would move by 31.25 against a tolerance of 31.56, and the window
        // stays; at 126 it is 32.5 against 31.8 and it changes.
        double m = size / 4;
        *tol = 1.01 * m;
        // Flat data have no height of their own; the tiny margin avoids an empty window, and
        // onRgYEdit raises the height to at least one count.
        if (m == 0) {
            m = 1e-6;
            *tol = 1.01e-6;
        }
        *lo = start - m;
        *width = size + 2 * m;
    };
    const int mode = yModeBox->currentIndex();
    // The limits come from the options and are used only if they span a range; otherwise this mode
    // autoscales like the automatic one.
    if (mode == 3 && zoomYMax > zoomYMin) {
        yMinEdit->setNumber(zoomYMin, false);
        yWidthEdit->setNumber(zoomYMax - zoomYMin, false);
        onRgYEdit();
    } else if (mode != 2) {
        double lo, width, tol;
        candidate(u.y(), u.height(), &lo, &width, &tol);
        if (std::fabs(lo - w.y()) > tol || std::fabs(lo + width - (w.y() + w.height())) > tol) {
            yMinEdit->setNumber(lo, false);
            yWidthEdit->setNumber(width, false);
            onRgYEdit();
        }
    }
    if (parametric && !xManualBox->isChecked()) {
        double lo, width, tol;
        candidate(u.x(), u.width(), &lo, &width, &tol);
        const QRectF& v = view->window;
        if (std::fabs(lo - v.x()) > tol || std::fabs(lo + width - (v.x() + v.width())) > tol) {
            xMinEdit->setNumber(lo, false);
            xWidthEdit->setNumber(width, false);
            onRgXEdit();
        }
    }
    lastDataRange = view->dataRange;
}

void LineViewPlugin::onRgYModeChg(int mode) {
    {
        // The box, the rescale button and the edit fields show the same mode. They are set with
        // signals blocked, since both controls lead back to this method.
        const QSignalBlocker block(yModeBox);
        yModeBox->setCurrentIndex(mode);
    }
    const bool manual = mode == 2;
    {
        const QSignalBlocker block(rescaleYButton);
        rescaleYButton->setChecked(manual);
    }
    for (QWidget* w : {static_cast<QWidget*>(zoomInButton), static_cast<QWidget*>(zoomOutButton),
                       static_cast<QWidget*>(yMinEdit), static_cast<QWidget*>(yWidthEdit)})
        w->setEnabled(manual);
    // Has to follow the change of rescaleYButton, because setSelectMode derives the zoom mode from
    // the state of the rescale buttons.
    setSelectMode(false);
    view->fixedYDiv = mode == 1;
}

void LineViewPlugin::onRgYManuChg(bool on) {
    // Switching the button on selects manual mode, and switching it off in manual mode returns to
    // automatic. In the remaining cases the present mode is just applied again.
    const int i = yModeBox->currentIndex();
    if (on && i != 2)
        onRgYModeChg(2);
    else if (on || i != 2)
        onRgYModeChg(i);
    else
        onRgYModeChg(0);
}

void LineViewPlugin::onRgXManuChg(bool on) {
    {
        // The toolbar button and the check box are two views of one setting and share this slot,
        // so each is set without its signal.
        const QSignalBlocker bx(rescaleXButton), bm(xManualBox);
        rescaleXButton->setChecked(on);
        xManualBox->setChecked(on);
    }
    updateRgXBoxes();
    onRgXEdit();
    setSelectMode(false);
}

void LineViewPlugin::onXRollChg(bool) {
    // Rolling and wrapping count x from different origins, so the origin, the window start and the
    // curves are all reset; the reference curve goes too.
    lineStartX = 0;
    lineStartSet = false;
    QRectF r = view->window;
    r.moveLeft(0);
    view->setWindow(r, meta.unitXText, meta.unitValText);
    setScaleBarWindow(r);
    view->finishCurve(false);
    clearDisplay(false);
}

void LineViewPlugin::onStop(bool s) {
    stopped = s;
    view->frozen = s;
    // Drops a requested window that has not been drawn yet, so the frozen picture and the window
    // used for zooming agree.
    if (s) view->window = view->drawnWindow;
    view->update();
}

void LineViewPlugin::onFreeze() {
    if (referenceCurve) {
        view->removeCurve(referenceCurve);
        referenceCurve = nullptr;
    }
    // Works for single-channel data with points in the current slot. Otherwise no new reference is
    // made, and since the old one is already gone, calling it on an empty curve simply removes the
    // reference.
    if (currentSlot < curveSlots.size() && curveSlots[currentSlot].size() == 1 &&
        !curveSlots[currentSlot][0]->points.isEmpty()) {
        // A copy, so the live curve can go on growing or be emptied without touching the
        // reference. The view owns the new curve; referenceCurve just points to it.
        const QVector<QPointF> copy = curveSlots[currentSlot][0]->points;
        referenceCurve = view->addCurve(6);
        referenceCurve->points = copy;
    }
}

// ---------------------------------------------------------------- selections

void LineViewPlugin::setSelectMode(bool select, LineView::SelectionMode mode) {
    // Leaving a selection does not always mean no mode: while a rescale button is on, the mouse
    // draws zoom rectangles. A continuous stream gets the kind anchored at the left edge, as its
    // window starts there.
    if (!select) {
        const bool rescale = rescaleXButton->isChecked() || rescaleYButton->isChecked();
        mode = !rescale ? LineView::NoSelection
                        : (meta.ordered ? LineView::ZoomRect : LineView::ZoomRectLeft);
    }
    if (mode == view->selectionMode) return;
    emit statusChanged(QString(), -1, 0);
    QColor colour = Qt::black;
    if (mode == LineView::ZoomRect || mode == LineView::ZoomRectLeft)
        colour = Qt::green;
    else if (mode != LineView::NoSelection)
        colour = kOrange;
    // The selection outline is cut out of the view's mask, so the background of plotArea is the
    // colour in which it appears.
    qth_setWidgetColor(plotArea, colour, false);
    acceptButton->setEnabled(false);
    view->setSelectionMode(mode);
    // The three buttons exclude one another. Without the blockers, unchecking one would call this
    // method with select false and cancel the mode just set.
    const QSignalBlocker b1(selectRangeXButton), b2(selectPointXButton), b3(selectPointYButton);
    selectRangeXButton->setChecked(mode == LineView::RangeX);
    selectPointXButton->setChecked(mode == LineView::PointX);
    selectPointYButton->setChecked(mode == LineView::PointY);
}

void LineViewPlugin::onSelModeRgX(bool on) {
    setSelectMode(on, LineView::RangeX);
}

void LineViewPlugin::onSelModePtX(bool on) {
    setSelectMode(on, LineView::PointX);
}

void LineViewPlugin::onSelModePtY(bool on) {
    setSelectMode(on, LineView::PointY);
}

void LineViewPlugin::onSelChange() {
    const QRectF s = view->getSelection();
    const int mode = view->selectionMode;
    const bool ranged =
        mode == LineView::RangeX || mode == LineView::ZoomRect || mode == LineView::ZoomRectLeft;
    // Just the modes that select an area are tested; a point selection has no extent and would
    // fail here each time.
    if (ranged && !(s.width() > 0 && s.height() > 0)) {
        acceptButton->setEnabled(false);
        return;
    }
    acceptButton->setEnabled(true);
    QString text;
    if (mode == LineView::PointY) {
        text = tr("Selection Y: ") + formatValue(s.y(), meta.unitValText, 0, 4);
    } else {
        text = tr("Selection X: ") + formatValue(s.x(), meta.unitXText, 0, 4);
        if (ranged)
            text += QStringLiteral(" - ") + formatValue(s.x() + s.width(), meta.unitXText, 0, 4);
    }
    emit statusChanged(text, 60000, 0);
}

// Carries out the selection made in the view. btnNo matters for zoom rectangles alone: 1 zooms in
// on the rectangle, while other numbers, the accept button's 0 among them, zoom out.
void LineViewPlugin::onSelAccept(int btnNo) {
    emit statusChanged(QString(), -1, 0);
    const QRectF s = view->getSelection();
    switch (view->selectionMode) {
        case LineView::RangeX: {
            if (isVolt()) {
                const int left = truncInt(s.x() * 3276.75);
                const int width = truncInt(s.width() * 3276.75);
                // QRect corners are inclusive, so left 100 and width 50 end at 149. The sum is
                // formed in 64 bits and held at the largest int.
                const long long right = std::min<long long>(2147483647LL, 1LL * left + width - 1);
                emit rangeSelected(QRect(QPoint(left, 0), QPoint(int(right), -1)),
                                   GPlugin::DataTrigger(meta.trigger));
            }
            if (rangeStartTarget.address > 0)
                emit pointSelected(nearestInt(s.x() * rangeStartTarget.scale),
                                   rangeStartTarget.address, rangeStartTarget.index);
            if (rangeEndTarget.address > 0)
                emit pointSelected(nearestInt((s.x() + s.width()) * rangeEndTarget.scale),
                                   rangeEndTarget.address, rangeEndTarget.index);
            // Sent to the peers whether or not an address is set, unlike the two signals above.
            sendEventToPeers(QStringLiteral("RangeXStart"),
                             QString::number(s.x() * rangeStartTarget.scale, 'g', 6), true);
            sendEventToPeers(QStringLiteral("RangeXEnd"),
                             QString::number((s.x() + s.width()) * rangeEndTarget.scale, 'g', 6),
                             true);
            break;
        }
        case LineView::PointX:
            if (pointXTarget.address > 0)
                emit pointSelected(nearestInt(s.x() * pointXTarget.scale), pointXTarget.address,
                                   pointXTarget.index);
            break;
        case LineView::PointY:
            if (pointYTarget.address > 0)
                emit pointSelected(nearestInt(s.y() * pointYTarget.scale), pointYTarget.address,
                                   pointYTarget.index);
            break;
        case LineView::ZoomRect:
        case LineView::ZoomRectLeft: {
            QRectF w;
            if (btnNo == 1) {
                if (s.width() > 0 && s.height() > 0) w = s;
            } else if (s.width() > 0 && s.height() > 0) {
                const QRectF d = view->drawnWindow;
                // Zooms out by the ratio of window to selection around the centre of the
                // selection, so a smaller rectangle zooms out further. For a window of 0 to 100
                // and a selection of 40 to 60 the ratio is 5 and the new window runs from -200 to
                // 300.
                const double rx = d.width() / s.width(), ry = d.height() / s.height();
                const QPointF c = s.center();
                w = QRectF(c.x() - (c.x() - d.x()) * rx, c.y() - (c.y() - d.y()) * ry,
                           d.width() * rx, d.height() * ry);
            }
            if (w.width() > 0 && w.height() > 0) applyWindow(w, false);
            break;
        }
        default:
            break;
    }
    // Last, because the switch above reads the view's selection mode. It ends a range or point
    // selection and returns to zoom rectangles if a rescale button is still on.
    setSelectMode(false);
    const QSignalBlocker b1(selectRangeXButton), b2(selectPointXButton), b3(selectPointYButton);
    selectRangeXButton->setChecked(false);
    selectPointXButton->setChecked(false);
    selectPointYButton->setChecked(false);
    acceptButton->setEnabled(false);
}

void LineViewPlugin::checkForPartner(QString name, GPlugin* p) {
    // Works in two steps: called without a plug-in it emits searchPartner, and called with a
    // candidate it connects if that is the LineViewPlugin named in stopMaster. From then on the
    // master's stop all and clear all buttons act on this display too.
    if (!p) {
        emit searchPartner(getName(), this);
        return;
    }
    auto* master = qobject_cast<LineViewPlugin*>(p);
    if (!master || master == this || name != stopMaster) return;
    connect(master->stopAllButton, &QPushButton::toggled, this, &LineViewPlugin::onStop);
    connect(master->clearAllButton, &QPushButton::clicked, this, [this] { clearDisplay(); });
}

QString LineViewPlugin::getToolTip(const QPoint& p) const {
    const QPointF a = view->pixel2Unit(p);
    const QPointF b = view->pixel2Unit(p + QPoint(2, 2));
    return snapshotMgr->getName() + QStringLiteral("\nX: ") +
           formatValue(a.x(), meta.unitXText, b.x(), 4) + QStringLiteral("\nY: ") +
           formatValue(a.y(), meta.unitValText, b.y(), 4);
}

// ---------------------------------------------------------------- status line, colours, menu

void LineViewPlugin::enlargeStatusbar() {
    const int B = frame->font().pointSize();
    const int C = statusLabel->font().pointSize();
    int size;
    // isHidden tells whether the label itself was hidden and not whether it is on the screen, so
    // options that are set before the window is shown work as well.
    if (!statusLabel->isHidden()) {
        size = C + B / 3;
    } else {
        statusLabel->show();
        size = B;
    }
    QFont f = statusLabel->font();
    // pointSize is -1 for a font sized in pixels, and setPointSize needs a positive number.
    f.setPointSize(std::max(size, 1));
    statusLabel->setFont(f);
    statusLabel->update();
    // With a base size of 10 the steps are 10, 13, 16, 19, 22 and 25, where the action is switched
    // off.
    enlargeStatusAction->setEnabled(size < 5 * B / 2);
    shrinkStatusAction->setEnabled(true);
}

void LineViewPlugin::shrinkStatusbar() {
    const int B = frame->font().pointSize();
    const int C = statusLabel->font().pointSize();
    int size;
    // Shrinks down to the base size first; a further call at that size hides the label, and the
    // next enlargement starts again from there.
    if (C > B) {
        size = C - B / 3;
    } else {
        statusLabel->hide();
        size = B;
    }
    QFont f = statusLabel->font();
    f.setPointSize(std::max(size, 1));
    statusLabel->setFont(f);
    statusLabel->update();
    enlargeStatusAction->setEnabled(true);
    shrinkStatusAction->setEnabled(!statusLabel->isHidden());
}

void LineViewPlugin::setColors(const QColor& background, const QColor& grid, const QColor& text) {
    view->setColors(background, grid, text, Qt::cyan);
}

void LineViewPlugin::updateColors() {
    const QPalette pal = QApplication::palette();
    const QColor marker = pal.color(QPalette::Inactive, QPalette::PlaceholderText);
    view->setColors(pal.color(QPalette::Mid), pal.color(QPalette::Text), pal.color(QPalette::Text),
                    marker);
    if (referenceCurve) {
        // The colour is written straight into the curve, so the view has to be told to redraw.
        referenceCurve->color = marker;
        view->setChanged();
    }
}

void LineViewPlugin::popupMenu(const QPoint& pos) {
    frame->updateDetachMenuItem(detachAction);
    qth_execMenu(contextMenu, pos);
}

void LineViewPlugin::popupRgDialog() {
    rangeDialog->resize(rangeDialog->layout()->minimumSize());
    rangeDialog->show();
    rangeDialog->raise();
}

void LineViewPlugin::showToolbar(bool show) {
    toolbar->setVisible(show);
    // The action is connected through triggered, which setChecked does not emit, so this does not
    // call back here.
    toolbarAction->setChecked(show);
}

void LineViewPlugin::renameView() {
    snapshotMgr->editName(frame, getName());
}

// ---------------------------------------------------------------- snapshots

void LineViewPlugin::provokeFullTrigger() {
    // Points since the last line end mean that a line is still growing, and processEol will fire
    // the trigger when it is complete. Otherwise the display already holds a full frame and the
    // trigger fires now.
    if (pointsSinceEol == 0) snapshotMgr->executeTrigger(SnapshotMgr::TrgDisplayFrame, -1);
}

void LineViewPlugin::postMessage(QString text, int displayTime, int severity) {
    emit statusChanged(text, displayTime, severity);
}

SnapshotBuffer* LineViewPlugin::snapshotData(int types) {
    // The caller owns the buffer. Bit 8 of types asks for the curves and bit 1 for the picture;
    // both are copies, so data arriving before the file is written do not change them.
    auto* b = new LvSnBuffer;
    b->name = snapshotMgr->getName();
    b->xUnit = meta.unitXText.mid(1);
    b->yUnit = meta.unitValText.mid(1);
    if (types & 8)
        for (const LvCurve* c : view->curves) b->curveCopies.append(*c);
    if (types & 1) b->picture = view->getPixmap().toImage();
    return b;
}

bool LineViewPlugin::saveSnapshot(QString base, int types, const SnapshotBuffer* buffer,
                                  QString* message) {
    const LvSnBuffer* b = dynamic_cast<const LvSnBuffer*>(buffer);
    LvSnBuffer* made = nullptr;
    // Without a usable buffer a snapshot is taken now. made is set only in that case, so the
    // delete at the end leaves the caller's buffer alone.
    if (!b) b = made = static_cast<LvSnBuffer*>(snapshotData(types));
    auto say = [message](const QString& text) {
        if (message) *message = text;
    };
    auto noName = [&] {
        say(tr("Failed to write snapshot: no free file name for ") + base);
        return false;
    };
    bool result = true;
    // Cleared when the picture fails, so the csv step is skipped and its message cannot hide the
    // failure.
    bool csvStep = true;
    QString pictureName;
    if (types & 1) {
        const QString format =
            _prefs && _prefs->imageFormat ? *_prefs->imageFormat : QStringLiteral("png");
        const QString name = SnapshotMgr::completeFilename(base, format, QString());
        if (name.isEmpty()) {
            result = noName();
            csvStep = false;
        } else {
            QFile file(name);
            const QByteArray fmt = format.toLatin1();
            // NewOnly makes open fail if the file has appeared in the meantime, so an existing
            // snapshot is not overwritten.
            bool ok = file.open(QIODevice::WriteOnly | QIODevice::NewOnly) &&
                      b->picture.save(&file, fmt.constData(), 70);
            if (file.isOpen()) {
                file.close();
                // Buffered data may reach the disk only when the file is closed, so the error is
                // asked for once more afterwards.
                ok = ok && file.error() == QFileDevice::NoError;
            }
            if (!ok) {
                result = false;
                csvStep = false;
                say(tr("Failed to write snapshot to ") + name);
            } else {
                pictureName = name;
            }
        }
    }
    // When both files are written, the message names the csv file; the picture is named if there
    // was no csv to write.
    if (csvStep && (types & 8) && !b->curveCopies.isEmpty()) {
        const QString name = SnapshotMgr::completeFilename(base, QStringLiteral("csv"), QString());
        if (name.isEmpty()) {
            result = noName();
        } else {
            result = saveSnapshotCsv(b, name);
            say((result ? tr("Snapshot written to ") : tr("Failed to write snapshot to ")) + name);
        }
    } else if (csvStep && !pictureName.isEmpty()) {
        say(tr("Snapshot written to ") + pictureName);
    }
    delete made;
    return result;
}

bool LineViewPlugin::saveSnapshotCsv(const LvSnBuffer* sbuf, QString fileName) {
    if (!sbuf || sbuf->curveCopies.isEmpty()) return false;
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Text)) return false;
    QTextStream out(&file);
    out.setCodec(QTextCodec::codecForName("ISO-8859-1"));
    // Nine significant digits, enough to tell neighbouring points of a long line apart.
    out.setRealNumberPrecision(9);
    const QVector<LvCurve>& curves = sbuf->curveCopies;
    const int n = curves.size();
    out << "# Marlo line view snapshot\n";
    out << "# " << QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
        << "\n";
    out << "# display:  " << sbuf->name << "\n";
    out << "# x-pixels: " << curves[0].points.size() << "\n";
    out << "# x-unit:   " << sbuf->xUnit << "\n";
    out << "# y-unit:   " << sbuf->yUnit << "\n";
    out << "X ; Y";
    for (int i = 2; i <= n; ++i) out << " ; Y[" << i << "]";
    out << "\n";
    const bool parallel = _prefs && _prefs->csvParallel && *_prefs->csvParallel;
    if (parallel) {
        const int count = curves[0].points.size();
        // One row per point of the first curve, whose x values serve for the whole row.
        for (int k = 0; k < count; ++k) {
            out << curves[0].points[k].x();
            for (const LvCurve& c : curves) {
                out << " ; ";
                const int at = c.isReverse() ? count - 1 - k : k;
                // A curve shorter than the first leaves its field empty but keeps the separator,
                // so the later columns stay in place.
                if (at >= 0 && at < c.points.size()) out << c.points[at].y();
            }
            out << "\n";
        }
    } else {
        // Here the curves follow one another as pairs of x and y, each after the first under a
        // comment line with its number, counted from 1.
        for (int i = 0; i < n; ++i) {
            if (i > 0) out << "# curve " << i + 1 << "\n";
            for (const QPointF& p : curves[i].points) out << p.x() << " ; " << p.y() << "\n";
        }
    }
    // The stream has its own buffer; its text must be passed to the file before the status and
    // error can say anything about it.
    out.flush();
    bool ok = out.status() == QTextStream::Ok && file.error() == QFileDevice::NoError;
    file.close();
    return ok && file.error() == QFileDevice::NoError;
}
