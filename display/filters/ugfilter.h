#pragma once
// The filter collection: processing plug-ins that sit between a data channel
// and its displays and change the stream on its way. ugfilter.cpp registers
// every type of the collection in one table; the types themselves live in
// their families' source files (line filters here and in ugfilter.cpp, the
// scan-shape filters in scanfilters.cpp, the cyclic average in
// averagefilter.cpp). Everything runs on the GUI thread.

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <vector>

#include "display/detail/filterloops.h"
#include "display/framework/gplugin.h"

class QCheckBox;
class QComboBox;
class QTimer;
class UnitEdit;
class QFrame;
class QLabel;
class QPushButton;
class QSpinBox;
class QLineEdit;
class QToolButton;
class Savable;

// The registration records of the collection, in table order.
namespace ugfilter {
PLOTDECK_EXPORT extern const GPlugin::PluginDescriptor ugFilterType;
PLOTDECK_EXPORT extern const GPlugin::PluginDescriptor avgFilterType;
PLOTDECK_EXPORT extern const GPlugin::PluginDescriptor dirFilterType;
PLOTDECK_EXPORT extern const GPlugin::PluginDescriptor redFilterType;
PLOTDECK_EXPORT extern const GPlugin::PluginDescriptor misFilterType;
PLOTDECK_EXPORT extern const GPlugin::PluginDescriptor idxFilterType;
PLOTDECK_EXPORT extern const GPlugin::PluginDescriptor arcosFilterType;
PLOTDECK_EXPORT extern const GPlugin::PluginDescriptor tavixFilterType;
PLOTDECK_EXPORT extern const GPlugin::PluginDescriptor amFilterType;
PLOTDECK_EXPORT extern const GPlugin::PluginDescriptor fSwapFilterType;
PLOTDECK_EXPORT extern const GPlugin::PluginDescriptor deriveFilterType;
PLOTDECK_EXPORT extern const GPlugin::PluginDescriptor averageFilterType;
PLOTDECK_EXPORT extern const GPlugin::PluginDescriptor counterFilterType;
PLOTDECK_EXPORT extern const GPlugin::PluginDescriptor firFilterType;
PLOTDECK_EXPORT extern const GPlugin::PluginDescriptor osziFilterType;
PLOTDECK_EXPORT extern const GPlugin::PluginDescriptor diffFilterType;
PLOTDECK_EXPORT extern const GPlugin::PluginDescriptor corrFilterType;
PLOTDECK_EXPORT extern const GPlugin::PluginDescriptor muxedChannelFilterType;
PLOTDECK_EXPORT extern const GPlugin::PluginDescriptor sixtyFourFilterType;
PLOTDECK_EXPORT extern const GPlugin::PluginDescriptor map64to32FilterType;
PLOTDECK_EXPORT extern const GPlugin::PluginDescriptor fixRaxi48FilterType;
PLOTDECK_EXPORT extern const GPlugin::PluginDescriptor test64FilterType;
PLOTDECK_EXPORT extern const GPlugin::PluginDescriptor indexRecoveryFilterType;
PLOTDECK_EXPORT extern const GPlugin::PluginDescriptor para16FilterType;
PLOTDECK_EXPORT extern const GPlugin::PluginDescriptor threeInOneFilterType;
PLOTDECK_EXPORT extern const GPlugin::PluginDescriptor metaFilterType;
PLOTDECK_EXPORT extern const GPlugin::PluginDescriptor asciiFilterType;
}  // namespace ugfilter

// Collects the samples of a scan line and hands each completed line, reworked
// by filterLine, on as one block whose index is the line's first sample.
// Inactive (data passes unchanged) while transparent, while the order has no
// lines (Linear, Triggered) or while no line length is known.
class PLOTDECK_EXPORT LineFilter : public GPlugin {
    Q_OBJECT

public:
    LineFilter(QWidget* parent, QString name, const PluginDescriptor* descriptor);

    void init() override;
    void setDataOrder(GPlugin::DataOrder order) override;
    void setDataRangeX(int length) override;
    void setData(const int* data, int count, int index) override;

    // Builds the reference line from the line buffer, holding the last
    // accepted value over jumps of five times the mean step or more.
    virtual void filterPeaks();
    // Reworks the line buffer in place; true hands it on.
    virtual bool filterLine() = 0;

    void setTransparent(bool transparent);
    bool isActive() const { return active; }
    int getLineLength() const { return length; }
    const std::vector<int>& getReferenceLine() const { return ref; }

protected:
    // False when the arrays could not be allocated; the filter then stays
    // inactive with no line.
    bool resizeLine(int newLength);
    void updateActive();

    std::vector<int> line;  // the line being assembled and then reworked
    std::vector<int> ref;   // the peak-filtered copy the fits use
    int length = 0;
    GPlugin::DataOrder order = GPlugin::Linear;
    bool transparent = false;
    bool active = false;
};

// "Underground Filter": removes a constant or linear background from every line.
class PLOTDECK_EXPORT UgFilter : public LineFilter {
    Q_OBJECT

public:
    enum Mode { Off = 0, Constant = 1, Linear = 2 };

    UgFilter(QWidget* parent, QString name);
    ~UgFilter() override;

    QWidget* getWidget() override;
    void setDataOffsetVal(int offset) override;
    bool filterLine() override;

    int getMode() const { return mode; }
    QComboBox* modeBox() const { return combo; }

public slots:
    void changeMode(int mode);

private:
    QPointer<QFrame> frame;
    QComboBox* combo = nullptr;
    int mode = Off;
    int offsetVal = 0;
};

// "Average Filter" (line by line): the first depth lines leave as their exact
// running mean, every later line enters with weight 1/depth.
class PLOTDECK_EXPORT AvgFilter : public LineFilter {
    Q_OBJECT

public:
    AvgFilter(QWidget* parent, QString name);

    // "depth": lines averaged; below 1 or no number counts as 1.
    void setOption(QString key, QString value) override;
    void setDataRangeX(int length) override;
    void setData(const int* data, int count, int index) override;
    void filterPeaks() override;
    bool filterLine() override;

    int getDepth() const { return depth; }
    int getCount() const { return count; }

private:
    // The line of words averaged in, the result in the line buffer.
    void averageLine(const int* words);
    // Writes out the average where the line buffer stands for it.
    void keepAverage();

    int count = 0;
    int depth = 1;
    std::vector<double> average;
    // The average is the line buffer's words (after a line of weight one), not
    // yet written to `average`; anything that changes the buffer writes it first.
    bool averageIsLine = false;
};

// "Scan Direction Filter": keeps only the forward or only the backward lines
// of a forward/backward scan, closing them up into a stream of half the lines.
class PLOTDECK_EXPORT DirectionFilter : public GPlugin {
    Q_OBJECT

public:
    enum Mode { Off = 0, Forward = 1, Backward = 2 };

    DirectionFilter(QWidget* parent, QString name);
    ~DirectionFilter() override;

    QWidget* getWidget() override;
    void setDataOrder(GPlugin::DataOrder order) override;
    void setDataRangeX(int length) override;
    void setData(const int* data, int count, int index) override;

    int getMode() const { return mode; }
    bool isBlocking() const { return block; }
    bool isPassing() const { return pass; }
    QComboBox* modeBox() const { return combo; }

public slots:
    void changeMode(int mode);

private:
    // Recomputes block and pass and announces the order that goes downstream.
    void update();

    int length = 0;
    GPlugin::DataOrder order = GPlugin::Linear;
    int mode = Off;
    bool block = false;
    bool pass = true;
    QPointer<QFrame> frame;
    QComboBox* combo = nullptr;
};

// "Reduction Filter": keeps every f-th column (from offset c) and every m-th
// line (from offset q); forward/backward pairs stay pairs.
class PLOTDECK_EXPORT ReductionFilter : public GPlugin {
    Q_OBJECT

public:
    ReductionFilter(QWidget* parent, QString name);
    ~ReductionFilter() override;

    QWidget* getWidget() override;
    void setDataOrder(GPlugin::DataOrder order) override;
    void setDataRangeX(int length) override;
    void setData(const int* data, int count, int index) override;

    int getOutLength() const { return outLength; }
    QSpinBox* colFactorBox() const { return colRBox; }
    QSpinBox* colOffsetBox() const { return colPBox; }
    QSpinBox* lineFactorBox() const { return lineRBox; }
    QSpinBox* lineOffsetBox() const { return linePBox; }

public slots:
    void setColR(int factor);
    void setColP(int offset);
    void setLineR(int factor);
    void setLineP(int offset);

private:
    void recompute();
    void passColumns(const int* data, int count, long long firstColumn, long long outBase);

    int length = 400;
    int outLength = 400;
    int order = GPlugin::Cyclic;
    bool noLineRed = false;
    bool paired = false;
    QPointer<QFrame> frame;
    QSpinBox* colRBox = nullptr;
    QSpinBox* colPBox = nullptr;
    QSpinBox* lineRBox = nullptr;
    QSpinBox* linePBox = nullptr;
    int lineR = 1;
    int lineP = 0;
    int colR = 1;
    int colP = 0;
    std::vector<int> buffer;
};

// "Missing Data Filter": fills gaps of 1 to 9999 samples in the index sequence
// with a substitution value below everything seen.
class PLOTDECK_EXPORT MissingFilter : public GPlugin {
    Q_OBJECT

public:
    MissingFilter(QWidget* parent, QString name);

    void init() override;
    void setData(const int* data, int count, int index) override;

    int getSubstitute() const { return substitute; }

private:
    int substitute = -1000;
    long long expected = 0;
    std::vector<int> fill;
};

// "Index Correction Filter": an index one off the expected one is replaced by
// the expected one.
class PLOTDECK_EXPORT IndexCorrFilter : public GPlugin {
    Q_OBJECT

public:
    IndexCorrFilter(QWidget* parent, QString name);

    void init() override;
    void setData(const int* data, int count, int index) override;

private:
    bool seen = false;
    long long expected = 0;
};

// "Arc Cosine Filter": values in "[cos]" become their angle in millidegrees.
class PLOTDECK_EXPORT ArcosFilter : public GPlugin {
    Q_OBJECT

public:
    ArcosFilter(QWidget* parent, QString name);

    void setDataOffsetVal(int offset) override;
    void setDataPhysVal(int phys) override;
    void setDataUnitVal(int unit) override;
    void setData(const int* data, int count, int index) override;

    bool isActive() const { return active; }

private:
    int physVal = 1;
    int offsetVal = 0;
    bool active = true;
    std::vector<int> out;
};

// "Tavix Filter": passes data and metadata unchanged.
class PLOTDECK_EXPORT TavixFilter : public GPlugin {
    Q_OBJECT

public:
    TavixFilter(QWidget* parent, QString name);
};

// "AM Filter": multiplies the stream by a cosine carrier of the chosen
// frequency whose phase runs on across blocks. Starts bypassed.
class PLOTDECK_EXPORT AmFilter : public GPlugin {
    Q_OBJECT

public:
    AmFilter(QWidget* parent, QString name);
    ~AmFilter() override;

    QWidget* getWidget() override;
    void setDataPhysX(int phys) override;  // the sample spacing in ns
    void setData(const int* data, int count, int index) override;

    QCheckBox* bypassBox() const { return bypass; }
    UnitEdit* frequencyEdit() const { return fmodEdit; }

private:
    QPointer<QFrame> frame;
    QCheckBox* bypass = nullptr;
    UnitEdit* fmodEdit = nullptr;
    double dt = 0;
    uint32_t n = 0;
    std::vector<int> out;
};

// "Frequency Swap Filter": hands each block on in reverse order. Starts bypassed.
class PLOTDECK_EXPORT FswapFilter : public GPlugin {
    Q_OBJECT

public:
    FswapFilter(QWidget* parent, QString name);
    ~FswapFilter() override;

    QWidget* getWidget() override;
    void setData(const int* data, int count, int index) override;

    QCheckBox* bypassBox() const { return bypass; }

private:
    QPointer<QFrame> frame;
    QCheckBox* bypass = nullptr;
    std::vector<int> out;
};

// "Derivative Filter": the difference of successive samples per X step in
// base units, with the value unit's prefix raised to keep the scale at most
// 1000. 48-bit pairs (Int48Raxi) are read and written as such.
class PLOTDECK_EXPORT DerivativeFilter : public GPlugin {
    Q_OBJECT

public:
    DerivativeFilter(QWidget* parent, QString name);

    void init() override;
    void setDataEncoding(GPlugin::DataEncoding encoding) override;
    void setDataRangeX(int range) override;
    void setDataPhysX(int phys) override;
    void setDataUnitX(int unit) override;
    void setDataUnitVal(int unit) override;
    void setData(const int* data, int count, int index) override;

    double getScale() const { return scale; }
    int getOutUnit() const { return outUnit; }

private:
    void scaleStep();

    int unitX = 128;
    int unitVal = 128;
    int physX = 1;
    int rangeX = 2;
    int wordMode = 1;
    double previous = 0;
    // Int32xn: the words of a point, and the previous sample of every channel.
    int channels = 1;
    std::vector<double> previousOf;
    double scale = 1.0;
    int outUnit = 128;
    std::vector<int> out;
};

// "Counter Filter": counts the words that arrive and hands on their rate in
// words per second once per exposure interval, as a stream of its own.
class PLOTDECK_EXPORT CounterFilter : public GPlugin {
    Q_OBJECT

public:
    CounterFilter(QWidget* parent, QString name);

    // "exposure": the interval in ms; below 1 or no number keeps it.
    void setOption(QString key, QString value) override;
    void setDataOrder(GPlugin::DataOrder order) override;
    void setDataEncoding(GPlugin::DataEncoding encoding) override;
    void setDataRangeX(int range) override;
    void setDataOffsetX(int offset) override;
    void setDataPhysX(int phys) override;
    void setDataPhysVal(int phys) override;
    void setDataRotation(int rotation) override;
    void setDataUnitX(int unit) override;
    void setDataUnitVal(int unit) override;
    void setData(const int* data, int count, int index) override;

    int getInterval() const { return interval; }
    QTimer* getTimer() const { return timer; }

public slots:
    void outputRate();

private:
    QTimer* timer;
    int interval = 330;
    double accumulated = 0;
    int outIndex = 0;
};

// The cyclic "Average Filter": while "Accumulate" is pressed it adds up the
// complete frames of a cyclic stream and hands on their average instead of the
// live frames; "Save" appends the average as one text line to a file. No name
// creates it: the line-averaging type of the same name is registered first.
class PLOTDECK_EXPORT AverageFilter : public GPlugin {
    Q_OBJECT

public:
    AverageFilter(QWidget* parent, QString name);
    ~AverageFilter() override;

    QWidget* getWidget() override;
    void setOption(QString key, QString value) override;
    void setDataOrder(GPlugin::DataOrder order) override;
    void setDataRangeX(int points) override;
    void setData(const int* data, int count, int index) override;

    const QString& getFileName() const { return fileName; }
    int getFrames() const { return frames; }
    bool isOn() const { return on; }
    bool hasFailed() const { return failed; }
    QPushButton* accumulateButton() const { return accButton; }
    QPushButton* clearButton() const { return clrButton; }
    QPushButton* saveButton() const { return savButton; }
    QPushButton* fileButton() const { return fileBtn; }
    QLabel* countLabel() const { return countLbl; }

public slots:
    void updateDisplay();
    void selectFile();
    void setOn(bool on);
    void output();
    void clear();
    void save();

private:
    QPointer<QFrame> frame;
    QPushButton* accButton = nullptr;
    QPushButton* clrButton = nullptr;
    QPushButton* savButton = nullptr;
    QPushButton* fileBtn = nullptr;
    QLabel* countLbl = nullptr;
    bool linear = false;
    bool on = false;
    bool failed = false;
    int points = 0;
    int frames = 0;
    QString fileName;
    std::vector<double> sums;
    std::vector<int> frameBuffer;
};

// The nearest int, halves away from zero, as algoNearest gives it, for values
// that lie within the int range (averages of stream words). Written so that
// loops over whole lines vectorise: x - trunc(x) is exact there.
inline int ugNearest(double x) {
    const int t = static_cast<int>(x);
    const double frac = x - t;
    return t + (frac >= 0.5) - (frac <= -0.5);
}

// The default save file of a plug-in instance: the snapshot folder (when set),
// then the instance name with blanks and "/" turned into "_", then suffix.
PLOTDECK_EXPORT QString ugDefaultFileName(const QString& instanceName, const QString& suffix);

// The filters' rows give a choice box 120 pixels, and more when its widest
// choice needs it: a cut "Rectangula" reads as nothing. Call it once the
// choices are in, and again when they change.
PLOTDECK_EXPORT void ugFitChoices(QComboBox* combo);
// The same for a field: 120 pixels or the width of the widest text it shows.
PLOTDECK_EXPORT void ugFitField(QLineEdit* edit, const QString& widest);

// "Difference Filter": keeps the lines of one scan direction of a
// forward/backward scan and hands on each sample minus the X position it was
// taken at, in the sample's own units. With the contouring-error switch on, the
// mean over a window just after the line centre is shown as the contouring
// error, and "Confirm" writes it to the device parameter of the options.
class PLOTDECK_EXPORT DiffFilter : public GPlugin {
    Q_OBJECT

public:
    enum Mode { Off = 0, Forward = 1, Backward = 2 };

    DiffFilter(QWidget* parent, QString name);
    ~DiffFilter() override;

    QWidget* getWidget() override;
    // "contouringerror" (1: on), "contouringerroradr", "contouringerrorindex".
    void setOption(QString key, QString value) override;
    void setDataOrder(GPlugin::DataOrder order) override;
    void setDataRangeX(int length) override;
    void setDataOffsetX(int offset) override;
    void setDataOffsetVal(int offset) override;
    void setDataPhysX(int phys) override;
    void setDataPhysVal(int phys) override;
    void setDataUnitX(int unit) override;
    void setDataUnitVal(int unit) override;
    void setData(const int* data, int count, int index) override;

    // The X position of column x in value units; 0 when X and value have
    // different base units.
    long long xValLsb(long long x) const;

    int getMode() const { return mode; }
    int getPoints() const { return points; }
    int getValueToSend() const { return sendValue; }
    bool isBlocking() const { return block; }
    bool isPassing() const { return pass; }
    QComboBox* modeBox() const { return combo; }
    QLineEdit* pointsEdit() const { return pointsLine; }
    QLabel* resultLabel() const { return result; }
    QPushButton* confirmButton() const { return confirm; }

public slots:
    void changeMode(int mode);
    void changeNumPoints();
    void confirmClicked();

private:
    void update();
    void metaChanged() { tableValid = false; }
    void takeSample(long long difference);

    int length = 0;
    int order = GPlugin::Linear;
    int mode = Off;
    bool block = false;
    bool pass = true;
    QPointer<QFrame> frame;
    bool contouring = false;
    QComboBox* combo = nullptr;
    QLineEdit* pointsLine = nullptr;
    QLabel* result = nullptr;
    QPushButton* confirm = nullptr;
    int unitVal = 128;
    int unitX = 128;
    int offsetX = 0;
    int physX = 1;
    int physVal = 1;
    int offsetVal = 0;
    int points = 1;
    int address = 0;
    int telIndex = 0;
    int sendValue = 0;
    std::vector<int> collected;
    // xValLsb of every column in the time order of forward and of backward
    // lines, rebuilt when a scale changes.
    std::vector<double> fwdTable, backTable;
    // The same tables as ints, used instead while every value fits an int.
    std::vector<int> fwdInt, backInt;
    bool tableValid = false, intTable = false;
    std::vector<int> out;
};

// "Correlation Filter": correlates each forward line of a forward/backward scan
// with its backward line; half the lag of the peak is the contouring error. In
// mode Compensated every line is shifted by the accepted compensation instead.
class PLOTDECK_EXPORT CorrFilter : public GPlugin {
    Q_OBJECT

public:
    enum Mode { Transparent = 0, Correlation = 1, Compensated = 2 };

    CorrFilter(QWidget* parent, QString name);
    ~CorrFilter() override;

    QWidget* getWidget() override;
    // "contouringerroradr", "contouringerrorindex".
    void setOption(QString key, QString value) override;
    void setDataOrder(GPlugin::DataOrder order) override;
    void setDataRangeX(int length) override;
    void setDataOffsetX(int offset) override;
    void setDataOffsetVal(int offset) override;
    void setDataPhysX(int phys) override;
    void setDataPhysVal(int phys) override;
    void setDataUnitX(int unit) override;
    void setDataUnitVal(int unit) override;
    void setData(const int* data, int count, int index) override;

    double getContouringError() const { return contErr; }
    double getShift() const { return shift; }
    bool isPassingMeta() const { return passMeta; }
    QComboBox* modeBox() const { return combo; }
    UnitEdit* calculatedEdit() const { return calcEdit; }
    UnitEdit* compensationEdit() const { return compEdit; }
    QPushButton* acceptButton() const { return accept; }

public slots:
    void updateMode();
    void applyClicked();
    void changeCompensation();

private:
    bool scanOrder() const { return order == GPlugin::ForBack || order == GPlugin::backFor; }
    void passMetaData();
    void sendCompensation(long long value);
    void correlate();

    QPointer<QFrame> frame;
    QComboBox* combo = nullptr;
    UnitEdit* calcEdit = nullptr;
    UnitEdit* compEdit = nullptr;
    QPushButton* accept = nullptr;
    bool passMeta = true;
    bool compensated = false;
    int address = 0;
    int telIndex = 0;
    double contErr = 0;
    double shift = 0;
    int fwdLine = 0;
    int length = 0;
    int order = GPlugin::Linear;
    int unitVal = 128;
    int unitX = 128;
    int offsetX = 0;
    int physX = 1;
    int physVal = 0;
    int offsetVal = 0;
    std::vector<int> fwd;
    std::vector<int> back;
    std::vector<int> corrOut;
    std::vector<double> corr;
    std::vector<int> out;
};

// "Oscilloscope Data Filter": the Y channel of an oscilloscope. The output is
// the position-shifted signal in thousandths of a division of the chosen range
// (or of one found from the signal in auto mode), without unit.
class PLOTDECK_EXPORT OsziFilter : public GPlugin {
    Q_OBJECT

public:
    OsziFilter(QWidget* parent, QString name);
    ~OsziFilter() override;

    QWidget* getWidget() override;
    void setDataOrder(GPlugin::DataOrder order) override;
    void setDataEncoding(GPlugin::DataEncoding encoding) override;
    void setDataRangeX(int length) override;
    void setDataOffsetVal(int offset) override;
    void setDataPhysVal(int phys) override;
    void setDataUnitVal(int unit) override;
    void setData(const int* data, int count, int index) override;

    // The range per division of entry r (0..71) in base units.
    static double range(int r);

    double getDivision() const;
    double getOffset() const;
    bool isAuto() const { return autoMode; }
    int getAutoSize() const { return autoSize; }
    Savable* divisionValue() const { return division; }
    Savable* offsetValue() const { return offset; }
    QCheckBox* onBox() const { return on; }
    QCheckBox* gndBox() const { return gnd; }
    QCheckBox* hpBox() const { return hp; }
    QComboBox* gainBox() const { return gain; }
    QToolButton* autoButton() const { return autoBtn; }
    UnitEdit* positionEdit() const { return position; }

public slots:
    void changeOffset();
    void changeGainSel();
    void switchOn(bool on);
    void autoClicked();

private:
    // The last two inputs and outputs of the high pass, kept for one channel.
    struct HighPassState {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    };
    static double highpass(HighPassState& s, double x);
    void processAutoBuffer();
    void readValues();
    void fillGainBox();
    void resizeAuto();
    void fitPosition();
    QString autoText() const;

    QPointer<QFrame> frame;
    Savable* division = nullptr;
    Savable* offset = nullptr;
    UnitEdit* position = nullptr;
    QCheckBox* on = nullptr;
    QCheckBox* gnd = nullptr;
    QCheckBox* hp = nullptr;
    QComboBox* gain = nullptr;
    QToolButton* autoBtn = nullptr;
    int inOffset = 0;
    int inPhysVal = 0;
    int unitVal = 128;
    int length = 0;
    int order = GPlugin::Linear;
    double outPhysVal = 1000;
    double unitFactor = 1;
    // One high-pass state per channel of a point: a channel is filtered
    // against its own past, never against its neighbour's.
    std::vector<HighPassState> hpState = std::vector<HighPassState>(1);
    int encoding = GPlugin::Int32;
    // The auto scaling looks at the lowest and highest sample of the last fill
    // points taken (at most autoSize, in points, every channel of a point);
    // with none, at the first sample of the run before (0 after a resize).
    int autoSize = 1000;
    int autoFirst = 0;
    int autoLo = 0;
    int autoHi = 0;
    bool autoMode = false;
    int fill = 0;
    // division and offset read from their texts where they change: here and
    // as restored values
    double divisionRead = 0, offsetRead = 0;
    std::vector<double> work;  // the block's samples after GND, offset and HP
    std::vector<int> out;
    // The output gain of the last block and what it was found from.
    struct GainInputs {
        double division, offset, outPhysVal, unitFactor;
        int inPhysVal, inOffset;
        bool operator==(const GainInputs& o) const {
            return division == o.division && offset == o.offset && outPhysVal == o.outPhysVal &&
                   unitFactor == o.unitFactor && inPhysVal == o.inPhysVal && inOffset == o.inOffset;
        }
    };
    const filterloops::OffsetScale* outputGain();
    GainInputs gainInputs{};
    bool gainKnown = false, gainValid = false;
    filterloops::OffsetScale gainScale;
};

// The coefficient files of the FIR/IIR filter: text, one number per line.
namespace firfile {
// Larger files are refused unread.
constexpr long long MAX_BYTES = 1 << 20;
enum Status { Ok = 0, CannotOpen = 1, TooLarge = 2 };
// The lines that read as numbers, in order; other lines are skipped.
PLOTDECK_EXPORT std::vector<double> parse(const QByteArray& text);
// Ok and the numbers of the file at path in *values, or why not.
PLOTDECK_EXPORT int read(const QString& path, std::vector<double>* values);
// One value per line, each the shortest text that reads back as the same
// double (files of six digits read as before); false when the file could not
// be written.
PLOTDECK_EXPORT bool write(const QString& path, const std::vector<double>& values);
}  // namespace firfile

// "FIR/IIR Filter": a windowed-sinc FIR low pass of up to 4097 taps or a
// first- or second-order Butterworth IIR low pass, designed from the cut-off
// in kHz and the sample spacing of the X scale, or read from a coefficient
// file. Starts bypassed; can show its FIR amplitude response instead of data.
class PLOTDECK_EXPORT FirFilter : public GPlugin {
    Q_OBJECT

public:
    static constexpr int MAX_TAPS = 4097;

    FirFilter(QWidget* parent, QString name);
    ~FirFilter() override;

    QWidget* getWidget() override;
    void init() override;
    void setDataOrder(GPlugin::DataOrder order) override;
    void setDataEncoding(GPlugin::DataEncoding encoding) override;
    void setDataBinning(int binning) override;
    void setDataRangeX(int range) override;
    void setDataRangeY(int range) override;
    void setDataOffsetX(int offset) override;
    void setDataOffsetY(int offset) override;
    void setDataPhysX(int phys) override;
    void setDataPhysY(int phys) override;
    void setDataPhysVal(int phys) override;
    void setDataTrigger(GPlugin::DataTrigger trigger) override;
    void setDataRotation(int rotation) override;
    void setDataUnitX(int unit) override;
    void setDataUnitVal(int unit) override;
    void setData(const int* data, int count, int index) override;

    // One sample through the filter.
    double fir(double x);
    double iir(double x);

    int getOrder() const { return order; }
    int getType() const { return type; }
    double getSampleRate() const { return fs; }
    const double* firCoefficients() const { return h.data(); }
    const double* iirNumerator() const { return b.data(); }
    const double* iirDenominator() const { return a.data(); }
    QLineEdit* orderEdit() const { return orderLine; }
    QLineEdit* cutoffEdit() const { return cutoffLine; }
    QComboBox* windowBox() const { return windowCombo; }
    QComboBox* typeBox() const { return typeCombo; }
    QCheckBox* bypassBox() const { return bypass; }
    QCheckBox* plotBox() const { return plot; }
    QPushButton* calcButton() const { return calcBtn; }
    QLabel* typeLabel() const { return firstLabel; }

public slots:
    void calculate();
    void amplitudePlot(bool on);
    void readCoeff();
    void writeCoeff();
    void filterTypeChanged(int type);
    void calculateFir();
    // false when the cut-off lies outside (0, 0.5) of fs: nothing changed.
    bool calculateIir();

private:
    void calcAmpl();
    void restoreMeta();
    double cutoffFraction() const;
    void message(const QString& text);

    enum Meta {
        MOrder,
        MEncoding,
        MRangeX,
        MRangeY,
        MOffsetX,
        MOffsetY,
        MPhysX,
        MPhysY,
        MPhysVal,
        MUnitX,
        MUnitVal,
        MCount
    };
    void keep(Meta m, int value) {
        meta[m] = value;
        seen |= 1u << m;
    }

    QPointer<QFrame> frame;
    QLabel* firstLabel = nullptr;
    QLineEdit* orderLine = nullptr;
    QLineEdit* cutoffLine = nullptr;
    QComboBox* windowCombo = nullptr;
    QPushButton* calcBtn = nullptr;
    QCheckBox* bypass = nullptr;
    QCheckBox* plot = nullptr;
    QPushButton* readBtn = nullptr;
    QPushButton* writeBtn = nullptr;
    QComboBox* typeCombo = nullptr;

    // The delay line is written twice, at pos and pos + MAX_TAPS, so the taps
    // of the newest sample are always MAX_TAPS consecutive places from pos.
    std::vector<double> delay;
    int pos = 0;
    std::vector<double> h, b, a, u, y;
    int order = 0;
    double fs = 1.0;
    int window = 0;
    int type = 0;
    int ampPoints = 400;
    int meta[MCount] = {};
    unsigned seen = 0;  // the metadata that arrived, one bit per Meta
    std::vector<int> out;
};
