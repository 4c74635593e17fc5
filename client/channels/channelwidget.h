#pragma once
// The data-channel dialog: ChannelWidget holds one ChannelPage per data group,
// the pages of "ShowStream" groups in the lower tab widget, all others in the
// upper one. A page shows one row per channel of its group and the group's
// snapshot file number. Rows move only when the server acknowledges a
// channel's data group (onDGroupChange); Add and remove send the new group and
// wait for that. The widget also makes the channel controls of view pages and
// announces channel changes. GUI thread only.

#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include "client/channels/channelsupervisor.h"
#include "util/datagroup.h"

class ChannelPage;
class Control;
class QGridLayout;
class QLineEdit;
class QPushButton;
class QTabWidget;
class Savable;
class VString;

class ChannelWidget : public QWidget {
    Q_OBJECT
public:
    // groups and signalNames must outlive the widget; the widget becomes the
    // owner of every record of supervisor. channelCount is not used.
    ChannelWidget(int channelCount, const QMap<int, DataGroup>& groups, const VString* signalNames,
                  ChannelSupervisor* supervisor, QWidget* parent);

    // The signal combo (49), sample-time edit (50) and averaging check (53) of a
    // view page, index -1, children of parent; the caller connects them and
    // makes their index follow the page's channel.
    QList<Control*> createChannelCtrlSet(QWidget* parent);
    // ChannelInfo::makeConnections for every record.
    void makeConnections(QObject* client, bool connectedNow, const QString& sendSlot,
                         const QString& ackSignal, const QString& connectedSignal,
                         const QString& saveSignal);

    ChannelPage* getPageByDGroup(int dGroup) const { return pages.value(dGroup); }
    // Make the group's page, or the page of the channel's group, the current tab;
    // nothing changes when there is no such page or it is no tab.
    void highlightTabByDGroup(int dGroup);
    void highlightTabByChannel(int channel);
    // Moves a record whose acknowledged data group changed to that group's page.
    void onDGroupChange(ChannelInfo* channel);
    void onFilenameChange(ChannelInfo* channel);

    const QList<ChannelInfo*>& getChannelList() const;
    QString getSignalNames() const;
    const QMap<int, DataGroup>& getDataGroups() const { return dataGroups; }
    // The lowest free channel on the neutral page, or null.
    ChannelInfo* findFreeChannel() const;

    QSize sizeHint() const override;
    // The dialog's hint for an upper tab widget that hints upper.
    static QSize hintFor(QSize upper);

    QTabWidget* getUpperTabs() const { return upperTabs; }
    QTabWidget* getLowerTabs() const { return lowerTabs; }
    QPushButton* getUpperAdd() const { return upperAdd; }
    QPushButton* getLowerAdd() const { return lowerAdd; }
    QPushButton* getCloseButton() const { return closeButton; }
    QPushButton* getDefaultButton() const { return defaultButton; }

signals:
    void quit();
    void channelDGroupChange(const ChannelInfo& channel);
    void channelNameChange(const ChannelInfo& channel);
    void signalNameChange(QString sigNames);

public slots:
    // The next snapshot sequence number of a data group, in and out; unchanged
    // for a group without a page.
    void updateAutoNumber(int dGroupNo, int* number);
    // Choices and tab captions from the signal names and data groups; tabs of
    // groups whose condition does not hold are taken out, the pages kept.
    void updateNames();
    void addChannelRequestTop();
    void addChannelRequestBot();
    void addChannelRequest(bool top);

private:
    QTabWidget* tabsOf(int dGroup) const;
    void updateTabVisibility();
    // Both Add buttons are enabled exactly while a channel is free.
    void updateAddButtons();

    QTabWidget* upperTabs;
    QTabWidget* lowerTabs;
    QPushButton* upperAdd;
    QPushButton* lowerAdd;
    QPushButton* closeButton;
    QPushButton* defaultButton;
    const QMap<int, DataGroup>& dataGroups;  // not owned
    const VString* signalNames;              // not owned
    QPointer<ChannelSupervisor> supervisor;  // not owned
    ChannelPage* neutralPage = nullptr;
    QMap<int, ChannelPage*> pages;  // children of their tab widget
};

class ChannelPage : public QWidget {
    Q_OBJECT
public:
    // group must outlive the page; the page shows the supervisor's records of it.
    ChannelPage(const DataGroup& group, QWidget* parent);

    const DataGroup& getDataGroup() const { return *dataGroup; }
    QList<ChannelInfo*> getChannelList() const;
    // Counts the program-wide channel-name counter up; its new value.
    int getChannelCounter() const;
    int getFileNumber() const;
    QLineEdit* getFileNoDisplay() const { return fileNoDisplay; }
    QPushButton* getResetButton() const { return resetButton; }
    QGridLayout* getGrid() const { return grid; }
    // The records shown, top row first.
    const QList<ChannelInfo*>& getRows() const { return rows; }

    static int neutralDGroupId() { return _neutralDGroupId; }
    static int channelCounter() { return _channelCounter; }

public slots:
    // A record of the page's group gets a row; false for one of another group.
    bool addChannel(ChannelInfo* channel);
    // Takes the record's row out, the rows below move up; false when it has none.
    bool removeChannel(ChannelInfo* channel);
    // A used number at least the file number makes the file number used + 1;
    // the file number.
    int updateAutoNumber(int usedNo);
    void setAutoNumber(int value);
    static void setNeutralDGroupId(int id);
    // Asks the server to put the channel into the neutral group.
    static void removeChannelRequest(ChannelInfo* channel);
    void resetFileNumber();
    void updateFileNoDisplay();

private:
    static const ChannelInfo* anyRecord();
    bool shown(const WidgetInfo& column) const;
    // Puts the widgets of rows from..end at their grid rows.
    void layRows(int from);
    int indexOf(const ChannelInfo* channel) const;

    const DataGroup* dataGroup;  // not owned
    QGridLayout* grid;
    Savable* fileNo;
    QLineEdit* fileNoDisplay;
    QPushButton* resetButton;
    QList<ChannelInfo*> rows;
    QList<QMetaObject::Connection> removeConnections;  // beside rows
    int stretchedRows = 0;                             // grid rows given a stretch so far

    static int _neutralDGroupId;
    static int _channelCounter;
};
