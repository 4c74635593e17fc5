// The cyclic average filter of the collection.
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <algorithm>
#include <new>

#include "display/detail/filterloops.h"
#include "display/filters/ugfilter.h"
#include "util/qthelpers.h"

namespace {

// An open folder, 18 x 16.
const char* const openFolderXpm[] = {
    "18 16 4 1",          "  c None",           ". c #000000",        "+ c #FFE080",
    "@ c #C09020",        "                  ", "                  ", "  ....            ",
    " .++++.           ", ".++++++.......    ", ".+++++++++++++.   ", ".++++.........    ",
    ".+++.@@@@@@@@@@.  ", ".++.@@@@@@@@@@.   ", ".+.@@@@@@@@@@.    ", ".+.@@@@@@@@@.     ",
    "..@@@@@@@@@.      ", "..@@@@@@@@.       ", ".@@@@@@@@.        ", "..........        ",
    "                  ",
};

// Number of averaged points handed on per call in output, which lets the result pass through a
// fixed buffer on the stack instead of a second frame on the heap.
constexpr int BLOCK = 1019;

}  // namespace

AverageFilter::AverageFilter(QWidget* parent, QString name)
    : GPlugin(parent, std::move(name), &ugfilter::averageFilterType) {
    frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    auto* grid = new QGridLayout(frame);
    qth_setLayoutParams(grid, *_prefs->margin, controlSpacing());
    accButton = new QPushButton(tr("Accumulate"), frame);
    accButton->setCheckable(true);
    clrButton = new QPushButton(tr("Clear"), frame);
    savButton = new QPushButton(tr("Save"), frame);
    fileBtn = new QPushButton(frame);
    fileBtn->setIcon(QIcon(QPixmap(openFolderXpm)));
    const int side = fileBtn->sizeHint().height();
    fileBtn->setFixedSize(side, side);
    countLbl = new QLabel(frame);
    grid->addWidget(accButton, 0, 0);
    grid->addWidget(clrButton, 0, 1);
    grid->addWidget(savButton, 0, 2);
    grid->addWidget(fileBtn, 0, 3);
    grid->setColumnStretch(4, 100);
    grid->addWidget(new QLabel(tr("Curves:"), frame), 0, 5);
    grid->addWidget(countLbl, 0, 6);
    connect(accButton, &QPushButton::toggled, this, &AverageFilter::setOn);
    connect(clrButton, &QPushButton::clicked, this, &AverageFilter::clear);
    connect(savButton, &QPushButton::clicked, this, &AverageFilter::save);
    connect(fileBtn, &QPushButton::clicked, this, &AverageFilter::selectFile);
    fileName = ugDefaultFileName(this->name, QStringLiteral(".txt"));
    updateDisplay();
}

AverageFilter::~AverageFilter() {
    delete frame;
}

QWidget* AverageFilter::getWidget() {
    return frame;
}

void AverageFilter::setOption(QString, QString) {}

// Sums are dropped only when the order moves between the linear group (Linear, Triggered) and the
// others. A change inside a group, such as Linear to Triggered, keeps them. The new state is shown
// before the order goes on to the base class.
void AverageFilter::setDataOrder(GPlugin::DataOrder order) {
    const bool lin = order == GPlugin::Linear || order == GPlugin::Triggered;
    if (lin != linear) {
        linear = lin;
        std::fill(sums.begin(), sums.end(), 0.0);
        frames = 0;
        updateDisplay();
    }
    GPlugin::setDataOrder(order);
}

void AverageFilter::setDataRangeX(int n) {
    const size_t size = n > 0 ? static_cast<size_t>(n) : 0;
    try {
        frameBuffer.resize(size, 0);
        sums.resize(size, 0.0);
        // Assigned after both resizes have succeeded, so points never exceeds the length of either
        // vector; setData and output rely on that for their bounds.
        points = static_cast<int>(size);
    } catch (const std::bad_alloc&) {
        // No room for the frame: nothing is accumulated until a RangeX fits.
        frameBuffer.clear();
        frameBuffer.shrink_to_fit();
        sums.clear();
        sums.shrink_to_fit();
        points = 0;
    }
    GPlugin::setDataRangeX(n);
}

void AverageFilter::setData(const int* data, int count, int index) {
    // Only the part of the block that lies inside the frame is kept.
    const long long from = std::max<long long>(index, 0);
    // Computed in long long so that index + count cannot overflow. With 100 points, a block of 30
    // at index -10 gives from 0 and to 20: data[10] to data[29] land in columns 0 to 19.
    const long long to = std::min<long long>(static_cast<long long>(index) + count, points);
    if (from < to)
        std::copy(data + (from - index), data + (to - index), frameBuffer.begin() + from);
    // The copy above has already run, so the frame buffer is kept up to date even while samples
    // merely pass through. Accumulation switched on in mid-frame therefore still finds the earlier
    // part of that frame.
    if (linear || !on) {
        GPlugin::setData(data, count, index);
        return;
    }
    // A frame counts as complete when a block ends exactly on its last point: with 1000 points,
    // 100 samples at 900 complete it and 100 at 950 do not. Until then nothing is handed on.
    if (points <= 0 || static_cast<long long>(index) + count != points) return;
    filterloops::accumulate(sums.data(), frameBuffer.data(), static_cast<size_t>(points));
    ++frames;
    updateDisplay();
    output();
}

// Sends sums / frames through the base class's setData, so the averages do not come back into this
// class's accumulation. 2500 points go out in pieces of 1019, 1019 and 462.
void AverageFilter::output() {
    if (frames < 1) return;
    int block[BLOCK];
    const double count = frames;
    for (int k = 0; k < points; k += BLOCK) {
        const int n = std::min(BLOCK, points - k);
        filterloops::divideRound(block, sums.data() + k, static_cast<size_t>(n), count);
        GPlugin::setData(block, n, k);
    }
}

void AverageFilter::setOn(bool b) {
    on = b;
}

void AverageFilter::clear() {
    std::fill(sums.begin(), sums.end(), 0.0);
    frames = 0;
    updateDisplay();
}

// Appends one line per call, so repeated saves collect in the same file. Averages 1.5 and 2 become
// "1.5 ; 2 " and a line end; with no frame counted the values are written as 0, which also avoids
// dividing by zero.
void AverageFilter::save() {
    QFile file(fileName);
    failed = !file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
    if (!failed) {
        QByteArray text;
        for (int i = 0; i < points; ++i) {
            if (i) text += "; ";
            text +=
                QByteArray::number(frames ? sums[static_cast<size_t>(i)] / frames : 0.0, 'g', 6);
            text += ' ';
        }
        text += '\n';
        failed = file.write(text) != text.size();
        // Data may still sit in the file object's buffer after write, so a full disk can show up
        // only here. The outcome stays in failed and labels the button until another save.
        if (!file.flush()) failed = true;
        file.close();
    }
    updateDisplay();
}

void AverageFilter::selectFile() {
    const QString start = fileName.isEmpty() ? *_prefs->imagePath : fileName;
    QString chosen = qth_getSaveFileName(frame, tr("Select Output File"), start,
                                         tr("Textfiles (*.txt);;All files (*)"));
    if (chosen.isEmpty()) return;
    if (!chosen.contains(QLatin1Char('.'))) chosen += QStringLiteral(".txt");
    fileName = chosen;
}

void AverageFilter::updateDisplay() {
    // Unchecking emits toggled at once, which runs setOn(false); on is therefore already false
    // when canStore is computed below. setOn does not call back into this method, so there is no
    // recursion.
    if (linear && on) accButton->setChecked(false);
    accButton->setEnabled(!linear);
    const bool canStore = !linear && on && frames > 0;
    clrButton->setEnabled(canStore);
    savButton->setEnabled(canStore);
    countLbl->setText(QString::number(frames));
    savButton->setText(failed ? tr("FAILED") : tr("Save"));
}
