#pragma once
// A Control ties one displayed widget of a panel to server parameters: a primary
// address and index, optionally an MSW pair carrying the upper half of a 64-bit
// value, named secondary addresses and FPGA register interfaces reached through
// fixed carrier parameters. It never writes telegrams: requests leave through its
// send signals, acknowledgements come in through ackTel, and makeConnections wires
// both to a peer by signature texts. Subclasses make the widget, feed user input to
// the protected setSlot slots and show what ackd/ackd64/ackdx/ackdl/changed bring.
// GUI thread only.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "client/controls/values.h"
#include "util/unitedit.h"

class FpgaInterface;
class QWidget;
struct UcAckTelegram;
struct UcTelegram;

class Control : public QObject {
    Q_OBJECT
public:
    // One named secondary address; index -1 stands for every index (told of all
    // of them, never asked for).
    struct Addr {
        int address;
        int index;
        QString name;
    };

    // The most words the array form of setSlot sends in one telegram: what the
    // server takes from a client (1 MiB with the header).
    static constexpr int maxBlockWords = ((1 << 20) - 20) / 4;

    Control(QWidget* parent, QString name);
    ~Control() override;

    virtual QString getText() const;
    // A name equal to the control's own name also sets the primary binding.
    virtual void addAddress(const QString& name, int address, int index);
    // Further attributes of a "Connect" element; the base ignores them.
    virtual void addConnectAttribute(const QString& connection, const QString& attribute,
                                     const QString& value);
    // True asks the connection step to add the primary address as "Parameter".
    virtual bool needParameter() const;
    virtual void setDialEvent(int event);
    virtual void setClickEvent(int event);
    // Wires the control to client by the signature texts (Qt's string notation,
    // "1" before a slot, "2" before a signal; empty: not made): s1 the telegram
    // send slot, s2 the SET/GET slot, s3 the acknowledgement signal, s4 the
    // connection signal, s5 the value request signal. A connection Qt refuses is
    // written to the trace log.
    virtual void makeConnections(QObject* client, bool connectedNow, QString s1, QString s2,
                                 QString s3, QString s4, QString s5);

signals:
    void send(bool set, int id, int index, int value);
    // The telegram lives only while the signal is emitted.
    void send(const UcTelegram* telegram);
    void ackd(int value);
    void ackd64(Int64 value);
    void ackdx(const QString& name, int val, int index = 0);
    // length is the telegram's length field; data is valid only during the emission.
    void ackdl(const QString& name, int index, int length, int* data);
    void changed(int value);

protected slots:
    // The setSlot family sends without storing: value, localValue and flags stay.
    void setSlot(int value);
    void setSlot64(Int64 value);
    void setSlot(const QString& name, int value);
    void setSlot(const QString& name, int index, const int* values, int length);
    void pollPget();

protected:
    // Sends value as setSlot does, read-only rule included, to another address and
    // index; the control's own binding stays as it is.
    void setSlotAt(int address, int index, int value);

private slots:
    void setSlotMsw(Int64 value);
    void handlePgets(Int32 data);
    void handlePsets(Int32 data);
    void handleCsets(Int32 data);

public slots:
    virtual void clientConnected();
    virtual void saveCurrentVal(IdValueMap& idValueMap, bool includeNonPersistent);
    void getSlot(const QString& name = QString(), bool secondary = false);
    // The telegram is valid only during the call.
    void ackTel(UcAckTelegram* tel);
    void changeIndex(int index);
    void markWidget(bool mark);

public:
    virtual int getReceivedValue() const;
    virtual QString getDisplayedValue() const;
    virtual void getSlotSecondStage(const QString& name);

    void setPersistent(bool on) { persistent = on; }
    void setReadOnly(bool on) { readOnly = on; }
    void setWatchOnly(bool on) { watchOnly = on; }
    // target = (PT << 16) | (PI << 8) | PN, PT and PI 4 bits, PN 6 bits.
    void setPsetAddress(int target);
    int getPsetAddress() const;
    void setPgetPollAddress(int) {}
    int makePsetAccessValue(int value) const;
    static int extractValueFromPget(int word) { return word & 0xFFFF; }
    static int extractAddressFromPget(int word) { return static_cast<int>(unsigned(word) >> 16); }
    bool checkTypesAddr(int address, int value) const;
    // kind: 1 Pset, 2 Pget, 3 Cset. Starts the 1000 ms Pget poll.
    void addTypesDefintion(int kind, int sendAddress, int receiveAddress, int a, int b, int c);
    void setValue(int value, bool local);
    int getValue(bool* valid = nullptr) const;
    bool hasValueFromServer() const { return flags & FromServer; }
    bool findAddress(const QString& name, int* address, int* index) const;
    QString translateAddress(int address, int index) const;
    QStringList getConnections() const;
    const QList<Addr>& getAddresses() const { return addresses; }
    const QList<FpgaInterface*>& getFpgaInterfaces() const { return fpgaInterfaces; }
    bool isPolling() const { return pollTimer.isActive(); }

    // The binding, read by every acknowledgement the panel passes on, comes first
    // and shares one cache line with the lists ackTel walks: a panel's dispatch
    // touches one line of each control it asks.
    // The connection step and the panel builder set the binding directly.
    alignas(64) int address = -1;
    int mswAddress = -1;
    int index = -1;
    int mswIndex = -1;

protected:
    QList<Addr> addresses;
    QList<FpgaInterface*> fpgaInterfaces;  // owned

public:
    QWidget* widget = nullptr;  // not owned

protected:
    enum Flag { SetLocally = 1, FromServer = 2 };

    int value = 0;
    int localValue = 0;
    Int64 value64 = 0;
    int psetAccess = 0;
    int flags = 0;
    bool mswFromServer = false;  // the high half of value64 came from the server
    bool persistent = false;
    bool readOnly = false;
    bool watchOnly = false;
    QString name;
    QTimer pollTimer;

private:
    void sendPrimary(int value) { sendTo(address, index, value); }
    void sendTo(int address, int index, int value);
    void takeServerValue(int value);
};

// Lends a control's attributes (conditions, marking, visibility) to any widget.
class ProxyControl : public Control {
    Q_OBJECT
public:
    ProxyControl(QWidget* parent, QWidget* widget);
};
