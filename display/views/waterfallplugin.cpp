/*
 * Shows two-dimensional scan data as a colour image and lets the user pick positions on it. The
 * setters copy geometry, units and scaling of the frame into meta; setData uses that to sort a
 * linear stream of samples into the forward and backward cells of the Waterfall widget, and
 * frameComplete fires the snapshot trigger when a frame ends. A selection travels from a tool
 * button through switchMode to the widget, comes back in onSelection as screen pixels, is turned
 * into cells and then physical coordinates, and waits there until acceptSelection emits it. Zoom,
 * colour table, direction and toolbar state live in Savables, and the setters keep each Savable,
 * its widget and its button in step. Snapshots are taken either as a detached WaterfallSnBuffer or
 * straight from the live widget, and the write functions accept both.
 */
#include "display/views/waterfallplugin.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

#include "base/algo.h"
#include "base/error.h"
#include "display/detail/snapshotfile.h"
#include "display/detail/toolicons.h"
#include "display/framework/gpluginwidget.h"
#include "display/framework/snapshotmgr.h"
#include "display/views/histogram.h"
#include "display/views/waterfallgriddlg.h"
#include "util/qthelpers.h"
#include "util/savable.h"
#include "util/substwidget.h"
#include "util/unitedit.h"

namespace {

GPlugin* waterfallFactory(QWidget* parent, QString name) {
    return new WaterfallPlugin(parent, std::move(name));
}

const GPlugin::PluginDescriptor waterfallDescriptor(
    QStringLiteral("Frame Display"),
    QStringLiteral("Three dimensional z(x,y) display with color coded z."), 0x6001,
    waterfallFactory);

// Positive steps are screen pixels per cell, negative ones cells per screen pixel: 3 shows 300%,
// -2 shows 50%. The list must stay in ascending order, because zoomIn and zoomOut search it from
// the front. It leaves out 0 and -1, which magnificate() treats as a jump between 1 and -2.
const int kZoomSteps[] = {-20, -15, -10, -7, -5, -3, -2, 1, 2, 3, 5, 7, 10, 15, 20};
constexpr double kTwoPi = 6.283185307179586;
const QColor kLightYellow(255, 255, 224);
const QColor kOrange(255, 128, 0);

// The triggers under which picking a new position on the image makes sense;
// enableSelectionButtons() and setDataTrigger() share this test.
bool scanOrStep(int trigger) {
    return trigger == GPlugin::Scan || trigger == GPlugin::Step;
}

}  // namespace

// Builds all widgets first, then connects them, then sets the start state. The order matters:
// magnificate(), setGradation() and setDirection() below write to Savables, labels, edits and
// buttons, so each of those has to exist before the first such call.
WaterfallPlugin::WaterfallPlugin(QWidget* parent, QString name)
    : GPlugin(parent, name, &waterfallDescriptor) {
    // The preferences pointer may be null, and so may the members used below, which is why each
    // use tests both and falls back to a default.
    const PrefData* prefs = _prefs;
    // The slot is passed as a string and is looked up at run time, so renaming savableChanged or
    // altering its arguments would not be caught at compile time.
    const char* changeSlot = SLOT(savableChanged(QString, QString));
    magnification = new Savable(this, QStringLiteral("Magnification"), name, true, changeSlot);
    colorCoding = new Savable(this, QStringLiteral("ColorCoding"), name, true, changeSlot);
    scanDirection = new Savable(this, QStringLiteral("ScanDirection"), name, true, changeSlot);
    showSelTools = new Savable(this, QStringLiteral("ShowSelTools"), name, true, changeSlot);

    placeholder = new SubstituteWidget(name, parent);
    frame =
        new GPluginWidget(placeholder, name, this, prefs ? prefs->displaysOnTop : nullptr, true);
    snapshotMgr = new SnapshotMgr(name, nullptr, this, -1, this);
    snapshotMgr->setName(name);

    // It asks for the room of the whole content, gauge and labels beside the image.
    scrollArea = new ScrollBox(frame);
    scrollArea->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    scrollArea->setWidgetResizable(true);
    // Created without a parent; setWidget() further down hands it to the scroll area, which then
    // owns it. Everything placed inside it is part of the picture that makeSnapshotImg() grabs.
    contentWidget = new QWidget;
    imageFrame = new QWidget(contentWidget);
    imageFrame->setAutoFillBackground(true);
    auto* imageLayout = new QVBoxLayout(imageFrame);
    imageLayout->setContentsMargins(0, 0, 0, 0);
    imageLayout->setSizeConstraint(QLayout::SetMinimumSize);
    waterfall = new Waterfall(imageFrame, prefs && prefs->enable3dViews && *prefs->enable3dViews);
    imageLayout->addWidget(waterfall);
    new MobileToolTip(this, waterfall);
    scaleBar = new GaugeLabel(contentWidget);
    scaleBar->setFixedHeight(7);
    scaleLabel = new QLabel(contentWidget);
    colorGauge = new ColorGauge(contentWidget, waterfall);
    colorGauge->setFixedWidth(8);
    gradMaxLabel = new QLabel(contentWidget);
    gradMinLabel = new QLabel(contentWidget);
    directionLabel = new QLabel(contentWidget);
    directionLabel->setToolTip(tr("Displayed scan direction."));
    zoomLabel = new QLabel(QStringLiteral("100%"), contentWidget);
    zoomLabel->setToolTip(tr("Current zoom setting."));

    gradationBar = new QWidget(frame);
    gradMinEdit = new UnitEdit(gradationBar, UnitEdit::InputPfFixed, nullptr, false,
                               name + QStringLiteral("GradMin"));
    gradMinEdit->setToolTip(
        tr("Gradation Minimum.\nAll smaller values are represented\nby the "
           "low end of the color scale."));
    autoButton = new QPushButton(tr("Auto"), gradationBar);
    autoButton->setToolTip(tr("Calculate gradation limits\nfrom most recently displayed values."));
    gradMaxEdit = new UnitEdit(gradationBar, UnitEdit::InputPfFixed, nullptr, false,
                               name + QStringLiteral("GradMax"));
    gradMaxEdit->setToolTip(
        tr("Gradation Maximum.\nAll bigger values are represented\nby the "
           "high end of the color scale."));
    // A first width with no unit known yet; rescaleEditBox() repeats this with the real unit.
    fitGradationEdits(QString());
    // The Auto button's natural height becomes the side of the square tool buttons, so both button
    // rows line up at any font size.
    const int side = autoButton->sizeHint().height();
    directionButton = new QPushButton(gradationBar);
    directionButton->setIcon(toolIcon(QStringLiteral("\u21c4")));
    directionButton->setCheckable(true);
    directionButton->setFixedSize(side, side);
    directionButton->setToolTip(tr("Select scan direction to display."));
    auto* gradLayout = new QHBoxLayout(gradationBar);
    gradLayout->setContentsMargins(0, 0, 0, 0);
    gradLayout->addStretch(1000);
    gradLayout->addWidget(gradMinEdit);
    gradLayout->addSpacing(5);
    gradLayout->addWidget(autoButton);
    gradLayout->addSpacing(5);
    gradLayout->addWidget(gradMaxEdit);
    gradLayout->addSpacing(10);
    gradLayout->addStretch(1000);
    gradLayout->addStretch(1000);
    gradLayout->addWidget(directionButton);
    gradLayout->addStretch(1000);

    toolBar = new QWidget(frame);
    auto makeButton = [&](const QString& symbol, const QString& tip, bool checkable) {
        auto* b = new QPushButton(toolBar);
        b->setIcon(toolIcon(symbol));
        b->setFixedSize(side, side);
        b->setToolTip(tip);
        b->setCheckable(checkable);
        return b;
    };
    zoomInButton = makeButton(QStringLiteral("+"), tr("Zoom in"), false);
    zoomOutButton = makeButton(QStringLiteral("-"), tr("Zoom out"), false);
    rangeButton =
        makeButton(QStringLiteral("\u25ad"), tr("Select a rectangle as new scan range."), true);
    angleButton = makeButton(QStringLiteral("\u2220"),
                             tr("Measure distance of two points and select a new scan "
                                "rotation\nby dragging a line for the new horizontal direction."),
                             true);
    centerButton = makeButton(QStringLiteral("\u2295"),
                              tr("Move the scan area\nby selecting the new center."), true);
    pathButton = makeButton(QStringLiteral("\u223f"),
                            tr("Select a path for point-by-point measurement."), true);
    gridButton =
        makeButton(QStringLiteral("#"), tr("Select a grid for point-by-point measurement."), true);
    acceptButton =
        makeButton(QStringLiteral("\u2713"), tr("Accept the selected scan area."), false);
    // Nothing can be selected until a Scan or Step trigger is known, and the accept button stays
    // off until onSelection() has a result to accept.
    for (QPushButton* b :
         {rangeButton, angleButton, centerButton, pathButton, gridButton, acceptButton})
        b->setEnabled(false);
    // Point-by-point tools stay hidden unless the options displaypathbutton and displaygridbutton
    // ask for them.
    pathButton->hide();
    gridButton->hide();
    auto* toolLayout = new QHBoxLayout(toolBar);
    toolLayout->setContentsMargins(0, 0, 0, 0);
    toolLayout->addStretch(1000);
    toolLayout->addWidget(zoomInButton);
    toolLayout->addWidget(zoomOutButton);
    toolLayout->addStretch(2000);
    for (QPushButton* b :
         {rangeButton, angleButton, centerButton, pathButton, gridButton, acceptButton})
        toolLayout->addWidget(b);
    toolLayout->addStretch(1000);

    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->addWidget(scrollArea, 1000);
    frameLayout->addWidget(gradationBar);
    frameLayout->addWidget(toolBar);
    qth_setLayoutParams(frameLayout, prefs && prefs->margin ? *prefs->margin : 2,
                        prefs && prefs->spacing ? *prefs->spacing : 2);
    frameLayout->setSizeConstraint(QLayout::SetMinimumSize);

    // Black is the resting colour of the image border; switchMode() turns it orange while a
    // selection tool is active.
    qth_setWidgetColor(imageFrame, Qt::black, false);
    for (QWidget* w :
         {contentWidget, static_cast<QWidget*>(scaleBar), static_cast<QWidget*>(scaleLabel),
          static_cast<QWidget*>(gradMaxLabel), static_cast<QWidget*>(gradMinLabel)})
        qth_setWidgetColor(w, kLightYellow, false);
    contentWidget->setAutoFillBackground(true);

    auto* grid = new QGridLayout(contentWidget);
    // The outer columns 0 and 6 and the outer rows 0 and 4 take up the spare room equally, which
    // keeps the image with its labels in the centre. The image spans columns 1 to 3, so the scale
    // bar, its label and the snapshot indicator can share its width.
    grid->setColumnStretch(0, 1000);
    grid->setColumnStretch(3, 100);
    grid->setColumnStretch(6, 1000);
    grid->setColumnMinimumWidth(4, 8);
    grid->setRowStretch(0, 1000);
    grid->setRowStretch(4, 1000);
    grid->addWidget(imageFrame, 2, 1, 1, 3, Qt::AlignLeft | Qt::AlignBottom);
    grid->addWidget(scaleBar, 3, 1, Qt::AlignVCenter);
    grid->addWidget(scaleLabel, 3, 2);
    grid->addWidget(colorGauge, 2, 5);
    grid->addWidget(gradMaxLabel, 1, 4, 1, 2, Qt::AlignRight);
    grid->addWidget(gradMinLabel, 3, 4, 1, 2, Qt::AlignRight);
    grid->addWidget(directionLabel, 1, 1);
    grid->addWidget(zoomLabel, 1, 2);
    grid->setSizeConstraint(QLayout::SetMinimumSize);
    scrollArea->setWidget(contentWidget);

    menu = new QMenu(frame);
    QMenu* zoomMenu = menu->addMenu(tr("Zoom"));
    zoomInAction = zoomMenu->addAction(tr("Zoom in"), this, &WaterfallPlugin::zoomIn);
    zoomOutAction = zoomMenu->addAction(tr("Zoom out"), this, &WaterfallPlugin::zoomOut);
    colorMenu = menu->addMenu(tr("Color Coding"));
    colorGroup = new QActionGroup(colorMenu);
    colorGroup->setExclusive(true);
    // The list is rebuilt each time the menu opens, so a colour table dropped into the program
    // folder shows up without a restart.
    connect(colorMenu, &QMenu::aboutToShow, this, &WaterfallPlugin::updateColorMenu);
    // The text of an entry is also the name that setColorCoding() expects, so the entries must not
    // be translated or decorated.
    connect(colorMenu, &QMenu::triggered, this, [this](QAction* a) { setColorCoding(a->text()); });
    updateColorMenu();
    showToolsAction = menu->addAction(tr("Show Selection Tools"));
    showToolsAction->setCheckable(true);
    connect(showToolsAction, &QAction::toggled, this, &WaterfallPlugin::showToolbar);
    menu->addAction(tr("Rename..."), this, &WaterfallPlugin::renameView);
    // Starts without text; popupMenu() has the frame update this entry just before the menu is
    // shown.
    detachAction = menu->addAction(QString());

    magnificate(1);

    gridDialog = new WaterfallGridDlg(waterfall, QStringLiteral("Waterfall Grid Dialog"));
    gridDialog->setPointsX(5);
    gridDialog->setPointsY(5);
    gridDialog->setWindowTitle(tr("Grid Settings"));
    connect(gridDialog, &WaterfallGridDlg::pointsXChanged, waterfall,
            &Waterfall::gridPointsXChanged);
    connect(gridDialog, &WaterfallGridDlg::pointsYChanged, waterfall,
            &Waterfall::gridPointsYChanged);
    connect(gridDialog, &WaterfallGridDlg::pointsXChanged, this,
            &WaterfallPlugin::gridPointsXChanged);
    connect(gridDialog, &WaterfallGridDlg::pointsYChanged, this,
            &WaterfallPlugin::gridPointsYChanged);
    connect(gridDialog, &WaterfallGridDlg::fixXyOn, waterfall, &Waterfall::gridFixXy);
    // These calls come after the connections above, so that a count emitted here reaches both the
    // widget and gridPointsX or gridPointsY. The earlier setPointsX() and setPointsY() display the
    // 5 without emitting it.
    gridDialog->lePointsXReturn();
    gridDialog->lePointsYReturn();

    connect(gradMinEdit, &UnitEdit::changed, this, &WaterfallPlugin::gradEdited);
    connect(gradMaxEdit, &UnitEdit::changed, this, &WaterfallPlugin::gradEdited);
    connect(autoButton, &QPushButton::clicked, this, &WaterfallPlugin::resetGradation);
    connect(waterfall, &Waterfall::encodeMetadata, this, &WaterfallPlugin::encodeMetadata);
    connect(directionButton, &QPushButton::toggled, this, &WaterfallPlugin::setDirection);
    connect(zoomInButton, &QPushButton::clicked, this, &WaterfallPlugin::zoomIn);
    connect(zoomOutButton, &QPushButton::clicked, this, &WaterfallPlugin::zoomOut);
    connect(rangeButton, &QPushButton::toggled, this, &WaterfallPlugin::setRgSelect);
    connect(angleButton, &QPushButton::toggled, this, &WaterfallPlugin::setAgSelect);
    connect(centerButton, &QPushButton::toggled, this, &WaterfallPlugin::setPtSelect);
    connect(pathButton, &QPushButton::toggled, this, &WaterfallPlugin::setLsSelect);
    connect(gridButton, &QPushButton::toggled, this, &WaterfallPlugin::setGrSelect);
    connect(acceptButton, &QPushButton::clicked, this, &WaterfallPlugin::acceptSelection);
    connect(waterfall, &Waterfall::selected, this, &WaterfallPlugin::onSelection);

    rescaleEditBox(gradMinEdit);
    rescaleEditBox(gradMaxEdit);
    setDirection(false);
    // The limits are raw values. With valFactor 0.001 this gives -1000 and 1000, which read as -1
    // and 1 in the unit of the value when the offset is 0.
    setGradation(algoNearest(-1 / meta.valFactor), algoNearest(1 / meta.valFactor));
    updateZoomLb();
    // An action that is already unchecked emits no toggled signal, so showToolbar() would not run
    // from setChecked(false). The stored value and the bar are therefore set directly.
    showSelTools->setValue(0);
    toolBar->hide();
    showToolsAction->setChecked(false);

    grid->addWidget(snapshotMgr->getIndicator(contentWidget), 1, 3, Qt::AlignRight);

    waterfall->reset();
    enableSelectionButtons();
    matchSizeToContents();
    GPlugin::init();
}

WaterfallPlugin::~WaterfallPlugin() {
    // Deleting a null pointer does nothing, so a placeholder that is already gone needs no test
    // here.
    delete placeholder.data();
}

QWidget* WaterfallPlugin::getWidget() {
    return placeholder.data();
}

WaterfallSnBuffer::~WaterfallSnBuffer() = default;

namespace {

// One direction's cells as a snapshot reads them: rows of rowLength cells, of
// which only the first cols x rows exist (less than the frame after "size").
struct FrameCells {
    // values and valid run in parallel: the same index addresses a cell's raw value and its flag
    // for holding data.
    const int* values = nullptr;
    const char* valid = nullptr;
    int64_t rowLength = 0;
    int64_t cols = 0;
    int64_t rows = 0;
    // Returns false and leaves *v untouched when the arrays are absent, the cell lies beyond cols
    // or rows, or it holds no data. Negative coordinates are not tested; the caller counts up from
    // 0.
    bool get(int64_t x, int64_t y, int* v) const {
        if (!values || !valid || x >= cols || y >= rows) return false;
        const int64_t i = y * rowLength + x;
        if (!valid[i]) return false;
        *v = values[i];
        return true;
    }
};

// Lengths given in metres are written in nm.
QByteArray fileUnit(int code, double* factor) {
    // The factor turns a raw number into the returned unit. A factor of 1e-10 metres becomes 0.1
    // with the unit nm; other units keep their factor and name, and an unknown unit gives an empty
    // text. The test looks at the first letter alone, as encodeMetadata() does.
    double f = 1.0;
    const char* name = algoGetBaseUnit(code, nullptr, &f);
    QByteArray text(name ? name : "");
    if (text.startsWith('m')) {
        *factor = f * 1e9;
        return QByteArrayLiteral("nm");
    }
    *factor = f;
    return text;
}

// The attribute lets the compiler check the arguments against the format string.
QByteArray printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
QByteArray printed(const char* format, ...) {
    // Longer results are cut at 511 characters. That is ample for the short header lines; the
    // display name, whose length is open, is appended by writeAscFrame() directly and does not
    // pass through here.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return QByteArray(text);
}

// Writes a header of "# " lines and then rangeX times rangeY numbers, row by row from y = 0. The
// number of values follows the metadata and not the cells at hand, so a reader can rely on the
// pixel counts in the header even when the widget holds a smaller area.
bool writeAscFrame(QIODevice& dev, const WaterfallPlugin::WaterfallMeta& m, const FrameCells& cells,
                   const QString& name, bool forward, bool lineOriented) {
    double fx = 1.0, fz = 1.0;
    const QByteArray lengthUnit = fileUnit(m.unitX, &fx);
    const QByteArray valueUnit = fileUnit(m.unitVal, &fz);
    QByteArray out;
    out += "# Marlo frame view snapshot\n";
    out += "# " + QDateTime::currentDateTime().toString(Qt::ISODate).toLatin1() + "\n";
    out += "# display:   " + name.toLatin1() + (forward ? "fwd" : "bwd") + "\n";
    out += printed("# x-pixels:  %d\n", m.rangeX);
    out += printed("# y-pixels:  %d\n", m.rangeY);
    out += printed("# x-length:  %.9g\n", m.physX * fx);
    out += printed("# y-length:  %.9g\n", m.physY * fx);
    out += printed("# x-offset:  %.9g\n", m.offsetX * fx);
    out += printed("# y-offset:  %.9g\n", m.offsetY * fx);
    // A full turn is 65535 units, so 16384 is written as about 90.0014 degrees.
    out += printed("# rotation:  %.9g\n", m.rotation * 360.0 / 65535);
    out += "# x-unit:    " + lengthUnit + "\n";
    out += "# y-unit:    " + lengthUnit + "\n";
    out += "# z-unit:    " + valueUnit + "\n";
    // Rounded to the nearest thousand: 1499 gives 1 and 1500 gives 2. The sum is formed in 64 bits
    // so that adding 500 cannot overflow.
    out += printed("# scanspeed: %d\n", int((int64_t(m.scanSpeed) + 500) / 1000));
    out += "# Start of Data:\n";
    // Line oriented output puts a whole image row on one text line; otherwise every value has a
    // line of its own and rows follow each other without a mark.
    const char* separator = lineOriented ? "  " : "\n";
    const double scale = fz * m.valFactor;
    for (int64_t y = 0; y < m.rangeY; ++y) {
        for (int64_t x = 0; x < m.rangeX; ++x) {
            int raw = 0;
            // A cell without data is written as raw 0 and still goes through offset and scale:
            // with offset 100 and scale 0.01 it appears as -1.
            if (!cells.get(x, y, &raw)) raw = 0;
            char text[40];
            std::snprintf(text, sizeof text, "%.9g%s", (double(raw) - m.offsetVal) * scale,
                          separator);
            out += text;
        }
        if (lineOriented) out += "\n";
        // Large frames go out in pieces.
        if (out.size() > (1 << 20)) {
            // Checked after each row, so the text in memory stays near one megabyte plus a row. A
            // short write counts as failure and ends the output.
            if (dev.write(out) != out.size()) return false;
            out.clear();
        }
    }
    return dev.write(out) == out.size();
}

}  // namespace

// Copies what a later save needs, so that writing can go on from the copy while new samples arrive
// in the widget. In types, bit 1 asks for the images and bit 8 for the values. The caller owns the
// returned buffer; until the release at the end the unique_ptr frees it if something throws.
SnapshotBuffer* WaterfallPlugin::snapshotData(int types) {
    std::unique_ptr<WaterfallSnBuffer> buffer(new WaterfallSnBuffer);
    buffer->name = snapshotMgr->getName();
    buffer->meta = meta;
    int *fwdValues = nullptr, *bwdValues = nullptr;
    char *fwdValid = nullptr, *bwdValid = nullptr;
    waterfall->getBuffers(true, &fwdValues, &fwdValid);
    waterfall->getBuffers(false, &bwdValues, &bwdValid);
    // The product is formed in 64 bits, since two int ranges can exceed an int when multiplied.
    const int64_t n = int64_t(meta.rangeX) * meta.rangeY;
    if ((types & 8) && fwdValues && n > 0) {
        try {
            // One block holds both directions: forward cells at 0 to n-1, backward cells at n to
            // 2n-1. writeAsc() relies on this layout. The trailing parentheses zero the memory, so
            // cells that are not copied below count as having no data.
            buffer->frameValues.reset(new int[size_t(2 * n)]());
            buffer->frameValid.reset(new char[size_t(2 * n)]());
        } catch (const std::bad_alloc&) {
            throw OomError();
        }
        // Row by row in the frame's geometry, from the part of it the widget holds.
        const int64_t width = waterfall->getFrameWidth(), height = waterfall->getFrameHeight();
        // With a frame of 260 columns and a widget set to 128 by the option "size", 128 cells of
        // each row are copied and the other 132 stay marked as empty.
        const int64_t cols = std::min<int64_t>(meta.rangeX, width);
        const int64_t rows = std::min<int64_t>(meta.rangeY, height);
        for (int half = 0; half < 2; ++half) {
            const int* values = half == 0 ? fwdValues : bwdValues;
            const char* valid = half == 0 ? fwdValid : bwdValid;
            // One direction may have no buffers; its half then keeps the zeros.
            if (!values || !valid) continue;
            for (int64_t y = 0; y < rows; ++y) {
                // Source and target have different row lengths: the widget's width on one side,
                // the frame's rangeX on the other.
                const int64_t to = half * n + y * meta.rangeX, from = y * width;
                std::copy_n(values + from, cols, buffer->frameValues.get() + to);
                std::copy_n(valid + from, cols, buffer->frameValid.get() + to);
            }
        }
    }
    buffer->fwdHasData = !waterfall->getEmpty(true);
    buffer->bwdHasData = !waterfall->getEmpty(false);
    // This grabs live widgets and so belongs in the GUI thread. Once the images are in the buffer,
    // writeImage() no longer touches the widget.
    if (types & 1) {
        buffer->fwdImage = makeSnapshotImg(true);
        buffer->bwdImage = makeSnapshotImg(false);
    }
    return buffer.release();
}

// Grabs the whole content with gauge and labels, not just the image. The widget shows one
// direction at a time, so for the other one the display is switched, grabbed and switched back.
// setDirection() also changes the stored direction and the button, hence the second call is needed
// to restore them.
QImage WaterfallPlugin::makeSnapshotImg(bool forward) {
    const bool switched = waterfall->getForwardShown() != forward;
    if (switched) setDirection(forward);
    const QImage image = contentWidget->grab().toImage();
    if (switched) setDirection(!forward);
    return image;
}

bool WaterfallPlugin::saveSnapshotImg(const SnapshotBuffer* buffer, QString fileName, bool forward,
                                      QString format) {
    QFile file(fileName);
    // NewOnly makes the open fail if the file exists. The remove() below is reached only after a
    // successful open, so it deletes a file created here and not one that was there before.
    if (fileName.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
    bool ok = writeImage(buffer, forward, format, file);
    // flush() stands first so that it runs even if writing failed. The error state is looked at
    // once more after close(), because the last data may fail to reach the disk only then.
    ok = file.flush() && ok;
    file.close();
    ok = ok && file.error() == QFileDevice::NoError;
    if (!ok) file.remove();
    return ok;
}

bool WaterfallPlugin::writeImage(const SnapshotBuffer* buffer, bool forward, const QString& format,
                                 QIODevice& dev) {
    const auto* copy = dynamic_cast<const WaterfallSnBuffer*>(buffer);
    // A null buffer, or one of another type, makes the cast yield null, and the image is then
    // grabbed live. A copy made without bit 1 holds null images, which ends in false.
    const QImage image =
        copy ? (forward ? copy->fwdImage : copy->bwdImage) : makeSnapshotImg(forward);
    if (image.isNull()) return false;
    const QByteArray fmt = format.toLatin1();
    return image.save(&dev, fmt.constData(), 70);
}

bool WaterfallPlugin::saveSnapshotAsc(const SnapshotBuffer* buffer, QString fileName,
                                      bool forward) {
    // Works like saveSnapshotImg(), including the removal of a partial file, but in text mode,
    // where line ends follow the platform.
    QFile file(fileName);
    if (fileName.isEmpty() ||
        !file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Text))
        return false;
    bool ok = writeAsc(buffer, forward, file);
    ok = file.flush() && ok;
    file.close();
    ok = ok && file.error() == QFileDevice::NoError;
    if (!ok) file.remove();
    return ok;
}

bool WaterfallPlugin::writeAsc(const SnapshotBuffer* buffer, bool forward, QIODevice& dev) {
    const PrefData* prefs = _prefs;
    const bool lineOriented = prefs && prefs->ascLineOrient && *prefs->ascLineOrient;
    const auto* copy = dynamic_cast<const WaterfallSnBuffer*>(buffer);
    FrameCells cells;
    if (copy) {
        // The backward half begins after the n forward cells, as snapshotData() laid them out.
        const int64_t n = int64_t(copy->meta.rangeX) * copy->meta.rangeY;
        if (copy->frameValues && copy->frameValid) {
            cells.values = copy->frameValues.get() + (forward ? 0 : n);
            cells.valid = copy->frameValid.get() + (forward ? 0 : n);
        }
        // A copy is stored in the frame's own geometry, so the row length equals rangeX. The live
        // path below takes it from the widget instead, whose width can differ from the frame's.
        cells.rowLength = cells.cols = copy->meta.rangeX;
        cells.rows = copy->meta.rangeY;
        return writeAscFrame(dev, copy->meta, cells, copy->name, forward, lineOriented);
    }
    int* values = nullptr;
    char* valid = nullptr;
    waterfall->getBuffers(forward, &values, &valid);
    cells.values = values;
    cells.valid = valid;
    cells.rowLength = cells.cols = waterfall->getFrameWidth();
    cells.rows = waterfall->getFrameHeight();
    return writeAscFrame(dev, meta, cells, snapshotMgr->getName(), forward, lineOriented);
}

// Writes up to four files in a fixed order: forward and backward image, then forward and backward
// text. With types 9 and data in both directions, all four are written; a direction without data
// is left out. The first failure stops the rest, and files already written stay.
bool WaterfallPlugin::saveSnapshot(QString base, int types, const SnapshotBuffer* buffer,
                                   QString* message) {
    const auto* copy = dynamic_cast<const WaterfallSnBuffer*>(buffer);
    const bool fwd = copy ? copy->fwdHasData : !waterfall->getEmpty(true);
    const bool bwd = copy ? copy->bwdHasData : !waterfall->getEmpty(false);
    const PrefData* prefs = _prefs;
    const QString format =
        prefs && prefs->imageFormat ? *prefs->imageFormat : QStringLiteral("PNG");
    struct Candidate {
        bool image;
        bool forward;
    };
    std::vector<Candidate> candidates;
    // Bit 1 of types selects images and bit 8 the text files, the same meaning as in
    // snapshotData().
    for (bool image : {true, false}) {
        if (!(types & (image ? 1 : 8))) continue;
        if (fwd) candidates.push_back({image, true});
        if (bwd) candidates.push_back({image, false});
    }
    QString last;
    bool ok = true;
    for (const Candidate& c : candidates) {
        const snapshotfile::Status st =
            snapshotfile::write(base, c.image ? format : QStringLiteral("asc"),
                                c.forward ? QStringLiteral("fwd") : QStringLiteral("bwd"), !c.image,
                                &last, [&](QIODevice& dev) {
                                    return c.image ? writeImage(buffer, c.forward, format, dev)
                                                   : writeAsc(buffer, c.forward, dev);
                                });
        // No file could be created in this case, so a message of its own replaces the usual one
        // that names the last file.
        if (st == snapshotfile::NoFreeName) {
            if (message) *message = snapshotfile::noFreeNameMessage(base);
            return false;
        }
        ok = st == snapshotfile::Written;
        if (!ok) break;
    }
    // With nothing to write, no file name was set: the result is true and the message is left as
    // it was.
    if (last.isEmpty()) return ok;
    if (message)
        *message = (ok ? tr("Snapshot written to ") : tr("Failed to write snapshot to ")) + last;
    return ok;
}

// Fires only if no samples have come in since the last trigger. With samples pending, setData()
// fires at the end of the frame, and a trigger here would count that frame twice.
void WaterfallPlugin::provokeFullTrigger() {
    if (chunksSinceTrigger == 0) frameComplete();
}

void WaterfallPlugin::postMessage(QString text, int displayTime, int severity) {
    emit statusChanged(text, displayTime, severity);
}

QPushButton* WaterfallPlugin::getButton(const QString& which) const {
    if (which == QLatin1String("auto")) return autoButton;
    if (which == QLatin1String("direction")) return directionButton;
    if (which == QLatin1String("zoomIn")) return zoomInButton;
    if (which == QLatin1String("zoomOut")) return zoomOutButton;
    if (which == QLatin1String("range")) return rangeButton;
    if (which == QLatin1String("angle")) return angleButton;
    if (which == QLatin1String("center")) return centerButton;
    if (which == QLatin1String("path")) return pathButton;
    if (which == QLatin1String("grid")) return gridButton;
    if (which == QLatin1String("accept")) return acceptButton;
    return nullptr;
}

Savable* WaterfallPlugin::getSavable(const QString& which) const {
    // Compares with the names given in the constructor, such as "ColorCoding"; an unknown name
    // gives null.
    for (Savable* s : {magnification, colorCoding, scanDirection, showSelTools})
        if (s->getName() == which) return s;
    return nullptr;
}

// Reads the stored value and not the widget's scale, so magnificate() must store a new step before
// it calls anything that uses this.
int WaterfallPlugin::getZoom() const {
    return magnification->getValue().toInt();
}

// ---- options and metadata ----

void WaterfallPlugin::setOption(QString key, QString value) {
    // Keys are compared in lower case, so their spelling in a profile may vary.
    const QString k = key.toLower();
    bool ok = false;
    // Values are decimal integers, and whatever does not parse counts as 0. The text "true"
    // therefore switches an option off; "1" switches it on.
    int v = value.trimmed().toInt(&ok, 10);
    if (!ok) v = 0;
    if (k == QLatin1String("datarangex")) {
        setDataRangeX(v);
    } else if (k == QLatin1String("datarangey")) {
        setDataRangeY(v);
    } else if (k == QLatin1String("size")) {
        // Resizes the widget alone and leaves meta as it is. From then on the widget's row length
        // can differ from rangeX, which is why setData() and the snapshot code ask the widget for
        // its own width.
        waterfall->setRange(v, v);
        matchSizeToContents();
    } else if (k == QLatin1String("displaypathbutton")) {
        pathButton->setVisible(v != 0);
    } else if (k == QLatin1String("displaygridbutton")) {
        gridButton->setVisible(v != 0);
    } else if (k == QLatin1String("displayscanbuttons")) {
        rangeButton->setVisible(v != 0);
        angleButton->setVisible(v != 0);
    } else if (k == QLatin1String("displaytoolbar")) {
        if ((v != 0) != showToolsAction->isChecked()) showToolbar(v != 0);
    } else if (k == QLatin1String("displaydirbutton")) {
        directionButton->setVisible(v != 0);
    } else if (k == QLatin1String("defaultdirisfwd")) {
        setDirection(v != 0);
    } else if (k == QLatin1String("sendcoordtopeers")) {
        sendCoordToPeers = v != 0;
        // Peers receive a position as soon as it is picked, see onSelection(), so there is nothing
        // left to accept.
        acceptButton->setVisible(!sendCoordToPeers);
    } else if (k == QLatin1String("fixedcolorcoding")) {
        // With a fixed colour coding the gradation limits have no use, so their edits, the Auto
        // button and the gauge disappear together.
        waterfall->setFixedColorCoding(v != 0);
        for (QWidget* w : {static_cast<QWidget*>(gradMinEdit), static_cast<QWidget*>(gradMaxEdit),
                           static_cast<QWidget*>(autoButton), static_cast<QWidget*>(colorGauge)})
            w->setVisible(v == 0);
    }
}

void WaterfallPlugin::enableSelectionButtons() {
    const bool on = scanOrStep(meta.dataTrigger);
    for (QPushButton* b : {rangeButton, angleButton, centerButton, pathButton, gridButton})
        b->setEnabled(on);
}

void WaterfallPlugin::init() {
    waterfall->reset();
    enableSelectionButtons();
    GPlugin::init();
}

void WaterfallPlugin::setDataOrder(GPlugin::DataOrder order) {
    meta.dataOrder = order;
    // In this order every line runs forward and the backward image would stay empty, so the
    // display switches to forward.
    if (order == GPlugin::ForFor) setDirection(true);
    GPlugin::setDataOrder(order);
}

void WaterfallPlugin::rangeChanged() {
    // The widget checks the cell count in 64 bits and refuses what it cannot hold.
    if (!waterfall->setRange(meta.rangeX, meta.rangeY)) {
        // The range drops to a small valid size before the throw, so that code which divides by
        // rangeX or rangeY, setData() among it, still finds values above zero.
        meta.rangeX = 2;
        meta.rangeY = 2;
        throw OomError(std::string());
    }
}

void WaterfallPlugin::setDataRangeX(int points) {
    if (points == meta.rangeX) return;
    // Counts below 2 stand for 260 here, while the base class is given the number as it came. The
    // scale bar depends on rangeX, hence the gauge update, which rangeY does not need.
    meta.rangeX = points < 2 ? 260 : points;
    rangeChanged();
    updateGauge();
    GPlugin::setDataRangeX(points);
}

void WaterfallPlugin::setDataRangeY(int lines) {
    if (lines == meta.rangeY) return;
    meta.rangeY = lines < 2 ? 260 : lines;
    rangeChanged();
    GPlugin::setDataRangeY(lines);
}

void WaterfallPlugin::setDataOffsetX(int offset) {
    meta.offsetX = offset;
    GPlugin::setDataOffsetX(offset);
}

void WaterfallPlugin::setDataOffsetY(int offset) {
    meta.offsetY = offset;
    GPlugin::setDataOffsetY(offset);
}

void WaterfallPlugin::setDataPhysX(int phys) {
    // Compared before the assignment, so the gauge is redrawn only on a real change; the base
    // class is told in either case.
    const bool changed = phys != meta.physX;
    meta.physX = phys;
    if (changed) updateGauge();
    GPlugin::setDataPhysX(phys);
}

void WaterfallPlugin::setDataPhysY(int phys) {
    meta.physY = phys;
    GPlugin::setDataPhysY(phys);
}

void WaterfallPlugin::setDataPhysVal(int phys) {
    // phys is the number of raw steps per unit. With phys 1000 and offset 500, a raw value of 2500
    // reads (2500 - 500) * 0.001 = 2. Zero and negative numbers are ignored here, which keeps
    // valFactor finite and positive.
    if (phys > 0 && 1.0 / phys != meta.valFactor) {
        meta.valFactor = 1.0 / phys;
        gradMinEdit->setInputFactor(meta.valFactor, true);
        gradMaxEdit->setInputFactor(meta.valFactor, true);
        // Applies the limits again so that the labels, which are formatted with the new factor,
        // and the colour gauge follow.
        setGradation(int(gradMinEdit->getValue()), int(gradMaxEdit->getValue()));
    }
    GPlugin::setDataPhysVal(phys);
}

void WaterfallPlugin::setDataOffsetVal(int offset) {
    if (offset != meta.offsetVal) {
        meta.offsetVal = offset;
        gradMinEdit->setInputOffset(offset, true);
        gradMaxEdit->setInputOffset(offset, true);
        setGradation(int(gradMinEdit->getValue()), int(gradMaxEdit->getValue()));
    }
    GPlugin::setDataOffsetVal(offset);
}

void WaterfallPlugin::setDataTrigger(GPlugin::DataTrigger trigger) {
    meta.dataTrigger = trigger;
    // Defining a new range or angle needs a Scan trigger, while picking a centre, path or grid
    // also works with Step.
    rangeButton->setEnabled(trigger == GPlugin::Scan);
    angleButton->setEnabled(trigger == GPlugin::Scan);
    for (QPushButton* b : {centerButton, pathButton, gridButton})
        b->setEnabled(scanOrStep(trigger));
    GPlugin::setDataTrigger(trigger);
}

void WaterfallPlugin::setDataRotation(int rotation) {
    if (rotation != meta.rotation) {
        meta.rotation = rotation;
        // A full turn is 65535 units. Sine and cosine are kept because pixelToPhys() needs them
        // for every tooltip and selection.
        const double a = rotation * kTwoPi / 65535;
        meta.rotSin = std::sin(a);
        meta.rotCos = std::cos(a);
        waterfall->setRotation(rotation);
    }
    GPlugin::setDataRotation(rotation);
}

// This unit serves both axes: selection texts, tooltips and the text file use it for X and Y
// alike.
void WaterfallPlugin::setDataUnitX(int unit) {
    if (unit == meta.unitX) return;
    meta.unitX = unit;
    updateGauge();
    GPlugin::setDataUnitX(unit);
}

void WaterfallPlugin::setDataUnitVal(int unit) {
    if (unit != meta.unitVal) {
        meta.unitVal = unit;
        rescaleEditBox(gradMinEdit);
        rescaleEditBox(gradMaxEdit);
        // Limits from the old unit would mean nothing in the new one, so they start again at -1 to
        // 1, as in the constructor.
        setGradation(algoNearest(-1 / meta.valFactor), algoNearest(1 / meta.valFactor));
    }
    GPlugin::setDataUnitVal(unit);
}

void WaterfallPlugin::setFixXY(bool fix) {
    waterfall->setFixXY(fix);
    GPlugin::setFixXY(fix);
}

void WaterfallPlugin::setDataScanSpeed(int speed) {
    meta.scanSpeed = speed;
}

// ---- data ----

void WaterfallPlugin::frameComplete() {
    ++frameTriggers;
    snapshotMgr->executeTrigger(SnapshotMgr::TrgDisplayFrame, -1);
}

// index is the position of the first sample counted from the start of a pair of frames, and one
// call may cover several lines or run across the end of a frame. The loop handles one piece of a
// line per pass. The base class gets the data afterwards, except for an empty call that has just
// closed a frame.
void WaterfallPlugin::setData(const int* data, int count, int index) {
    // An empty call marks the end of a frame: if samples are pending it fires the trigger, so an
    // incomplete frame is still reported.
    if (count == 0) {
        if (chunksSinceTrigger != 0) {
            frameComplete();
            chunksSinceTrigger = 0;
            return;
        }
        GPlugin::setData(data, count, index);
        return;
    }
    if (count < 0 || index < 0 || !data) {
        GPlugin::setData(data, count, index);
        return;
    }
    const int64_t W = meta.rangeX, H = meta.rangeY;
    // In the paired orders each image row arrives as two lines, one per direction, so a frame has
    // twice as many samples.
    const bool paired = meta.dataOrder == GPlugin::ForBack || meta.dataOrder == GPlugin::backFor;
    const int64_t frameSize = W * H * (paired ? 2 : 1);
    // Samples land in the widget's own geometry, which the option "size"
    // may have made differ from the frame's; the widget drops what lies outside.
    const int cellsPerRow = waterfall->getFrameWidth();
    int64_t pos = index;
    int64_t used = 0;
    while (used < count) {
        const int64_t line = pos / W, col0 = pos % W;
        const int64_t row = paired ? line / 2 : line;
        const int64_t frameNo = row / H, r = row % H;
        // Frames alternate in vertical direction: even ones fill the image from the bottom row up,
        // odd ones from the top row down.
        const int y = int(frameNo % 2 == 0 ? H - 1 - r : r);
        const bool parity = frameNo % 2 != 0;
        // A change of parity means that another frame has begun. If the former one has pending
        // chunks, it is reported now, and the present chunk is the first of the new count.
        if (parity == lastFrameParity) {
            ++chunksSinceTrigger;
        } else {
            waterfall->setFull();
            if (chunksSinceTrigger != 0) frameComplete();
            chunksSinceTrigger = 1;
        }
        lastFrameParity = parity;
        // A piece ends at the end of the line or of the data. With W 260, column 250 and 30
        // samples left, 10 go into this line and 20 into the next pass.
        const int64_t end = std::min(W, col0 + count - used);
        const int64_t n = end - col0;
        pos += n;
        const bool forward = meta.dataOrder == GPlugin::ForFor ||
                             (meta.dataOrder == GPlugin::ForBack && line % 2 == 0) ||
                             (meta.dataOrder == GPlugin::backFor && line % 2 == 1);
        // Start of row y in the widget's own arrays, so it uses the widget's row length and not W.
        const int yOffset = y * cellsPerRow;
        for (int64_t i = col0; i < end; ++i) {
            const int value = data[used + i - col0];
            if (forward)
                waterfall->setValueFwd(int(i), y, yOffset, value);
            else
                waterfall->setValueBwd(int(W - 1 - i), y, yOffset, value);
        }
        used += n;
        // The last sample of a frame fires the trigger at once instead of waiting for the next
        // frame. Clearing the count keeps the parity change that follows from firing a second time
        // for the same frame.
        if (pos % frameSize == 0 && chunksSinceTrigger != 0) {
            frameComplete();
            chunksSinceTrigger = 0;
        }
    }
    GPlugin::setData(data, count, index);
}

// Sends a stored value through the same setter that the controls use, so widget, labels and
// buttons all follow it.
void WaterfallPlugin::savableChanged(QString name, QString value) {
    if (name == QLatin1String("ColorCoding")) {
        setColorCoding(value);
    } else if (name == QLatin1String("Magnification")) {
        magnificate(magnification->getValue().toInt());
    } else if (name == QLatin1String("ScanDirection")) {
        setDirection(value.toInt() != 0);
    } else if (name == QLatin1String("ShowSelTools")) {
        showToolbar(value.toInt() != 0);
    }
}

void WaterfallPlugin::gridPointsXChanged(int pointsX) {
    gridPointsX = pointsX;
}

void WaterfallPlugin::gridPointsYChanged(int pointsY) {
    gridPointsY = pointsY;
}

// Hands out the frame through widget when the image can carry its position, and null when the X
// unit is not a length.
void WaterfallPlugin::encodeMetadata(QWidget** widget) {
    *widget = nullptr;
    double factor = 1.0;
    const char* unit = algoGetBaseUnit(meta.unitX, nullptr, &factor);
    // Only lengths travel with an image: the receiver places it in metres.
    if (!unit || unit[0] != 'm') return;
    // Allocated once and reused, because the frame keeps the bare pointer in dragMetadata; the
    // array belongs to the plugin.
    if (!dragArea) dragArea.reset(new double[5]);
    // Converts raw lengths to steps of 1e-11 m. With a factor of 1e-10 m, toTenPm is 10 and an
    // offset of 50 becomes 500, which is 5 nm. The rotation goes out in radians.
    const double toTenPm = factor * 1e11;
    dragArea[0] = meta.offsetX * toTenPm;
    dragArea[1] = meta.offsetY * toTenPm;
    dragArea[2] = meta.physX * toTenPm;
    dragArea[3] = meta.physY * toTenPm;
    dragArea[4] = meta.rotation * kTwoPi / 65535;
    frame->dragMetadata = dragArea.get();
    *widget = frame;
}

void WaterfallPlugin::popupMenu(const QPoint& pos) {
    frame->updateDetachMenuItem(detachAction);
    qth_execMenu(menu, pos);
}

void WaterfallPlugin::set3dMode(bool /*show3d*/) {}

void WaterfallPlugin::matchSizeToContents() {
    // Takes the widget's present size, so call it after the size has changed, as setOption() does.
    scrollArea->setMinimumSize(waterfall->width() + 24, waterfall->height() + 32);
}

void WaterfallPlugin::renameView() {
    snapshotMgr->editName(frame, name);
}

// ---- selections ----

void WaterfallPlugin::switchMode(int mode, QPushButton* own, bool on) {
    // Unchecking another button emits its toggled signal, which enters this function again with on
    // = false and resets mode and border. The lines after the loop must therefore stay after it,
    // or the new mode would be cleared at once.
    if (on) {
        for (QPushButton* b : {rangeButton, angleButton, centerButton, pathButton, gridButton})
            if (b != own && b->isChecked()) b->setChecked(false);
    }
    // A selection made with the former tool must not be accepted under the new one, so accepting
    // waits for the next onSelection().
    acceptButton->setEnabled(false);
    qth_setWidgetColor(imageFrame, on ? kOrange : QColor(Qt::black), false);
    // Mode 0 means no selection; 1 to 5 are the cases that onSelection() tells apart.
    waterfall->setSelectionMode(on ? mode : 0);
    emit statusChanged(QString(), -1, 0);
}

void WaterfallPlugin::setRgSelect(bool on) {
    switchMode(1, rangeButton, on);
}

void WaterfallPlugin::setAgSelect(bool on) {
    switchMode(2, angleButton, on);
}

void WaterfallPlugin::setPtSelect(bool on) {
    switchMode(3, centerButton, on);
}

void WaterfallPlugin::setLsSelect(bool on) {
    switchMode(4, pathButton, on);
}

void WaterfallPlugin::setGrSelect(bool on) {
    switchMode(5, gridButton, on);
    // The dialog follows the button, so it also closes when another tool unchecks this one.
    gridDialog->setVisible(on);
}

namespace {

// The sums are formed in 64 bits, so large physical coordinates cannot overflow. Halves are cut: 0
// and 259 give 129.
QPoint centreOf(const QRect& r) {
    return QPoint(int((int64_t(r.left()) + r.right()) / 2),
                  int((int64_t(r.top()) + r.bottom()) / 2));
}

// A value already in its unit's own prefix: no input prefix, else it counts twice.
QString number(double value, int unitCode, double resolution = 0) {
    return GPlugin::formatValue(value, unitCode, resolution, ' ', 4, 'g');
}

}  // namespace

// Turns the marked rectangles from screen pixels into cells, then by mode into physical
// coordinates, and keeps them in selection for acceptSelection(). An empty list leaves the former
// selection in place.
void WaterfallPlugin::onSelection(Waterfall::SelectionMode mode,
                                  const Waterfall::SelectionList& list) {
    if (list.isEmpty()) return;
    selection = list;
    const int m = waterfall->getScale();
    for (QRect& r : selection) {
        auto toCell = [&](QPoint p) {
            waterfall->transformCoord(p, true);
            // Undoes the zoom: at scale 3, pixel 10 is cell 3; at scale -2, pixel 10 is cell 20.
            return m > 0 ? QPoint(p.x() / m, p.y() / m) : QPoint(p.x() * -m, p.y() * -m);
        };
        const QRect in = r;
        QRect out;
        const QPoint a = toCell(in.topLeft()), b = toCell(in.bottomRight());
        // setCoords() keeps the corners in the order of the drag, even when the width turns
        // negative. The angle mode needs this, since its line runs from the top left to the bottom
        // right point of the rectangle.
        out.setCoords(a.x(), a.y(), b.x(), b.y());
        r = out;
    }
    QString text;
    switch (mode) {
        case 1: {
            const QRect p = pixelToPhys(selection.front(), true).normalized();
            selection.front() = p;
            text = tr("Selection: X: %1 - %2  Y: %3 - %4")
                       .arg(number(p.left(), meta.unitX), number(p.right(), meta.unitX),
                            number(p.top(), meta.unitX), number(p.bottom(), meta.unitX));
            break;
        }
        case 2: {
            const QRect& l = selection.front();
            const double dx = double(l.right()) - l.left(), dy = double(l.bottom()) - l.top();
            // Cell rows count downward, so the signs are chosen to make angles grow
            // counterclockwise. A drag straight up, dx 0 and dy -10, gives atan2 = -pi/2; adding
            // pi leaves pi/2, which is 16383 units or about 90 degrees.
            int64_t a = int64_t((std::atan2(dy, -dx) + kTwoPi / 2) / (kTwoPi / 65535));
            // The line was drawn on an image that is already rotated, so the present rotation is
            // added and the sum is wrapped into 0 to 65534.
            a += meta.rotation;
            a %= 65535;
            if (a < 0) a += 65535;
            selectedAngle = int(a);
            // Distances do not change under rotation, so the plain coordinates will do.
            const QPoint p0 = pixelToPhys(l.topLeft(), false);
            const QPoint p1 = pixelToPhys(l.bottomRight(), false);
            const double dist = std::hypot(double(p1.x()) - p0.x(), double(p1.y()) - p0.y());
            int v0 = 0, v1 = 0;
            // A point on a cell without data counts as 0.0, in the difference dZ as well.
            const double z0 = waterfall->getValue(l.left(), l.top(), &v0)
                                  ? (v0 - double(meta.offsetVal)) * meta.valFactor
                                  : 0.0;
            const double z1 = waterfall->getValue(l.right(), l.bottom(), &v1)
                                  ? (v1 - double(meta.offsetVal)) * meta.valFactor
                                  : 0.0;
            text = tr("Selected: %1\u00b0, Dist: %2, Z0: %3, Z1: %4, dZ: %5")
                       .arg(QString::number(a * 360.0 / 65535, 'g'), number(dist, meta.unitX),
                            number(z0, meta.unitVal), number(z1, meta.unitVal),
                            number(z1 - z0, meta.unitVal));
            break;
        }
        case 3: {
            // A rectangle of the full frame is moved to the picked point, so the new range keeps
            // the size of the present one and only its centre changes.
            QRect whole(0, 0, meta.rangeX, meta.rangeY);
            whole.moveCenter(centreOf(selection.front()));
            const QRect p = pixelToPhys(whole, true);
            selection.front() = p;
            const QPoint c = centreOf(p);
            text = tr("Selection: X: %1 Y: %2")
                       .arg(number(c.x(), meta.unitX), number(c.y(), meta.unitX));
            if (sendCoordToPeers) {
                const QPoint wc = centreOf(whole);
                // Peers get the centre in cells with Y counted from the bottom: with rangeY 260, a
                // centre in row 100 is sent as 160.
                sendEventToPeers(QStringLiteral("rawcoord"),
                                 QStringLiteral("%1,%2").arg(wc.x()).arg(meta.rangeY - wc.y()),
                                 true);
            }
            break;
        }
        case 4: {
            // Every path point is converted, while the status text shows the latest one.
            for (QRect& r : selection) r = pixelToPhys(r, true);
            const QPoint c = centreOf(selection.back());
            text = tr("Selection: X: %1 Y: %2")
                       .arg(number(c.x(), meta.unitX), number(c.y(), meta.unitX));
            break;
        }
        case 5: {
            const QRect r = selection.front();
            auto point = [&](int x, int y) {
                const QPoint p = pixelToPhys(QPoint(x, y), true);
                return QRect(p, p);
            };
            // Three corners describe the grid: origin at the top left, end of the X axis at the
            // top right, end of the Y axis at the bottom left. Each is rotated by itself, so the
            // grid turns with the frame. acceptSelection() depends on this number and order.
            selection = {point(r.left(), r.top()), point(r.right(), r.top()),
                         point(r.left(), r.bottom())};
            break;
        }
        default:
            break;
    }
    emit statusChanged(text, 60000, 0);
    acceptButton->setEnabled(mode != 0);
}

// Emits the stored selection in the form of the tool that is switched on; centre and range share
// one signal because both are kept as a physical rectangle.
void WaterfallPlugin::acceptSelection() {
    if (selection.isEmpty()) return;
    emit statusChanged(QString(), -1, 0);
    const auto trigger = GPlugin::DataTrigger(meta.dataTrigger);
    if (angleButton->isChecked()) {
        emit angleSelected(selectedAngle);
    } else if (centerButton->isChecked() || rangeButton->isChecked()) {
        emit rangeSelected(selection.front(), trigger);
    } else if (pathButton->isChecked()) {
        PathList path;
        for (const QRect& r : selection) path.append(centreOf(r));
        emit pathSelected(path, trigger);
    } else if (gridButton->isChecked() && selection.size() == 3) {
        const QPoint origin = selection[0].topLeft();
        // An axis with fewer than two points has no extent, so its end falls onto the origin.
        PathList points = {origin, gridPointsX < 2 ? origin : selection[1].topLeft(),
                           gridPointsY < 2 ? origin : selection[2].topLeft()};
        emit gridSelected(points, gridPointsX, gridPointsY, trigger);
    }
    // Path and grid stay switched on, so the same selection can be accepted again. The other tools
    // are done after one use, and unchecking them ends the selection mode through switchMode().
    if (!pathButton->isChecked() && !gridButton->isChecked()) {
        for (QPushButton* b : {angleButton, centerButton, pathButton, rangeButton})
            b->setChecked(false);
        acceptButton->setEnabled(false);
    }
    // In Step mode the centre tool goes off after a position is accepted; setDataTrigger() or
    // init() enables it again.
    if (meta.dataTrigger == GPlugin::Step) centerButton->setEnabled(false);
}

// ---- zoom ----

void WaterfallPlugin::magnificate(int step) {
    const int present = waterfall->getScale();
    // 0 and -1 are no zoom steps of their own, so they jump across the gap: from scale 1 a request
    // for 0 gives -2, from scale -2 a request for -1 gives 1. This lets a caller simply count the
    // scale up or down by one.
    if (step == 0 || step == -1) step = present <= 0 ? 1 : -2;
    step = std::min(20, std::max(-20, step));
    // Stored first, because updateZoomLb() and updateGauge() read the zoom back through getZoom().
    magnification->setValue(step);
    zoomInButton->setEnabled(step < 20);
    zoomInAction->setEnabled(step < 20);
    zoomOutButton->setEnabled(step >= -19);
    zoomOutAction->setEnabled(step >= -19);
    waterfall->setScale(step);
    updateZoomLb();
    updateGauge();
}

void WaterfallPlugin::zoomIn() {
    // Takes the first step above the present one, which also works from a value between two steps:
    // 4 goes to 5. At 20 no larger step exists and the zoom stays.
    const int present = getZoom();
    int next = present;
    for (int s : kZoomSteps)
        if (s > present) {
            next = s;
            break;
        }
    magnificate(next);
}

void WaterfallPlugin::zoomOut() {
    const int present = getZoom();
    int next = present;
    // From -15 or below, the next step is the lowest one. The search below finds the first step
    // not under the present value and takes the one before it: from 5 or 4 it arrives at 3, from 1
    // at -2.
    if (present <= -15) {
        next = -20;
    } else {
        for (size_t i = 1; i < std::size(kZoomSteps); ++i)
            if (kZoomSteps[i] >= present) {
                next = kZoomSteps[i - 1];
                break;
            }
    }
    magnificate(next);
}

void WaterfallPlugin::updateZoomLb() {
    // 100% shows no text. Reduced sizes appear in red, -3 as 33.3333%, since cells are then left
    // out or merged on the screen; enlarged ones appear in black, 3 as 300%. The division is sound
    // because magnificate() stores no 0.
    const int m = getZoom();
    if (m == 1) {
        zoomLabel->clear();
    } else if (m < 1) {
        zoomLabel->setText(QString::number(-100.0 / m, 'g', 6) + QLatin1Char('%'));
        qth_setWidgetColor(zoomLabel, Qt::red, true);
    } else {
        zoomLabel->setText(QString::number(m * 100) + QLatin1Char('%'));
        qth_setWidgetColor(zoomLabel, Qt::black, true);
    }
}

void WaterfallPlugin::updateGauge() {
    // Without a physical width there is nothing to measure, and the bar keeps its last state.
    if (meta.physX <= 0) return;
    const int m = getZoom();
    // Becomes the width of the image in screen pixels. Enlarged, the product is capped at the int
    // maximum; reduced, it is rounded to nearest: 260 cells at -3 give (260 + 1) / 3 = 87.
    int n = meta.rangeX;
    if (m > 0)
        n = int(std::min<int64_t>(int64_t(n) * m, INT32_MAX));
    else if (m < 0)
        n = (n - m / 2) / -m;
    char prefix = ' ';
    double factor = 1.0;
    const char* unit = algoGetBaseUnit(meta.unitX, &prefix, &factor);
    int length = 0, tick = 0;
    char tickPrefix = ' ';
    algoCalcGaugeDisplay(n, meta.physX, prefix, &length, &tick, &tickPrefix);
    // The bar's length comes from the calculation above and its label from tick and prefix; a tick
    // below 1 leaves the label empty.
    scaleBar->setFixedSize(std::max(length, 0), 7);
    if (tick < 1)
        scaleLabel->clear();
    else
        scaleLabel->setText(tr(" %1 %2%3")
                                .arg(tick)
                                .arg(algoGetPrintablePrefix(tickPrefix))
                                .arg(QString::fromUtf8(unit ? unit : "")));
}

// ---- gradation, colour and direction ----

void WaterfallPlugin::rescaleEditBox(UnitEdit* edit) {
    char prefix = ' ';
    double factor = 1.0;
    const char* unit = algoGetBaseUnit(meta.unitVal, &prefix, &factor);
    // The edit gets factor and offset for display, while its value stays raw; gradEdited() passes
    // that value on as a colour limit without converting it.
    edit->configure(QString::fromUtf8(unit ? unit : ""), prefix, meta.valFactor, meta.offsetVal,
                    -1000000000, 1000000000, false);
    fitGradationEdits(QString::fromUtf8(unit ? unit : ""));
}

void WaterfallPlugin::fitGradationEdits(const QString& unit) {
    // Four significant digits with sign, prefix and unit: the widest limit shown.
    const QString widest = QStringLiteral("-888.8 M") + unit;
    for (UnitEdit* e : {gradMinEdit, gradMaxEdit})
        if (e) e->setFixedWidth(qth_fieldWidthFor(e, widest));
}

void WaterfallPlugin::setGradation(int min, int max) {
    // The upper limit is kept above the lower one: 5 and 5 become 5 and 6, 10 and 3 become 10 and
    // 11. At the largest int both stay equal, as adding 1 would overflow.
    const int top = max <= min ? (min == INT32_MAX ? min : min + 1) : max;
    gradMinEdit->setValue(min, false);
    gradMaxEdit->setValue(top, false);
    // The labels take their text from the edits, so the edits must be set first.
    gradMinLabel->setText(gradMinEdit->normalizedText(nullptr, nullptr));
    gradMaxLabel->setText(gradMaxEdit->normalizedText(nullptr, nullptr));
    waterfall->setGradation(min, top);
    colorGauge->update();
}

void WaterfallPlugin::gradEdited() {
    setGradation(int(gradMinEdit->getValue()), int(gradMaxEdit->getValue()));
}

void WaterfallPlugin::resetGradation() {
    int min = 0, max = 0;
    // If both limits stay at 0, setGradation() widens them to 0 and 1.
    waterfall->getDataRange(min, max, true);
    setGradation(min, max);
}

void WaterfallPlugin::updateColorMenu() {
    // actions() returns a list of its own, so entries can be removed and deleted while the loop
    // runs over it.
    for (QAction* a : colorGroup->actions()) {
        colorGroup->removeAction(a);
        delete a;
    }
    colorMenu->clear();
    QStringList names = {QStringLiteral("Grayscale"), QStringLiteral("Spectrum")};
    const QDir folder(QCoreApplication::applicationDirPath());
    const QFileInfoList files =
        folder.entryInfoList({QStringLiteral("*.col"), QStringLiteral("*.lut")},
                             QDir::Files | QDir::Readable, QDir::Name);
    for (int k = 0; k < names.size() + files.size(); ++k) {
        // Built-in tables come first, then the files; the line between them appears only if there
        // is at least one file.
        if (k == names.size()) colorMenu->addSeparator();
        const QString text =
            k < names.size() ? names[k]
                             : files[k - names.size()].fileName().section(QLatin1Char('.'), 0, 0);
        QAction* a = colorMenu->addAction(text);
        a->setCheckable(true);
        // Before a table has been stored, the first entry, Grayscale, carries the mark.
        a->setChecked(text == colorCoding->getValue() ||
                      (colorCoding->getValue().isEmpty() && k == 0));
        colorGroup->addAction(a);
    }
}

// Built-in names are handled directly, any other name is looked up as a file in the program
// folder. The name is stored only after success, so a failed load keeps the former setting.
bool WaterfallPlugin::setColorCoding(QString name) {
    bool ok = true;
    if (name == QLatin1String("Grayscale")) {
        waterfall->setColorCoding(0);
    } else if (name == QLatin1String("Spectrum")) {
        waterfall->setColorCoding(1);
    } else {
        // A plain name only: a profile must not point the reader anywhere else.
        const QString folder = QCoreApplication::applicationDirPath();
        const bool plain = !name.isEmpty() && !name.contains(QLatin1Char('/')) &&
                           !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1String(".."));
        QString path = folder + QDir::separator() + name + QStringLiteral(".col");
        ok = false;
        if (plain) {
            const QString lut = folder + QDir::separator() + name + QStringLiteral(".lut");
            // If both files exist for a name, the .lut file wins over the .col file.
            if (QFileInfo::exists(lut)) path = lut;
            if (QFileInfo::exists(path)) ok = waterfall->setColorCoding(path);
        }
        if (!ok) {
            emit statusChanged(tr("Failed to read color lookup table\nfrom file '%1'").arg(path),
                               -1, 1);
            return false;
        }
    }
    colorCoding->setValue(name);
    colorGauge->update();
    return ok;
}

void WaterfallPlugin::setDirection(bool fwd) {
    waterfall->setDirection(fwd);
    directionLabel->setPixmap(
        toolPicture(fwd ? QStringLiteral("\u2192") : QStringLiteral("\u2190"), Qt::black));
    // setChecked() emits toggled and so calls this function once more; by then the button agrees
    // with fwd, and the recursion ends there.
    if (directionButton->isChecked() != fwd) directionButton->setChecked(fwd);
    scanDirection->setValue(fwd ? 1 : 0);
}

void WaterfallPlugin::showToolbar(bool show) {
    showSelTools->setValue(show ? 1 : 0);
    toolBar->setVisible(show);
    // Setting the action calls back into this function in the same way, and the comparison stops
    // it after one round.
    if (showToolsAction->isChecked() != show) showToolsAction->setChecked(show);
}

// ---- read-outs ----

QPoint WaterfallPlugin::pixelToPhys(const QPoint& pixel, bool rotate) const {
    // Physical units per cell, or 1 while no physical size is set. The offset is the centre of the
    // frame: with physX 2600 and rangeX 260 a cell is 10 units wide, and columns 0 and 259 lie at
    // -1295 and +1295 from it.
    const double sx = meta.physX > 0 ? double(meta.physX) / meta.rangeX : 1.0;
    const double sy = meta.physY > 0 ? double(meta.physY) / meta.rangeY : 1.0;
    const double cx = sx * (pixel.x() - (meta.rangeX - 1) * 0.5);
    // Reversed, because cell rows count downward and physical Y points upward.
    const double cy = sy * ((meta.rangeY - 1) * 0.5 - pixel.y());
    if (!rotate)
        return QPoint(meta.offsetX + int(std::trunc(cx)), meta.offsetY + int(std::trunc(cy)));
    // Rotation acts around the centre of the frame, so it comes before the offset is added.
    return QPoint(meta.offsetX + int(std::trunc(cx * meta.rotCos - cy * meta.rotSin)),
                  meta.offsetY + int(std::trunc(cx * meta.rotSin + cy * meta.rotCos)));
}

// Only the centre is rotated; width and height come from the unrotated corners. The result is thus
// an upright rectangle whose place is right in the rotated frame and whose size is not distorted.
QRect WaterfallPlugin::pixelToPhys(const QRect& pixels, bool rotate) const {
    const QRect n = pixels.normalized();
    const QPoint a = pixelToPhys(QPoint(n.right(), n.bottom()), false);
    const QPoint b = pixelToPhys(QPoint(n.left(), n.top()), false);
    const QRect size = QRect(a, b).normalized();
    // Taken as differences of the edges, since QRect::width() would add 1.
    const int w = size.right() - size.left(), h = size.bottom() - size.top();
    const QPoint c = pixelToPhys(
        QPoint(int((int64_t(n.left()) + n.right()) / 2), int((int64_t(n.top()) + n.bottom()) / 2)),
        rotate);
    QRect out;
    // The right edge is computed from the left one plus w, so odd sizes survive the halving:
    // centre 100 and w 5 give 98 to 103.
    out.setCoords(c.x() - w / 2, c.y() - h / 2, c.x() - w / 2 + w, c.y() - h / 2 + h);
    return out;
}

QString WaterfallPlugin::getToolTip(const QPoint& pos) const {
    int x = 0, y = 0, v = 0;
    // The position lines are built in either case; the value line is added only for a cell that
    // holds data.
    const bool has = waterfall->getValue(pos, x, y, v);
    const QPoint p = pixelToPhys(QPoint(x, y), true);
    QString text = snapshotMgr->getName() + QStringLiteral("\nX: ") +
                   number(p.x(), meta.unitX, p.x() + 1.0) + QStringLiteral("\nY :") +
                   number(p.y(), meta.unitX, p.y() + 1.0);
    if (has) {
        const double value = (double(v) - meta.offsetVal) * meta.valFactor;
        text += QStringLiteral("\nValue: ") + number(value, meta.unitVal, value + meta.valFactor);
    }
    return text;
}
