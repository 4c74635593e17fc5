/*
 * Loads and stores the client's settings record through QSettings and lets the user edit it in a
 * modal dialog with tabs. At start-up openSettingsStore gives the store, and readStartupSettings
 * fills a record from it, repairs what cannot be used as it stands and writes it back when the
 * build has changed. The dialog fills its widgets from the record while it is built and copies
 * them back only in accept, so Cancel leaves the record as it was. accept changes the record in
 * memory alone; writeSettings is a separate step.
 */
#include "client/core/prefdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QValidator>
#include <type_traits>

#include "base/algo.h"
#include "util/qthelpers.h"

// Our own picture of an opened folder.
#include "client/core/images/folder_open.xpm"

namespace {

// CLIENT_VERSION has to be a string literal, because the compiler joins the three pieces into one
// text. With "1.2" it reads "$Revision: 1.2 $", and clientBuildId takes the build id from this
// form.
const char kRevision[] = "$Revision: " CLIENT_VERSION " $";

// Calls f(key, field, whole) for every field in the stored order; whole is
// false for the two keys the main window writes alone at quit.
template <class Record, class F>
void forEachField(Record& p, F&& f) {
    // Reading and writing both run through this one list, so a new field needs a single line here
    // to be kept. The key is all that ties a field to its stored value: under a changed key the
    // old value is no longer found and the field starts from its default.
    f("/serverPort", p.serverPort, true);
    f("/hostname", p.hostname, true);
    f("/pathToServer", p.pathToServer, true);
    f("/panelSavePath", p.panelSavePath, true);
    f("/panelOvwrt", p.panelOvwrt, true);
    f("/autostart", p.autostart, true);
    f("/findSimDevs", p.findSimDevs, true);
    f("/findNetDevs", p.findNetDevs, true);
    f("/showExpert", p.showExpert, true);
    f("/allowLoss", p.allowLoss, true);
    f("/srvOnNet", p.srvOnNet, true);
    f("/srvOutput", p.srvOutput, true);
    f("/srvTraceLv", p.srvTraceLv, true);
    f("/margin4", p.margin4, true);
    f("/spacing4", p.spacing4, true);
    f("/selOnFocus", p.selOnFocus, true);
    f("/tabsOnTop", p.tabsOnTop, true);
    f("/dispOnTop", p.dispOnTop, true);
    f("/enable3dViews", p.enable3dViews, true);
    f("/popupMsgbox", p.popupMsgbox, true);
    f("/imagePath", p.imagePath, true);
    f("/imageFormat", p.imageFormat, true);
    f("/ascLineOrient", p.ascLineOrient, true);
    f("/csvParallel", p.csvParallel, true);
    f("/floatAccuracy", p.floatAccuracy, true);
    f("/floatTolerance", p.floatTolerance, true);
    f("/snapshotPmap", p.snapshotPmap, true);
    f("/storeAsync", p.storeAsync, true);
    f("/showCloseDlg", p.showCloseDlg, true);
    f("/swBuildNo", p.swBuildNo, true);
    f("/lastOpenPath", p.lastOpenPath, true);
    f("/snapshotComment", p.snapshotComment, true);
    // readSettings takes these two like the others, but writeSettings passes over them, so storing
    // the record does not replace the geometry in the store.
    f("/geometryX", p.geometryX, false);
    f("/geometryY", p.geometryY, false);
}

// The home folder in place of one that is not there.
void existingOrHome(QString& folder) {
    // A path that names a plain file counts as missing too, since isDir asks for a folder.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
}

QSettings* newStore(QObject* parent) {
    // The two names and the user scope decide where the store lies; a change to either name leads
    // to a different store, and the settings kept so far would not be found. The parent owns the
    // object, and with a null parent the caller has to delete it.
    return new QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Korvane"),
                         QStringLiteral("Marlo"), parent);
}

}  // namespace

// Starts from a fresh InitParams, so nothing the record held before survives, and a key that is
// absent leaves its field at the default.
void PrefDialog::readSettings(InitParams& params, QSettings& store) {
    params = InitParams();
    forEachField(params, [&store](const char* key, auto& field, bool) {
        using T = std::decay_t<decltype(field)>;
        const QVariant v = store.value(QLatin1String(key));
        if (!v.isValid()) return;
        // decay_t strips the reference from the field's type; without it the comparison with int
        // would never hold. Integers go their own way because a failed toInt gives 0: a stored
        // "abc" must leave the default alone and not turn it into 0.
        if constexpr (std::is_same_v<T, int>) {
            bool ok = false;
            const int n = v.toInt(&ok);
            if (ok) field = n;
        } else {
            // The other types take QVariant's own conversion, which also copes with stores that
            // hold plain text: "false", "0" and an empty text read as false for a bool, other text
            // as true.
            field = v.value<T>();
        }
    });
    // Checked after the loop, when the field has its final value. The comparison is exact, so an
    // empty name, or one in a letter case the writer does not list, ends as "png" as well.
    const QByteArray format = params.imageFormat.toLatin1();
    if (!QImageWriter::supportedImageFormats().contains(format))
        params.imageFormat = QStringLiteral("png");
}

bool PrefDialog::writeSettings(InitParams& params, QSettings& store) {
    forEachField(params, [&store](const char* key, const auto& field, bool whole) {
        if (whole) store.setValue(QLatin1String(key), field);
    });
    // setValue may only change QSettings' copy in memory. sync brings it to the store now, so that
    // the status below tells of this write and not just of earlier ones.
    store.sync();
    return store.status() == QSettings::NoError;
}

QSettings* openSettingsStore(QObject* parent, QStringList* messages) {
    QSettings* store = newStore(parent);
    // Only a format error is handled here. A store with an access error is returned as it is,
    // without a message.
    if (store->status() != QSettings::FormatError) return store;
    // Qt would write back only what it could read; keep the file as it was.
    const QString file = store->fileName();
    const QString bad = file + QStringLiteral(".bad");
    // The file name had to be taken before this, as the object is gone from here on. The store is
    // closed before its file is moved.
    delete store;
    // QFile::rename does not replace an existing file, so one kept from an earlier failure has to
    // go first. Only the latest unreadable file is therefore kept.
    QFile::remove(bad);
    const bool kept = QFile::rename(file, bad);
    // After a successful rename the name is free and the new store starts empty. If the rename
    // failed, this opens the same file again, and the message says so.
    store = newStore(parent);
    if (messages) {
        if (kept)
            messages->append(
                QStringLiteral("The settings file %1 could not be read; it was kept as "
                               "%2 and the settings start from their defaults")
                    .arg(file, bad));
        else
            messages->append(
                QStringLiteral("The settings file %1 could not be read and not be renamed to %2")
                    .arg(file, bad));
    }
    return store;
}

// Gives the caller a record of its own that is ready for use. It needs the application object to
// exist, since applicationDirPath depends on it. messages may be null; a failed write then goes
// unreported, and the record is returned all the same.
std::unique_ptr<InitParams> readStartupSettings(QSettings& store, const QString& buildId,
                                                QStringList* messages) {
    auto params = std::make_unique<InitParams>();
    PrefDialog::readSettings(*params, store);
    // Clearing comes first and setting second, so a bit that stood in both masks would end up set.
    params->srvTraceLv = (params->srvTraceLv & ~TRACE_NOT_KEPT) | TRACE_CLIENT_ALWAYS;
    // The folders are put right in the record only. They reach the store from here just when the
    // build has changed, because the write below comes after them.
    existingOrHome(params->imagePath);
    existingOrHome(params->panelSavePath);
    // Runs at the first start of a different build: the new id is stored with the rest, so the
    // next start finds it equal and skips this. Until a write succeeds it runs again at each
    // start. The folder remembered under the other build gives way to the program's own.
    if (buildId != params->swBuildNo) {
        params->lastOpenPath = QCoreApplication::applicationDirPath();
        params->swBuildNo = buildId;
        if (!PrefDialog::writeSettings(*params, store) && messages)
            messages->append(settingsWriteError(store));
    }
    return params;
}

// 0 stands for "no port", whatever the reason: an empty text, letters, a negative number, "0"
// itself, or "70000", which does not fit an unsigned short. Base 10 is given so that "010" is 10
// and not an octal 8.
int settingsServerPort(const QString& text) {
    bool ok = false;
    const unsigned short port = text.trimmed().toUShort(&ok, 10);
    return ok ? port : 0;
}

// Speaks up only for a text that is a number and still no port: "70000", "0" and "-5" get a
// message. A valid port gets none, and neither does an empty text or one with letters.
QString settingsServerPortProblem(const QString& text) {
    static const QRegularExpression number(QStringLiteral("^\\s*[+-]?[0-9]+\\s*$"));
    if (settingsServerPort(text) != 0 || !number.match(text).hasMatch()) return QString();
    return QStringLiteral("Port %1 is no port").arg(text.trimmed());
}

QString clientBuildId() {
    return QString::fromStdString(algoExtractCvsHeader(kRevision));
}

QString settingsWriteError(const QSettings& store) {
    return QStringLiteral("Can't write the settings to %1").arg(store.fileName());
}

// ---- The dialog ----

namespace {

QGridLayout* pageGrid(QWidget* page) {
    auto* grid = new QGridLayout(page);
    qth_setLayoutParams(grid, 20, 10);
    return grid;
}

QLabel* label(const QString& text, QWidget* page) {
    return new QLabel(text, page);
}

QCheckBox* checkBox(const QString& text, const QString& tip, bool checked, QWidget* page) {
    auto* box = new QCheckBox(text, page);
    box->setToolTip(tip);
    box->setChecked(checked);
    return box;
}

// Lets only a port be typed: the digits of a number up to 65535, or nothing. Zeros in
// front (and "0" alone) may stand while typing; Ok keeps the port without them.
class PortValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Invalid rejects the keystroke, Intermediate lets the text stand. "8080" and an empty field
    // are Acceptable, "0080" is Intermediate, "12a" and "70000" are Invalid.
    State validate(QString& input, int&) const override {
        // Compared with '0' and '9' directly, because QChar::isDigit also takes the digits of
        // other scripts. Signs and blanks are refused here too.
        for (const QChar c : input)
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return Invalid;
        int zeros = 0;
        while (zeros < input.size() && input[zeros] == QLatin1Char('0')) ++zeros;
        const QString digits = input.mid(zeros);
        // The size is tested first because toUInt gives 0 for a number too large for it, which
        // would pass the test against 65535. With at most 5 digits it cannot overflow, and no
        // digits at all count as 0.
        if (digits.size() > 5 || digits.toUInt() > 65535) return Invalid;
        // Intermediate does not hold up the Ok button: accept reads the text with
        // settingsServerPort and does not ask the validator.
        return zeros == 0 ? Acceptable : Intermediate;
    }
};

QLineEdit* lineEdit(const QString& text, const QString& tip, QWidget* page) {
    auto* edit = new QLineEdit(text, page);
    if (!tip.isEmpty()) edit->setToolTip(tip);
    return edit;
}

QSpinBox* spinBox(int minimum, int maximum, int step, const QString& suffix, const QString& tip,
                  int value, QWidget* page) {
    QSpinBox* spin = qth_makeSpinBox(minimum, maximum, step, page);
    spin->setSuffix(suffix);
    spin->setToolTip(tip);
    // A spin box pulls a value outside its range to the nearer limit. A stored margin of 40 shows
    // as 30, and Ok then puts 30 into the record.
    spin->setValue(value);
    return spin;
}

QPushButton* folderButton(const QString& tip, QWidget* page) {
    auto* button = new QPushButton(page);
    button->setIcon(qth_makeIcon(folder_open_xpm));
    if (!tip.isEmpty()) button->setToolTip(tip);
    // As wide as it is high, so the button comes out square beside its edit field. The icon has to
    // be set before this, because it counts in the size hint.
    button->setFixedWidth(button->sizeHint().height());
    return button;
}

// The numbers go to the columns from 0 upwards; columns beyond the list keep their stretch.
void setStretches(QGridLayout* grid, std::initializer_list<int> stretches) {
    int column = 0;
    for (int s : stretches) grid->setColumnStretch(column++, s);
}

}  // namespace

// record is borrowed: the pages read it while they are built and accept writes to it, so it must
// outlive the dialog.
PrefDialog::PrefDialog(InitParams* record, QWidget* parent, int port)
    : QDialog(parent), params(record), defaultPort(port) {
    setModal(true);
    setWindowTitle(QStringLiteral("Marlo Settings"));
    // Takes the "?" button from the title bar. This is done before the dialog is shown, because
    // setWindowFlags hides a window that is already visible.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setSizeGripEnabled(true);

    auto* layout = new QVBoxLayout(this);
    qth_setLayoutParams(layout, 15, 15);
    tabs = new QTabWidget(this);
    layout->addWidget(tabs, 10);
    auto* row = new QHBoxLayout;
    qth_setLayoutParams(row, 15, 15);
    layout->addLayout(row, 1);
    auto* ok = new QPushButton(QStringLiteral("Ok"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    ok->setDefault(true);
    row->addWidget(ok, 10, Qt::AlignCenter);
    row->addWidget(cancel, 10, Qt::AlignCenter);
    connect(ok, &QPushButton::clicked, this, &PrefDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &PrefDialog::reject);

    // Every page is built, also the expert ones that may never be shown, because accept reads the
    // widgets of all five.
    fileOutputPage = buildFileOutput();
    behaviourPage = buildBehaviour();
    lookAndFeelPage = buildLookAndFeel();
    tracingPage = buildTracing();
    serverPage = buildServer();

    tabs->addTab(fileOutputPage, QStringLiteral("File Output"));
    tabs->addTab(behaviourPage, QStringLiteral("Behaviour"));
    // A child widget that sits in no layout would appear in the dialog's top left corner when the
    // dialog is shown. These pages stay hidden until a tab takes them.
    for (QWidget* page : {lookAndFeelPage, tracingPage, serverPage}) page->hide();
    // The expert box got its state before its signal was connected, so the first look at it has to
    // be taken here. This needs the pages and the box to exist already.
    updateVisibility();
}

// Every page stays a child of the dialog, as a tab or not, and ends with it.
PrefDialog::~PrefDialog() = default;

QWidget* PrefDialog::buildFileOutput() {
    auto* page = new QWidget(this);
    QGridLayout* grid = pageGrid(page);
    grid->addWidget(label(QStringLiteral("Data Save Path:"), page), 0, 0);
    imagePathEdit = lineEdit(params->imagePath,
                             QStringLiteral("Path where all snapshot files are to be saved.\n"
                                            "Default: user's home directory."),
                             page);
    grid->addWidget(imagePathEdit, 0, 1, 1, 4);
    QPushButton* fsButton = folderButton(QStringLiteral("Open path selection dialog."), page);
    grid->addWidget(fsButton, 0, 5);
    connect(fsButton, &QPushButton::clicked, this, &PrefDialog::selectFsPath);

    grid->addWidget(label(QStringLiteral("Profile Save Path:"), page), 1, 0);
    panelSavePathEdit =
        lineEdit(params->panelSavePath,
                 QStringLiteral("Path where user created panels and profiles are saved.\n"
                                "Default: user's home directory."),
                 page);
    grid->addWidget(panelSavePathEdit, 1, 1, 1, 4);
    QPushButton* fpButton = folderButton(QString(), page);
    grid->addWidget(fpButton, 1, 5);
    connect(fpButton, &QPushButton::clicked, this, &PrefDialog::selectFpPath);

    grid->addWidget(label(QStringLiteral("Snapshot Format:"), page), 2, 0);
    imageFormatCombo = new QComboBox(page);
    imageFormatCombo->setToolTip(QStringLiteral("File format for graphical display snapshots."));
    int selected = -1;
    for (const QByteArray& format : QImageWriter::supportedImageFormats()) {
        // The writer's names end at their first zero byte.
        const QString text = QString::fromLatin1(format.constData());
        imageFormatCombo->addItem(text);
        // The stored format wins; "png" stands in for one that is not listed.
        if (text == params->imageFormat ||
            (selected < 0 && text.compare(QLatin1String("png"), Qt::CaseInsensitive) == 0))
            selected = imageFormatCombo->count() - 1;
    }
    // With the list bmp, png, tif and "tif" stored, png first selects 1 and tif then replaces it
    // with 2. With "bmp" stored, 0 is selected and png no longer changes it. If neither the stored
    // format nor png is listed, -1 leaves nothing selected.
    imageFormatCombo->setCurrentIndex(selected);
    grid->addWidget(imageFormatCombo, 2, 1, 1, 5);

    grid->addWidget(label(QStringLiteral("Text Format:"), page), 3, 0);
    ascLineOrientBox = checkBox(QStringLiteral("Line Oriented ASC"),
                                QStringLiteral("Use line oriented variant of ASC file format."),
                                params->ascLineOrient, page);
    grid->addWidget(ascLineOrientBox, 3, 1);
    csvParallelBox = checkBox(QStringLiteral("Multi Column CSV"),
                              QStringLiteral("Use multiple columns for multiple curves in CSV "
                                             "files.\nAlternative: write multiple curves one "
                                             "after another."),
                              params->csvParallel, page);
    grid->addWidget(csvParallelBox, 3, 3, 1, 3);
    return page;
}

QWidget* PrefDialog::buildBehaviour() {
    auto* page = new QWidget(this);
    QGridLayout* grid = pageGrid(page);
    setStretches(grid, {1, 3, 3, 10});
    grid->addWidget(label(QStringLiteral("Confirmations:"), page), 0, 0);
    showCloseDlgBox = checkBox(QStringLiteral("Exit Program"),
                               QStringLiteral("If a confirmation is requested before\nclosing "
                                              "the program or the main control panel."),
                               params->showCloseDlg, page);
    grid->addWidget(showCloseDlgBox, 0, 1);
    // The box means "ask first" while the field means "overwrite without asking", so the value is
    // negated here and again in accept. The two places have to change together.
    overwriteBox = checkBox(
        QStringLiteral("Overwrite Profiles"),
        QStringLiteral("If a confirmation is requested before\noverwriting user created profiles."),
        !params->panelOvwrt, page);
    grid->addWidget(overwriteBox, 0, 2);

    grid->addWidget(label(QStringLiteral("Displays:"), page), 1, 0);
    dispOnTopBox = checkBox(QStringLiteral("Always on Top"),
                            QStringLiteral("If detached display windows will always\nstay on "
                                           "top of other windows."),
                            params->dispOnTop, page);
    grid->addWidget(dispOnTopBox, 1, 1);
    enable3dViewsBox = checkBox(QStringLiteral("3D Views"),
                                QStringLiteral("If 3D views should be offered in frame displays."
                                               "\nConsumes much memory and requires OpenGL "
                                               "support."),
                                params->enable3dViews, page);
    grid->addWidget(enable3dViewsBox, 1, 2);

    grid->addWidget(label(QStringLiteral("Connectivity:"), page), 2, 0);
    srvOnNetBox = checkBox(QStringLiteral("Reachable on Net"),
                           QStringLiteral("If the server should be reachable from other\n"
                                          "computers over ethernet."),
                           params->srvOnNet, page);
    grid->addWidget(srvOnNetBox, 2, 1);

    grid->addWidget(label(QStringLiteral("Discover Devices:"), page), 3, 0);
    findNetDevsBox = checkBox(QStringLiteral("on Ethernet"),
                              QStringLiteral("Search for devices on ethernet, not only on USB."),
                              params->findNetDevs, page);
    grid->addWidget(findNetDevsBox, 3, 1);
    findSimDevsBox = checkBox(QStringLiteral("Simulated"),
                              QStringLiteral("Allow to start a simple device simulation within\n"
                                             "the server for test and demonstration."),
                              params->findSimDevs, page);
    grid->addWidget(findSimDevsBox, 3, 2);

    grid->addWidget(label(QStringLiteral("Expert Settings:"), page), 4, 0);
    showExpertBox = checkBox(QStringLiteral("Show"),
                             QStringLiteral("Show advanced Marlo settings for debugging\nand "
                                            "special use cases."),
                             params->showExpert, page);
    grid->addWidget(showExpertBox, 4, 1);
    // Connected after the box has its initial state, so building the page does not call
    // updateVisibility while the other pages are still missing.
    connect(showExpertBox, &QCheckBox::toggled, this, &PrefDialog::updateVisibility);
    return page;
}

QWidget* PrefDialog::buildLookAndFeel() {
    auto* page = new QWidget(this);
    QGridLayout* grid = pageGrid(page);
    setStretches(grid, {1, 1, 1, 1, 1});
    // Replaces the 1 that column 2 has just got: the columns end as 1, 1, 10, 1, 1, and the extra
    // width goes mostly to the column with the margin and accuracy boxes.
    grid->setColumnStretch(2, 10);
    grid->addWidget(label(QStringLiteral("Layout:"), page), 0, 0);
    grid->addWidget(label(QStringLiteral("Margin"), page), 0, 1);
    marginSpin = spinBox(0, 30, 1, QStringLiteral(" Pixel"),
                         QStringLiteral("Default border margin around grouped control elements."
                                        "\nDoesn't affect already loaded panels."),
                         params->margin4, page);
    grid->addWidget(marginSpin, 0, 2);
    grid->addWidget(label(QStringLiteral("Spacing"), page), 0, 3);
    spacingSpin = spinBox(0, 30, 1, QStringLiteral(" Pixel"),
                          QStringLiteral("Default distance between control elements.\nDoesn't "
                                         "affect already loaded panels."),
                          params->spacing4, page);
    grid->addWidget(spacingSpin, 0, 4);

    grid->addWidget(label(QStringLiteral("Float:"), page), 1, 0);
    grid->addWidget(label(QStringLiteral("Accuracy"), page), 1, 1);
    accuracySpin = spinBox(1, 8, 1, QStringLiteral(" Places"),
                           QStringLiteral("Number of significant decimal places used to\n"
                                          "display floating point numbers."),
                           params->floatAccuracy, page);
    grid->addWidget(accuracySpin, 1, 2);
    grid->addWidget(label(QStringLiteral("Tolerance"), page), 1, 3);
    // The unit is a tenth of a percent: 25 means 2.5%, the top value 1000 means 100%, and one step
    // of 10 is 1%.
    toleranceSpin = spinBox(0, 1000, 10, QStringLiteral(" [0.1%]"),
                            QStringLiteral("Difference of actual and displayed value\nwhich is "
                                           "tolerated before updating the Display\nof floating "
                                           "point numbers."),
                            params->floatTolerance, page);
    grid->addWidget(toleranceSpin, 1, 4);

    grid->addWidget(label(QStringLiteral("Controls:"), page), 2, 0);
    tabsOnTopBox = checkBox(QStringLiteral("Tabs on Top"),
                            QStringLiteral("If tabs for panel selection are to be shown on top\n"
                                           "of the panels or below them."),
                            params->tabsOnTop, page);
    grid->addWidget(tabsOnTopBox, 2, 1, 1, 2);
    selOnFocusBox = checkBox(QStringLiteral("Select on Click"),
                             QStringLiteral("If the contents of an edit box is selected\nwhen it "
                                            "is clicked with the mouse."),
                             params->selOnFocus, page);
    grid->addWidget(selOnFocusBox, 2, 3, 1, 2);

    grid->addWidget(label(QStringLiteral("Output:"), page), 3, 0);
    storeAsyncBox = checkBox(QStringLiteral("Write Files in Background"),
                             QStringLiteral("Run file I/O as background task as far as possible"
                                            "\n(may consume much memory)."),
                             params->storeAsync, page);
    grid->addWidget(storeAsyncBox, 3, 1);
    return page;
}

QWidget* PrefDialog::buildTracing() {
    auto* page = new QWidget(this);
    QGridLayout* grid = pageGrid(page);
    setStretches(grid, {1, 3, 3, 3, 10});
    grid->addWidget(label(QStringLiteral("Select telegrams from/to the application server."), page),
                    0, 0, 1, 3);
    // Makes one box for one trace bit and notes the pair in traceBoxes, from which accept puts the
    // level together again. A new box needs a bit that no other box has, because accept adds the
    // bits: 4 taken twice would give 8, which is another bit.
    auto add = [&](const char* text, const char* tip, int bit, int row, int column) {
        QCheckBox* box = checkBox(QString::fromLatin1(text), QString::fromLatin1(tip),
                                  (params->srvTraceLv & bit) != 0, page);
        grid->addWidget(box, row, column);
        traceBoxes.append({box, bit});
    };
    grid->addWidget(label(QStringLiteral("Clients:"), page), 1, 0);
    add("From", "Trace telegrams received from client(s).", TRACE_CS_RECV, 1, 1);
    add("To", "Trace telegrams sent to client(s).", TRACE_CS_SEND, 1, 2);
    grid->addWidget(label(QStringLiteral("Controller:"), page), 2, 0);
    add("From", "Trace telegrams received from the controller.", TRACE_UC_RECV, 2, 1);
    add("To", "Trace telegrams sent to the controller.", TRACE_UC_SEND, 2, 2);
    grid->addWidget(label(QStringLiteral("Include:"), page), 3, 0);
    add("Events",
        "Also trace event telegrams from the controller.\n(Resource consuming, not stored.)",
        TRACE_TELL, 3, 1);
    add("Data", "Also trace data telegrams of the above groups.\n(Resource consuming, not stored.)",
        TRACE_DATA, 3, 2);
    add("Full Length",
        "Trace data telegrams with complete data section.\n(Extremely resource consuming, not "
        "stored.)",
        TRACE_ALL_WORDS, 3, 3);
    grid->addWidget(label(QStringLiteral("Window:"), page), 4, 0);
    // Not made with add, because it stands for a field of its own and not for a bit of the trace
    // level.
    srvOutputBox = checkBox(QStringLiteral("Show on Startup"),
                            QStringLiteral("Popup the server trace window at startup."),
                            params->srvOutput, page);
    grid->addWidget(srvOutputBox, 4, 1, 1, 2);
    return page;
}

QWidget* PrefDialog::buildServer() {
    auto* page = new QWidget(this);
    QGridLayout* grid = pageGrid(page);
    setStretches(grid, {1, 1, 1, 1, 1, 1, 1, 1, 10});
    grid->setColumnMinimumWidth(1, 50);
    grid->addWidget(label(QStringLiteral("IP Address:"), page), 0, 0);
    hostnameEdit = lineEdit(params->hostname,
                            QStringLiteral("Name or IP-address of the computer\nhosting the "
                                           "application server.\nDefault: localhost"),
                            page);
    grid->addWidget(hostnameEdit, 0, 1, 1, 8);
    grid->addWidget(label(QStringLiteral("Port Number:"), page), 1, 0);
    // The port is kept as text, so the field can be empty. defaultPort only appears in the tip; an
    // empty field is not filled with it.
    serverPortEdit = lineEdit(params->serverPort,
                              QStringLiteral("TCP port the application server is listening to."
                                             "\nDefault: %1.")
                                  .arg(defaultPort),
                              page);
    // A validator governs what is typed, not what the program sets, so a stored text that is no
    // port still shows as it is. The line edit does not take ownership of its validator; as its
    // child the validator ends with it.
    serverPortEdit->setValidator(new PortValidator(serverPortEdit));
    grid->addWidget(serverPortEdit, 1, 1, 1, 8);
    grid->addWidget(label(QStringLiteral("Path:"), page), 2, 0);
    pathToServerEdit = lineEdit(params->pathToServer,
                                QStringLiteral("Directory where the application server "
                                               "executable\ncan be found. Default: installation "
                                               "directory."),
                                page);
    grid->addWidget(pathToServerEdit, 2, 1, 1, 8);
    grid->addWidget(label(QStringLiteral("Start:"), page), 3, 0);
    autostartBox = checkBox(QStringLiteral("Automatic"),
                            QStringLiteral("Start the application server automatically\nif it "
                                           "isn't running already."),
                            params->autostart, page);
    grid->addWidget(autostartBox, 3, 1);
    grid->addWidget(label(QStringLiteral("Connection:"), page), 4, 0);
    allowLossBox = checkBox(QStringLiteral("Allow Dropping of Data"),
                            QStringLiteral("Allow the server to drop telegrams if the client\n"
                                           "is processing them too slow.\n(For slow Internet "
                                           "connections etc.)"),
                            params->allowLoss, page);
    grid->addWidget(allowLossBox, 4, 1);
    return page;
}

// Brings the tab row in line with the expert box. The present state is read from the tabs and not
// kept in a flag, so calling this again without a change does nothing.
void PrefDialog::updateVisibility() {
    const bool expert = showExpertBox->isChecked();
    // One page can speak for all three, since they are added and removed together.
    const bool shown = tabs->indexOf(lookAndFeelPage) >= 0;
    if (expert && !shown) {
        // The doubled "&" shows as a single one; a lone "&" would mark a shortcut letter.
        tabs->addTab(lookAndFeelPage, QStringLiteral("Look && Feel"));
        tabs->addTab(tracingPage, QStringLiteral("Tracing"));
        tabs->addTab(serverPage, QStringLiteral("Server"));
        // The expert pages are wider than the basic ones; grow so that no box is cut.
        if (isVisible()) resize(size().expandedTo(sizeHint()));
    } else if (!expert && shown) {
        // removeTab takes a page out of the row but does not delete it. Its widgets keep what was
        // entered, accept still reads them, and the page can be added again. The index is looked
        // up for each page because every removal may shift the others.
        for (QWidget* page : {serverPage, tracingPage, lookAndFeelPage})
            tabs->removeTab(tabs->indexOf(page));
    }
}

// F9 switches the expert pages from the keyboard and ends here. Other keys must go on to QDialog,
// which closes the dialog on Escape and presses the default button on Enter.
void PrefDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F9) {
        showExpertBox->toggle();
        // toggle has already led here through the box's signal, so this call finds the tabs as
        // they should be and changes nothing.
        updateVisibility();
        return;
    }
    QDialog::keyPressEvent(event);
}

void PrefDialog::selectFsPath() {
    const QString folder = qth_getExistingDirectory(
        this, QStringLiteral("Folder for snapshot images"), imagePathEdit->text());
    // An empty result means that no folder was chosen, and the text in the field stays.
    if (!folder.isEmpty()) imagePathEdit->setText(folder);
}

void PrefDialog::selectFpPath() {
    const QString folder = qth_getExistingDirectory(this, QStringLiteral("Folder for Profiles"),
                                                    panelSavePathEdit->text());
    if (!folder.isEmpty()) panelSavePathEdit->setText(folder);
}

void PrefDialog::accept() {
    // Tested before the first field is written: a refusal leaves the record untouched and the
    // dialog open with its entries, so the path can be corrected.
    if (!QDir(imagePathEdit->text()).exists()) {
        qth_warning(this, QStringLiteral("Path Error"),
                    QStringLiteral("The snapshot output path\n'") + imagePathEdit->text() +
                        QStringLiteral("'\ndoes not exist!"),
                    QMessageBox::Ok);
        return;
    }
    // The record is changed in place, so fields without a widget here, such as lastOpenPath,
    // swBuildNo and the window geometry, keep their values.
    InitParams& p = *params;
    // A stored text that is no port, shown as it was, is not kept either.
    const int port = settingsServerPort(serverPortEdit->text());
    // The number is turned back into text, so "0080" is kept as "80", and both "0" and an empty
    // field as an empty text.
    p.serverPort = port != 0 ? QString::number(port) : QString();
    p.hostname = hostnameEdit->text();
    p.pathToServer = pathToServerEdit->text();
    p.autostart = autostartBox->isChecked();
    p.findSimDevs = findSimDevsBox->isChecked();
    p.findNetDevs = findNetDevsBox->isChecked();
    p.showExpert = showExpertBox->isChecked();
    p.allowLoss = allowLossBox->isChecked();
    p.srvOnNet = srvOnNetBox->isChecked();
    p.srvOutput = srvOutputBox->isChecked();
    // The level is built anew from the boxes, so a bit without a box is not carried over from the
    // record. Adding works like a bitwise or as long as each box has its own bit: 2 and 8 give 10.
    p.srvTraceLv = 0;
    for (const TraceBox& t : traceBoxes)
        if (t.box->isChecked()) p.srvTraceLv += t.bit;
    p.margin4 = marginSpin->value();
    p.spacing4 = spacingSpin->value();
    p.floatAccuracy = accuracySpin->value();
    p.floatTolerance = toleranceSpin->value();
    p.tabsOnTop = tabsOnTopBox->isChecked();
    p.dispOnTop = dispOnTopBox->isChecked();
    p.enable3dViews = enable3dViewsBox->isChecked();
    p.selOnFocus = selOnFocusBox->isChecked();
    p.showCloseDlg = showCloseDlgBox->isChecked();
    // Negated back, as the box asks for a confirmation and the field does without one.
    p.panelOvwrt = !overwriteBox->isChecked();
    p.panelSavePath = panelSavePathEdit->text();
    p.imagePath = imagePathEdit->text();
    p.imageFormat = imageFormatCombo->currentText();
    p.ascLineOrient = ascLineOrientBox->isChecked();
    p.csvParallel = csvParallelBox->isChecked();
    p.storeAsync = storeAsyncBox->isChecked();
    // Comes last because it closes the dialog and emits accepted; whoever waits for either finds
    // the record complete.
    QDialog::accept();
}
