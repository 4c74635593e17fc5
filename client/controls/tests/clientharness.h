#pragma once
// The client side of the control tests: the five ends by which controls, panels
// and strings are wired to the client (two send slots, the acknowledgement,
// connection and value-request signals), over a real control connection to a
// testkit::FakeController on loopback. SETs and GETs are written as the client
// writes them; every acknowledgement read emits ackTel with a telegram of exactly
// its own size, valid only during the emission. GUI thread only.

#include <QObject>
#include <memory>

#include "client/controls/values.h"

class IQTcp;
struct UcAckTelegram;
struct UcTelegram;

class ClientHarness : public QObject {
    Q_OBJECT
public:
    explicit ClientHarness(QObject* parent = nullptr);
    ~ClientHarness() override;

    // Connects to 127.0.0.1:port and waits until the connection is up (and
    // clientConnected() was emitted); false at the deadline.
    bool connectTo(unsigned short port, int ms = 5000);
    bool isConnected() const { return _connected; }
    // Emits reqCurrentVal and returns what the controls stored.
    IdValueMap requestValues(bool includeNonPersistent);
    int acksSeen() const { return _acks; }

    // The texts a control's makeConnections takes for this client.
    static const char* const sendTelegramSlot;  // "1sendClient(const UcTelegram *)"
    static const char* const sendSlot;          // "1sendClient(bool, int, int, int)"
    static const char* const ackSignal;         // "2ackTel(UcAckTelegram *)"
    static const char* const connectedSignal;   // "2clientConnected()"
    static const char* const requestSignal;     // "2reqCurrentVal(IdValueMap &, bool)"

public slots:
    // Nothing is written while the connection is down.
    void sendClient(const UcTelegram* tel);
    void sendClient(bool set, int address, int index, int value);

signals:
    void ackTel(UcAckTelegram* tel);
    void clientConnected();
    void reqCurrentVal(IdValueMap& idValueMap, bool includeNonPersistent);

private:
    void onData(char* buffer, int length);
    void onConnected(bool up);

    std::unique_ptr<IQTcp> _tcp;
    bool _connected = false;
    int _acks = 0;
};
