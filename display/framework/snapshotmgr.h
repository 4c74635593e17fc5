#pragma once
// A SnapshotMgr holds the user's snapshot settings of one source (base name
// and file types), the armed store actions (what to save on which trigger),
// builds the file names and has its provider write the files, on the GUI
// thread or on a SnapshotThread. Managers are chained: a display's manager
// takes name, types and data group from the manager of the channel it shows
// (setInput). Every live manager is listed in _snapshotList. GUI thread only,
// except the saves a SnapshotThread runs on a copy.

#include <QEvent>
#include <QLineEdit>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <memory>
#include <vector>

#include "base/ithread.h"
#include "display/framework/gplugin.h"
#include "display/plotdeck_export.h"

class QCheckBox;
class QLabel;
class QWidget;
class Savable;
class SnapshotBuffer;
class SnapshotProvider;
class SnapshotRequester;
class SnapshotThread;
class ViewPage;

class PLOTDECK_EXPORT SnapshotMgr : public QObject {
    Q_OBJECT

public:
    // int as underlying type: a trigger with a channel parameter is a key such as 1 | 3 << 4.
    enum StoreTrigger : int {
        TrgRequest = 0,       // an immediate request
        TrgChannelFrame = 1,  // a channel completed a frame (parameter: the channel)
        TrgDisplayFrame = 2,  // a display completed its picture
        TrgExternal = 3,      // the client's external trigger
        TrgNone = 4,          // none; for clearTriggerReaction: any
    };
    enum StoreAction : int {
        ActStoreOnce = 0,
        ActStoreAlways = 1,
        ActArmOnce = 2,    // arm a one-shot store on the secondary trigger, then go
        ActArmAlways = 3,  // the same, and stay
        ActAny = 4,        // for clearTriggerReaction only
    };
    enum SnapshotFlag { storelocal = 0, storeretrigger = 1 };

    // One armed action.
    struct ActionDescriptor {
        int trigger;           // trigger | parameter << 4 for parameters >= 1
        int secondaryTrigger;  // TrgNone for none
        StoreAction action;
        QString folder;                // snapshot folder at arming time
        QString name;                  // getFullName() at arming time
        QString prefix;                // the requester's name
        int seqNo;                     // number of the next file
        int types;                     // file-type bits at arming time
        SnapshotRequester* requester;  // borrowed
    };

    // The order of the controls getControls hands out.
    enum Control {
        GraphicBox,
        AsciiBox,
        BinaryBox,
        DisplayedCsvBox,
        ContinuousBox,
        NameEdit,
        ControlCount
    };

    // prefs null means GPlugin::_prefs; channel -1 for a display's manager.
    SnapshotMgr(QString owner, const GPlugin::PrefData* prefs, SnapshotProvider* provider,
                int channel, QObject* parent);
    // Waits for the saves still running on their threads.
    ~SnapshotMgr() override;

    // Every live manager, in order of construction.
    static QList<SnapshotMgr*>& _snapshotList;

    void setName(QString name);
    QString getName() const;
    QString getFullName() const;
    int getTypes() const;
    const QString& getOwnerName() const { return ownerName; }
    int getChannel() const { return channel; }
    // Modal "Rename Display" dialog; the base name after it.
    QString editName(QWidget* parent, QString caption);
    // Refreshed; the manager deletes only those no dialog has taken.
    QWidget* const* getControls();
    // A picture on parent that shows while a store is armed.
    QLabel* getIndicator(QWidget* parent);
    bool indicatorsShown() const;

    void setDisplay(ViewPage* page) { display = page; }
    ViewPage* getDisplay() const { return display; }
    // Freezes this manager's types: the input chain's are used.
    void setInput(SnapshotMgr* mgr);
    SnapshotMgr* getInput() const { return input; }
    int getInputChannel() const;
    // Of the last manager of the input chain.
    int getDataGroup() const;
    int getRequestedTypes() const;
    void setDataGroup(int group) { dataGroup = group; }
    void setFlag(SnapshotFlag flag, bool on);
    int getFlag(SnapshotFlag flag) const;  // -1 when unset

    void setTriggerReaction(StoreTrigger trigger, StoreAction action, SnapshotRequester* requester,
                            QString prefix, int seqNo, StoreTrigger secondary);
    void clearTriggerReaction(SnapshotRequester* requester, StoreTrigger trigger,
                              StoreAction action);
    void setSecondaryTriggerReaction(const ActionDescriptor& d);
    const std::vector<std::unique_ptr<ActionDescriptor>>& getActions() const { return actions; }

    static void executeTriggerGlobally(StoreTrigger trigger, int parameter);
    void provokeTrigger();
    bool startContinousStore(bool on, QString prefix, int seqNo);
    bool makeSnapshot(const ActionDescriptor& d);
    // Saves still running on their threads.
    int runningSaves() const { return int(threads.size()); }
    // Waits until the saves of every manager have left their threads. They read
    // their providers and the preferences, which an owner about to free them must
    // not pull away from under a save; the end of each save is still reported.
    static void waitForAllSaves();

    // folder/prefix_NNN-name; folder in native separators.
    static QString makeBasename(QString folder, QString name, QString prefix, int seqNo);
    // base[-suffix][.extension] as an absolute path in native separators; a
    // taken name gets a marker "[k]", k up to 999; "" when all are taken.
    static QString completeFilename(QString base, QString extension, QString suffix);
    bool checkSnapshotName();
    // Letters, digits and "_-+$=# " only.
    static bool validName(const QString& name);

public slots:
    void executeTrigger(SnapshotMgr::StoreTrigger trigger, int parameter);
    void executeTrigger(SnapshotMgr::StoreTrigger trigger) { executeTrigger(trigger, -1); }
    void edited();
    void changeSetting(QString name, QString value);
    void onIndicatorDelete(QObject* indicator);
    void updateDisplay();

public:
    // Counts the save threads' end events: a release before each post and an acquire
    // in customEvent() order the event's making before its reading where the thread
    // checker sees it (Qt's event queue hands it over under a lock the checker cannot
    // see).
    std::atomic<unsigned> posted{0};

protected:
    void customEvent(QEvent* event) override;

private:
    const SnapshotMgr* last() const;
    bool refusedName(const QString& name, const QString& prefix);
    void updateIndicator();
    void showIndicators(bool on);
    QString folder() const;

    Savable* snapshotName;
    Savable* snapshotTypes;
    QString checkedName;
    bool nameValid = false;
    bool nameChecked = false;
    QString ownerName;
    int dataGroup = -1;
    int storeLocal = -1;
    int storeRetrigger = -1;
    int channel;
    SnapshotMgr* input = nullptr;
    ViewPage* display = nullptr;
    const GPlugin::PrefData* prefs;
    SnapshotProvider* provider;
    QWidget* controls[ControlCount];                // as handed out by getControls
    QPointer<QWidget> controlGuards[ControlCount];  // gone once an embedding dialog deletes them
    QPointer<QLineEdit> nameEdit;
    QList<QLabel*> indicators;
    std::vector<std::unique_ptr<ActionDescriptor>> actions;
    std::vector<SnapshotThread*> threads;  // owned; each ends with its ThreadEndEvent
};

// One save on a thread of its own: the provider writes from the copy it made,
// then the thread posts a ThreadEndEvent to the manager and touches nothing
// more. Owned by the manager, which deletes it (and the copy) on that event.
class PLOTDECK_EXPORT SnapshotThread : public IThread {
public:
    SnapshotThread(SnapshotMgr* manager, SnapshotProvider* provider, QString base, int types,
                   SnapshotBuffer* buffer);
    ~SnapshotThread() override;
    void run() override;
    // start() that tells whether the thread came up.
    bool launch();

    SnapshotMgr* manager;
    SnapshotProvider* provider;
    QString base;
    int types;
    SnapshotBuffer* buffer;  // owned
    bool ok = false;
    QString message;

private:
    std::atomic<bool> entered{false};
};

// The end notice a SnapshotThread posts to its manager.
class PLOTDECK_EXPORT ThreadEndEvent : public QEvent {
public:
    static constexpr QEvent::Type TYPE = QEvent::Type(1000);
    explicit ThreadEndEvent(SnapshotThread* thread) : QEvent(TYPE), thread(thread) {}
    SnapshotThread* thread;
};
