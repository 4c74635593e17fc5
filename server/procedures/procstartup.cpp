#include "server/procedures/procstartup.h"

#include <algorithm>

#include "base/algo.h"
#include "base/telegram.h"
#include "base/trace.h"
#include "server/engine/datamodel.h"
#include "server/procedures/procchannel.h"
#include "server/procedures/procrange.h"
#include "server/procedures/procreg.h"

namespace {

constexpr int MSG_OUTPUTS_INACTIVE = 2;
constexpr int MSG_SCAN_RANGE = 258;
constexpr int MSG_Z_OUT_OF_LIMITS = 1793;

}  // namespace

void ProcCsStartup::processCsTelegram(const UcTelegram* telegram, int) {
    if (telegram->OpCode != UC_SET || ucDataWords(telegram) < 1) {
        return refuse(telegram, "unexpected telegram");
    }
    const int a = telegram->Addr;
    const int index = telegram->Index;
    if ((a & ~4) == 321) return changeOutputStatus(telegram);

    int v = telegram->Data[0];
    if (v != 0 && (val(320) == 0 || val(321) == 0)) {
        postMessage(MSG_OUTPUTS_INACTIVE, -1);
        v = 0;
    }
    MetaDataSet metadata;
    if (a == 256) {
        const int mode = val(257);
        if (v == 1 && (mode & 6) == 0 && checkScanRange() != 0) postMessage(MSG_SCAN_RANGE, -1);
        // A start without new metadata keeps the frame the clients already have.
        if (v != 2 && (mode & 1) == 0) {
            _scannerMd.setMask(findChannelsByTrgType(1, -1));
            metadata = _scannerMd;
            metadata.addDate(MetaKey::RestartFrame, v != 0 ? 1 : 0);
        }
    }
    if (a == 96) {
        if (v == 1 && !checkZInRegulatorLimits()) {
            postMessage(MSG_Z_OUT_OF_LIMITS, -1);
            sendForced(96, index, CsSide);
            finish();
            return;
        }
        storeAndSend(144, 0, 0, BothSides);
    }
    store(a, v, index, BothSides);
    sendForced(a, index, BothSides, metadata);
    finish();
}

void ProcCsStartup::changeOutputStatus(const UcTelegram* telegram) {
    const int a = telegram->Addr;
    const int second = val(325);
    int d = 0;
    if (a == 321) {
        if (val(88) > 0) {
            storeAndSend(88, pm2V_Z(0), 0, BothSides);
            storeAndSend(4270, 0, 0, BothSides);
            storeAndSend(4281, 0, 0, BothSides);
        }
        limitZSpecStartEnd(telegram);
        d = telegram->Data[0];
        if (d != 0 && second == 0) {
            // The controller learns of it once the second switch is set.
            storeAndSend(321, d, 0, CsSide);
        } else {
            store(321, d, 0, BothSides);
            sendForced(321, 0, BothSides);
        }
        for (int i = 0; i < 4; ++i) {
            int uv = algoNearest(val(128, i) / 3276.7 * 1e6);
            uv = std::min(uv, val(4342, i));
            uv = std::max(uv, val(4343, i));
            store(128, algoNearest(uv * 3276.7 / 1e6), i, BothSides);
            sendForced(128, i, BothSides);
        }
    } else if (a == 320) {
        d = telegram->Data[0];
        storeAndSend(320, d, 0, CsSide);
    } else {
        d = val(321);
        const int e = telegram->Data[0];
        storeAndSend(a, e, telegram->Index, BothSides);
        GenericDate* outputs = _csImage ? _csImage->getElement(321) : nullptr;
        if (e != 0 && outputs && outputs->getValid(0)) sendForced(321, 0, BothSides);
    }
    if (d == 0 && val(325) != 0) {
        sendAt(96, 0);
        sendAt(144, 0);
        sendAt(454, 0, 0);
        sendAt(454, 0, 1);
        sendAt(459, 1, 0);
        sendAt(459, 1, 1);
        sendAt(231, 0);
        sendAt(235, 0);
        sendAt(4269, 0);
        sendAt(253, mHz2Da(0));
    }
    finish();
}

void ProcCsStartup::processUcTelegram(const UcTelegram* telegram) {
    if (telegram->Addr == 320 && ucDataWords(telegram) >= 1) {
        changeOutputStatus(telegram);
    } else {
        traceTelError(false, "Unexpected UC Telegram", telegram);
    }
    finish();
}

int ProcCsStartup::checkScanRange() {
    const int lines = val(29);
    const Point p1{static_cast<double>(val(18)), static_cast<double>(val(19))};
    const Point p2{static_cast<double>(val(22)), static_cast<double>(val(23))};
    const double ox = (lines - 1) * static_cast<double>(val(80)) / 1024;
    const double oy = (lines - 1) * static_cast<double>(val(81)) / 1024;
    int flags = isPointInPiezoRange(_csImage, p1, true);
    flags |= isPointInPiezoRange(_csImage, p2, true);
    flags |= isPointInPiezoRange(_csImage, Point{p1.x + ox, p1.y + oy}, true);
    flags |= isPointInPiezoRange(_csImage, Point{p2.x + ox, p2.y + oy}, true);
    return flags;
}

// ---------------------------------------------------------------------------
// Makers

Procedure* mpCsScSt(int procNo, int seqIndex) {
    return seqIndex == 0 ? new ProcCsStartup(procNo) : nullptr;
}

// The regulator sees the telegram first, so its registers follow the new state.
Procedure* mpCsStartupZ(int procNo, int seqIndex) {
    if (seqIndex == 0) return new ProcCsReg(procNo);
    if (seqIndex == 1) return new ProcCsStartup(procNo);
    return nullptr;
}

Procedure* mpUcStartup(int procNo, int seqIndex) {
    if (seqIndex == 0) return new ProcCsStartup(procNo);
    if (seqIndex == 1) return new ProcCsRegM(procNo);
    return nullptr;
}
