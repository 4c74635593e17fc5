// The main window's start-up, its actions, menus and tool bar, and the end of
// the program.

#include "client/core/qtclient.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QSettings>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <cstdio>

#include "base/telegram.h"
#include "client/channels/channelsupervisor.h"
#include "client/channels/channelwidget.h"
#include "client/channels/presetwidget.h"
#include "client/controls/msgbox.h"
#include "client/core/csclient.h"
#include "client/core/tracewindow.h"
#include "client/maintenance/miniflasher.h"
#include "client/panels/condition.h"
#include "client/panels/panel.h"
#include "client/panels/vstring.h"
#include "client/panels/xpmstore.h"
#include "display/framework/snapshotmgr.h"
#include "display/framework/viewmanager.h"
#include "display/framework/viewpage.h"
#include "util/evaluator.h"
#include "util/led.h"
#include "util/qthelpers.h"
#include "util/removablewidget.h"

// Pictures of our own drawing.
#include "client/core/images/exclamation_grey.xpm"
#include "client/core/images/note.xpm"
#include "client/core/images/on_top.xpm"
#include "client/core/images/open_file.xpm"
#include "client/core/images/quit.xpm"
#include "client/core/images/save_file.xpm"
#include "client/core/images/shoot.xpm"
#include "client/core/images/snapshot.xpm"
#include "client/core/images/snapshot_delayed.xpm"
#include "client/core/images/snapshot_delayed_grey.xpm"
#include "client/core/images/snapshot_grey.xpm"
#include "client/core/images/snapshot_perm.xpm"
#include "client/core/images/snapshot_perm_grey.xpm"
#include "client/core/images/wizard.xpm"
#include "client/panels/images/program48.xpm"
#include "util/images/attach_window.xpm"
#include "util/images/detach_window.xpm"

namespace {

const char* const* storeXpm(const char* name) {
    return xpmStoreRetreiveXpm(QString::fromLatin1(name));
}

QIcon programIcon() {
    const QPixmap big(program48_xpm);
    QIcon icon;
    icon.addPixmap(big);
    icon.addPixmap(big.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    icon.addPixmap(big.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    return icon;
}

QString _programFile;
QStringList _programArguments;

}  // namespace

void Qtclient::setProgram(const QString& file, const QStringList& arguments) {
    _programFile = file;
    _programArguments = arguments;
}

QString Qtclient::programFile() {
    return _programFile.isEmpty() ? QCoreApplication::applicationFilePath() : _programFile;
}

QString Qtclient::programFolder() {
    return QFileInfo(programFile()).absolutePath();
}

QStringList Qtclient::programArguments() {
    return _programFile.isEmpty() ? QCoreApplication::arguments() : _programArguments;
}

Qtclient::Qtclient() : QMainWindow(nullptr) {
    setObjectName(QStringLiteral("Qtclient"));
    setAttribute(Qt::WA_DeleteOnClose);
    settings = openSettingsStore(this, &startupMessages);

    const QIcon icon = programIcon();
    setWindowIcon(icon);
    QApplication::setWindowIcon(icon);

    initParams.reset(readSettings());
    if (initParams->geometryX > 0 && initParams->geometryX < 1500 && initParams->geometryY >= 1 &&
        initParams->geometryY <= 999)
        move(initParams->geometryX, initParams->geometryY);
    setAcceptDrops(true);

    createActions();
    createMenus();
    updateWinMenu();
    statusBar()->showMessage(QStringLiteral("Ready"), 4000);

    connect(presetCombo, QOverload<int>::of(&QComboBox::activated), this,
            &Qtclient::updatePresetList);
    presetCombo->setFocusPolicy(Qt::NoFocus);
    presetCombo->setToolTip(QStringLiteral("Select active snapshot preset"));

    centralTabs = new CornerTab(this, &initParams->showCloseDlg);
    centralTabs->setTabPosition(initParams->tabsOnTop ? QTabWidget::North : QTabWidget::South);
    connect(centralTabs, &QTabWidget::currentChanged, this, &Qtclient::maintainDecoration);
    for (QAction* a : {saveProfileAction, saveAsAction, closeAction, closeAllAction, collectAction,
                       detachAction, presetSnapAction, presetDelayedAction, presetPermAction})
        a->setEnabled(false);
    setCentralWidget(centralTabs);

    connectedLed = new Led(this);
    connectedLed->setColor(Led::red);
    connectedLed->setToolTip(QStringLiteral("Connected to Server"));
    receivingLed = new Led(this);
    receivingLed->setToolTip(QStringLiteral("Receiving Data"));
    overloadLed = new Led(this);
    overloadLed->setToolTip(QStringLiteral("Overload"));
    for (Led* led : {connectedLed, receivingLed, overloadLed}) statusBar()->addPermanentWidget(led);
    showConnected(false);

    fatalTimer = new QTimer(this);
    fatalTimer->setSingleShot(true);
    fatalTimer->setObjectName(QStringLiteral("fatalTimer"));
    connect(fatalTimer, &QTimer::timeout, this, &Qtclient::showPendingFatal);
    bootTimer = new QTimer(this);
    connect(bootTimer, &QTimer::timeout, this, QOverload<>::of(&Qtclient::bootProgress));
    bootDialog = new QProgressDialog(QStringLiteral("Booting Controller"), QStringLiteral("Close"),
                                     0, 100, this);
    bootDialog->setWindowTitle(tr("Boot Progress"));
    bootDialog->setWindowFlags(bootDialog->windowFlags() & ~Qt::WindowContextHelpButtonHint);
    bootDialog->setAutoClose(false);
    bootDialog->setAutoReset(false);
    connect(bootDialog, &QProgressDialog::canceled, bootDialog, &QWidget::close);
    // A progress dialog shows itself after its minimum duration unless reset.
    bootDialog->reset();
    bootDialog->hide();

    commentWindow = new TraceWindow(this, false, nullptr);
    commentWindow->resize(280, 180);
    commentWindow->textView()->setPlainText(initParams->snapshotComment);
    commentWindow->hide();
    serverOutputWindow = new TraceWindow(this, true, initParams.get());
    serverOutputWindow->resize(440, 600);
    serverOutputWindow->hide();
    connect(serverOutputWindow, &TraceWindow::traceLevelSet, this, &Qtclient::setTraceFlags);
    for (QAction* a : {serverOutputAction, startAction, shutdownAction, rebootAction})
        a->setEnabled(false);

    vStringManager = new VStringManager(this);
    connect(vStringManager, &VStringManager::send, this,
            QOverload<bool, int, int, int>::of(&Qtclient::sendClient));
    connect(this, &Qtclient::clientConnected, vStringManager, &VStringManager::clientConnected);
    connect(this, &Qtclient::ackTel, vStringManager, &VStringManager::ackTel);

    evaluator = std::make_unique<Evaluator>();

    firmwareDialog = new QDialog(this);
    firmwareDialog->setWindowTitle(QStringLiteral("Firmware Update Tool"));
    firmwareDialog->setWindowFlags(firmwareDialog->windowFlags() &
                                   ~Qt::WindowContextHelpButtonHint);
    miniFlasher = new MiniFlasher(firmwareDialog);
    auto* flasherLayout = new QHBoxLayout(firmwareDialog);
    flasherLayout->addWidget(miniFlasher->widget);
    flasherLayout->setSizeConstraint(QLayout::SetFixedSize);
    connect(miniFlasher, &MiniFlasher::versionComplete, this, &Qtclient::launchMiniFlasher);
    connect(miniFlasher, &MiniFlasher::closeRequest, firmwareDialog, &QDialog::accept);

    csClient = new CsClient(this, "ControlClient");
    // Direct: the received bytes are valid only while the signal runs.
    connect(csClient, &IQTcp::dataReceived, this, &Qtclient::readClient, Qt::DirectConnection);
    connect(csClient, &IQTcp::error, this, &Qtclient::socketError);
    connect(csClient, &IQTcp::connected, this, QOverload<bool>::of(&Qtclient::connected));

    connect(RemovableWidget::getManager(this), &RemovableWidgetManager::widgetListChanged, this,
            &Qtclient::updateWinMenu);

    syncTimer = new QTimer(this);
    syncTimer->setSingleShot(true);
    connect(syncTimer, &QTimer::timeout, this, &Qtclient::sendProfileInits);

    const QStringList args = programArguments();
    for (int i = 1; i < args.size(); ++i)
        if (args[i] == QLatin1String("--app")) {
            setAppMode(255);
            appModeFixed = true;
        }

    resize(600, 350);
    maintainDecoration();
    QTimer::singleShot(50, this, &Qtclient::initSecondStage);
}

Qtclient::~Qtclient() {
    // The children go after this body and the members: what they report while
    // they are deleted (a panel's statusChange, a link's last state) must not
    // reach a window that is half gone.
    const QList<QObject*> kids = findChildren<QObject*>();
    for (QObject* c : kids) c->disconnect(this);
    // A snapshot still being written on its thread reads this window's settings
    // and product specification, which go with the members before the managers do.
    SnapshotMgr::waitForAllSaves();
}

void Qtclient::createActions() {
    loadProfileAction =
        mkAction(QStringLiteral("&Load Profile ..."),
                 QStringLiteral("Load a profile (ovp) after removing all open panels"),
                 "openFile()", open_file_xpm, tr("Ctrl+L"));
    loadPanelAction =
        mkAction(QStringLiteral("&Load Panel ..."),
                 QStringLiteral("Load an additional panel (ovc)"), "openFilePanel()", nullptr);
    saveProfileAction =
        mkAction(QStringLiteral("&Save Profile"), QStringLiteral("Save current state in profile"),
                 "saveFile()", save_file_xpm, tr("Ctrl+S"));
    saveAsAction =
        mkAction(QStringLiteral("&Save as ..."), QStringLiteral("Save current state in profile"),
                 "saveFileAs()", nullptr);
    quitAction = mkAction(QStringLiteral("&Quit"), QStringLiteral("Terminate the program"),
                          "quit()", quit_xpm, QStringLiteral("Ctrl+Q"));
    reloadAction = mkAction(QStringLiteral("&Reload"),
                            QStringLiteral("Reload all panels (settings unchanged)"),
                            "reloadPanels()", nullptr);
    detachAction =
        mkAction(QStringLiteral("&Detach"), QStringLiteral("Detach top panel from main window"),
                 "detach()", detach_window_xpm);
    collectAction =
        mkAction(QStringLiteral("Co&llect"), QStringLiteral("Move all detached windows back home"),
                 "collect()", attach_window_xpm);
    closeAction = mkAction(QStringLiteral("&Close"), QStringLiteral("Close top panel"),
                           "closeTopPanel()", storeXpm("delete.xpm"));
    startAction = mkAction(QStringLiteral("&Start"), QStringLiteral("Start the application server"),
                           "startServer()", storeXpm("flash.xpm"));
    shutdownAction =
        mkAction(QStringLiteral("Shut&down"), QStringLiteral("Shut down the application server"),
                 "shutServer()", shoot_xpm);
    rebootAction =
        mkAction(QStringLiteral("&Reboot Controller"), QStringLiteral("Reboot the controller"),
                 "tryRebootController()", nullptr);
    settingsAction =
        mkAction(QStringLiteral("&Marlo Settings ..."), QStringLiteral("Open the settings dialog"),
                 "preferences()", storeXpm("edit.xpm"));
    aliasesAction = mkAction(QStringLiteral("Aliases ..."),
                             QStringLiteral("Open editor for alias names of resources"),
                             "showAliasDialog()", nullptr);
    firmwareAction = mkAction(QStringLiteral("Firmware &Update"),
                              QStringLiteral("Inspect and update device firmware if necessary"),
                              "launchMiniFlasherManual()", nullptr);
    serverOutputAction = mkAction(QStringLiteral("&Server Output"),
                                  QStringLiteral("Display the application server's messages"),
                                  "showServerOutput()", nullptr);
    closeAllAction = mkAction(QStringLiteral("C&lose all"), QStringLiteral("Close all panels"),
                              "closeAll()", nullptr);
    aboutAction =
        mkAction(QStringLiteral("About"), QStringLiteral("About this program"), "about()", nullptr);
    aboutAction->setIcon(QIcon(
        QPixmap(program48_xpm).scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    aboutHwAction = mkAction(QStringLiteral("About Hardware ..."),
                             QStringLiteral("About the connected device"), "aboutCtrl()", nullptr);
    commentAction =
        mkAction(QStringLiteral("Snapshot &Comment"),
                 QStringLiteral("Display editor window for\nuser comments on snapshots"),
                 "showSnapshotComment()", note_xpm);
    presetSnapAction =
        mkAction(QStringLiteral("Preset Snapshot"),
                 QStringLiteral("Store data to files immediately\naccording to current preset"),
                 "presetSnapshot()", snapshot_xpm, QString(), snapshot_grey_xpm);
    presetDelayedAction = mkAction(QStringLiteral("Preset Snapshot Delayed"),
                                   QStringLiteral("Store data to files\nwhen complete next time"),
                                   "presetSnapshotDelayed()", snapshot_delayed_xpm, QString(),
                                   snapshot_delayed_grey_xpm);
    presetPermAction =
        mkAction(QStringLiteral("Preset Snapshot Permanent"),
                 QStringLiteral("Save data to files\nalways when complete"),
                 "presetSnapshotPerm(bool)", snapshot_perm_xpm, QString(), snapshot_perm_grey_xpm);
    presetConfigAction = mkAction(QStringLiteral("Preset Snapshot Configuration"),
                                  QStringLiteral("Assign data groups to snapshot presets"),
                                  "presetSnapshotConfig()", storeXpm("table.xpm"));
    wizardAction = mkAction(QStringLiteral("Display &Wizard"),
                            QStringLiteral("Display wizard, create additional data view"),
                            "showWizard()", wizard_xpm);
    warningsAction = mkAction(QStringLiteral("&Warnings Window"),
                              QStringLiteral("Show the warning messages window"),
                              "showMessageDialog()", exclamation_grey_xpm);
    outputDataAction =
        mkAction(QStringLiteral("&Output Data ..."), QStringLiteral("Configure data output"),
                 "showChannelDialog()", storeXpm("channels.xpm"));
    onTopAction = mkAction(QStringLiteral("Displays on &Top"),
                           QStringLiteral("Place data displays on top of other windows"),
                           "setDisplaysOnTop(bool)", on_top_xpm, QStringLiteral("ctrl+T"));
    // Set before the display flag is wired anywhere, so that nothing is toggled.
    onTopAction->blockSignals(true);
    onTopAction->setChecked(displaysOnTop);
    onTopAction->blockSignals(false);
}

void Qtclient::createMenus() {
    QMenuBar* bar = menuBar();
    fileMenu = bar->addMenu(QStringLiteral("&File"));
    windowMenu = bar->addMenu(QStringLiteral("&Window"));
    displaysMenu = bar->addMenu(QStringLiteral("&Displays"));
    serverMenu = bar->addMenu(QStringLiteral("Ser&ver"));
    bar->addSeparator();
    settingsMenu = bar->addMenu(QStringLiteral("&Settings"));
    bar->addSeparator();
    helpMenu = bar->addMenu(QStringLiteral("&Help"));

    fileMenu->addActions(
        {loadProfileAction, loadPanelAction, reloadAction, saveProfileAction, quitAction});
    displaysMenu->addActions({onTopAction, wizardAction, presetSnapAction, presetDelayedAction,
                              presetPermAction, presetConfigAction, commentAction});
    serverMenu->addActions({startAction, shutdownAction, serverOutputAction});
    settingsMenu->addActions({settingsAction, outputDataAction, aliasesAction});
    helpMenu->addActions({aboutAction, aboutHwAction});

    toolBar = addToolBar(QStringLiteral("Toolbar"));
    toolBar->setObjectName(QStringLiteral("Toolbar"));
    toolBar->setIconSize(QSize(18, 18));
    toolBar->addActions({loadProfileAction, saveProfileAction, closeAction, detachAction,
                         collectAction, onTopAction, wizardAction, warningsAction});
    toolBar->addSeparator();
    toolBar->addAction(presetConfigAction);
    presetCombo = new QComboBox(toolBar);
    toolBar->addWidget(presetCombo);
    toolBar->addActions({presetSnapAction, presetDelayedAction, presetPermAction});
    toolBar->addSeparator();
    toolBar->addActions({startAction, shutdownAction});
    toolBar->addSeparator();
    toolBar->addActions({settingsAction, outputDataAction});
}

void Qtclient::initSecondStage() {
    QString error = loadProductSpec();
    if (error.isEmpty() && !vStringManager->findVString(QStringLiteral("SignalNames")))
        error = QStringLiteral("Product Spec incomplete (signal names missing)");
    if (!error.isEmpty()) {
        qth_critical(
            this, QStringLiteral("No Product Spec"),
            QStringLiteral("Fatal Error:\n") + error + QStringLiteral("\n\nCan't continue."));
        quitProgram(true, 1);
        return;
    }

    multiDevMode = productSpec.multiDevice && initParams->autostart;
    const QStringList args = programArguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--singledev")) multiDevMode = false;
        if (args[i] == QLatin1String("--multidev")) multiDevMode = true;
    }

    constructUnitString();
    evaluator->setVariable("ChannelCount", productSpec.dataChannels);
    onDataGroupConditionChange();

    prefData = {&initParams->imageFormat, &initParams->imagePath, &initParams->ascLineOrient,
                &initParams->csvParallel, &displaysOnTop,         &initParams->enable3dViews,
                &initParams->storeAsync,  &initParams->margin4,   &initParams->spacing4};
    viewManager = new ViewManager(&prefData, !initParams->allowLoss, this);
    viewManager->setChannelCount(productSpec.dataChannels + productSpec.softChannelCount,
                                 productSpec.softChannelCount, productSpec.dataGroups);
    connect(viewManager, &ViewManager::receiving, this, &Qtclient::showReceiving);
    connect(viewManager, &ViewManager::overload, this, &Qtclient::updateOverloadLed);
    connect(viewManager, &ViewManager::statusChanged, this,
            QOverload<QString, int, int>::of(&Qtclient::setTmpMessage));

    paramSnapshotMgr = new SnapshotMgr(QStringLiteral("Parameters"), &prefData, this, -1, this);
    paramSnapshotMgr->setName(QStringLiteral("Parameters"));

    VString* signalNames = vStringManager->findVString(QStringLiteral("SignalNames"));
    channelDialog = new QDialog(this);
    auto* channelLayout = new QHBoxLayout(channelDialog);
    channelSupervisor = ChannelSupervisor::initialize(
        productSpec.dataChannels, productSpec.dataGroups, signalNames, channelDialog);
    channelWidget = new ChannelWidget(productSpec.dataChannels, productSpec.dataGroups, signalNames,
                                      channelSupervisor, channelDialog);
    channelLayout->addWidget(channelWidget);
    channelDialog->setWindowTitle(QStringLiteral("Data Channel Configuration"));
    channelDialog->setWindowFlags(channelDialog->windowFlags() & ~Qt::WindowContextHelpButtonHint);
    connect(channelWidget, &ChannelWidget::quit, channelDialog, &QDialog::accept);
    channelWidget->makeConnections(
        this, isConnected, QStringLiteral("1sendClient(bool, int, int, int)"),
        QStringLiteral("2ackTel(UcAckTelegram *)"), QStringLiteral("2clientConnected()"),
        QStringLiteral("2reqCurrentVal(IdValueMap &, bool)"));

    msgDialog = new MsgDialog(this);
    msgDialog->setWindowTitle(QStringLiteral("Warning Messages"));
    msgDialog->setPopup(initParams->popupMsgbox);
    MsgBox* box = msgDialog->getMsgBox();
    box->address = UcAddr::MSG_CODE;
    box->index = 0;
    box->addAddress(QStringLiteral("Parameter"), UcAddr::MSG_ARG, 0);
    box->setControllingAction(warningsAction);
    box->makeConnections(this, isConnected, QString(), QString(),
                         QStringLiteral("2ackTel(UcAckTelegram *)"), QString(), QString());
    connect(box, &MsgBox::newMessage, this, QOverload<QString>::of(&Qtclient::setTmpMessage));
    for (const QString& m : startupMessages) setTmpMessage(m, -1, 2);
    startupMessages.clear();

    presetDialog = new QDialog(this);
    presetDialog->setWindowTitle(QStringLiteral("Snapshot Preset Configuration"));
    presetDialog->setWindowFlags(presetDialog->windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* presetLayout = new QHBoxLayout(presetDialog);
    presetWidget = new PresetWidget(presetDialog, channelWidget, productSpec.dataGroups);
    presetLayout->addWidget(presetWidget);
    updatePresetList();
    connect(presetWidget, &PresetWidget::channelDialogRequestByDGroup, this,
            &Qtclient::showChannelDialogByDGroup);
    connect(presetWidget, &PresetWidget::presetListChanged, this, &Qtclient::updatePresetList);
    connect(presetWidget, &PresetWidget::quit, presetDialog, &QDialog::accept);

    createObservers();

    openStartupFiles();
    appModeFixed = false;
    if (multiDevMode) {
        connectPort = 0;
        startServer();
    } else {
        connectPort = productSpec.serverPort;
    }
    // A number in the settings that is no port gives way to the port known otherwise;
    // it is named here once, not at each retry of the connection.
    const QString portProblem = settingsServerPortProblem(initParams->serverPort);
    if (!portProblem.isEmpty()) {
        const QString text = settings->fileName() + QStringLiteral(": serverPort: ") + portProblem;
        std::fprintf(stderr, "%s\n", qPrintable(text));
        serverOutputWindow->append(text + QLatin1Char('\n'));
    }
    connectToServer();
}

bool Qtclient::quit(bool force) {
    return quitProgram(force, 0);
}

bool Qtclient::quit() {
    return quit(false);
}

bool Qtclient::quitProgram(bool force, int exitCode) {
    if (initParams->showCloseDlg && !force &&
        qth_question(this, QStringLiteral("Close Application"),
                     QStringLiteral("Do you really want to close this application?"),
                     QMessageBox::Close | QMessageBox::Cancel,
                     QMessageBox::Cancel) != QMessageBox::Close)
        return false;
    settings->setValue(QStringLiteral("/snapshotComment"),
                       commentWindow->textView()->toPlainText());
    if (msgDialog) settings->setValue(QStringLiteral("/popupMsgbox"), msgDialog->getPopup());
    settings->setValue(QStringLiteral("/geometryX"), pos().x());
    settings->setValue(QStringLiteral("/geometryY"), pos().y());
    unloadProfile(QString());
    settings->sync();
    // Ends the loop that runs; with none running there is nothing to end.
    if (thread()->loopLevel() > 0) QCoreApplication::exit(exitCode);
    return true;
}

void Qtclient::closeEvent(QCloseEvent* event) {
    if (quit(false))
        event->accept();
    else
        event->ignore();
}

void Qtclient::removeView() {
    if (auto* page = qobject_cast<ViewPage*>(sender())) viewManager->removePage(page);
}
