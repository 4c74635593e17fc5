#pragma once
// `RmtDev`, one connected time tagger of the record and merge tool: its row in
// the main window, the "Tolvo Parameters" dialog that maps inputs, markers and
// the test signal to the library, and the state of its recording. Every group
// of library calls addresses the record's own device first, because the library
// keeps one current device for all callers. GUI thread only, except the block
// writer (recordFile), which the library's receive thread uses.

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>

#include "timetag/stampmerge/recordfiles.h"

class QCheckBox;
class QComboBox;
class QDialog;
class QDoubleSpinBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QWidget;
class Led;

class RmtDev : public QObject {
    Q_OBJECT
public:
    static constexpr int kChannels = 33;  // the start input and 32 stop inputs
    static constexpr int kPages = 4;
    static constexpr int kMarkers = 9;

    // The widgets of one input's row in the dialog; the filter ones for 1..5 only.
    struct ChannelRow {
        QLabel* name = nullptr;
        QCheckBox* enable = nullptr;
        QComboBox* type = nullptr;
        QComboBox* edge = nullptr;
        QDoubleSpinBox* threshold = nullptr;
        QDoubleSpinBox* delay = nullptr;
        QComboBox* filter = nullptr;
        QCheckBox* filterChannels[5] = {};
    };

    RmtDev(QWidget* parent, unsigned int devNo, int devType);
    ~RmtDev() override;

    unsigned int devNo;
    int devType;
    int mergeIndex = -99;
    int channelCount = kChannels;
    int markerMask = 0;
    bool connected = false;
    bool lostSeen = false;
    std::atomic<uint32_t> eventCount{0};
    QString tmpName;
    RecordFile recordFile;    // the temporary file (written by the receive thread)
    FILE* tmpFile = nullptr;  // the temporary file opened for reading by the merge

    int connect();
    int disconnect();
    void updateGui();
    // run: configure and open the temporary file in dir (none when dir is
    // empty); else close it. Returns a library code (11: file not made).
    int start(bool run, const QString& dir);
    // Called on the receive thread with one block of the device.
    void takeBlock(const void* data, uint32_t length);

    // Row widgets.
    QLineEdit* serialEdit;
    QLineEdit* idEdit;
    QLineEdit* eventsEdit;
    Led* lossLed;
    QCheckBox* recordBox;
    QPushButton* configButton;

    // Dialog widgets.
    QDialog* dialog;
    QTabWidget* tabs;
    QWidget* pages[kPages];
    ChannelRow rows[kChannels];
    QCheckBox* markerBoxes[kMarkers];
    QCheckBox* generateBox;
    QCheckBox* singleStopBox;
    QDoubleSpinBox* coincWindow;
    QDoubleSpinBox* period;
    QDoubleSpinBox* burstCount;
    QDoubleSpinBox* burstDistance;
    QPushButton* calibrateButton;
    QPushButton* applyButton;
    QPushButton* cancelButton;
    QPushButton* closeButton;

public slots:
    int configure();
    int readConfig();
    int closeConfig();
    int cancelConfig();
    void updateDialog();
    void calibrate();
    void updateBtn();
    void openConfig();
    void applyConfig();

private:
    int usedChannels() const;
    void removeEmptyPages();
    // Edge and threshold are open to edits only where the row's type takes them.
    void showConditioning(ChannelRow& r);
    void setDelayRange();
    // Shows a failing result through the main window's box.
    void report(int rc, const QString& fct);
};
