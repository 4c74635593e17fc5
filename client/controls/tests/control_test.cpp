/*
 * Pins down how a Control takes acknowledgements, sends and remembers values, asks the server
 * again and saves itself for profiles. The offline tests hand telegrams built by ack() straight to
 * ackTel() and read the emitted signals, in order, from a Recorder. The ControlOnline tests wire
 * controls through a ClientHarness to a FakeController and look at the telegrams that arrive
 * there; since delivery is asynchronous, they wait for a condition before they check. The last
 * tests cover failed connects, the order of signals and slots, and widget marking.
 */
#include "client/controls/control.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMetaType>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/telegram.h"
#include "base/testkit/fakecontroller.h"
#include "base/testkit/tracecapture.h"
#include "client/controls/tests/clientharness.h"
#include "util/iqtcp.h"
#include "util/tests/guitest.h"

namespace {

// An acknowledgement of exactly its own size: reason 0 and the value words.
std::vector<int32_t> ack(int address, int index, std::vector<int32_t> values) {
    std::vector<int32_t> w = {0, UC_ACK, address, index, 0, UC_REASON_OK};
    w.insert(w.end(), values.begin(), values.end());
    // The length leaves out its own word: with one value there are 7 words, so 7 * 4 - 4 = 24.
    w[0] = static_cast<int32_t>(w.size() * 4 - 4);
    return w;
}

// An acknowledgement whose length field is len, cut to that length.
std::vector<int32_t> shortAck(int address, int index, int len) {
    std::vector<int32_t> w = {len, UC_ACK, address, index, 0, 0, 0};
    // len + 4 adds the length word and the 3 rounds up to whole words. Lengths 21 and 23 give 7
    // words, so the value word is in memory though the length does not cover it; 20 gives 6 and 16
    // gives 5.
    w.resize((len + 4 + 3) / 4);
    return w;
}

UcAckTelegram* tel(std::vector<int32_t>& words) {
    return reinterpret_cast<UcAckTelegram*>(words.data());
}

// Every signal of a control as one line, in the order emitted.
struct Recorder {
    // The connections hold this and have no context object, so a Recorder must stay where it was
    // built for as long as the control emits. The send overload that takes a UcTelegram is not
    // recorded, so block sends leave no line.
    explicit Recorder(Control* c) {
        QObject::connect(c, QOverload<bool, int, int, int>::of(&Control::send),
                         [this](bool set, int a, int i, int v) {
                             log.push_back((set ? "SET " : "GET ") + std::to_string(a) + "," +
                                           std::to_string(i) +
                                           (set ? "=" + std::to_string(v) : ""));
                         });
        QObject::connect(c, &Control::ackd,
                         [this](int v) { log.push_back("ackd " + std::to_string(v)); });
        QObject::connect(c, &Control::ackd64,
                         [this](Int64 v) { log.push_back("ackd64 " + std::to_string(v)); });
        QObject::connect(c, &Control::ackdx, [this](const QString& n, int v, int i) {
            log.push_back("ackdx " + n.toStdString() + " " + std::to_string(v) + " " +
                          std::to_string(i));
        });
        QObject::connect(c, &Control::ackdl, [this](const QString& n, int i, int len, int* d) {
            std::string s =
                "ackdl '" + n.toStdString() + "' " + std::to_string(i) + " " + std::to_string(len);
            // len counts the 20 header bytes behind the length word, so 28 means (28 - 20) / 4 = 2
            // values. From 16 to 23 the result is zero or less and no value word is read.
            for (int k = 0; k < (len - 20) / 4; ++k) s += " " + std::to_string(d[k]);
            log.push_back(s);
        });
        QObject::connect(c, &Control::changed,
                         [this](int v) { log.push_back("changed " + std::to_string(v)); });
    }
    // Empties the log as it hands it over, so each check sees just the signals since the one
    // before.
    std::vector<std::string> take() { return std::exchange(log, {}); }
    std::vector<std::string> log;
};

using Lines = std::vector<std::string>;

bool isSetOf(const UcTelegram& t, int address, int index, int value) {
    // A set has one header word fewer than an acknowledgement, which also carries a reason, so a
    // single value makes the length 20 here and 24 there.
    return t.OpCode == UC_SET && t.Addr == address && t.Index == index && t.Len == 20 &&
           t.Data[0] == value;
}
bool isGetOf(const UcTelegram& t, int address, int index) {
    return t.OpCode == UC_GET && t.Addr == address && t.Index == index;
}

}  // namespace

// ---- acknowledgements ----

TEST(ControlAck, PrimaryValueIsTakenAndChangesOnlyOnce) {
    Control c(nullptr, QString());
    c.address = 100;
    c.index = 0;
    Recorder r(&c);
    auto t = ack(100, 0, {7});
    c.ackTel(tel(t));
    // A first value is announced as 64 bit, then 32 bit, then as a change, and the raw telegram
    // comes last. The same value again drops only the changed line.
    EXPECT_EQ(r.take(), (Lines{"ackd64 7", "ackd 7", "changed 7", "ackdl '' 0 24 7"}));
    c.ackTel(tel(t));
    EXPECT_EQ(r.take(), (Lines{"ackd64 7", "ackd 7", "ackdl '' 0 24 7"}));
    EXPECT_TRUE(c.hasValueFromServer());
    bool valid = false;
    EXPECT_EQ(c.getValue(&valid), 7);
    EXPECT_TRUE(valid);
}

TEST(ControlAck, OtherIndexOrAddressIsIgnored) {
    Control c(nullptr, QString());
    c.address = 100;
    c.index = 0;
    Recorder r(&c);
    auto other = ack(100, 1, {7});
    auto elsewhere = ack(101, 0, {7});
    c.ackTel(tel(other));
    c.ackTel(tel(elsewhere));
    EXPECT_TRUE(r.log.empty());
    EXPECT_FALSE(c.hasValueFromServer());
}

TEST(ControlAck, MswHalfGoesIntoTheHighWordOnly) {
    Control c(nullptr, QString());
    c.address = 100;
    c.index = 0;
    c.mswAddress = 101;
    c.mswIndex = 0;
    Recorder r(&c);
    auto low = ack(100, 0, {5});
    auto high = ack(101, 0, {-2});
    c.ackTel(tel(low));
    r.take();
    c.ackTel(tel(high));
    // Multiplied rather than shifted because shifting a negative number left is undefined before
    // C++20. The result is -8589934592, and with the low half 5 it reads -8589934587.
    const Int64 upper = Int64(-2) * (Int64(1) << 32);
    const Int64 expected = upper | 5;
    EXPECT_EQ(r.take(), (Lines{"ackd64 " + std::to_string(expected)}));
    EXPECT_EQ(c.getValue(), 5);
    // A new low half keeps the high one.
    auto low2 = ack(100, 0, {6});
    c.ackTel(tel(low2));
    EXPECT_EQ(r.take().front(), "ackd64 " + std::to_string(upper | 6));
}

TEST(ControlAck, NamedAddressesHearTheirAddressInListOrder) {
    Control c(nullptr, QString("own"));
    // Index -1 listens to every index of its address. ackdl passes on the whole telegram, ackdx
    // only the first value word, hence 9 without the 10.
    c.addAddress("all", 300, -1);
    c.addAddress("two", 300, 2);
    c.addAddress("far", 301, 0);
    Recorder r(&c);
    auto at2 = ack(300, 2, {9, 10});
    c.ackTel(tel(at2));
    EXPECT_EQ(r.take(), (Lines{"ackdl 'all' 2 28 9 10", "ackdx all 9 2", "ackdl 'two' 2 28 9 10",
                               "ackdx two 9 2"}));
    // Index 5: every entry of the address gets the whole telegram, only the one for
    // every index gets the value.
    auto at5 = ack(300, 5, {4});
    c.ackTel(tel(at5));
    EXPECT_EQ(r.take(), (Lines{"ackdl 'all' 5 24 4", "ackdx all 4 5", "ackdl 'two' 5 24 4"}));
    EXPECT_FALSE(c.hasValueFromServer());
}

// An acknowledgement that stops before its first value word holds no value: no
// path takes one, and the named addresses learn the length and nothing else.
TEST(ControlAck, WithoutAValueWordNothingIsTaken) {
    // 16 ends inside the header, 20 right after it, and 21 and 23 inside the value word. Primary,
    // high half, pget answer and named address all sit on address 100, so one telegram tries every
    // path.
    for (int len : {16, 20, 21, 23}) {
        SCOPED_TRACE(len);
        Control c(nullptr, QString());
        c.address = 100;
        c.index = 0;
        c.mswAddress = 100;
        c.mswIndex = 0;
        c.addTypesDefintion(2, 13, 100, 0, 0, 0);
        c.addAddress("n", 100, -1);
        Recorder r(&c);
        auto t = shortAck(100, 0, len);
        c.ackTel(tel(t));
        EXPECT_EQ(r.take(), (Lines{"ackdl 'n' 0 " + std::to_string(len)}));
        EXPECT_FALSE(c.hasValueFromServer());
    }
}

TEST(ControlAck, TelegramWithoutWholeHeaderIsIgnored) {
    Control c(nullptr, QString());
    // Everything is bound to address 0, so missing header fields taken as zeros would match and
    // show up in the log.
    c.addAddress("n", 0, -1);
    c.address = 0;
    c.index = 0;
    Recorder r(&c);
    std::vector<int32_t> t = {8, UC_ACK, 0};
    c.ackTel(tel(t));
    EXPECT_TRUE(r.log.empty());
}

// ---- values set locally ----

TEST(ControlValue, LocalValueIsSentAndRememberedWithoutAckd) {
    Control c(nullptr, QString());
    c.address = 100;
    c.index = 3;
    Recorder r(&c);
    // True sends. A repeated value is sent again, but changed is emitted only when the value
    // differs from the stored one.
    c.setValue(4, true);
    EXPECT_EQ(r.take(), (Lines{"SET 100,3=4", "changed 4"}));
    c.setValue(4, true);
    EXPECT_EQ(r.take(), (Lines{"SET 100,3=4"}));
    bool valid = false;
    EXPECT_EQ(c.getValue(&valid), 4);
    EXPECT_TRUE(valid);
    EXPECT_FALSE(c.hasValueFromServer());
    // With false nothing is sent, and the value is announced as the server's would be; changed is
    // missing because 4 is already stored.
    c.setValue(4, false);
    EXPECT_EQ(r.take(), (Lines{"ackd64 4", "ackd 4"}));
}

TEST(ControlValue, ReadOnlyRecordsButSendsNothingButTheMswHalf) {
    Control c(nullptr, QString());
    c.address = 100;
    c.index = 0;
    c.mswAddress = 101;
    c.mswIndex = 0;
    c.addAddress("n", 200, 0);
    c.setReadOnly(true);
    Recorder r(&c);
    c.setValue(3, true);
    EXPECT_EQ(r.take(), (Lines{"changed 3"}));
    // v has the halves 2 and 1. Read-only stops setSlot64(), high half included, and the named
    // setSlot(); only setSlotMsw() still sends its half, the 2.
    const Int64 v = (Int64(2) << 32) | 1;
    QMetaObject::invokeMethod(&c, "setSlot64", Q_ARG(Int64, v));
    QMetaObject::invokeMethod(&c, "setSlot", Q_ARG(QString, "n"), Q_ARG(int, 1));
    EXPECT_TRUE(r.log.empty());
    QMetaObject::invokeMethod(&c, "setSlotMsw", Q_ARG(Int64, v));
    EXPECT_EQ(r.take(), (Lines{"SET 101,0=2"}));
}

// A profile keeps a 64-bit value as its two halves, each under its own parameter,
// and a control that is given both back holds the value again.
TEST(ControlValue, APersistentSixtyFourBitValueIsSavedAsBothHalves) {
    // The values mix the signs of the halves. 4886718345 is 1 and 591751049; INT64_MAX is
    // 2147483647 and -1, so a low half extended with its sign would spoil the high one.
    for (const Int64 v : std::vector<Int64>{4886718345, -2, INT64_MAX, INT64_MIN, 0}) {
        SCOPED_TRACE(v);
        Control c(nullptr, QString());
        c.address = 100;
        c.index = 0;
        c.mswAddress = 101;
        c.mswIndex = 2;
        c.setPersistent(true);
        std::vector<int32_t> low = ack(100, 0, {static_cast<int32_t>(v)});
        std::vector<int32_t> high = ack(101, 2, {static_cast<int32_t>(v >> 32)});
        c.ackTel(tel(low));
        // The high half has not come yet: nothing stands for it.
        IdValueMap map;
        c.saveCurrentVal(map, false);
        EXPECT_EQ(map.keys(), QList<IndexedAddr>{IndexedAddr(100, 0)});
        c.ackTel(tel(high));
        map.clear();
        c.saveCurrentVal(map, false);
        ASSERT_EQ(map.size(), 2);

        Control back(nullptr, QString());
        back.address = 100;
        back.index = 0;
        back.mswAddress = 101;
        back.mswIndex = 2;
        Int64 restored = 0;
        QObject::connect(&back, &Control::ackd64, [&](Int64 x) { restored = x; });
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            std::vector<int32_t> words = ack(it.key().address, it.key().index, {it->value});
            back.ackTel(tel(words));
        }
        EXPECT_EQ(restored, v);
    }
    // A pair that is the control's own holds no second half.
    Control same(nullptr, QString());
    same.address = 100;
    same.index = 0;
    same.mswAddress = 100;
    same.mswIndex = 0;
    same.setPersistent(true);
    std::vector<int32_t> words = ack(100, 0, {7});
    same.ackTel(tel(words));
    IdValueMap map;
    same.saveCurrentVal(map, false);
    EXPECT_EQ(map.size(), 1);
    EXPECT_EQ(map.value(IndexedAddr(100, 0)).value, 7);
}

TEST(ControlValue, SetSlotSendsWithoutStoring) {
    Control c(nullptr, QString());
    c.address = 100;
    c.index = 0;
    c.mswAddress = 101;
    c.mswIndex = 1;
    Recorder r(&c);
    // (5 << 32) | 6 splits into 6 for the primary address and 5 for the high one.
    QMetaObject::invokeMethod(&c, "setSlot64", Q_ARG(Int64, (Int64(5) << 32) | 6));
    EXPECT_EQ(r.take(), (Lines{"SET 100,0=6", "SET 101,1=5"}));
    bool valid = true;
    c.getValue(&valid);
    EXPECT_FALSE(valid);
}

TEST(ControlValue, SetSlotByNameTakesTheLastEntryWithAnIndex) {
    struct Case {
        const char* name;
        Lines sent;
    } cases[] = {
        {"pos", {"SET 1002,2=9"}},
        {"all", {}},      // only index -1
        {"nowhere", {}},  // nobody carries the name
        {"neg", {}},      // a negative address
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Control c(nullptr, QString("own"));
        // pos has three entries: 1000,0 has an index but is not the last that does, and 1003,-1 is
        // last but has none, which leaves 1002,2.
        c.addAddress("pos", 1000, 0);
        c.addAddress("pos", 1002, 2);
        c.addAddress("pos", 1003, -1);
        c.addAddress("all", 1004, -1);
        c.addAddress("neg", -5, 0);
        Recorder r(&c);
        QMetaObject::invokeMethod(&c, "setSlot", Q_ARG(QString, k.name), Q_ARG(int, 9));
        EXPECT_EQ(r.take(), k.sent);
    }
}

TEST(ControlValue, PsetAccessWordCarriesTheLowHalfOnly) {
    Control c(nullptr, QString());
    c.address = 100;
    c.index = 0;
    // Three fields lie at bits 16, 8 and 0; the bits added in the next call fall outside them and
    // are dropped.
    const int target = (1 << 16) | (2 << 8) | 3;
    c.setPsetAddress(target | (0x70 << 24) | 0xC0);  // bits outside the fields
    EXPECT_EQ(c.getPsetAddress(), target);
    // The access word packs the same fields closer, at bits 11, 7 and 1: 2048 + 256 + 6 = 0x906,
    // shifted to the upper half. That leaves 16 bits for the value, so 0x12345 goes out as
    // 0x09062345, while changed reports all of it, 74565.
    const int word = ((1 << 11) | (2 << 7) | (3 << 1)) << 16;
    Recorder r(&c);
    c.setValue(0x12345, true);
    EXPECT_EQ(r.take(), (Lines{"SET 100,0=" + std::to_string(word | 0x2345), "changed 74565"}));
    // The acknowledged value is taken whole.
    auto t = ack(100, 0, {word | 0x2345});
    c.ackTel(tel(t));
    EXPECT_EQ(c.getValue(), word | 0x2345);
}

TEST(ControlValue, PsetAndCsetInterfacesFollowTheOwnValue) {
    Control c(nullptr, QString());
    c.address = 100;
    c.index = 0;
    c.addTypesDefintion(1, 11, 11, 1, 2, 3);
    c.addTypesDefintion(3, 12, 12, 4, 5, 6);
    Recorder r(&c);
    c.setValue(0x10007, true);
    // 65543 is 0x10007. The own parameter gets it whole, the pset interface only its lower 16
    // bits, 7, behind the access word. All sends come before changed.
    const int pset = ((1 << 11) | (2 << 7) | (3 << 1)) << 16 | 7;
    const int cset = ((4 << 11) | (5 << 7)) << 16 | 6;
    EXPECT_EQ(r.take(), (Lines{"SET 100,0=65543", "SET 11,0=" + std::to_string(pset),
                               "SET 12,0=" + std::to_string(cset), "changed 65543"}));
}

// ---- asking and reconnecting ----

TEST(ControlAsk, GetSlotAsksPrimaryMswAndOtherAddresses) {
    // The name only selects among the named entries; the primary and high addresses are asked with
    // each of these names. Named entries are skipped when they share the primary address, as same
    // does, or have no index, as every does. With a primary index of -1 the high half is not asked
    // either.
    struct Case {
        const char* what;
        int index;
        QString name;
        Lines sent;
    } cases[] = {
        {"all", 0, QString(), {"GET 100,0", "GET 101,0", "GET 300,1"}},
        {"by name", 0, "far", {"GET 100,0", "GET 101,0", "GET 300,1"}},
        {"other name", 0, "same", {"GET 100,0", "GET 101,0"}},
        {"no index", -1, QString(), {"GET 300,1"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Control c(nullptr, QString("own"));
        c.address = 100;
        c.index = k.index;
        c.mswAddress = 101;
        c.mswIndex = 0;
        c.addAddress("same", 100, 4);
        c.addAddress("far", 300, 1);
        c.addAddress("every", 301, -1);
        Recorder r(&c);
        c.getSlot(k.name);
        EXPECT_EQ(r.take(), k.sent);
    }
}

TEST(ControlAsk, ChangeIndexRebindsAndAsksOnlyForAnIndex) {
    Control c(nullptr, QString("own"));
    c.address = 100;
    c.index = 0;
    c.addAddress("named", 400, 0);
    c.addAddress(QString(), 500, 1);
    // false stores the 3 as a server value, which changeIndex(-1) keeps and changeIndex(2)
    // discards.
    c.setValue(3, false);
    Recorder r(&c);
    c.changeIndex(-1);
    EXPECT_TRUE(r.log.empty());
    EXPECT_EQ(c.address, 500);
    EXPECT_EQ(c.index, -1);
    EXPECT_TRUE(c.hasValueFromServer());
    c.changeIndex(2);
    EXPECT_EQ(r.take(), (Lines{"GET 500,2", "GET 400,0"}));
    EXPECT_FALSE(c.hasValueFromServer());
}

TEST(ControlAsk, FindAndTranslateNamedAddresses) {
    Control c(nullptr, QString("own"));
    c.address = 1;
    c.index = 2;
    c.addAddress("a", 10, 0);
    c.addAddress("a", 10, 1);
    c.addAddress("b", 11, -1);
    int a = 0, i = 0;
    // The first entry of a name wins here, unlike in setSlot(), which takes the last. A name that
    // is not found returns false but still fills in the primary pair, 1 and 2.
    EXPECT_TRUE(c.findAddress("a", &a, &i));
    EXPECT_EQ(std::make_pair(a, i), std::make_pair(10, 0));
    EXPECT_FALSE(c.findAddress("z", &a, &i));
    EXPECT_EQ(std::make_pair(a, i), std::make_pair(1, 2));
    EXPECT_EQ(c.translateAddress(10, 1), "a");
    EXPECT_EQ(c.translateAddress(11, -1), "b");
    // The index has to match exactly: the -1 of b is not taken as every index here.
    EXPECT_EQ(c.translateAddress(11, 3), "");
    EXPECT_EQ(c.getConnections(), (QStringList{"a", "a", "b"}));
    // The own name binds the primary parameter.
    c.addAddress("own", 12, 5);
    EXPECT_EQ(std::make_pair(c.address, c.index), std::make_pair(12, 5));
}

// ---- over a connection ----

class ControlOnline : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(client.connectTo(fake.port()));
        // The client may see its end up before the controller has taken the connection.
        ASSERT_TRUE(guitest::waitUntil([&] { return fake.connected(); }));
    }
    void wire(Control& c, bool connectedNow = false) {
        // connectedNow tells the control that the link is already up, so it asks for its values at
        // once; otherwise it waits for the connected signal.
        c.makeConnections(&client, connectedNow, ClientHarness::sendTelegramSlot,
                          ClientHarness::sendSlot, ClientHarness::ackSignal,
                          ClientHarness::connectedSignal, ClientHarness::requestSignal);
    }
    // Declared before client so that it is destroyed after it.
    testkit::FakeController fake;
    ClientHarness client;
};

TEST_F(ControlOnline, PgetIsPolledEverySecondAndItsAnswerTaken) {
    Control c(nullptr, QString());
    wire(c);
    // (3 << 11) | (1 << 7) | (7 << 1) is 0x188E, so the poll is a set of 0x188E0000 at address 13,
    // and the answer is expected at 14 with the same upper half.
    c.addTypesDefintion(2, 13, 14, 3, 1, 7);
    EXPECT_TRUE(c.isPolling());
    auto poll = [](const UcTelegram& t) { return isSetOf(t, 13, 0, 0x188E0000); };
    ASSERT_TRUE(guitest::waitUntil([&] { return fake.countMatching(poll) >= 2; }, 8000));
    const auto at = fake.receivedAtMs(poll);
    // 800 rather than 1000 leaves room for timer and delivery jitter.
    EXPECT_GE(at[1] - at[0], 800);

    QSignalSpy ackd(&c, &Control::ackd);
    ASSERT_TRUE(fake.push(ack(14, 0, {0x188E0042})));
    ASSERT_TRUE(guitest::waitUntil([&] { return ackd.count() == 1; }));
    EXPECT_EQ(ackd.at(0).at(0).toInt(), 66);
    // Another register's answer on the same carrier is not ours.
    ASSERT_TRUE(fake.push(ack(14, 0, {0x11110042})));
    ASSERT_TRUE(fake.push(ack(14, 0, {0x188E0043})));
    // Telegrams arrive in order, so a second ackd of 67 means the 0x1111 answer was passed over.
    ASSERT_TRUE(guitest::waitUntil([&] { return ackd.count() == 2; }));
    EXPECT_EQ(ackd.at(1).at(0).toInt(), 67);
}

TEST_F(ControlOnline, ReconnectionResendsLocalValuesAndAsksForTheRest) {
    IQTcpThread::_pauseStepMs = 5;
    // Three cases: local has a value of its own and sends it again, watch only listens, and plain
    // has no value and must ask.
    Control local(nullptr, QString());
    local.address = 100;
    local.index = 0;
    local.addAddress("n", 200, 0);
    Control watch(nullptr, QString());
    watch.address = 110;
    watch.index = 0;
    watch.setWatchOnly(true);
    Control plain(nullptr, QString());
    plain.address = 120;
    plain.index = 0;
    plain.addAddress("same", 120, 1);
    plain.addAddress("far", 130, 2);
    plain.addAddress("every", 140, -1);
    for (Control* c : {&local, &watch, &plain}) wire(*c);
    local.setValue(5, true);
    // The first set must have arrived before the count is taken, or it would be mistaken for one
    // sent after the reconnection.
    ASSERT_TRUE(
        guitest::waitForTelegram(fake, [](const UcTelegram& t) { return isSetOf(t, 100, 0, 5); }));

    const size_t before = fake.received().size();
    fake.closeClient();
    ASSERT_TRUE(guitest::waitUntil([&] { return fake.waitForConnections(2, 0); }, 20000));
    ASSERT_TRUE(guitest::waitUntil([&] { return client.isConnected(); }));
    auto count = [&](const std::function<bool(const UcTelegram&)>& m) {
        return fake.countMatching(m);
    };
    ASSERT_TRUE(guitest::waitUntil(
        [&] { return count([](const UcTelegram& t) { return isGetOf(t, 130, 2); }) == 2; }));
    QTest::qWait(50);
    const auto all = fake.received();
    std::vector<std::string> after;
    for (size_t k = before; k < all.size(); ++k) {
        const UcTelegram& t = all[k];
        if (t.Addr >= 359 && t.Addr <= 1647) continue;  // the fake's identity reads
        after.push_back((t.OpCode == UC_SET ? "SET " : "GET ") + std::to_string(t.Addr) + "," +
                        std::to_string(t.Index));
    }
    // local asks nothing, not even for its named 200, and watch is silent. plain asks like
    // getSlot(), 120,0 and 130,2, and then for each named address with an index, so 130,2 comes
    // twice.
    EXPECT_EQ(after, (Lines{"SET 100,0", "GET 120,0", "GET 130,2", "GET 120,1", "GET 130,2"}));
    IQTcpThread::_pauseStepMs = 20;
}

TEST_F(ControlOnline, ConnectedNowAsksAtOnceAndAcksArriveThroughTheClient) {
    fake.setReply(150, testkit::FakeController::Reply::Value, 42);
    Control c(nullptr, QString());
    c.address = 150;
    c.index = 0;
    // Set up before wire(), which already sends the request; the fake answers address 150 with 42.
    QSignalSpy changed(&c, &Control::changed);
    wire(c, true);
    ASSERT_TRUE(guitest::waitUntil([&] { return changed.count() == 1; }));
    EXPECT_EQ(changed.at(0).at(0).toInt(), 42);
}

TEST_F(ControlOnline, BlockSetIsOneTelegramToTheNamedAddress) {
    Control c(nullptr, QString());
    c.address = 100;
    c.index = 0;
    c.addAddress("blk", 700, 3);
    wire(c);
    const int words[3] = {1, -2, 3};
    // The index argument replaces the one bound to the name: blk is at 700,3 but the block goes to
    // 700,9. An empty name means the primary address, and an unknown name sends nothing, which
    // leaves two sets.
    QMetaObject::invokeMethod(&c, "setSlot", Q_ARG(QString, "blk"), Q_ARG(int, 9),
                              Q_ARG(const int*, words), Q_ARG(int, 3));
    QMetaObject::invokeMethod(&c, "setSlot", Q_ARG(QString, QString()), Q_ARG(int, 1),
                              Q_ARG(const int*, words), Q_ARG(int, 1));
    QMetaObject::invokeMethod(&c, "setSlot", Q_ARG(QString, "none"), Q_ARG(int, 1),
                              Q_ARG(const int*, words), Q_ARG(int, 1));
    auto block = [](const UcTelegram& t) {
        return t.OpCode == UC_SET && t.Addr == 700 && t.Index == 9 && t.Len == 28 &&
               t.Data[0] == 1 && t.Data[1] == -2 && t.Data[2] == 3;
    };
    auto own = [](const UcTelegram& t) { return isSetOf(t, 100, 1, 1); };
    ASSERT_TRUE(guitest::waitForTelegram(fake, block));
    ASSERT_TRUE(guitest::waitForTelegram(fake, own));
    QTest::qWait(50);
    EXPECT_EQ(fake.countMatching([](const UcTelegram& t) { return t.OpCode == UC_SET; }), 2);
}

TEST_F(ControlOnline, ABlockBeyondTheTelegramStructIsSentWhole) {
    Control c(nullptr, QString());
    c.addAddress("long", 500, 0);
    wire(c);
    std::vector<int> words(10000);
    for (size_t i = 0; i < words.size(); ++i) words[i] = int(i) - 5000;
    QMetaObject::invokeMethod(&c, "setSlot", Q_ARG(QString, "long"), Q_ARG(int, 0),
                              Q_ARG(const int*, words.data()), Q_ARG(int, 10000));
    auto block = [](const UcTelegram& t) { return t.OpCode == UC_SET && t.Addr == 500; };
    ASSERT_TRUE(guitest::waitForTelegram(fake, block));
    std::vector<int32_t> want = {ucLenFor(10000), UC_SET, 500, 0, 0};
    want.insert(want.end(), words.begin(), words.end());
    // Compared as raw bytes, since the block is longer than a UcTelegram can hold. The size picks
    // it out: 10005 words, 40020 bytes.
    const auto all = fake.receivedBytes();
    const auto sent = std::find_if(all.begin(), all.end(), [&](const std::vector<uint8_t>& b) {
        return b.size() == want.size() * 4;
    });
    ASSERT_NE(sent, all.end());
    EXPECT_EQ(std::memcmp(sent->data(), want.data(), sent->size()), 0);
}

TEST_F(ControlOnline, ValuesAreStoredForProfilesByTheFirstVisibleControl) {
    QWidget parent;
    // parent is never shown, so visible here cannot mean on screen: a label counts as visible
    // unless it was hidden itself.
    QLabel shown(&parent);
    QLabel hidden(&parent);
    hidden.hide();
    struct Shown : Control {
        Shown(QWidget* w, QString text) : Control(nullptr, QString()), text(std::move(text)) {
            widget = w;
        }
        QString getDisplayedValue() const override { return text; }
        QString text;
    };
    Shown a(&hidden, "a"), b(&shown, "b"), late(&hidden, "late");
    Control bare(nullptr, QString());
    Shown unpersisted(&shown, "u");
    for (Shown* s : {&a, &b, &late}) s->setPersistent(true);
    bare.setPersistent(true);
    for (Control* c : std::initializer_list<Control*>{&a, &b, &late, &bare, &unpersisted}) {
        c->address = 100;
        c->index = 0;
        wire(*c);
    }
    bare.address = 101;
    unpersisted.address = 102;
    Control noValue(nullptr, QString());
    noValue.address = 103;
    noValue.index = 0;
    noValue.setPersistent(true);
    wire(noValue);
    // Values are 1, 2 and 3. The 102 goes last, so once unpersisted has its value the other two
    // have been handled.
    for (int addr : {100, 101, 102}) ASSERT_TRUE(fake.push(ack(addr, 0, {addr - 99})));
    ASSERT_TRUE(guitest::waitUntil([&] { return unpersisted.hasValueFromServer(); }));

    IdValueMap persisted = client.requestValues(false);
    // 100 and 101 remain: unpersisted is not persistent and noValue never got a value. With true
    // the persistence no longer counts, which gives 3, but a value is still needed.
    ASSERT_EQ(persisted.size(), 2);
    const DVal v = persisted.value(IndexedAddr(100, 0));
    EXPECT_EQ(v.value, 1);
    // The hidden control came first, the shown one replaced it, the later hidden one
    // did not.
    EXPECT_EQ(v.text, "b");
    EXPECT_TRUE(v.visible);
    EXPECT_FALSE(persisted.value(IndexedAddr(101, 0)).visible);
    EXPECT_EQ(client.requestValues(true).size(), 3);
}

// ---- wiring ----

TEST(ControlWiring, FailedConnectWritesATraceLine) {
    testkit::TraceCapture trace;
    ClientHarness client;
    Control c(nullptr, QString("knob"));
    // The leading 1 is the mark Qt's SLOT() macro puts before a signature. No such slot exists, so
    // the connect fails and the trace must name both control and slot.
    c.makeConnections(&client, false, QString(), "1noSuchSlot(bool, int, int, int)", QString(),
                      QString(), QString());
    EXPECT_TRUE(trace.contains("knob"));
    EXPECT_TRUE(trace.contains("noSuchSlot"));
}

TEST(ControlWiring, SignaturesAreFoundByTheirTextsInOrder) {
    const QMetaObject& m = Control::staticMetaObject;
    Control probe(nullptr, QString());  // registers the names
    EXPECT_NE(QMetaType::type("Int64"), 0);
    EXPECT_NE(QMetaType::type("Int32"), 0);
    const char* signalsInOrder[] = {
        "send(bool,int,int,int)", "send(const UcTelegram*)",     "ackd(int)",   "ackd64(Int64)",
        "ackdx(QString,int,int)", "ackdl(QString,int,int,int*)", "changed(int)"};
    // A missing signature gives -1 and so cannot exceed last. last runs on into the slots, since
    // moc numbers a class's signals before its slots; other methods may lie in between.
    int last = -1;
    for (const char* s : signalsInOrder) {
        SCOPED_TRACE(s);
        const int i = m.indexOfSignal(s);
        EXPECT_GT(i, last);
        last = i;
    }
    const char* slotsInOrder[] = {"setSlot(int)",
                                  "setSlot64(Int64)",
                                  "setSlot(QString,int)",
                                  "setSlot(QString,int,const int*,int)",
                                  "pollPget()",
                                  "setSlotMsw(Int64)",
                                  "handlePgets(Int32)",
                                  "handlePsets(Int32)",
                                  "handleCsets(Int32)",
                                  "clientConnected()",
                                  "saveCurrentVal(IdValueMap&,bool)",
                                  "getSlot(QString,bool)",
                                  "ackTel(UcAckTelegram*)",
                                  "changeIndex(int)",
                                  "markWidget(bool)"};
    for (const char* s : slotsInOrder) {
        SCOPED_TRACE(s);
        const int i = m.indexOfSlot(s);
        EXPECT_GT(i, last);
        last = i;
    }
}

TEST(ControlWiring, MarkingColoursTheWidgetBackground) {
    QLabel label;
    ProxyControl p(nullptr, &label);
    EXPECT_EQ(p.widget, &label);
    p.markWidget(true);
    // A palette colour alone does not paint a plain widget's background; autoFillBackground has to
    // go with it, and is taken back on unmarking.
    EXPECT_TRUE(label.autoFillBackground());
    EXPECT_EQ(label.palette().color(QPalette::Window), QColor(Qt::lightGray));
    p.markWidget(false);
    EXPECT_FALSE(label.autoFillBackground());
    Control bare(nullptr, QString());
    bare.markWidget(true);  // nothing to mark
}
