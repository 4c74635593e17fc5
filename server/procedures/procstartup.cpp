/*
 * Switches functions and outputs on request of a client or on report of the controller.
 * processCsTelegram hands 321 and 325 to changeOutputStatus, the routine that processUcTelegram
 * also uses for the controller's report; other addresses are checked, stored in both images and
 * sent on, a scan start together with its metadata. The checks read parameters already stored, so
 * the output switches and limits must be up to date before a start arrives. The makers at the end
 * fix whether the regulator procedure runs before or after this one.
 */
#include "server/procedures/procstartup.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/algo.h"
#include "base/params.h"
#include "base/telegram.h"
#include "base/trace.h"
#include "server/engine/datamodel.h"
#include "server/engine/datascaling.h"
#include "server/engine/outputlimits.h"
#include "server/engine/setpointunits.h"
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
    // Clearing bit 2 maps 325 to 321, so one comparison catches both switches.
    if ((a & ~4) == 321) return changeOutputStatus(telegram);

    int v = telegram->Data[0];
    // The request is turned into a stop rather than dropped: 0 is stored and sent below, so the
    // client sees that its start did not take effect.
    if (v != 0 && (val(Param::OutputActive) == 0 || val(Param::OutputEnable) == 0)) {
        postMessage(MSG_OUTPUTS_INACTIVE, -1);
        v = 0;
    }
    MetaDataSet metadata;
    if (a == Param::ScanRun) {
        const int mode = val(Param::ScanState);
        // Only a warning: the scan is started even when a corner lies outside. The check is
        // skipped while bit 1 or 2 of ScanState is set.
        if (v == 1 && (mode & 6) == 0 && checkScanRange() != 0) postMessage(MSG_SCAN_RANGE, -1);
        // A start without new metadata keeps the frame the clients already have.
        if (v != 2 && (mode & 1) == 0) {
            _scannerMd.setMask(DataScaling(*this).findChannelsByTrgType(1, -1));
            metadata = _scannerMd;
            metadata.addDate(MetaKey::RestartFrame, v != 0 ? 1 : 0);
        }
    }
    if (a == Param::ZControl) {
        // The new value is not stored on refusal; the client gets the held one back and the
        // controller hears nothing.
        if (v == 1 && !OutputLimits(*this).checkZInRegulatorLimits()) {
            postMessage(MSG_Z_OUT_OF_LIMITS, -1);
            sendForced(Param::ZControl, index, CsSide);
            finish();
            return;
        }
        // Runs when the feedback is switched off as well, and ahead of the new ZControl value, so
        // an old hold does not outlast the change.
        storeAndSend(Param::ZHold, 0, 0, BothSides);
    }
    store(a, v, index, BothSides);
    sendForced(a, index, BothSides, metadata);
    finish();
}

bool ProcCsStartup::inImage(int address, int index, std::vector<int>* skipped) const {
    if (index < valueCount(address)) return true;
    if (std::find(skipped->begin(), skipped->end(), address) == skipped->end()) {
        skipped->push_back(address);
    }
    return false;
}

// Each branch leaves the resulting output state in d; a d of 0 leads to the reset of the functions
// further down.
void ProcCsStartup::changeOutputStatus(const UcTelegram* telegram) {
    const int a = telegram->Addr;
    const int second = val(Param::AsyncEn);
    int d = 0;
    std::vector<int> skipped;  // parameters the client image lacks
    if (a == Param::OutputEnable) {
        // A positive lower Z limit goes back to zero in the register and in both display values
        // together, so the three stay consistent.
        if (val(Param::ZLimitLoReg) > 0) {
            storeAndSend(Param::ZLimitLoReg, SetpointUnits(*this).pm2V_Z(0), 0, BothSides);
            storeAndSend(Param::ZLimitMin, 0, 0, BothSides);
            storeAndSend(Param::ZSpecMin, 0, 0, BothSides);
        }
        OutputLimits(*this).limitZSpecStartEnd(telegram);
        d = telegram->Data[0];
        if (d != 0 && second == 0) {
            // The controller learns of it once the second switch is set.
            storeAndSend(Param::OutputEnable, d, 0, CsSide);
        } else {
            store(Param::OutputEnable, d, 0, BothSides);
            sendForced(Param::OutputEnable, 0, BothSides);
        }
        // Converts to millionths, clamps and converts back: 32767 gives 10000000, a DacMax of
        // 2000000 cuts it, and 6553 is stored. DacMin is applied last and wins if the limits
        // cross.
        for (int i = 0; i < 4; ++i) {
            int uv = algoNearest(val(Param::DacOut, i) / 3276.7 * 1e6);
            uv = std::min(uv, val(Param::DacMax, i));
            uv = std::max(uv, val(Param::DacMin, i));
            store(Param::DacOut, algoNearest(uv * 3276.7 / 1e6), i, BothSides);
            sendForced(Param::DacOut, i, BothSides);
        }
    } else if (a == Param::OutputActive) {
        d = telegram->Data[0];
        if (inImage(Param::OutputActive, 0, &skipped)) {
            storeAndSend(Param::OutputActive, d, 0, CsSide);
        }
    } else {
        // This switch leaves OutputEnable as it is, so d comes from the stored value and not from
        // the telegram.
        d = val(Param::OutputEnable);
        const int e = telegram->Data[0];
        storeAndSend(a, e, telegram->Index, BothSides);
        GenericDate* outputs = _csImage ? _csImage->getElement(Param::OutputEnable) : nullptr;
        // Passes on an enable that the first branch kept on the client side while the second
        // switch was still 0.
        if (e != 0 && outputs && outputs->getValid(0))
            sendForced(Param::OutputEnable, 0, BothSides);
    }
    if (d == 0 && val(Param::AsyncEn) != 0) {
        struct Off {
            int32_t address;
            int value;
            int index;
        };
        const Off off[] = {
            {Param::ZControl, 0, 0},       {Param::ZHold, 0, 0},     {Param::GenRegOn, 0, 0},
            {Param::GenRegOn, 0, 1},       {Param::GenRegOff, 1, 0}, {Param::GenRegOff, 1, 1},
            {Param::LkinOutputsOff, 0, 0}, {Param::FreqLoop, 0, 0},  {Param::FreqDev, 0, 0}};
        for (const Off& o : off) {
            if (inImage(o.address, o.index, &skipped)) sendAt(o.address, o.value, o.index);
        }
        if (inImage(Param::FreqDevReg, 0, &skipped)) {
            // The register value for zero deviation comes from the conversion and is not assumed
            // to be 0.
            sendAt(Param::FreqDevReg, SetpointUnits(*this).mHz2Da(0));
        }
    }
    // A product that reports its outputs without having these functions (Nelko) gets
    // one line per report instead of an internal check failure per parameter.
    if (!skipped.empty()) {
        std::string list;
        // Each address brings its own leading space, which is why the format has none before %s.
        for (int addr : skipped) list += " " + std::to_string(addr);
        traceError(false, "Output status: no row for%s in this image, skipped", list.c_str());
    }
    finish();
}

void ProcCsStartup::processUcTelegram(const UcTelegram* telegram) {
    if (telegram->Addr == Param::OutputActive && ucDataWords(telegram) >= 1) {
        changeOutputStatus(telegram);
    } else {
        traceTelError(false, "Unexpected UC Telegram", telegram);
    }
    finish();
}

// Corners 1 and 2 lie on the first scan line; the other two follow by moving both along the line
// steps to the last line.
int ProcCsStartup::checkScanRange() {
    const int lines = val(Param::ScanLines);
    const Point p1{static_cast<double>(val(Param::ScanCorner1X)),
                   static_cast<double>(val(Param::ScanCorner1Y))};
    const Point p2{static_cast<double>(val(Param::ScanCorner2X)),
                   static_cast<double>(val(Param::ScanCorner2Y))};
    // Steps count in 1/1024, and n lines have n - 1 steps: 257 lines with a step of 4096 give 256
    // * 4096 / 1024 = 1024. The cast makes the product a double, so it cannot overflow an int.
    const double ox = (lines - 1) * static_cast<double>(val(Param::ScanLineStepX)) / 1024;
    const double oy = (lines - 1) * static_cast<double>(val(Param::ScanLineStepY)) / 1024;
    int flags = isPointInPiezoRange(_csImage, p1, true);
    flags |= isPointInPiezoRange(_csImage, p2, true);
    flags |= isPointInPiezoRange(_csImage, Point{p1.x + ox, p1.y + oy}, true);
    flags |= isPointInPiezoRange(_csImage, Point{p2.x + ox, p2.y + oy}, true);
    return flags;
}

// ---------------------------------------------------------------------------
// Makers

Procedure* mpCsScSt(int procNo, int seqIndex) {
    return makeAt0<ProcCsStartup>(procNo, seqIndex);
}

// The regulator sees the telegram first, so its registers follow the new state.
Procedure* mpCsStartupZ(int procNo, int seqIndex) {
    if (seqIndex == 0) return new ProcCsReg(procNo);
    if (seqIndex == 1) return new ProcCsStartup(procNo);
    return nullptr;
}

// Here the order is reversed: the output change is handled first and ProcCsRegM follows.
Procedure* mpUcStartup(int procNo, int seqIndex) {
    if (seqIndex == 0) return new ProcCsStartup(procNo);
    if (seqIndex == 1) return new ProcCsRegM(procNo);
    return nullptr;
}
