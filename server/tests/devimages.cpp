/*
 * Builds a client image and a controller image from the rows a test declares, then drives a
 * procedure factory against them with telegrams. Rows go in first, through row, plain or
 * clientOnly; start turns them into data models and creates the factory, which put, set, get and
 * tell then work on. The sink records what is sent to the controller and to the clients, and the
 * query methods filter those records without changing them.
 */
#include "server/tests/devimages.h"

#include "base/telegram.h"
#include "server/engine/procedure.h"
#include "server/engine/procgeneric.h"
#include "server/runtime/telsink.h"

void DeviceImageTest::SetUp() {
    trace = std::make_unique<testkit::TraceCapture>(TRACE_FLUSH);
    telSetSink(&sink);
}

void DeviceImageTest::TearDown() {
    // The factory goes while the sink and both images still exist; the sink is detached before the
    // fixture that owns it is destroyed.
    factory.reset();
    telSetSink(nullptr);
    trace.reset();
}

void DeviceImageTest::row(int address, int count, Maker setMaker, bool ucSide, Maker tell,
                          Maker getMaker) {
    // A client row gets no TELL maker, and the controller row that start derives from it gets no
    // SET or GET maker.
    _specs.push_back({{"", address, count, 0, setMaker, getMaker ? getMaker : mpCsGet, mpInvalid},
                      ucSide,
                      tell ? tell : mpUcTell});
}

void DeviceImageTest::plain(std::initializer_list<int> addresses, int count) {
    for (int a : addresses) row(a, count, mpCsSet);
}

void DeviceImageTest::clientOnly(std::initializer_list<int> addresses, int count) {
    for (int a : addresses) row(a, count, mpCsSet, false);
}

// These three rows are added after the test's own, so a test that declared one of the addresses
// with other makers keeps its version.
void DeviceImageTest::start() {
    row(UcAddr::MSG_CODE, 0, mpCsSet, false);
    row(UcAddr::MSG_ARG, 0, mpCsSet, false);
    row(UcAddr::NOOP, 0, mpCsSet);
    cs = std::make_unique<DataModel>();
    uc = std::make_unique<DataModel>();
    for (Spec& s : _specs) {
        if (!cs->createElement(&s.row)) continue;  // a repeated address keeps its first row
        if (!s.ucSide) continue;
        _ucRows.push_back({"", s.row.address, s.row.count, 0, mpInvalid, mpInvalid, s.tell});
        uc->createElement(&_ucRows.back());
    }
    metadata = std::make_unique<MetaDataMgr>();
    factory = std::make_unique<ProcFactory>(&spec, uc.get(), cs.get(), metadata.get());
}

void DeviceImageTest::put(int address, int value, int index) {
    cs->getElement(address)->setInt32(value, index);
    // A client-only address has no controller element, so the value is then stored on the client
    // side alone. The client element must exist.
    if (GenericDate* el = uc->getElement(address)) el->setInt32(value, index);
}

void DeviceImageTest::set(int address, int value, int index) {
    UcTelegram t = tgSet(address, index, value);
    factory->processCsTelegram(&t, 7);
}

void DeviceImageTest::get(int address, int index) {
    UcTelegram t = tgGet(address, index);
    factory->processCsTelegram(&t, 7);
}

void DeviceImageTest::tell(int address, int value, int index) {
    UcTelegram t = tgTell(address, index, value);
    factory->processUcTelegram(&t);
}

int DeviceImageTest::csv(int address, int index) const {
    return cs->getElement(address)->getInt32(index);
}

int DeviceImageTest::ucv(int address, int index) const {
    return uc->getElement(address)->getInt32(index);
}

std::vector<int> DeviceImageTest::sets(int address, int index) const {
    std::vector<int> out;
    for (const auto& t : sink.toController) {
        if (t.OpCode == UC_SET && t.Addr == address && t.Index == index) out.push_back(t.Data[0]);
    }
    return out;
}

std::vector<int> DeviceImageTest::setAddresses() const {
    std::vector<int> out;
    for (const auto& t : sink.toController) {
        if (t.OpCode == UC_SET) out.push_back(t.Addr);
    }
    return out;
}

std::vector<int> DeviceImageTest::acks(int address, int index) const {
    std::vector<int> out;
    for (const auto& s : sink.toClients) {
        if (s.t.OpCode == UC_ACK && s.t.Addr == address && s.t.Index == index) {
            // An ACK's value is read from word 1, whereas a SET carries its value in word 0.
            out.push_back(s.value(1));
        }
    }
    return out;
}

int DeviceImageTest::lastAck(int address, int index) const {
    std::vector<int> a = acks(address, index);
    // The odd number marks that no ACK came, so a comparison with an expected value fails instead
    // of reading an empty vector.
    return a.empty() ? -999999 : a.back();
}

std::vector<int> DeviceImageTest::messageCodes() const {
    return acks(UcAddr::MSG_CODE);
}

int DeviceImageTest::lastTag(int address) const {
    int tag = -1;
    for (const auto& t : sink.toController) {
        if (t.OpCode == UC_SET && t.Addr == address) tag = ucTag(t.CNo);
    }
    return tag;
}
