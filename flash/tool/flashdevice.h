#pragma once
// A FlashDevice is the flashing state machine of one controller: it connects
// and identifies the controller, chooses the hardware variant, reads the
// version and product texts the controller holds for each firmware file and
// checks them against the product's files; on request it prepares the
// controller, sends the selected files block by block, follows the
// controller's answers and writes the version texts and saved settings back.
// It reports through its status, status code and texts and the signals below.
//
// GUI thread only. The controller's threads reach it through queued signals.
// The constructor waits for the identification by sleeping on the GUI thread.

#include <QBitArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>
#include <vector>

class Controller;
class FirmwareFile;
class FirmwareSet;
class QTimer;
struct FlashOptions;
struct UcTelegram;

class FlashDevice : public QObject {
    Q_OBJECT
public:
    enum FlashStatus {
        StatusOffline = 0,
        StatusConnecting = 1,
        StatusDisconnecting = 2,
        StatusInquiring = 3,
        StatusReady = 4,
        StatusProgramming = 5,
        StatusFlashing = 6,
        StatusError = 7,
    };
    struct FileProperty {
        QString deviceVersion;
        QString deviceProduct;
        int relation = 0;  // FirmwareFile::AgeRelation of the file against the device
        bool productOk = false;
    };
    struct IncludedFlashFile_ {
        FirmwareFile* file;  // owned by the firmware set
        int blocksSent;      // block count + 1 once the file is finished
    };

    static constexpr int FlasherBoxType = 26624;
    static constexpr int TwoStepType = 25600;
    static constexpr int DefaultAppBlockSize = 1572864;
    static constexpr int WholeFileBlockSize = 33554432;
    // Status codes of this program beside the connection library's 1 to 10.
    static constexpr int CodeUnknown = 8;
    static constexpr int CodeInvalidTelegram = 10;
    static constexpr int CodeNoAnswer = 106;
    static constexpr int CodeRefused = 108;
    static constexpr int CodeBusy = 110;
    static constexpr int CodeIncomplete = 113;

    FlashDevice(QObject* parent, Controller* controller, FirmwareSet& set,
                const FlashOptions& options);
    ~FlashDevice() override;

    // How long an awaited answer may stay away, restarted by every telegram of
    // the controller (60 s; tests shorten it).
    static void setAnswerTimeout(int ms);
    static QString codeText(int code);

    int getHwType() const { return _hwType; }
    int getHwRev() const { return _hwRevision; }
    bool getHwTypeMatch() const { return _hwTypeMatch; }
    QString getSerialNumber() const;
    QString getHwId() const;
    int getFirmwareCap() const;
    int getFirmwareLocks() const;
    FlashStatus getStatus() const { return _status; }
    int getStatusCode() const { return _statusCode; }
    const QStringList& getStatusMessages() const { return _statusMessages; }
    bool getFinished() const;
    void setMaskedBit(int bit) { _maskedBit = bit; }
    int getMaskedBit() const { return _maskedBit; }
    QBitArray getMask() const;
    QBitArray getNewerFiles() const { return _newerFiles; }
    QBitArray getEqualFiles() const { return _equalFiles; }
    QBitArray getPresentFiles() const;
    int getFileCount() const;
    const QVector<FileProperty>& getPropertyArray() const { return _properties; }
    int getNumberOfFilesToFlash() const { return _blocksToSend; }
    int getNumberOfCurrentFile() const { return _currentBlock; }
    int getNumExpansions() const { return _expansions; }
    int getCurrentExpansion() const { return _currentExpansion; }
    int getVersionOptions() const { return _versionOptions; }
    int getAppBlockSize() const { return _appBlockSize; }
    Controller* controller() const { return _controller; }

    // Identification and checks.
    bool inquire();
    bool inquireStep(const UcTelegram* ack);
    QString checkFileProducts();
    QString checkFileVersions();
    bool checkProductString(const QString& fileProduct, const QString& deviceProduct);
    // The chosen variant's index; -1 when the device chooses none itself, or
    // VariantNotChosen when a choice was needed but nobody is there to make it.
    int setHardwareFlasherOptions();
    static constexpr int VariantNotChosen = -2;
    int showHwTypeDialog(QStringList lines);
    void showStatus(FlashStatus status, int code, QString text, QString link);

    // Programming.
    void prepareDevice();
    bool flash(QBitArray selection);
    bool flashStep();
    void addFiles(QList<FirmwareFile>* files);
    bool program();
    bool sendCurrentFileVersion(const FirmwareFile& file);
    QString getFlashFileStatus(int index) const;
    QString getDspMessage() const;
    void disconnectDevice();
    void onAnswer(const UcTelegram* ack);

public slots:
    void onReceive();
    void onError(int code);
    void onReady(bool ready);

signals:
    void statusChange();
    void versionOptionsChanged();
    void loggerString(const QString& text);
    void dataInquired();
    void progress(int percent);
    void expansionLog(QString text);
    void dspStateChanged();

private:
    QList<FirmwareFile>& variantFiles() const;
    void queueSet(int address, int index, int value, bool* ok);
    void awaitAnswer(int address);
    void endInquiry();
    void showTwoStepInstructions();
    // What the variant dialog asks.
    QString variantQuestion() const;
    void handleTelegrams(std::vector<std::unique_ptr<UcTelegram>>& telegrams, size_t from);

    int _hwType = 0;
    int _hwRevision = 0;
    int _maskedBit = -1;
    bool _hwTypeMatch = false;
    bool _flasherBox = false;
    int _appBlockSize = DefaultAppBlockSize;
    FlashStatus _status = StatusOffline;
    QVector<IncludedFlashFile_> _included;
    int _versionOptions = 0;
    int _statusCode = 0;
    int _blocksToSend = 0;
    int _currentBlock = 0;
    int _processorState = -1;
    int _inquiryStep = 0;
    int _expansions = 0;
    int _currentExpansion = 0;
    int _awaitedAddress = -1;
    QBitArray _newerFiles;
    QBitArray _equalFiles;
    QBitArray _selection;
    FirmwareSet* _set;
    Controller* _controller;
    const FlashOptions* _options;
    QVector<FileProperty> _properties;
    QStringList _statusMessages;
    QTimer* _answerTimer;           // Qt child
    bool _incomplete = false;       // the last flash ended with code 113
    bool _incompleteShown = false;  // its warning has been shown in this run
    // An awaited answer, and what came after it, that arrived before the link had
    // finished the send it answers.
    std::vector<std::unique_ptr<UcTelegram>> _deferred;
};
