#pragma once
// A ViewManager is the displays' own connection to the application server: a
// second TCP link beside the client's control link that subscribes to every
// data channel, hands data, metadata and channel acknowledgements to one
// Channel per data channel, attaches the view pages to their channels and
// turns the selections of the displays into SET telegrams. Every 200 ms it
// reports whether data arrived and whether the link had to hold data back.
// GUI thread only; the link's reader thread is the data client's own.

#include <QList>
#include <QMap>
#include <QObject>
#include <QRect>
#include <QString>
#include <QVector>
#include <memory>
#include <vector>

#include "display/framework/gplugin.h"
#include "display/plotdeck_export.h"
#include "util/datagroup.h"

class Channel;
class IQTcp;
class QTimer;
class ViewPage;

class PLOTDECK_EXPORT ViewManager : public QObject {
    Q_OBJECT

public:
    static constexpr int RECEIVE_BUFFER = 0x4000000;  // 64 MiB for bursts while the GUI draws
    static constexpr int STATUS_PERIOD_MS = 200;

    // With prefs not null they become the preferences of every plug-in and channel.
    ViewManager(const GPlugin::PrefData* prefs, bool lossless, QObject* parent = nullptr);
    // Stops first; the channels go with the manager as their Qt parent.
    ~ViewManager() override;

    // The data client connects, reconnects and backs off by itself.
    void connectToServer(QString host, unsigned short port);
    void setLosslessConnection(bool lossless);
    bool getOverload() const { return overloadState; }
    // Grows the channel list to total (it never shrinks); the last soft of
    // them are soft channels. groups is kept by reference by the channels and
    // must outlive them.
    void setChannelCount(int total, int soft, const QMap<int, DataGroup>& groups);
    void addPage(ViewPage* page);
    void removePage(ViewPage* page);
    // One telegram with client number 0: with a value 24 bytes, without 20.
    // False when the data client did not take it (not connected).
    bool sendTelegram(int opcode, int address, int index, const int* value);
    // Handles one record from outside as an acknowledgement on the data link.
    // REQUIRES: tel points at a whole record (length word and payload).
    void receiveAckTel(void* tel);

    int getChannelCount() const { return channelCount; }
    int getSoftChannelCount() const { return softChannelCount; }
    Channel* getChannel(int number) const;
    const QVector<Channel*>& getChannels() const { return channels; }
    const QList<ViewPage*>& getPages() const { return pages; }
    IQTcp* getDataClient() const { return dataClient.get(); }
    QTimer* getStatusTimer() const { return statusTimer; }

public slots:
    // Unsubscribes, detaches every page and ends the link; returns once the
    // reader has ended, or after about 1 s.
    void stop();
    // Records back to back, each with its length word; valid only during the call.
    void receive(char* buffer, int length);
    void networkError();
    void connected(bool up);
    void updateStatus();
    void dataTimeout();
    void selectPoint(::Int32 point, ::Int32 targetAddr, ::Int32 targetIdx);
    void selectRange(QRect range, GPlugin::DataTrigger origin);
    void selectAngle(::Int32 angle);
    void selectPath(PathList path, GPlugin::DataTrigger origin);
    void selectGrid(PathList rect, ::Int32 pointsX, ::Int32 pointsY, GPlugin::DataTrigger origin);
    // Sends the record at tel unchanged; refused when its length word is
    // below a header or beyond one telegram.
    void sendGenericTel(void* tel);

signals:
    void receiving(bool on);
    void overload(bool on);
    void statusChanged(QString text, int displayTime, int severity = 0);

private:
    void subscribe();
    void handleAck(int address, int index, int value);
    void refreshChannelLists();
    bool sendSet(int address, int index, long long value);

    std::unique_ptr<IQTcp> dataClient;
    QTimer* statusTimer;
    QVector<Channel*> channels;  // index = channel number; Qt children
    QList<ViewPage*> pages;      // borrowed
    std::vector<int> aligned;    // a record's words when they sit off a word boundary
    bool overloadState = false;
    bool activity = false;
    bool receivingState = false;
    bool lossless;
    int channelCount = 0;
    int softChannelCount = 0;
};
