#pragma once
// InitParams is the client's settings record: one per run, made at start-up,
// kept by the main window and shared by pointer, so it is never replaced.
// PrefDialog is the modal dialog in which the user edits it: two basic pages and,
// in the expert view (F9 or "Show"), three more; it reads the record only when
// it is made and writes it only in accept(), and never touches the store. Its
// static functions move the record whole between memory and the settings store
// ("Korvane"/"Marlo", user scope, native format, every key with a leading
// slash); readStartupSettings applies the rules of a program start. GUI thread
// only; nothing here locks.

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

#include "base/trace.h"

class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLineEdit;
class QObject;
class QSettings;
class QSpinBox;
class QTabWidget;

// Bits of srvTraceLv the client always sets (flush every line, information
// lines), and the costly ones that never survive a restart (every data word,
// data and event telegrams). The menu entries use the other TRACE_* bits.
constexpr int TRACE_CLIENT_ALWAYS = TRACE_FLUSH | TRACE_INFO;
constexpr int TRACE_NOT_KEPT = TRACE_ALL_WORDS | TRACE_DATA | TRACE_TELL;

// The 34 settings in their stored order; the initialisers are the values taken
// for absent keys. Folders and paths are plain texts; a folder may be missing.
struct InitParams {
    QString serverPort;     // decimal; empty, no number or no port: the port known otherwise
    QString hostname;       // empty: "localhost"
    QString pathToServer;   // empty: the client program's folder
    QString panelSavePath;  // where profiles and panels are saved
    bool panelOvwrt = false;
    bool autostart = true;  // start a server when none answers
    bool findSimDevs = false;
    bool findNetDevs = true;
    bool showExpert = false;
    bool allowLoss = false;
    bool srvOnNet = false;
    bool srvOutput = false;  // show the server trace window when starting a server
    int srvTraceLv = 0;      // TRACE_* bits
    int margin4 = 3;
    int spacing4 = 2;
    bool selOnFocus = true;
    bool tabsOnTop = true;
    bool dispOnTop = true;
    bool enable3dViews = false;
    bool popupMsgbox = false;
    QString imagePath;                            // snapshot folder
    QString imageFormat = QStringLiteral("png");  // always one the image writer lists
    bool ascLineOrient = false;
    bool csvParallel = true;
    int floatAccuracy = 4;
    int floatTolerance = 0;  // 0.1 %
    bool snapshotPmap = true;
    bool storeAsync = true;
    bool showCloseDlg = true;
    QString swBuildNo;  // the build that last wrote the store
    QString lastOpenPath;
    QString snapshotComment;
    int geometryX = 10;  // the main window's position, written alone at quit
    int geometryY = 10;
};

class PrefDialog : public QDialog {
    Q_OBJECT
public:
    // Edits *params (borrowed; it must outlive the dialog); defaultPort is the
    // product specification's server port, named in the port field's tool tip.
    PrefDialog(InitParams* params, QWidget* parent, int defaultPort);
    ~PrefDialog() override;

    // Every field from the store, absent keys (and numbers that are no
    // numbers) with their defaults; an imageFormat the image writer does not
    // list exactly becomes "png".
    static void readSettings(InitParams& params, QSettings& store);
    // Every field but geometryX and geometryY, then a sync. True when the store
    // was written; on false show settingsWriteError().
    static bool writeSettings(InitParams& params, QSettings& store);

    QTabWidget* tabWidget() const { return tabs; }

protected:
    // F9, with any modifiers, toggles the expert view.
    void keyPressEvent(QKeyEvent* event) override;

public slots:
    // Refuses a data save path that names no folder (the dialog stays open);
    // otherwise copies every edit into the record and closes with Accepted.
    void accept() override;
    void selectFsPath();
    void selectFpPath();
    // The expert pages follow the "Show" box; calling it again changes nothing.
    void updateVisibility();

private:
    QWidget* buildFileOutput();
    QWidget* buildBehaviour();
    QWidget* buildLookAndFeel();
    QWidget* buildTracing();
    QWidget* buildServer();

    InitParams* const params;  // borrowed
    const int defaultPort;
    QTabWidget* tabs = nullptr;
    QWidget* fileOutputPage = nullptr;
    QWidget* behaviourPage = nullptr;
    QWidget* lookAndFeelPage = nullptr;
    QWidget* tracingPage = nullptr;
    QWidget* serverPage = nullptr;

    // File Output
    QLineEdit* imagePathEdit = nullptr;
    QLineEdit* panelSavePathEdit = nullptr;
    QComboBox* imageFormatCombo = nullptr;
    QCheckBox* ascLineOrientBox = nullptr;
    QCheckBox* csvParallelBox = nullptr;
    // Behaviour
    QCheckBox* showCloseDlgBox = nullptr;
    QCheckBox* overwriteBox = nullptr;  // checked: panelOvwrt false
    QCheckBox* dispOnTopBox = nullptr;
    QCheckBox* enable3dViewsBox = nullptr;
    QCheckBox* srvOnNetBox = nullptr;
    QCheckBox* findNetDevsBox = nullptr;
    QCheckBox* findSimDevsBox = nullptr;
    QCheckBox* showExpertBox = nullptr;
    // Look && Feel
    QSpinBox* marginSpin = nullptr;
    QSpinBox* spacingSpin = nullptr;
    QSpinBox* accuracySpin = nullptr;
    QSpinBox* toleranceSpin = nullptr;
    QCheckBox* tabsOnTopBox = nullptr;
    QCheckBox* selOnFocusBox = nullptr;
    QCheckBox* storeAsyncBox = nullptr;
    // Tracing: each box with its bit of srvTraceLv
    struct TraceBox {
        QCheckBox* box;
        int bit;
    };
    QList<TraceBox> traceBoxes;
    QCheckBox* srvOutputBox = nullptr;
    // Server
    QLineEdit* hostnameEdit = nullptr;
    QLineEdit* serverPortEdit = nullptr;
    QLineEdit* pathToServerEdit = nullptr;
    QCheckBox* autostartBox = nullptr;
    QCheckBox* allowLossBox = nullptr;
};

// The client's settings store, a child of parent. A file that Qt cannot read is
// first moved aside to "<file>.bad", so that no write replaces what the user
// had; the store then starts empty and *messages gets a text naming both files.
QSettings* openSettingsStore(QObject* parent, QStringList* messages);

// The record at program start, for the build buildId: the stored values with
// the costly trace bits cleared and the always-set ones set, and a missing
// snapshot or save folder replaced by the home folder. When buildId differs
// from the stored swBuildNo, lastOpenPath becomes the program's folder and the
// record is written whole (the only write at start); a failed write appends
// settingsWriteError() to *messages.
std::unique_ptr<InitParams> readStartupSettings(QSettings& store, const QString& buildId,
                                                QStringList* messages);

// The port a serverPort setting names, 1 to 65535 in decimal; 0 when it names
// none (empty, no number, or a number that is no port such as 0 or 99999), so that
// the port known otherwise is used.
int settingsServerPort(const QString& text);
// "Port 99999 is no port" for a serverPort setting that is a number but no port;
// empty for a port and for text that is no number, which is no error.
QString settingsServerPortProblem(const QString& text);

// The build identifier compiled into the client ("" when the revision text
// has no colon).
QString clientBuildId();

// The user's message for a store that could not be written.
QString settingsWriteError(const QSettings& store);
