#pragma once
// MiniFlasher is the client's firmware status and update dialog: it tells whether the
// firmware in the controller matches the firmware files that come with the product,
// and uploads the files the operator ticks. The device work goes through the QzFlasher
// it owns, which sends and asks only through the callbacks set here; the product and
// version texts of each file are read by hidden observer controls, one per word.
// The client core makes it once, in a window of its own. GUI thread only; the
// flasher's callbacks run synchronously from its init, flash and receive.

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <map>
#include <memory>
#include <vector>

#include "client/controls/control.h"
#include "flash/core/productspec.h"
#include "util/firmwarefile.h"

class DocNode;
class Led;
class QGridLayout;
class QProgressBar;
class QPushButton;
class QzFlasher;
class QWidget;

class MiniFlasher : public Control {
    Q_OBJECT
public:
    enum FlashStatus : int {
        StatusYetUnknown = 0,
        StatusUnknown = 1,
        StatusMismatch = 2,
        StatusUpToDate = 3,
        StatusUploading = 4,
        StatusUpdated = 5,  // the client asks for a reboot
        StatusError = 6,
    };
    static constexpr int kTimeoutMs = 80000;
    static constexpr int kBlinkMs = 300;
    static constexpr int kDataEnableAddress = 326;
    static constexpr int kSaveInfoAddress = 1656;
    // What the device reports on the mini-flash address once it has a whole file.
    static constexpr int kFileConfirmed = -3;

    // One firmware file's row. Keyed by a copy of its file, which outlives the
    // flasher's list: that list is rebuilt whenever a type is reported.
    struct FlashFile {
        FlashFile(const ProductSpec::_FirmwareFileInfo& entry, QWidget* parent);
        ~FlashFile();
        FlashFile(const FlashFile&) = delete;
        FlashFile& operator=(const FlashFile&) = delete;
        void setVisible(bool on);

        // Guarded: the details widget may go first and take them with it.
        QPointer<QCheckBox> check;
        QPointer<QLabel> nameLabel;
        QPointer<QLabel> stateLabel;
        QPointer<QLabel> availableLabel;
        QPointer<QLabel> flashedLabel;
        FirmwareFile file;
        QString group;
        bool complete = false;
        bool productMatches = false;
        QString versionAnswer;
        QString productAnswer;
        std::vector<std::unique_ptr<Control>> productObservers;
        std::vector<std::unique_ptr<Control>> versionObservers;
    };

    struct FlashGroup {
        QPointer<QWidget> container;
        QGridLayout* grid = nullptr;
        QLabel* label = nullptr;  // none for the unnamed group
        QPushButton* button = nullptr;
        std::vector<FlashFile*> rows;  // borrowed from the dialog's rows
        int firstRow = -1;
        bool shown = true;
    };

    struct _ConnectInfo {
        QObject* client = nullptr;
        QString sendTelegram, sendValue, ack, connected, request;
    };

    explicit MiniFlasher(QWidget* parent);
    ~MiniFlasher() override;

    // The error text, empty when the firmware part was read; never throws.
    QString readFirmwareFiles(const DocNode* root, const QString& folder);
    void makeConnections(QObject* client, bool connectedNow, QString s1, QString s2, QString s3,
                         QString s4, QString s5) override;

    bool checkUpToDate() const { return flashStatus != StatusMismatch; }
    bool checkVersionComplete() const { return flashStatus != StatusYetUnknown; }
    bool hasFirmwareFiles() const;
    int status() const { return flashStatus; }
    void showProgress(int percent);

    bool eventFilter(QObject* watched, QEvent* event) override;

    // Tests shorten the wait for the device during an upload.
    void setTimeoutMs(int ms) { timeoutTimer.setInterval(ms); }

    QzFlasher* getFlasher() const { return flasher.get(); }
    const std::vector<std::unique_ptr<FlashFile>>& getRows() const { return rows; }
    Led* getLed() const { return led; }
    QLabel* getStatusLabel() const { return statusLabel; }
    QProgressBar* getProgressBar() const { return progressBar; }
    QPushButton* getUpdateButton() const { return updateButton; }
    QPushButton* getCloseButton() const { return closeButton; }
    QWidget* getDetails() const { return details; }

signals:
    void versionComplete();
    void closeRequest();

public slots:
    void flash();
    void endFlash();
    void timeout();
    void blinkenlights();
    void updateBtnState();
    void checkAnswerStrings();
    void initQzFlashInternal();

private:
    struct Verdict {
        bool complete, known, current;
    };

    void initQzFlasher();
    void selectFirmwareFiles();
    void createObservers();
    void connectInternals();
    void readAnswerString(int row);
    Verdict checkAnswerString(int row);
    void setStatus(FlashStatus status, const QString& detail);
    void deleteRows();
    // The flasher's list holds other files than the rows show.
    bool listChanged() const;
    // The product specification names firmware files for some variant or expansion.
    bool listsFirmwareFiles() const;
    void received(const QString& name, int index, int length, int* values);
    // Each opening of the dialog asks the device again and compares anew, unless an
    // upload runs or the product's files themselves are at fault.
    void compareAfresh();

    std::unique_ptr<QzFlasher> flasher;
    std::map<QString, std::unique_ptr<FlashGroup>> groups;
    QLabel* statusLabel = nullptr;
    Led* led = nullptr;
    QProgressBar* progressBar = nullptr;
    QPushButton* updateButton = nullptr;
    QPushButton* closeButton = nullptr;
    QWidget* details = nullptr;
    QGridLayout* detailsGrid = nullptr;
    QTimer blinkTimer;
    QTimer timeoutTimer;
    std::unique_ptr<Control> saveInfo;
    std::unique_ptr<Control> dataEnable;
    std::vector<std::unique_ptr<FlashFile>> rows;
    FlashStatus flashStatus = StatusUpToDate;
    _ConnectInfo connectInfo;
    int filesAtStart = 0;
    bool blinkPhase = false;
    bool rowsBuilt = false;     // the flasher has reported ready
    bool filesAtFault = false;  // the error comes from the product's firmware files
    // The verdict after an opening is the dialog's own: the client core's warning
    // belongs to the first verdict of a connection.
    bool reopened = false;
};
