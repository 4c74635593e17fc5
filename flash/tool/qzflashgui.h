#pragma once
// The body of the flashing program's main window: the device list, the
// firmware list and the status window (hidden until asked for). It reads the
// main window's option block through a pointer, so key changes show at the next
// updateVisibility. GUI thread only.

#include <QBitArray>
#include <QList>
#include <QWidget>

#include "flash/tool/qzflash.h"

class DeviceListGui;
class FlashablesListGui;
class FlashDevice;
class StatusInformation;
struct FlashOptions;

class QzFlashGui : public QWidget {
    Q_OBJECT
public:
    QzFlashGui(const FlashOptions& options, QWidget* parent);
    ~QzFlashGui() override;

    void setDeviceBoxTitle(const QString& title);
    void setDeviceBoxFlat(bool flat);
    int numberOfCheckedDevices() const;
    QBitArray getDeviceMask() const;
    void flash(bool on);
    void setFlashablesBoxTitle(const QString& title);
    void setFlashablesBoxFlat(bool flat);
    void setFirmwareFilesList(const QList<FirmwareFile>& files,
                              const QzFlags<QzFlash::_VersionOption>& options);
    void setExpansionsList(const QList<FirmwareSet::ExpSpec>& expansions);
    int numberOfCheckedFlashables() const;
    QBitArray getFlashablesMask() const;
    void setVersionOptions(const QzFlags<QzFlash::_VersionOption>& options);
    void setDeviceList(const QList<FlashDevice*>& devices, const QList<FirmwareFile>& files);
    void toggleStatusWindow();
    void showStatusWindow(bool show);
    bool consoleStatusVisible() const;
    void updateVisibility();

    DeviceListGui* deviceList() const { return _devices; }
    FlashablesListGui* firmwareList() const { return _firmware; }
    StatusInformation* statusWindow() const { return _status; }

signals:
    void includesChanged();

private:
    DeviceListGui* _devices;
    FlashablesListGui* _firmware;
    StatusInformation* _status;
    const FlashOptions* _options;
};
