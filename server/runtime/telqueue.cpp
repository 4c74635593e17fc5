#include "server/runtime/telqueue.h"

#include <cstdlib>
#include <cstring>

#include "base/trace.h"
#include "server/runtime/controller.h"

void UcTelegramFree::operator()(UcTelegram* t) const {
    std::free(t);
}

UcTelegramPtr ucNewTelegram(size_t totalBytes) {
    size_t size = totalBytes + 1;
    if (size < sizeof(UcTelegram)) size = sizeof(UcTelegram);
    return UcTelegramPtr(static_cast<UcTelegram*>(std::calloc(1, size)));
}

UcTelegramPtr ucCopyTelegram(const UcTelegram* telegram) {
    size_t total = static_cast<size_t>(telegram->Len) + 4;
    UcTelegramPtr copy = ucNewTelegram(total);
    if (copy) std::memcpy(copy.get(), telegram, total);
    return copy;
}

// ---- UcQueue ----

UcQueue::UcQueue() = default;
UcQueue::~UcQueue() = default;

void UcQueue::setController(Controller* controller) {
    if (!controller) {
        _send = nullptr;
        return;
    }
    _send = [controller](const UcTelegram* t) { return controller->send(t); };
}

void UcQueue::setSendFunction(std::function<bool(const UcTelegram*)> send) {
    _send = std::move(send);
}

void UcQueue::addTelegram(UcTelegramPtr telegram) {
    if (!telegram) return;
    {
        std::lock_guard<std::mutex> g(_lock);
        _list.push_back(std::move(telegram));
    }
    // Woken after the unlock, so that the send thread does not wake only to block
    // on the lock still held here.
    _work.notify_all();
}

bool UcQueue::sendOne(const UcTelegram* telegram) {
    std::lock_guard<std::mutex> g(_sendLock);
    if (traceError(static_cast<bool>(_send), "UC queue has no controller to send to")) return false;
    return _send(telegram);
}

void UcQueue::run() {
    for (;;) {
        const UcTelegram* current;
        {
            std::unique_lock<std::mutex> g(_lock);
            _work.wait(g, [this] { return _stop || (!_list.empty() && _awaited == 0); });
            if (_stop) return;
            _awaited = ucPairing(_list.front()->CNo);
            _inFlight = std::move(_list.front());
            _list.pop_front();
            _inFlightMs = 0;
            _sending = true;
            // Only this thread replaces _inFlight, so it outlives the send below.
            current = _inFlight.get();
        }
        sendOne(current);
        bool empty;
        {
            std::lock_guard<std::mutex> g(_lock);
            _sending = false;
            empty = _list.empty();
        }
        if (empty) _empty.notify_all();
    }
}

void UcQueue::receiveAnswerTelegram(const UcTelegram* telegram) {
    if (telegram->OpCode != UC_ACK) return;
    int32_t pairing = ucPairing(telegram->CNo);
    if (pairing == 0) return;
    bool more;
    {
        std::lock_guard<std::mutex> g(_lock);
        if (pairing != _awaited) {
            traceError(false, "UC_ACK with unexpected CNumber %d, expected %d", pairing, _awaited);
            return;
        }
        _awaited = 0;
        more = !_list.empty();
    }
    // With nothing queued the send thread has nothing to do yet; the next
    // addTelegram wakes it. This spares the answer's path a needless wake-up.
    if (more) _work.notify_all();
}

void UcQueue::timerTick(int ms) {
    std::lock_guard<std::mutex> g(_lock);
    if (!_inFlight) return;
    // Time counts from the end of the send: a slow link must not make this round
    // wait for the send thread while it holds the lock, nor send the telegram twice.
    if (_sending) return;
    // Nothing to time once the answer is in; the next send starts afresh. Counting on
    // would overflow after some weeks of a quiet link.
    if (_awaited == 0) return;
    // The first round after a send only starts the count: the send may have gone
    // out at the very end of the previous round.
    if (_inFlightMs == 0) {
        _inFlightMs = 1;
    } else {
        _inFlightMs += ms;
    }
    const UcTelegram* t = _inFlight.get();
    // Long telegrams and the slow address take the controller a long time to act on.
    const int limit = (t->Len > 40 || t->Addr == UcAddr::LONG_WAIT) ? LONG_RESEND_MS : RESEND_MS;
    if (_inFlightMs <= limit) return;
    traceError(false, "ACK timeout, resending telegram: Addr=%02x, CNo=%d-%d, t=%d", t->Addr,
               ucTag(t->CNo), ucPairing(t->CNo), _inFlightMs);
    // Held under _lock so that the send thread cannot free the telegram meanwhile.
    sendOne(t);
    _inFlightMs = 0;
}

void UcQueue::waitForEmpty() {
    std::unique_lock<std::mutex> g(_lock);
    _empty.wait(g, [this] { return _stop || (_list.empty() && !_sending); });
}

void UcQueue::stop() {
    std::lock_guard<std::mutex> g(_lock);
    _stop = true;
    _work.notify_all();
    _empty.notify_all();
}

int UcQueue::awaitedPairing() {
    std::lock_guard<std::mutex> g(_lock);
    return _awaited;
}

size_t UcQueue::waiting() {
    std::lock_guard<std::mutex> g(_lock);
    return _list.size();
}

// ---- CsQueue ----

CsQueue::CsQueue(UcQueue* ucQueue) : _ucQueue(ucQueue) {}
CsQueue::~CsQueue() = default;

void CsQueue::addTelegram(const UcTelegram* telegram, int socket) {
    UcTelegramPtr copy = ucCopyTelegram(telegram);
    if (traceError(static_cast<bool>(copy), "CS queue: no memory for a telegram of %d bytes",
                   telegram->Len + 4))
        return;
    {
        std::lock_guard<std::mutex> g(_lock);
        _list.emplace_back(std::move(copy), socket);
    }
    // Woken after the unlock, so that the receiver does not block on the lock at once.
    _added.notify_all();
}

UcTelegramPtr CsQueue::removeTelegram(int* socket) {
    std::unique_lock<std::mutex> g(_lock);
    _added.wait(g, [this] { return !_list.empty() || _released; });
    if (_list.empty()) {
        _released = false;
        return nullptr;
    }
    // Waiting only after the telegram is here also covers controller telegrams
    // queued while this thread was idle. This thread is the only consumer, so the
    // front entry stays put meanwhile.
    if (_ucQueue) {
        g.unlock();
        _ucQueue->waitForEmpty();
        g.lock();
    }
    UcTelegramPtr t = std::move(_list.front().first);
    if (socket) *socket = _list.front().second;
    _list.pop_front();
    return t;
}

void CsQueue::release() {
    std::lock_guard<std::mutex> g(_lock);
    _released = true;
    _added.notify_all();
}
