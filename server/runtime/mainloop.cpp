/*
 * Paces the server's main thread: each round does the module work or samples the soft channels,
 * sleeps for the round length, then looks for reasons to stop. A stop request does not leave the
 * loop directly: it closes the client interface, whose thread then ends, and the check at the top
 * of a later round returns. The round length found by the sampling step also drives the sleep, the
 * missing-client count and the controller queue's clock.
 */
#include "server/runtime/mainloop.h"

#include "base/telegram.h"
#include "productspec/productspec.h"
#include "server/engine/datamodel.h"
#include "server/engine/dispatcher.h"
#include "server/engine/metadata.h"
#include "server/engine/procedure.h"
#include "server/runtime/serverrun.h"
#include "server/runtime/telqueue.h"

std::atomic<int32_t> MainLoop::_sequence{0};

namespace {

// Product whose client program keeps a single connection.
constexpr int64_t SINGLE_CONNECTION_PRODUCT = 0x4000;
constexpr int SOFT_CHANNEL_LIMIT = 32;  // a metadata mask has 32 bits
constexpr int32_t SOFT_UNIT_CODE = 0x47F;
constexpr int MODULE_REMOVAL_PAUSE_MS = 50;

// A copy taken under the processing mutex, so that telegrams can be built after its release; entry
// is the index into _tags.
struct SoftSample {
    int entry;
    int channel;
    int32_t value;
};

}  // namespace

MainLoop::MainLoop(ServerRun* run) : _run(run) {}

bool MainLoop::autoQuitDue(int roundMs) {
    const int64_t code = _run->spec ? _run->spec->code : -1;
    const int expected = code == SINGLE_CONNECTION_PRODUCT ? 1 : 2;
    // The limit never exceeds the last count that was not short, so a server still waiting for its
    // second client is not short of one. With 2 expected and 1 connected so far, the limit is 1.
    const int limit = expected < _previousClients ? expected : _previousClients;
    // The mark before the count: a client counted after the mark was read cannot
    // make an empty server look as if it had lost its last client.
    const bool seen = _run->clientSeen.load();
    const int clients = _run->clientCount.load();
    _hadClients = _hadClients || seen || clients > 0;
    // Once the last client has gone, nobody is left to come back: stop at once,
    // however short its stay was. The grace is for a client missing one connection.
    if (clients == 0 && _hadClients) return _run->options && _run->options->autoQuit;
    if (clients < limit) {
        // The first short round counts as 1 ms, since the client may have left at any moment of
        // it. With 100 ms rounds the count runs 1, 101, ... 501, so the sixth short round exceeds
        // 500.
        if (_shortCountMs == 0) {
            _shortCountMs = 1;
        } else {
            _shortCountMs += roundMs;
        }
        return _shortCountMs > AUTOQUIT_MS && _run->options && _run->options->autoQuit;
    }
    _shortCountMs = 0;
    _previousClients = clients;
    return false;
}

int MainLoop::softChannels() {
    DataModel* cs = _run->csImage.get();
    std::vector<SoftSample> samples;
    bool newTags = false;
    {
        IMutexLocker lock(_run->procLock.get());
        GenericDate* channels = cs->getElement(UcAddr::SOFT_CHANNELS);
        GenericDate* addrs = cs->getElement(UcAddr::SOFT_ADDRS);
        GenericDate* indexes = cs->getElement(UcAddr::SOFT_INDEXES);
        GenericDate* period = cs->getElement(UcAddr::SOFT_PERIOD);
        if (!channels || !addrs || !indexes || !period) return _roundMs;

        const int p = period->getInt32(0);
        if (p <= 0) {
            _sequence.fetch_add(1);
            return DEFAULT_ROUND_MS;
        }
        const int entries = addrs->getArraySize();
        // Tag 0 means no metadata yet, so a new period or entry count makes every entry describe
        // itself again.
        if (p != _roundMs || static_cast<int>(_tags.size()) != entries) {
            newTags = true;
            _tags.assign(static_cast<size_t>(entries), 0);
        }
        _roundMs = p;

        for (int i = 0; i < entries; ++i) {
            if (i >= channels->getArraySize() || i >= indexes->getArraySize()) continue;
            const int c = channels->getInt32(i);
            const int a = addrs->getInt32(i);
            const int x = indexes->getInt32(i);
            GenericDate* el = cs->getElement(a);
            if (!el || x < 0 || x >= el->getArraySize()) continue;
            // Only a mask bit names the channel in its metadata.
            if (c < 0 || c >= SOFT_CHANNEL_LIMIT) continue;
            // Runs again each round until the value is valid. runAsClient locks procLock while
            // this thread already holds it, so the mutex must allow its owner to lock it again.
            if (!el->getValid(x)) {
                UcTelegram get{};
                csMakeHeader(&get, UC_GET, UC_MIN_LEN, a, x, 0);
                _run->runAsClient(&get);
            }
            samples.push_back({i, c, el->getInt32(x)});
        }
    }

    // All samples of one round carry the same number as their Index.
    const int32_t sequence = _sequence.load();
    for (const SoftSample& s : samples) {
        uint16_t& tag = _tags[static_cast<size_t>(s.entry)];
        // An entry skipped in earlier rounds still has tag 0 and gets its metadata with its first
        // sample.
        if (newTags || tag == 0) {
            MetaDataSet md(static_cast<int>(1u << s.channel));
            md.addDate(MetaKey::DataRangeX, 2);
            md.addDate(MetaKey::DataPhysX, _roundMs);
            md.addDate(MetaKey::DataUnitX, SOFT_UNIT_CODE);
            md.addDate(MetaKey::DataOffsetX, 0);
            md.addDate(MetaKey::DataOrder, 0);
            tag = _run->metaDataMgr->makeNewTag(md);
        }
        UcTelegram t{};
        ucBuild(&t, UC_ACK, UcAddr::DATA_FIRST + s.channel, sequence, ucMakeCNo(tag, 0), {s.value});
        _run->dispatcher->processDtTelegram(&t);
    }
    _sequence.fetch_add(1);
    return _roundMs;
}

void MainLoop::run() {
    for (;;) {
        if (_run->essentialThreadEnded()) return;

        if (!_run->modules.empty()) {
            std::vector<std::unique_ptr<SrvModule>> gone = _run->modules.checkAndTick(_run->spec);
            if (!gone.empty()) {
                IThread::sleep(MODULE_REMOVAL_PAUSE_MS);
                // The modules left the list earlier but are destroyed only here, after the pause.
                gone.clear();
            }
            _roundMs = MODULE_ROUND_MS;
        } else {
            _roundMs = softChannels();
        }

        IThread::sleep(static_cast<unsigned long>(_roundMs));

        if (autoQuitDue(_roundMs) && !_run->autoQuitFired.load()) {
            _run->autoQuitFired = true;
            _run->stopServing();
        }
        // The request stays set, so the stop is repeated each round until the loop ends.
        const int32_t request = _run->shutdownRequest.load();
        if (request != 0) _run->stopServing();

        _run->ucQueue->timerTick(_roundMs);
    }
}
