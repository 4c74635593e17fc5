/*
 * Puts control telegrams on the link: the SET, GET and CHRQ writers build theirs on the stack with
 * client number 0, and these go out, like a caller's own telegram, through the one send that
 * checks the length. The text functions word what csWalkBatch found wrong in the other direction.
 */
#include "client/core/csclient.h"

// Control traffic is mostly one request and its answer at a time (uploads, transfers,
// checks wait for each acknowledgement), so answers are handed on as they arrive.
CsClient::CsClient(QObject* parent, const char* name) : IQTcp(kReceiveBuffer, parent, name) {
    setBatchDelay(0);
}

bool CsClient::send(const UcTelegram* t) {
    // Len does not count its own 4 bytes, so 1048576 still passes and 1048577 is refused.
    // Comparing Len and not Len + 4 keeps a huge value from overflowing.
    if (t->Len < 0 || t->Len > CS_MAX_SEND_BYTES - 4) return false;
    return writeBlock(reinterpret_cast<const char*>(t), ucTotalBytes(t));
}

bool CsClient::send(UcTelegram* t, int addr, int index) {
    t->Addr = addr;
    t->Index = index;
    t->CNo = 0;
    return send(t);
}

bool CsClient::sendSet(int addr, int index, int value) {
    UcTelegram t;
    return send(ucBuild(&t, UC_SET, addr, index, 0, {value}));
}

bool CsClient::sendGet(int addr, int index) {
    UcTelegram t;
    return send(ucBuild(&t, UC_GET, addr, index, 0, {}));
}

bool CsClient::sendCsr(int addr, int value) {
    UcTelegram t;
    return send(ucBuild(&t, UC_CHRQ, addr, 0, 0, {value}));
}

const char* csBatchErrorText(int kind) {
    switch (kind) {
        case CsBatchError::InvalidLength:
            return "Telegram of invalid length received.";
        case CsBatchError::InvalidOpcode:
            return "Telegram of invalid opcode received.";
        default:
            return "";
    }
}

QString csProtocolErrorText(const CsBatchResult& result) {
    const CsBatchError& e = result.first;
    QString text = QStringLiteral("%1\nLen=%2 Op=%3 Adr=%4 Ind=%5 CTag=%6")
                       .arg(QString::fromLatin1(csBatchErrorText(e.kind)))
                       .arg(e.len)
                       .arg(e.opCode)
                       .arg(e.addr)
                       .arg(e.index)
                       .arg(e.cno);
    // The first error is among the counted ones: 3 errors give "(2 more)".
    if (result.errors > 1) text += QStringLiteral("\n(%1 more)").arg(result.errors - 1);
    return text;
}
