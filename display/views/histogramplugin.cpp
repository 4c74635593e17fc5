/*
 * Builds the histogram page with its controls and feeds channel data into the image. applyBinning
 * turns a binning into the shifts and masks with which setData takes event words apart, and sizes
 * the histogram to match, so the two change together. The spin boxes drive the histogram through
 * their signals, and setSlice and setSlcCnt limit each other's box so that the slice range stays
 * within 512. The widgets belong to the frame, which the parent may delete first; setData, init
 * and setDataBinning therefore test frame before they touch histogram.
 */
#include "display/views/histogramplugin.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

#include "display/views/histogram.h"
#include "util/qthelpers.h"

namespace {

GPlugin* histogramFactory(QWidget* parent, QString name) {
    return new HistogramPlugin(parent, std::move(name));
}

const GPlugin::PluginDescriptor histogramDescriptor(
    QStringLiteral("3D Histogram Display"),
    QStringLiteral("Displays 2D projections of 3D histograms h(x,y,z) with h color coded."), 0x1,
    histogramFactory);

constexpr int RAISED_PANEL = 34;  // QFrame::Panel | QFrame::Raised
constexpr int MAX_SLICES = 512;

const char* zoomInXpm[] = {
    "16 16 3 1",        "  c None",         ". c #000000",      "+ c #FFFFFF",
    "                ", "   .......      ", "  ..+++++..     ", " ..+++.+++..    ",
    " .++++.++++.    ", " .++++.++++.    ", " .+.......+.    ", " .++++.++++.    ",
    " .++++.++++.    ", " ..+++.+++..    ", "  ..+++++...    ", "   ..........   ",
    "           ...  ", "            ... ", "             ...", "              ..",
};
const char* zoomOutXpm[] = {
    "16 16 3 1",        "  c None",         ". c #000000",      "+ c #FFFFFF",
    "                ", "   .......      ", "  ..+++++..     ", " ..+++++++..    ",
    " .+++++++++.    ", " .+++++++++.    ", " .+.......+.    ", " .+++++++++.    ",
    " .+++++++++.    ", " ..+++++++..    ", "  ..+++++...    ", "   ..........   ",
    "           ...  ", "            ... ", "             ...", "              ..",
};

// Bits of x, y and t in bytes 0, 1 and 2, each read as signed.
void bitsOf(int binning, int& bx, int& by, int& bt) {
    // The cast gives a byte of 0x80 or more a negative count, which applyBinning refuses. 0x090909
    // gives 9, 9 and 9; bits above the third byte are ignored.
    bx = static_cast<int8_t>(binning & 0xFF);
    by = static_cast<int8_t>((binning >> 8) & 0xFF);
    bt = static_cast<int8_t>((binning >> 16) & 0xFF);
}

}  // namespace

HistogramPlugin::HistogramPlugin(QWidget* parent, QString name)
    : GPlugin(parent, std::move(name), &histogramDescriptor), frame(new QFrame(parent)) {
    frame->setFrameStyle(RAISED_PANEL);
    auto* layout = new QVBoxLayout(frame);
    qth_setLayoutParams(layout, 5, 5);

    scrollBox = new ScrollBox(frame);
    // It asks for the whole image but may be made smaller, then it scrolls.
    scrollBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    histogram = new Histogram;
    scrollBox->setWidget(histogram);
    scrollBox->setAlignment(Qt::AlignCenter);
    layout->addWidget(scrollBox, 1000);

    auto* grid = new QGridLayout;
    layout->addLayout(grid);
    gradStartBox = qth_makeSpinBox(-1000000000, 1000000000, 1, frame);
    gradEndBox = qth_makeSpinBox(-1000000000, 1000000000, 1, frame);
    sliceBox = qth_makeSpinBox(0, MAX_SLICES - 1, 1, frame);
    sliceCountBox = qth_makeSpinBox(1, MAX_SLICES, 1, frame);
    autoButton = new QPushButton(tr("Auto"), frame);
    autoButton->setFixedWidth(50);
    const int side = autoButton->sizeHint().height();
    zoomInButton = new QPushButton(frame);
    zoomInButton->setIcon(qth_makeIcon(zoomInXpm, nullptr));
    zoomInButton->setFixedSize(side, side);
    zoomOutButton = new QPushButton(frame);
    zoomOutButton->setIcon(qth_makeIcon(zoomOutXpm, nullptr));
    zoomOutButton->setFixedSize(side, side);
    zoomOutButton->setEnabled(false);

    grid->addWidget(new QLabel(tr("GradStart"), frame), 0, 1);
    grid->addWidget(gradStartBox, 0, 2);
    grid->addWidget(autoButton, 0, 3);
    grid->addWidget(gradEndBox, 0, 4);
    grid->addWidget(new QLabel(tr("GradEnd"), frame), 0, 5);
    grid->addWidget(new QLabel(tr("t"), frame), 1, 1);
    grid->addWidget(sliceBox, 1, 2);
    auto* zoomRow = new QHBoxLayout;
    zoomRow->addWidget(zoomInButton);
    zoomRow->addWidget(zoomOutButton);
    zoomRow->addStretch();
    grid->addLayout(zoomRow, 1, 3);
    grid->addWidget(sliceCountBox, 1, 4);
    grid->addWidget(new QLabel(tr("Slices"), frame), 1, 5);
    grid->setColumnStretch(0, 10);
    grid->setColumnStretch(6, 10);

    gradStartBox->setToolTip(
        tr("Gradation Minimum.\nAll smaller values are\nrepresented by black pixels."));
    gradEndBox->setToolTip(
        tr("Gradation Maximum.\nAll bigger values are\nrepresented by white pixels."));
    autoButton->setToolTip(tr("Calculate gradation limits\nfrom currently displayed values."));
    sliceBox->setToolTip(tr("First visible time slice of data."));
    sliceCountBox->setToolTip(tr("Number of visible time slices."));
    zoomInButton->setToolTip(tr("Zoom in"));
    zoomOutButton->setToolTip(tr("Zoom out"));

    connect(gradStartBox, QOverload<int>::of(&QSpinBox::valueChanged), histogram,
            &Histogram::setGradationStart);
    connect(gradEndBox, QOverload<int>::of(&QSpinBox::valueChanged), histogram,
            &Histogram::setGradationEnd);
    connect(sliceBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &HistogramPlugin::setSlice);
    connect(sliceCountBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &HistogramPlugin::setSlcCnt);
    connect(autoButton, &QPushButton::clicked, this, &HistogramPlugin::resetGradation);
    connect(zoomInButton, &QPushButton::clicked, this, &HistogramPlugin::zoomIn);
    connect(zoomOutButton, &QPushButton::clicked, this, &HistogramPlugin::zoomOut);

    // The binning the plug-in starts with is applied here: handing it to
    // setDataBinning would find it unchanged and leave the image at its own
    // small default.
    if (!applyBinning(binning)) {
        // Nobody listens yet; the page connects after construction.
        QTimer::singleShot(0, this, [this] { emit statusChanged(outOfMemoryText(), -1, 2); });
    }
    GPlugin::setDataBinning(binning);
    sliceCountBox->setMaximum(MAX_SLICES);
    // Needs the depth set by applyBinning: at the histogram's own default depth of 1 a count of
    // 512 would be ignored. The direct calls also cover a box whose value does not change below
    // and so sends no signal.
    histogram->setVisibleSliceFirst(0);
    histogram->setVisibleSliceCount(MAX_SLICES);
    gradStartBox->setValue(0);
    gradEndBox->setValue(10);
    sliceBox->setValue(0);
    sliceCountBox->setValue(MAX_SLICES);
    histogram->reset();
    GPlugin::init();
}

HistogramPlugin::~HistogramPlugin() {
    // A parent that went first has taken the frame along; the QPointer is then null, which delete
    // accepts.
    delete frame.data();
}

QWidget* HistogramPlugin::getWidget() {
    return frame;
}

QString HistogramPlugin::outOfMemoryText() const {
    return tr("Not enough memory available.\n%1 shows no histogram of %2 x %3 x %4 bins.")
        .arg(name)
        .arg(histogram->getWidth())
        .arg(histogram->getHeight())
        .arg(histogram->getDepth());
}

// False means only that memory ran out; a refused binning returns true and leaves shifts, masks
// and histogram as they were. The check comes before the shifts, so none is by a negative or
// excessive count. With 9 bits each, y starts at bit 9 and t at bit 18, each mask is 511 and 2^27
// bins are asked for.
bool HistogramPlugin::applyBinning(int b) {
    int bx, by, bt;
    bitsOf(b, bx, by, bt);
    if (bx < 0 || by < 0 || bt < 0 || bx + by + bt > 27) return true;
    shiftX = 0;
    shiftY = bx;
    shiftT = bx + by;
    maskX = (1 << bx) - 1;
    maskY = (1 << by) - 1;
    maskT = (1 << bt) - 1;
    // Stored before setRange reports, so a binning that failed for lack of memory counts as
    // current and setDataBinning does not try it again; Histogram::reset does.
    binning = b;
    return histogram->setRange(1 << bx, 1 << by, 1 << bt);
}

void HistogramPlugin::setDataBinning(int b) {
    if (frame && b != binning && !applyBinning(b)) emit statusChanged(outOfMemoryText(), -1, 2);
    // The base class gets the binning in each case, also one the image refused.
    GPlugin::setDataBinning(b);
}

void HistogramPlugin::setDataOrder(GPlugin::DataOrder order) {
    GPlugin::setDataOrder(order);
}

void HistogramPlugin::setDataEncoding(GPlugin::DataEncoding e) {
    encoding = e;
    GPlugin::setDataEncoding(e);
}

void HistogramPlugin::init() {
    if (frame) histogram->reset();
    GPlugin::init();
}

void HistogramPlugin::setData(const int* data, int count, int index) {
    if (!frame) {
        // The image went with the page; the data still go on.
    } else if (encoding == Int32) {
        int bx, by, bt;
        bitsOf(binning, bx, by, bt);
        const long long X = 1ll << bx, Y = 1ll << by, T = 1ll << bt;
        for (int i = 0; i < count; ++i) {
            // In 64 bits, since index + i may exceed int. x runs fastest: with 512 x 512 x 512
            // bins, position 262657 is 1 + 512 + 262144 and lands at (1, 1, 1). The remainders
            // wrap a position beyond the last bin back to the start.
            const long long p = static_cast<long long>(index) + i;
            if (p < 0) continue;
            // In 64 bits: the magnitude of the most negative word is no int.
            const long long v = std::llabs(static_cast<long long>(data[i]));
            // Contents above 254 are skipped, and the bin keeps what it had.
            if (v > 254) continue;
            histogram->setValue(static_cast<int>(p % X), static_cast<int>((p / X) % Y),
                                static_cast<int>((p / (X * Y)) % T), static_cast<int>(v));
        }
    } else if (encoding == Coord3d) {
        // Each field is two's complement with its 0 at the centre of the range;
        // unsigned sums wrap where int ones would overflow.
        const unsigned hx = unsigned(maskX + 1) / 2, hy = unsigned(maskY + 1) / 2,
                       ht = unsigned(maskT + 1) / 2;
        for (int i = 0; i < count; ++i) {
            const int w = data[i];
            // With 9 bits hx is 256: a field of 0 lands at 256, a field of 511, which is -1, at
            // 255, and one of 256, which is -256, at 0. The mask also strips the higher fields
            // that the shift leaves in place.
            const int x = static_cast<int>((hx + unsigned(w >> shiftX)) & unsigned(maskX));
            const int y = static_cast<int>((hy + unsigned(w >> shiftY)) & unsigned(maskY));
            const int t = static_cast<int>((ht + unsigned(w >> shiftT)) & unsigned(maskT));
            histogram->setHit(x, y, t);
        }
    }
    GPlugin::setData(data, count, index);
}

// Lowering the maximum below the box's value makes Qt change the value and signal it, so setSlcCnt
// runs before the histogram gets the new first slice. Slice 100 leaves at most 412 slices, and 412
// slices in turn let the first slice go up to 100.
void HistogramPlugin::setSlice(int slc) {
    sliceCountBox->setMaximum(MAX_SLICES - slc);
    if (slc >= 0) histogram->setVisibleSliceFirst(slc);
}

void HistogramPlugin::setSlcCnt(int cnt) {
    sliceBox->setMaximum(MAX_SLICES - cnt);
    if (cnt >= 0) histogram->setVisibleSliceCount(cnt);
}

// The button states follow the new zoom, which stays between 1 and 100, the range setScale clamps
// to.
void HistogramPlugin::zoomIn() {
    zoom = std::min(zoom + 1, 100);
    if (zoom >= 100) zoomInButton->setEnabled(false);
    if (zoom > 1) zoomOutButton->setEnabled(true);
    histogram->setScale(zoom);
}

void HistogramPlugin::zoomOut() {
    zoom = std::max(zoom - 1, 1);
    if (zoom < 100) zoomInButton->setEnabled(true);
    if (zoom <= 1) zoomOutButton->setEnabled(false);
    histogram->setScale(zoom);
}

void HistogramPlugin::resetGradation() {
    int min = 0, max = 0;
    histogram->getDataRange(min, max);
    // The limits are kept apart: sums that are all 5 give 5 to 6. In 64 bits, because a histogram
    // of no cells reports 2147483647 for both and adding 1 would overflow int.
    const long long end = min < max ? max : static_cast<long long>(min) + 1;
    const int newEnd = static_cast<int>(std::min<long long>(end, gradEndBox->maximum()));
    // A minimum above the present end would be refused by the image while the
    // box shows it, so the end moves first then.
    if (min > gradEndBox->value()) {
        gradEndBox->setValue(newEnd);
        gradStartBox->setValue(min);
    } else {
        // Here the start goes first: when limits of 50 and 90 change to 2 and 8, an end of 8 would
        // be refused while the start is still 50.
        gradStartBox->setValue(min);
        gradEndBox->setValue(newEnd);
    }
}
