// The built-in simulated controller, driven through the connection interface as
// the server drives it: SET and GET answers, the TELLs of its fixed addresses, and
// what its two data generators send for each simulated product. Pauses go through
// the simulator's sleep seam, recorded and shortened, so long timings run fast.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <vector>

#include "base/tdc56.h"
#include "base/telegram.h"
#include "base/testkit/scratchdir.h"
#include "devlink/qzc.h"
#include "devlink/sim/simgenerators.h"
#include "devlink/sim/simquarn.h"
#include "devlink/sim/simreplyqueue.h"
#include "devlink/simsettings.h"
#include "devlink/tests/testutil.h"
#include "productspec/productspec.h"

namespace {

constexpr int WAIT_MS = 8000;
constexpr int32_t DATA0 = 0xF00;

std::mutex _sleepLock;
std::vector<unsigned long> _sleeps;  // guarded by _sleepLock

// Records every simulator pause and takes a tenth of it.
void fastSleep(unsigned long ms) {
    {
        std::lock_guard<std::mutex> lock(_sleepLock);
        _sleeps.push_back(ms);
    }
    IThread::sleep(ms / 10);
}

std::vector<unsigned long> takeSleeps() {
    std::lock_guard<std::mutex> lock(_sleepLock);
    std::vector<unsigned long> s;
    s.swap(_sleeps);
    return s;
}

// One telegram as received, with its data words.
struct Tel {
    int32_t len, op, addr, index, cno;
    std::vector<int32_t> data;
    int32_t word(size_t i) const { return i < data.size() ? data[i] : -12345; }
};

bool isTell(const Tel& t, int32_t addr) {
    return t.op == UC_TELL && t.addr == addr;
}

// The simulator as device `dev`, reset to its state at process start and set up for
// one product code (NO_SPEC: no ProductSpec at all).
class SimTest : public ::testing::Test {
protected:
    static constexpr int64_t NO_SPEC = -2;

    void start(int64_t productCode) {
        ucQuarnReset();
        ucQuarnSetSleep(fastSleep);
        takeSleeps();
        if (productCode != NO_SPEC) {
            _spec.code = productCode;
            ucQuarnSetProductSpec(&_spec);
        }
        int added = 0, before = 0;
        ASSERT_EQ(0, QZC_presence(&added, &before, QZC_PRESENCE_SIMULATOR));
        ASSERT_EQ(1, added);
        dev = static_cast<unsigned>(before);
        ASSERT_EQ(0, QZC_connect(dev));
    }
    void TearDown() override {
        QZC_clean();
        ucQuarnReset();
        ucQuarnSetSleep(nullptr);
    }

    void send(int32_t op, int32_t addr, int32_t index, int32_t cno,
              const std::vector<int32_t>& words) {
        std::vector<int32_t> t = {static_cast<int32_t>(16 + 4 * words.size()), op, addr, index,
                                  cno};
        t.insert(t.end(), words.begin(), words.end());
        ASSERT_EQ(0, QZC_send(dev, static_cast<int>(t.size() * 4), t.data()));
    }
    void set(int32_t addr, int32_t index, int32_t value, int32_t cno = 1) {
        send(UC_SET, addr, index, cno, {value});
    }
    void get(int32_t addr, int32_t index = 0, int32_t cno = 7) {
        send(UC_GET, addr, index, cno, {});
    }

    // The next telegram; false after a time-out of the simulator (100 ms of nothing).
    bool recv(Tel& t) {
        int32_t buf[QZC_TRANSFER_SIZE / 4];
        if (QZC_recv(dev, buf) != 0) return false;
        t.len = buf[0];
        t.op = buf[1];
        t.addr = buf[2];
        t.index = buf[3];
        t.cno = buf[4];
        t.data.assign(buf + 5, buf + 5 + (t.len - 16 + 3) / 4);
        return true;
    }
    // Everything queued now, up to the first quiet 100 ms.
    std::vector<Tel> drain() {
        std::vector<Tel> all;
        Tel t;
        while (recv(t)) all.push_back(t);
        return all;
    }
    // Skips to the first telegram that matches, within the deadline.
    bool next(Tel& t, const std::function<bool(const Tel&)>& match, int ms = WAIT_MS) {
        double end = IThread::monotonicMs() + ms;
        while (IThread::monotonicMs() < end)
            if (recv(t) && match(t)) return true;
        return false;
    }
    // The answer to a GET of the cell.
    Tel answer(int32_t addr, int32_t index = 0) {
        get(addr, index, 9);
        Tel t{};
        EXPECT_TRUE(next(t, [&](const Tel& a) {
            return a.op == UC_ACK && a.addr == addr && a.index == index && a.cno == 9;
        }));
        return t;
    }
    // Data words of channel 0 TELLs, concatenated until at least n have come.
    std::vector<int32_t> channelWords(int32_t addr, size_t n) {
        std::vector<int32_t> words;
        Tel t;
        while (words.size() < n && next(t, [&](const Tel& a) { return isTell(a, addr); }))
            words.insert(words.end(), t.data.begin(), t.data.end());
        return words;
    }

    ProductSpec _spec;
    unsigned dev = 0;
};

// ---------------------------------------------------------------- device list

TEST_F(SimTest, PresenceListsOneSimulatorWhoseIdentityComesFromTheCache) {
    ucQuarnReset();
    int added = -1, before = -1;
    ASSERT_EQ(0, QZC_presence(&added, &before, QZC_PRESENCE_SIMULATOR));
    ASSERT_EQ(1, added);
    dev = static_cast<unsigned>(before);
    EXPECT_STREQ("SIMULATOR", QZC_getAddress(dev));
    EXPECT_EQ(128, QZC_getInterface(dev));

    // Not even connected: the answers can only come from the cache.
    int32_t type = 0, id = 0;
    EXPECT_EQ(0, QZC_getType(dev, &type));
    EXPECT_EQ(0, QZC_getId(dev, &id));
    EXPECT_EQ(static_cast<int32_t>(0xFFFFFFFEu), type);
    EXPECT_EQ(999, id);
    ASSERT_EQ(0, QZC_connect(dev));
    EXPECT_EQ(7, QZC_connect(dev));
    EXPECT_TRUE(drain().empty());  // no GET reached the simulator
    EXPECT_EQ(0, QZC_disconnect(dev));
    EXPECT_EQ(0, QZC_getConnected(dev));
}

TEST_F(SimTest, TheNextSearchReportsTheHardwareTypeSet) {
    ucQuarnReset();
    for (int32_t type : {0x6900, 0x6A00, 0x6F00}) {
        SCOPED_TRACE(type);
        simSetSearchHardwareType(type);
        int added = -1, before = -1;
        ASSERT_EQ(0, QZC_presence(&added, &before, QZC_PRESENCE_SIMULATOR));
        int32_t got = 0;
        EXPECT_EQ(0, QZC_getType(static_cast<unsigned>(before), &got));
        EXPECT_EQ(type, got);
    }
    ucQuarnReset();  // back to the default
    int added = -1, before = -1;
    ASSERT_EQ(0, QZC_presence(&added, &before, QZC_PRESENCE_SIMULATOR));
    int32_t got = 0;
    EXPECT_EQ(0, QZC_getType(static_cast<unsigned>(before), &got));
    EXPECT_EQ(-2, got);
}

TEST_F(SimTest, SetsAreLoggedInTheOrderTheyCame) {
    start(NO_SPEC);
    set(325, 0, 1, 0);
    set(48, 2, 4, 0);
    set(49, 2, 3);
    send(UC_SET, 60, 0, 0, {});  // no data word to log
    const std::vector<SimSetRecord> expected = {{325, 0, 1}, {48, 2, 4}, {49, 2, 3}};
    EXPECT_EQ(simSetLog(), expected);
    simClearSetLog();
    EXPECT_TRUE(simSetLog().empty());
    for (int i = 0; i < SIM_SET_LOG_SIZE + 2; ++i) set(700, 0, i, 0);
    std::vector<SimSetRecord> log = simSetLog();
    ASSERT_EQ(log.size(), static_cast<size_t>(SIM_SET_LOG_SIZE));
    EXPECT_EQ(log.front().value, 2);  // the oldest went first
    EXPECT_EQ(log.back().value, SIM_SET_LOG_SIZE + 1);
}

TEST_F(SimTest, ATellOfAnyLengthGoesOutAsGiven) {
    start(NO_SPEC);
    const unsigned char bytes[7] = {1, 2, 3, 4, 5, 6, 7};
    simSendTell(5000, 3, bytes, 7);
    simSendTell(5001, 0, nullptr, 4076);
    simSendTell(5002, 0, nullptr, 4077);  // beyond the largest telegram: not sent
    Tel t;
    ASSERT_TRUE(recv(t));
    EXPECT_EQ(t.op, UC_TELL);
    EXPECT_EQ(t.addr, 5000);
    EXPECT_EQ(t.index, 3);
    EXPECT_EQ(t.len, 23);
    EXPECT_EQ(0, memcmp(t.data.data(), bytes, 7));
    ASSERT_TRUE(recv(t));
    EXPECT_EQ(t.addr, 5001);
    EXPECT_EQ(t.len, 4092);
    EXPECT_FALSE(recv(t));
}

TEST_F(SimTest, ATimeTaggerStreamRunsWhileDataAreOn) {
    start(NO_SPEC);
    set(678, 0, 0x5, 0);
    set(48, 1, 2, 0);
    set(49, 1, 5, 0);
    set(48, 3, 4, 0);
    EXPECT_TRUE(drain().empty());  // data still off
    set(326, 0, 1, 0);
    Tel t;
    ASSERT_TRUE(next(t, [](const Tel& a) { return isTell(a, 3841); }));
    EXPECT_EQ(t.len % 4, 0);
    Tdc56Instance* dec = tdc56Init();
    tdc56Decode60b(dec, reinterpret_cast<const uint8_t*>(t.data.data()), -(t.len - 16),
                   TDC56_MARKER_ALL);
    std::vector<PpTimest> out(TDC56_RING_SIZE);
    int n = tdc56Pop(dec, out.data());
    tdc56DeInit(dec);
    ASSERT_GT(n, 0);
    out.resize(static_cast<size_t>(n));
    for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_TRUE(out[i].channel == 0 || out[i].channel == 2) << i;
        if (i > 0) {
            EXPECT_GT(out[i].time, out[i - 1].time) << i;
        }
    }
    ASSERT_TRUE(next(t, [](const Tel& a) { return isTell(a, 3843); }));
    EXPECT_EQ(t.len, 16 + 33 * 4);
    set(326, 0, 0, 0);
    drain();
    EXPECT_TRUE(drain().empty());
}

TEST_F(SimTest, ConnectThreadIdentifiesTheSimulatorAsTheServerDoes) {
    start(0x8);
    ASSERT_EQ(0, QZC_disconnect(dev));
    ASSERT_EQ(0, QZC_startupAsync(dev, 2144));
    ASSERT_TRUE(
        waitUntil([this] { return QZC_getStartupRunning(dev, nullptr, nullptr) == 0; }, WAIT_MS));
    int code = -1, stage = -1;
    QZC_getStartupRunning(dev, &code, &stage);
    EXPECT_EQ(0, code);
    EXPECT_EQ(QZC_STAGE_SERIAL, stage);
    EXPECT_EQ(1, QZC_getConnected(dev));
    int32_t serial = 0, extra = 0;
    EXPECT_EQ(0, QZC_getFeature(dev, 1647, &serial, 0));
    EXPECT_EQ(0, QZC_getFeature(dev, 2144, &extra, 0));
    EXPECT_EQ(1, serial);
    EXPECT_EQ(15, extra);
}

// ---------------------------------------------------------------- SET and GET

TEST_F(SimTest, FixedAddressesAnswerTheirValuesWhateverIsStored) {
    start(NO_SPEC);
    struct Case {
        int32_t addr;
        int32_t value;
    } cases[] = {{41, 20000000}, {52, 2500000}, {216, 25000000}, {360, 999}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.addr);
        set(c.addr, 0, 4711);
        Tel t = answer(c.addr);
        EXPECT_EQ(24, t.len);
        EXPECT_EQ(0, t.word(0));
        EXPECT_EQ(c.value, t.word(1));
    }
    // A never-set cell answers 0; address 3 answers what was stored there.
    Tel t = answer(12345, 3);
    EXPECT_EQ(24, t.len);
    EXPECT_EQ((std::vector<int32_t>{0, 0}), t.data);
    set(3, 0, 77);
    EXPECT_EQ(77, answer(3, 5).word(1));
    // Without a ProductSpec the simulator is of the end row's type.
    EXPECT_EQ(static_cast<int32_t>(0xFFFFFFFEu), answer(359).word(1));
}

TEST_F(SimTest, InitialisationFollowsTheProductTable) {
    struct Case {
        int64_t code;
        int32_t hwType, productCode;
    } cases[] = {
        {NO_SPEC, static_cast<int32_t>(0xFFFFFFFEu), 0},
        {0x12345, static_cast<int32_t>(0xFFFFFFFEu), 0},  // a code the table lacks
        {-1, static_cast<int32_t>(0xFFFFFFFEu), 0},       // a ProductSpec without a code
        {0x8, 0x6400, 0x8},
        {0x4000, 0x6500, 0x4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.code);
        start(c.code);
        EXPECT_EQ(c.hwType, answer(359).word(1));
        EXPECT_EQ(c.productCode, ucQuarnProductCode());
        EXPECT_EQ(15, answer(2144).word(1));
        // The bare simulator is a time tagger whose inputs start as LVTTL.
        EXPECT_EQ(c.code == NO_SPEC ? 1 : 3, answer(960, 31).word(1));
        EXPECT_EQ(c.code == NO_SPEC ? 1 : 0, answer(960, 32).word(1));
        // Only a product with a generator has its channels' initial divider stored.
        EXPECT_EQ(c.productCode ? 10 : 0, answer(50, 98).word(1));
        EXPECT_EQ(c.productCode == 0x4000 ? 8192 : 0, answer(1153).word(1));
        QZC_clean();
    }
}

TEST_F(SimTest, SetAckEchoesAtMostHundredBytesWhileTheStoreKeepsAll) {
    start(NO_SPEC);
    struct Case {
        int words;
        int32_t ackLen;
    } cases[] = {{10, 60}, {100, 120}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        std::vector<int32_t> v(c.words);
        for (int i = 0; i < c.words; ++i) v[i] = 1000 + i;
        send(UC_SET, 5000, 2, 0x00000011, v);
        Tel ack;
        ASSERT_TRUE(recv(ack));
        EXPECT_EQ(UC_ACK, ack.op);
        EXPECT_EQ(0x11, ack.cno);
        EXPECT_EQ(c.ackLen, ack.len);
        EXPECT_EQ(0, ack.word(0));
        EXPECT_EQ(1000, ack.word(1));
        Tel all = answer(5000, 2);
        EXPECT_EQ(c.words * 4 + 20, all.len);
        EXPECT_EQ(1000 + c.words - 1, all.word(c.words));
    }
}

TEST_F(SimTest, BadSetsAreIgnoredWithATraceLine) {
    start(NO_SPEC);
    TraceCapture trace;
    // A Len that claims more than was sent.
    int32_t lying[] = {400, UC_SET, 5002, 0, 1, 55};
    ASSERT_EQ(0, QZC_send(dev, sizeof lying, lying));
    // Channel and spot-group indexes outside their ranges select nothing.
    set(48, 99, 1);
    set(50, -1, 5);
    set(598, 4, 1);
    // Operations other than SET and GET get no answer.
    send(UC_DO, 5003, 0, 1, {1});
    std::vector<Tel> acks = drain();
    ASSERT_EQ(3u, acks.size());
    for (const Tel& a : acks)
        EXPECT_TRUE(a.op == UC_ACK && (a.addr == 48 || a.addr == 50 || a.addr == 598));
    EXPECT_EQ(0, answer(5002).word(1));
    EXPECT_EQ(1, answer(48, 99).word(1));  // stored like any other value
    EXPECT_TRUE(trace.contains("Simulator: telegram of Len 400 in 24 bytes ignored"));
    EXPECT_TRUE(trace.contains("Simulator: SET 48 index 99 selects no channel, ignored"));
    EXPECT_TRUE(trace.contains("Simulator: SET 50 index -1 selects no channel, ignored"));
    EXPECT_TRUE(trace.contains("Simulator: SET 598 index 4 selects no spot group, ignored"));
}

// A boot image may have any number of bytes, none to three among them.
TEST_F(SimTest, SetsShorterThanADataWordAreStoredAndAnswered) {
    start(NO_SPEC);
    const unsigned char image[] = {0x0A, 0xFF, 0x12};
    // 256 reacts to a data word with TELLs; a shorter value has none to react to.
    for (int32_t addr : {5001, 256}) {
        for (int n = 0; n <= 3; ++n) {
            SCOPED_TRACE(::testing::Message() << "SET " << addr << " of " << n << " bytes");
            int32_t t[6] = {16 + n, UC_SET, addr, n, 1, 0};
            memcpy(&t[5], image, static_cast<size_t>(n));
            // Sent as the server sends it: the byte count rounded up to even.
            ASSERT_EQ(0, QZC_send(dev, 20 + (n + 1) / 2 * 2, t));
            std::vector<Tel> all = drain();
            ASSERT_EQ(1u, all.size());
            const Tel& ack = all[0];
            EXPECT_EQ(UC_ACK, ack.op);
            EXPECT_EQ(20 + n, ack.len);
            EXPECT_EQ(addr, ack.addr);
            EXPECT_EQ(1, ack.cno);
            EXPECT_EQ(UC_REASON_OK, ack.word(0));
            int32_t echo = 0, stored = 0;
            memcpy(&echo, ack.data.data() + 1, static_cast<size_t>(n));
            EXPECT_EQ(t[5], echo);  // the image bytes, then zeros
            Tel back = answer(addr, n);
            EXPECT_EQ(20 + n, back.len);
            memcpy(&stored, back.data.data() + 1, static_cast<size_t>(n));
            EXPECT_EQ(t[5], stored);
        }
    }
}

TEST_F(SimTest, StoredCellsAreCutSoThatTheirGetAnswerFitsTheReceiveBuffer) {
    start(NO_SPEC);
    std::vector<int32_t> big(1019, 3);  // the largest SET a 4096-byte telegram carries
    send(UC_SET, 5004, 0, 0, big);
    Tel t = answer(5004);
    EXPECT_EQ(4092, t.len);
    EXPECT_EQ(1019u, t.data.size());
}

TEST_F(SimTest, TaggedSetWithoutPairingGetsNoAckButTagsLaterData) {
    start(0x400);
    set(48, 0, 1);
    Tel t;
    ASSERT_TRUE(next(t, [](const Tel& a) { return isTell(a, DATA0); }));
    EXPECT_EQ(0, t.cno);
    set(UcAddr::NOOP, 0, 0, 0x00050000);
    bool acked = false;
    ASSERT_TRUE(next(t, [&acked](const Tel& a) {
        if (a.op == UC_ACK && a.addr == UcAddr::NOOP) acked = true;
        return isTell(a, DATA0) && a.cno == 5 << 16;
    }));
    EXPECT_FALSE(acked);
}

TEST_F(SimTest, FirmwareUpdateReportsProgressThenAcksHalfASecondApart) {
    start(NO_SPEC);
    takeSleeps();
    set(370, 0, 1, 0x00000021);
    // send() returns only once all three are queued.
    std::vector<Tel> all = drain();
    ASSERT_EQ(3u, all.size());
    EXPECT_TRUE(isTell(all[0], 371) && all[0].len == 20 && all[0].word(0) == 50);
    EXPECT_TRUE(isTell(all[1], 371) && all[1].word(0) == 100);
    EXPECT_EQ(UC_ACK, all[2].op);
    EXPECT_EQ(20, all[2].len);
    EXPECT_EQ(370, all[2].addr);
    EXPECT_EQ(0x21, all[2].cno);
    EXPECT_EQ((std::vector<unsigned long>{500, 500, 500}), takeSleeps());
    EXPECT_EQ(24, answer(370).len);
    EXPECT_EQ(0, answer(370).word(1));  // nothing stored
}

TEST_F(SimTest, FixedAddressesAnswerWithTells) {
    start(NO_SPEC);
    using Tells = std::vector<std::pair<int32_t, int32_t>>;
    struct Case {
        int32_t addr, index, value;
        Tells tells;
    } cases[] = {
        {388, 1, 0x1A, {{506, 0}, {507, 0}, {508, 0}}},
        {388, 0, 0x1A, {}},
        {256, 0, 0, {{257, 8}, {258, 2}, {327, 1}, {329, 0}}},
        {256, 0, 1, {{257, 4}, {258, 4}, {327, 0}, {329, 1}}},
        {256, 0, 2, {{257, 1}, {258, 3}, {327, 1}, {329, 1}}},
        {256, 0, 3, {}},
        {321, 0, 6, {{320, 6}, {327, 6}}},
        {126, 0, 9, {{112, 9}}},
        {106, 0, 4, {{488, 4}}},
        {4157, 0, 12, {{766, 12}}},
        {4158, 0, 30, {{767, 30}}},
        {763, 0, 5, {}},
        {765, 0, 0, {{766, 7}, {767, 30}}},
        {765, 0, 0, {{766, 7}, {767, 30}}},  // the pending difference was used up
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "SET " << c.addr << "[" << c.index << "] = " << c.value);
        set(c.addr, c.index, c.value, 3);
        std::vector<Tel> all = drain();
        ASSERT_EQ(c.tells.size() + 1, all.size());
        EXPECT_EQ(UC_ACK, all[0].op);  // the SET's own answer comes first
        for (size_t k = 0; k < c.tells.size(); ++k) {
            EXPECT_TRUE(isTell(all[k + 1], c.tells[k].first)) << all[k + 1].addr;
            EXPECT_EQ(20, all[k + 1].len);
            EXPECT_EQ(0, all[k + 1].cno);
            EXPECT_EQ(c.tells[k].second, all[k + 1].word(0));
        }
    }
    EXPECT_EQ(7, answer(766).word(1));
    for (int32_t a : {506, 507, 508}) EXPECT_EQ(0, answer(a).word(1));
    set(388, 1, 0);
    drain();
    for (int32_t a : {506, 507, 508}) EXPECT_EQ(1, answer(a).word(1));
}

TEST_F(SimTest, ProductsGetNoReportsOfParametersTheyLack) {
    {
        SCOPED_TRACE("a time tagger has no scan position");
        start(0x8);
        set(50, 0, 1);
        set(48, 0, 1);
        int frames = 0;
        Tel t;
        while (frames < 3 && recv(t)) {
            EXPECT_FALSE(isTell(t, 42) || isTell(t, 43) || isTell(t, 725)) << t.addr;
            if (isTell(t, DATA0)) ++frames;
        }
        EXPECT_EQ(3, frames);
        QZC_clean();
    }
    {
        SCOPED_TRACE("Nelko's 388 holds no status bits");
        start(0x20);
        set(388, 1, 0x1A, 3);
        std::vector<Tel> all = drain();
        ASSERT_EQ(1u, all.size());
        EXPECT_EQ(UC_ACK, all[0].op);
    }
}

TEST_F(SimTest, ModeNineChannelsCountOnSet323) {
    start(0x2000);  // scan generator, switched off
    set(48, 4, 9);
    set(48, 7, 9);
    drain();
    set(323, 0, 1, ucMakeCNo(6, 2));
    std::vector<Tel> all = drain();
    ASSERT_EQ(3u, all.size());
    EXPECT_TRUE(isTell(all[1], DATA0 + 4) && all[1].index == 0 && all[1].word(0) == 0);
    EXPECT_TRUE(isTell(all[2], DATA0 + 7) && all[2].index == 1 && all[2].word(0) == 1);
    EXPECT_EQ(6 << 16, all[2].cno);
}

// ---------------------------------------------------------------- scan generator

TEST(ScanPattern, FrameRunsTraceAndRetraceUpAndDown) {
    UsbIf out;
    SimSpotGroup spots[SIM_SPOT_GROUPS];
    ScanThread scan(&out, spots);
    scan.pointsPerLine = 4;
    scan.lineCount = 3;
    scan.rangeX = 64;
    scan.rangeY = 48;
    scan.patternDirty = false;
    ASSERT_EQ(48, scan.calcData());
    int x = -1, y = -1;
    scan.makeXYFromIdx(24, x, y);  // line 6: first point of the way down
    EXPECT_EQ(0, x);
    EXPECT_EQ(2, y);
    scan.makeXYFromIdx(5, x, y);  // line 1 is the retrace of line 0
    EXPECT_EQ(2, x);
    EXPECT_EQ(0, y);

    // At (0, 2): k = -2, j = 1, dx = dy = 16; the retrace runs 3·dx beside the trace.
    double X = -32, Y = 16, X2 = X + 48;
    int32_t trace = static_cast<int32_t>(
        1000 * (std::sin(X / 16) * std::sin(Y / 16) + std::sin((3 * X - 2 * Y) / 3200)));
    int32_t retrace = static_cast<int32_t>(
        1000 * (std::sin(Y / 16) * std::sin(X2 / 16) + std::sin((3 * X2 - 2 * Y) / 3200)));
    EXPECT_EQ(retrace, scan.pattern[24].z);
    EXPECT_EQ(trace, scan.pattern[31].z);  // line 7, reversed: x = 0 again, the trace
    EXPECT_EQ(16, scan.pattern[24].x);
    EXPECT_EQ(16, scan.pattern[24].y);
}

TEST(ScanPattern, UnusableGeometryGivesAnEmptyPattern) {
    UsbIf out;
    SimSpotGroup spots[SIM_SPOT_GROUPS];
    ScanThread scan(&out, spots);
    scan.patternDirty = false;
    struct Case {
        int32_t w, h;
        int points;
    } cases[] = {{0, 3, 0}, {4, 0, 0}, {-4, 3, 0}, {30000, 30000, 0}, {-2, -1, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h);
        scan.pointsPerLine = c.w;
        scan.lineCount = c.h;
        EXPECT_EQ(c.points, scan.calcData());
        EXPECT_EQ(c.points != 0, scan.pattern != nullptr);
        if (c.points) {
            EXPECT_EQ(0, scan.pattern[c.points - 1].z);  // made but not filled
        }
    }
}

// The example frame: 4 points by 3 lines, channel 0 in line mode carrying x.
class ScanGeneratorTest : public SimTest {
protected:
    void setUpFrame() {
        start(0x2000);
        for (auto sv : std::vector<std::pair<int32_t, int32_t>>{
                 {4099, 4}, {29, 3}, {4096, 400}, {4097, 300}, {4146, 1}, {4147, 1}})
            set(sv.first, 0, sv.second);
        set(48, 0, 1);
        set(49, 0, 31);
        set(50, 0, 1);
        drain();
    }
};

TEST_F(ScanGeneratorTest, LineChannelSendsOneFramePerTellThenThePosition) {
    setUpFrame();
    set(256, 0, 1, ucMakeCNo(3, 1));
    Tel t;
    // The first frame starts one point late; a whole frame starts at index 0.
    ASSERT_TRUE(next(t, [](const Tel& a) { return isTell(a, DATA0) && a.index == 0; }));
    EXPECT_EQ(3 << 16, t.cno);
    ASSERT_EQ(48u, t.data.size());
    for (int i = 0; i < 48; ++i) {
        int x = i % 4;
        if ((i / 4) % 2) x = 3 - x;
        EXPECT_EQ(100 * x, t.data[i]) << i;
    }
    // The last point of the frame is (0, 0): X' = -200 + 300, Y = -100.
    Tel pos[3];
    for (Tel& p : pos) ASSERT_TRUE(recv(p));
    EXPECT_TRUE(isTell(pos[0], 42) && pos[0].word(0) == 100 && pos[0].cno == 0);
    EXPECT_TRUE(isTell(pos[1], 43) && pos[1].word(0) == -100);
    EXPECT_TRUE(isTell(pos[2], 725) && pos[2].word(0) == 2 + 4);

    // Line 3 and line 9 (a quarter and three quarters in) report y.
    ASSERT_TRUE(next(t, [](const Tel& a) { return isTell(a, 38); }));
    EXPECT_EQ(1, t.word(0));
}

TEST_F(ScanGeneratorTest, SwitchingOffSendsAnEmptyTellAndStops) {
    setUpFrame();
    set(256, 0, 1);
    Tel t;
    ASSERT_TRUE(next(t, [](const Tel& a) { return isTell(a, DATA0) && a.index == 0; }));
    set(256, 0, 0, 0);
    ASSERT_TRUE(next(t, [](const Tel& a) { return isTell(a, 329); }));
    EXPECT_EQ(0, t.word(0));
    ASSERT_TRUE(next(t, [](const Tel& a) { return isTell(a, DATA0) && a.len == 16; }));
    EXPECT_EQ(0, t.index);  // where the unfinished frame began
    std::vector<Tel> rest = drain();
    for (const Tel& r : rest) EXPECT_FALSE(isTell(r, DATA0)) << r.len;
}

TEST_F(ScanGeneratorTest, EmptyPatternSendsNothingUntilTheGeometryIsBack) {
    setUpFrame();
    set(4099, 0, 0);
    set(256, 0, 1);
    std::vector<Tel> quiet = drain();
    for (const Tel& r : quiet) EXPECT_FALSE(isTell(r, DATA0) || isTell(r, 38)) << r.addr;
    set(4099, 0, 4);
    Tel t;
    ASSERT_TRUE(next(t, [](const Tel& a) { return isTell(a, DATA0) && a.index == 0; }));
    EXPECT_EQ(48u, t.data.size());
}

TEST_F(ScanGeneratorTest, GeometryOfZeroWhileScanningLeavesTheGeneratorRunning) {
    setUpFrame();
    set(49, 2, 32);  // a second line channel that carries y
    set(48, 2, 1);
    set(256, 0, 1);
    Tel t;
    ASSERT_TRUE(next(t, [](const Tel& a) { return isTell(a, DATA0) && a.index == 0; }));
    // Each change reaches the generator in the middle of a round, before it has
    // rebuilt its pattern for the new geometry.
    double end = IThread::monotonicMs() + 1500;
    for (int k = 0; IThread::monotonicMs() < end; ++k) {
        set(k % 2 ? 29 : 4099, 0, 0, 0);
        set(k % 2 ? 29 : 4099, 0, k % 2 ? 3 : 4, 0);
    }
    // Past what was queued meanwhile, the first frame may still carry words of an
    // interrupted one; the second is whole again.
    set(5000, 0, 1, 77);
    ASSERT_TRUE(next(t, [](const Tel& a) { return a.op == UC_ACK && a.addr == 5000; }));
    for (int frame = 0; frame < 2; ++frame)
        ASSERT_TRUE(next(t, [](const Tel& a) { return isTell(a, DATA0) && a.index == 0; }));
    EXPECT_EQ(48u, t.data.size());
}

TEST_F(ScanGeneratorTest, SpotScanEndsByItselfAfterItsSamples) {
    setUpFrame();
    set(594, 0, 10);
    set(600, 0, 1);
    set(601, 0, 1);  // two lines
    set(48, 1, 3);
    set(256, 0, 1);
    set(598, 0, 1);
    std::vector<int32_t> words;
    Tel t;
    while (next(t, [](const Tel& a) { return isTell(a, DATA0 + 1) || isTell(a, 598); })) {
        if (t.addr == 598) break;
        words.insert(words.end(), t.data.begin(), t.data.end());
    }
    ASSERT_TRUE(isTell(t, 598));
    EXPECT_EQ(0, t.index);
    EXPECT_EQ(0, t.word(0));
    ASSERT_EQ(20u, words.size());
    EXPECT_EQ(8342, words[0]);  // 4096 / (5·0.0002 + 0.7²)
    // The second line runs back: its first sample is at the line's far end.
    EXPECT_EQ(static_cast<int32_t>(4096 / (6 * 0.0002 + 0.3 * 0.3)), words[10]);
    EXPECT_EQ(0, answer(598).word(1));
}

TEST_F(ScanGeneratorTest, SpotScanTooLongToCountRunsOnInsteadOfEndingAtOnce) {
    setUpFrame();
    set(594, 0, 0x7FFFFFFF);
    set(600, 0, 1000);
    set(601, 0, 0x7FFFFFFE);
    set(48, 1, 3);
    set(50, 1, 100);  // 101 samples a telegram
    set(256, 0, 1);
    set(598, 0, 1);
    Tel t;
    ASSERT_TRUE(next(t, [](const Tel& a) { return isTell(a, DATA0 + 1) || isTell(a, 598); }));
    EXPECT_TRUE(isTell(t, DATA0 + 1)) << t.addr;
    EXPECT_EQ(101u, t.data.size());
}

TEST_F(ScanGeneratorTest, SpotLineOfOnePointSendsNothing) {
    setUpFrame();
    set(594, 0, 1);
    set(48, 1, 3);
    set(256, 0, 1);
    set(598, 0, 1);
    // The frame channel proves the generator goes on while the spot channel is quiet.
    int frames = 0;
    Tel t;
    while (frames < 20 &&
           next(t, [](const Tel& a) { return isTell(a, DATA0) || isTell(a, DATA0 + 1); })) {
        ASSERT_EQ(DATA0, t.addr);
        ++frames;
    }
    EXPECT_EQ(20, frames);
}

TEST_F(SimTest, TimeTagProductsSendTheirEventWordLayouts) {
    struct Case {
        int32_t code;
        std::function<void(const std::vector<int32_t>&)> check;
    } cases[] = {
        {0x800000,
         [](const std::vector<int32_t>& w) {
             EXPECT_EQ(0x10000001, w[0]);  // a marker opens the stream
             for (size_t i = 1; i < 100; ++i) EXPECT_EQ(0, w[i] & 0x10000000) << i;
         }},
        {0x40,
         [](const std::vector<int32_t>& w) {
             EXPECT_EQ(0x04000000, w[0]);
             size_t wrap = 0;
             while (wrap < w.size() && w[wrap] == 0x04000000) ++wrap;
             ASSERT_LT(wrap, w.size());
             EXPECT_GT(wrap, 50u);  // about 134 events of 500000 ticks until 2^26
             EXPECT_EQ(0x04000001, w[wrap]);
             int32_t kind = (w[wrap + 1] >> 27) & 3;
             EXPECT_TRUE(kind >= 1 && kind <= 3);
             EXPECT_EQ(0, w[wrap + 1] & 0x04000000);
         }},
        {0x8,
         [](const std::vector<int32_t>& w) {
             for (size_t e = 0; e < 100; ++e) {
                 EXPECT_EQ(1, w[4 * e]) << e;
                 EXPECT_EQ(static_cast<int32_t>(0x80000000u), w[4 * e + 1]) << e;
             }
             for (size_t i : {size_t(2), size_t(400), size_t(402)}) {
                 EXPECT_EQ(0x40000000u, static_cast<uint32_t>(w[i]) & 0xC0000000u) << i;
                 EXPECT_EQ(0xC0000000u, static_cast<uint32_t>(w[i + 1]) & 0xC0000000u) << i;
                 int32_t channel = (w[i + 1] >> 27) & 3;
                 EXPECT_TRUE(channel >= 1 && channel <= 3) << i;
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.code);
        start(c.code);
        set(50, 0, 1);
        set(48, 0, 2);
        std::vector<int32_t> words = channelWords(DATA0, 1000);
        ASSERT_GE(words.size(), 1000u);
        c.check(words);
        QZC_clean();
    }
}

TEST_F(SimTest, TimeTagBuffersAreSentBeforeTheyOutgrowATelegram) {
    // A long frame, so that only a full buffer ends a data telegram; the first events
    // take four words each.
    start(0x8);
    set(4099, 0, 100);
    set(29, 0, 100);
    set(50, 0, 1);
    set(48, 0, 2);
    size_t longest = 0;
    Tel t;
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(next(t, [](const Tel& a) { return isTell(a, DATA0); }));
        EXPECT_LE(t.len, QZC_TRANSFER_SIZE - 4);
        longest = std::max(longest, t.data.size());
        // Whole events only: a marker pair or a low word then a high word.
        ASSERT_EQ(0u, t.data.size() % 2) << k;
        for (size_t i = 0; i < t.data.size(); i += 2) {
            uint32_t lo = static_cast<uint32_t>(t.data[i]),
                     hi = static_cast<uint32_t>(t.data[i + 1]);
            bool marker = lo == 1 && hi == 0x80000000u;
            bool event = (lo & 0xC0000000u) == 0x40000000u && (hi & 0xC0000000u) == 0xC0000000u;
            ASSERT_TRUE(marker || event) << "telegram " << k << " word " << i;
        }
    }
    EXPECT_GE(longest, 1000u);
}

TEST_F(SimTest, TimeTagProductsSendCounterBlocks) {
    struct Case {
        int32_t code;
        int32_t source;
        int32_t len;
    } cases[] = {{0x800000, 3, 120}, {0x800000, 4, 48}, {0x8, 4, 36}, {0x40, 4, 112}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.code << " source " << c.source);
        start(c.code);
        set(49, 2, c.source);
        Tel t;
        ASSERT_TRUE(next(t, [](const Tel& a) { return isTell(a, DATA0 + 2); }));
        EXPECT_EQ(c.len, t.len);
        EXPECT_EQ(0, t.index);
        if (c.source == 3) {
            EXPECT_TRUE(t.word(0) >= 800 && t.word(0) <= 920) << t.word(0);
            EXPECT_EQ(0, t.word(3));
        } else {
            EXPECT_EQ(0, t.word(0));
            EXPECT_TRUE(t.word(1) >= 2500 && t.word(1) <= 2750) << t.word(1);
        }
        QZC_clean();
    }
}

TEST_F(SimTest, TimeTagChannelsOnAFreeRunningTriggerStreamOnceSetUp) {
    // As a product specification has them: data channels 0 to 7, trigger 0 free
    // running, trigger 9 a software sweep, signals 0 and 1.
    _spec.dataChannels = 8;
    _spec.trigSrcs = {{"Free running", 0, 0}, {"Software sweep", 9, 6}};
    _spec.signalSrcs = {{"Time tags", 0, 10}, {"FLIM", 1, 53}};
    struct Case {
        int32_t code;
        int channel;
        int32_t trigger;
        int32_t signal;
        bool streams;
    } cases[] = {
        {0x800000, 0, 0, 0, true},  {0x800000, 7, 0, 0, true},
        {0x8, 3, 0, 1, true},       {0x40, 0, 0, 1, true},
        {0x400, 2, 0, 0, true},     {0x800000, 8, 0, 0, false},  // beyond the data channels
        {0x800000, 0, 9, 0, false},                              // not a free-running trigger
        {0x800000, 0, 0, 5, false},                              // no signal of the product
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << std::hex << c.code << std::dec << " channel " << c.channel << " trigger "
                     << c.trigger << " signal " << c.signal);
        start(c.code);
        // A long sample time: the stream still goes out at once, a few samples a time.
        set(50, c.channel, 100);
        // The channel streams as soon as its trigger and signal qualify, and the
        // defaults (trigger 0, signal 0) do: it waits on the sweep's trigger while its
        // signal is chosen, so that no case streams between the two settings.
        set(48, c.channel, 9);
        set(49, c.channel, c.signal);
        set(48, c.channel, c.trigger);
        // Quiet channels are given a while only: nothing would come later either.
        Tel t;
        const bool got = next(
            t, [&](const Tel& a) { return isTell(a, DATA0 + c.channel) && a.len > 16; },
            c.streams ? WAIT_MS : 500);
        EXPECT_EQ(c.streams, got);
        QZC_clean();
    }
    // A channel the host never set up stays quiet.
    start(0x800000);
    Tel t;
    EXPECT_FALSE(next(
        t, [](const Tel& a) { return isTell(a, DATA0 + 1); }, 500));
}

// ---------------------------------------------------------------- event generator

TEST_F(SimTest, EventGeneratorSendsOneRateValuePerRoundOf45Ms) {
    start(0x4000);
    set(49, 0, 7);
    set(48, 0, 1, ucMakeCNo(8, 1));
    Tel t;
    ASSERT_TRUE(next(t, [](const Tel& a) { return isTell(a, DATA0); }));
    int32_t first = t.index;
    for (int k = 1; k <= 5; ++k) {
        ASSERT_TRUE(next(t, [](const Tel& a) { return isTell(a, DATA0); }));
        EXPECT_EQ(first + k, t.index);
        EXPECT_EQ(8 << 16, t.cno);
        EXPECT_EQ(20, t.len);
        EXPECT_TRUE(t.word(0) >= 3500 && t.word(0) <= 6500) << t.word(0);
    }
    // Round R is sent after R pauses, each of 45 ms.
    std::vector<unsigned long> sleeps = takeSleeps();
    EXPECT_GE(sleeps.size(), static_cast<size_t>(t.index));
    for (unsigned long ms : sleeps) EXPECT_EQ(45u, ms);
    // The product's own wave goes out in pairs, untagged.
    ASSERT_TRUE(next(t, [](const Tel& a) { return isTell(a, 16673); }));
    Tel twin;
    ASSERT_TRUE(next(twin, [](const Tel& a) { return isTell(a, 16673); }));
    EXPECT_EQ(t.index + 1, twin.index);
    EXPECT_EQ(0, t.index % 2);
    EXPECT_EQ(t.word(0), twin.word(0));
    EXPECT_EQ(0, twin.cno);
}

TEST_F(SimTest, EventGeneratorDataPerProduct) {
    struct Case {
        const char* what;
        int32_t code, source, len;
        std::function<void(const Tel&)> check;
    } cases[] = {
        {"every channel the same block", 0x400, 5, 56,
         [](const Tel& t) {
             EXPECT_EQ(0, t.index % 10);
             for (int32_t w : t.data) EXPECT_EQ(static_cast<int32_t>(t.index / 10 * 10000000u), w);
         }},
        {"round counter", 0x100, 1, 20, [](const Tel& t) { EXPECT_EQ(t.index, t.word(0)); }},
        {"Gaussian histogram in three parts", 0x100, 23, 0,
         [](const Tel& t) {
             if (t.index == 0) {
                 EXPECT_EQ(1020, t.len);
                 EXPECT_LT(t.word(0), 400);  // the far wing: noise only
             } else if (t.index == 251) {
                 EXPECT_EQ(1020, t.len);
                 EXPECT_GT(t.word(5), 150);  // the peak, x = 0
             } else {
                 EXPECT_EQ(502, t.index);
                 EXPECT_EQ(56, t.len);
             }
         }},
        {"noise block", 0x100, 17, 1020,
         [](const Tel& t) {
             EXPECT_EQ(0, t.index % 251);
             for (int32_t w : t.data) EXPECT_TRUE(w >= 40 && w <= 60) << w;
         }},
        {"angle block", 0x100, 28, 80,
         [](const Tel& t) {
             for (size_t p = 0; p < 8; ++p) {
                 EXPECT_EQ(250, t.data[2 * p] & 0xFFFFF);
                 EXPECT_EQ(0x80000000u, static_cast<uint32_t>(t.data[2 * p + 1]) & 0x80000000u);
             }
         }},
        {"packed events", 0x4000, 2, 0,
         [](const Tel& t) {
             EXPECT_EQ(0x10000000u, static_cast<uint32_t>(t.word(0)) & 0xF0000000u);
             EXPECT_GE(t.data.size(), 501u);
         }},
        {"weighted pairs", 0x4000, 4660, 0,
         [](const Tel& t) {
             EXPECT_TRUE(t.data.size() >= 20 && t.data.size() <= 38 && t.data.size() % 2 == 0);
             for (size_t p = 1; p < t.data.size(); p += 2)
                 EXPECT_TRUE((t.data[p] >= 0 && t.data[p] < 100) ||
                             (t.data[p] > 100 && t.data[p] <= 200));
         }},
        {"sine pairs", 0x2, 3, 536,
         [](const Tel& t) {
             for (size_t k = 0; k < 65; ++k) {
                 EXPECT_EQ(0, t.data[2 * k] & ~0xFFFFFF);
                 EXPECT_EQ(0x80000000u, static_cast<uint32_t>(t.data[2 * k + 1]) & 0xFF000000u);
             }
         }},
        {"48-bit triples", 0x20, 23, 96,
         [](const Tel& t) {
             EXPECT_EQ(0, t.index % 20);
             for (size_t k = 0; k < 10; ++k)
                 EXPECT_EQ(0xC0000000u, static_cast<uint32_t>(t.data[2 * k + 1]) & 0xFF000000u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.code);
        set(49, 3, c.source);
        // Source 4660 takes part whatever the mode.
        if (c.source != 4660) set(48, 3, 2, ucMakeCNo(4, 1));
        Tel t;
        for (int k = 0; k < 3; ++k) {
            ASSERT_TRUE(next(t, [](const Tel& a) { return isTell(a, DATA0 + 3); }));
            if (c.len) {
                EXPECT_EQ(c.len, t.len);
            }
            EXPECT_EQ(static_cast<int>(t.data.size()), (t.len - 16) / 4);
            c.check(t);
        }
        QZC_clean();
    }
}

TEST_F(SimTest, StatusWordOnceAndSixteenSweepSteps) {
    start(0x4000);
    set(16928, 0, 2, ucMakeCNo(2, 1));
    Tel t;
    ASSERT_TRUE(next(t, [](const Tel& a) { return isTell(a, 16931); }));
    EXPECT_EQ(0, (t.word(0) >> 24) & 0xFF);
    EXPECT_EQ(2 << 16, t.cno);
    ASSERT_TRUE(recv(t));
    EXPECT_TRUE(isTell(t, 16928) && t.word(0) == 0 && t.cno == 0);

    set(16761, 0, 1);
    std::vector<int32_t> steps;
    int32_t lastBase = 0;
    while (steps.size() < 16 &&
           next(t, [](const Tel& a) { return isTell(a, 16762) || isTell(a, 16766); })) {
        if (t.addr == 16766)
            lastBase = t.word(0);
        else
            steps.push_back(t.word(0));
    }
    ASSERT_EQ(16u, steps.size());
    for (int k = 0; k < 16; ++k) EXPECT_EQ(k, steps[k]);
    EXPECT_TRUE(lastBase >= 1151 && lastBase <= 1251) << lastBase;
    // The sweep has stopped: no 17th step within the next 40 rounds.
    takeSleeps();
    size_t rounds = 0;
    while (rounds < 40) {
        if (next(
                t, [](const Tel& a) { return isTell(a, 16762); }, 50))
            FAIL() << "a further sweep step " << t.word(0);
        rounds += takeSleeps().size();
    }
}

TEST_F(SimTest, SweepStepsScatterAroundTheirBaseValues) {
    start(0x4000);
    const int32_t base[16] = {1200, 300,  300,  1200, 1200, 1200, 300,  300,
                              300,  1200, 1200, 300,  300,  300,  1200, 1200};
    set(16761, 0, 1);
    int seen = 0;
    Tel t;
    while (seen < 16 * 6 && next(t, [](const Tel& a) {
               return a.op == UC_TELL && ((a.addr >= 16756 && a.addr <= 16758) ||
                                          (a.addr >= 16764 && a.addr <= 16766));
           })) {
        SCOPED_TRACE(::testing::Message() << "TELL " << t.addr << " step " << t.index);
        ASSERT_TRUE(t.index >= 0 && t.index < 16);
        EXPECT_EQ(0, t.cno);
        int32_t mid = t.addr <= 16758 ? 2401 : base[t.index] + 1;
        EXPECT_TRUE(t.word(0) >= mid - 50 && t.word(0) <= mid + 50) << t.word(0);
        ++seen;
    }
    EXPECT_EQ(16 * 6, seen);
}

// ---------------------------------------------------------------- firmware identity

// The flasher's files as they come with the product.
std::string flasherFile(const char* name) {
    std::ifstream in(std::string(PRODUCTS_DIR) + "/flasher/firmware/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file with one text of it replaced by another of the same length.
std::string respelt(std::string file, const std::string& from, const std::string& to) {
    const size_t at = file.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) file.replace(at, from.size(), to);
    return file;
}

// What the mini flasher sends of a bit file: the configuration data without the
// header, with zeros up to a whole word.
std::string bitstreamOf(const std::string& file) {
    const size_t start = file.find(std::string(16, '\xFF') + "\xAA\x99\x55\x66");
    EXPECT_NE(start, std::string::npos);
    std::string image = file.substr(start);
    image.append((4 - image.size() % 4) % 4, '\0');
    return image;
}

std::vector<int32_t> wordsOf(const std::string& bytes) {
    std::vector<int32_t> words((bytes.size() + 3) / 4, 0);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    return words;
}

// The flasher's controller, delivered with the firmware of the product's files, and
// newer files for it: their version (DSP) or date (FPGA) moved on.
class SimFirmwareTest : public SimTest {
protected:
    static constexpr int64_t FLASHER = 0x80000000;
    static constexpr const char* SHIPPED_DSP = "flasher_dsp 2026.11";
    static constexpr const char* SHIPPED_FPGA = "flasher_fpga 2026/11/02,09:30:00";

    void SetUp() override {
        std::ofstream(folder.path() + "/quarn_appl.bit", std::ios::binary) << newerBit;
    }
    // Images whose header was left behind are known by the files in the scratch folder.
    void startFlasher() {
        start(FLASHER);
        simSetFirmwareFolder(folder.path().c_str());
    }
    // The text of a seven-word information address, read as the firmware panel does.
    std::string text(int32_t address) {
        std::string out;
        for (int i = 0; i < 7; ++i) {
            const int32_t w = answer(address, i).word(1);
            for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((w >> (8 * k)) & 0xFF));
        }
        return out.substr(0, out.find('\0'));
    }
    // "product version" of processor p's running (first 273) or flashed (576) rows.
    std::string identity(int32_t first, int p) {
        return text(first + 2 * p + 1) + " " + text(first + 2 * p);
    }
    // The panel's upload: the file, "DspVersion:" and its date, in blocks of 256 bytes
    // filled up with 0xFF; each block waits for the answer to the one before. Only the
    // blocks listed when a list is given.
    void upload(int32_t address, const std::string& file, std::vector<int32_t> blocks = {}) {
        std::string data = file + "DspVersion:2026/12/24,10:00:00     ";
        data.append((256 - data.size() % 256) % 256, '\xFF');
        if (blocks.empty())
            for (int32_t b = 0; b * 256 < static_cast<int32_t>(data.size()); ++b)
                blocks.push_back(b);
        for (int32_t b : blocks) {
            send(UC_SET, address, b, 5, wordsOf(data.substr(static_cast<size_t>(b) * 256, 256)));
            Tel t;
            ASSERT_TRUE(next(t, [&](const Tel& a) { return a.op == UC_ACK && a.addr == address; }));
        }
    }
    void miniFlash(int32_t address, const std::string& image) {
        send(UC_SET, address, 0, 5, wordsOf(image));
        Tel t;
        ASSERT_TRUE(next(t, [&](const Tel& a) { return a.op == UC_ACK && a.addr == address; }));
    }

    const std::string newerLdr = respelt(flasherFile("generic_dsp1.ldr"), "2026.11", "2026.12");
    const std::string newerBit = respelt(flasherFile("quarn_appl.bit"), "2026/11/02", "2026/12/24");
    testkit::ScratchDir folder;
};

TEST_F(SimFirmwareTest, TheFlasherReportsFirmwareOnlyForTheProcessorsItHas) {
    const char* const none = " ";
    // DSP1 to DSP3, Fpga1 to Fpga3; running and flashed alike.
    const char* const flasher[6] = {SHIPPED_DSP, none, none, SHIPPED_FPGA, none, none};
    start(FLASHER);
    for (int p = 0; p < 6; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(flasher[p], identity(273, p));
        EXPECT_EQ(flasher[p], identity(576, p));
    }
    QZC_clean();
    // A product without firmware files keeps every row empty.
    start(0x8);
    for (int p = 0; p < 6; ++p) {
        EXPECT_EQ(none, identity(273, p));
        EXPECT_EQ(none, identity(576, p));
    }
}

TEST_F(SimFirmwareTest, AFileFlashedWholeChangesTheFlashedRowsOfItsKindBeforeItsAck) {
    const struct Case {
        const char* how;
        int processor;
        std::function<void()> flash;
        const char* flashed;
    } cases[] = {
        // An upload of a loader file keeps the version its trailer tells, as the
        // uploader showed it; a bit file's header names its own.
        {"upload of the loader file", 0, [&] { upload(369, newerLdr); },
         "flasher_dsp 2026/12/24,10:00:00     "},
        {"upload of the bit file", 3, [&] { upload(370, newerBit); },
         "flasher_fpga 2026/12/24,09:30:00"},
        {"mini flash of the loader file", 0,
         [&] { miniFlash(369, newerLdr + std::string(2, '\0')); }, "flasher_dsp 2026.12"},
        // The bitstream names nothing: it is known by the firmware file it came from.
        {"mini flash of the bitstream", 3, [&] { miniFlash(370, bitstreamOf(newerBit)); },
         "flasher_fpga 2026/12/24,09:30:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        startFlasher();
        const int other = c.processor == 0 ? 3 : 0;
        const std::string otherBefore = identity(576, other);
        const std::string running = identity(273, c.processor);
        c.flash();
        EXPECT_EQ(c.flashed, identity(576, c.processor));
        EXPECT_EQ(running, identity(273, c.processor)) << "runs what it ran until restarted";
        EXPECT_EQ(otherBefore, identity(576, other));
        QZC_clean();
    }
    // A client that watches hears of it without asking: the TELLs come before the ACK.
    start(FLASHER);
    drain();
    send(UC_SET, 369, 0, 5, wordsOf(newerLdr + std::string(2, '\0')));
    std::vector<int32_t> tellsBeforeAck;
    Tel t;
    while (next(t, [](const Tel&) { return true; }) && t.op != UC_ACK)
        if (t.op == UC_TELL && t.addr != 371) tellsBeforeAck.push_back(t.addr);
    EXPECT_EQ(14u, tellsBeforeAck.size());
    EXPECT_EQ(7, std::count(tellsBeforeAck.begin(), tellsBeforeAck.end(), 576));
    EXPECT_EQ(7, std::count(tellsBeforeAck.begin(), tellsBeforeAck.end(), 577));
}

TEST_F(SimFirmwareTest, WhatIsNoWholeKnownImageLeavesTheFlashedRowsAsTheyWere) {
    std::string spoiled = bitstreamOf(newerBit);
    spoiled[40] = static_cast<char>(spoiled[40] ^ 0x01);
    const struct Case {
        const char* how;
        std::function<void()> flash;
    } cases[] = {
        // The loader file and its trailer are blocks 0 to 2.
        {"an upload without its last block",
         [&] {
             upload(369, newerLdr, {0, 1});
         }},
        {"blocks out of order",
         [&] {
             upload(369, newerLdr, {0, 2});
         }},
        {"a bitstream of no firmware file", [&] { miniFlash(370, spoiled); }},
        {"an image without product and version", [&] { miniFlash(369, std::string(64, '\x5A')); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        startFlasher();
        c.flash();
        EXPECT_EQ(SHIPPED_DSP, identity(576, 0));
        EXPECT_EQ(SHIPPED_FPGA, identity(576, 3));
        QZC_clean();
    }
    // A product without firmware files learns nothing from an upload.
    start(0x8);
    upload(369, newerLdr);
    EXPECT_EQ(" ", identity(576, 0));
}

}  // namespace
