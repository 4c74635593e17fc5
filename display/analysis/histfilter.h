#pragma once
// The histogram plug-ins. "Histogram Filter" (HistogramFilter) decodes a
// time-tag stream and keeps two histograms side by side: one over all inputs
// (time stamps, or differences between consecutive events) and one from a
// start channel to a stop channel; its panel also carries the jitter
// statistics, the automatic channel-pair measurement, the marker LEDs and the
// GPIO switches. "Generic Histogram Filter" (GenericHistFilter) bins the values
// of a plain 32-bit or 48-bit sample stream. Both send their histogram as one
// Cyclic line of counts. GUI thread only.

#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "display/framework/gplugin.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QWidget;
class Led;
class UnitEdit;
struct PpTimest;
struct Tdc56Instance;

namespace histfilter {
PLOTDECK_EXPORT extern const GPlugin::PluginDescriptor histoFilterType;
PLOTDECK_EXPORT extern const GPlugin::PluginDescriptor genHistFilterType;
}  // namespace histfilter

class PLOTDECK_EXPORT HistogramFilter : public GPlugin {
    Q_OBJECT

public:
    // Bins of width ticks from start on. The reciprocal of the width and the
    // span let the binning do without a 64-bit division per value.
    struct Histogram {
        int32_t width = 0;
        int32_t start = 0;
        int32_t count = 0;
        int32_t before = 0;
        int32_t after = 0;
        int32_t inside = 0;
        int64_t ref = 0;       // previous input (global) or pending start (start-stop)
        bool hasRef = false;   // ref holds a time; a time of 0 is a time
        int64_t span = 0;      // count * width
        double inverse = 0.0;  // 1 / width
        std::vector<int32_t> bins;
    };
    static void initHistogram(Histogram* h);
    // Width below 1 counts as 1, a count below 1 as 1.
    static void resizeHistogram(Histogram* h, int width, int start, int count);
    static void clearHistogram(Histogram* h);
    static void deleteHistogram(Histogram* h);
    // Bin (value - start) / width, the quotient truncated toward zero.
    static void addToHistogram(Histogram* h, int64_t value);

    HistogramFilter(QWidget* parent, QString name);
    ~HistogramFilter() override;

    QWidget* getWidget() override;
    void setOption(QString key, QString value) override;
    void setDataEncoding(GPlugin::DataEncoding encoding) override;
    void setDataPhysVal(int phys) override;
    void setDataUnitVal(int unit) override;
    void setData(const int* data, int count, int index) override;
    void setDataOdd(const int* data, int bytes, int index) override;

    // State for the owner and the tests.
    const Histogram& globalHistogram() const { return global; }
    const Histogram& startStopHistogram() const { return startStop; }
    bool isCreated() const { return created; }
    int encoding() const { return dataEncoding; }
    int channelCount() const { return chCount; }
    int startChannel() const { return startCh; }
    int stopChannel() const { return stopCh; }
    bool isAbsolute() const { return absolute; }
    int markerBits() const { return markers; }
    int enableMask() const { return enMask; }
    bool isMeasuring() const { return measuring; }
    QString rmsdText() const { return rmsd; }
    int64_t sampleCount() const { return statCount; }
    UnitEdit* timeEdit() const { return expEdit; }
    UnitEdit* startEdit() const { return binStartEdit; }
    UnitEdit* widthEdit() const { return binWidthEdit; }
    UnitEdit* countEdit() const { return binCountEdit; }
    QCheckBox* liveBox() const { return live; }
    QCheckBox* diffsBox() const { return diffs; }
    QComboBox* startList() const { return startCb; }
    QComboBox* stopList() const { return stopCb; }
    QLineEdit* counter(int k) const { return counters[k]; }  // inside, before, after
    QLineEdit* statField(int k) const { return stats[k]; }   // count, mean, jitter, /sqrt2
    QWidget* statisticsPanel() const { return statPanel; }
    Led* markerLed(int k) const { return leds[k]; }
    Led* statusLed() const { return measureLed; }
    QCheckBox* gpioBox(int k) const { return gpios[k]; }
    QLabel* measureLabel() const { return measureText; }
    QPushButton* autoButton() const { return autoBtn; }
    QPushButton* ledResetButton() const { return ledReset; }
    QTimer* refreshTimer() const { return refresh; }

public slots:
    void create();
    void refreshTimeout();
    void refreshHistogram();
    void outputHistogram();
    void editsChanged();
    void channelChanged();
    void refreshChanged();
    void updateTick();
    void setTDiff();
    void resetStatistics();
    void automateMeasurement();
    void updateChCount();
    void measureCombo();
    void setNextCombo();
    void setEnabledChannels();
    void updateMarkerLeds();
    void toggleGpios();

private:
    void processOption(const QString& key, const QString& value);
    void fillChCb(int first, const QMap<int, QString>* names);
    void processEvents(const PpTimest* events, int n);
    void drain();
    void showStatistics();
    void sendSet(int address, int value);
    bool decoding() const;

    Tdc56Instance* decoder = nullptr;
    std::vector<PpTimest> popped;  // TDC56_RING_SIZE events
    Histogram global, startStop;
    QMap<QString, QString> options;
    bool created = false;
    int dataEncoding = 0;
    bool encodingLocked = false;
    int unitVal = 128;
    int physVal = 1;
    bool absolute = false;
    int startCh = -1;
    int stopCh = 0;
    int chCount = 8;
    int chCountAddr = 0;

    // Jitter statistics (Welford's sums, merged a piece at a time), over the
    // samples inside the window.
    int64_t statCount = 0;
    double statMean = 0.0;
    double statM2 = 0.0;
    int64_t windowLow = 0;
    int64_t windowHigh = 0;
    QString rmsd = QStringLiteral("-");

    int pairFirst = 0;
    int pairSecond = 1;
    int enMask = 0;
    int markers = 0;
    bool measuring = false;
    int enableAddr = -1;
    int startEnAddr = -1;
    int gpioAddr = -1;

    QPointer<QFrame> frame;
    UnitEdit* expEdit = nullptr;
    UnitEdit* binStartEdit = nullptr;
    UnitEdit* binWidthEdit = nullptr;
    UnitEdit* binCountEdit = nullptr;
    QCheckBox* live = nullptr;
    QCheckBox* diffs = nullptr;
    QComboBox* startCb = nullptr;
    QComboBox* stopCb = nullptr;
    QLineEdit* counters[3] = {};
    QWidget* statPanel = nullptr;
    QLineEdit* stats[4] = {};
    Led* leds[8] = {};
    Led* measureLed = nullptr;
    QCheckBox* gpios[4] = {};
    QLabel* measureText = nullptr;
    QPushButton* autoBtn = nullptr;
    QPushButton* ledReset = nullptr;
    QTimer* tick = nullptr;
    QTimer* refresh = nullptr;
    QTimer* chCountTimer = nullptr;
    QTimer* resetShot = nullptr;
    QTimer* measureShot = nullptr;
};

class PLOTDECK_EXPORT GenericHistFilter : public GPlugin {
    Q_OBJECT

public:
    // Bins counted in bin widths from value 0: bin q holds v / width - start.
    struct Histogram {
        int32_t width = 0;
        int32_t start = 0;
        int32_t count = 0;
        int32_t before = 0;
        int32_t after = 0;
        int32_t inside = 0;
        std::vector<int32_t> bins;
    };
    static void initHistogram(Histogram* h);
    static void resizeHistogram(Histogram* h, int width, int start, int count);
    static void clearHistogram(Histogram* h);
    static void deleteHistogram(Histogram* h);
    static void addToHistogram(Histogram* h, int64_t value);

    GenericHistFilter(QWidget* parent, QString name);
    ~GenericHistFilter() override;

    QWidget* getWidget() override;
    void setOption(QString key, QString value) override;
    void setDataOrder(GPlugin::DataOrder order) override;
    void setDataEncoding(GPlugin::DataEncoding encoding) override;
    void setDataRangeX(int range) override;
    void setDataOffsetX(int offset) override;
    void setDataOffsetVal(int offset) override;
    void setDataPhysX(int phys) override;
    void setDataPhysVal(int phys) override;
    void setDataUnitX(int unit) override;
    void setDataUnitVal(int unit) override;
    void setData(const int* data, int count, int index) override;

    void outputMeta();

    const Histogram& histogram() const { return hist; }
    UnitEdit* startEdit() const { return binStartEdit; }
    UnitEdit* widthEdit() const { return binWidthEdit; }
    UnitEdit* countEdit() const { return binCountEdit; }
    UnitEdit* timeEdit() const { return expEdit; }
    QCheckBox* syncBox() const { return sync; }
    QLineEdit* counter(int k) const { return counters[k]; }  // inside, before, after
    QTimer* refreshTimer() const { return refresh; }

public slots:
    void refreshTimeout();
    void refreshHistogram();
    void outputHistogram();
    void editsChanged();
    void refreshChanged();
    void updateTick();

private:
    Histogram hist;
    int dataEncoding = 0;
    bool encodingLocked = false;
    int physVal = 1000;
    int offsetVal = 0;
    int unitVal = 128;

    QPointer<QFrame> frame;
    UnitEdit* binStartEdit = nullptr;
    UnitEdit* binWidthEdit = nullptr;
    UnitEdit* binCountEdit = nullptr;
    UnitEdit* expEdit = nullptr;
    QCheckBox* sync = nullptr;
    QLineEdit* counters[3] = {};
    QTimer* tick = nullptr;
    QTimer* refresh = nullptr;
};
