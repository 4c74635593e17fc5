#pragma once
// Adapters of the filter collection between stream formats: word-pair streams
// (62-bit values, the 48-bit samples of the Raxi sensors, three packed values)
// to plain or multi-channel 32-bit streams, the Raxi protocol check, a constant
// test stream, packed parametric points, interleaved channels and a running
// index. All take blocks of any length and run on the GUI thread.

#include <QPointer>
#include <QString>
#include <chrono>
#include <vector>

#include "display/framework/gplugin.h"

class QComboBox;
class QFrame;
class QLabel;
class QTimer;
class Led;
class UnitEdit;

// "64Bit Filter": the lower 32 (LSW) or the upper 30 (MSW) bits of the 62-bit
// values of a word-pair stream; a pair may straddle two blocks.
class PLOTDECK_EXPORT SixtyFourFilter : public GPlugin {
    Q_OBJECT

public:
    enum Mode { Transparent = 0, Msw = 1, Lsw = 2 };

    SixtyFourFilter(QWidget* parent, QString name);
    ~SixtyFourFilter() override;

    QWidget* getWidget() override;
    void init() override;
    void setData(const int* data, int count, int index) override;

    int getMode() const { return mode; }
    QComboBox* modeBox() const { return combo; }

public slots:
    void filterFunctionChanged(int mode);

private:
    QPointer<QFrame> frame;
    QComboBox* combo = nullptr;
    int mode = Transparent;
    int previous = 0;
    std::vector<int> out;
};

// "64Bit Mapping Filter": the signed 48-bit samples of Int48Raxi as Int32,
// dropping as many low bits as keep every value within 31 bits and correcting
// the value scale to match; shows the protocol's marker flag.
class PLOTDECK_EXPORT Map64to32Filter : public GPlugin {
    Q_OBJECT

public:
    Map64to32Filter(QWidget* parent, QString name);
    ~Map64to32Filter() override;

    QWidget* getWidget() override;
    // "dropbits" (0..47), "visible".
    void setOption(QString key, QString value) override;
    void setDataEncoding(GPlugin::DataEncoding encoding) override;
    void setDataPhysVal(int phys) override;
    void setDataUnitVal(int unit) override;
    void setData(const int* data, int count, int index) override;

    void setDropBits(int n);
    // Sends the value unit and scale that match the dropped bits.
    void calcMeta();

    bool isTransparent() const { return transparent; }
    bool getMarker() const { return marker; }
    int getDropBits() const { return dropBits; }
    UnitEdit* dropEdit() const { return edit; }
    Led* markerLed() const { return led; }
    QLabel* markerLabel() const { return caption; }

public slots:
    void updateCondition(int value) override;
    void mappingChanged(int n);

private:
    void showDropBits();
    // Converts a whole even block into out where its dropped bits stay as
    // they are, and takes its state on; false (state untouched) otherwise.
    bool convertWhole(const int* data, int count, bool offset);

    QPointer<QFrame> frame;
    UnitEdit* edit = nullptr;
    QLabel* caption = nullptr;
    Led* led = nullptr;
    bool transparent = true;
    bool marker = false;
    int dropBits = 0;
    int smallRun = 0;
    int carried = 0;
    int unitVal = 128;
    int physVal = 1;
    std::vector<int> out;
};

// "test64": replaces every block by one of the same length holding a
// constant, unless the constant is negative.
class PLOTDECK_EXPORT Test64Filter : public GPlugin {
    Q_OBJECT

public:
    Test64Filter(QWidget* parent, QString name);

    // "output": the constant.
    void setOption(QString key, QString value) override;
    void setData(const int* data, int count, int index) override;

private:
    int output = -1;
    std::vector<int> out;
};

// "RAXI48 Protocol Check": realigns Int48Raxi blocks so that each holds whole
// pairs, low word first, and shows the marker flag.
class PLOTDECK_EXPORT FixRaxi48Filter : public GPlugin {
    Q_OBJECT

public:
    FixRaxi48Filter(QWidget* parent, QString name);
    ~FixRaxi48Filter() override;

    QWidget* getWidget() override;
    void setDataEncoding(GPlugin::DataEncoding encoding) override;
    void setData(const int* data, int count, int index) override;

    bool isTransparent() const { return transparent; }
    bool getMarker() const { return marker; }
    Led* markerLed() const { return led; }
    QLabel* markerLabel() const { return caption; }

public slots:
    void updateCondition(int value) override;

private:
    QPointer<QFrame> frame;
    QLabel* caption = nullptr;
    Led* led = nullptr;
    bool transparent = true;
    bool marker = false;
    int carried = 0;
    bool lowPending = false;
    std::vector<int> out;
};

// "Para16 Filter": each word packs a 16-bit value and a 16-bit position; it
// leaves as a one-word block at that position.
class PLOTDECK_EXPORT Para16Filter : public GPlugin {
    Q_OBJECT

public:
    Para16Filter(QWidget* parent, QString name);

    void setOption(QString key, QString value) override;
    void setData(const int* data, int count, int index) override;
    void sendMetaData();

private:
    int blocks = 0;
};

// "ThreeInOne Filter": word pairs of encoding 8 carrying three values become
// three-channel points (Int32xn, mask 7).
class PLOTDECK_EXPORT ThreeInOneFilter : public GPlugin {
    Q_OBJECT

public:
    ThreeInOneFilter(QWidget* parent, QString name);

    void setDataEncoding(GPlugin::DataEncoding encoding) override;
    void setData(const int* data, int count, int index) override;

private:
    bool active = false;
    int carried = 0;
    bool lowPending = false;
    std::vector<int> out;
};

// "Muxed Channel Filter": of N channels interleaved word by word, up to three
// chosen ones leave as multi-channel points.
class PLOTDECK_EXPORT MuxedChannelFilter : public GPlugin {
    Q_OBJECT

public:
    MuxedChannelFilter(QWidget* parent, QString name);
    ~MuxedChannelFilter() override;

    QWidget* getWidget() override;
    // "channelno", "indexbased", "numchannels", "visible", "chname_<n>".
    void setOption(QString key, QString value) override;
    void setDataOrder(GPlugin::DataOrder order) override;
    void setDataEncoding(GPlugin::DataEncoding encoding) override;
    void setDataRangeX(int range) override;
    void setDataOffsetX(int offset) override;
    void setDataPhysX(int phys) override;
    void setDataUnitX(int unit) override;
    void setData(const int* data, int count, int index) override;

    int getMask() const { return mask; }
    int getChannelCount() const { return channels; }
    QComboBox* selector(int i) const { return combos[i]; }

public slots:
    void changeMode();
    void setChannelCount(int n);

private:
    QPointer<QFrame> frame;
    QComboBox* combos[3] = {};
    int selected[3] = {0, 1, 2};
    int latest[3] = {};
    int received = 0;
    int channels = 16;
    int mask = 0;
    int indexMode = 0;
};

// "Index Recovery Filter": hands blocks on with its own running word count as
// index, which restarts after a pause in the data; announces a cyclic stream.
class PLOTDECK_EXPORT IndexRecoveryFilter : public GPlugin {
    Q_OBJECT

public:
    IndexRecoveryFilter(QWidget* parent, QString name);
    ~IndexRecoveryFilter() override;

    QWidget* getWidget() override;
    void setOption(QString key, QString value) override;
    void setDataOrder(GPlugin::DataOrder order) override;
    void setDataRangeX(int range) override;
    void setDataOffsetX(int offset) override;
    void setDataPhysX(int phys) override;
    void setDataUnitX(int unit) override;
    void setData(const int* data, int count, int index) override;

    int getCount() const { return running; }
    QTimer* getTimer() const { return timer; }
    UnitEdit* timeoutEdit() const { return timeout; }
    UnitEdit* rangeEdit() const { return xRange; }

public slots:
    void dataTimeout();
    void timeoutChanged();
    void xRangeChanged();

private:
    int range() const;
    int timeoutMs() const;
    void timerDue();

    QPointer<QFrame> frame;
    UnitEdit* timeout = nullptr;
    UnitEdit* xRange = nullptr;
    QTimer* timer;
    std::chrono::steady_clock::time_point lastBlock;
    int running = 0;
};
