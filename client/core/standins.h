#pragma once
// Small versions of the data-channel dialog, the snapshot presets, the firmware
// status widget and the warnings window, with the interfaces the main window
// uses, so that the window is whole before the channel, maintenance and message
// classes of the client exist. Each does the least its role asks: the firmware widget reports
// nothing outdated, the channel widget shows the product's data groups, the preset list is empty.
// GUI thread only.

#include <QDialog>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "client/controls/control.h"
#include "util/datagroup.h"

class DocNode;
class QLabel;
class VString;

class ChannelSupervisor : public QObject {
    Q_OBJECT
public:
    // The supervisor of channels hardware data channels; a child of parent.
    static ChannelSupervisor* initialize(int channels, const QMap<int, DataGroup>& groups,
                                         VString* signalNames, QObject* parent);
    int channelCount() const { return channels; }

private:
    explicit ChannelSupervisor(QObject* parent) : QObject(parent) {}
    int channels = 0;
};

class ChannelWidget : public QWidget {
    Q_OBJECT
public:
    ChannelWidget(int channels, const QMap<int, DataGroup>& groups, VString* signalNames,
                  ChannelSupervisor* supervisor, QWidget* parent);

    // Connected like a control: the send slot, then the acknowledgement,
    // connection and value request signals (empty texts are left out).
    void makeConnections(QObject* client, bool connectedNow, const QString& sendSlot,
                         const QString& ackSignal, const QString& connectedSignal,
                         const QString& requestSignal);
    void updateNames();
    void highlightTabByDGroup(int group);
    void highlightTabByChannel(int channel);

signals:
    void quit();

private:
    const QMap<int, DataGroup>& groups;
    QLabel* text;
    int channels;
};

class PresetWidget : public QWidget {
    Q_OBJECT
public:
    PresetWidget(QWidget* parent, ChannelWidget* channels, const QMap<int, DataGroup>& groups);

    QStringList getPresetNames() const { return QStringList(); }
    // An index outside the list: empty, and permanent.
    bool getPresetEmpty(int) const { return true; }
    bool isPresetPermanent(int) const { return true; }
    void requestSnapshot(int, bool) {}
    void requestSnapshotPerm(int, bool) {}

signals:
    void channelDialogRequestByDGroup(int group);
    void presetListChanged();
    void quit();
};

class MiniFlasher : public Control {
    Q_OBJECT
public:
    explicit MiniFlasher(QWidget* parent);

    // Nothing was found outdated.
    bool checkUpToDate() const { return true; }
    // The error text, empty on success; this version reads no firmware.
    QString readFirmwareFiles(const DocNode* root, const QString& folder);

signals:
    void versionComplete();
    void closeRequest();
};
