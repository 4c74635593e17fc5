#pragma once
// DtDispatcher: the server's data path to the clients. It serves the client side
// of the data-channel protocol (CHRQ: subscribe, unsubscribe, resend metadata, loss
// policy) and, for every telegram at a data-channel address, first tells the
// channel's subscribers which metadata changed and then forwards the telegram to
// them unchanged. One per server run.
//
// processCsTelegram and disconnect are called under the processing mutex;
// processDtTelegram on the controller and main threads without it. The dispatcher's
// own lock guards its subscriber lists and sent metadata; the metadata manager's
// lock is taken inside it, the processing mutex never.

#include <cstdint>
#include <vector>

#include "base/ithread.h"
#include "server/engine/metadata.h"

struct UcTelegram;
class DataModel;

class DtDispatcher {
public:
    static constexpr int CHANNELS = MetaDataMgr::CHANNELS;

    // csImage (may be null) receives the message a malformed request posts.
    explicit DtDispatcher(MetaDataMgr* manager, DataModel* csImage = nullptr);
    ~DtDispatcher();
    DtDispatcher(const DtDispatcher&) = delete;
    DtDispatcher& operator=(const DtDispatcher&) = delete;

    // True when consumed (every CHRQ); false for every other opcode.
    bool processCsTelegram(const UcTelegram* telegram, int client);
    // True for every telegram at a data-channel address, whatever its opcode.
    bool processDtTelegram(const UcTelegram* telegram);

    // Looks up the metadata of a tag and tells the channel's subscribers what changed.
    void retreiveTag(int channel, unsigned short tag);
    // channel < 0: all channels.
    void addReceiver(int channel, int client);
    void removeReceiver(int channel, int client);
    // Every item of the channel's sent metadata to this client alone.
    void sendMetadata(int channel, int client);
    // Records one item as sent (except the one-shot key) and tells the subscribers.
    void sendSingleMetadata(int channel, int key, int value);
    // Removes the client from every channel.
    void disconnect(int client);

    // For observers and tests.
    std::vector<int> receivers(int channel) const;
    MetaDataSet sentMetadata(int channel) const;

private:
    void addOne(int channel, int client);               // REQUIRES: _lock held
    void removeOne(int channel, int client);            // REQUIRES: _lock held
    void tellChanges(int channel, unsigned short tag);  // REQUIRES: _lock held

    MetaDataMgr* _manager;                    // not owned
    DataModel* _csImage;                      // not owned
    MetaDataSet _sent[CHANNELS];              // guarded by _lock
    std::vector<int> _subscribers[CHANNELS];  // guarded by _lock
    mutable IMutex _lock;
};
