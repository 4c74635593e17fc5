#pragma once
// `StampMerge`, the main window of the record and merge tool: the output and
// temporary paths with their checks, the state with its LED, the device rows,
// and the flow search -> Idle -> Recording -> Saving -> Idle. It reaches the
// time taggers only through the library's exported calls. GUI thread only; the
// time-stamp callback runs on the library's receive threads and touches only
// the device records' block writers.

#include <QSettings>
#include <QString>
#include <QWidget>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

class QCheckBox;
class QGridLayout;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class Led;
class MergeThread;
class RmtDev;

class StampMerge : public QWidget {
    Q_OBJECT
public:
    enum RmtState { Idle = 0, Searching = 1, Recording = 2, Saving = 3, KeepState = 4 };

    StampMerge(QWidget* parent, bool log, bool sim);
    ~StampMerge() override;

    // The connected devices in merge order, and the same keyed by device number.
    static std::vector<RmtDev*> _devs;
    static std::map<int, RmtDev*> _devMap;

    // The library's callback for the time-stamp event (3841).
    static void timestampCallback(void** context, int address, int count, int index,
                                  const int* data);

    RmtState state() const { return _state; }
    MergeThread* mergeThread() const { return _mergeThread.get(); }
    // The folder of the last recording's temporary files (empty when none).
    const QString& recordFolder() const { return _recordFolder; }

    QPushButton* startButton;
    QPushButton* stopButton;
    QPushButton* quitButton;
    QPushButton* ascBrowse;
    QPushButton* binBrowse;
    QPushButton* tmpBrowse;
    QLineEdit* ascEdit;
    QLineEdit* binEdit;
    QLineEdit* tmpEdit;
    QCheckBox* ascBox;
    QCheckBox* binBox;
    QLabel* stateLabel;
    Led* stateLed;
    QProgressBar* progress;
    QGridLayout* devGrid;
    QTimer* guiTimer;

public slots:
    void startCollect();
    void stopCollect(bool err = false);
    void search();
    void startMerge();
    void stopMerge();
    void pollFinished();
    void updateGui(StampMerge::RmtState newState = KeepState);
    bool checkError(bool cond, const QString& msg);
    bool checkRc(int rc, const QString& fct = QString());
    void selAscOut();
    void selBinOut();
    void selTmpDir();
    void checkDirs();
    void checkPathBox(QLineEdit* ed = nullptr, bool asDir = false);
    void checkDirBox(QLineEdit* ed = nullptr);
    void exitPgm();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The records that take part in a recording: "Record" checked and connected.
    std::vector<RmtDev*> recorded() const;
    // "Start" and "Stop" by the state and the devices found.
    void updateButtons();
    void closeInputs();
    void deleteTemporaries();

    bool _allowSim;
    RmtState _state = Searching;
    bool _recording = false;
    std::vector<RmtDev*> _recorded;  // the records the last Start started
    bool _tmpWriteFailed = false;    // a temporary file of the last recording is incomplete
    bool _keepRecording = false;     // an output of the last recording could not be opened
    QString _recordFolder;
    FILE* textFile = nullptr;
    FILE* binFile = nullptr;
    std::unique_ptr<MergeThread> _mergeThread;
    double totalBytes = 0.0;
    QSettings _settings;
};
