// The FX3 transport on a fake kit: firmware loading before the search, chip
// programming with a serial number, the firmware image patch, block-sized writes,
// telegrams cut out of 1024-byte blocks, filler blocks and receive errors.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/telegram.h"
#include "devlink/qzc.h"
#include "devlink/tests/testutil.h"
#include "devlink/tests/usbtestutil.h"
#include "devlink/usb/cyp3connector.h"
#include "devlink/usb/fx3kit.h"

namespace {

constexpr int WAIT_MS = 5000;

// 20 bytes plus 4 for each data word, so a telegram without data has 20 bytes and one with 300
// words has 1220.
std::string telegram(int32_t opCode, int32_t addr, int dataWords, int32_t fill = 0) {
    return usbTelegram(opCode, addr, dataWords, fill, 0);
}

std::string padded(const std::string& t, size_t blockBytes = 1024) {
    std::string b = t;
    // Rounds up to whole blocks: 1220 bytes give (1220 + 1023) / 1024 = 2 blocks, 2048 bytes. A
    // length that fits exactly gets no extra block, and an empty string stays empty.
    b.resize((t.size() + blockBytes - 1) / blockBytes * blockBytes, '\0');
    return b;
}

uint32_t word(const unsigned char* p) {
    uint32_t v;
    // Copied rather than read through a cast pointer, because the position in the image need not
    // be aligned for a uint32_t. The bytes are taken in the host's order.
    memcpy(&v, p, 4);
    return v;
}

// Receives queued transfers in order; a pushed transfer completes the oldest one.
class FakeInEndPoint : public Fx3EndPoint {
public:
    void setTimeout(int) override {}
    bool xferData(unsigned char*, int*) override { return false; }
    void* beginDataXfer(unsigned char* buffer, int length, Fx3Event* event) override {
        std::lock_guard<std::mutex> l(_lock);
        // The context is a running number, not an address. It starts at 1, so it cannot be
        // mistaken for a null pointer, and it is the key under which finishDataXfer looks up the
        // outcome.
        Pending p{buffer, length, event, reinterpret_cast<void*>(++_nextId)};
        _pending.push_back(p);
        // Bytes pushed before a transfer was queued are delivered right here, so a test may push
        // before the transport starts to read.
        complete();
        return p.context;
    }
    // Hands out the outcome of one transfer and forgets it. A context that is unknown, still
    // pending or already finished gives false and leaves length and status alone. An outcome of -1
    // becomes length 0 with USB status 0xC0000011.
    bool finishDataXfer(unsigned char*, int* length, void* context) override {
        std::lock_guard<std::mutex> l(_lock);
        auto it = _done.find(context);
        if (it == _done.end()) return false;
        int n = it->second;
        _done.erase(it);
        *length = n < 0 ? 0 : n;
        _status = n < 0 ? 0xC0000011u : 0;
        return n >= 0;
    }
    // Ends the waiting transfers as successful ones of 0 bytes and sets their events, so that a
    // thread waiting on one wakes up. Bytes pushed but not yet taken stay queued.
    int abort() override {
        std::lock_guard<std::mutex> l(_lock);
        for (Pending& p : _pending) {
            _done[p.context] = 0;
            p.event->set();
        }
        _pending.clear();
        return 0;
    }
    uint32_t usbStatus() override {
        std::lock_guard<std::mutex> l(_lock);
        return _status;
    }
    std::string usbStatusText() override { return "fake status"; }
    int32_t ntStatus() override { return 0; }

    // Bytes of one transfer; an empty string ends it with a USB error.
    void push(const std::string& bytes) {
        std::lock_guard<std::mutex> l(_lock);
        _data.push_back(bytes);
        complete();
    }
    size_t queued() {
        std::lock_guard<std::mutex> l(_lock);
        return _data.size();
    }

private:
    struct Pending {
        unsigned char* buffer;
        int length;
        Fx3Event* event;
        void* context;
    };
    // Pairs the oldest waiting transfer with the oldest pushed bytes until one side runs out.
    // Callers must hold _lock already; the mutex is not recursive. One push fills one transfer:
    // bytes beyond the buffer's length are dropped, not carried over to the next.
    void complete() {
        while (!_pending.empty() && !_data.empty()) {
            Pending p = _pending.front();
            const std::string& d = _data.front();
            int n = d.empty() ? -1 : std::min(p.length, static_cast<int>(d.size()));
            if (n > 0) memcpy(p.buffer, d.data(), static_cast<size_t>(n));
            // Recorded before the event is set, so whoever wakes up finds the outcome. d refers to
            // the front of _data, so that entry may be popped only after its last use.
            _done[p.context] = n;
            _pending.pop_front();
            _data.pop_front();
            p.event->set();
        }
    }
    std::mutex _lock;
    std::deque<Pending> _pending;
    std::deque<std::string> _data;
    // Finished transfers by context, with the byte count, or -1 for an error, until finishDataXfer
    // collects them.
    std::map<void*, int> _done;
    uintptr_t _nextId = 0;
    uint32_t _status = 0;
};

class FakeOutEndPoint : public Fx3EndPoint {
public:
    void setTimeout(int ms) override { timeoutMs = ms; }
    // Plays three outcomes: fails returns false and records nothing, a limit shortens the count
    // but still returns true, and otherwise the whole block is taken. The recorded bytes are those
    // the caller is told were sent.
    bool xferData(unsigned char* buffer, int* length) override {
        std::lock_guard<std::mutex> l(lock);
        if (fails) return false;
        if (limit >= 0) *length = std::min(*length, limit);
        written.emplace_back(reinterpret_cast<char*>(buffer), static_cast<size_t>(*length));
        return true;
    }
    void* beginDataXfer(unsigned char*, int, Fx3Event*) override { return nullptr; }
    bool finishDataXfer(unsigned char*, int*, void*) override { return false; }
    int abort() override { return 0; }
    uint32_t usbStatus() override { return fails ? 0xC0000004u : 0; }
    std::string usbStatusText() override { return "fake stall"; }
    int32_t ntStatus() override { return 31; }

    std::mutex lock;
    std::vector<std::string> written;
    bool fails = false;
    // Most bytes one write accepts; a negative value means no limit.
    int limit = -1;
    int timeoutMs = 0;
};

// A chip on the kit's bus; downloads make it come back in its next mode.
struct FakeChip {
    uint16_t vendor;
    uint16_t product;
    std::string name;
    // A download is appended, so the size tells how often the chip was loaded; eeprom works the
    // same way.
    std::vector<std::string> ram;
    std::vector<std::string> eeprom;
    // The end points belong to the chip, not to the device opened on it, so a test can keep a
    // reference to them across open and close.
    FakeInEndPoint in;
    FakeOutEndPoint out;
};

class FakeKit : public Fx3Kit {
public:
    // The reference stays valid when more chips are added, because the vector holds pointers and
    // the chips themselves do not move. Clearing the vector ends it.
    FakeChip& add(uint16_t vendor, uint16_t product, const std::string& name) {
        chips.push_back(std::make_unique<FakeChip>());
        FakeChip& c = *chips.back();
        c.vendor = vendor;
        c.product = product;
        c.name = name;
        return c;
    }
    std::unique_ptr<Fx3Device> createDevice() override;
    std::vector<std::unique_ptr<FakeChip>> chips;
};

// A view of the kit's chips: open picks one, and a download changes the chip itself, so another
// device object sees the new product and name. It holds plain pointers, so kit and chips must
// outlive it.
class FakeDevice : public Fx3Device {
public:
    explicit FakeDevice(FakeKit* kit) : _kit(kit) {}
    int deviceCount() override { return static_cast<int>(_kit->chips.size()); }
    bool open(int index) override {
        if (index < 0 || index >= deviceCount()) return false;
        _chip = _kit->chips[static_cast<size_t>(index)].get();
        return true;
    }
    void close() override { _chip = nullptr; }
    // Like the other calls that go through _chip, valid only between a successful open and close.
    uint16_t vendorId() override { return _chip->vendor; }
    uint16_t productId() override { return _chip->product; }
    std::string name() override { return _chip->name; }
    Fx3EndPoint* endPoint(uint8_t address) override {
        // In USB end point addresses the top bit marks the direction towards the host: 0x81 is
        // read from, 0x01 is written to.
        if (address == 0x81) return &_chip->in;
        if (address == 0x01) return &_chip->out;
        return nullptr;
    }
    int downloadToRam(const unsigned char* image, int length) override {
        _chip->ram.emplace_back(reinterpret_cast<const char*>(image), static_cast<size_t>(length));
        // The images are told apart by length alone: one as long as the built-in firmware makes
        // the chip come back running it, any other makes it a flash loader.
        bool flashLoader = length != getFx3ImageSize();
        _chip->product = flashLoader ? 0x4720 : 0x00F1;
        _chip->name = flashLoader ? "Flash loader" : "Korvane USB 3.0 controller";
        return FX3_SUCCESS;
    }
    // Keeps the image but leaves product and name as they are, so the chip stays in its flash
    // loader mode.
    int downloadToEeprom(const unsigned char* image, int length) override {
        _chip->eeprom.emplace_back(reinterpret_cast<const char*>(image),
                                   static_cast<size_t>(length));
        return FX3_SUCCESS;
    }

private:
    FakeKit* _kit;
    FakeChip* _chip = nullptr;
};

std::unique_ptr<Fx3Device> FakeKit::createDevice() {
    return std::make_unique<FakeDevice>(this);
}

// The image as loadFx3Image makes it, for comparison with what a chip received. The buffer must
// hold getFx3ImageSize() bytes; an empty serial leaves the placeholder text in place.
std::string builtInImage(const char* serial) {
    std::string image(static_cast<size_t>(getFx3ImageSize()), '\0');
    loadFx3Image(reinterpret_cast<unsigned char*>(&image[0]), serial);
    return image;
}

class Fx3Transport : public ::testing::Test {
protected:
    void SetUp() override {
        fx3SetKit(&kit);
        Cyp3Connector::setUploadPause(0);
        // Small buffers in place of the 524288 bytes that TearDown restores. A push in these tests
        // has to fit into 4096 bytes, or the fake drops the rest.
        Cyp3Connector::setBufferSize(4096, 4);
    }
    void TearDown() override {
        // Before the kit is taken away, since connectors may still hold devices that point into
        // it. The kit itself is a member and lives until after TearDown.
        QZC_clean();
        fx3SetKit(nullptr);
        Cyp3Connector::setUploadPause(500);
        Cyp3Connector::setBufferSize(524288, 32);
    }
    unsigned connectOne() {
        // Product 0x00F1 is a chip already running its firmware, so the search has nothing to
        // load. It is the first chip in the kit, which is why tests reach its end points through
        // kit.chips[0].
        kit.add(0x04B4, 0x00F1, "Korvane USB 3.0 controller");
        int added = 0, before = 0;
        EXPECT_EQ(0, QZC_presence(&added, &before, QZC_PRESENCE_FX3));
        EXPECT_EQ(1, added);
        EXPECT_EQ(0, QZC_connect(static_cast<unsigned>(before)));
        return static_cast<unsigned>(before);
    }
    std::string next(unsigned index, int* rc) { return nextTelegram(index, rc, WAIT_MS); }
    FakeKit kit;
};

TEST_F(Fx3Transport, SearchLoadsFirmwareIntoOurBootLoadersAndListsOurChips) {
    struct Chip {
        uint16_t vendor, product;
        const char* name;
        size_t ramLoads;  // expected
    };
    struct Case {
        const char* what;
        std::vector<Chip> chips;
        int found;
        const char* line;
    };
    // The same maker with another product is passed over and not loaded. A running chip ahead of
    // the boot loader stops the upload with a warning, but the search still succeeds with that one
    // chip. In the last case one chip has the right numbers but a foreign name, the other a
    // foreign vendor.
    const Case cases[] = {
        {"boot loader", {{0x04B4, 0x00F3, "boot", 1}}, 1, "Cyp 3 presence: 1 (1) devices of 1"},
        {"another device of the maker first",
         {{0x04B4, 0x8613, "other boot loader", 0}, {0x04B4, 0x00F3, "boot", 1}},
         1,
         "Cyp 3 presence: 1 (1) devices of 2"},
        {"running chip first",
         {{0x04B4, 0x00F1, "Korvane USB 3.0", 0}, {0x04B4, 0x00F3, "boot", 0}},
         1,
         "WARNING: Cyp3Conn: can't upload firmware to RAM, no bootloader found"},
        {"not our chips",
         {{0x04B4, 0x00F1, "Other FX3 board", 0}, {0x1234, 0x00F3, "boot", 0}},
         0,
         "Cyp 3 presence: 0 (1) devices of 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Connectors of the previous case go before the chips they point to. It also makes the
        // indices start at 0 again for the address checks below.
        QZC_clean();
        kit.chips.clear();
        for (const Chip& chip : c.chips) kit.add(chip.vendor, chip.product, chip.name);
        TraceCapture trace;
        int added = -1, before = -1;
        ASSERT_EQ(0, QZC_presence(&added, &before, QZC_PRESENCE_FX3));
        EXPECT_EQ(c.found, added);
        for (size_t i = 0; i < c.chips.size(); ++i) {
            // Fatal on purpose: ram[0] is read just below and must exist.
            ASSERT_EQ(c.chips[i].ramLoads, kit.chips[i]->ram.size()) << i;
            if (c.chips[i].ramLoads) {
                // Firmware loaded by a search carries no serial number, so it equals the unpatched
                // image.
                EXPECT_EQ(builtInImage(""), kit.chips[i]->ram[0]);
            }
        }
        for (int i = 0; i < added; ++i) {
            EXPECT_STREQ("USB3", QZC_getAddress(static_cast<unsigned>(i)));
            EXPECT_EQ(QZC_INTERFACE_USB, QZC_getInterface(static_cast<unsigned>(i)));
        }
        EXPECT_TRUE(trace.contains(c.line)) << trace.text();
    }
}

TEST_F(Fx3Transport, ProgrammingPutsTheSerialIntoTheEeprom) {
    FakeChip& chip = kit.add(0x04B4, 0x00F3, "boot");
    TraceCapture trace;
    // Takes two downloads: the flash loader goes to RAM, the chip comes back as product 0x4720,
    // and only then does the firmware with the serial go to the EEPROM.
    ASSERT_EQ(0, QZC_programUsbChip("SN-0042"));
    ASSERT_EQ(1u, chip.ram.size());
    // The size differs from the firmware's 100812 bytes, which is how the fake knows it for the
    // loader.
    EXPECT_EQ(106592u, chip.ram[0].size());  // the flash loader
    ASSERT_EQ(1u, chip.eeprom.size());
    EXPECT_EQ(builtInImage("SN-0042"), chip.eeprom[0]);
    // Two bytes per character, low byte first: 7 characters, 14 bytes. The length is given because
    // the text contains zeros, and the digits are written in hex because \0 followed by a digit
    // would be read as one octal escape.
    const std::string serial("S\0N\0-\0\x30\0\x30\0\x34\0\x32\0", 14);
    EXPECT_NE(std::string::npos, chip.eeprom[0].find(serial));
    EXPECT_TRUE(trace.contains("Cyp3Conn: fx3 flashloader to RAM: SUCCESS")) << trace.text();
    EXPECT_TRUE(trace.contains("Cyp3Conn: fx3 firmware to Eeprom: SUCCESS")) << trace.text();
}

TEST_F(Fx3Transport, ProgrammingRefusesWhatWouldLeaveAChipWrong) {
    struct Case {
        const char* what;
        uint16_t product;  // 0: no chip
        const char* serial;
        int expected;
        const char* line;
    };
    // The first serial has 19 characters, one more than allowed. In the first two cases neither
    // memory may have been written, so the refusal has to come before the first download.
    const Case cases[] = {
        {"serial too long", 0x00F3, "ABCDEFGHIJKLMNOPQRS", QZC_FAILED,
         "Cyp3Conn: serial number 'ABCDEFGHIJKLMNOPQRS' is longer than 18 characters"},
        {"chip runs its firmware", 0x00F1, "SN1", 102,
         "WARNING: Cyp3Conn: can't upload flashloader to RAM, no bootloader found"},
        {"no chip", 0, "SN1", QZC_NOT_CONNECTED, "Cyp3Conn: no FX3 chip found to program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kit.chips.clear();
        if (c.product) kit.add(0x04B4, c.product, "chip");
        TraceCapture trace;
        EXPECT_EQ(c.expected, QZC_programUsbChip(c.serial));
        if (c.product) {
            EXPECT_TRUE(kit.chips[0]->ram.empty());
            EXPECT_TRUE(kit.chips[0]->eeprom.empty());
        }
        EXPECT_TRUE(trace.contains(c.line)) << trace.text();
    }
    // A flash loader already running gets the image; a refused serial stops that too.
    FakeChip& chip = kit.add(0x04B4, 0x4720, "Flash loader");
    // Set directly so that uploadFw is tried on its own, without QZC_programUsbChip in front of
    // it. The last case left the kit empty, so this flash loader is the only chip and nothing but
    // the serial can stop the write.
    Cyp3Connector::_serialNumber = "ABCDEFGHIJKLMNOPQRS";
    int count = 0;
    EXPECT_EQ(QZC_FAILED, Cyp3Connector::uploadFw(Cyp3Connector::FIRMWARE_TO_EEPROM, &count));
    EXPECT_TRUE(chip.eeprom.empty());
    // Static, so it would otherwise be carried into later uploads.
    Cyp3Connector::_serialNumber.clear();

    fx3SetKit(nullptr);
    // No usable kit is a missing driver, while a kit without chips gave QZC_NOT_CONNECTED above.
    EXPECT_EQ(QZC_DRIVER_MISSING, QZC_programUsbChip("SN1"));
}

TEST(Fx3Image, SerialIsPatchedInAndTheChecksumFollows) {
    struct Case {
        const char* serial;
        int expected;
        bool patched;
    };
    // An empty or null serial succeeds and changes nothing. One that is too long returns -1, but
    // the buffer still receives the complete original image.
    const Case cases[] = {
        {"", 0, false},
        {nullptr, 0, false},
        {"ABCDEFGHIJKLMNOPQR", 0, true},  // fills the placeholder exactly
        {"X1", 0, true},
        {"ABCDEFGHIJKLMNOPQRS", -1, false},
    };
    const std::string original = builtInImage("");
    // 18 characters of two bytes each, 36 bytes; this is where the limit on the serial's length
    // comes from.
    const std::string placeholder("K\0o\0r\0v\0a\0n\0e\0 \0S\0N\0 \0u\0n\0k\0n\0o\0w\0n\0", 36);
    const size_t at = original.find(placeholder);
    ASSERT_NE(std::string::npos, at);
    ASSERT_EQ(100812, getFx3ImageSize());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial ? c.serial : "null");
        std::vector<unsigned char> image(original.size());
        EXPECT_EQ(c.expected, loadFx3Image(image.data(), c.serial));
        std::string got(reinterpret_cast<char*>(image.data()), image.size());
        if (!c.patched) {
            EXPECT_EQ(original, got);
            continue;
        }
        // Starts as zeros because a short serial has to wipe out the rest of the placeholder: X1
        // leaves 4 bytes of text and 32 zero bytes.
        std::string expected(36, '\0');
        for (size_t i = 0; c.serial[i]; ++i) expected[2 * i] = c.serial[i];
        EXPECT_EQ(expected, got.substr(at, 36));
        // Walk the sections: the checksum behind the closing one sums every data word.
        const unsigned char* p = image.data();
        ASSERT_EQ('C', p[0]);
        ASSERT_EQ('Y', p[1]);
        // Sections start behind the first 4 bytes. Each has a word count, one more word that is
        // not summed, and then its data.
        size_t pos = 4;
        uint32_t sum = 0;
        // A count of 0 marks the closing section. The sum wraps at 32 bits, as the stored one
        // must.
        while (word(p + pos) != 0) {
            uint32_t words = word(p + pos);
            for (uint32_t i = 0; i < words; ++i) sum += word(p + pos + 8 + 4 * i);
            // A section with 3 data words takes 8 + 12 = 20 bytes.
            pos += 8 + 4 * words;
        }
        EXPECT_EQ(sum, word(p + pos + 8));
        // Closing count, its second word and the checksum make 12 bytes, and nothing may follow
        // them.
        EXPECT_EQ(image.size(), pos + 12);
        // Only the placeholder and the checksum differ from the original.
        size_t differing = 0;
        for (size_t i = 0; i < image.size(); ++i)
            if (got[i] != original[i] && (i < at || i >= at + 36) && i < pos + 8) ++differing;
        EXPECT_EQ(0u, differing);
    }
}

TEST_F(Fx3Transport, TelegramsGoOutInWholeBlocksAndWriteFailuresCount) {
    unsigned index = connectOne();
    FakeOutEndPoint& out = kit.chips[0]->out;
    struct Case {
        int length;
        size_t blockBytes;
    };
    // Blocks of 1024 bytes, zero-filled. A telegram that fills its blocks exactly, such as 1024 or
    // 4096, gets no extra one.
    const Case cases[] = {{20, 1024}, {1024, 1024}, {1500, 2048}, {4096, 4096}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::string t = telegram(UC_SET, 100, (c.length - 20) / 4, 3);
        ASSERT_EQ(0, QZC_send(index, c.length, t.data()));
        EXPECT_EQ(padded(t), out.written.back());
        EXPECT_EQ(c.blockBytes, out.written.back().size());
        // The time allowed grows by 1 ms per 200 bytes of the telegram itself, not of the padded
        // block: 1500 bytes give 2007 ms, 4096 give 2020.
        EXPECT_EQ(2000 + c.length / 200, out.timeoutMs);
    }
    // One write for each send; connecting wrote nothing on its own.
    EXPECT_EQ(4u, out.written.size());
    std::string t = telegram(UC_SET, 100, 1);
    {
        TraceCapture trace;
        // The end point reports success with half the block. That is an error for the caller, but
        // the connection survives it.
        out.limit = 512;
        EXPECT_EQ(QZC_DRIVER_MISSING, QZC_send(index, 24, t.data()));
        EXPECT_TRUE(trace.contains("Cyp3Conn: write incomplete (512 of 1024)")) << trace.text();
        EXPECT_EQ(1, QZC_getConnected(index));
    }
    {
        TraceCapture trace;
        // Checked before the limit, which is still set. A write the end point refuses ends the
        // connection, so the next send finds none.
        out.fails = true;
        EXPECT_EQ(QZC_DRIVER_MISSING, QZC_send(index, 24, t.data()));
        EXPECT_TRUE(trace.contains("Cyp3Conn: write error: fake stall - NTStat: 31"))
            << trace.text();
        EXPECT_EQ(0, QZC_getConnected(index));
    }
    EXPECT_EQ(QZC_NOT_CONNECTED, QZC_send(index, 24, t.data()));
}

TEST_F(Fx3Transport, EachTelegramStartsABlockAlsoAcrossBuffers) {
    unsigned index = connectOne();
    FakeInEndPoint& in = kit.chips[0]->in;
    const std::string a = telegram(UC_TELL, 0xF00, 10, 1);
    const std::string b = telegram(UC_TELL, 0xF01, 300, 2);  // 1220 bytes: two blocks
    const std::string c = telegram(UC_ACK, 359, 2, 3);
    const std::string d = telegram(UC_TELL, 0xF02, 1, 4);
    std::string stream = padded(a) + padded(b) + padded(c) + padded(d);
    // Cut inside b, then inside d's block.
    const size_t cuts[] = {1024 + 600, 3 * 1024 + 1024 + 100, stream.size()};
    ASSERT_LT(cuts[1], stream.size());
    size_t from = 0;
    for (size_t cut : cuts) {
        in.push(stream.substr(from, cut - from));
        from = cut;
    }
    for (const std::string& expected : {a, b, c, d}) {
        int rc = -1;
        EXPECT_EQ(expected, next(index, &rc));
        EXPECT_EQ(0, rc);
    }
}

TEST_F(Fx3Transport, FillerBlocksAreQuietAndImplausibleLengthsAreOutOfSync) {
    struct Case {
        int32_t len;
        int expected;
        const char* line;
    };
    // The field leaves out its own 4 bytes, so 4996 is reported as 5000 and 8 as 12, the latter
    // below the 20 bytes of a telegram without data. QZC_TIMEOUT merely marks the filler case in
    // this table; the read itself returns 0 there.
    const Case cases[] = {
        {0x8000 - 4 + 16, QZC_TIMEOUT, nullptr},
        {4996, QZC_OUT_OF_SYNC, "Cyp3Conn: Received invalid Length 5000 at pos 0 of 2048 in buf"},
        {8, QZC_OUT_OF_SYNC, "Cyp3Conn: Received invalid Length 12 at pos 0 of 2048 in buf"},
    };
    unsigned index = connectOne();
    FakeInEndPoint& in = kit.chips[0]->in;
    const std::string good = telegram(UC_TELL, 0xF03, 4, 8);
    const std::string answer = telegram(UC_ACK, 359, 2);  // not a data telegram: not searched for
    for (const Case& c : cases) {
        SCOPED_TRACE(c.len);
        TraceCapture trace;
        std::string odd = telegram(UC_SET, 100, 1);
        // The length is the first word of a telegram.
        memcpy(&odd[0], &c.len, 4);
        in.push(padded(odd) + padded(answer));
        int rc = -1;
        std::string t = next(index, &rc);
        if (c.expected == QZC_TIMEOUT) {
            // The filler block is passed over; the next block is the telegram.
            EXPECT_EQ(answer, t);
            EXPECT_EQ(0, rc);
            EXPECT_FALSE(trace.contains("Cyp3Conn")) << trace.text();
            continue;
        }
        EXPECT_EQ(c.expected, rc);
        EXPECT_TRUE(trace.contains(c.line)) << trace.text();
        // The answer behind the bad block has to be dropped with it. If it stayed, this read would
        // take it, and the one pushed here would turn up first in the next round, where an error
        // is expected.
        in.push(padded(answer));
        EXPECT_EQ(answer, next(index, &rc));
        EXPECT_EQ(0, rc);
    }
    // A data telegram behind a fragment is found and the fragment skipped.
    TraceCapture trace;
    // 1032 bytes: 8 that give no plausible length, then a block with a telegram of 20 + 4 * 4 = 36
    // bytes. Unlike the answer above, it is a data telegram, so the search may resume at it.
    in.push(std::string(8, '\x55') + padded(good));
    int rc = -1;
    EXPECT_EQ(good, next(index, &rc));
    EXPECT_TRUE(
        trace.contains("Cyp3Conn: Skipping fragment of 8 bytes at pos 0, remaining 1024, next 36"))
        << trace.text();
}

TEST_F(Fx3Transport, TenReceiveErrorsInARowDisconnect) {
    unsigned index = connectOne();
    FakeInEndPoint& in = kit.chips[0]->in;
    const std::string good = telegram(UC_TELL, 0xF00, 1);
    // Nine errors are one short of the limit, so the good telegram behind them still arrives and
    // the connection stays.
    for (int i = 0; i < 9; ++i) in.push("");
    in.push(padded(good));
    int rc = -1;
    EXPECT_EQ(good, next(index, &rc));
    EXPECT_EQ(1, QZC_getConnected(index));

    TraceCapture trace;
    for (int i = 0; i < 10; ++i) in.push("");
    std::vector<char> buffer(QZC_TRANSFER_SIZE);
    // Reads may time out while the transport is still working through the ten errors, so the loop
    // goes on until something else comes back.
    ASSERT_TRUE(waitUntil(
        [&] {
            rc = QZC_recv(index, buffer.data());
            return rc != QZC_TIMEOUT;
        },
        WAIT_MS));
    // The reason for the disconnect is handed to one read; the read after it just learns that
    // there is no connection.
    EXPECT_EQ(QZC_DRIVER_MISSING, rc);
    EXPECT_EQ(0, QZC_getConnected(index));
    EXPECT_EQ(QZC_NOT_CONNECTED, QZC_recv(index, buffer.data()));
    EXPECT_TRUE(trace.contains("Cyp3Conn: FinishDataXfer failed")) << trace.text();
    EXPECT_TRUE(
        trace.contains("Cyp3Conn: USB driver listen error: c0000011 - fake status errCnt=10"))
        << trace.text();
}

TEST(Fx3DefaultKit, FindsNothingAndSaysNothingAlarming) {
    fx3SetKit(nullptr);
    TraceCapture trace;
    std::vector<Connector*> list;
    // With no kit set, a search is an ordinary result of zero devices, not an error, and it must
    // not trace a warning either, since machines without such a chip search too.
    EXPECT_EQ(0, Cyp3Connector::presence(list));
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(trace.contains("ERROR")) << trace.text();
    EXPECT_FALSE(trace.contains("WARNING")) << trace.text();
}

}  // namespace
