#include "server/engine/dispatcher.h"

#include <algorithm>

#include "base/telegram.h"
#include "base/trace.h"
#include "server/engine/procedure.h"
#include "server/runtime/telsink.h"

namespace {

// The send time-out value that means "each client's own".
constexpr int CLIENT_DEFAULT_TIMEOUT = -2;

}  // namespace

DtDispatcher::DtDispatcher(MetaDataMgr* manager, DataModel* csImage)
    : _manager(manager), _csImage(csImage) {
    // Data connections still receive the ACKs of the channel configuration.
    telSink()->includeToBroadcast(UcAddr::BROADCAST_FIRST, UcAddr::BROADCAST_LAST, true);
}

DtDispatcher::~DtDispatcher() = default;

bool DtDispatcher::processCsTelegram(const UcTelegram* telegram, int client) {
    if (telegram->OpCode != UC_CHRQ) return false;
    // The argument is the first data word; without one there is nothing to read.
    if (traceTelError(ucDataWords(telegram) >= 1, "No argument in CHRQ", telegram)) {
        Procedure::postMessage(_csImage, MSG_IGNORED_COMMAND, -1);
        return true;
    }
    const int arg = telegram->Data[0];
    if (arg >= CHANNELS) return true;
    switch (telegram->Addr) {
        case UcAddr::CHRQ_SUBSCRIBE:
            telSink()->excludeFromBroadcast(client, true);
            addReceiver(arg, client);
            break;
        case UcAddr::CHRQ_UNSUBSCRIBE:
            removeReceiver(arg, client);
            telSink()->excludeFromBroadcast(client, false);
            break;
        case UcAddr::CHRQ_RESEND_META:
            sendMetadata(arg, client);
            break;
        case UcAddr::CHRQ_SUBSCRIBE_BROADCAST:
            addReceiver(arg, client);
            break;
        case UcAddr::CHRQ_TIMEOUT:
            // Lossless: wait until the client takes the telegram; lossy: the default.
            telSink()->setDfltTimeout(client, arg != 0 ? -1 : -2);
            break;
        default:
            break;
    }
    return true;
}

bool DtDispatcher::processDtTelegram(const UcTelegram* telegram) {
    const int channel = telegram->Addr - UcAddr::DATA_FIRST;
    if (channel < 0 || channel >= CHANNELS) return false;
    IMutexLocker lock(_lock);
    tellChanges(channel, static_cast<unsigned short>(ucTag(telegram->CNo) & 0xFFFF));
    const std::vector<int>& list = _subscribers[channel];
    if (!list.empty()) {
        // Forwarded from the received buffer as it is, tag included.
        telSink()->sendTelegram(list.data(), static_cast<int>(list.size()), telegram,
                                CLIENT_DEFAULT_TIMEOUT);
    }
    return true;
}

void DtDispatcher::retreiveTag(int channel, unsigned short tag) {
    if (channel < 0 || channel >= CHANNELS) return;
    IMutexLocker lock(_lock);
    tellChanges(channel, tag);
}

void DtDispatcher::tellChanges(int channel, unsigned short tag) {
    if (!_manager) return;
    MetaDataSet fresh(255);
    if (!_manager->retreiveTag(channel, tag, &fresh)) return;
    MetaDataSet changes = fresh;
    changes.subtract(_sent[channel]);
    const std::vector<int>& list = _subscribers[channel];
    for (const auto& kv : changes.items()) {
        if (kv.first != MetaKey::RestartFrame) _sent[channel].addDate(kv.first, kv.second);
        if (!list.empty()) {
            telSink()->sendTell(list.data(), static_cast<int>(list.size()), kv.first, channel, 0,
                                kv.second);
        }
    }
}

void DtDispatcher::addOne(int channel, int client) {
    std::vector<int>& list = _subscribers[channel];
    if (std::find(list.begin(), list.end(), client) == list.end()) list.push_back(client);
}

void DtDispatcher::removeOne(int channel, int client) {
    std::vector<int>& list = _subscribers[channel];
    auto it = std::find(list.begin(), list.end(), client);
    if (it != list.end()) list.erase(it);
}

void DtDispatcher::addReceiver(int channel, int client) {
    if (channel >= CHANNELS) return;
    IMutexLocker lock(_lock);
    if (channel >= 0) return addOne(channel, client);
    for (int ch = 0; ch < CHANNELS; ++ch) addOne(ch, client);
}

void DtDispatcher::removeReceiver(int channel, int client) {
    if (channel >= CHANNELS) return;
    IMutexLocker lock(_lock);
    if (channel >= 0) return removeOne(channel, client);
    for (int ch = 0; ch < CHANNELS; ++ch) removeOne(ch, client);
}

void DtDispatcher::sendMetadata(int channel, int client) {
    if (channel >= CHANNELS) return;
    IMutexLocker lock(_lock);
    const int first = channel < 0 ? 0 : channel;
    const int last = channel < 0 ? CHANNELS - 1 : channel;
    for (int ch = first; ch <= last; ++ch) {
        for (const auto& kv : _sent[ch].items()) {
            telSink()->sendTell(&client, 1, kv.first, ch, 0, kv.second);
        }
    }
}

void DtDispatcher::sendSingleMetadata(int channel, int key, int value) {
    if (channel < 0 || channel >= CHANNELS) return;
    IMutexLocker lock(_lock);
    if (key != MetaKey::RestartFrame) _sent[channel].addDate(key, value);
    const std::vector<int>& list = _subscribers[channel];
    if (!list.empty()) {
        telSink()->sendTell(list.data(), static_cast<int>(list.size()), key, channel, 0, value);
    }
}

void DtDispatcher::disconnect(int client) {
    IMutexLocker lock(_lock);
    for (int ch = 0; ch < CHANNELS; ++ch) removeOne(ch, client);
}

std::vector<int> DtDispatcher::receivers(int channel) const {
    if (channel < 0 || channel >= CHANNELS) return {};
    IMutexLocker lock(_lock);
    return _subscribers[channel];
}

MetaDataSet DtDispatcher::sentMetadata(int channel) const {
    if (channel < 0 || channel >= CHANNELS) return MetaDataSet(255);
    IMutexLocker lock(_lock);
    return _sent[channel];
}
