/*
 * Joins the Qt signals and slots that controls use to a real TCP connection. Calls to sendClient
 * become telegrams on the wire, and bytes read are cut into telegrams, of which the
 * acknowledgements are passed on through ackTel. The _connected flag, kept by onConnected, decides
 * whether anything is written.
 */
#include "client/controls/tests/clientharness.h"

#include <cstring>
#include <vector>

#include "base/telegram.h"
#include "util/iqtcp.h"
#include "util/tests/guitest.h"

// Qt's string-based connect reads the leading 1 as slot and 2 as signal. The signatures must match
// the header, because a mismatch shows up only at run time.
const char* const ClientHarness::sendTelegramSlot = "1sendClient(const UcTelegram *)";
const char* const ClientHarness::sendSlot = "1sendClient(bool, int, int, int)";
const char* const ClientHarness::ackSignal = "2ackTel(UcAckTelegram *)";
const char* const ClientHarness::connectedSignal = "2clientConnected()";
const char* const ClientHarness::requestSignal = "2reqCurrentVal(IdValueMap &, bool)";

ClientHarness::ClientHarness(QObject* parent)
    : QObject(parent), _tcp(std::make_unique<IQTcp>(1 << 20, nullptr, "ClientHarness")) {
    // Answers are handed on as they come, as on the client's control connection.
    _tcp->setBatchDelay(0);
    // With a direct connection onData runs inside the emission; a queued call would carry only the
    // pointer to the buffer.
    connect(_tcp.get(), &IQTcp::dataReceived, this, &ClientHarness::onData, Qt::DirectConnection);
    connect(_tcp.get(), &IQTcp::connected, this, &ClientHarness::onConnected);
}

ClientHarness::~ClientHarness() {
    _tcp->disconnect();
}

bool ClientHarness::connectTo(unsigned short port, int ms) {
    if (!_tcp->connectToHost(QStringLiteral("127.0.0.1"), port)) return false;
    return guitest::waitUntil([this] { return _connected; }, ms);
}

IdValueMap ClientHarness::requestValues(bool includeNonPersistent) {
    IdValueMap map;
    // The map is complete on return only for receivers that run directly within the emission.
    emit reqCurrentVal(map, includeNonPersistent);
    return map;
}

void ClientHarness::sendClient(const UcTelegram* tel) {
    if (!_connected) return;
    _tcp->writeBlock(reinterpret_cast<const char*>(tel), ucTotalBytes(tel));
}

void ClientHarness::sendClient(bool set, int address, int index, int value) {
    if (!_connected) return;
    UcTelegram t;
    if (set)
        ucBuild(&t, UC_SET, address, index, 0, {value});
    else
        ucBuild(&t, UC_GET, address, index, 0, {});
    _tcp->writeBlock(reinterpret_cast<const char*>(&t), ucTotalBytes(&t));
}

void ClientHarness::onConnected(bool up) {
    // Set before the signal, so that a slot answering clientConnected can already send.
    _connected = up;
    if (up) emit clientConnected();
}

void ClientHarness::onData(char* buffer, int length) {
    int pos = 0;
    // Each telegram is a 4-byte length and that many bytes: a length of 24 takes 28. No remainder
    // is kept between calls, so a buffer must hold whole telegrams.
    while (length - pos >= 4) {
        int32_t len;
        std::memcpy(&len, buffer + pos, 4);
        const int total = len + 4;
        if (len < 0 || total > length - pos) break;
        int32_t opCode = -1;
        if (len >= 4) std::memcpy(&opCode, buffer + pos + 4, 4);
        if (opCode == UC_ACK) {
            // Exactly the telegram's own bytes, so a reader past its end is caught.
            std::vector<int32_t> copy((total + 3) / 4);
            std::memcpy(copy.data(), buffer + pos, total);
            ++_acks;
            emit ackTel(reinterpret_cast<UcAckTelegram*>(copy.data()));
        }
        pos += total;
    }
}
