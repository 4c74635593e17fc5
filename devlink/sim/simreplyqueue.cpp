#include "devlink/sim/simreplyqueue.h"

#include <cstdlib>
#include <cstring>

#include "base/telegram.h"

UcTelegram* simAllocTelegram(int32_t opCode, int32_t address, int32_t index, int32_t cno,
                             int dataBytes) {
    if (dataBytes < 0) dataBytes = 0;
    size_t bytes =
        static_cast<size_t>(UC_HEADER_BYTES) + ((static_cast<size_t>(dataBytes) + 3) & ~size_t(3));
    auto* t = static_cast<UcTelegram*>(calloc(1, bytes));
    if (!t) return nullptr;
    csMakeHeader(t, opCode, UC_MIN_LEN + dataBytes, address, index, cno);
    return t;
}

UsbIf::UsbIf() = default;

UsbIf::~UsbIf() {
    IMutexLocker lock(_lock);
    _closing = true;
    _pushed.wakeAll();
    while (_takers > 0) _left.wait(&_lock, -1);
    for (UcTelegram* t : _fifo) free(t);
    _fifo.clear();
}

void UsbIf::send(UcTelegram* telegram) {
    if (!telegram) return;
    bool waiting;
    {
        IMutexLocker lock(_lock);
        _fifo.push_back(telegram);
        waiting = _takers > 0;
    }
    // Woken after the unlock, so the taker does not wake only to block on the lock
    // still held here. A taker that comes later sees the telegram before it waits.
    if (waiting) _pushed.wakeOne();
}

void UsbIf::send(int32_t address, int32_t index, int32_t value) {
    send(address, index, &value, 4, 0);
}

void UsbIf::send(int32_t address, int32_t index, const int32_t* data, int byteLength,
                 unsigned tag) {
    UcTelegram* t =
        simAllocTelegram(UC_TELL, address, index, static_cast<int32_t>(tag << 16), byteLength);
    if (!t) return;
    if (data && byteLength > 0) memcpy(t->Data, data, static_cast<size_t>(byteLength));
    send(t);
}

UcTelegram* UsbIf::recv(int waitMs) {
    IMutexLocker lock(_lock);
    if (_fifo.empty() && !_closing) {
        // The condition carries no predicate: wait again after an early wake-up
        // until the deadline has passed.
        double end = IThread::monotonicMs() + waitMs;
        ++_takers;
        while (_fifo.empty() && !_closing) {
            int left = static_cast<int>(end - IThread::monotonicMs());
            if (left <= 0) break;
            _pushed.wait(&_lock, left);
        }
        if (--_takers == 0 && _closing) _left.wakeAll();
    }
    if (_fifo.empty()) return nullptr;
    UcTelegram* t = _fifo.front();
    _fifo.pop_front();
    return t;
}

void UsbIf::clear() {
    IMutexLocker lock(_lock);
    for (UcTelegram* t : _fifo) free(t);
    _fifo.clear();
}

int UsbIf::size() {
    IMutexLocker lock(_lock);
    return static_cast<int>(_fifo.size());
}
