#pragma once
// Qtclient is the client's main window, one per process: the tab widget of
// panels with the menus, tool bar and status LEDs around it, and the owner of what
// the whole client shares: the settings record, the control connection to the
// application server, the display data connection, the product specification,
// the switched display strings, the evaluator and conditions, and the auxiliary
// windows. Panels and controls reach it only through its send slots and the
// signals below, which are connected by signature text, so the signatures are
// fixed. Everything here runs on the GUI thread; the two connections read on
// threads of their own and hand their data over as queued events.
//
// Its member functions are spread over files by topic: qtclient.cpp (start-up,
// window, quit), qtclient_connection.cpp (the control connection),
// qtclient_productspec.cpp (reading the product specification),
// qtclient_services.cpp (messages, window menu, titles, indicators),
// qtclient_settings.cpp (settings, trace flags, bars), qtclient_conditions.cpp
// (conditions and the signal names), qtclient_files.cpp (profiles and panel
// files), qtclient_sync.cpp (the start-up synchronisation),
// qtclient_snapshots.cpp (parameter snapshots and the preset commands),
// qtclient_windowservices.cpp (the information boxes, keys and dialogs),
// serverprocess.cpp (the server as a child process, the companion program and
// the firmware dialog) and qtclient_preferences.cpp (the preferences dialog);
// what the window does for the panel builder is in client/panels/builder/.

#include <QElapsedTimer>
#include <QFileInfo>
#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <memory>

#include "client/controls/values.h"
#include "client/core/clientspec.h"
#include "client/core/prefdialog.h"
#include "display/framework/gplugin.h"
#include "display/framework/snapshotprovider.h"

class Button;
class ChannelSupervisor;
class Check;
class ChannelWidget;
class Condition;
class Control;
class CornerTab;
class CsClient;
class DocNode;
class Evaluator;
class Led;
class MiniFlasher;
class MsgDialog;
class Panel;
class PanelDialog;
class PresetWidget;
class QAction;
class QComboBox;
class QDialog;
class QDragEnterEvent;
class QDropEvent;
class QGridLayout;
class QKeyEvent;
class QMenu;
class QProcess;
class QProgressDialog;
class QPushButton;
class QSettings;
class QTimer;
class QToolBar;
class Savable;
class SnapshotMgr;
class SurvivingProcess;
class Tabs;
class TraceWindow;
class ViewManager;
class ViewPage;
class VStringManager;
struct UcAckTelegram;
struct UcTelegram;

// The extension of program files here; the hardware box shows the server's.
#ifdef _WIN32
inline constexpr const char executableExt[] = ".exe";
#else
inline constexpr const char executableExt[] = "";
#endif

class Qtclient : public QMainWindow, public SnapshotProvider {
    Q_OBJECT
public:
    using ProductSpec = ClientProductSpec;
    using Signal = ClientSignal;

    // Program-wide names.
    static constexpr const char* dfltVendor = "Korvane";
    static constexpr const char* dfltUrl = ::dfltUrl;
    static constexpr const char* dfltProgram = ::dfltProgram;
    static constexpr const char* enablerProgram = "marlo-enabler";
    static constexpr const char* executableExt = ::executableExt;
    static constexpr const char* releaseMark = "";

    // The window without parent; its second stage runs 50 ms later.
    Qtclient();
    ~Qtclient() override;

    // The program file and the command line the window starts from: main hands
    // over the application's own, tests their own. Without a call, the
    // application's.
    static void setProgram(const QString& file, const QStringList& arguments);
    static QString programFile();
    static QString programFolder();
    static QStringList programArguments();

    // The error text for the user, empty on success; sets productSpec.specPath.
    QString loadProductSpec();
    // Reads a "Productspec" root into the record and the client; true when usable.
    // When not, *why (if given) tells why, with the line.
    bool loadProductSpec(const DocNode* root, QString* why = nullptr);
    // The store's record with the start-up rules applied; also sets displaysOnTop.
    InitParams* readSettings();
    // 0x100 toggles all three bars; else bits 0x1, 0x2, 0x4 hide the tool bar,
    // the menu bar and the status bar.
    void setAppMode(unsigned flags);

    // A condition of the client's list from an expression with or without its
    // surrounding "$" signs; null for an empty one. Throws the evaluator's XmlError.
    Condition* makeXmlCondition(QString expression, const QString& source, int line,
                                bool productSpec);
    // True for an empty expression. Throws the evaluator's XmlError.
    bool checkXmlCondition(QString expression);

    // What the panel builder does with the elements of a panel description, in
    // client/panels/builder/. Each throws XmlError (with the element's source
    // and line) for a formula that cannot be computed and for the faults it names.

    // Wires control to the client's telegrams, registers it in panel (may be
    // null: the control then hears every acknowledgement itself) under address,
    // and reads the element's "Connect" and "TypesIf" children. A "Connect" over
    // every index up to a MaxIndex above 1023 is an XmlError.
    void makeConnections(Panel* panel, Control* control, const DocNode* node, int address,
                         int index);
    // The "Secondary" children, named by their position among all children.
    void setButtonSecondaries(Button* button, const DocNode* node);
    void setCheckSecondaries(Check* check, const DocNode* node);
    // The page of a "View" element with its plug-ins, a child of parent; null
    // when no plug-in could be made. dataGroup is the panel's (negative: none).
    ViewPage* makeViewPage(Panel* panel, QWidget* parent, const DocNode* node, int dataGroup);
    // How the dialog of a "Dialog" element opens; the push button that opens it
    // (a child of parent) or null.
    QPushButton* setupDialog(PanelDialog* dialog, const DocNode* node, QString caption,
                             QWidget* parent, Panel* panel);
    // A condition of the client's list that is destroyed with panel (when given).
    Condition* makePanelCondition(Panel* panel, const QString& expression, const DocNode* node);
    // A built-in picture, or the image file of that name beside the panel
    // description opened last; a null pixmap when there is none.
    QPixmap findPixmap(const QString& name) const;

    // The panel loader and builder, in client/panels/builder/. Both throw XmlError
    // (with the element's source and line) for the faults of a description and
    // for formulas that cannot be computed; the file opener shows them.

    // The panel of a panel description (root "Experiment" with a "Tab", or the
    // panel element itself) shown as a page of the tab widget, its saved values
    // restored; null, after a box, for a description that is no panel or is meant
    // for another product. dataGroup (-1: none) replaces every View's own. A build
    // that fails leaves nothing behind: its panel is gone before the error leaves.
    Panel* populateFrame(const DocNode* root, const QString& fileName, int dataGroup);
    // Builds the children of element into layout (may be null) under parent;
    // dialog and tabs are the enclosing ones, if any. The control of the last child.
    Control* populateBox(Panel* panel, QWidget* parent, PanelDialog* dialog, QGridLayout* layout,
                         const DocNode* element, Tabs* tabs);
    // Whether a build is paused to let the window process its events.
    bool buildPaused() const { return pausedBuild; }

    // A main-window action connected to the named slot of this window ("bool" in
    // the signature: checkable, toggled(bool)); images may be null.
    QAction* mkAction(const QString& text, const QString& toolTip, const char* slot,
                      const char* const* image, const QString& shortcut = QString(),
                      const char* const* disabledImage = nullptr);

    // Applies a profile tree: its panels, persistent values, aliases, settings,
    // presets and window geometry; then synchronises with the server. Throws the
    // formula readers' XmlError.
    void loadProfile(const DocNode* root);
    // The profile of the present state, a new "Profile" tree owned by the caller.
    DocNode* toXml();

    // How long the start-up synchronisation waits for an expected value before
    // it says so (boot countdowns not counted); tests shorten it.
    void setSyncWaitLimit(int ms) { syncWaitLimitMs = ms; }

    // The parameter snapshot of the open panels' values and the comment; empty
    // while parameter snapshots are off.
    QString snapshotParams();
    // Four characters, the value's lowest byte first.
    static QString Int32ToStr(int value);

    // SnapshotProvider
    SnapshotBuffer* snapshotData(int types) override;
    bool saveSnapshot(QString base, int types, const SnapshotBuffer* buffer,
                      QString* message) override;
    void postMessage(QString text, int displayTime, int severity) override;

    // Read by tests and by the panel side.
    bool connectedNow() const { return isConnected; }
    const ProductSpec& getProductSpec() const { return productSpec; }
    const IdValueMap& getValueCache() const { return valueCache; }
    const IdValueMap& getProfileValues() const { return profileValues; }
    const QString& getCurrentProfilePath() const { return currentProfilePath; }
    InitParams* getInitParams() const { return initParams.get(); }
    Evaluator* getEvaluator() const { return evaluator.get(); }
    VStringManager* getVStringManager() const { return vStringManager; }
    QList<Panel*>& getPanels() { return panels; }
    const QList<Condition*>& getConditions() const { return conditions; }
    const QMap<QString, Control*>& getConditionVariables() const { return conditionVariables; }
    const QList<Control*>& getObservers() const { return observers; }
    CornerTab* getCentralTabs() const { return centralTabs; }
    MsgDialog* getMsgDialog() const { return msgDialog; }
    // The server this window started and that has not ended; null otherwise.
    SurvivingProcess* getServerProc() const { return serverProc; }
    int getConnectPort() const { return connectPort; }

signals:
    void ackTel(UcAckTelegram* tel);
    void clientConnected();
    void serverResponding();
    void clientDisconnected();
    void secretKeyPress(int key);
    void reqCurrentVal(IdValueMap& idValueMap, bool includeNonPersistent);
    void xeditStepChanged(QString unit, bool up, int digit, double step);
    void returnHome();
    void closeDown();
    void enablePopups();
    void searchPlugin(QString name, GPlugin* ptr);

public slots:
    // Start-up and end.
    void initSecondStage();
    // False when the user keeps the program running.
    bool quit(bool force);
    bool quit();
    void removeView();

    // The control connection.
    void sendClient(bool set, int addr, int index, int val);
    void sendClient(const UcTelegram* tel);
    void connectToServer();
    void connected(bool up, QString errMsg);
    void connected(bool up);
    void socketError();
    // buffer holds whole telegrams and is valid only during the call.
    void readClient(char* buffer, int length);
    void showConnected(bool on);
    void showReceiving(bool on);
    void onHwTypeKnown(int type);
    void onHwRevKnown(int rev);
    void onHwKnown();

    // Messages, windows and indicators.
    void setTmpMessage(QString text, int msecs, int severity);
    void setTmpMessage(QString text, int msecs);
    void setTmpMessage(QString text);
    void showMessageDialog();
    // Also connected in its two-argument form.
    void panelStatus(Panel* sender, bool deleting, bool creating = false);
    void updateWinMenu();
    void maintainDecoration();
    void updateOverloadLed();
    void updatePresetList();
    void enableEvents(bool on = true);
    void adjustSize();
    void closeTopPanel();
    void closeAll();
    void detach();
    void collect();
    void setDisplaysOnTop(bool onTop);
    void showChannelDialog();
    void showChannelDialogByDGroup(int dGroup);
    void showChannelDialogByChannel(int channel);
    void about();
    void aboutCtrl();
    void preferences();
    void showWizard();
    void showAliasDialog();

    // Settings.
    void setTraceFlags(int level, bool showWindow);

    // Conditions and display strings.
    void updateSignalNames();
    void onDataGroupConditionChange();
    void updateConditionVariables();
    void reloadPanels();

    // The server process.
    void startServer();
    void readFromServerProc();
    void readFromEnablerProc();
    // Reads and examines what proc wrote to its error output; null reads nothing.
    void readFromProc(QProcess* proc);
    void bootProgress(bool popupDlg);
    void bootProgress();
    void handleBootIgnored();
    void serverExited();
    void showServerOutput();
    void killServer();
    void shutdownServer();
    // Asks first.
    void shutServer();
    void rebootController();
    // Asks first.
    void tryRebootController();
    void runEnablerProgram();
    void launchMiniFlasherManual();
    void launchMiniFlasher();
    void onMiniFlasherFinish();

    // Files, snapshots and the start-up synchronisation.
    // A profile or a panel description; the new panel, or null for a profile and
    // on failure (shown in an "I/O Error" box).
    Panel* openFile(QString name, bool searchElsewhere = false, int forDGroup = -1,
                    bool saveDir = true);
    // The open dialog, profiles first or panels first.
    void openFile(bool forProfile = true);
    void openFilePanel();
    // The save dialog, as saveFileAs.
    void saveFile();
    void saveFileAs();
    // Writes the profile to path; on failure the file there stays as it was.
    void saveFile(QString path);
    void presetSnapshot();
    void presetSnapshotDelayed();
    void presetSnapshotPerm(bool on);
    void presetSnapshotConfig();
    void showSnapshotComment();
    // A plug-in's request for the values of the parameters named in lines.
    void snapshotForPlugin(QStringList lines, DataList& data, QString& text, QString prefix);
    void sendProfileInits();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Ctrl+F9 toggles the bars; Ctrl+F11 and Ctrl+F12 one after the other emit
    // secretKeyPress (0 for F11 first, 1 for F12 first); Ctrl+F10 twice offers
    // the firmware tool in the Settings menu. A chord's second key must follow
    // within 200 ms.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void createActions();
    void createMenus();
    bool quitProgram(bool force, int exitCode);
    // Closes every panel and drops the conditions the panels made; always true.
    bool unloadProfile(const QString& next);
    // The profile tree without the elements of its two long lists, the persistent
    // values and the settings, whose containers come back in persistence and settings.
    DocNode* profileFrame(DocNode** persistence, DocNode** settings);
    // Under the group, the values of those savables that stay out of profiles.
    void saveSavablesToRegistry(const QString& group, const QList<Savable*>& savables);
    // The files of the command line, else the default profile or panel beside the
    // program, else the product's AutoLoad file.
    void openStartupFiles();
    // The last step of a synchronisation run.
    void finishSync();
    void createObservers();
    // A read-only control of the window on (address, index), not yet wired.
    Control* makeHiddenControl(int address, int index);
    // Asks for its value now when connected; hears every acknowledgement.
    void wireHiddenControl(Control* control);
    // A plug-in's parameter control, registered in panel (when given).
    void makeParameterControl(Panel* panel, QWidget* page, int address, int index);
    // The condition's new result; on an evaluator error, traced, the one it had.
    bool checkCondition(Condition* condition);
    void recheckConditions();
    void createConditionVariables(const DocNode* node);
    void constructUnitString();
    // Writes a SET or CHRQ telegram on the control connection, connected or not.
    void writeTelegram(int opCode, int addr, int index, int value);
    const Control* observer(int address) const;
    void showProtocolError(const QString& text);
    // qth_execDialog with detached stay-on-top displays lowered meanwhile.
    int execModal(QDialog* dialog);
    // The rows of the hardware box.
    QString hardwareTable() const;
    // The device choice of the server's boot question; the answer goes to the
    // server's standard input.
    void selectController(QStringList lines);
    void serverFailedToStart(SurvivingProcess* proc, const QString& program);
    // The server's fatal lines held back by readFromProc, when the server still runs.
    void showPendingFatal();
    // Acts on what examineServerOutput finds in a child's error output.
    class ProcOutput;

    // Windows, menus and widgets.
    CornerTab* centralTabs = nullptr;
    Led* connectedLed = nullptr;
    Led* receivingLed = nullptr;
    Led* overloadLed = nullptr;
    QToolBar* toolBar = nullptr;
    QMenu* fileMenu = nullptr;
    QMenu* windowMenu = nullptr;
    QMenu* displaysMenu = nullptr;
    QMenu* serverMenu = nullptr;
    QMenu* settingsMenu = nullptr;
    QMenu* helpMenu = nullptr;
    QAction* loadProfileAction = nullptr;
    QAction* loadPanelAction = nullptr;
    QAction* saveProfileAction = nullptr;
    QAction* saveAsAction = nullptr;
    QAction* quitAction = nullptr;
    QAction* reloadAction = nullptr;
    QAction* detachAction = nullptr;
    QAction* collectAction = nullptr;
    QAction* closeAction = nullptr;
    QAction* startAction = nullptr;
    QAction* shutdownAction = nullptr;
    QAction* rebootAction = nullptr;
    QAction* settingsAction = nullptr;
    QAction* aliasesAction = nullptr;
    QAction* firmwareAction = nullptr;
    QAction* serverOutputAction = nullptr;
    QAction* closeAllAction = nullptr;
    QAction* aboutAction = nullptr;
    QAction* aboutHwAction = nullptr;
    QAction* commentAction = nullptr;
    QAction* presetSnapAction = nullptr;
    QAction* presetDelayedAction = nullptr;
    QAction* presetPermAction = nullptr;
    QAction* presetConfigAction = nullptr;
    QAction* wizardAction = nullptr;
    QAction* warningsAction = nullptr;
    QAction* outputDataAction = nullptr;
    QAction* onTopAction = nullptr;
    QComboBox* presetCombo = nullptr;
    QProgressDialog* bootDialog = nullptr;
    QTimer* bootTimer = nullptr;
    QProgressDialog* syncProgress = nullptr;
    QTimer* syncTimer = nullptr;
    TraceWindow* serverOutputWindow = nullptr;
    TraceWindow* commentWindow = nullptr;
    QDialog* channelDialog = nullptr;
    MsgDialog* msgDialog = nullptr;
    QDialog* presetDialog = nullptr;
    QDialog* firmwareDialog = nullptr;

    // Objects owned or used by the window.
    QSettings* settings = nullptr;
    std::unique_ptr<InitParams> initParams;
    CsClient* csClient = nullptr;
    ViewManager* viewManager = nullptr;
    QFileInfo profileFile;
    VStringManager* vStringManager = nullptr;
    std::unique_ptr<Evaluator> evaluator;
    ChannelSupervisor* channelSupervisor = nullptr;
    ChannelWidget* channelWidget = nullptr;
    PresetWidget* presetWidget = nullptr;
    SnapshotMgr* paramSnapshotMgr = nullptr;
    MiniFlasher* miniFlasher = nullptr;
    SurvivingProcess* serverProc = nullptr;
    QProcess* enablerProc = nullptr;
    QElapsedTimer keyChordTimer;
    int lastChordKey = 0;  // the key of the previous key press, with keyChordTimer
    // The display preferences handed to the display framework; lives as long as
    // the window, like the values it points to.
    GPlugin::PrefData prefData{};

    // Connection, server and start-up state.
    bool multiDevMode = false;
    bool isConnected = false;
    bool serverAnswered = false;
    bool serverStartPending = false;
    bool displaysOnTop = false;
    bool appModeFixed = false;
    int bootRemainingMs = 0;
    int connectCount = 0;
    int connectPort = 0;
    int nextViewPageNo = 1;
    int syncPhase = 0;
    int hwType = -2;
    int hwRev = -2;
    QString currentProfilePath;
    // The absolute folder of the panel description opened last, where its
    // images are looked for.
    QString panelFolder;
    // The panel description being opened, handed to its panel.
    QFileInfo openedFile;
    QList<Panel*> panels;
    IdValueMap profileValues;
    IdValueMap initValues;
    IdValueMap expectValues;
    IdValueMap pendingValues;
    IdValueMap valueCache;
    QMap<QString, Control*> conditionVariables;
    QList<Condition*> conditions;
    QList<Control*> observers;
    ProductSpec productSpec;
    // The condition of each data group that has one, by group number.
    QMap<int, Condition*> dataGroupConditions;
    QString procLineRest;
    // The companion's unfinished line, apart from the server's, so that the two
    // outputs never join into one line.
    QString enablerLineRest;
    QStringList questLines;
    // The last error line of the server this client started, which the box at its
    // unexpected end names, and its fatal lines held back for a moment: a server
    // that ends right after them is reported in that one box.
    QString lastServerError;
    QString pendingFatalText;
    QTimer* fatalTimer = nullptr;

    // The state of the panel build that runs, null between builds.
    struct PanelBuild;
    PanelBuild* panelBuild = nullptr;
    bool pausedBuild = false;

    // Messages of the start-up that wait for the warnings window.
    QStringList startupMessages;
    // A "Protocol error" box is open; errors meanwhile go to the trace log only.
    bool protocolBoxOpen = false;

    // The start-up synchronisation's wait for the expected values: time waited
    // outside boot countdowns, and whether the wait has been reported.
    QElapsedTimer syncWaitClock;
    qint64 syncWaitedMs = 0;
    int syncWaitLimitMs = 30000;
    bool syncWaitReported = false;
    // Switches the controller's events on a second after a run's end.
    QTimer* eventsOnTimer = nullptr;
    // The "Panel" entry of the profile being applied whose file is being opened.
    const DocNode* profilePanelEntry = nullptr;
};
