/*
 * Turns named server values into canvas geometry, and turns buttons, menu entries and canvas drags
 * into requests to the server. Values come in through special, which sets them into the canvas and
 * refreshes the buttons; requests leave through setSlot, and the shown geometry follows when the
 * value comes back. The pixel size differs: enlarge and shrink change it at once, so that its
 * fraction survives the rounded echo. A loaded lithography path is owned here and lent to the
 * canvas as a raw pointer, so the canvas must get another path or null before the old one is
 * freed.
 */
#include "client/instruments/scan.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QRect>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "base/algo.h"
#include "base/error.h"
#include "client/instruments/images/clearshape.xpm"
#include "client/instruments/images/enlarge.xpm"
#include "client/instruments/images/home.xpm"
#include "client/instruments/images/loadshape.xpm"
#include "client/instruments/images/maximize.xpm"
#include "client/instruments/images/pointer.xpm"
#include "client/instruments/images/rotate.xpm"
#include "client/instruments/images/shrink.xpm"
#include "client/instruments/scanwidget.h"
#include "client/instruments/shape.h"
#include "client/panels/xpmstore.h"
#include "util/qthelpers.h"
#include "util/substwidget.h"

namespace {

// 2^(1/4) and its inverse: about 19 % per step.
constexpr double enlargeFactor = 1.189207115002721;
constexpr double shrinkFactor = 0.8408964152537146;
constexpr int quarterTurn = 16384;  // of 65536 to the full turn

// Equal within twelve significant digits, or within 1e-12 of a zero.
bool nearlyEqual(double a, double b) {
    // Scaling the difference up avoids a division. For 1e6 against 1e6 + 1e-7 the scaled
    // difference is about 1e5, below 1e6, so the two count as equal; 1 against 1.001 gives 1e9,
    // far above 1, so they differ.
    const double d = std::fabs(a - b);
    if (a == 0 || b == 0) return d <= 1e-12;
    return d * 1e12 <= std::min(std::fabs(a), std::fabs(b));
}

// Callers compute in long long and narrow here, because a difference of two ints may not fit an
// int: 2147483647 - (-2147483648) + 1 is 4294967296 and comes back as 2147483647.
int clampToInt(long long v) {
    return static_cast<int>(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, v)));
}

// A name the store does not know gives an empty icon, so the button or menu entry still exists,
// just without a picture.
QIcon storeIcon(const char* name) {
    const char* const* xpm = xpmStoreRetreiveXpm(QString::fromLatin1(name));
    return xpm ? QIcon(QPixmap(xpm)) : QIcon();
}

// Detached displays stay beneath the file dialog while it is open.
struct DisplaysBeneath {
    // Tying both calls to an object's lifetime restores the order on every way out of loadShape,
    // including its early return and an exception.
    DisplaysBeneath() { SubstitutableWidget::moveDisplaysOnTop(false); }
    ~DisplaysBeneath() { SubstitutableWidget::moveDisplaysOnTop(true); }
    DisplaysBeneath(const DisplaysBeneath&) = delete;
    DisplaysBeneath& operator=(const DisplaysBeneath&) = delete;
};

}  // namespace

// The control's widget is the placeholder, while the frame, the buttons and the row layout belong
// to the container, so the contents hang together under one widget that can be detached.
Scan::Scan(QWidget* parent, int spacing) : Control(parent, QString()) {
    const QString caption = QStringLiteral("Scanner Control");
    auto* placeholder = new SubstituteWidget(caption, parent);
    widget = placeholder;
    container = new SubstitutableWidget(placeholder, caption, this, nullptr, true);

    auto* frame = new QFrame(container);
    frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    frame->setLineWidth(2);
    canvas = new ScanWidget(frame);
    auto* frameBox = new QVBoxLayout(frame);
    qth_setLayoutParams(frameBox, 2, 0);
    frameBox->addWidget(canvas);

    struct ButtonSpec {
        QIcon icon;
        const char* tip;
    };
    const QString keepsRange = QStringLiteral("\n(doesn't change scan range)");
    // Indexed by the Button enum, so the rows must keep the enum's order; a row out of place would
    // give a button another one's icon and tip. The same icons serve the menu further down.
    const ButtonSpec specs[ButtonCount] = {
        {QIcon(QPixmap(enlarge_xpm)), "Enlarge scan range by 19%"},
        {QIcon(QPixmap(shrink_xpm)), "Shrink scan range by 19%"},
        {QIcon(QPixmap(maximize_xpm)), "Maximize scan range"},
        {QIcon(QPixmap(rotate_xpm)), "Rotate scan range by 90\xC2\xB0"},
        {QIcon(QPixmap(home_xpm)), "Move scan range home"},
        {QIcon(QPixmap(loadshape_xpm)), "Load shape for lithography"},
        {QIcon(QPixmap(clearshape_xpm)), "Clear shape for lithography"},
        {storeIcon("zoomin.xpm"), "Zoom in display"},
        {storeIcon("zoomout.xpm"), "Zoom out display"},
        {storeIcon("zoommax.xpm"), "Zoom out display to minimum"},
        {storeIcon("zoomauto.xpm"), "Adjust display zoom"},
        {QIcon(QPixmap(pointer_xpm)), "Use measurement mouse cursor, no manipulation tools"},
    };
    // The height a button without text asks for in the current style becomes both width and
    // height, which makes the buttons square.
    const int side = QPushButton().sizeHint().height();
    auto* column = new QVBoxLayout();
    qth_setLayoutParams(column, 0, 0);
    for (int b = 0; b < ButtonCount; ++b) {
        auto* button = new QPushButton(container);
        button->setIcon(specs[b].icon);
        // Decoded as UTF-8 because the rotate tip holds the degree sign as the two bytes C2 B0.
        QString tip = QString::fromUtf8(specs[b].tip);
        // Relies on the zoom buttons standing next to each other in the enum, from ZoomIn to
        // ZoomAdjust.
        if (b >= ZoomIn && b <= ZoomAdjust) tip += keepsRange;
        button->setToolTip(tip);
        button->setFixedSize(side, side);
        buttons[b] = button;
        // The stretch goes in just before ZoomIn: the range and shape buttons stay at the top of
        // the column, the zoom and pointer buttons are pushed to the bottom.
        if (b == ZoomIn) column->addStretch(1000);
        column->addWidget(button);
    }
    buttons[Pointer]->setCheckable(true);

    auto* row = new QHBoxLayout(container);
    qth_setLayoutParams(row, 0, spacing);
    row->addLayout(column, 1);
    row->addWidget(frame, 100);

    menu = new QMenu(canvas);
    enlargeAction = menu->addAction(specs[Enlarge].icon, QStringLiteral("Enlarge"));
    shrinkAction = menu->addAction(specs[Shrink].icon, QStringLiteral("Shrink"));
    rotateAction = menu->addAction(specs[Rotate].icon, QStringLiteral("Rotate"));
    maximizeAction = menu->addAction(specs[Maximize].icon, QStringLiteral("Maximize"));
    homeAction = menu->addAction(specs[Home].icon, QStringLiteral("Home"));
    pointerAction = menu->addAction(specs[Pointer].icon, QStringLiteral("Point Cursor"));
    pointerAction->setCheckable(true);
    moveOriginAction = menu->addAction(QStringLiteral("Move Origin Here"));
    loadShapeAction = menu->addAction(QStringLiteral("Load Shape..."));
    clearShapeAction = menu->addAction(QStringLiteral("Clear Shape"));
    clearDecoAction = menu->addAction(QStringLiteral("Clear Decoration"));
    QMenu* zoom = menu->addMenu(specs[ZoomAdjust].icon, QStringLiteral("Zoom"));
    QAction* zoomIn = zoom->addAction(specs[ZoomIn].icon, QStringLiteral("Zoom in"));
    QAction* zoomOut = zoom->addAction(specs[ZoomOut].icon, QStringLiteral("Zoom out"));
    // This entry and the ZoomMin button end in the same slot, zoomMin, which fits coverage,
    // decorations and paths into the view.
    QAction* zoomMax = zoom->addAction(specs[ZoomMin].icon, QStringLiteral("Zoom max"));
    QAction* zoomAuto = zoom->addAction(specs[ZoomAdjust].icon, QStringLiteral("Zoom auto"));
    // Named and bound each time the menu opens.
    detachAction = menu->addAction(QString());

    // The canvas reports a drag as signals and leaves its confirmed range alone; the slots here
    // send the values on, and special sets what the server returns.
    connect(canvas, &ScanWidget::newOrigin, this, &Scan::newOrigin);
    connect(canvas, &ScanWidget::newSizeX, this, &Scan::newRangeX);
    connect(canvas, &ScanWidget::newSizeY, this, &Scan::newRangeY);
    connect(canvas, &ScanWidget::jumpRot, this, &Scan::jumpRot);
    connect(canvas, &ScanWidget::newRotation, this, &Scan::newRotation);
    connect(canvas, &ScanWidget::newDeco, this, &Scan::calcButtonActivation);

    connect(buttons[Enlarge], &QPushButton::clicked, this, &Scan::enlarge);
    connect(buttons[Shrink], &QPushButton::clicked, this, &Scan::shrink);
    connect(buttons[Maximize], &QPushButton::clicked, this, &Scan::enlargeMax);
    connect(buttons[Rotate], &QPushButton::clicked, this, &Scan::rotate);
    connect(buttons[Home], &QPushButton::clicked, this, &Scan::home);
    // loadShape has two overloads, so the one without parameters is picked explicitly; the checked
    // flag that clicked carries is dropped.
    connect(buttons[LoadShape], &QPushButton::clicked, this, qOverload<>(&Scan::loadShape));
    connect(buttons[ClearShape], &QPushButton::clicked, this, &Scan::clearShape);
    connect(buttons[ZoomIn], &QPushButton::clicked, canvas, &ScanWidget::zoomIn);
    connect(buttons[ZoomOut], &QPushButton::clicked, canvas, &ScanWidget::zoomOut);
    connect(buttons[ZoomMin], &QPushButton::clicked, canvas, &ScanWidget::zoomMin);
    connect(buttons[ZoomAdjust], &QPushButton::clicked, canvas, &ScanWidget::zoomRange);
    // The button reports through toggled and the menu entry through triggered. Setting the entry's
    // check mark from code does not emit triggered, so keeping the two in step in setPointer
    // cannot loop.
    connect(buttons[Pointer], &QPushButton::toggled, this, &Scan::setPointer);

    connect(enlargeAction, &QAction::triggered, this, &Scan::enlarge);
    connect(shrinkAction, &QAction::triggered, this, &Scan::shrink);
    connect(rotateAction, &QAction::triggered, this, &Scan::rotate);
    connect(maximizeAction, &QAction::triggered, this, &Scan::enlargeMax);
    connect(homeAction, &QAction::triggered, this, &Scan::home);
    connect(pointerAction, &QAction::triggered, this, &Scan::setPointer);
    connect(moveOriginAction, &QAction::triggered, this, &Scan::setOrigin);
    connect(loadShapeAction, &QAction::triggered, this, qOverload<>(&Scan::loadShape));
    connect(clearShapeAction, &QAction::triggered, this, &Scan::clearShape);
    connect(clearDecoAction, &QAction::triggered, canvas, &ScanWidget::clearDecorations);
    connect(zoomIn, &QAction::triggered, canvas, &ScanWidget::zoomIn);
    connect(zoomOut, &QAction::triggered, canvas, &ScanWidget::zoomOut);
    connect(zoomMax, &QAction::triggered, canvas, &ScanWidget::zoomMin);
    connect(zoomAuto, &QAction::triggered, canvas, &ScanWidget::zoomRange);

    connect(this, &Control::ackdx, this, &Scan::special);

    // Only panels that ask for them show the lithography tools.
    showLithoTools(false);
    // Gives the buttons a defined state before the first value arrives; Clear Shape, for one,
    // starts disabled because no path is loaded.
    calcButtonActivation();
}

// The canvas is held by a QPointer, which reads null once the panel has deleted its widgets. The
// path itself is freed after this body has run, so the borrowed pointer has to be taken back here.
Scan::~Scan() {
    // The canvas may outlive the control for a moment; it must not keep the path.
    if (canvas) canvas->setPath(nullptr);
}

// Changes visibility alone; whether Clear Shape can be used is still decided by
// calcButtonActivation.
void Scan::showLithoTools(bool visible) {
    buttons[LoadShape]->setVisible(visible);
    buttons[ClearShape]->setVisible(visible);
    loadShapeAction->setVisible(visible);
    clearShapeAction->setVisible(visible);
}

// ---- received values ----

void Scan::special(const QString& name, int value, int index) {
    // A name that matches no branch changes nothing and falls through to the button refresh at the
    // end. The index matters just for the path-mode points.
    ScanWidget& c = *canvas;
    if (name == QLatin1String("OriginX")) {
        c.setRangeOriginX(value);
    } else if (name == QLatin1String("OriginY")) {
        c.setRangeOriginY(value);
    } else if (name == QLatin1String("RangeX")) {
        c.setRangeSizeX(value);
    } else if (name == QLatin1String("RangeY")) {
        c.setRangeSizeY(value);
    } else if (name == QLatin1String("Rotation")) {
        c.setRangeRotation(value);
    } else if (name == QLatin1String("CovOrigX")) {
        c.setCoverageOriginX(value);
        // The last covered unit moves along with the origin, so the size is kept whichever of the
        // two arrives first. With origin 0 and size 1000 the maximum is 999; a new origin of 100
        // makes it 1099. The old covOrigX is needed here, so it is overwritten afterwards.
        covMaxX = clampToInt(static_cast<long long>(covMaxX) + value - covOrigX);
        covOrigX = value;
    } else if (name == QLatin1String("CovOrigY")) {
        c.setCoverageOriginY(value);
        covMaxY = clampToInt(static_cast<long long>(covMaxY) + value - covOrigY);
        covOrigY = value;
    } else if (name == QLatin1String("CovSizeX")) {
        c.setCoverageSizeX(value);
        // The maximum is inclusive: origin 100 and size 1000 end at 1099. Later code gets the size
        // back as maximum - origin + 1.
        covMaxX = clampToInt(static_cast<long long>(covOrigX) + value - 1);
    } else if (name == QLatin1String("CovSizeY")) {
        c.setCoverageSizeY(value);
        covMaxY = clampToInt(static_cast<long long>(covOrigY) + value - 1);
    } else if (name == QLatin1String("Unipolar")) {
        // Kept here as well as in the canvas, since home and enlargeMax depend on it.
        unipolar = value != 0;
        c.setUnipolar(unipolar);
    } else if (name == QLatin1String("Square")) {
        c.setSquare(value != 0);
    } else if (name == QLatin1String("AuxActive")) {
        // The flag goes to the canvas together with a complete position pair, as the switch that
        // shows or hides the position.
        auxActive = value != 0;
        passScannerPos();
    } else if (name == QLatin1String("ScannerPosX")) {
        scannerPosX = value;
        passScannerPos();
    } else if (name == QLatin1String("ScannerPosY")) {
        scannerPosY = value;
        passScannerPos();
    } else if (name == QLatin1String("PixelSize")) {
        // The server echoes a rounded value; the fraction of the last step stays.
        if (value > pixelSize + 1 || value < pixelSize - 1) pixelSize = value;
    } else if (name == QLatin1String("LineFreq")) {
        lineFreq = value;
        // The line display depends on both LineFreq and ScanState, so both branches evaluate it
        // again.
        checkScanPosRepresentation();
    } else if (name == QLatin1String("ScanState")) {
        scanState = value;
        checkScanPosRepresentation();
        // The same two state bits that disable the range buttons in calcButtonActivation also stop
        // range drags; the canvas then pans instead.
        c.enableMouseOperations((value & 6) == 0);
    } else if (name == QLatin1String("LithoEnable")) {
        showLithoTools(value != 0);
    } else if (name == QLatin1String("LithoCmd")) {
        // The server holds another path now.
        c.setPath(nullptr);
        // Freed after the canvas has let go of it; the other way round a repaint could read a
        // deleted path.
        shownPath.reset();
    } else if (name == QLatin1String("DriftX")) {
        c.setDriftX(value);
    } else if (name == QLatin1String("DriftY")) {
        c.setDriftY(value);
    } else if (name == QLatin1String("DriftEnable")) {
        c.setDriftEnable(value != 0);
    } else if (name == QLatin1String("Saturation")) {
        c.setSaturationFlags(value);
    } else if (name == QLatin1String("PathStartX")) {
        pathStart.setX(value);
        drawScanPath();
    } else if (name == QLatin1String("PathStartY")) {
        pathStart.setY(value);
        drawScanPath();
    } else if (name == QLatin1String("PathStopX")) {
        pathStop.setX(value);
        drawScanPath();
    } else if (name == QLatin1String("PathStopY")) {
        pathStop.setY(value);
        drawScanPath();
    } else if (name == QLatin1String("PathStepX")) {
        // The step travels in 1/1024 of a unit, so 1536 means 1.5. Keeping the fraction matters
        // because the canvas multiplies the step by the line number.
        pathStep.setX(value / 1024.0);
        drawScanPath();
    } else if (name == QLatin1String("PathStepY")) {
        pathStep.setY(value / 1024.0);
        drawScanPath();
    } else if (name == QLatin1String("PathModeX")) {
        // The canvas ignores an index outside its range, which covers the default of -1.
        c.setPathModePointX(index, value);
    } else if (name == QLatin1String("PathModeY")) {
        c.setPathModePointY(index, value);
    } else if (name == QLatin1String("PathModeGridX")) {
        c.setPathModeGridX(value);
    } else if (name == QLatin1String("PathModeGridY")) {
        c.setPathModeGridY(value);
    } else if (name == QLatin1String("PathMode")) {
        c.setPathMode(value);
    }
    // A new range, coverage or state can change what still fits, so the buttons are judged again
    // after each value.
    calcButtonActivation();
}

void Scan::passScannerPos() {
    // X and Y arrive separately and are handed on as a pair. After ScannerPosX 500 nothing happens
    // until ScannerPosY 700 comes; then (500, 700) is passed and both go back to noPosition, so an
    // old X is not combined with a new Y.
    if (scannerPosX == noPosition || scannerPosY == noPosition) return;
    canvas->setScannerPos(QPoint(scannerPosX, scannerPosY), auxActive);
    scannerPosX = noPosition;
    scannerPosY = noPosition;
}

void Scan::checkScanPosRepresentation() {
    // Bit 4 of the state has to be set and the line frequency has to exceed 2000; exactly 2000
    // still shows the point marker.
    canvas->setScanPosLine((scanState & 4) != 0 && lineFreq > 2000);
}

void Scan::drawScanPath() {
    // A path needs a step and two different ends to be shown. The initial zeros fail both tests,
    // so nothing is drawn before real values arrive.
    const bool noStep = std::fabs(pathStep.x()) <= 1e-12 && std::fabs(pathStep.y()) <= 1e-12;
    const bool sameEnds =
        nearlyEqual(pathStart.x(), pathStop.x()) && nearlyEqual(pathStart.y(), pathStop.y());
    canvas->setScanPath(pathStart, pathStop, pathStep, !noStep && !sameEnds);
}

// ---- requests ----

void Scan::newOrigin(int x, int y) {
    setSlot(QStringLiteral("OriginX"), x);
    setSlot(QStringLiteral("OriginY"), y);
}

void Scan::newRangeX(int v) {
    setSlot(QStringLiteral("RangeX"), v);
}

void Scan::newRangeY(int v) {
    setSlot(QStringLiteral("RangeY"), v);
}

void Scan::jumpRot(int v) {
    // A relative turn under a name of its own, whereas newRotation sends the absolute angle.
    setSlot(QStringLiteral("JumpRotate"), v);
}

void Scan::newRotation(int v) {
    setSlot(QStringLiteral("Rotation"), v);
}

void Scan::enlarge() {
    if (pixelSize <= 0) {
        // Without a pixel size the range itself grows; the canvas asks for it.
        canvas->multSize(enlargeFactor, false);
        return;
    }
    // At least one whole unit is gained, otherwise small sizes would round back to themselves: 2
    // times 1.19 is 2.38, which rounds to 2, so 3 is taken. From 10 the size becomes 11.89 and 12
    // is sent; the echo of 12 lies within 1 and leaves 11.89, so the next step gives 14.14.
    pixelSize = std::max(pixelSize * enlargeFactor, pixelSize + 1);
    setSlot(QStringLiteral("PixelSize"), algoNearest(pixelSize));
}

void Scan::shrink() {
    if (pixelSize <= 0) {
        canvas->multSize(shrinkFactor, false);
        return;
    }
    // Mirrors enlarge: the size falls by at least 1 and stops at 1. From 10 it becomes 8.41, from
    // 3 it becomes 2 rather than 2.52, and from 1 it stays 1.
    pixelSize = std::max(std::min(pixelSize / enlargeFactor, pixelSize - 1), 1.0);
    setSlot(QStringLiteral("PixelSize"), algoNearest(pixelSize));
}

void Scan::rotate() {
    // The canvas checks that the turned range fits and then emits jumpRot, which comes back to the
    // slot of that name.
    canvas->rotateRelative(quarterTurn, false);
}

void Scan::home() {
    int x = 0, y = 0;
    // Home is the centre of the coverage. In unipolar mode the origin counts from the coverage's
    // corner, so the centre is half the size: maximum 999 and origin 0 give 500. In bipolar mode
    // zero already is the centre.
    if (unipolar) {
        x = clampToInt((static_cast<long long>(covMaxX) - covOrigX + 1) / 2);
        y = clampToInt((static_cast<long long>(covMaxY) - covOrigY + 1) / 2);
    }
    setSlot(QStringLiteral("OriginX"), x);
    setSlot(QStringLiteral("OriginY"), y);
}

void Scan::enlargeMax() {
    // A range of the coverage's size matches the coverage only when it is unturned and centred, so
    // rotation and origin are requested along with the size.
    setSlot(QStringLiteral("Rotation"), 0);
    home();
    // Bipolar coverage reaches its size to both sides of zero, so a size of 1000 allows a range of
    // 2000. The product may exceed an int and is clamped.
    const long long m = unipolar ? 1 : 2;
    setSlot(QStringLiteral("RangeY"),
            clampToInt((static_cast<long long>(covMaxY) - covOrigY + 1) * m));
    setSlot(QStringLiteral("RangeX"),
            clampToInt((static_cast<long long>(covMaxX) - covOrigX + 1) * m));
}

void Scan::setOrigin() {
    const QPoint at = canvas->mapFromGlobal(popupPos);
    // The menu may have been asked for outside the canvas; such a point has no place in the scan
    // area and is ignored.
    if (!QRect(0, 0, canvas->width(), canvas->height()).contains(at)) return;
    const QPoint a = canvas->convertWidgetPos2Abs(at);
    setSlot(QStringLiteral("CoordMoveX"), a.x());
    setSlot(QStringLiteral("CoordMoveY"), a.y());
    // The command follows its two coordinates and drops back to 0, so that the next call raises it
    // from 0 again.
    setSlot(QStringLiteral("CoordMoveCmd"), 1);
    setSlot(QStringLiteral("CoordMoveCmd"), 0);
}

void Scan::setPointer(bool on) {
    // If this changes the button, its toggled signal calls setPointer once more with the same
    // value; that inner call finds the button already set and the recursion ends.
    buttons[Pointer]->setChecked(on);
    pointerAction->setChecked(on);
    canvas->setStdPointer(on);
}

void Scan::popupMenu(const QPoint& pos) {
    // Stored before the menu runs, because setOrigin reads it when the entry is chosen. It is a
    // global position.
    popupPos = pos;
    container->updateDetachMenuItem(detachAction);
    qth_execMenu(menu, pos);
}

void Scan::calcButtonActivation() {
    const bool allowed = (scanState & 6) == 0;
    // The test-only calls run the same limit checks as the real request without sending anything,
    // so a button is enabled exactly when its range operation would pass them.
    const bool canEnlarge = allowed && canvas->multSize(enlargeFactor, true);
    const bool canShrink = allowed && canvas->multSize(shrinkFactor, true);
    const bool canRotate = allowed && canvas->rotateRelative(quarterTurn, true);
    buttons[Enlarge]->setEnabled(canEnlarge);
    enlargeAction->setEnabled(canEnlarge);
    buttons[Shrink]->setEnabled(canShrink);
    shrinkAction->setEnabled(canShrink);
    buttons[Rotate]->setEnabled(canRotate);
    rotateAction->setEnabled(canRotate);
    buttons[Maximize]->setEnabled(allowed);
    maximizeAction->setEnabled(allowed);
    buttons[Home]->setEnabled(allowed);
    homeAction->setEnabled(allowed);
    // Follows the loaded path alone, not the scan state.
    buttons[ClearShape]->setEnabled(shownPath != nullptr);
    clearShapeAction->setEnabled(shownPath != nullptr);
    clearDecoAction->setEnabled(canvas->hasDecorations());
}

// ---- lithography ----

void Scan::loadShape() {
    // Lives to the end of the function, so the displays stay beneath while the chosen file is
    // parsed and sent as well.
    const DisplaysBeneath beneath;
    const QString file = qth_getOpenFileName(
        canvas, QStringLiteral("Open File"), lastShapeDir,
        QStringLiteral("Shape definitions (*.ovs);;Path definitions (*.ovl);;All Files (*.*)"));
    if (file.isEmpty() || !QFileInfo::exists(file)) return;
    // Remembered just for a file that exists, so a cancelled dialog keeps the previous directory.
    lastShapeDir = QFileInfo(file).absolutePath();
    loadShape(file);
}

void Scan::loadShape(const QString& fileName) {
    // Parsed into a local pointer first: a file with errors or without shapes leaves the path now
    // shown untouched.
    std::unique_ptr<Path> path;
    try {
        // The name as the file system spells it, whatever its characters.
        path = makePathFromXml(QFile::encodeName(fileName).toStdString());
    } catch (const Error& e) {
        emit logMessage(QString::fromStdString(e.toString()));
        return;
    }
    if (!path) {
        emit logMessage(QStringLiteral("No shapes found"));
        return;
    }
    // The canvas gets the new path before the assignment frees the old one. Moving the unique
    // pointer does not move the Path object, so the address given to the canvas stays valid.
    canvas->setPath(path.get());
    shownPath = std::move(path);
    sendPath(*shownPath);
    calcButtonActivation();
}

void Scan::sendPath(const Path& path) {
    const std::vector<LithoCommand>& commands = path.commands;
    size_t count = commands.size();
    // Of 12000 commands the first 10000 are sent; the canvas still shows the whole path.
    if (count > size_t(maxLithoCommands)) {
        emit logMessage(QStringLiteral("Lithograpy path too complex - truncated."));
        count = maxLithoCommands;
    }
    // The server refuses a SET without data, and takes a single word as an
    // ordinary value (keeping the old count): an empty path is not sent, a path
    // of one command gets the beam switched off after it.
    if (count == 0) return;
    const size_t words = count == 1 ? 2 : count;
    // One zeroed block holds four arrays of equal length one after another. For 3 commands that is
    // 12 ints, with par0 starting at 3, par1 at 6 and par2 at 9. Parameters a command does not use
    // stay 0.
    std::vector<int> buffer(4 * words, 0);
    int* kinds = buffer.data();
    int* par0 = kinds + words;
    int* par1 = par0 + words;
    int* par2 = par1 + words;
    for (size_t i = 0; i < words; ++i) {
        LithoCommand cmd;
        if (i < count) {
            cmd = commands[i];
        } else {
            cmd.type = LithoCommand::Beam;
            cmd.beamOn = false;
        }
        kinds[i] = cmd.type;
        if (cmd.type == LithoCommand::Move) {
            par0[i] = cmd.x;
            par1[i] = cmd.y;
            par2[i] = cmd.speed;
        } else if (cmd.type == LithoCommand::Beam) {
            par0[i] = cmd.beamOn ? 1 : 0;
        } else if (cmd.type == LithoCommand::Wait) {
            par0[i] = cmd.time;
        }
    }
    const int n = static_cast<int>(words);
    // The four arrays describe the same commands index by index and must therefore have the same
    // length.
    setSlot(QStringLiteral("LithoCmd"), 0, kinds, n);
    setSlot(QStringLiteral("LithoPar0"), 0, par0, n);
    setSlot(QStringLiteral("LithoPar1"), 0, par1, n);
    setSlot(QStringLiteral("LithoPar2"), 0, par2, n);
}

void Scan::clearShape() {
    // Clears the display only; nothing is sent to the server here.
    canvas->setPath(nullptr);
    shownPath.reset();
    calcButtonActivation();
}

void Scan::delayedAutoZoom() {
    canvas->delayedAutoZoom();
}
