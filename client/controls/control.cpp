#include "client/controls/control.h"

#include <QColor>
#include <QMetaType>
#include <QWidget>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "base/telegram.h"
#include "base/trace.h"
#include "util/fpgainterface.h"
#include "util/qthelpers.h"

namespace {

// The two integer names appear in signatures that peers connect to by text; queued
// connections need them known to the meta-type system.
void registerIntegerNames() {
    static const bool done = [] {
        qRegisterMetaType<Int64>("Int64");
        qRegisterMetaType<Int32>("Int32");
        return true;
    }();
    (void)done;
}

// One of the five wirings; false (and a trace line) when Qt refuses it.
bool wire(const QObject* sender, const QByteArray& signal, const QObject* receiver,
          const QByteArray& method, const QString& controlName) {
    const bool ok = QObject::connect(sender, signal.constData(), receiver, method.constData());
    traceError(ok, "Control \"%s\": can't connect %s to %s", qPrintable(controlName),
               signal.constData(), method.constData());
    return ok;
}

}  // namespace

Control::Control(QWidget* parent, QString name) : QObject(parent), name(std::move(name)) {
    registerIntegerNames();
    pollTimer.setInterval(1000);
    pollTimer.setSingleShot(false);
    connect(&pollTimer, &QTimer::timeout, this, &Control::pollPget);
}

Control::~Control() {
    pollTimer.stop();
    qDeleteAll(fpgaInterfaces);
}

QString Control::getText() const {
    return QString::number(value);
}

void Control::addAddress(const QString& n, int a, int i) {
    addresses.append(Addr{a, i, n});
    if (n == name) {
        address = a;
        index = i;
    }
}

void Control::addConnectAttribute(const QString&, const QString&, const QString&) {}

bool Control::needParameter() const {
    return false;
}

void Control::setDialEvent(int) {}

void Control::setClickEvent(int) {}

void Control::makeConnections(QObject* client, bool connectedNow, QString s1, QString s2,
                              QString s3, QString s4, QString s5) {
    if (!s1.isEmpty()) wire(this, SIGNAL(send(const UcTelegram*)), client, s1.toLatin1(), name);
    if (!s2.isEmpty()) wire(this, SIGNAL(send(bool, int, int, int)), client, s2.toLatin1(), name);
    if (!s4.isEmpty()) wire(client, s4.toLatin1(), this, SLOT(clientConnected()), name);
    if (!s3.isEmpty()) wire(client, s3.toLatin1(), this, SLOT(ackTel(UcAckTelegram*)), name);
    if (!s5.isEmpty())
        wire(client, s5.toLatin1(), this, SLOT(saveCurrentVal(IdValueMap&, bool)), name);
    if (connectedNow) clientConnected();
}

// ---- sending ----

void Control::sendTo(int a, int i, int v) {
    emit send(true, a, i, makePsetAccessValue(v));
    handlePsets(v);
    handleCsets(v);
}

void Control::setSlot(int v) {
    if (!readOnly) sendPrimary(v);
}

void Control::setSlotAt(int a, int i, int v) {
    if (!readOnly) sendTo(a, i, v);
}

void Control::setSlot64(Int64 v) {
    if (readOnly) return;
    sendPrimary(static_cast<int>(v));
    if (mswAddress != -1 || mswIndex != -1)
        emit send(true, mswAddress, mswIndex, static_cast<int>(v >> 32));
}

void Control::setSlotMsw(Int64 v) {
    if (mswAddress != -1 || mswIndex != -1)
        emit send(true, mswAddress, mswIndex, static_cast<int>(v >> 32));
}

void Control::setSlot(const QString& n, int v) {
    if (readOnly) return;
    const Addr* target = nullptr;
    for (const Addr& a : qAsConst(addresses))
        if (a.name == n && a.index >= 0) target = &a;
    if (target && target->address >= 0) emit send(true, target->address, target->index, v);
}

void Control::setSlot(const QString& n, int i, const int* values, int length) {
    if (readOnly || length < 0 || length > maxBlockWords) return;
    int target = address;
    if (!n.isEmpty()) {
        const Addr* found = nullptr;
        for (const Addr& a : qAsConst(addresses))
            if (a.name == n) {
                found = &a;
                break;
            }
        if (!found) return;
        target = found->address;
    }
    // Blocks longer than a UcTelegram holds (lithography arrays) get a buffer of
    // their own size; never smaller, so readers of Data[] stay inside.
    const size_t bytes = std::max(sizeof(UcTelegram), size_t(UC_HEADER_BYTES) + 4 * size_t(length));
    std::vector<UcTelegram> storage((bytes + sizeof(UcTelegram) - 1) / sizeof(UcTelegram));
    UcTelegram* tel = storage.data();
    tel->Len = ucLenFor(length);
    tel->OpCode = UC_SET;
    tel->Addr = target;
    tel->Index = i;
    tel->CNo = 0;
    if (length > 0) std::memcpy(tel->Data, values, 4 * size_t(length));
    emit send(tel);
}

// ---- FPGA interfaces ----

void Control::setPsetAddress(int target) {
    const int pt = (target >> 16) & 0xF;
    const int pi = (target >> 8) & 0xF;
    const int pn = target & 0x3F;
    psetAccess = ((pt << 11) | (pi << 7) | (pn << 1)) << 16;
}

int Control::getPsetAddress() const {
    const int pt = (psetAccess >> 27) & 0xF;
    const int pi = (psetAccess >> 23) & 0xF;
    const int pn = (psetAccess >> 17) & 0x3F;
    return (pt << 16) | (pi << 8) | pn;
}

int Control::makePsetAccessValue(int v) const {
    return psetAccess <= 0 ? v : (psetAccess | (v & 0xFFFF));
}

void Control::addTypesDefintion(int kind, int sendAddress, int receiveAddress, int a, int b,
                                int c) {
    auto* fi = new FpgaInterface(kind, a, b, c);
    fi->sendAddress = sendAddress;
    fi->recvAddress = receiveAddress;
    fpgaInterfaces.append(fi);
    pollTimer.start();
}

bool Control::checkTypesAddr(int a, int word) const {
    const int wordAddress = extractAddressFromPget(word);
    for (const FpgaInterface* fi : qAsConst(fpgaInterfaces))
        if (fi->recvAddress == a && fi->getAddress() == wordAddress) return true;
    return false;
}

void Control::handlePsets(Int32 v) {
    for (const FpgaInterface* fi : qAsConst(fpgaInterfaces))
        if (fi->kind == FpgaInterface::pset)
            emit send(true, fi->sendAddress, 0, fi->makeSendable(v));
}

void Control::handleCsets(Int32) {
    for (const FpgaInterface* fi : qAsConst(fpgaInterfaces))
        if (fi->kind == FpgaInterface::cset)
            emit send(true, fi->sendAddress, 0, fi->makeSendable(0));
}

void Control::pollPget() {
    for (const FpgaInterface* fi : qAsConst(fpgaInterfaces))
        if (fi->kind == FpgaInterface::pget)
            emit send(true, fi->sendAddress, 0, fi->makeSendable(0));
}

void Control::handlePgets(Int32 data) {
    takeServerValue(extractValueFromPget(data));
}

// ---- values ----

void Control::takeServerValue(int v) {
    const int old = value;
    value = v;
    value64 = (value64 & ~Int64(0xFFFFFFFF)) | Int64(quint32(v));
    flags |= FromServer;
    emit ackd64(value64);
    emit ackd(value);
    if (v != old) emit changed(value);
}

void Control::setValue(int v, bool local) {
    if (!local) {
        takeServerValue(v);
        return;
    }
    const int old = value;
    value = v;
    value64 = (value64 & ~Int64(0xFFFFFFFF)) | Int64(quint32(v));
    flags |= SetLocally;
    localValue = v;
    if (!readOnly) sendPrimary(v);
    if (v != old) emit changed(value);
}

int Control::getValue(bool* valid) const {
    if (valid) *valid = flags != 0;
    return value;
}

int Control::getReceivedValue() const {
    return value;
}

QString Control::getDisplayedValue() const {
    return QString();
}

void Control::getSlotSecondStage(const QString&) {}

// ---- acknowledgements ----

void Control::ackTel(UcAckTelegram* tel) {
    // A telegram without a whole header names nothing; one without its first value
    // word holds no value, and only the named addresses hear of it (with its length).
    if (tel->Len < UC_MIN_LEN) return;
    const int a = tel->Addr;
    const int i = tel->Index;
    const int length = tel->Len;
    const bool hasValue = length >= UC_ACK_VALUE_LEN;
    const int d = hasValue ? tel->Data[0] : 0;
    if (hasValue) {
        if (a == address && i == index) {
            takeServerValue(d);
            emit ackdl(QString(), i, length, tel->Data);
        }
        if (a == mswAddress && i == mswIndex) {
            value64 = (value64 & Int64(0xFFFFFFFF)) | Int64(quint64(quint32(d)) << 32);
            mswFromServer = true;
            emit ackd64(value64);
        }
        if (!fpgaInterfaces.isEmpty() && checkTypesAddr(a, d)) {
            takeServerValue(d & 0xFFFF);
            emit ackdl(QString(), i, length, tel->Data);
        }
    }
    for (const Addr& e : qAsConst(addresses)) {
        if (e.address != a) continue;
        emit ackdl(e.name, i, length, tel->Data);
        if (hasValue && (e.index == -1 || e.index == i)) emit ackdx(e.name, d, i);
    }
}

// ---- asking ----

void Control::getSlot(const QString& n, bool secondary) {
    if (address >= 0 && index >= 0) {
        emit send(false, address, index, 0);
        if (mswAddress != -1 || mswIndex != -1) emit send(false, mswAddress, mswIndex, 0);
    }
    for (const Addr& e : qAsConst(addresses))
        if (e.address != address && (n.isEmpty() || n == e.name) && e.index >= 0)
            emit send(false, e.address, e.index, 0);
    if (secondary) getSlotSecondStage(n);
}

void Control::clientConnected() {
    const bool hadLocal = flags & SetLocally;
    flags &= ~FromServer;
    mswFromServer = false;
    if (!readOnly && hadLocal) {
        sendPrimary(localValue);
        return;
    }
    if (psetAccess != 0 || watchOnly) return;
    flags = 0;
    getSlot(QString(), true);
    for (const Addr& e : qAsConst(addresses))
        if (e.index >= 0) emit send(false, e.address, e.index, 0);
}

void Control::changeIndex(int i) {
    for (const Addr& e : qAsConst(addresses))
        if (e.name.isEmpty()) {
            address = e.address;
            break;
        }
    index = i;
    if (i >= 0) {
        flags = 0;
        getSlot(QString(), false);
    }
}

// ---- named addresses ----

bool Control::findAddress(const QString& n, int* a, int* i) const {
    *a = address;
    *i = index;
    for (const Addr& e : qAsConst(addresses))
        if (e.name == n) {
            *a = e.address;
            *i = e.index;
            return true;
        }
    return false;
}

QString Control::translateAddress(int a, int i) const {
    for (const Addr& e : qAsConst(addresses))
        if (e.address == a && (i < 0 || e.index == i)) return e.name;
    return QString();
}

QStringList Control::getConnections() const {
    QStringList names;
    for (const Addr& e : qAsConst(addresses)) names << e.name;
    return names;
}

// ---- profiles and marking ----

void Control::saveCurrentVal(IdValueMap& map, bool includeNonPersistent) {
    if (!(flags & FromServer) || !(persistent || includeNonPersistent)) return;
    const bool visible = widget && widget->isVisibleTo(widget->parentWidget());
    const IndexedAddr key(address, index);
    const QString shown = getDisplayedValue();
    const bool replace = visible && !shown.isEmpty();
    if (!map.contains(key) || replace) map.insert(key, DVal(getReceivedValue(), shown, visible));
    // A 64-bit value keeps its high half at the MSW parameter: without it a
    // profile would bring back only the low 32 bits.
    const IndexedAddr msw(mswAddress, mswIndex);
    if ((mswAddress == -1 && mswIndex == -1) || !mswFromServer || msw == key) return;
    if (!map.contains(msw) || replace)
        map.insert(msw, DVal(static_cast<int>(value64 >> 32), QString(), visible));
}

void Control::markWidget(bool mark) {
    if (!widget) return;
    qth_setWidgetColor(widget, mark ? QColor(Qt::lightGray) : QColor(), false);
}

ProxyControl::ProxyControl(QWidget* parent, QWidget* w) : Control(parent, QString()) {
    widget = w;
}
