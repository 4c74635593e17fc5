// The filter collection's registration table and its line filters.
#include "display/filters/ugfilter.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "display/detail/filterloops.h"
#include "display/filters/asciifilter.h"
#include "display/filters/metafilter.h"
#include "display/filters/streamadapters.h"
#include "util/qthelpers.h"

namespace {

// Each of these functions is the last argument of one descriptor below. All share one signature,
// so a new filter type needs such a function as well as its row.
GPlugin* ugFilterFactory(QWidget* parent, QString name) {
    return new UgFilter(parent, name);
}
GPlugin* avgFilterFactory(QWidget* parent, QString name) {
    return new AvgFilter(parent, name);
}
GPlugin* dirFilterFactory(QWidget* parent, QString name) {
    return new DirectionFilter(parent, name);
}
GPlugin* redFilterFactory(QWidget* parent, QString name) {
    return new ReductionFilter(parent, name);
}
GPlugin* misFilterFactory(QWidget* parent, QString name) {
    return new MissingFilter(parent, name);
}
GPlugin* idxFilterFactory(QWidget* parent, QString name) {
    return new IndexCorrFilter(parent, name);
}
GPlugin* arcosFilterFactory(QWidget* parent, QString name) {
    return new ArcosFilter(parent, name);
}
GPlugin* tavixFilterFactory(QWidget* parent, QString name) {
    return new TavixFilter(parent, name);
}
GPlugin* amFilterFactory(QWidget* parent, QString name) {
    return new AmFilter(parent, name);
}
GPlugin* fSwapFilterFactory(QWidget* parent, QString name) {
    return new FswapFilter(parent, name);
}
GPlugin* deriveFilterFactory(QWidget* parent, QString name) {
    return new DerivativeFilter(parent, name);
}
// Builds the accumulating filter for cyclic frames. The line averager comes from avgFilterFactory,
// so the two similar names must not be swapped in the table.
GPlugin* AverageFilterFactory(QWidget* parent, QString name) {
    return new AverageFilter(parent, name);
}
GPlugin* counterFilterFactory(QWidget* parent, QString name) {
    return new CounterFilter(parent, name);
}
GPlugin* metaFilterFactory(QWidget* parent, QString name) {
    return new MetaFilter(parent, name);
}
GPlugin* asciiFilterFactory(QWidget* parent, QString name) {
    return new AsciiFilter(parent, name);
}
GPlugin* muxChFilterFactory(QWidget* parent, QString name) {
    return new MuxedChannelFilter(parent, name);
}
GPlugin* sixtyFourFilterFactory(QWidget* parent, QString name) {
    return new SixtyFourFilter(parent, name);
}
GPlugin* Map64to32FilterFactory(QWidget* parent, QString name) {
    return new Map64to32Filter(parent, name);
}
GPlugin* FixRaxi48FilterFactory(QWidget* parent, QString name) {
    return new FixRaxi48Filter(parent, name);
}
GPlugin* Test64FilterFactory(QWidget* parent, QString name) {
    return new Test64Filter(parent, name);
}
GPlugin* indexRecFilterFactory(QWidget* parent, QString name) {
    return new IndexRecoveryFilter(parent, name);
}
GPlugin* para16FilterFactory(QWidget* parent, QString name) {
    return new Para16Filter(parent, name);
}
GPlugin* threeInOneFilterFactory(QWidget* parent, QString name) {
    return new ThreeInOneFilter(parent, name);
}
GPlugin* firFilterFactory(QWidget* parent, QString name) {
    return new FirFilter(parent, name);
}
GPlugin* osziFilterFactory(QWidget* parent, QString name) {
    return new OsziFilter(parent, name);
}
GPlugin* diffFilterFactory(QWidget* parent, QString name) {
    return new DiffFilter(parent, name);
}
GPlugin* corrFilterFactory(QWidget* parent, QString name) {
    return new CorrFilter(parent, name);
}

// Wraps into the int range the way the stream's words do.
int toWord(long long v) {
    // Going through unsigned keeps just the low 32 bits, also for negative values: 2147483650
    // comes out as -2147483646. Line starts and shifted samples past the int range wrap here
    // instead of being clamped.
    return static_cast<int>(static_cast<unsigned long long>(v) & 0xFFFFFFFFull);
}

}  // namespace

// The collection in the order the display wizard lists it; the rows of the
// types not built yet take their places between these when they come.
namespace ugfilter {
// Objects at namespace scope are constructed top to bottom within a source file, so moving a row
// changes its place in the order. The extern declarations in the header are what make these const
// objects visible to other files.
const GPlugin::PluginDescriptor ugFilterType(
    QStringLiteral("Underground Filter"),
    QStringLiteral("Subtract constant or linear underground from every line."), 0x2002,
    ugFilterFactory);
// Shares its name with averageFilterType further down. It has to stay ahead of that row, because a
// lookup by this name is meant to end at the line averager.
const GPlugin::PluginDescriptor avgFilterType(QStringLiteral("Average Filter"),
                                              QStringLiteral("Line by line averaging."), 0x1002,
                                              avgFilterFactory);
const GPlugin::PluginDescriptor dirFilterType(QStringLiteral("Scan Direction Filter"),
                                              QStringLiteral("Filter for scan direction."), 0x2002,
                                              dirFilterFactory);
const GPlugin::PluginDescriptor redFilterType(
    QStringLiteral("Reduction Filter"),
    QStringLiteral("Reduction of data rate by deletion of samples."), 0x1002, redFilterFactory);
const GPlugin::PluginDescriptor misFilterType(
    QStringLiteral("Missing Data Filter"),
    QStringLiteral("Visualizes missing data by inserting substitution values."), 0x1102,
    misFilterFactory);
const GPlugin::PluginDescriptor idxFilterType(
    QStringLiteral("Index Correction Filter"),
    QStringLiteral("Patches +/- 1 index errors in incoming data."), 0x1102, idxFilterFactory);
const GPlugin::PluginDescriptor metaFilterType(
    QStringLiteral("Meta Data Filter"),
    QStringLiteral("Displays Meta Data and allows their manipulation."), 0x1010, metaFilterFactory);
const GPlugin::PluginDescriptor firFilterType(
    QStringLiteral("FIR/IIR Filter"),
    QStringLiteral("Digital filter with finite or infinite impulse response."), 0x1002,
    firFilterFactory);
const GPlugin::PluginDescriptor asciiFilterType(
    QStringLiteral("ASCII Filter"),
    QStringLiteral("Converts a debug stream from internal format to readable text."), 0x1110,
    asciiFilterFactory);
const GPlugin::PluginDescriptor arcosFilterType(
    QStringLiteral("Arc Cosine Filter"),
    QStringLiteral("Interprets incoming data as cosine of an angle\nand outputs that angle."),
    0x1104, arcosFilterFactory);
const GPlugin::PluginDescriptor tavixFilterType(
    QStringLiteral("Tavix Filter"),
    QStringLiteral("Interpretation of data encoded in Tavix format."), 0x2, tavixFilterFactory);
const GPlugin::PluginDescriptor amFilterType(QStringLiteral("AM Filter"),
                                             QStringLiteral("Digital amplitude modulation filter"),
                                             0x1002, amFilterFactory);
const GPlugin::PluginDescriptor fSwapFilterType(QStringLiteral("Frequency Swap Filter"),
                                                QStringLiteral("Frequency Swap Filter"), 0x1010,
                                                fSwapFilterFactory);
const GPlugin::PluginDescriptor muxedChannelFilterType(
    QStringLiteral("Muxed Channel Filter"),
    QStringLiteral("Filters one of multiple muxed Datachannels from Stream"), 0x1002,
    muxChFilterFactory);
const GPlugin::PluginDescriptor sixtyFourFilterType(
    QStringLiteral("64Bit Filter"), QStringLiteral("Filters 32it MSW or LSW out of 64Bit data."),
    0x1002, sixtyFourFilterFactory);
const GPlugin::PluginDescriptor map64to32FilterType(
    QStringLiteral("64Bit Mapping Filter"),
    QStringLiteral(
        "Maps a 64 bit data stream made up from two different channels to a 32 bit stream."),
    0x1000188, Map64to32FilterFactory);
const GPlugin::PluginDescriptor fixRaxi48FilterType(
    QStringLiteral("RAXI48 Protocol Check"),
    QStringLiteral("Checks and corrects the data order of the RAXI48bit protocol and extracts the "
                   "data marker flag."),
    0x1000108, FixRaxi48FilterFactory);
const GPlugin::PluginDescriptor test64FilterType(QStringLiteral("test64"),
                                                 QStringLiteral("Testing"), 0x1000188,
                                                 Test64FilterFactory);
const GPlugin::PluginDescriptor indexRecoveryFilterType(
    QStringLiteral("Index Recovery Filter"),
    QStringLiteral("Creates own index increment by 1 and resets after data timeout"), 0x1004,
    indexRecFilterFactory);
const GPlugin::PluginDescriptor deriveFilterType(
    QStringLiteral("Derivative Filter"), QStringLiteral("Calculates derivative of incoming data."),
    0x1004, deriveFilterFactory);
const GPlugin::PluginDescriptor osziFilterType(
    QStringLiteral("Oscilloscope Data Filter"),
    QStringLiteral(
        "Calculates offset and gain into data to emulate a Y deflection unit of an oscilloscope"),
    0x1004, osziFilterFactory);
const GPlugin::PluginDescriptor diffFilterType(
    QStringLiteral("Difference Filter"),
    QStringLiteral("Filter for calculating the difference of dependent and independent variables "
                   "and optional calculating the contouring error for closed loop applications."),
    0x12, diffFilterFactory);
const GPlugin::PluginDescriptor corrFilterType(
    QStringLiteral("Correlation Filter"),
    QStringLiteral("Filter for autocorrelation of forward and backward scan data for determinig "
                   "contouring error"),
    0x2002, corrFilterFactory);
// The second row named "Average Filter". Moved above avgFilterType, it would take over that name
// from the line averager.
const GPlugin::PluginDescriptor averageFilterType(
    QStringLiteral("Average Filter"),
    QStringLiteral("Accumulates cyclic data (such as histograms)\nand calculates averages from "
                   "them,\ninteractively controlled."),
    0x1104, AverageFilterFactory);
const GPlugin::PluginDescriptor counterFilterType(
    QStringLiteral("Counter Filter"),
    QStringLiteral("Simply counts samples and measures sampling rate"), 0x1004,
    counterFilterFactory);
const GPlugin::PluginDescriptor para16FilterType(
    QStringLiteral("Para16 Filter"),
    QStringLiteral("Makes up a special data format (2x16 Bit) for the parametric display"),
    0x1000104, para16FilterFactory);
const GPlugin::PluginDescriptor threeInOneFilterType(
    QStringLiteral("ThreeInOne Filter"),
    QStringLiteral("Makes up a special data format (3x16 Bit) for the line view"), 0x24,
    threeInOneFilterFactory);
}  // namespace ugfilter

QString ugDefaultFileName(const QString& instanceName, const QString& suffix) {
    QString own = instanceName;
    own.replace(QLatin1Char(' '), QLatin1Char('_'));
    // The instance name comes from a panel description: it must not lead the
    // file out of the snapshot folder.
    own.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString dir = *GPlugin::_prefs->imagePath;
    // Without a folder the result is the bare file name, with no leading slash that would point it
    // at the root directory.
    return (dir.isEmpty() ? QString() : dir + QLatin1Char('/')) + own + suffix;
}

void ugFitChoices(QComboBox* combo) {
    // Qt's default policy measures the choices only when the box is first shown; this one lets the
    // size hint follow later changes too.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // A minimum width set by hand replaces the box's own, which a grid with
    // stretched columns would otherwise give it instead of its size hint.
    combo->setMinimumWidth(0);
    // The width is measured once, from the choices present now. Choices added later do not raise
    // this minimum until the function runs again.
    combo->setMinimumWidth(std::max(120, combo->minimumSizeHint().width()));
}

void ugFitField(QLineEdit* edit, const QString& widest) {
    // A fixed width sets minimum and maximum together, so a layout can neither stretch nor squeeze
    // the field.
    edit->setFixedWidth(std::max(120, qth_fieldWidthFor(edit, widest)));
}

// ---------------------------------------------------------------- LineFilter

LineFilter::LineFilter(QWidget* parent, QString name, const PluginDescriptor* descriptor)
    : GPlugin(parent, std::move(name), descriptor) {}

void LineFilter::init() {
    GPlugin::init();
}

// The active flag is settled before the base class gets the order, so data that arrives in
// response already meets the new state.
void LineFilter::setDataOrder(GPlugin::DataOrder o) {
    order = o;
    updateActive();
    GPlugin::setDataOrder(o);
}

// The resize comes first because updateActive reads the length it leaves. If the arrays cannot be
// allocated, the filter turns inactive, but the base class still gets the range n.
void LineFilter::setDataRangeX(int n) {
    resizeLine(n);
    updateActive();
    GPlugin::setDataRangeX(n);
}

// Keeps line, ref and length at one common size; zero and negative n give an empty line. It does
// not refresh the active flag, so callers run updateActive afterwards: a flag left set with length
// 0 would make setData divide by zero.
bool LineFilter::resizeLine(int n) {
    const size_t size = n > 0 ? static_cast<size_t>(n) : 0;
    try {
        line.resize(size);
        ref.resize(size);
        // Set only after both arrays have grown, so length never promises more samples than they
        // hold.
        length = n > 0 ? n : 0;
        return true;
    } catch (const std::bad_alloc&) {
        // Either resize may have failed, so both arrays are emptied to keep their sizes equal.
        line.clear();
        line.shrink_to_fit();
        ref.clear();
        ref.shrink_to_fit();
        length = 0;
        return false;
    }
}

void LineFilter::setTransparent(bool t) {
    transparent = t;
    updateActive();
}

void LineFilter::updateActive() {
    // The comparison relies on the enum placing the orders without lines, Linear and Triggered,
    // below all those with lines. The length test protects the modulo in setData.
    active = !transparent && order > GPlugin::Triggered && length > 0;
}

void LineFilter::setData(const int* data, int count, int index) {
    if (!active || index < 0) {
        GPlugin::setData(data, count, index);
        return;
    }
    const long long L = length;
    long long pos = index % L;
    // Held in 64 bits because it is advanced by whole lines and may leave the int range; toWord
    // wraps it when the line is handed on.
    long long start = index - pos;
    int done = 0;
    while (done < count) {
        // Copies up to the end of the block or of the line, whichever comes first, so the write
        // never runs past the buffer.
        const int n = static_cast<int>(std::min<long long>(count - done, L - pos));
        std::copy(data + done, data + done + n, line.begin() + pos);
        done += n;
        pos += n;
        // Writing the last column is what completes a line; no count is kept of the columns before
        // it.
        if (pos == L) {
            // The reference must be built before filterLine, which overwrites the samples it is
            // taken from.
            filterPeaks();
            if (filterLine()) GPlugin::setData(line.data(), length, toWord(start));
            start += L;
            pos = 0;
        }
    }
}

// For 101 samples that are all 0 except one of 1000, the steps add up to 2000, their mean is 20
// and the threshold t is 100, so the peak is replaced by the 0 before it. In short lines a peak
// weighs more in the mean: with fewer than ten steps a lone peak on a flat line stays in.
void LineFilter::filterPeaks() {
    const size_t n = line.size();
    if (n == 0) return;
    // The first sample is accepted untested, and every later one is measured against what was
    // accepted before it.
    ref[0] = line[0];
    if (n == 1) return;
    long double sum = 0;
    // Two ints can differ by more than an int holds, so the subtraction is done in 64 bits.
    for (size_t i = 1; i < n; ++i) sum += std::llabs(static_cast<long long>(line[i]) - line[i - 1]);
    const long long t = static_cast<long long>(5 * sum / static_cast<long double>(n - 1));
    for (size_t i = 1; i < n; ++i) {
        // The comparison is with the last accepted value, not the raw neighbour. After a lasting
        // step of t or more, the old level is therefore held until a sample comes back within
        // range.
        const long long prev = ref[i - 1];
        const long long y = line[i];
        // Both bounds are exclusive. On a constant line t is 0 and no sample passes, yet the held
        // first value is the same number.
        ref[i] = prev - t < y && y < prev + t ? line[i] : ref[i - 1];
    }
}

// ------------------------------------------------------------------ UgFilter

UgFilter::UgFilter(QWidget* parent, QString name)
    : LineFilter(parent, std::move(name), &ugfilter::ugFilterType) {
    frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    auto* layout = new QHBoxLayout(frame);
    qth_setLayoutParams(layout, *_prefs->margin, controlSpacing());
    layout->addWidget(new QLabel(descriptor->name, frame));
    layout->addStretch();
    combo = new QComboBox(frame);
    // The position in the list is the mode number, so a translation has to keep three parts,
    // separated by commas, in the order of the Mode enum.
    combo->addItems(tr("Off,Constant,Linear").split(QLatin1Char(',')));
    combo->setCurrentIndex(Off);
    ugFitChoices(combo);
    combo->setToolTip(tr("Operation Mode of the filter."));
    layout->addWidget(combo);
    // The activated signal comes from the user's choice only; setting the index from code does not
    // reach changeMode.
    connect(combo, QOverload<int>::of(&QComboBox::activated), this, &UgFilter::changeMode);
    // Matches the initial mode Off, so data passes unchanged until a mode is chosen.
    transparent = true;
    // A provisional length that holds until setDataRangeX brings the real one.
    resizeLine(1000);
    updateActive();
}

UgFilter::~UgFilter() {
    // The parent widget may already have deleted the frame. The QPointer is null then, and the
    // delete does nothing.
    delete frame;
}

QWidget* UgFilter::getWidget() {
    return frame;
}

void UgFilter::setDataOffsetVal(int v) {
    // Kept as the level to which Constant mode moves the mean of each line.
    offsetVal = v;
    GPlugin::setDataOffsetVal(v);
}

void UgFilter::changeMode(int m) {
    // The box also emits activated when the current entry is picked again; that must not ask for
    // the frame once more.
    if (m == mode) return;
    mode = m;
    setTransparent(mode == Off);
    // Emitted last, so a frame sent in answer is already treated in the new mode.
    emit requestLastFrame();
}

// The background is estimated from ref but subtracted from line, so peaks do not pull the estimate
// and still remain in the output.
bool UgFilter::filterLine() {
    const size_t n = ref.size();
    if (n == 0) return true;
    if (mode == Constant) {
        long long sum = 0;
        for (int r : ref) sum += r;
        // With a reference of 10, 20, 30 and an offset of 5, the mean is 20 and the shift -15; the
        // samples 10, 20, 30 become -5, 5, 15, whose mean is the offset. The integer division
        // drops the fraction of the mean.
        const long long shift = offsetVal - sum / static_cast<long long>(n);
        for (int& y : line) y = toWord(y + shift);
    } else if (mode == Linear) {
        long double mean = 0;
        for (int r : ref) mean += r;
        mean /= static_cast<long double>(n);
        // Column numbers are counted from the middle of the line so that they add up to zero. The
        // least-squares slope is then simply num / den, and the fitted line passes through the
        // mean at c.
        const long double c = (static_cast<long double>(n) - 1) / 2;
        long double num = 0, den = 0;
        for (size_t i = 0; i < n; ++i) {
            const long double d = static_cast<long double>(i) - c;
            num += (ref[i] - mean) * d;
            den += d * d;
        }
        // A line of one sample has no slope.
        const long double b = den > 0 ? num / den : 0;
        for (size_t j = 0; j < n; ++j) {
            // For a reference of 10, 20, 30, c is 1, num 20 and den 2, so the slope is 10 and the
            // fitted values are 10, 20, 30. A sample of 27 in the last column leaves as -3.
            const long long t =
                static_cast<long long>(mean + (static_cast<long double>(j) - c) * b);
            line[j] = toWord(line[j] - t);
        }
    }
    return true;
}

// ----------------------------------------------------------------- AvgFilter

AvgFilter::AvgFilter(QWidget* parent, QString name)
    : LineFilter(parent, std::move(name), &ugfilter::avgFilterType) {}

// The key is matched without regard to case, and other keys are ignored. A change keeps the
// running average: a smaller depth applies from the next line, while a larger one lets the count
// grow on from where it stands.
void AvgFilter::setOption(QString key, QString value) {
    if (key.toLower() != QLatin1String("depth")) return;
    bool ok = false;
    const int d = value.trimmed().toInt(&ok);
    depth = ok && d >= 1 ? d : 1;
}

void AvgFilter::setDataRangeX(int n) {
    // An unchanged length keeps the running average and its count. After a failed allocation
    // length is 0, so the same n is tried again.
    if (n == length) return;
    resizeLine(n);
    try {
        average.assign(static_cast<size_t>(length), 0.0);
    } catch (const std::bad_alloc&) {
        // Without room for the average the line is given up too, which makes updateActive switch
        // the filter off.
        resizeLine(0);
        average.clear();
    }
    averageIsLine = false;
    // With the count at 0 the next line gets weight one, so the zeros just assigned never enter a
    // mean.
    count = 0;
    updateActive();
    GPlugin::setDataRangeX(n);
}

// The average does not use the reference line, so the base's peak search is skipped and ref is not
// filled.
void AvgFilter::filterPeaks() {}

bool AvgFilter::filterLine() {
    averageLine(line.data());
    return true;
}

// At depth 3, lines of 30, 60, 90 and 120 leave as 30, 45, 60 and 80: the weights are 1, 1/2, 1/3
// and again 1/3.
void AvgFilter::averageLine(const int* words) {
    // The sum is formed in 64 bits so that a count at the int limit cannot overflow, and the count
    // stops at depth.
    const int k = static_cast<int>(std::min<long long>(depth, count + 1LL));
    count = k;
    const size_t n = line.size();
    if (k == 1) {
        // A line of weight one is its own average, 1 * y + 0 * a with a finite,
        // and rounds back to its own words: the line buffer holds both. Only
        // setData's own lines leave the average there; the base's assembly goes
        // on writing into the buffer.
        if (words == line.data()) {
            filterloops::offsetCopy(average.data(), line.data(), n, 0.0);
        } else {
            std::copy(words, words + n, line.begin());
            averageIsLine = true;
        }
        return;
    }
    // Must precede the blend, which needs the old average as doubles and overwrites the line
    // buffer that may still be standing in for it.
    keepAverage();
    const double w = 1.0 / k;
    const double keep = 1 - w;
    filterloops::blendRound(words, line.data(), average.data(), n, w, keep);
}

// An int fits a double exactly, so putting off this copy loses nothing. With the flag clear it
// does nothing and may be called at any time.
void AvgFilter::keepAverage() {
    if (!averageIsLine) return;
    filterloops::offsetCopy(average.data(), line.data(), line.size(), 0.0);
    averageIsLine = false;
}

void AvgFilter::setData(const int* data, int count, int index) {
    // The order of the tests matters: an inactive filter may have length 0, and the modulo must
    // not be reached then.
    if (!active || index < 0 || index % length != 0) {
        // The line buffer is about to take other words.
        if (active && index >= 0) keepAverage();
        LineFilter::setData(data, count, index);
        return;
    }
    // Whole lines at the start of a block are averaged straight from it; the
    // line buffer ends up as the copy through it would leave it.
    long long start = index;
    int done = 0;
    for (; count - done >= length; done += length, start += length) {
        averageLine(data + done);
        GPlugin::setData(line.data(), length, toWord(start));
    }
    if (done < count) {
        // The remainder overwrites the first columns of the buffer, which may be the only place
        // the average is held.
        keepAverage();
        std::copy(data + done, data + count, line.begin());
    }
}
