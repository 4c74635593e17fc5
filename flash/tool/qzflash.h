#pragma once
// QzFlash is the flashing program's application object: it reads the product
// product specification found beside the program, optionally programs the FX3 USB chip,
// discovers the controllers and makes a FlashDevice for each one that fits,
// narrows the firmware to what the devices may take, starts flashing on request
// (asking before a downgrade), flashes by itself with option a, and shuts the
// links down in passes when the program ends. It is a never-shown dialog: the
// Qt parent of every controller and device. GUI thread only.

#include <QBitArray>
#include <QDialog>
#include <QFlags>
#include <QList>
#include <QString>

#include "flash/tool/flashoptions.h"
#include "util/firmwareset.h"

class FlashDevice;

template <typename Enum>
using QzFlags = QFlags<Enum>;

class QzFlash : public QDialog {
    Q_OBJECT
public:
    enum _VersionOption {
        TwoStepUpgrade = 1,  // a device must first take the DSP firmware alone
    };

    QzFlash(const FlashOptions& options, QWidget* parent);
    ~QzFlash() override;

    // The folder searched for the product specification and firmware; empty (the
    // default) means the program's own folder. Tests give a scratch folder.
    static void setProgramFolder(const QString& folder);
    static QString programFolder();
    // Whether word stands in text as a whole word (between blanks or the ends).
    static bool findWord(const QString& text, const QString& word);

    void searchAndConnectDevices();
    void flash(QBitArray selection, QBitArray deviceMask, bool force);
    // With starting set, fills the automatic flash's file and device masks and
    // tells whether it should start now.
    bool isReadyToFlash(bool starting, bool deselectUpToDate);

    QString getErrorMessage() const { return _errorMessage; }
    const QList<FirmwareFile>& getFirmwareFileList();
    QList<FirmwareSet::ExpSpec>& getExpansionsList();
    const QList<FlashDevice*>& getDevices() const { return _devices; }
    int deviceCount() const { return _devices.size(); }
    bool active() const { return _active; }
    bool isIdle() const;
    int getVersionOptions() const;
    int getLowestCapability() const;
    int transportFlags() const { return _transportFlags; }
    FirmwareSet& firmwareSet() { return _firmwareSet; }
    int autoFlashState() const { return _autoFlashState; }
    QBitArray autoFiles() const { return _autoFiles; }

signals:
    void error();
    // Unattended (option a), just before the program closes: ok when every file
    // chosen was flashed and nothing failed on the way.
    void autoFlashEnded(bool ok);
    void flashing(bool on);
    void versionOptionsChanged();

public slots:
    bool exit();
    QString loadProductSpec();
    void devDisconnect();
    void onStateChange();
    void flashFx3Firmware();

private:
    bool anyBusy() const;
    // Ends the program 50 ms later, but only once no device is busy any more.
    void exitWhenIdle();
    // Unattended: reports every file and device that failed, then autoFlashEnded.
    void endAutoFlash();
    void reportFailure(const QString& text);
    bool unattended() const { return _options.flashAndClose != 0; }

    FirmwareSet _firmwareSet;
    QList<FlashDevice*> _devices;
    QString _errorMessage;
    bool _active = false;
    int _autoFlashState = 0;  // 0 waiting, 1 automatic flash started, 2 done
    FlashOptions _options;
    int _exitPasses = 0;
    int _failures = 0;  // reported unattended
    int _hwType = 0;
    int _hwRevision = 0;
    int _transportFlags = 0;
    QBitArray _autoFiles;
    QBitArray _autoDevices;
};
