#pragma once
// Helpers shared by the USB transport tests: telegrams as the tests send them, and
// receiving through the QZC interface while passing over the time-outs of an idle link.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "devlink/qzc.h"
#include "devlink/tests/testutil.h"

// A telegram of dataWords data words counting up from fill; pairing is its last header word.
inline std::string usbTelegram(int32_t opCode, int32_t addr, int dataWords, int32_t fill,
                               int32_t pairing) {
    std::string t(static_cast<size_t>(20 + 4 * dataWords), '\0');
    int32_t words[5] = {16 + 4 * dataWords, opCode, addr, 0, pairing};
    memcpy(&t[0], words, sizeof words);
    for (int i = 0; i < dataWords; ++i) memcpy(&t[20 + 4 * i], &fill, 4), fill += 1;
    return t;
}

// One QZC_recv of connector index: the telegram, or empty when *rc is not 0 or the
// length word is implausible.
inline std::string receiveTelegram(unsigned index, int* rc) {
    std::vector<char> buffer(QZC_TRANSFER_SIZE, 0);
    *rc = QZC_recv(index, buffer.data());
    int32_t len;
    memcpy(&len, buffer.data(), 4);
    if (*rc != 0 || len < 0 || len > QZC_TRANSFER_SIZE - 4) return std::string();
    return std::string(buffer.data(), static_cast<size_t>(len) + 4);
}

// Waits up to ms for the next telegram of connector index, passing over time-outs.
inline std::string nextTelegram(unsigned index, int* rc, int ms) {
    std::string t;
    waitUntil(
        [&] {
            t = receiveTelegram(index, rc);
            return *rc != QZC_TIMEOUT;
        },
        ms);
    return t;
}
