/*
 * Takes a recording from the device search to the merged output files. search() connects the
 * devices and fills the table; startCollect() opens a temporary file per device and then installs
 * the library callback that feeds them; stopCollect() closes them and goes on to startMerge(),
 * whose thread pollFinished() watches until stopMerge() ends it and closes the files. The state
 * passed to updateGui() decides which buttons work. _devMap is read by the callback without a
 * lock, so it is changed only while no callback is installed. The temporary files are deleted only
 * after a merge without failures.
 */
#include "timetag/stampmerge/stampmerge.h"

#include <sys/stat.h>

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <cerrno>
#include <cstring>

#include "base/trace.h"
#include "timetag/chronolib.h"
#include "timetag/stampmerge/mergethread.h"
#include "timetag/stampmerge/rmtdev.h"
#include "util/led.h"
#include "util/qthelpers.h"

// Static because timestampCallback() gets no window pointer and has to find the device through
// them. Two windows at once would share both.
std::vector<RmtDev*> StampMerge::_devs;
std::map<int, RmtDev*> StampMerge::_devMap;

namespace {

constexpr int EVENT_TIMESTAMPS = 3841;
// These two names locate the stored settings; under other names the saved paths would not be
// found.
const char* const vendorName = "Korvane";
const char* const programName = "Murek";

struct Deco {
    const char* text;
    Led::Color color;
};
// Indexed by _state, so the entries must keep the order of the states. KeepState has no entry and
// is never stored.
const Deco _deco[4] = {{"Idle", Led::off},
                       {"Searching", Led::red},
                       {"Recording", Led::green},
                       {"Saving", Led::yellow}};

// The window icon: a triangle in the window's colours.
QPixmap triangle(int size) {
    // The pen grows with the icon, 2 pixels wide at size 32 and 3 at 48, and the corners are inset
    // so that the outline is not cut off.
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x50, 0x50, 0x70));
    p.setPen(QPen(QColor(0xB0, 0xB0, 0xD0), size / 16.0));
    const QPointF pts[3] = {{size / 2.0, 2.0}, {size - 2.0, size - 2.0}, {2.0, size - 2.0}};
    p.drawPolygon(pts, 3);
    return pm;
}

// The browse buttons' icon: an open folder.
QPixmap fileOpen() {
    QPixmap pm(18, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(Qt::black);
    p.setBrush(QColor(0xE0, 0xC0, 0x40));
    p.drawRect(1, 4, 14, 10);
    p.drawRect(1, 2, 6, 2);
    return pm;
}

// For display only: before a path is used, fromNativeSeparators() turns it back.
QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// A path, a serial number or an id is read whole: the edit widens with its text
// (and the window with it, which a layout shrinks to its minimum).
void widenWithText(QLineEdit* edit) {
    const auto fit = [edit] { edit->setMinimumWidth(qth_fieldWidthFor(edit, edit->text())); };
    QObject::connect(edit, &QLineEdit::textChanged, edit, fit);
    // textChanged has not fired for text set before this call, such as the serial numbers in
    // search(), so the width is fitted once here.
    fit();
}

// The widest count of events the row shows, in millions with four digits.
const char* const kWidestEvents = "0.008888";

}  // namespace

StampMerge::StampMerge(QWidget* parent, bool log, bool sim)
    : QWidget(parent),
      _allowSim(sim),
      _settings(QSettings::UserScope, QString::fromLatin1(vendorName),
                QString::fromLatin1(programName)) {
    setWindowTitle(QStringLiteral("Murek - Tolvo Record & Merge Tool"));
    QIcon icon;
    icon.addPixmap(triangle(32));
    icon.addPixmap(triangle(48));
    setWindowIcon(icon);
    // The end points are fixed pixels, not the window's size; beyond (1000, 700) the last colour
    // simply goes on.
    QLinearGradient gradient(QPointF(0, 0), QPointF(1000, 700));
    gradient.setColorAt(0, QColor(0x50, 0x50, 0x70));
    gradient.setColorAt(1, QColor(0xB0, 0xB0, 0xD0));
    // Set for the three groups, so the background does not change when the window loses the focus.
    // The device dialogs copy this palette.
    QPalette pal = palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setBrush(group, QPalette::Window, QBrush(gradient));
    setPalette(pal);
    setAutoFillBackground(true);

    auto* grid = new QGridLayout(this);
    startButton = new QPushButton(QStringLiteral("Start"), this);
    stopButton = new QPushButton(QStringLiteral("Stop"), this);
    quitButton = new QPushButton(QStringLiteral("Quit"), this);
    const QIcon open(fileOpen());
    QPushButton** browse[3] = {&ascBrowse, &binBrowse, &tmpBrowse};
    for (QPushButton** b : browse) {
        *b = new QPushButton(this);
        (*b)->setIcon(open);
        (*b)->setFixedWidth((*b)->sizeHint().height());
    }
    ascEdit = new QLineEdit(this);
    binEdit = new QLineEdit(this);
    tmpEdit = new QLineEdit(this);
    for (QLineEdit* edit : {ascEdit, binEdit, tmpEdit}) widenWithText(edit);
    ascBox = new QCheckBox(this);
    binBox = new QCheckBox(this);
    stateLabel = new QLabel(this);
    stateLed = new Led(this);
    progress = new QProgressBar(this);
    // Progress is counted in thousandths, which pollFinished() relies on.
    progress->setMaximum(1000);
    progress->setTextVisible(false);
    progress->setFixedHeight(10);
    progress->hide();

    grid->addWidget(new QLabel(QStringLiteral("State:"), this), 0, 0);
    grid->addWidget(stateLed, 0, 1, Qt::AlignLeft);
    grid->addWidget(stateLabel, 0, 2);
    grid->addWidget(startButton, 0, 5);
    grid->addWidget(new QLabel(QStringLiteral("Text Output:"), this), 1, 0);
    grid->addWidget(ascBox, 1, 1);
    grid->addWidget(ascEdit, 1, 2);
    grid->addWidget(ascBrowse, 1, 3);
    grid->addWidget(stopButton, 1, 5);
    grid->addWidget(new QLabel(QStringLiteral("Binary Output:"), this), 2, 0);
    grid->addWidget(binBox, 2, 1);
    grid->addWidget(binEdit, 2, 2);
    grid->addWidget(binBrowse, 2, 3);
    grid->addWidget(quitButton, 2, 5);
    grid->addWidget(new QLabel(QStringLiteral("Temp Folder:"), this), 3, 0);
    grid->addWidget(tmpEdit, 3, 2);
    grid->addWidget(tmpBrowse, 3, 3);
    grid->addWidget(new QLabel(this), 4, 0);
    devGrid = new QGridLayout;
    // Two spaces' width between the columns, so that neighbouring headers read apart.
    devGrid->setHorizontalSpacing(2 * style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing));
    grid->addLayout(devGrid, 5, 0, 4, 6, Qt::AlignTop);
    grid->addWidget(progress, 9, 0, 1, 6);
    devGrid->addWidget(new QLabel(QStringLiteral("Serial Number"), this), 0, 0);
    devGrid->addWidget(new QLabel(QStringLiteral("Id"), this), 0, 1);
    devGrid->addWidget(new QLabel(QStringLiteral("ca. MEvents"), this), 0, 4);
    devGrid->addWidget(new QLabel(QStringLiteral("Loss"), this), 0, 5);
    devGrid->addWidget(new QLabel(QStringLiteral("Record"), this), 0, 6);

    guiTimer = new QTimer(this);
    // The timer runs only while recording, from startCollect() to stopCollect() or exitPgm(), and
    // refreshes the counts and loss lights five times a second.
    guiTimer->setInterval(200);
    connect(startButton, &QPushButton::clicked, this, &StampMerge::startCollect);
    connect(stopButton, &QPushButton::clicked, this, [this] { stopCollect(false); });
    connect(quitButton, &QPushButton::clicked, this, &StampMerge::exitPgm);
    // A lambda, because a direct connection can't use the default argument of updateGui().
    connect(guiTimer, &QTimer::timeout, this, [this] { updateGui(); });
    connect(ascBrowse, &QPushButton::clicked, this, &StampMerge::selAscOut);
    connect(binBrowse, &QPushButton::clicked, this, &StampMerge::selBinOut);
    connect(tmpBrowse, &QPushButton::clicked, this, &StampMerge::selTmpDir);
    // textEdited fires for typing but not for setText(), so checkDirs() and the browse slots call
    // the check themselves.
    connect(ascEdit, &QLineEdit::textEdited, this, [this] { checkPathBox(ascEdit); });
    connect(binEdit, &QLineEdit::textEdited, this, [this] { checkPathBox(binEdit); });
    connect(tmpEdit, &QLineEdit::textEdited, this, [this] { checkDirBox(tmpEdit); });

    if (log) {
        traceInit("murek.log", "MUREK", 508);
        UL_initTrace(traceGetParamset());
    }
    updateGui();
    checkDirs();
    // Delayed so that the event loop can show the window first: the search makes its library calls
    // on the GUI thread and would hold up the painting.
    QTimer::singleShot(50, this, &StampMerge::search);
}

// The order matters: the callback goes first so that no new blocks are asked for, then the merge
// thread is waited for because it uses the files closed below. The RmtDev objects are children of
// the window, and Qt deletes them after this body has run.
StampMerge::~StampMerge() {
    UL_setEventCallback(EVENT_TIMESTAMPS, nullptr);
    if (_mergeThread) {
        _mergeThread->stop();
        _mergeThread->wait();
    }
    for (RmtDev* d : _devs) {
        d->recordFile.close();
        d->disconnect();
    }
    // Has to come before _devs is cleared, since it walks that list. It also nulls the pointers,
    // so ~RmtDev() does not close the files a second time.
    closeInputs();
    if (binFile) fclose(binFile);
    if (textFile) fclose(textFile);
    // The static containers outlive the window and would be left with pointers to deleted records.
    _devs.clear();
    _devMap.clear();
}

std::vector<RmtDev*> StampMerge::recorded() const {
    std::vector<RmtDev*> out;
    for (RmtDev* d : _devs)
        if (d->recordBox->isChecked() && d->connected) out.push_back(d);
    return out;
}

// KeepState refreshes the window without changing the state, which is what the timer needs. The
// progress bar is visible during Saving alone.
void StampMerge::updateGui(RmtState newState) {
    if (newState != KeepState) _state = newState;
    const Deco& d = _deco[_state];
    stateLed->setColor(d.color);
    stateLabel->setText(QString::fromLatin1(d.text));
    updateButtons();
    progress->setVisible(_state == Saving);
    for (RmtDev* r : _devs) r->updateGui();
}

// While Searching or Saving, both buttons are off.
void StampMerge::updateButtons() {
    // Without a device there is nothing to record.
    startButton->setEnabled(_state == Idle && !_devs.empty());
    stopButton->setEnabled(_state == Recording);
}

// Takes the paths stored by exitPgm(), or defaults in the home and temporary folders at the first
// run, and marks the ones that can't be written.
void StampMerge::checkDirs() {
    ascEdit->setText(
        native(_settings.value(QStringLiteral("pathNameAsc"), QDir::homePath() + "/timestamps.txt")
                   .toString()));
    binEdit->setText(
        native(_settings.value(QStringLiteral("pathNameBin"), QDir::homePath() + "/timestamps.bin")
                   .toString()));
    tmpEdit->setText(
        native(_settings.value(QStringLiteral("pathNameTmp"), QDir::tempPath()).toString()));
    checkPathBox(ascEdit, false);
    checkPathBox(binEdit, false);
    checkPathBox(tmpEdit, true);
}

// Only colours the field: a red path does not block Start, and the real test is the opening of the
// file in startMerge(). It runs at each edit, so for a name not yet on disk the probe makes a file
// and removes it again. Without an argument the edit that sent the signal is taken.
void StampMerge::checkPathBox(QLineEdit* ed, bool asDir) {
    if (!ed) ed = qobject_cast<QLineEdit*>(sender());
    if (!ed) return;
    const std::string path = QDir::fromNativeSeparators(ed->text()).toLocal8Bit().toStdString();
    bool ok = asDir ? recordProbeFolder(path) : recordProbeFile(path);
    qth_setWidgetColor(ed, QColor(ok ? "white" : "red"), false);
}

void StampMerge::checkDirBox(QLineEdit* ed) {
    checkPathBox(ed, true);
}

void StampMerge::selAscOut() {
    QString f = qth_getSaveFileName(this, QStringLiteral("Text Output File"), ascEdit->text());
    // An empty name means the dialog was cancelled, and the old path stays.
    if (f.isEmpty()) return;
    ascEdit->setText(native(f));
    checkPathBox(ascEdit, false);
}

void StampMerge::selBinOut() {
    QString f = qth_getSaveFileName(this, QStringLiteral("Binary Output File"), binEdit->text());
    if (f.isEmpty()) return;
    binEdit->setText(native(f));
    checkPathBox(binEdit, false);
}

void StampMerge::selTmpDir() {
    QString f = qth_getExistingDirectory(this, QStringLiteral("Path for Temporary Files"),
                                         tmpEdit->text(), QFileDialog::ShowDirsOnly);
    if (f.isEmpty()) return;
    tmpEdit->setText(native(f));
    checkPathBox(tmpEdit, true);
}

void StampMerge::keyPressEvent(QKeyEvent* event) {
    // Escape takes the same way out as Quit, so the paths are saved too.
    if (event->key() == Qt::Key_Escape)
        exitPgm();
    else
        event->ignore();
}

// cond is the good case. The result does not tell whether there was an error but whether to go on:
// it is false only when the user chose Close, and the window has then been closed already. After
// Ok it is true, so callers that must not continue with a failed result test that result
// themselves.
bool StampMerge::checkError(bool cond, const QString& msg) {
    if (cond) return true;
    auto b = qth_critical(this, QStringLiteral("Error"), msg,
                          QMessageBox::StandardButtons(QMessageBox::Ok | QMessageBox::Close),
                          QMessageBox::NoButton);
    if (b == QMessageBox::Close) {
        close();
        return false;
    }
    return true;
}

// Shows the library's text for rc when it is not 0; the return value has the meaning of
// checkError().
bool StampMerge::checkRc(int rc, const QString& fct) {
    QString msg =
        fct.isEmpty() ? QStringLiteral("Chronolib Error \"") : fct + QStringLiteral(" returned \"");
    msg += QString::fromLatin1(TDC_perror(rc)) + QLatin1Char('"');
    return checkError(rc == 0, msg);
}

void StampMerge::search() {
    baseAllowFindSimDevice(_allowSim ? 1 : 0);
    unsigned n = 0;
    int rc = TDC_discover(&n);
    // The search has ended whatever it found: its box comes up over Idle.
    updateGui(Idle);
    bool go = checkRc(rc, QStringLiteral("TDC_discover"));
    std::vector<RmtDev*> found;
    if (rc == 0 && go) {
        // The callback reads _devMap on another thread, so it must not be installed while the map
        // is filled.
        UL_setEventCallback(EVENT_TIMESTAMPS, nullptr);
        for (int i = 0; i < static_cast<int>(n); ++i) {
            int type = 0, id = 0, connected = 0;
            char serial[16] = {};
            rc = TDC_getDeviceInfo(i, &type, &id, serial, &connected);
            // Close ends the search, while Ok after a failure just skips this device.
            if (!checkRc(rc, QStringLiteral("TDC_getDeviceInfo"))) break;
            if (rc != 0) continue;
            // The index in the library's list becomes the device number, which is also the key
            // that the callback looks up.
            auto* d = new RmtDev(this, static_cast<unsigned>(i), type);
            // Set before connect(), which puts the serial number into the dialog's title.
            d->serialEdit->setText(QString::fromLatin1(serial));
            d->idEdit->setText(QString::number(id));
            rc = d->connect();
            bool more = checkRc(rc, QStringLiteral("connect (dev %1 of %2)").arg(i + 1).arg(n));
            if (rc != 0) {
                delete d;
            } else {
                found.push_back(d);
                _devMap[i] = d;
            }
            // Tested after the record was either kept or deleted, so choosing Close leaves none
            // half done. The devices found up to then still enter the table.
            if (!more) break;
        }
    }
    for (size_t k = 0; k < found.size(); ++k) {
        RmtDev* d = found[k];
        // Counts the connected devices without gaps, unlike devNo: if device 1 of 0, 1 and 2 fails
        // to connect, device 2 gets merge index 1.
        d->mergeIndex = static_cast<int>(k);
        _devs.push_back(d);
        // Row 0 holds the headers.
        int row = static_cast<int>(k) + 1;
        widenWithText(d->serialEdit);
        widenWithText(d->idEdit);
        // Sized once for the widest number, so the columns do not move while the count runs.
        d->eventsEdit->setMinimumWidth(
            qth_fieldWidthFor(d->eventsEdit, QString::fromLatin1(kWidestEvents)));
        devGrid->addWidget(d->serialEdit, row, 0);
        devGrid->addWidget(d->idEdit, row, 1);
        devGrid->addWidget(d->eventsEdit, row, 4);
        devGrid->addWidget(d->lossLed, row, 5);
        devGrid->addWidget(d->recordBox, row, 6);
        devGrid->addWidget(d->configButton, row, 7);
    }
    if (_devs.empty()) {
        auto* none = new QLabel(QStringLiteral("-- No Devices Found --"), this);
        none->setObjectName(QStringLiteral("noDevices"));
        devGrid->addWidget(none, 1, 0, 1, 6, Qt::AlignHCenter);
    }
    updateButtons();  // "Start" follows the devices found
}

void StampMerge::timestampCallback(void** context, int, int count, int, const int* data) {
    // The context's first slot is the library's device record, which starts
    // with the device number.
    if (!context || !context[0]) return;
    const int number = *static_cast<const int*>(context[0]);
    // find() and not [], which would insert an entry for an unknown number, and that from the
    // receive thread.
    auto it = _devMap.find(number);
    if (it == _devMap.end()) return;
    // A negative count gives bytes, a positive one 4-byte words: -10 means 10 bytes, 10 means 40.
    // The value is widened to 64 bits before it is negated, because the smallest int has no
    // positive counterpart.
    uint32_t length = count < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(count))
                                : static_cast<uint32_t>(count) * 4u;
    it->second->takeBlock(data, length);
}

// Clears what the last recording left, makes the folder, starts the devices and installs the
// callback as the last step. On a failure stopCollect(true) undoes the start without a merge, and
// only then does the box come up.
void StampMerge::startCollect() {
    progress->setValue(0);
    guiTimer->start();
    updateGui(Recording);
    _recording = true;
    _tmpWriteFailed = false;
    _keepRecording = false;
    // An empty folder name tells startMerge() that this recording has no temporary files.
    _recordFolder.clear();
    _recorded.clear();
    // Only this recording's files carry names: a recording kept from before is
    // never deleted with this one.
    for (RmtDev* d : _devs) d->tmpName.clear();
    // The thread of the last merge (it has ended) says nothing about this recording.
    _mergeThread.reset();
    QString dir;
    // Without an output the devices still start and show their losses, but nothing is written.
    if (ascBox->isChecked() || binBox->isChecked()) {
        std::string parent =
            QDir::fromNativeSeparators(tmpEdit->text()).toLocal8Bit().toStdString();
        // A folder of its own per recording: nothing another user planted in a
        // shared temporary folder is opened.
        _recordFolder = QString::fromLocal8Bit(recordMakeFolder(parent).c_str());
        if (_recordFolder.isEmpty()) {
            // Read before stopCollect(), whose calls may overwrite errno.
            const QString reason = QString::fromLocal8Bit(strerror(errno));
            stopCollect(true);
            checkError(false, QStringLiteral("Can't write temporary files into the folder\n") +
                                  tmpEdit->text() + QStringLiteral("\n") + reason);
            return;
        }
        dir = _recordFolder;
    }
    // The devices of this recording, whatever their boxes say by the time it stops.
    _recorded = recorded();
    for (RmtDev* d : _recorded) {
        // If a device fails, the stop below also closes the files of those started before it.
        int rc = d->start(true, dir);
        if (rc != 0) {
            // Recording has ended by the time the box comes up.
            stopCollect(true);
            checkRc(rc, QStringLiteral("start"));
            return;
        }
    }
    // From here on blocks may arrive on the receive thread, so the files must be open and the
    // counters reset by now.
    UL_setEventCallback(EVENT_TIMESTAMPS, &StampMerge::timestampCallback);
}

// With err set the recording ends without a merge. The callback is removed before the files are
// closed; a block still being written at that moment is covered by the lock in RecordFile.
void StampMerge::stopCollect(bool err) {
    guiTimer->stop();
    UL_setEventCallback(EVENT_TIMESTAMPS, nullptr);
    _recording = false;
    // Recording has ended: until a merge starts the window is idle.
    updateGui(Idle);
    for (RmtDev* d : _devs) {
        // Asked before the close, because failed() keeps its value until the next create(): a
        // device left out of this recording could still report an old failure.
        bool open = d->recordFile.isOpen();
        d->start(false, QString());
        if (open && d->recordFile.failed()) {
            // With Ok the merge still runs on what was written, but this flag makes stopMerge()
            // keep the temporary files.
            _tmpWriteFailed = true;
            if (!checkError(false, QStringLiteral("Can't write tempfile ") + d->tmpName)) return;
        }
    }
    if (err)
        updateGui(Idle);
    else
        startMerge();
}

// Opens the temporary files and the chosen outputs, then starts the merge thread. The early exits
// go through stopMerge(), which closes whatever is open by then. As startCollect() dropped the
// last thread, these exits do not count as merged and the temporary files stay.
void StampMerge::startMerge() {
    totalBytes = 0;
    const std::vector<RmtDev*> devs = _recorded;
    // No temporary files were made (no output was chosen at Start), or no device
    // was recorded: nothing to merge, and an earlier output file stays whole.
    if (_recordFolder.isEmpty() || devs.empty()) {
        stopMerge();
        return;
    }
    // The boxes are read as they are now, so an output may have been switched on or off during the
    // recording.
    if (ascBox->isChecked() || binBox->isChecked()) {
        for (RmtDev* d : devs) {
            if (d->tmpFile) fclose(d->tmpFile);
            d->tmpFile = fopen(d->tmpName.toLatin1().constData(), "rb");
            if (!d->tmpFile) {
                updateGui(Idle);
                checkError(false, QStringLiteral("Can't open tempfile ") + d->tmpName);
                stopMerge();
                return;
            }
            struct stat st;
            // The sizes serve the progress bar only, so a failing fstat() does not stop the merge.
            if (fstat(fileno(d->tmpFile), &st) == 0) totalBytes += static_cast<double>(st.st_size);
        }
    }
    textFile = binFile = nullptr;
    // An output that cannot be opened misses this recording: its time stamps
    // stay in their folder, and the box says where.
    const QString kept =
        QStringLiteral("\nThe recorded time stamps are kept in\n") + native(_recordFolder);
    if (ascBox->isChecked() && !ascEdit->text().isEmpty()) {
        const QString path = QDir::fromNativeSeparators(ascEdit->text());
        // Opening empties an existing file, which is why the checks for something to merge come
        // first.
        textFile = fopen(path.toLocal8Bit().constData(), "w");
        if (!textFile) {
            _keepRecording = true;
            // With Ok the merge goes on into the binary output, when there is one.
            updateGui(binBox->isChecked() && !binEdit->text().isEmpty() ? Saving : Idle);
            if (!checkError(false,
                            QStringLiteral("Can't open output file\n") + ascEdit->text() + kept)) {
                stopMerge();
                return;
            }
        }
    }
    if (binBox->isChecked() && !binEdit->text().isEmpty()) {
        // Read and write: the header's digest is computed from the records.
        const QString path = QDir::fromNativeSeparators(binEdit->text());
        binFile = fopen(path.toLocal8Bit().constData(), "w+b");
        if (!binFile) {
            _keepRecording = true;
            updateGui(textFile ? Saving : Idle);
            if (!checkError(false,
                            QStringLiteral("Can't open output file\n") + binEdit->text() + kept)) {
                stopMerge();
                return;
            }
        }
    }
    // No output is open, whether none is chosen any more, the path is empty or opening failed.
    if (!textFile && !binFile) {
        stopMerge();
        return;
    }
    updateGui(Saving);
    std::vector<MergeSource> sources;
    for (RmtDev* d : devs) {
        MergeSource s;
        s.devNo = static_cast<int>(d->devNo);
        s.mergeIndex = d->mergeIndex;
        s.markerMask = static_cast<uint32_t>(d->markerMask);
        // Lent to the thread: the device record still owns the file, and closeInputs() closes it
        // once the thread has ended.
        s.tmpFile = d->tmpFile;
        // The library's own processing of time stamps is off since the search,
        // so the merge is the decoder's only user.
        s.decoder = baseGetDecoder(s.devNo);
        sources.push_back(s);
    }
    _mergeThread.reset(new MergeThread(std::move(sources), textFile, binFile));
    _mergeThread->start();
    QTimer::singleShot(50, this, &StampMerge::pollFinished);
}

// Runs on the GUI thread and starts its own timer again until the merge is done, so the end of the
// merge, with its boxes, is handled here and not in the thread.
void StampMerge::pollFinished() {
    if (!_mergeThread) return;
    if (_mergeThread->finished()) {
        stopMerge();
        return;
    }
    // Avoids a division by zero when the files are empty. With 4000 bytes in total and 1000 read
    // the bar stands at 250 of 1000.
    if (totalBytes > 0)
        progress->setValue(static_cast<int>(1000 * _mergeThread->bytesRead() / totalBytes));
    QTimer::singleShot(50, this, &StampMerge::pollFinished);
}

void StampMerge::closeInputs() {
    for (RmtDev* d : _devs) {
        if (d->tmpFile) fclose(d->tmpFile);
        // Null marks the file as closed for later calls and for ~RmtDev().
        d->tmpFile = nullptr;
    }
}

// The files go before the folder, which is removed only when empty. The names are cleared as well,
// so a second call does nothing. startCollect() has emptied the names of devices outside this
// recording, so their earlier files are not touched.
void StampMerge::deleteTemporaries() {
    for (RmtDev* d : _devs) {
        if (!d->tmpName.isEmpty()) ::remove(d->tmpName.toLatin1().constData());
        d->tmpName.clear();
    }
    if (!_recordFolder.isEmpty()) recordRemoveFolder(_recordFolder.toLocal8Bit().toStdString());
    _recordFolder.clear();
}

// The common end of a merge: finished, stopped by exitPgm(), or never started. Without a thread
// merged stays false, so the recording is kept.
void StampMerge::stopMerge() {
    bool merged = false;
    int textError = 0, binError = 0;
    if (_mergeThread) {
        // The thread uses the files until it has ended.
        _mergeThread->stop();
        _mergeThread->wait();
        // These results are final only after wait().
        merged = _mergeThread->completed();
        textError = _mergeThread->textWriteError();
        binError = _mergeThread->binWriteError();
    }
    closeInputs();
    bool binOk = true, textOk = true;
    // fclose() writes out what is still buffered, so a full disk may show up only here; its result
    // therefore counts together with the errors the thread saw.
    if (binFile) binOk = fclose(binFile) == 0;
    if (textFile) textOk = fclose(textFile) == 0;
    // Remembers which outputs were open, so the boxes below name only those. The pointers are then
    // nulled so that the destructor does not close the files again.
    const bool hadBin = binFile != nullptr, hadText = textFile != nullptr;
    binFile = textFile = nullptr;
    binOk = binOk && binError == 0;
    textOk = textOk && textError == 0;
    // One failure is enough to keep the recording: if the binary file is complete but the text
    // file met a write error, the temporary files stay for both.
    bool clean = merged && binOk && textOk && !_tmpWriteFailed && !_keepRecording;
    updateGui(Idle);
    if (hadBin && !binOk)
        checkError(false, QStringLiteral("Can't write output file\n") + binEdit->text());
    if (hadText && !textOk)
        checkError(false, QStringLiteral("Can't write output file\n") + ascEdit->text());
    // Only a merge that ran to its end into clean outputs lets the recording go.
    if (clean) deleteTemporaries();
}

// Quitting during a recording closes its files but does not merge them. startCollect() has dropped
// the previous thread, so stopMerge() finds none and the time stamps stay in their folder.
void StampMerge::exitPgm() {
    if (_recording) {
        UL_setEventCallback(EVENT_TIMESTAMPS, nullptr);
        guiTimer->stop();
        for (RmtDev* d : _devs) d->start(false, QString());
        _recording = false;
    }
    // Asks a running merge to stop early; stopMerge() then waits for it.
    if (_mergeThread && !_mergeThread->finished()) _mergeThread->stop();
    stopMerge();
    // The paths are stored here alone, in the form shown, and checkDirs() reads them at the next
    // start.
    _settings.setValue(QStringLiteral("pathNameAsc"), ascEdit->text());
    _settings.setValue(QStringLiteral("pathNameBin"), binEdit->text());
    _settings.setValue(QStringLiteral("pathNameTmp"), tmpEdit->text());
    _settings.sync();
    close();
}
