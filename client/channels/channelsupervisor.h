#pragma once
// The client's registry of server data channels. A ChannelInfo is one data
// channel: the controls of its server parameters (data group, signal, sample
// time, averaging, lock) beside the file-output controls of the channel's
// snapshot manager, laid out as the columns of a row of the channel dialog.
// The one ChannelSupervisor files the records by data group; the list of the
// neutral group 0 is the pool of free channels. A record changes its group only
// when the server acknowledges a new data-group value, never by itself. GUI
// thread only.

#include <QCheckBox>
#include <QLineEdit>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include "util/datagroup.h"

class ChannelPage;
class ChannelWidget;
class Check;
class Combo;
class Control;
class EditUnit;
class QPushButton;
class QWidget;
class SnapshotMgr;
class VString;

// One column of a channel row of the dialog.
struct WidgetInfo {
    QWidget* widget = nullptr;
    QString title;       // head of the second header row
    QString groupTitle;  // head of the first header row, empty for none
    int span = 0;        // columns the group title covers, 0 for none
    int stretch = 0;
    bool centred = false;
    bool sampleTimeOnly = false;  // shown only on pages of "ShowSampleTime" groups
};

class ChannelInfo : public QObject {
    Q_OBJECT
public:
    // The columns in row order.
    enum Column {
        ColName,
        ColSignal,
        ColSampleTime,
        ColAverage,
        ColRawAscii,
        ColRawBinary,
        ColLog,
        ColGraphic,
        ColDisplayedAscii,
        ColRemove,
        ColumnCount
    };

    // owner may be null (ChannelSupervisor::setOwner gives one later); manager
    // is the channel's own snapshot manager and must outlive the record's use.
    ChannelInfo(int channel, ChannelWidget* owner, SnapshotMgr* manager);
    // Deletes only the parts nobody has taken over yet.
    ~ChannelInfo() override;

    // The five controls to client by the signature texts of Control::makeConnections;
    // the controls send SETs and GETs only.
    void makeConnections(QObject* client, bool connectedNow, const QString& sendSlot,
                         const QString& ackSignal, const QString& connectedSignal,
                         const QString& saveSignal);
    // Switches off and disables the file types group cannot store and names an
    // unnamed channel after page's group.
    void initializeControls(const DataGroup& group, const ChannelPage* page);
    void setOwner(ChannelWidget* owner);

    QString getChannelName() const;
    int getSignalNo() const;
    int getChannelNo() const { return channel; }
    int getDataGroup() const { return dataGroup; }
    ChannelWidget* getOwner() const { return owner; }
    const QList<WidgetInfo>& getWidgetList() const { return columns; }
    Control* getLockCtrl() const { return lockCtrl; }
    Combo* getDGroupCtrl() const { return dGroupCtrl; }
    Combo* getSignalCtrl() const { return signalCtrl; }
    EditUnit* getSampleTimeCtrl() const { return sampleTimeCtrl; }
    Check* getAverageCtrl() const { return averageCtrl; }
    QPushButton* getRemoveButton() const { return removeButton; }
    SnapshotMgr* getSnapshotMgr() const { return snapshotMgr; }
    // The snapshot manager's file-type box of that bit (0 graphical, 1 raw ASCII,
    // 2 raw binary, 3 displayed ASCII, 4 continuous log); null once it is gone.
    QCheckBox* getTypeBox(int bit) const;
    QLineEdit* getNameEdit() const { return nameEdit; }

signals:
    void removeRequest(ChannelInfo* sender);

public slots:
    // The acknowledged data group; a new one moves the record through its owner.
    void changeDGroup(int newGroup);
    // The channel can be removed from its group only while the lock is 0.
    void changeLock(int lock);
    void removeFromTab();
    void onFilenameChange();

private:
    ChannelWidget* owner;  // not owned
    int channel;
    int dataGroup = 0;
    Control* lockCtrl;
    Combo* dGroupCtrl;
    Combo* signalCtrl;
    EditUnit* sampleTimeCtrl;
    Check* averageCtrl;
    SnapshotMgr* snapshotMgr;  // not owned
    QPushButton* removeButton;
    QList<WidgetInfo> columns;
    QPointer<QLineEdit> nameEdit;  // the manager's; deleted by whoever holds it
    QPointer<QCheckBox> typeBoxes[5];
};

class ChannelSupervisor : public QObject {
    Q_OBJECT
public:
    // The registry; made on the first call, later calls return it and ignore
    // their arguments. groups and signalNames must outlive it.
    static ChannelSupervisor* initialize(int channelCount, const QMap<int, DataGroup>& groups,
                                         const VString* signalNames, QObject* parent);
    // Null before initialize and after the registry is destroyed.
    static ChannelSupervisor* instance() { return _instance; }
    // Deletes the records nobody has taken over.
    ~ChannelSupervisor() override;

    // Every record in channel order of the snapshot managers.
    QList<ChannelInfo*>& getFullList() { return fullList; }
    const QList<ChannelInfo*>& getFullList() const { return fullList; }
    QList<ChannelInfo*> getList(int dGroup) const { return channelMap.value(dGroup); }
    int getChannelCount() const { return channelCount; }
    const QMap<int, DataGroup>& getDataGroups() const { return dataGroups; }
    const VString* getSignalNames() const { return signalNames; }

    // The lowest free channel, or null.
    ChannelInfo* findFreeChannel() const;
    // Asks the server to put the lowest free channel into group (averaging on);
    // the record stays free until the server acknowledges. Null when none is free.
    ChannelInfo* reserveDataChannel(const DataGroup& group);
    // Sends data group, signal, averaging and sample time of *channel, taking the
    // lowest free channel when *channel is null (null stored when none is free).
    void configureChannel(ChannelInfo** channel, int signal, int unused1, int dGroup,
                          int sampleTime, bool average, bool unused2, bool unused3);
    // Files the record under its data group; the free pool stays in channel order.
    void addChannelToList(ChannelInfo* channel);
    void removeChannelFromList(ChannelInfo* channel);
    void setOwner(ChannelWidget* owner);

    // The signal-name text as value -> caption: pieces "caption=decimal" only.
    QMap<int, QString> getSignals() const;
    // Null strings for unknown ids.
    QString getSignalNameById(int id) const;
    QString getDataGroupNameById(int id) const;

private:
    ChannelSupervisor(int channelCount, const QMap<int, DataGroup>& groups,
                      const VString* signalNames, QObject* parent);
    void initChannelMap();

    const QMap<int, DataGroup>& dataGroups;  // not owned
    QList<ChannelInfo*> fullList;            // not owning
    QMap<int, QList<ChannelInfo*>> channelMap;
    const VString* signalNames;  // not owned
    int channelCount;

    static ChannelSupervisor* _instance;
};

// A default base name for a channel landing on page: the group's abbreviation
// in lower case and the next count of the program-wide name counter plus
// offset ("lia_3"); "?????" without a page.
QString makeDfltChannelName(const ChannelPage* page, int offset);
