// Filters of the collection that rework the shape of a stream rather than its
// values: scan direction, reduction, missing data and index correction.
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <algorithm>
#include <climits>

#include "display/detail/filterloops.h"
#include "display/filters/ugfilter.h"
#include "util/qthelpers.h"

namespace {

// Scan order and line length arrive through setters, which store them, work out what the output
// looks like and announce that downstream; setData then relies on the stored values. A block may
// span several scan lines, so DirectionFilter and ReductionFilter cut it at line ends, get line
// and column from the running index by division, and renumber what they keep. MissingFilter and
// IndexCorrFilter instead remember which index should come next. Positions are computed in 64 bits
// and reduced to their low 32 bits when handed on.
int toIndex(long long v) {
    return static_cast<int>(static_cast<unsigned long long>(v) & 0xFFFFFFFFull);
}

bool isPairedOrder(int order) {
    return order == GPlugin::ForBack || order == GPlugin::backFor;
}

}  // namespace

// ----------------------------------------------------------- DirectionFilter

DirectionFilter::DirectionFilter(QWidget* parent, QString name)
    : GPlugin(parent, std::move(name), &ugfilter::dirFilterType) {
    frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    auto* layout = new QHBoxLayout(frame);
    qth_setLayoutParams(layout, *_prefs->margin, controlSpacing());
    layout->addWidget(new QLabel(descriptor->name, frame));
    layout->addStretch();
    combo = new QComboBox(frame);
    // changeMode stores the position of the chosen entry as the mode, so a translation must keep
    // three entries in this order, separated by commas.
    combo->addItems(tr("Off,Forward,Backward").split(QLatin1Char(',')));
    combo->setCurrentIndex(Off);
    ugFitChoices(combo);
    combo->setToolTip(tr("Operation Mode of the filter."));
    layout->addWidget(combo);
    connect(combo, QOverload<int>::of(&QComboBox::activated), this, &DirectionFilter::changeMode);
}

DirectionFilter::~DirectionFilter() {
    // The frame is a child of the parent widget, not of this filter, so it would outlive the
    // filter without this.
    delete frame;
}

QWidget* DirectionFilter::getWidget() {
    return frame;
}

// Derives block, pass and the announced order from mode, order and length. Only a paired order
// needs lines picked out; a stream already running the wanted way passes whole, and one running
// the other way is blocked.
void DirectionFilter::update() {
    GPlugin::DataOrder out = order;
    block = false;
    pass = true;
    const bool paired = isPairedOrder(order);
    if (mode == Forward) {
        if (paired) {
            // Without a line length setData could not divide the index into lines, so the data
            // then passes whole.
            pass = length <= 0;
            out = GPlugin::ForFor;
        } else if (order == GPlugin::BackBack) {
            block = true;
            pass = length <= 0;
        }
    } else if (mode == Backward) {
        if (paired) {
            pass = length <= 0;
            out = GPlugin::BackBack;
        } else if (order == GPlugin::ForFor) {
            block = true;
            pass = length <= 0;
        }
    }
    GPlugin::setDataOrder(out);
}

void DirectionFilter::setDataOrder(GPlugin::DataOrder o) {
    order = o;
    update();
}

void DirectionFilter::setDataRangeX(int n) {
    length = n;
    GPlugin::setDataRangeX(n);
    update();
}

void DirectionFilter::changeMode(int m) {
    // The combo box also reports a choice that equals the present one; that must not request a
    // frame again.
    if (m == mode) return;
    mode = m;
    update();
    emit requestLastFrame();
}

void DirectionFilter::setData(const int* data, int count, int index) {
    if (block) return;
    // A negative index has no usable line number or parity, so such a block goes on unchanged.
    if (pass || index < 0) {
        GPlugin::setData(data, count, index);
        return;
    }
    // Which line parity stays: ForBack starts with a forward line, backFor
    // with a backward one.
    const bool forward = mode == Forward;
    // Even lines are kept for ForBack with Forward and for backFor with Backward; the two mixed
    // cases keep the odd lines.
    const long long keptParity = (order == GPlugin::ForBack) == forward ? 0 : 1;
    const long long L = length;
    long long at = index;
    int done = 0;
    while (done < count) {
        const long long n = at / L;
        const long long p = at % L;
        // A piece ends at the end of the line or of the block, whichever comes first, so it never
        // mixes two directions.
        const int len = static_cast<int>(std::min<long long>(count - done, L - p));
        if (n % 2 == keptParity) GPlugin::setData(data + done, len, toIndex(p + L * (n / 2)));
        done += len;
        at += len;
    }
}

// ----------------------------------------------------------- ReductionFilter

ReductionFilter::ReductionFilter(QWidget* parent, QString name)
    : GPlugin(parent, std::move(name), &ugfilter::redFilterType) {
    frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    auto* grid = new QGridLayout(frame);
    qth_setLayoutParams(grid, *_prefs->margin, controlSpacing());
    // The three headers stand in one row: apart enough to read as three.
    grid->setHorizontalSpacing(std::max(grid->horizontalSpacing(), 18));
    auto centred = [this](const QString& text) {
        auto* l = new QLabel(text, frame);
        l->setAlignment(Qt::AlignCenter);
        return l;
    };
    grid->addWidget(new QLabel(tr("Reduction"), frame), 0, 0);
    grid->addWidget(centred(tr("Reduction Filter")), 0, 1);
    auto* offset = new QLabel(tr("Offset"), frame);
    offset->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(offset, 0, 2);
    colRBox = qth_makeSpinBox(1, 10000, 1, frame);
    colRBox->setToolTip(tr("Column reduction factor."));
    // With a factor of 1 the only possible offset is 0; setColR and setLineR widen these ranges
    // later.
    colPBox = qth_makeSpinBox(0, 0, 1, frame);
    colPBox->setToolTip(tr("Column reduction offset."));
    lineRBox = qth_makeSpinBox(1, 10000, 1, frame);
    lineRBox->setToolTip(tr("Line reduction factor."));
    linePBox = qth_makeSpinBox(0, 0, 1, frame);
    linePBox->setToolTip(tr("Line reduction offset.\n"));
    grid->addWidget(colRBox, 1, 0);
    grid->addWidget(centred(tr("Columns")), 1, 1);
    grid->addWidget(colPBox, 1, 2);
    grid->addWidget(lineRBox, 2, 0);
    grid->addWidget(centred(tr("Lines")), 2, 1);
    grid->addWidget(linePBox, 2, 2);
    const auto changed = QOverload<int>::of(&QSpinBox::valueChanged);
    connect(colRBox, changed, this, &ReductionFilter::setColR);
    connect(colPBox, changed, this, &ReductionFilter::setColP);
    connect(lineRBox, changed, this, &ReductionFilter::setLineR);
    connect(linePBox, changed, this, &ReductionFilter::setLineP);
    // This must come after the line boxes exist, because it enables or disables them.
    recompute();
}

ReductionFilter::~ReductionFilter() {
    delete frame;
}

QWidget* ReductionFilter::getWidget() {
    return frame;
}

void ReductionFilter::recompute() {
    // Counts the columns colP, colP + colR, ... below length, rounding up. Length 10, factor 4 and
    // offset 1 give (10 + 4 - 1 - 1) / 4 = 3, for columns 1, 5 and 9.
    const long long out = (static_cast<long long>(length) + colR - colP - 1) / colR;
    outLength = static_cast<int>(std::max<long long>(out, 0));
    // Linear and Triggered streams, and those without a length, are not split into lines, so the
    // line settings have no effect on them.
    noLineRed = length <= 0 || order == GPlugin::Linear || order == GPlugin::Triggered;
    paired = isPairedOrder(order);
    lineRBox->setEnabled(!noLineRed);
    linePBox->setEnabled(!noLineRed);
}

void ReductionFilter::setDataRangeX(int n) {
    length = n;
    recompute();
    GPlugin::setDataRangeX(outLength);
}

void ReductionFilter::setDataOrder(GPlugin::DataOrder o) {
    order = o;
    recompute();
    GPlugin::setDataOrder(o);
}

void ReductionFilter::setColR(int f) {
    if (f == colR || f < 1) return;
    // Stored before the maximum changes, since setColP may be called from within setMaximum and
    // checks the offset against colR. Going from factor 4 to 2 with offset 3 makes the box report
    // 1, which is accepted.
    colR = f;
    colPBox->setMaximum(f - 1);  // lowers the offset through setColP when needed
    recompute();
    GPlugin::setDataRangeX(outLength);
    emit requestLastFrame();
}

void ReductionFilter::setColP(int p) {
    if (p == colP || p < 0 || p >= colR) return;
    colP = p;
    recompute();
    // The offset alone can change the line length: with length 10 and factor 4, offset 1 keeps
    // three columns but offset 2 only two.
    GPlugin::setDataRangeX(outLength);
    emit requestLastFrame();
}

// Fewer lines leave the length of a line as it is, so unlike setColR this announces no new range.
void ReductionFilter::setLineR(int m) {
    if (m == lineR || m < 1) return;
    lineR = m;
    linePBox->setMaximum(m - 1);
    emit requestLastFrame();
}

void ReductionFilter::setLineP(int q) {
    if (q == lineP || q < 0 || q >= lineR) return;
    lineP = q;
    emit requestLastFrame();
}

// Hands on the columns x = firstColumn .. of the piece with x mod f = c as
// one block at outBase + (first kept column) div f; none kept gives an empty
// block at the place the next kept column would take.
void ReductionFilter::passColumns(const int* data, int count, long long firstColumn,
                                  long long outBase) {
    // Distance to the next kept column; adding colR keeps it from going negative. For firstColumn
    // 10, factor 4 and offset 1 it is (1 - 2 + 4) % 4 = 3, so column 13 is the first kept and
    // becomes output column 3.
    long long skip = (colP - firstColumn % colR + colR) % colR;
    const long long firstKept = firstColumn + skip;
    buffer.clear();
    for (long long k = skip; k < count; k += colR) buffer.push_back(data[k]);
    GPlugin::setData(buffer.data(), static_cast<int>(buffer.size()),
                     toIndex(outBase + firstKept / colR));
}

void ReductionFilter::setData(const int* data, int count, int index) {
    // With nothing to reduce, the block goes on without a copy. Negative indices also take this
    // way, as their remainders would not match an offset.
    if ((colR == 1 && (noLineRed || lineR == 1)) || index < 0) {
        GPlugin::setData(data, count, index);
        return;
    }
    if (count <= 0) return;
    if (noLineRed) {
        // No lines to split by: the stream index is the column.
        passColumns(data, count, index, 0);
        return;
    }
    const long long L = length;
    long long at = index;
    int done = 0;
    while (done < count) {
        const long long n = at / L;
        const long long p = at % L;
        const int len = static_cast<int>(std::min<long long>(count - done, L - p));
        long long outLine;
        bool keep;
        if (paired) {
            const long long s = n / 2;
            keep = s % lineR == lineP;
            outLine = 2 * (s / lineR) + n % 2;
        } else {
            keep = n % lineR == lineP;
            outLine = n / lineR;
        }
        if (keep) {
            // Output lines are outLength long, not length, so the base must use the reduced length
            // that was announced downstream.
            const long long outBase = outLine * outLength;
            if (colR == 1)
                GPlugin::setData(data + done, len, toIndex(p + outBase));
            else
                passColumns(data + done, len, p, outBase);
        }
        done += len;
        at += len;
    }
}

// ------------------------------------------------------------- MissingFilter

MissingFilter::MissingFilter(QWidget* parent, QString name)
    : GPlugin(parent, std::move(name), &ugfilter::misFilterType) {}

void MissingFilter::init() {
    substitute = -1000;
    expected = 0;
    GPlugin::init();
}

void MissingFilter::setData(const int* data, int count, int index) {
    // The lowest value first: only a block that holds one below the present
    // substitute needs the walk value by value.
    const int lowest = filterloops::lowest(data, count > 0 ? static_cast<size_t>(count) : 0);
    // The substitute drops 1000 below a value that undercuts it, stopping at INT_MIN: a first
    // value of -1500 makes it -2500, and a later -2000 leaves it alone. This happens before the
    // gap is filled, so the filling already respects the new block.
    if (lowest < substitute)
        for (int i = 0; i < count; ++i)
            if (data[i] < substitute)
                substitute = static_cast<int>(std::max<long long>(data[i] - 1000LL, INT_MIN));
    const long long gap = index - expected;
    // Only forward gaps of 1 to 9999 values are filled; a larger jump or a step back is taken as
    // it comes. If 100 was expected and 103 arrives, three substitutes go out at 100 before the
    // block itself.
    if (gap >= 1 && gap <= 9999) {
        fill.assign(static_cast<size_t>(gap), substitute);
        GPlugin::setData(fill.data(), static_cast<int>(gap), toIndex(expected));
    }
    GPlugin::setData(data, count, index);
    expected = static_cast<long long>(index) + std::max(count, 0);
}

// ----------------------------------------------------------- IndexCorrFilter

IndexCorrFilter::IndexCorrFilter(QWidget* parent, QString name)
    : GPlugin(parent, std::move(name), &ugfilter::idxFilterType) {}

void IndexCorrFilter::init() {
    seen = false;
    expected = 0;
    GPlugin::init();
}

void IndexCorrFilter::setData(const int* data, int count, int index) {
    long long at = index;
    // An index off by exactly one is moved to the expected place; larger deviations are believed.
    // The first block after init has nothing to be compared with, hence seen.
    if (seen && (at - expected == 1 || expected - at == 1)) at = expected;
    GPlugin::setData(data, count, toIndex(at));
    // Counting on from the corrected index keeps a lasting shift by one corrected: 50 values at
    // 101 moved to 100 make 150 the next expectation, so 151 is moved as well.
    expected = at + std::max(count, 0);
    seen = true;
}
