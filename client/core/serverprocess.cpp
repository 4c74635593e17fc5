// The application server as the window's child process: its start, the reading
// of its error output, the device question, the boot countdown, its orderly and
// forced end and the controller restart; the companion program; the firmware
// dialog.

#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "base/ithread.h"
#include "base/telegram.h"
#include "base/trace.h"
#include "client/core/csclient.h"
#include "client/core/qtclient.h"
#include "client/core/serveroutput.h"
#include "client/core/tracewindow.h"
#include "client/maintenance/miniflasher.h"
#include "util/qthelpers.h"

namespace {

// The controller's boot parameter; 2 makes it boot again at its next reset.
constexpr int kBootParam = 1;
constexpr int kBootAgain = 2;
// How long the waits of the shut-down and the restart take, and how many of them.
constexpr int kWaitStepMs = 100;
// Counts of 100 ms steps: about 5 s for the shut-down, 10 s for the link to go and 15 s for it to
// come back, plus the time spent on events in between.
constexpr int kShutdownWaits = 50;
constexpr int kRestartGoneWaits = 100;
constexpr int kRestartBackWaits = 150;
// How long the server's fatal lines wait for its end before they get a box of their own.
constexpr int kFatalGraceMs = 2000;

// Sleeps in the calling thread and then runs the pending events. Loops that wait for isConnected
// to change depend on the second half, since the flag can't follow the link while no events are
// handled. Slots such as serverExited can therefore run in the middle of a caller's loop.
void waitStep() {
    IThread::sleep(kWaitStepMs);
    QCoreApplication::processEvents();
}

// The companion program runs with the user's rights, so it must be the user's
// own: a regular file of the user that nobody else may change.
bool isTrustedProgram(const QString& path) {
    struct stat st;
    // A file that can't be examined is refused like an unsuitable one. stat follows symbolic
    // links, so a link is judged by the file it points to.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
    // For a file of the effective user, mode 0755 passes and 0775 fails on the group's write bit.
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

// Turns what examineServerOutput finds in the text into changes of the window. readFromProc makes
// a new handler for each read, so whatever must outlast one read (countdown, last error, pending
// fatal text) is kept in the window and not here.
class Qtclient::ProcOutput : public ServerOutputHandler {
public:
    ProcOutput(Qtclient* window, bool server) : w(window), fromServer(server) {}

    void output(const QString& text) override { w->serverOutputWindow->append(text); }
    int bootRemainingMs() const override { return w->bootRemainingMs; }
    void bootCountdown(int seconds) override {
        // A negative old value means that no countdown was running, so the first announcement
        // opens the dialog. A later one merely corrects the remaining time, and a dialog the user
        // has closed stays closed.
        const int old = w->bootRemainingMs;
        w->bootRemainingMs = seconds * 1000;
        w->bootProgress(old < 0);
    }
    void numberedError(int number) override {
        // Zero is the end mark for bootProgress, which then stops the timer, closes the dialog and
        // sets the value back to -1. The progress dialog is thus gone before an error box opens.
        w->bootRemainingMs = 0;
        w->bootProgress(false);
        if (number == 3)
            QTimer::singleShot(100, w, &Qtclient::handleBootIgnored);
        else
            qth_critical(w, tr("Application Server Error"), serverErrorMessage(number));
    }
    void portReported(int port) override { w->connectPort = port; }
    void deviceQuestion(const QStringList& lines) override { w->selectController(lines); }
    void fatalLines(const QString& text) override {
        if (!fromServer) {
            qth_critical(w, tr("Application Server Error"), text);
            return;
        }
        // A server that ends right after its fatal lines is reported once, by
        // serverExited, with its last error line; one that goes on gets this box.
        w->pendingFatalText += text;
        // Starting a running timer begins its time anew, so further fatal lines within the 2 s
        // join the same text and put the box off again.
        w->fatalTimer->start(kFatalGraceMs);
    }
    void errorLine(const QString& line) override {
        // Without the trace's time stamp ("[12.345]: "), which tells the user nothing.
        static const QRegularExpression stamp(QStringLiteral("^\\[[^\\]]*\\]:\\s*"));
        // Each error line replaces the one before, so serverExited finds the latest. Trimming
        // comes first because the pattern is anchored at the start: "  [12.345]: no device"
        // becomes "no device".
        if (fromServer) w->lastServerError = line.trimmed().remove(stamp);
    }

private:
    // Looks the texts up in the translation context of Qtclient, where the window's own texts are.
    static QString tr(const char* text) { return Qtclient::tr(text); }
    Qtclient* const w;
    // False for the companion program, whose fatal lines get their box at once and whose error
    // lines must not pass for the server's last words.
    const bool fromServer;
};

// Starts the server unless there is a link or a process already. It returns before the outcome is
// known: a failed start arrives in serverFailedToStart, an end in serverExited, and the output in
// readFromServerProc.
void Qtclient::startServer() {
    if (isConnected || serverProc) return;
    serverStartPending = true;
    startAction->setEnabled(false);
    // Besides offering the action, this marks the server as meant to run. serverExited reads the
    // enabled state to tell an unexpected end from a wanted one.
    shutdownAction->setEnabled(true);
    SurvivingProcess* proc = new SurvivingProcess(this);
    serverProc = proc;

    const QString folder =
        (initParams->pathToServer.isEmpty() ? programFolder() : initParams->pathToServer) +
        QLatin1Char('/');
    const QString program = folder + productSpec.serverName;
    QStringList args{QStringLiteral("--autoquit"), QStringLiteral("--bootselect"),
                     QStringLiteral("--trace=%1").arg(initParams->srvTraceLv),
                     QStringLiteral("--pspec=%1").arg(productSpec.specPath),
                     QStringLiteral("--ports=%1").arg(multiDevMode ? 5 : 1)};
    if (initParams->findSimDevs) args << QStringLiteral("--findsim");
    if (!initParams->findNetDevs) args << QStringLiteral("--nonet");
    if (initParams->srvOnNet) args << QStringLiteral("--onnet");
    proc->setWorkingDirectory(folder);

    if (initParams->srvOutput) showServerOutput();
    serverOutputAction->setEnabled(true);
    connect(proc, &QProcess::readyReadStandardError, this, &Qtclient::readFromServerProc);
    connect(proc, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &Qtclient::serverExited);
    // Queued: some failures are reported from inside start(), and the box must
    // not open before this start has finished; a process gone meanwhile drops it.
    connect(
        proc, &QProcess::errorOccurred, proc,
        [this, proc, program](QProcess::ProcessError e) {
            // Other errors are passed over here: a crash also raises finished and so reaches
            // serverExited. A failed start raises no finished, so its clean-up has to hang on this
            // signal.
            if (e == QProcess::FailedToStart) serverFailedToStart(proc, program);
        },
        Qt::QueuedConnection);
    initParams->hostname.clear();
    // Whatever an earlier server said last must not be given as the cause when this one ends.
    lastServerError.clear();
    pendingFatalText.clear();
    fatalTimer->stop();
    ++connectCount;
    proc->start(program, args, QIODevice::ReadWrite);
    // -1 stands for no countdown yet, which makes the first bootCountdown open the dialog.
    bootRemainingMs = -1;
    csClient->setPatient();
}

void Qtclient::serverFailedToStart(SurvivingProcess* proc, const QString& program) {
    // The call was queued, so killServer may have dropped this process in the meantime; its
    // failure then no longer concerns the window.
    if (proc != serverProc) return;
    serverProc = nullptr;
    serverStartPending = false;
    shutdownAction->setEnabled(false);
    startAction->setEnabled(true);
    const QString reason = proc->errorString();
    // Deferred, because this runs inside a call delivered in the context of that very process
    // object.
    proc->deleteLater();
    traceError(false, "Can't start %s: %s", qPrintable(program), qPrintable(reason));
    qth_critical(this, tr("Application Server Error"),
                 tr("Can't start the application server\n%1\n%2").arg(program, reason));
}

void Qtclient::readFromServerProc() {
    readFromProc(serverProc);
}

void Qtclient::readFromEnablerProc() {
    readFromProc(enablerProc);
}

// Shared by both programs. A null process yields no bytes and counts as neither of them. Each
// program has its own store for an unfinished line, so half a line of one is not joined to the
// output of the other.
void Qtclient::readFromProc(QProcess* proc) {
    const QByteArray bytes = proc ? proc->readAllStandardError() : QByteArray();
    ProcOutput handler(this, proc && proc == serverProc);
    examineServerOutput(bytes, proc && proc == enablerProc ? enablerLineRest : procLineRest,
                        questLines, handler);
}

// Asks the user for one of the offered devices and writes its 1-based position to the server's
// input; the second entry is answered with "2" and a line end. The result of the dialog is not
// looked at, so closing it without Ok sends the button checked at that time.
void Qtclient::selectController(QStringList lines) {
    QPointer<QDialog> dialog = new QDialog(this);
    dialog->setModal(true);
    dialog->setWindowTitle(tr("Select a Device"));
    dialog->setWindowFlags(dialog->windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* layout = new QVBoxLayout(dialog);
    qth_setLayoutParams(layout, 15, 15);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(new QLabel(tr("More than one device of matching type has been found.\n"
                                    "Please select the device to be connected."),
                                 dialog));
    layout->addSpacing(5);
    auto* group = new QGroupBox(tr("Devices"), dialog);
    auto* groupLayout = new QVBoxLayout(group);
    QList<QPointer<QRadioButton>> buttons;
    for (const QString& line : lines) {
        auto* b =
            new QRadioButton(line.mid(line.indexOf(QLatin1Char('-')) + 1).simplified(), group);
        groupLayout->addWidget(b);
        buttons.append(b);
    }
    if (!buttons.isEmpty()) buttons.first()->setChecked(true);
    layout->addWidget(group);
    layout->addSpacing(10);
    auto* ok = new QPushButton(tr("Ok"), dialog);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);

    execModal(dialog);

    // Stands when no button is left to ask, because the list was empty or the buttons were
    // destroyed with their dialog; the guarded pointers are null in that case.
    int chosen = 1;
    for (int i = 0; i < buttons.size(); ++i)
        if (buttons[i] && buttons[i]->isChecked()) {
            chosen = i + 1;
            break;
        }
    delete dialog;
    // The server may have ended while the dialog was open, and serverExited has then cleared the
    // pointer.
    if (serverProc) serverProc->write(QByteArray::number(chosen) + '\n');
}

void Qtclient::bootProgress() {
    bootProgress(false);
}

// One step of the countdown. bootRemainingMs is positive while it runs, 0 when the end has been
// reported and -1 when there is none. Each call takes off 500 ms, the interval the timer is
// started with.
void Qtclient::bootProgress(bool popupDlg) {
    if (popupDlg) {
        bootTimer->start(500);
        bootDialog->setMinimumDuration(100);
        bootDialog->setValue(1);
        bootDialog->show();
    }
    if (bootRemainingMs == 0) {
        bootTimer->stop();
        bootDialog->close();
        bootRemainingMs = -1;
        return;
    }
    // Held at 1 or more, since 0 would mean that the server has reported the end.
    bootRemainingMs = std::max(bootRemainingMs - 500, 1);
    if (bootDialog->isHidden()) return;
    // Steps that would reach the end when the time is over; the end itself
    // only comes with the server's word.
    const int n = bootRemainingMs / 500 + 1;
    const int v = bootDialog->value();
    const int max = bootDialog->maximum();
    bootDialog->setValue(std::min(v + (max - v + n / 2) / n, max - 1));
}

void Qtclient::handleBootIgnored() {
    qth_warning(this, tr("Boot Ignored"),
                tr("Booting has been ignored,\nthe controller is already running.\n"
                   "Please switch off and on if you want to reboot it."),
                QMessageBox::Ok);
}

void Qtclient::serverExited() {
    // The end of a server that was killed and forgotten is no news.
    auto* proc = qobject_cast<SurvivingProcess*>(sender());
    if (proc && proc != serverProc) return;
    // Must be read before the action is disabled in the next line. The orderly and the forced end
    // both disable it beforehand, so an end they cause is not called unexpected.
    const bool meantToRun = shutdownAction->isEnabled();
    shutdownAction->setEnabled(false);
    serverProc = nullptr;
    // Leaves the end mark for the next bootProgress call, which closes the dialog and stops the
    // timer.
    bootRemainingMs = 0;
    serverStartPending = false;
    fatalTimer->stop();
    // One box: the end, with the cause the server gave last.
    const QString cause = lastServerError.isEmpty() ? pendingFatalText.trimmed() : lastServerError;
    const QString fatal = pendingFatalText;
    lastServerError.clear();
    pendingFatalText.clear();
    if (meantToRun) {
        QString text = tr("Unexpected exit of application server");
        if (!cause.isEmpty()) text += QStringLiteral("\n\n") + cause;
        qth_critical(this, tr("Error"), text);
    } else if (!fatal.isEmpty()) {
        qth_critical(this, tr("Application Server Error"), fatal);
    }
}

void Qtclient::showPendingFatal() {
    // Taken out before the box opens, so that a serverExited running meanwhile does not find the
    // same text again.
    const QString text = pendingFatalText;
    pendingFatalText.clear();
    if (!text.isEmpty()) qth_critical(this, tr("Application Server Error"), text);
}

void Qtclient::showServerOutput() {
    serverOutputWindow->hide();
    serverOutputWindow->show();
    serverOutputWindow->showNormal();
}

// Ends the server by force, in at most two waits of 100 ms: first a request to terminate, then a
// kill if it still runs.
void Qtclient::killServer() {
    writeTelegram(UC_SET, Param::DataEn, 0, 0);
    writeTelegram(UC_SET, Param::AsyncEn, 0, 0);
    shutdownAction->setEnabled(false);
    bootTimer->stop();
    bootDialog->close();
    if (SurvivingProcess* proc = serverProc) {
        // Cleared before the waits, because finished can be raised inside them; serverExited then
        // sees a process that is no longer the current one and stays silent.
        serverProc = nullptr;
        if (proc->state() != QProcess::NotRunning) {
            proc->terminate();
            proc->waitForFinished(kWaitStepMs);
            QCoreApplication::processEvents();
            if (proc->state() != QProcess::NotRunning) {
                proc->kill();
                proc->waitForFinished(kWaitStepMs);
            }
        }
        proc->deleteLater();
    }
    serverStartPending = false;
}

void Qtclient::shutdownServer() {
    // Has to come before the waits, during which the server's end can already reach serverExited.
    shutdownAction->setEnabled(false);
    bootTimer->stop();
    bootDialog->close();
    writeTelegram(UC_SET, Param::DataEn, 0, 0);
    writeTelegram(UC_SET, Param::AsyncEn, 0, 0);
    writeTelegram(UC_SET, UcAddr::SHUTDOWN, 0, SrvShut::Stop);
    for (int i = 0; i < kShutdownWaits && isConnected; ++i) waitStep();
    // Reached with a link only if the server ignored the request for the whole wait. If the link
    // has gone, the process is left to end by itself, and serverProc stays set until serverExited
    // clears it, which blocks a new start until then.
    if (isConnected) killServer();
    serverStartPending = false;
}

void Qtclient::shutServer() {
    if (qth_question(this, tr("Shutdown Server"),
                     tr("You are going to shut down\nthe application server.\n\n"
                        "Are you really sure?"),
                     QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Yes) == QMessageBox::Yes)
        shutdownServer();
}

// The order matters: the boot parameter goes out first, then the reset that acts on it, and last
// the server's restart. It blocks its caller for up to about 25 s while waitStep keeps the events
// going.
void Qtclient::rebootController() {
    writeTelegram(UC_SET, kBootParam, 0, kBootAgain);
    IThread::sleep(kWaitStepMs);
    writeTelegram(UC_SET, Param::Reset, 0, SrvShut::Stop);
    waitStep();
    writeTelegram(UC_SET, UcAddr::SHUTDOWN, 0, SrvShut::Restart);
    for (int i = 0; i < kRestartGoneWaits && isConnected; ++i) waitStep();
    // Gone: the link comes back by itself once the server accepts again.
    if (!isConnected)
        for (int i = 0; i < kRestartBackWaits && !isConnected; ++i) waitStep();
    // Done even if the link has not come back within the wait.
    syncPhase = 0;
    sendProfileInits();
}

void Qtclient::tryRebootController() {
    if (qth_question(this, tr("Reboot Controller"),
                     tr("You are going to shut down\nthe controller and application "
                        "server.\n\nAre you really sure?"),
                     QMessageBox::Yes | QMessageBox::Cancel,
                     QMessageBox::NoButton) == QMessageBox::Yes)
        rebootController();
}

void Qtclient::runEnablerProgram() {
    const quint64 code = static_cast<quint64>(productSpec.code);
    if ((code >> 32) != 0) return;
    // Masks off the low 12 bits, so the codes 0x2000 to 0x2FFF and 0x20000 to 0x20FFF go on.
    // 0x1A00 gives 0x1000 and returns, leaving a companion that already runs untouched.
    const quint64 family = code & ~quint64(0xFFF);
    if (family != 0x2000 && family != 0x20000) return;
    // Destroying a running QProcess kills its program, so two companions never run side by side
    // from here. The kept half line goes too, or it would be put before the first output of the
    // new one.
    delete enablerProc;
    enablerProc = nullptr;
    enablerLineRest.clear();

    const QString home = QDir::homePath();
    const QString program = home + QLatin1Char('/') + QLatin1String(enablerProgram);
    // Having no companion program is a normal case and gives no message, unlike one that is
    // refused below.
    if (!QFileInfo::exists(program)) return;
    if (!isTrustedProgram(program)) {
        setTmpMessage(tr("%1 was not started: it must be a regular file of yours that "
                         "nobody else may write to")
                          .arg(program),
                      -1, 1);
        return;
    }
    enablerProc = new QProcess(this);
    enablerProc->setWorkingDirectory(home);
    connect(enablerProc, &QProcess::readyReadStandardError, this, &Qtclient::readFromEnablerProc);
    enablerProc->start(program, {QString::number(productSpec.serverPort)}, QIODevice::ReadWrite);
}

void Qtclient::launchMiniFlasherManual() {
    firmwareDialog->show();
}

void Qtclient::launchMiniFlasher() {
    if (!miniFlasher->checkUpToDate())
        qth_warning(this, tr("Error"),
                    tr("Software and firmware versions don't match.\n Please use the flasher "
                       "program to update the device."));
}

// On status 5 the program quits after the notice. With any other status the slot detaches itself,
// so later close requests no longer come here.
void Qtclient::onMiniFlasherFinish() {
    if (miniFlasher->status() == 5) {
        qth_information(this, tr("Please reboot"),
                        tr("Program will be closed.\nPlease reboot the device and restart."));
        quit(true);
    } else {
        disconnect(miniFlasher, &MiniFlasher::closeRequest, this, &Qtclient::onMiniFlasherFinish);
    }
}
