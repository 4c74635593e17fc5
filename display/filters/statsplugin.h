#pragma once
// "Statistics Plugin" shows count, average and standard deviation of the
// values passing through; "ZEPH Calibration" proposes a new interferometer
// reference length from the ratio of a relative and an absolute distance and
// writes it to the device on "Accept". GUI thread only.

#include <QPointer>
#include <cstdint>

#include "display/framework/gplugin.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace statsplugin {
PLOTDECK_EXPORT extern const GPlugin::PluginDescriptor statsPluginType;
PLOTDECK_EXPORT extern const GPlugin::PluginDescriptor zephCalPluginType;
// The exact sum and sum of squares of a block of words, in the widest vector
// form the processor runs.
PLOTDECK_EXPORT void blockSums(const int* words, int count, int64_t* sum, __int128* squares);
}  // namespace statsplugin

// Shows a length given in picometres as millimetres: "100.1 mm".
PLOTDECK_EXPORT void writeLength(QLineEdit* edit, int64_t picometres);

class PLOTDECK_EXPORT StatsPlugin : public GPlugin {
    Q_OBJECT

public:
    StatsPlugin(QWidget* parent, QString name);
    ~StatsPlugin() override;

    QWidget* getWidget() override;
    // "decoding": "int48raxi" reads values as 48-bit word pairs.
    void setOption(QString key, QString value) override;
    void setDataEncoding(GPlugin::DataEncoding encoding) override;
    void setDataOffsetVal(int offset) override;
    void setDataPhysVal(int phys) override;
    void setDataUnitVal(int unit) override;
    void setData(const int* data, int count, int index) override;

    long long getCount() const { return n; }
    double getAverage() const;
    double getDeviation() const;
    QLineEdit* countEdit() const { return countEd; }
    QLineEdit* averageEdit() const { return avgEd; }
    QLineEdit* deviationEdit() const { return devEd; }
    QPushButton* resetButton() const { return resetBtn; }
    QTimer* refreshTimer() const { return refresh; }

public slots:
    void updateDisplay();
    void resetStats();

private:
    // Adds values given as exact integers: their sum and sum of squares.
    void add(long long count, __int128 sum, __int128 squares, bool offset);

    QPointer<QFrame> frame;
    QLineEdit* countEd = nullptr;
    QLineEdit* avgEd = nullptr;
    QLineEdit* devEd = nullptr;
    QPushButton* resetBtn = nullptr;
    QTimer* refresh = nullptr;
    long double sum = 0;
    long double squares = 0;
    long long n = 0;
    int narrowSkips = 0;  // blocks that go straight to the general sums
    long double offset = 0;
    long double twiceOffset = 0;
    long double scale = 1;
    long double scaleSquared = 1;
    int unitVal = 0x80;
    bool twoChannel = false;
    int pointWords = 1;  // words of an Int32xn point: one per channel bit
    bool decode48 = false;
    bool option48 = false;
};

class PLOTDECK_EXPORT ZephCalPlugin : public GPlugin {
    Q_OBJECT

public:
    enum Phase { Unavailable = 0, Ready = 1, Measuring = 2, OutOfRange = 3 };

    ZephCalPlugin(QWidget* parent, QString name);
    // A measurement still running switches the correction back on.
    ~ZephCalPlugin() override;

    QWidget* getWidget() override;
    // "addrreflen", "addrcopyt", "addrtcorron": parameter addresses.
    void setOption(QString key, QString value) override;
    void setDataEncoding(GPlugin::DataEncoding encoding) override;
    void setData(const int* data, int count, int index) override;

    int getPhase() const { return phase; }
    int64_t getNewLength() const { return newLength; }
    QPushButton* startButton() const { return startBtn; }
    QPushButton* acceptButton() const { return acceptBtn; }
    QPushButton* cancelButton() const { return cancelBtn; }
    // Cells: 0..2 relative start, now, distance; 3..5 absolute; 6 deviation; 7 new length.
    QLineEdit* cell(int k) const { return cells[k]; }

public slots:
    void onStart();
    void onStop();
    void onCancel();
    void clearDisplay();
    void updateBtns();
    void updateEnabled();

private:
    void write(int address, int value);

    QPointer<QFrame> frame;
    QLineEdit* cells[8] = {};
    QPushButton* startBtn = nullptr;
    QPushButton* acceptBtn = nullptr;
    QPushButton* cancelBtn = nullptr;
    int phase = Unavailable;
    int64_t relStart = 0, absStart = 0, relNow = 0, absNow = 0;
    int64_t newLength = 0;
    int64_t refLength = 0;
    int addrRefLen = 0;
    int addrCopy = 0;
    int addrCorrOn = 0;
    bool twoChannel = false;
    int pointWords = 1;  // words of an Int32xn point: one per channel bit
};
