/*
 * Turns a stream of samples into curves on an XyPlot and keeps the toolbar, ranges dialog, context
 * menu and status line in step with it. Setters for an axis's scale, offset or unit discard the
 * old points when the value changes, hand the derived figure to the plot, relabel the range boxes
 * and then inform GPlugin. setData cuts each block into sweeps over the x span, plots them, and
 * after a complete set of curves rescales y and fires the snapshot trigger. The range boxes hold
 * raw numbers and feed the plot's limits: typing, zooming and automatic scaling write to them
 * first, then apply them. Snapshots copy curves and image out of the plot, so a file can be
 * written later from that copy.
 */
#include "display/views/xyplotplugin.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QDialog>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>

#include "base/algo.h"
#include "display/detail/snapshotfile.h"
#include "display/detail/toolicons.h"
#include "display/framework/gpluginwidget.h"
#include "display/framework/snapshotmgr.h"
#include "util/qthelpers.h"
#include "util/substwidget.h"
#include "util/unitedit.h"

namespace {

// Declared ahead because the descriptors take the addresses of these functions, while the
// functions in turn take the addresses of the descriptors.
GPlugin* xyPlotFactory(QWidget* parent, QString name);
GPlugin* doubleXyPlotFactory(QWidget* parent, QString name);

const GPlugin::PluginDescriptor lineDescriptor(
    QStringLiteral("Line Display"), QStringLiteral("Two dimensional y(x) or y(t) display."), 0x1001,
    xyPlotFactory);
const GPlugin::PluginDescriptor doubleLineDescriptor(
    QStringLiteral("Double Line Display"),
    QStringLiteral("y(x) or y(t) display for two input streams."), 0x10C1, doubleXyPlotFactory);

// Each plug-in carries the type it was made as, so that a page's list of plug-ins
// names it as what it is.
GPlugin* xyPlotFactory(QWidget* parent, QString name) {
    // The null widget factory makes the constructor fall back to a plain XyPlot.
    return new XyPlotPlugin(parent, std::move(name), nullptr, &lineDescriptor);
}

GPlugin* doubleXyPlotFactory(QWidget* parent, QString name) {
    return new XyPlotPlugin(parent, std::move(name), nullptr, &doubleLineDescriptor);
}

// The bound for raw y values in both directions. The distance between the two extremes,
// 2147483646, still fits an int.
constexpr int kRawLimit = XyPlot::RAW_LIMIT;
// The widest x span in positions, the same number as XyPlot::WRAP_AT. applyXBoxes refuses anything
// wider, and setData starts a growing span over once it gets here.
constexpr int kMaxSpan = 8388608;
constexpr double kSqrt2 = 1.4142135623730951;
const QColor kOrange(255, 128, 0);

// The neighbour of v that an option sets first: v + 1, or v - 1 at the top of int.
int other(int v) {
    return v == INT_MAX ? v - 1 : v + 1;
}

// Takes a long long because the range boxes hold 64-bit values; after the clamp the narrowing to
// int loses nothing.
int clampRaw(long long v) {
    return int(std::clamp<long long>(v, -kRawLimit, kRawLimit));
}

int clampInt(long long v) {
    return int(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// Wraps algoGetBaseUnit so that a null name becomes an empty string. Callers pass null for prefix
// or factor when they don't need them.
QString baseUnit(int code, char* prefix, double* factor) {
    const char* name = algoGetBaseUnit(code, prefix, factor);
    return QString::fromUtf8(name ? name : "");
}

// The factor of a unit code's prefix; 1 for a unit without one.
double prefixFactor(int code) {
    double factor = 1.0;
    algoGetBaseUnit(code, nullptr, &factor);
    // A factor that is zero, negative or not a number becomes 1, so callers can multiply by the
    // result without a check.
    return factor > 0 ? factor : 1.0;
}

// Nine significant digits with an exponent where needed: 0.001 stays 0.001, and 1234567891 becomes
// 1.23456789e+09. The longest result is far below 40 characters.
QByteArray number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", v);
    return QByteArray(text);
}

// The displayed curves in base units: curve after curve, or in parallel
// columns along the first curve's x.
bool writeCsv(const XySnBuffer& buffer, QIODevice& dev) {
    // Both the preferences and the setting inside them may be null; either case means curve after
    // curve. The buffer must hold at least one curve, because front() is called on the list below;
    // the callers check that first.
    const bool parallel =
        GPlugin::_prefs && GPlugin::_prefs->csvParallel && *GPlugin::_prefs->csvParallel;
    const auto& curves = buffer.curves;
    const int n = curves.size();
    const int rows = curves.front().size();
    double fx = 1.0, fy = 1.0;
    const QString ux = baseUnit(buffer.unitX, nullptr, &fx);
    const QString uy = baseUnit(buffer.unitY, nullptr, &fy);
    // Written as a negated comparison so that a factor that is not a number is replaced too, not
    // just zero or a negative one.
    if (!(fx > 0)) fx = 1.0;
    if (!(fy > 0)) fy = 1.0;
    // The whole text is collected in memory and written with one call, so success comes down to
    // comparing one byte count.
    QByteArray out;
    out += "# Marlo line view snapshot\n";
    out += "# " + QDateTime::currentDateTime().toString(Qt::ISODate).toLatin1() + "\n";
    out += "# display:  " + buffer.name.toLatin1() + "\n";
    out += "# x-pixels: " + QByteArray::number(rows) + "\n";
    out += "# x-unit:   " + ux.toLatin1() + "\n";
    out += "# y-unit:   " + uy.toLatin1() + "\n";
    out += "X ; Y";
    for (int i = 2; i <= n; ++i) out += " ; Y[" + QByteArray::number(i) + "]";
    out += "\n";
    // Tells whether a curve was recorded towards smaller x by comparing its two ends. An empty
    // curve counts as running upwards.
    auto down = [](const QVector<XyPlot::Point>& c) {
        return !c.isEmpty() && c.front().x > c.back().x;
    };
    // Here each curve is written with its own x values, so curves of different length or direction
    // need no matching.
    if (!parallel) {
        for (int k = 0; k < n; ++k) {
            // The first curve follows the header directly; the second is announced as "# curve 2".
            if (k > 0) out += "# curve " + QByteArray::number(k + 1) + "\n";
            for (const XyPlot::Point& p : curves[k])
                out += number(p.x * fx) + " ; " + number(p.y * fy) + "\n";
        }
    } else {
        const bool firstDown = down(curves.front());
        for (int j = 0; j < rows; ++j) {
            out += number(curves.front()[j].x * fx);
            for (int k = 0; k < n; ++k) {
                const auto& c = curves[k];
                // A curve that runs against the first one is read from its end, so that one row
                // holds values for the same x. With five points each, row 0 takes point 4 of the
                // opposite curve and row 4 takes its point 0.
                const int i = down(c) != firstDown ? c.size() - 1 - j : j;
                out += " ; ";
                // A curve shorter than the first leaves its field empty; the separator is already
                // written, so the later columns keep their place.
                if (i >= 0 && i < c.size()) out += number(c[i].y * fy);
            }
            out += "\n";
        }
    }
    // A partial write and the -1 of a failed one both differ from the size and count as failure.
    return dev.write(out) == out.size();
}

}  // namespace

// ---- ExtremeHistory ----

void ExtremeHistory::push(int value) {
    // A ring of ten: once it is full, each new value replaces the oldest. count stops at ten and
    // tells extreme() how many slots to read.
    values[next] = value;
    next = (next + 1) % 10;
    count = std::min(count + 1, 10);
}

int ExtremeHistory::extreme() const {
    // Without values the answers are 1000 for a maximum and -1000 for a minimum. rescaleYRange
    // then adds a margin of 500 on both sides, which gives an idle display the range -1500 to
    // 1500.
    if (count == 0) return keepMax ? 1000 : -1000;
    int e = values[0];
    for (int k = 1; k < count; ++k) e = keepMax ? std::max(e, values[k]) : std::min(e, values[k]);
    return e;
}

XySnBuffer::~XySnBuffer() = default;

// ---- construction ----

XyPlotPlugin::XyPlotPlugin(QWidget* parent, QString name, WidgetFactory widgetFactory,
                           const PluginDescriptor* type)
    : GPlugin(parent, name, type ? type : &lineDescriptor) {
    // May be null, so each setting taken from it below has its own default.
    const PrefData* prefs = _prefs;
    placeholder = new SubstituteWidget(name, parent);
    frame =
        new GPluginWidget(placeholder, name, this, prefs ? prefs->displaysOnTop : nullptr, true);
    snapshotMgr = new SnapshotMgr(name, nullptr, this, -1, this);
    snapshotMgr->setName(name);

    plotBox = new QWidget(frame);
    qth_setWidgetColor(plotBox, Qt::black, false);
    plotBox->setAutoFillBackground(true);
    // A caller can supply its own kind of plot through the factory. Without a factory, or if it
    // returns null, a plain XyPlot is used, so plot is never null from here on.
    plot = widgetFactory ? widgetFactory(plotBox) : nullptr;
    if (!plot) plot = new XyPlot(plotBox);
    plot->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    plot->setMinimumSize(200, 150);

    statusLine = new QLabel(frame);
    qth_setWidgetColor(statusLine, QColor(64, 64, 64), false);
    QPalette pal = statusLine->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    statusLine->setPalette(pal);
    statusLine->setAutoFillBackground(true);
    statusLine->hide();
    toolbar = new QWidget(frame);
    rangesDialog = new QDialog(frame);
    rangesDialog->setWindowTitle(tr("Line View Ranges"));
    rangesDialog->setWindowFlags(rangesDialog->windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto makeButton = [&](const QString& symbol, const QString& tip, bool checkable) {
        auto* b = new QPushButton(toolbar);
        b->setIcon(toolIcon(symbol));
        b->setToolTip(tip);
        b->setCheckable(checkable);
        return b;
    };
    yAutoButton = makeButton(QStringLiteral("A"), tr("Rescale Y range automatically."), true);
    zoomInButton = makeButton(QStringLiteral("+"), tr("Zoom in."), false);
    zoomOutButton = makeButton(QStringLiteral("-"), tr("Zoom out."), false);
    zoomMaxButton = makeButton(QStringLiteral("\u2195"), tr("Zoom out to maximum."), false);
    selectRangeButton = makeButton(QStringLiteral("\u2194"), tr("Select X range."), true);
    selectXButton = makeButton(QStringLiteral("X"), tr("Select X Value."), true);
    selectYButton = makeButton(QStringLiteral("Y"), tr("Select Y Value."), true);
    acceptButton = makeButton(QStringLiteral("\u2713"), tr("Accept selected X range."), false);
    stopButton = makeButton(QStringLiteral("\u25a0"), tr("Stop display."), true);
    clearButton = makeButton(QStringLiteral("\u2205"), tr("Clear display."), false);
    enlargeButton = makeButton(QStringLiteral("\u21d4"), tr("Enlarge x range."), false);
    reduceButton = makeButton(QStringLiteral("\u21d2"), tr("Reduce x range."), false);
    // The zoom-in button's natural height sets the side of all twelve buttons, which makes them
    // equal squares whatever their icons.
    const int side = zoomInButton->sizeHint().height();
    for (QPushButton* b :
         {yAutoButton, zoomInButton, zoomOutButton, zoomMaxButton, selectRangeButton, selectXButton,
          selectYButton, acceptButton, stopButton, clearButton, enlargeButton, reduceButton})
        b->setFixedSize(side, side);
    // These start disabled because they have nothing to act on. setOption enables the X and Y
    // buttons once there is an address to send a selection to, and onSelection enables Accept once
    // something is selected.
    selectXButton->setEnabled(false);
    selectYButton->setEnabled(false);
    acceptButton->setEnabled(false);
    enlargeButton->hide();
    reduceButton->hide();

    xAutoBox = new QCheckBox(tr("Automatic"), rangesDialog);
    xAutoBox->setToolTip(tr("Use X range from data if available."));
    compressBox = new QCheckBox(tr("Compress"), rangesDialog);
    compressBox->setToolTip(tr("Let X range grow with incoming data."));
    yAutoBox = new QCheckBox(tr("Automatic"), rangesDialog);
    yAutoBox->setToolTip(tr("Rescale Y range automatically."));
    // The four range boxes are made alike; their unit, scale and limits come later from
    // rescaleXRgBoxes and rescaleYRgBoxes, since these change with the metadata.
    auto makeEdit = [&](const QString& tip) {
        auto* e = new UnitEdit(rangesDialog, UnitEdit::InputPfShown, nullptr, true, QString());
        e->setToolTip(tip);
        return e;
    };
    xMinEdit = makeEdit(tr("X range minimum."));
    xMaxEdit = makeEdit(tr("X range maximum."));
    yMinEdit = makeEdit(tr("Y range minimum."));
    yMaxEdit = makeEdit(tr("Y range maximum."));
    curvesBox = new QSpinBox(rangesDialog);
    // The upper end equals XyPlot::MAX_CURVES; the two must change together.
    curvesBox->setRange(1, 16);
    curvesBox->setSingleStep(1);
    curvesBox->setValue(1);
    curvesBox->setToolTip(tr("Number of curves to be kept in the display."));
    auto* closeButton = new QPushButton(tr("Close"), rangesDialog);
    // A push button in a dialog reacts to Enter by default, so confirming a number in a range box
    // could otherwise close the dialog.
    closeButton->setDefault(false);
    closeButton->setAutoDefault(false);
    connect(closeButton, &QPushButton::clicked, rangesDialog, &QDialog::close);

    auto* frameLayout = new QVBoxLayout(frame);
    qth_setLayoutParams(frameLayout, prefs && prefs->margin ? *prefs->margin : 2, 0);
    frameLayout->setSizeConstraint(QLayout::SetMinimumSize);
    // The large stretch gives spare height to the plot, while the status line and toolbar keep
    // their natural size.
    frameLayout->addWidget(plotBox, 1000);
    frameLayout->addWidget(statusLine);
    frameLayout->addSpacing(prefs && prefs->spacing ? *prefs->spacing : 2);
    frameLayout->addWidget(toolbar);
    auto* boxLayout = new QHBoxLayout(plotBox);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->setSizeConstraint(QLayout::SetMinimumSize);
    boxLayout->addWidget(plot);
    // The default constraint keeps the plot's own minimum size; one that copies
    // the layout's would shrink it to the snapshot indicator, and with it the
    // size hint of the whole display, at the next layout pass.
    auto* plotLayout = new QVBoxLayout(plot);
    plotLayout->addWidget(snapshotMgr->getIndicator(plot), 0, Qt::AlignTop | Qt::AlignRight);
    auto* toolGrid = new QGridLayout(toolbar);
    qth_setLayoutParams(toolGrid, 0, 0);
    toolGrid->setSizeConstraint(QLayout::SetMinimumSize);
    toolGrid->setColumnStretch(0, 1000);
    // One inner list per column of the toolbar. Column 0 has the stretch, which pushes the later
    // groups to the right.
    const QList<QList<QPushButton*>> groups = {
        {yAutoButton, zoomInButton, zoomOutButton, zoomMaxButton},
        {selectRangeButton, selectXButton, selectYButton, acceptButton},
        {stopButton, clearButton},
        {enlargeButton, reduceButton}};
    for (int c = 0; c < groups.size(); ++c) {
        auto* row = new QHBoxLayout;
        qth_setLayoutParams(row, 0, 0);
        row->setSizeConstraint(QLayout::SetMinimumSize);
        for (QPushButton* b : groups[c]) row->addWidget(b);
        toolGrid->addLayout(row, 0, c);
    }
    auto* dialogGrid = new QGridLayout(rangesDialog);
    qth_setLayoutParams(dialogGrid, 15, 10);
    dialogGrid->setSizeConstraint(QLayout::SetMinimumSize);
    dialogGrid->addWidget(new QLabel(tr("X Range:"), rangesDialog), 0, 0);
    auto* xAutoColumn = new QVBoxLayout;
    xAutoColumn->addWidget(xAutoBox);
    xAutoColumn->addWidget(compressBox);
    dialogGrid->addLayout(xAutoColumn, 0, 1);
    dialogGrid->addWidget(xMinEdit, 0, 2);
    dialogGrid->addWidget(xMaxEdit, 0, 3);
    dialogGrid->addWidget(new QLabel(tr("Y Range:"), rangesDialog), 1, 0);
    dialogGrid->addWidget(yAutoBox, 1, 1);
    dialogGrid->addWidget(yMinEdit, 1, 2);
    dialogGrid->addWidget(yMaxEdit, 1, 3);
    dialogGrid->addWidget(new QLabel(tr("Curves:"), rangesDialog), 2, 0);
    dialogGrid->addWidget(curvesBox, 2, 1);
    dialogGrid->setRowMinimumHeight(3, 12);
    dialogGrid->addWidget(closeButton, 4, 0, 1, 4, Qt::AlignHCenter);

    contextMenu = new QMenu(plot);
    contextMenu->addAction(toolIcon(QStringLiteral("\u2194")), tr("Ranges..."), this,
                           &XyPlotPlugin::popupRgDialog);
    showToolbarAction = contextMenu->addAction(tr("Show Toolbar"));
    showToolbarAction->setCheckable(true);
    showToolbarAction->setChecked(true);
    connect(showToolbarAction, &QAction::triggered, this, &XyPlotPlugin::showToolbar);
    showStatusAction = contextMenu->addAction(tr("Show Statusbar"));
    showStatusAction->setCheckable(true);
    connect(showStatusAction, &QAction::triggered, this, &XyPlotPlugin::showStatusLine);
    contextMenu->addSeparator();
    zoomInHereAction = contextMenu->addAction(toolIcon(QStringLiteral("+")), tr("Zoom in here"),
                                              this, &XyPlotPlugin::zoomInHere);
    zoomOutHereAction = contextMenu->addAction(toolIcon(QStringLiteral("-")), tr("Zoom out here"),
                                               this, &XyPlotPlugin::zoomOutHere);
    freezeAction = contextMenu->addAction(toolIcon(QStringLiteral("\u2744")), tr("Freeze Curve"),
                                          this, &XyPlotPlugin::freezeCurve);
    contextMenu->addAction(toolIcon(QStringLiteral("\u2205")), tr("Clear Display"), this,
                           [this] { clearDisplay(); });
    contextMenu->addAction(toolIcon(QStringLiteral("\u270e")), tr("Rename..."), this,
                           &XyPlotPlugin::renameView);
    // Created without a text; popupMenu has the frame update this item each time before the menu
    // opens.
    detachAction = contextMenu->addAction(QString());

    rescaleTimer = new QTimer(frame);
    // The timer is not running yet: rescaleYRange starts it and restarts it on each pass, so
    // scaling goes on when no new data comes in.
    connect(rescaleTimer, &QTimer::timeout, this, [this] { rescaleYRange(); });
    new MobileToolTip(this, plot);

    // Checkable buttons are connected through toggled, which also fires when code calls
    // setChecked, so a change from either side runs the same slot. The plain buttons use clicked.
    connect(yAutoButton, &QPushButton::toggled, this, &XyPlotPlugin::setYRgAuto);
    connect(zoomInButton, &QPushButton::clicked, this, &XyPlotPlugin::zoomIn);
    connect(zoomOutButton, &QPushButton::clicked, this, &XyPlotPlugin::zoomOut);
    connect(zoomMaxButton, &QPushButton::clicked, this, &XyPlotPlugin::zoomMax);
    connect(selectRangeButton, &QPushButton::toggled, this, &XyPlotPlugin::setSelectRange);
    connect(selectXButton, &QPushButton::toggled, this, &XyPlotPlugin::setSelectPointX);
    connect(selectYButton, &QPushButton::toggled, this, &XyPlotPlugin::setSelectPointY);
    connect(acceptButton, &QPushButton::clicked, this, &XyPlotPlugin::acceptSelection);
    connect(stopButton, &QPushButton::toggled, this, &XyPlotPlugin::stopDisplay);
    connect(clearButton, &QPushButton::clicked, this, [this] { clearDisplay(); });
    connect(enlargeButton, &QPushButton::clicked, this, &XyPlotPlugin::dblXWidth);
    connect(reduceButton, &QPushButton::clicked, this, &XyPlotPlugin::hlfXWidth);
    connect(xAutoBox, &QCheckBox::toggled, this, &XyPlotPlugin::setXRgAuto);
    connect(yAutoBox, &QCheckBox::toggled, this, &XyPlotPlugin::setYRgAuto);
    connect(xMinEdit, &UnitEdit::changed, this, &XyPlotPlugin::xRangeEdited);
    connect(xMaxEdit, &UnitEdit::changed, this, &XyPlotPlugin::xRangeEdited);
    connect(yMinEdit, &UnitEdit::changed, this, &XyPlotPlugin::yRangeEdited);
    connect(yMaxEdit, &UnitEdit::changed, this, &XyPlotPlugin::yRangeEdited);
    connect(plot, &XyPlot::selected, this, &XyPlotPlugin::onSelection);

    // The boxes must hold their values before yRangeEdited, which reads them and passes them to
    // the plot.
    yMinEdit->setValue(-kRawLimit);
    yMaxEdit->setValue(kRawLimit);
    yRangeEdited();
    plot->setUnitX(unitX);
    plot->setUnitY(unitY);
    updateXRangeBoxes();
    xRangeEdited();
    rescaleYRgBoxes();

    {
        // This silences only signals sent by the plug-in itself. The buttons and boxes still emit
        // toggled, so setYRgAuto and setXRgAuto do run here and bring the dependent controls into
        // their automatic state.
        const QSignalBlocker block(this);
        yAutoButton->setChecked(true);
        yAutoBox->setChecked(true);
        xAutoBox->setChecked(true);
        compressBox->setChecked(false);
    }

    init();
    // Going through the setters also informs GPlugin, which they do even when the value equals the
    // one already held.
    setDataOrder(GPlugin::Triggered);
    setDataPhysVal(valueScale);
    if (yAutoButton->isChecked()) rescaleYRange(true);
}

XyPlotPlugin::~XyPlotPlugin() {
    // Deleting null does nothing, so this also holds when the placeholder has already gone.
    delete placeholder.data();
}

QWidget* XyPlotPlugin::getWidget() {
    return placeholder.data();
}

void XyPlotPlugin::setFrameStyle(int style) {
    frame->setFrameStyle(style);
}

void XyPlotPlugin::setColors(const QColor& a, const QColor& b, const QColor& c) {
    plot->setColors(a, b, c);
}

QPushButton* XyPlotPlugin::getButton(const QString& which) const {
    const std::pair<const char*, QPushButton*> all[] = {
        {"yAuto", yAutoButton},     {"zoomIn", zoomInButton},           {"zoomOut", zoomOutButton},
        {"zoomMax", zoomMaxButton}, {"selectRange", selectRangeButton}, {"selectX", selectXButton},
        {"selectY", selectYButton}, {"accept", acceptButton},           {"stop", stopButton},
        {"clear", clearButton},     {"enlarge", enlargeButton},         {"reduce", reduceButton}};
    for (const auto& b : all)
        if (which == QLatin1String(b.first)) return b.second;
    return nullptr;
}

QAction* XyPlotPlugin::getAction(const QString& text) const {
    // The detach item has no fixed text and is therefore looked up with the empty string.
    if (text.isEmpty()) return detachAction;
    for (QAction* a : contextMenu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

UnitEdit* XyPlotPlugin::getEdit(const QString& which) const {
    if (which == QLatin1String("xMin")) return xMinEdit;
    if (which == QLatin1String("xMax")) return xMaxEdit;
    if (which == QLatin1String("yMin")) return yMinEdit;
    if (which == QLatin1String("yMax")) return yMaxEdit;
    return nullptr;
}

QCheckBox* XyPlotPlugin::getCheckBox(const QString& which) const {
    if (which == QLatin1String("xAuto")) return xAutoBox;
    if (which == QLatin1String("compress")) return compressBox;
    if (which == QLatin1String("yAuto")) return yAutoBox;
    return nullptr;
}

// ---- options ----

void XyPlotPlugin::setOption(QString key, QString value) {
    bool intOk = false;
    // Base 0 lets the prefix decide: "0x10" gives 16 and "010" gives 8. The same text is also
    // split at spaces into floating-point numbers below, since some keys take fractions or several
    // values.
    const int v = value.toInt(&intOk, 0);
    key = key.toLower();
    QVector<double> numbers;
    bool doubleOk = false;
    for (const QString& part : value.split(QLatin1Char(' '))) {
        const double d = part.toDouble(&doubleOk);
        if (doubleOk) numbers.append(d);
    }
    const bool on = v != 0;
    if (intOk) {
        if (key == QLatin1String("selectpointaddress") ||
            key == QLatin1String("selectpointxaddress")) {
            pointXAddress = v;
            selectXButton->setEnabled(v > 0);
        } else if (key == QLatin1String("selectpointindex") ||
                   key == QLatin1String("selectpointxindex")) {
            pointXIndex = v;
        } else if (key == QLatin1String("selectpointyaddress")) {
            pointYAddress = v;
        } else if (key == QLatin1String("selectpointyindex")) {
            pointYIndex = v;
        } else if (key == QLatin1String("selectrangestartaddress")) {
            rangeStartAddress = v;
            // The range button needs both addresses. They may arrive in either order, so each
            // branch tests its own new value together with the other's stored one.
            selectRangeButton->setEnabled(v > 0 && rangeEndAddress > 0);
        } else if (key == QLatin1String("selectrangeendaddress")) {
            rangeEndAddress = v;
            selectRangeButton->setEnabled(rangeStartAddress > 0 && v > 0);
        } else if (key == QLatin1String("selectrangestartindex")) {
            rangeStartIndex = v;
        } else if (key == QLatin1String("selectrangeendindex")) {
            rangeEndIndex = v;
        } else if (key == QLatin1String("displaytoolbar")) {
            // Called only on a real change, because showToolbar also decides whether the zoom
            // items of the context menu are visible.
            if (on != showToolbarAction->isChecked()) showToolbar(on);
        } else if (key == QLatin1String("displaystatusline")) {
            showStatusLine(on);
        } else if (key == QLatin1String("displayxrangebuttons")) {
            enlargeButton->setVisible(on);
            reduceButton->setVisible(on);
        } else if (key == QLatin1String("displaystopbuttons")) {
            stopButton->setVisible(on);
            clearButton->setVisible(on);
        } else if (key == QLatin1String("displayselectbuttons")) {
            for (QPushButton* b : {selectRangeButton, selectXButton, selectYButton, acceptButton})
                b->setVisible(on);
        } else if (key == QLatin1String("dataunitval")) {
            setDataUnitVal(v);
        } else if (key == QLatin1String("dataphysval")) {
            // Another value first, so that v counts as a change.
            setDataPhysVal(other(v));
            setDataPhysVal(v);
        } else if (key == QLatin1String("dataphysvalnumerator")) {
            setDataPhysValNumerator(other(v));
            setDataPhysValNumerator(v);
        } else if (key == QLatin1String("dataphysx")) {
            setDataPhysX(v);
        } else if (key == QLatin1String("dataorder")) {
            setDataOrder(GPlugin::DataOrder(v));
        } else if (key == QLatin1String("dataoffsetx")) {
            setDataOffsetX(v);
        } else if (key == QLatin1String("datarangex")) {
            // A span below one position has nothing to show and nothing to divide.
            if (v >= 1) {
                xSpan = v;
                setDataRangeX(v);
            }
        } else if (key == QLatin1String("datacompress")) {
            compressBox->setChecked(on);
        } else if (key == QLatin1String("storelocal")) {
            snapshotMgr->setFlag(SnapshotMgr::storelocal, on);
        } else if (key == QLatin1String("storeretrigger")) {
            snapshotMgr->setFlag(SnapshotMgr::storeretrigger, on);
        } else if (key == QLatin1String("synthindex")) {
            synthIndex = on;
        } else if (key == QLatin1String("histogrammode")) {
            plot->setHistogramMode(on);
        }
    }
    // A plain integer passes here as well. "5" for dataphysval therefore runs in both parts and
    // ends at a divisor of 5 either way.
    if (doubleOk && !numbers.isEmpty()) {
        const double number = numbers.front();
        if (key == QLatin1String("dataphysval")) {
            setDataPhysVal(number + 1.0);
            setDataPhysVal(number);
        } else if (key == QLatin1String("dataphysvalnumerator")) {
            setDataPhysValNumerator(number + 1.0);
            setDataPhysValNumerator(number);
        } else if (key == QLatin1String("fixedyscale")) {
            // Automatic scaling goes off first, as its next pass would overwrite the fixed limits.
            // One number is the full height around zero, so 10 gives -5 to 5; two numbers are the
            // lower and upper limit.
            setYRgAuto(false);
            const double lo = numbers.size() >= 2 ? numbers[0] : -number / 2;
            const double hi = numbers.size() >= 2 ? numbers[1] : number / 2;
            yMinEdit->setNumber(lo, false, true);
            yMaxEdit->setNumber(hi, false, true);
            yRangeEdited();
        } else if (key == QLatin1String("selectxscale")) {
            pointXScale = number;
        } else if (key == QLatin1String("selectyscale")) {
            pointYScale = number;
        } else if (key == QLatin1String("selectrangexscale")) {
            rangeXScale = number;
        }
    }
    // Outside both checks, so a value without any number removes the existing lines.
    if (key == QLatin1String("horizontallines")) plot->setHorizontalLines(numbers);
    selectYButton->setEnabled(pointYAddress >= 0);
}

// ---- metadata ----

void XyPlotPlugin::restart() {
    // Points plotted under the old metadata don't fit the new, so the sweep position, the curve
    // counter, the points and the frozen reference are all dropped. The setters call this before
    // they pass the new value to the plot.
    synthPos = 0;
    curveCounter = 0;
    plot->reset(true);
    plot->freezeCurve(false);
}

void XyPlotPlugin::updateCurvesBox() {
    // Keeping several curves works only for ordered data with an automatic x range and a single
    // channel. setData tests the same condition when it decides how many curves make up a frame.
    curvesBox->setEnabled(ordered && !manualX && extraChannels == 0);
}

void XyPlotPlugin::init() {
    // When several curves are being kept, a new start must not erase them, so the points and the
    // counter survive. In any other case the display begins empty.
    if (!ordered || manualX || extraChannels != 0 || curvesBox->value() < 2) {
        synthPos = 0;
        curveCounter = 0;
        plot->clearPoints();
    }
    if (curvesBox->isEnabled() && curvesBox->value() > 1) plot->freezeCurve(false);
    GPlugin::init();
}

void XyPlotPlugin::setDataRangeX(int points) {
    if (points >= 1) {
        // At least two points, because the step divides by the number of gaps: a line of 1000
        // units with 101 points has 100 gaps and a step of 10.
        const int n = std::max(points, 2);
        if (n != pointsPerLine) {
            pointsPerLine = n;
            synthPos = 0;
            curveCounter = 0;
            xStep = double(physX) / (pointsPerLine - 1);
            plot->reset(true);
            plot->freezeCurve(false);
            plot->setXScale(xStep);
            // With linear data or a manual range the x range belongs to the boxes and stays as it
            // is.
            if (ordered && !manualX) plot->setRangeX(0, std::max(pointsPerLine, maxEnd));
            updateXRangeBoxes();
        }
    }
    GPlugin::setDataRangeX(points);
}

void XyPlotPlugin::setDataOffsetX(int offset) {
    if (offset != offsetXRaw) {
        restart();
        offsetXRaw = offset;
        // For ordered data the offset is the middle of the line, so position 0 lies half a length
        // before it: offset 0 with a length of 1000 starts at -500. Linear data starts at 0.
        xOffset = ordered ? offset - physX * 0.5 : 0.0;
        plot->setOffsetX(xOffset);
        updateXRangeBoxes();
    }
    GPlugin::setDataOffsetX(offset);
}

void XyPlotPlugin::setDataPhysX(int phys) {
    // A length of 1 or less is ignored here but still handed to GPlugin. A new length changes the
    // step and, because the line is centred, the offset too.
    if (phys > 1 && phys != physX) {
        physX = phys;
        restart();
        xStep = double(phys) / (pointsPerLine - 1);
        xOffset = ordered ? offsetXRaw - physX * 0.5 : 0.0;
        plot->setXScale(xStep);
        plot->setOffsetX(xOffset);
        updateXRangeBoxes();
    }
    GPlugin::setDataPhysX(phys);
}

void XyPlotPlugin::setDataUnitX(int unit) {
    if (unit != unitX) {
        unitX = unit;
        restart();
        plot->setUnitX(unit);
        updateXRangeBoxes();
    }
    GPlugin::setDataUnitX(unit);
}

void XyPlotPlugin::setDataUnitVal(int unit) {
    if (unit != unitY) {
        unitY = unit;
        restart();
        plot->setUnitY(unit);
        rescaleYRgBoxes();
    }
    GPlugin::setDataUnitVal(unit);
}

void XyPlotPlugin::setDataOffsetVal(int offset) {
    if (offset != valueOffset) {
        restart();
        valueOffset = offset;
        plot->setYOffset(offset);
        rescaleYRgBoxes();
    }
    GPlugin::setDataOffsetVal(offset);
}

void XyPlotPlugin::applyPhysVal(double d) {
    // Zero can't be a divisor, and an unchanged quotient must not cost the user the points on
    // display. The divisor is stored so that a numerator set later combines with it: 10 over 4
    // gives a scale of 2.5.
    if (d == 0 || valueNumerator / d == valueScale) return;
    valueDenominator = d;
    restart();
    valueScale = valueNumerator / d;
    plot->setYScale(valueScale);
    rescaleYRgBoxes();
}

void XyPlotPlugin::applyPhysValNumerator(double n) {
    // The counterpart of applyPhysVal: the stored divisor stays and the numerator changes. A zero
    // numerator would flatten the curves to a single value and is ignored.
    if (n == 0 || n / valueDenominator == valueScale) return;
    valueNumerator = n;
    restart();
    valueScale = n / valueDenominator;
    plot->setYScale(valueScale);
    rescaleYRgBoxes();
}

void XyPlotPlugin::setDataPhysVal(int phys) {
    applyPhysVal(phys);
    GPlugin::setDataPhysVal(phys);
}

void XyPlotPlugin::setDataPhysVal(double phys) {
    applyPhysVal(phys);
    // GPlugin takes an int, so the fraction is cut off for it: a divisor of 2.7 is passed on as 2,
    // while the plot's scale is computed from 2.7. Infinity and NaN are passed on as 0.
    GPlugin::setDataPhysVal(clampInt(std::isfinite(phys) ? (long long)std::trunc(phys) : 0));
}

void XyPlotPlugin::setDataPhysValNumerator(int numerator) {
    applyPhysValNumerator(numerator);
    GPlugin::setDataPhysValNumerator(numerator);
}

void XyPlotPlugin::setDataPhysValNumerator(double numerator) {
    applyPhysValNumerator(numerator);
    GPlugin::setDataPhysValNumerator(
        clampInt(std::isfinite(numerator) ? (long long)std::trunc(numerator) : 0));
}

void XyPlotPlugin::setDataTrigger(GPlugin::DataTrigger trigger) {
    // setData reads this to choose the mark between the two halves of a pair, and acceptSelection
    // sends it along with a selected range.
    dataTrigger = trigger;
    GPlugin::setDataTrigger(trigger);
}

void XyPlotPlugin::setDataOrder(GPlugin::DataOrder order) {
    if (order != dataOrder) {
        restart();
        dataOrder = order;
        // Must be set before the calls below, since updateCurvesBox and updateXRangeBoxes both
        // read it.
        ordered = order != GPlugin::Linear;
        updateCurvesBox();
        xAutoBox->setEnabled(ordered);
        compressBox->setEnabled(!ordered);
        xOffset = ordered ? offsetXRaw - physX * 0.5 : 0.0;
        plot->setOffsetX(xOffset);
        // For linear data or a manual range the boxes decide: they are filled from the stored
        // range, applied to the plot and then given fresh limits. Otherwise the line itself sets
        // the range.
        if (!ordered || manualX) {
            updateXRangeBoxes();
            applyXBoxes();
            rescaleXRgBoxes();
        } else {
            plot->setRangeX(0, std::max(pointsPerLine, maxEnd));
            updateXRangeBoxes();
        }
    }
    // Cleared even when the order is unchanged, so that triggered data finds out its line length
    // anew.
    maxEnd = 0;
    GPlugin::setDataOrder(order);
}

void XyPlotPlugin::setDataEncoding(GPlugin::DataEncoding encoding) {
    reader.setEncoding(encoding, false);
    // The first channel is the normal curve, so only the further ones count as extra. Unless the
    // encoding counts points by channel, the mask lets all 16 colours through.
    const int extra = reader.channelCount - 1;
    const int mask = reader.countsPoints ? reader.channelMask : 0xFFFF;
    if (extra != extraChannels) {
        extraChannels = extra;
        updateCurvesBox();
        // The plot must know the new number of curves before init clears it for data with the new
        // layout.
        plot->setCurveCount(extra, mask);
        init();
    }
    GPlugin::setDataEncoding(encoding);
}

// ---- data ----

void XyPlotPlugin::fireDisplayFrame() {
    // Sets the counter back to zero, by which provokeFullTrigger recognises that nothing has been
    // plotted since this frame.
    snapshotMgr->executeTrigger(SnapshotMgr::TrgDisplayFrame, -1);
    blocksSinceTrigger = 0;
}

void XyPlotPlugin::setData(const int* data, int count, int index) {
    // Every sample carries a word per channel; count and index are samples.
    const int stride = reader.pointWords();
    // Null data counts as no samples, but the call still reaches GPlugin at the end.
    const long long samples = data ? reader.points(count) : 0;
    if (!stopped && samples > 0) {
        // Triggered data may run past the configured line. The furthest end seen so far widens the
        // x range, which never falls below pointsPerLine here.
        if (dataOrder == GPlugin::Triggered && index + samples > maxEnd) {
            maxEnd = int(std::min<long long>(index + samples, INT_MAX));
            plot->setRangeX(0, std::max(maxEnd, pointsPerLine));
            updateXRangeBoxes();
        }
        // span is the length of one sweep and pos the running position of the block's first
        // sample. sweeps tells whether the data order sets the direction, and growth whether the
        // block reaches the end of the span.
        int span;
        long long pos;
        bool sweeps = true;
        bool growth = false;
        if (!ordered) {
            span = xSpan;
            // With its own index, linear data is placed by index modulo span. At span 400, index
            // 350 with 50 samples reaches 400 and counts as growth; 49 samples don't.
            if (!synthIndex) {
                pos = index;
                growth = index % span + samples >= span;
            } else {
                sweeps = false;
                pos = synthPos;
                growth = synthPos % span + samples >= span;
            }
        } else if (synthIndex) {
            span = xSpan;
            pos = synthPos;
            sweeps = false;
        } else {
            span = std::max(maxEnd, pointsPerLine);
            pos = index;
        }
        // Small spans grow by 200 positions and larger ones by a tenth: 400 becomes 600, and 3000
        // becomes 3300. At kMaxSpan the span returns to its size before the first growth, and
        // plotting starts again at position 0.
        if (growth && compressBox->isChecked()) {
            int grown;
            if (span < kMaxSpan) {
                if (xSpanBeforeGrowth <= 0) xSpanBeforeGrowth = xSpan;
                grown = xSpan < 2010 ? xSpan + 200 : xSpan + xSpan / 10;
            } else {
                grown = xSpanBeforeGrowth > 0 ? xSpanBeforeGrowth : xSpan;
                xSpanBeforeGrowth = 0;
                synthPos = 0;
                pos = 0;
            }
            xSpan = std::min(grown, kMaxSpan);
            // The new span goes into the boxes, and xRangeEdited reads it back and applies it to
            // the plot. span is taken from xSpan afterwards because applyXBoxes may have stored
            // another value.
            updateXRangeBoxes();
            xRangeEdited();
            span = xSpan;
        }
        // span is the divisor for every position below and must not be zero.
        span = std::max(span, 1);
        if (synthIndex) {
            // The position can lie beyond the span after the user has shortened it; the old points
            // are then discarded.
            if (synthPos > span) plot->reset(false);
            pos = synthPos;
            const long long next = synthPos + samples;
            // Keeps the position within 1 to span rather than 0 to span - 1, so a finished sweep
            // stays visible as such. At span 100, 90 plus 30 samples gives 20, while 90 plus 10
            // gives 100, and the next block starts a new sweep at 0.
            synthPos = int(next > span ? (next - 1) % span + 1 : next);
        }
        const int order = sweeps ? dataOrder : int(GPlugin::Triggered);
        // In these two orders a sweep out and the sweep back belong together and count as one
        // curve.
        const bool pairs = order == GPlugin::ForBack || order == GPlugin::backFor;
        const bool spc = dataTrigger >= GPlugin::Spc0 && dataTrigger <= GPlugin::Spc3;
        // The number of curves that must be complete before the display counts as one finished
        // frame.
        const int keep = ordered && !manualX && extraChannels == 0 ? curvesBox->value() : 1;
        // The remainder of a negative number is negative in C++, so the span is added: -50 at span
        // 400 becomes 350.
        if (pos < 0) pos = pos % span + span;
        long long done = 0;
        // Each pass plots the part of the block that falls into one sweep. With span 400, position
        // 350 and 100 samples, the first pass fills 350 to 399 and the second 0 to 49.
        while (done < samples) {
            const long long v = pos % span;
            // Where the rest of the block would end if the sweep had no limit. A value below span
            // means that the block runs out before the sweep does.
            const long long w = samples + v - done;
            const long long end = std::min<long long>(span, w);
            // The parity of the sweep separates the way out from the way back. It must be taken
            // before pos moves on to the next sweep.
            const bool odd = (pos / span) % 2 == 1;
            pos += end - v;
            const bool backwards = order == GPlugin::BackBack ||
                                   (order == GPlugin::ForBack && odd) ||
                                   (order == GPlugin::backFor && !odd);
            const bool second = pairs && odd;
            ++blocksSinceTrigger;
            // The plot is reset only at the start of the first curve of a frame. The second half
            // of a pair and the further kept curves are added to what is already there.
            if (v == 0 && curveCounter == 0 && !second) plot->reset(false);
            for (long long k = 0; k < end - v; ++k) {
                // A backward sweep is mirrored within the span: at span 400 its first sample goes
                // to position 399 and its last to 0.
                const long long x = backwards ? span - 1 - v - k : v + k;
                plot->setValue(int(x), data + (done + k) * stride);
            }
            done += end - v;
            // The sweep is still open, so the rest of it comes with a later block and none of the
            // end-of-sweep work applies yet.
            if (w < span) continue;
            if (!odd && pairs) {
                // A negative position without values is a mark for the plot, not a point. The
                // first half of a pair ends with one and leaves the curve counter alone.
                plot->setValue(spc ? -3 : -2, nullptr);
                continue;
            }
            // With three curves to keep the counter runs 1, 2, 0, and only the 0 completes a
            // frame; the others place a mark and go on.
            curveCounter = (curveCounter + 1) % keep;
            if (curveCounter != 0) {
                plot->setValue(-3, nullptr);
                continue;
            }
            // Rescaling comes before the trigger, so that an image taken by the trigger already
            // shows the new limits. The clock holds this to one pass in 400 ms during fast data.
            if (yAutoButton->isChecked() &&
                (!rescaleClock.isValid() || rescaleClock.elapsed() > 400))
                rescaleYRange(true);
            if (blocksSinceTrigger != 0) fireDisplayFrame();
        }
    }
    // The block is passed on even while the display is stopped; stopping affects the plot alone.
    GPlugin::setData(data, count, index);
}

void XyPlotPlugin::provokeFullTrigger() {
    // Acts only when nothing has been plotted since the last frame. Otherwise a frame is under
    // way, and setData triggers when it is complete.
    if (blocksSinceTrigger == 0) snapshotMgr->executeTrigger(SnapshotMgr::TrgDisplayFrame, -1);
}

void XyPlotPlugin::postMessage(QString text, int displayTime, int severity) {
    emit statusChanged(text, displayTime, severity);
}

// ---- X range ----

void XyPlotPlugin::updateXRangeBoxes() {
    // Linear data starts at 0 and always has an editable end, which is why the minimum box needs
    // ordered data as well as a manual range.
    const bool editable = ordered ? manualX : true;
    xMaxEdit->setEnabled(editable);
    enlargeButton->setEnabled(editable);
    reduceButton->setEnabled(editable);
    xMinEdit->setEnabled(manualX && ordered);
    rescaleXRgBoxes();
    if (!editable) {
        // The boxes only report here: from 0 to the configured line, or to the furthest sample if
        // that lies beyond it.
        xMinEdit->setValue(0);
        xMaxEdit->setValue(std::max(pointsPerLine, maxEnd));
    } else if (ordered) {
        xMinEdit->setValue(xStart);
        xMaxEdit->setValue((long long)xStart + xSpan);
    } else {
        xMinEdit->setValue(0);
        xMaxEdit->setValue(xSpan);
    }
}

void XyPlotPlugin::rescaleXRgBoxes() {
    char prefix = ' ';
    const QString unit = baseUnit(unitX, &prefix, nullptr);
    // The position at which the axis reads 0. With an offset of -500 and a step of 10 that is
    // position 50, since 50 * 10 - 500 = 0.
    const double offset = -xOffset / xStep;
    xMinEdit->configure(unit, prefix, xStep, offset, -4194304, 2097152, true);
    xMaxEdit->configure(unit, prefix, xStep, offset, -2097152, 4194304, true);
    // The boxes' values held to a range whose sums stay inside long long.
    const long long min = std::clamp<long long>(xMinEdit->getValue(), -(1ll << 40), 1ll << 40);
    const long long max = std::clamp<long long>(xMaxEdit->getValue(), -(1ll << 40), 1ll << 40);
    // Each box limits the other, so that the two stay at least one position and at most kMaxSpan
    // apart. With 0 and 400, the minimum may go from -8388208 to 399 and the maximum from 1 to
    // 8388608.
    const long long minLow = std::max<long long>(max - kMaxSpan, -16777216);
    const long long maxHigh = std::min<long long>(min + kMaxSpan, 16777216);
    xMinEdit->setMaximum(max - 1);
    xMinEdit->setMinimum(minLow);
    xMaxEdit->setMaximum(maxHigh);
    xMaxEdit->setMinimum(min + 1);
    // As long as either box can still move outwards there is room to enlarge the range.
    if (minLow < min || maxHigh > max) enlargeButton->setEnabled(ordered ? manualX : true);
}

void XyPlotPlugin::applyXBoxes() {
    const long long start = xMinEdit->getValue();
    const long long span = xMaxEdit->getValue() - start;
    // Boxes that cross leave no position to show: the range stays.
    if (span < 1 || span > kMaxSpan || start < -16777216 || start > 16777216) {
        updateXRangeBoxes();
        return;
    }
    // Accepted values become the stored range. In automatic mode the boxes hold 0 and the line
    // length, so xStart and xSpan follow the line there too.
    xStart = int(start);
    xSpan = int(span);
    plot->setRangeX(xStart, xSpan);
}

void XyPlotPlugin::xRangeEdited() {
    // Applied first, because a refused range puts the stored values back into the boxes, and the
    // new limits must be computed from what the boxes then hold.
    applyXBoxes();
    rescaleXRgBoxes();
}

void XyPlotPlugin::setXRgAuto(bool on) {
    manualX = !on;
    if (!ordered) {
        curvesBox->setEnabled(false);
        if (on) {
            updateXRangeBoxes();
            // The count is the one already stored, so with two points or more setDataRangeX skips
            // its own work and just informs GPlugin.
            setDataRangeX(pointsPerLine);
        } else {
            xStart = 0;
            xSpan = pointsPerLine;
            updateXRangeBoxes();
        }
    } else if (on) {
        curvesBox->setEnabled(extraChannels == 0);
        updateXRangeBoxes();
        setDataRangeX(pointsPerLine);
    } else {
        curvesBox->setEnabled(false);
        // A manual range starts out as the whole configured line, from which the user can narrow
        // or widen it.
        xStart = 0;
        xSpan = pointsPerLine;
        updateXRangeBoxes();
    }
    applyXBoxes();
}

void XyPlotPlugin::dblXWidth() {
    const long long lo = xMinEdit->getValue(), hi = xMaxEdit->getValue();
    const long long w = std::max<long long>(hi - lo, 1);
    bool keep;
    if (ordered) {
        // Ordered data widens around its centre: 100 to 300 has centre 200 and width 200 and
        // becomes 0 to 400. Linear data keeps its start at 0 and only moves the end.
        const long long c = (long long)std::trunc((lo + hi) * 0.5);
        const bool a = xMinEdit->setValue(c - w, true);
        const bool b = xMaxEdit->setValue(c + w, true);
        keep = !(a && b);
    } else {
        keep = !xMaxEdit->setValue(2 * w, true);
    }
    // The button goes off only if each box that was changed returned true; a single false keeps it
    // available.
    enlargeButton->setEnabled(keep);
    applyXBoxes();
}

void XyPlotPlugin::hlfXWidth() {
    const long long lo = xMinEdit->getValue(), hi = xMaxEdit->getValue();
    const long long w = std::max<long long>(hi - lo, 1);
    // A quarter of the width goes to each side, so a width of 400 becomes 200. Widths up to 7 use
    // 1 on each side, which makes 2 the narrowest result.
    const long long q = w <= 7 ? 1 : w >> 2;
    if (ordered) {
        const long long c = (long long)std::trunc((lo + hi) * 0.5);
        xMinEdit->setValue(c - q, true);
        xMaxEdit->setValue(c + q, true);
    } else {
        xMaxEdit->setValue(2 * q, true);
    }
    applyXBoxes();
    enlargeButton->setEnabled(true);
}

// ---- Y range ----

void XyPlotPlugin::applyYBoxes() {
    // The boxes can hold any 64-bit value, so both ends are brought into the raw range before they
    // reach the plot.
    plot->setYLimits(clampRaw(yMinEdit->getValue()), clampRaw(yMaxEdit->getValue()));
}

void XyPlotPlugin::yRangeEdited() {
    applyYBoxes();
    rescaleYRgBoxes();
}

void XyPlotPlugin::rescaleYRgBoxes() {
    // Shared by every line display: a box's configure may commit and come back here.
    static bool busy = false;
    if (busy) return;
    busy = true;
    char prefix = ' ';
    const QString unit = baseUnit(unitY, &prefix, nullptr);
    yMinEdit->configure(unit, prefix, valueScale, valueOffset, -kRawLimit, kRawLimit, true);
    yMaxEdit->configure(unit, prefix, valueScale, valueOffset, -kRawLimit, kRawLimit, true);
    // Held to the raw range first: a box may hold any 64-bit value.
    yMinEdit->setMaximum(clampRaw(yMaxEdit->getValue()) - 1);
    yMaxEdit->setMinimum(clampRaw(yMinEdit->getValue()) + 1);
    // Setting the limits may have moved a value in a box, so the plot is brought into line with
    // the boxes once more.
    applyYBoxes();
    busy = false;
}

void XyPlotPlugin::setYRgAuto(bool on) {
    // The button and the box mirror each other. Setting one emits toggled and leads back here, but
    // setChecked with an unchanged state emits nothing, so the exchange ends by itself.
    yAutoButton->setChecked(on);
    yAutoBox->setChecked(on);
    disableButtons(on);
}

void XyPlotPlugin::disableButtons(bool disable) {
    // Manual limits would last only until the next automatic pass, so the controls that set them
    // are disabled while it is on.
    for (QWidget* w : std::initializer_list<QWidget*>{zoomInButton, zoomOutButton, zoomMaxButton,
                                                      yMinEdit, yMaxEdit})
        w->setEnabled(!disable);
    zoomInHereAction->setEnabled(!disable);
    zoomOutHereAction->setEnabled(!disable);
}

void XyPlotPlugin::rescaleYRange(bool force) {
    if (!yAutoButton->isChecked()) return;
    // Unforced calls come from the timer and hold back if another pass ran within 400 ms. setData
    // makes its own test of the same clock and then forces the pass.
    if (!force && rescaleClock.isValid() && rescaleClock.elapsed() <= 400) return;
    rescaleClock.start();
    // Restarting the timer puts its next pass 800 ms after this one, whichever caller made it.
    rescaleTimer->start(800);
    if (plot->getFillCount() > 0) {
        int lo = 0, hi = 0;
        plot->getDataRange(lo, hi);
        if (lo != 0 || hi != 0) {
            maxHistory.push(hi);
            minHistory.push(lo);
        }
    }
    long long lo = minHistory.extreme(), hi = maxHistory.extreme();
    // A quarter of the data's height is added on both sides, and at least 10 raw steps for flat
    // data: 100 to 500 gets a margin of 100 and is shown as 0 to 600.
    const long long margin = hi - lo < 44 ? 10 : (hi - lo) >> 2;
    lo -= margin;
    hi += margin;
    // The limits move only if one of them is off by more than the margin, which keeps the axis
    // from jittering with noise. If they fit, the history is cleared, so that old peaks stop
    // holding the range open.
    if (std::llabs(plot->getYMin() - lo) > margin || std::llabs(plot->getYMax() - hi) > margin) {
        yMinEdit->setValue(lo);
        yMaxEdit->setValue(hi);
        applyYBoxes();
        rescaleYRgBoxes();
    } else {
        minHistory.clear();
        maxHistory.clear();
    }
}

void XyPlotPlugin::zoomMax() {
    yMinEdit->setValue(-kRawLimit);
    yMaxEdit->setValue(kRawLimit);
    applyYBoxes();
}

void XyPlotPlugin::zoom(bool in, bool fromMouse) {
    const long long lo = plot->getYMin(), hi = plot->getYMax();
    const long long span = hi - lo;
    const int a = plot->getDataAverage();
    // Half of the new height. One step changes the height by the square root of two, so two steps
    // halve or double it: 1000 becomes about 707 when zooming in and about 1414 when zooming out.
    // The minimum of 2 keeps the limits apart.
    long long e = algoNearest(in ? span / kSqrt2 * 0.5 : span * kSqrt2 * 0.5);
    e = std::max<long long>(e, 2);
    long long f;
    if (fromMouse) {
        const int h = std::max(plot->height(), 1);
        // Picks the centre so that the value under the mouse stays at its height. At the top edge
        // the centre is hi - e and the upper limit remains hi; at the bottom edge it is lo + e and
        // the lower limit remains lo.
        f = (hi - e) + (long long)std::trunc(double(popupPos.y()) / h * double(2 * e - span));
    } else {
        int mn = 0, mx = 0;
        plot->getDataRange(mn, mx);
        // Starts from the middle of the data, then moves until the average lies within 80 % of the
        // half height. Data from 0 to 10000 with average 100 and e = 354 gets the centre 383, so
        // the window from 29 to 737 shows the bulk and not the empty middle.
        long long g = ((long long)mn + mx) / 2;
        const long long hmargin = (long long)std::trunc(e * 0.8);
        if (g - hmargin > a) g = a + hmargin;
        if (g + hmargin < a) g = a - hmargin;
        f = g;
    }
    // Each end is limited on its own, so a window that meets the raw limit gets narrower instead
    // of being shifted.
    yMinEdit->setValue(std::max<long long>(f - e, -kRawLimit));
    yMaxEdit->setValue(std::min<long long>(f + e, kRawLimit));
    applyYBoxes();
}

void XyPlotPlugin::zoomIn() {
    zoom(true, false);
}

void XyPlotPlugin::zoomOut() {
    zoom(false, false);
}

void XyPlotPlugin::zoomInHere() {
    zoom(true, true);
}

void XyPlotPlugin::zoomOutHere() {
    zoom(false, true);
}

// ---- selections ----

void XyPlotPlugin::setSelectMode(bool on, XyPlot::SelectionMode mode) {
    emit statusChanged(QString(), -1, 0);
    qth_setWidgetColor(plotBox, on ? kOrange : QColor(Qt::black), false);
    // A selection made in the earlier mode must not be accepted in the new one; onSelection
    // enables the button again.
    acceptButton->setEnabled(false);
    plot->setSelectionMode(on ? mode : XyPlot::NoSelection);
}

void XyPlotPlugin::setSelectRange(bool on) {
    if (on) {
        // Unchecking another button runs its slot, which sets the plot to NoSelection. The call
        // that sets the new mode must therefore come last.
        selectXButton->setChecked(false);
        selectYButton->setChecked(false);
    }
    setSelectMode(on, XyPlot::RangeX);
}

void XyPlotPlugin::setSelectPointX(bool on) {
    if (on) {
        selectRangeButton->setChecked(false);
        selectYButton->setChecked(false);
    }
    setSelectMode(on, XyPlot::PointX);
}

void XyPlotPlugin::setSelectPointY(bool on) {
    if (on) {
        selectRangeButton->setChecked(false);
        selectXButton->setChecked(false);
    }
    setSelectMode(on, XyPlot::PointY);
}

void XyPlotPlugin::onSelection(XyPlot::SelectionMode mode, double left, double right) {
    // A point is accepted in either direction, but a range only if it has a width and runs from
    // left to right.
    if (!(mode == XyPlot::PointX || mode == XyPlot::PointY ||
          (mode == XyPlot::RangeX && right > left)))
        return;
    acceptButton->setEnabled(true);
    // Kept in the units of the axis; acceptSelection applies the scale when the values are sent.
    selectionStart = left;
    selectionEnd = right;
    auto x = [this](double v) { return formatValue(v, unitX, 0, ' ', 4, 'g'); };
    QString text;
    if (mode == XyPlot::PointX)
        text = tr("Selection X: ") + x(left);
    else if (mode == XyPlot::RangeX)
        text = tr("Selection X: ") + x(left) + QStringLiteral(" - ") + x(right);
    else
        text = tr("Selection Y: ") + formatValue(left, unitY, 0, ' ', 4, 'g');
    emit statusChanged(text, 60000, 0);
}

void XyPlotPlugin::acceptSelection() {
    emit statusChanged(QString(), -1, 0);
    // Read before the buttons are unchecked at the end, because that sets the plot's mode back to
    // NoSelection.
    const XyPlot::SelectionMode mode = plot->getSelectionMode();
    double s = mode == XyPlot::PointX   ? pointXScale
               : mode == XyPlot::RangeX ? rangeXScale
               : mode == XyPlot::PointY ? pointYScale
                                        : 0.0;
    if (s == 0) {
        // Volts go out in steps of 1/3276.75 V. An X selection is in the X
        // unit, so it takes that unit's prefix; a Y selection the value unit's.
        const int prefixOf = mode == XyPlot::PointY ? unitY : unitX;
        s = (unitX >> 8) == 2 ? 3276.75 * prefixFactor(prefixOf) : 1.0;
    }
    selectionStart *= s;
    selectionEnd *= s;
    if (mode == XyPlot::PointX) {
        // A negative address means that no receiver is configured, so nothing is sent.
        if (pointXAddress >= 0)
            emit pointSelected(algoNearest(selectionStart), pointXAddress, pointXIndex);
    } else if (mode == XyPlot::PointY) {
        if (pointYAddress >= 0)
            emit pointSelected(algoNearest(selectionStart), pointYAddress, pointYIndex);
    } else if (mode == XyPlot::RangeX) {
        QRect range;
        // Only the x coordinates carry information. Rows 0 and -2 give the rectangle a height of
        // -1, so it can't be mistaken for a real area.
        range.setCoords(algoNearest(selectionStart), 0, algoNearest(selectionEnd), -2);
        emit rangeSelected(range, GPlugin::DataTrigger(dataTrigger));
        sendEventToPeers(QStringLiteral("RangeXStartHz"), QString::number(selectionStart, 'g', 6),
                         true);
        sendEventToPeers(QStringLiteral("RangeXEndHz"), QString::number(selectionEnd, 'g', 6),
                         true);
        if (rangeStartAddress >= 0 && rangeEndAddress >= 0) {
            emit pointSelected(algoNearest(selectionStart), rangeStartAddress, rangeStartIndex);
            emit pointSelected(algoNearest(selectionEnd), rangeEndAddress, rangeEndIndex);
        }
    }
    // Unchecking runs the select slots, which return the plot to normal mode and the frame to
    // black.
    selectRangeButton->setChecked(false);
    selectXButton->setChecked(false);
    selectYButton->setChecked(false);
    acceptButton->setEnabled(false);
}

// ---- small actions ----

void XyPlotPlugin::freezeCurve() {
    plot->freezeCurve(true);
}

void XyPlotPlugin::clearDisplay(bool keepReference) {
    // The next sample counted here starts at position 0 of a first curve. The reference curve
    // survives only if the caller asks for it.
    synthPos = 0;
    curveCounter = 0;
    plot->clearPoints();
    if (!keepReference) plot->freezeCurve(false);
}

void XyPlotPlugin::stopDisplay(bool on) {
    // While this is set, setData plots nothing but still passes its blocks to GPlugin.
    stopped = on;
    plot->flushDisplay();
}

void XyPlotPlugin::showToolbar(bool show) {
    toolbar->setVisible(show);
    showToolbarAction->setChecked(show);
    // The two mouse zoom items disappear only when the toolbar is hidden and y scaling is
    // automatic.
    const bool here = show || !yAutoButton->isChecked();
    zoomInHereAction->setVisible(here);
    zoomOutHereAction->setVisible(here);
}

void XyPlotPlugin::showStatusLine(bool show) {
    plot->setStatusLine(show ? statusLine : nullptr);
    statusLine->setVisible(show);
    showStatusAction->setChecked(show);
}

void XyPlotPlugin::popupMenu(const QPoint& globalPos) {
    // The state of the items is brought up to date just before the menu opens. Freezing is offered
    // only when the display is not already keeping several curves.
    frame->updateDetachMenuItem(detachAction);
    freezeAction->setEnabled(!curvesBox->isEnabled() || curvesBox->value() < 2);
    // Stored before the menu runs, because zoomInHere and zoomOutHere use this position and not
    // that of the click on the menu item.
    popupPos = plot->mapFromGlobal(globalPos);
    qth_execMenu(contextMenu, globalPos);
}

void XyPlotPlugin::popupRgDialog() {
    rangesDialog->resize(rangesDialog->layout()->minimumSize());
    rangesDialog->show();
    rangesDialog->raise();
}

void XyPlotPlugin::renameView() {
    snapshotMgr->editName(frame, name);
}

QString XyPlotPlugin::getToolTip(const QPoint& pos) const {
    double x = 0, y = 0, x2 = 0, y2 = 0;
    plot->pixel2Unit(pos, &x, &y);
    // A second point two pixels on gives formatValue a neighbouring value next to the one it has
    // to print.
    plot->pixel2Unit(pos + QPoint(2, 2), &x2, &y2);
    return snapshotMgr->getName() + QStringLiteral("\nX: ") +
           formatValue(x, unitX, x2, ' ', 4, 'g') + QStringLiteral("\nY: ") +
           formatValue(y, unitY, y2, ' ', 4, 'g');
}

// ---- snapshots ----

SnapshotBuffer* XyPlotPlugin::snapshotData(int types) {
    // The caller takes ownership of the buffer. In types, bit 8 asks for the curves and bit 1 for
    // the image.
    auto* buffer = new XySnBuffer;
    buffer->name = snapshotMgr->getName();
    buffer->unitX = unitX;
    buffer->unitY = unitY;
    if (types & 8) {
        for (int i = 0; i < XyPlot::MAX_CURVES; ++i) {
            QVector<XyPlot::Point> curve = plot->getValues(i);
            // The curves in use are taken to come first, so the copy ends at the first empty one.
            if (curve.isEmpty()) break;
            buffer->curves.append(curve);
        }
    }
    if (types & 1) {
        // Forced, so that the image shows limits that fit the current data even if the last pass
        // was a moment ago.
        if (yAutoButton->isChecked()) rescaleYRange(true);
        buffer->image = plot->getPixmap().toImage();
    }
    return buffer;
}

bool XyPlotPlugin::saveSnapshot(QString base, int types, const SnapshotBuffer* buffer,
                                QString* message) {
    std::unique_ptr<SnapshotBuffer> own;
    // The cast gives null for a null buffer as well as for one of another type. In both cases a
    // fresh snapshot is taken, and own releases it on return.
    const auto* sbuf = dynamic_cast<const XySnBuffer*>(buffer);
    if (!sbuf) {
        own.reset(snapshotData(types));
        sbuf = static_cast<const XySnBuffer*>(own.get());
    }
    auto report = [&](const QString& text) {
        if (message) *message = text;
    };
    QString fileName;
    if (types & 1) {
        const PrefData* prefs = _prefs;
        const QString format =
            prefs && prefs->imageFormat ? *prefs->imageFormat : QStringLiteral("PNG");
        const QByteArray fmt = format.toLatin1();
        const snapshotfile::Status st =
            snapshotfile::write(base, format, QString(), false, &fileName, [&](QIODevice& dev) {
                // A null image makes the callback return false, so it is reported as a failed
                // write.
                return !sbuf->image.isNull() && sbuf->image.save(&dev, fmt.constData(), 70);
            });
        // Running out of free names has its own message, because there is no file name to report.
        // Either failure ends the call before the curves are written.
        if (st == snapshotfile::NoFreeName) {
            report(snapshotfile::noFreeNameMessage(base));
            return false;
        }
        if (st != snapshotfile::Written) {
            report(tr("Failed to write snapshot to ") + fileName);
            return false;
        }
    }
    // When both kinds are asked for, the message names the csv file, since this branch returns
    // before the image's message. Without curves no csv file is made.
    if ((types & 8) && !sbuf->curves.isEmpty()) {
        QString csvName;
        const snapshotfile::Status st =
            snapshotfile::write(base, QStringLiteral("csv"), QString(), true, &csvName,
                                [&](QIODevice& dev) { return writeCsv(*sbuf, dev); });
        if (st == snapshotfile::NoFreeName) {
            report(snapshotfile::noFreeNameMessage(base));
            return false;
        }
        const bool ok = st == snapshotfile::Written;
        report((ok ? tr("Snapshot written to ") : tr("Failed to write snapshot to ")) + csvName);
        return ok;
    }
    if (!fileName.isEmpty()) report(tr("Snapshot written to ") + fileName);
    return true;
}

bool XyPlotPlugin::saveSnapshotCsv(const XySnBuffer* sbuf, QString fn) {
    if (!sbuf || sbuf->curves.isEmpty() || fn.isEmpty()) return false;
    QFile file(fn);
    // NewOnly makes opening fail if the file exists, so earlier data is never overwritten and the
    // remove below can only hit a file created here.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Text)) return false;
    bool ok = writeCsv(*sbuf, file);
    // flush stands first so that it runs even after a failed write. Errors such as a full disk may
    // show up only here or in close, hence the check of error() afterwards.
    ok = file.flush() && ok;
    file.close();
    ok = ok && file.error() == QFileDevice::NoError;
    if (!ok) file.remove();
    return ok;
}
