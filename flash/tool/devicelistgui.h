#pragma once
// The device list of the flashing program: one row per found controller with a
// check box that includes it in the next flashing, its identification, hardware
// identifier, firmware verdict, an LED that blinks while flashing runs, and a
// status area (status text, progress bar, support link). The rows watch their
// FlashDevice through its signals and never change it. GUI thread only.

#include <QBitArray>
#include <QList>
#include <QObject>
#include <QWidget>

class FirmwareComparator;
class FirmwareFile;
class FlashDevice;
class QCheckBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QProgressBar;
class QTimer;

class DeviceGui : public QObject {
    Q_OBJECT
public:
    class StatusWidget : public QWidget {
    public:
        explicit StatusWidget(QWidget* parent);
        void setStatusMessage(const QString& text);
        void setLink(const QString& text);
        void setProgress(int value);
        void setMaximum(int value);
        void showProgress(bool show);
        QLabel* statusLabel() const { return _status; }
        QLabel* linkLabel() const { return _link; }
        QProgressBar* progressBar() const { return _bar; }

    private:
        QProgressBar* _bar;
        QLabel* _status;
        QLabel* _link;
    };

    DeviceGui(const FlashDevice& device, const QList<FirmwareFile>& files, QWidget* parent);
    ~DeviceGui() override;

    QWidget* getWidget(int column) const;
    QBitArray mask() const;
    bool isIncluded() const;
    QString getLabel() const;
    const FirmwareComparator* getFirmwareComperator() const { return _comparator; }
    const FlashDevice& getDeviceHandle() const { return _device; }
    QCheckBox* includeBox() const { return _include; }
    QLabel* firmwareStatusLabel() const { return _firmwareStatus; }
    StatusWidget* statusWidget() const { return _statusWidget; }
    bool ledOn() const { return _ledOn; }
    // The bar's value (0 to 1000) for a progress report: each file weighs 140
    // units; -1 (bar left alone) without files. *show: whether the bar shows.
    static int progressValue(int progress, int expansions, int currentExpansion, int files,
                             int currentFile, bool* show);
    // The blink phase shared by all rows: one step per tick of the list's timer.
    static void setBlinkPhase(bool on) { _blinkOn = on; }

public slots:
    void onInfoChanged();
    void onStatusChanged();
    void showProgress(int progress);
    void toggleLed();

signals:
    void includeChanged();

private:
    void showLed(bool on);

    static bool _blinkOn;

    const FlashDevice& _device;
    FirmwareComparator* _comparator;  // Qt child
    StatusWidget* _statusWidget;
    QCheckBox* _include;
    QLabel* _identification;
    QLabel* _hardware;
    QLabel* _firmwareStatus;
    QLabel* _led;
    bool _ledOn = false;
};

class DeviceListGui : public QObject {
    Q_OBJECT
public:
    explicit DeviceListGui(QWidget* parent);
    ~DeviceListGui() override;

    QGroupBox* getWidget() const { return _box; }
    void setDeviceBoxTitle(const QString& title);
    void setDeviceBoxFlat(bool flat);
    void setDeviceList(const QList<FlashDevice*>& devices, const QList<FirmwareFile>& files);
    QBitArray getMask() const;
    int numberOfCheckedDevices() const;
    const QList<DeviceGui*>& getDeviceList() const { return _rows; }
    void flash(bool on);
    QLabel* placeholder() const { return _placeholder; }
    bool blinking() const;

public slots:
    void blink();

signals:
    void includesChanged();

private:
    QGroupBox* _box;
    QWidget* _inner;
    QGridLayout* _grid;
    QLabel* _placeholder;
    QTimer* _blinkTimer;      // owned
    QList<DeviceGui*> _rows;  // owned
    unsigned _ticks = 0;
};
