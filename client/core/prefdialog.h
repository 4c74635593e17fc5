#pragma once
// InitParams is the client's settings record: one per run, made at start-up,
// kept by the main window and shared by pointer, so it is never replaced.
// PrefDialog's static functions move it whole between the record and the
// settings store ("Korvane"/"Marlo", user scope, native format, every key with
// a leading slash); readStartupSettings applies the rules of a program start.
// GUI thread only; nothing here locks.

#include <QString>
#include <QStringList>
#include <memory>

#include "base/trace.h"

class QObject;
class QSettings;

// Bits of srvTraceLv the client always sets (flush every line, information
// lines), and the costly ones that never survive a restart (every data word,
// data and event telegrams). The menu entries use the other TRACE_* bits.
constexpr int TRACE_CLIENT_ALWAYS = TRACE_FLUSH | TRACE_INFO;
constexpr int TRACE_NOT_KEPT = TRACE_ALL_WORDS | TRACE_DATA | TRACE_TELL;

// The 34 settings in their stored order; the initialisers are the values taken
// for absent keys. Folders and paths are plain texts; a folder may be missing.
struct InitParams {
    QString serverPort;     // decimal; empty or no number: the port known otherwise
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

class PrefDialog {
public:
    // Every field from the store, absent keys (and numbers that are no
    // numbers) with their defaults; an imageFormat the image writer does not
    // list exactly becomes "png".
    static void readSettings(InitParams& params, QSettings& store);
    // Every field but geometryX and geometryY, then a sync. True when the store
    // was written; on false show settingsWriteError().
    static bool writeSettings(InitParams& params, QSettings& store);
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

// The build identifier compiled into the client ("" when the revision text
// has no colon).
QString clientBuildId();

// The user's message for a store that could not be written.
QString settingsWriteError(const QSettings& store);
