#pragma once
// The recording plug-ins. "Disc Writer" passes its stream on and, while
// recording, writes data and metadata into a file: binary records that it can
// play back into its chain, a plain file of time-tag events, or one of three
// text forms for people. "Sync Writer" logs the channels of one stream as rows
// of a common first column and one column per channel into a temporary log,
// which a CopyThread converts into the output file in the background. All of
// it runs on the GUI thread except the conversions.

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTime>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/ithread.h"
#include "display/detail/recordio.h"
#include "display/framework/gplugin.h"

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QTimer;
class QToolButton;
class QPushButton;
class Led;
struct Tdc56Instance;

namespace discwriter {
PLOTDECK_EXPORT extern const GPlugin::PluginDescriptor discWriterDescriptor;
PLOTDECK_EXPORT extern const GPlugin::PluginDescriptor syncWriterDescriptor;
}  // namespace discwriter

// ---- The record file ----

// Record types; the same numbers index the metadata tables.
enum DiscRecordType : int {
    RecData = 0,
    RecIndex = 1,
    RecInit = 2,
    RecOrder = 3,
    RecEncoding = 4,
    RecBinning = 5,
    RecRangeX = 6,
    RecRangeY = 7,
    RecOffsetX = 8,
    RecOffsetY = 9,
    RecOffsetV = 10,
    RecPhysX = 11,
    RecPhysY = 12,
    RecPhysVal = 13,
    RecTrigger = 14,
    RecRotation = 15,
    RecUnitX = 16,
    RecUnitVal = 17,
    RecTimestamp = 18,
    RecPhysZ = 19,
    RecOffsetZ = 20,
    RecUnitZ = 21,
    RecRangeZ = 22,
};
constexpr int DISC_RECORD_TYPES = 23;
constexpr int DISC_READ_BUFFER = 4096;  // payload words of the replay's first read buffer

PLOTDECK_EXPORT extern const char* const recordTypeNames[DISC_RECORD_TYPES];
// The name of a type, "-invalid-" outside 0..22.
PLOTDECK_EXPORT const char* recordTypeName(int type);

// Outcome of reading one binary record.
enum class RecordRead {
    Ok,         // type, count and words are set
    End,        // the file ended before the record, or its type was negative
    BadLength,  // a negative count
    Truncated,  // the file ends inside the record
};
// Reads one record of any length; words grows to hold its payload. For types
// without payload count is 1 and words[0] the value.
PLOTDECK_EXPORT RecordRead readDiscRecord(RecordIn& in, int32_t* type, std::vector<int32_t>* words,
                                          int32_t* count);

// ---- Disc Writer ----

class PLOTDECK_EXPORT DiscWriterPlugin : public GPlugin {
    Q_OBJECT

public:
    enum Mode { Decimal = 0, Hex = 1, Binary = 2, Debug = 3 };

    DiscWriterPlugin(QWidget* parent, QString name);
    ~DiscWriterPlugin() override;

    QWidget* getWidget() override;
    QString getToolTip(const QPoint& pos) const override;
    void setOption(QString key, QString value) override;
    void init() override;
    void setDataOrder(GPlugin::DataOrder v) override { setMeta(RecOrder, v); }
    void setDataEncoding(GPlugin::DataEncoding v) override { setMeta(RecEncoding, v); }
    void setDataBinning(int v) override { setMeta(RecBinning, v); }
    void setDataRangeX(int v) override { setMeta(RecRangeX, v); }
    void setDataRangeY(int v) override { setMeta(RecRangeY, v); }
    void setDataRangeZ(int v) override { setMeta(RecRangeZ, v); }
    void setDataOffsetX(int v) override { setMeta(RecOffsetX, v); }
    void setDataOffsetY(int v) override { setMeta(RecOffsetY, v); }
    void setDataOffsetZ(int v) override { setMeta(RecOffsetZ, v); }
    void setDataOffsetVal(int v) override { setMeta(RecOffsetV, v); }
    void setDataPhysX(int v) override { setMeta(RecPhysX, v); }
    void setDataPhysY(int v) override { setMeta(RecPhysY, v); }
    void setDataPhysZ(int v) override { setMeta(RecPhysZ, v); }
    void setDataPhysVal(int v) override { setMeta(RecPhysVal, v); }
    void setDataTrigger(GPlugin::DataTrigger v) override { setMeta(RecTrigger, v); }
    void setDataRotation(int v) override { setMeta(RecRotation, v); }
    void setDataUnitX(int v) override { setMeta(RecUnitX, v); }
    void setDataUnitZ(int v) override { setMeta(RecUnitZ, v); }
    void setDataUnitVal(int v) override { setMeta(RecUnitVal, v); }
    void setData(const int* data, int count, int index) override;

    // The internal forms: recorded on change and passed on, also while a
    // replay runs (the replay and the refresh call them).
    void setMetaInt(int type, int value);
    void initInt();
    void setDataInt(const int* data, int count, int index);
    // Applies one record of a replay; false for a type it does not know.
    bool processRecord(int type, const int32_t* words, int count);
    // Produces one record in the form of the open file.
    void writeRecord(int type, int count, const int32_t* words, int index);

    // The next name of a numbered series: scan_7.dat -> scan_8.dat, scan.txt -> scan_0.txt.
    static QString increaseFileNumber(const QString& file);
    QString getNextFrameFilename() const;
    // Asks whether one side of a file used for both gives way; true when it did.
    bool resolveFileConflict(const QString& name, bool forReading);

    // State for the host and the tests.
    const QString& getOutFileName() const { return outName; }
    const QString& getInFileName() const { return inName; }
    bool isWriting() const { return writing; }
    bool isReading() const { return reading; }
    int getFrameSize() const { return frameSize; }
    int getWordsWritten() const { return wordsWritten; }
    int getWordsRead() const { return wordsRead; }
    QDateTime getRecordedDate() const { return recordedDate; }
    QPushButton* readButton() const { return readBtn; }
    QToolButton* writeButton() const { return writeBtn; }
    QToolButton* selectInButton() const { return selInBtn; }
    QToolButton* selectOutButton() const { return selOutBtn; }
    QToolButton* blockButton() const { return blockBtn; }
    QToolButton* fragmentButton() const { return fragBtn; }
    QComboBox* modeBox() const { return modeCombo; }
    QTimer* replayTimer() const { return timer; }

public slots:
    QMenu* getForeignMenu() const override;
    void checkForPartner(QString kind, GPlugin* asking) override;
    void selectInFile();
    void selectOutFile();
    void openInFile(QString fn);
    void openOutFile(QString fn);
    void closeOutFile();
    void startRead(bool start);
    void startWrite(bool start);
    void doRead();
    void block(bool on);
    void fragment(bool on);
    void teleMenuAction();

private:
    struct Meta {
        int32_t value = 0;
        bool known = false;
    };
    void setMeta(int type, int value);
    void passOn(int type, int value);
    void refreshMeta();
    void maintainFrameSize();
    void writeOutfileHeader();
    void writeTextHeader();
    void writeEvents(const int32_t* words, int count);
    void writeDecimal(const int32_t* words, int count, int index);
    void writeText(const std::string& text);
    void stopOnWriteError();
    void error(const QString& text);
    void updateWriteControls();
    int meta(int type, int fallback) const;

    // Controls
    QPointer<QFrame> frame;
    QPushButton* readBtn = nullptr;
    QToolButton* selInBtn = nullptr;
    QToolButton* writeBtn = nullptr;
    QToolButton* selOutBtn = nullptr;
    QToolButton* blockBtn = nullptr;
    QToolButton* fragBtn = nullptr;
    QComboBox* modeCombo = nullptr;
    QMenu* menu = nullptr;
    QAction* menuOff = nullptr;
    QAction* menuPermanent = nullptr;
    QAction* menuPerFrame = nullptr;
    QTimer* timer = nullptr;

    // Files
    std::unique_ptr<RecordOut> out;
    RecordIn in;
    QString outName;
    QString inName;
    QString confirmedName;  // chosen in the dialog and not recorded into yet
    QString description;
    QDateTime recordedDate;
    RecordRead pendingRead = RecordRead::Ok;  // a failed first record, reported at the replay

    int mode = Decimal;
    bool tdcFile = false;  // binary file of time-tag events
    bool reading = false;
    bool writing = false;
    bool blocking = false;
    bool fragmenting = false;
    bool twoColumn = false;
    bool textHeader = false;
    bool refreshPending = false;
    bool headerWritten = false;
    bool writeFailed = false;
    std::vector<int32_t> readBuffer;
    int32_t replayIndex = 0;
    int32_t wordsRead = 0;
    int32_t wordsWritten = 0;
    int32_t frameSize = -1;
    int32_t floatAccuracy = 9;
    Meta live[DISC_RECORD_TYPES];
    Meta forwarded[DISC_RECORD_TYPES];
    const Meta* described = live;
    int32_t effEncoding = 0;
    bool decodingForced = false;
    // Words of a point of the stream passed on: one per channel of Int32xn.
    int pointWords() const;
    Tdc56Instance* decoder = nullptr;
    QTime lastRecordTime;
};

// ---- Sync Writer ----

// Converts one finished log of the sync writer into its output file. Owns the
// temporary file from start() on; the GUI thread reads the error text only
// after isRunning() turned false.
class PLOTDECK_EXPORT CopyThread : public IThread {
public:
    // precision: -2 binary events, -1 64-bit integers as text, else digits
    // after the point. replace: the output name was confirmed by the user and
    // may be overwritten; otherwise it is created new, the next free number
    // when it is taken.
    CopyThread(int tempFd, QString tempName, QString outName, int columns, int precision,
               bool replace);
    ~CopyThread() override;

    void run() override;
    bool isRunning() const { return running.load(std::memory_order_acquire); }
    // REQUIRES: !isRunning().
    const QString& errorText() const { return error; }
    // The owner goes: the thread deletes itself once done (at once when it is).
    void release();
    // Conversions alive, for tests that wait for released ones to go.
    static int alive();

    static const double _magicNumber0;

private:
    void convert();

    int tempFd;
    QString tempName;
    QString outName;
    QString error;
    int columns;
    int precision;
    bool replace;
    std::atomic<bool> running{true};
    std::atomic<int> owner{0};  // 0 owned, 1 released, 2 done
};

class PLOTDECK_EXPORT SyncWriterPlugin : public GPlugin {
    Q_OBJECT

public:
    SyncWriterPlugin(QWidget* parent, QString name);
    ~SyncWriterPlugin() override;

    QWidget* getWidget() override;
    void setOption(QString key, QString value) override;
    void setDataOrder(GPlugin::DataOrder order) override;
    void setDataEncoding(GPlugin::DataEncoding encoding) override;
    void setDataRangeX(int v) override;
    void setDataOffsetX(int v) override;
    void setDataOffsetVal(int v) override;
    void setDataPhysX(int v) override;
    void setDataPhysVal(int v) override;
    void setDataUnitX(int v) override;
    void setDataUnitVal(int v) override;
    void setData(const int* data, int count, int index) override;
    void setDataOdd(const int* data, int bytes, int index) override;

    bool isLogging() const { return logging; }
    int getDecoding() const { return decoding; }
    int getChannels() const { return channels; }
    int getFrameSize() const { return frameSize; }
    const QString& getOutFileName() const { return outName; }
    const QString& getTempFileName() const { return tempName; }
    const QString& getDescription() const { return description; }
    int conversions() const { return static_cast<int>(copies.size()); }
    QString stateText() const;
    QToolButton* singleButton() const { return singleBtn; }
    QToolButton* cyclicButton() const { return cyclicBtn; }
    QToolButton* selectButton() const { return selectBtn; }
    Led* stateLed() const { return led; }

public slots:
    void updateCondition(int value) override;
    void selectOutFile();
    void onStartWrite(bool start);
    void onAutoWrite(bool start);
    void updateStateDisplay();

private:
    void startLog(bool on);
    bool openLogFile();
    QString getNextFilename();
    void logBlock(const int* data, int count, int index, bool odd);
    void skipBlock(const int* data, int count, bool odd);
    void writeTextHeader();
    void writeRecord(const int* data, int count, int index);
    void write56Tdc(const int* data, int count, bool odd);
    void decodeInto(const int* data, int count, bool odd);
    void scale(double* stepX, double* scaleY, double* x0) const;
    void logWriteFailed();
    bool refuseAt(const QString& key, const QString& value);

    QPointer<QFrame> frame;
    QLabel* caption = nullptr;
    QToolButton* singleBtn = nullptr;
    QToolButton* cyclicBtn = nullptr;
    QToolButton* selectBtn = nullptr;
    Led* led = nullptr;
    QLabel* stateLbl = nullptr;

    std::unique_ptr<RecordOut> temp;
    QString tempName;
    QString outName;
    bool justChosen = false;
    QString description = QStringLiteral("Marlo data log");
    QStringList columnDescr;
    QStringList snapshotEntries;
    int decoding = 0;
    bool cyclic = false;
    bool synthIndex = false;
    bool allowBinary = false;
    bool logging = false;
    bool headerWritten = false;
    double timeBase = -1;
    int32_t lastIndex = 0;
    int32_t channels = 1;
    int32_t channelMask = 0xFFFF;
    int32_t floatAccuracy = 7;
    int32_t meta[DISC_RECORD_TYPES] = {};
    int32_t frameSize = -1;
    std::vector<int32_t> frameBuffer;
    int64_t frameFill = 0;
    Tdc56Instance* decoder = nullptr;
    std::vector<char> events;  // popped events, TDC56_RING_SIZE of them
    double firstColumnScale = 1.0;
    bool markers = false;
    std::vector<CopyThread*> copies;
    bool statePolling = false;
};
