#pragma once
// A Channel stands for one data channel of the server. It keeps the current
// frame and all metadata in a FrameBuffer, passes every data block and
// metadata item to the first plug-in of each page that shows it, replays
// metadata and the last frame to plug-ins that join or ask, fires the
// snapshot trigger when the channel frame is complete, follows the channel's
// data group and stops itself when memory runs out. It is the snapshot
// provider of the channel. GUI thread only.

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <vector>

#include "display/framework/gplugin.h"
#include "display/framework/snapshotprovider.h"
#include "display/plotdeck_export.h"
#include "util/datagroup.h"

class FrameBuffer;
class GPlugin;
class SnapshotMgr;
class ViewPage;

// The copy of a channel's frame that a save works on: geometry, metadata,
// fill state and samples at the time of the request, without the channel's
// data log (which stays open in the channel).
class PLOTDECK_EXPORT ChannelSnBuffer : public SnapshotBuffer {
public:
    ChannelSnBuffer();
    ~ChannelSnBuffer() override;
    std::unique_ptr<FrameBuffer> frame;
};

class PLOTDECK_EXPORT Channel : public QObject, public SnapshotProvider {
    Q_OBJECT

public:
    // Replays are cut into blocks of at most this many words.
    static constexpr int REPLAY_BLOCK = 1019;

    // groups is kept by reference and must outlive the channel.
    Channel(int number, QObject* parent, const QMap<int, DataGroup>& groups);
    ~Channel() override;

    // The preferences of every channel; the view manager sets them.
    static const GPlugin::PrefData* _prefs;

    void setDataGroup(int group);
    bool getEnabled() const;
    int getDataGroup() const { return dataGroup; }
    int getNumber() const { return number; }
    bool isStopped() const { return stopped; }
    SnapshotMgr* getSnapshotMgr() const { return snapshotMgr; }
    FrameBuffer* getFrameBuffer() const { return frameBuffer.get(); }
    // The value of the manager's "SnapshotName".
    QString getSnapshotName() const;

    // The view manager's entries. The pointers are valid only during the call.
    void sendData(const int* data, int count, int index);
    void sendDataOdd(const int* data, int bytes, int index);
    void sendMetadata(int key, int value);
    void sendSingleMetadata(GPlugin* plugin, int key, int value);
    void replayMetaData(GPlugin* plugin);

    void addPage(ViewPage* page);
    bool removePage(ViewPage* page);
    void removeAllPages();
    const QList<ViewPage*>& getPages() const { return pages; }

    // SnapshotProvider. The type bits 0x02 (a line as CSV, a frame as two
    // ASCII files) and 0x04 (a frame as two BCRF files) are written; files
    // are only ever created new, never overwritten. May throw OomError.
    SnapshotBuffer* snapshotData(int types) override;
    // Any thread when buffer is a ChannelSnBuffer; the GUI thread otherwise.
    bool saveSnapshot(QString base, int types, const SnapshotBuffer* buffer,
                      QString* message) override;
    void provokeFullTrigger() override;
    bool startLogging(QString base, QString* message) override;
    void postMessage(QString text, int displayTime, int severity) override;
    void onSnapshotChange() override;

    // Written by the view manager from acknowledgements.
    int signalSource = 0;  // ChanADC
    int pointCount = 0;    // ChanPoints
    int averageCount = 0;  // ChanAverage

signals:
    void statusChanged(QString text, int displayTime = -1, int severity = 0);

public slots:
    // Queues a replay of metadata and the last frame for plugin; several
    // requests before the event loop runs are served by one replay.
    void replayFrame(GPlugin* plugin);

private slots:
    void replayFrameInt(GPlugin* plugin = nullptr);

private:
    void fireFrameTrigger();
    // Stores count words of whole points at the word index in the frame and
    // hands them on.
    void storeAndPass(const int* words, int count, int index);
    // Hands count words at the word index to the plug-in of every page.
    void passData(const int* words, int count, int index);
    void stop();
    template <typename F>
    void forEachHead(F f);

    const QMap<int, DataGroup>* groups;
    int number;
    QList<ViewPage*> pages;
    std::unique_ptr<FrameBuffer> frameBuffer;
    QList<QPointer<GPlugin>> replayQueue;  // a plug-in may go before its replay runs
    SnapshotMgr* snapshotMgr;
    int dataGroup = -1;
    // Words of a point of the announced encoding: one per channel bit of
    // Int32xn, else 1. Plug-ins count such blocks in points, the server in words.
    int pointWords = 1;
    // The words of a point that the last server block did not finish, and the
    // word index of the first of them; joined is the scratch for the block
    // that finishes it.
    std::vector<int> carry;
    long long carryIndex = 0;
    std::vector<int> joined;
    int sinceTrigger = 0;
    bool stopped = false;
    bool replayScheduled = false;
};
