#include "flash/core/qzflasher.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/xmldoc.h"
#include "util/docnode.h"
#include "util/firmwarefile.h"

namespace {

const QString kFirmware = QStringLiteral(FLASH_TEST_DATA "/firmware/");

struct Sent {
    int address;
    int index;
    QByteArray data;
};

int32_t wordAt(const QByteArray& b, int offset) {
    int32_t v;
    std::memcpy(&v, b.constData() + offset, 4);
    return v;
}

// A flasher read from the test product, with callbacks that record what it
// asks for and sends.
class FlasherTest : public ::testing::Test {
protected:
    void SetUp() override {
        doc.readFile(FLASH_TEST_DATA "/flash.qdx");
        flasher.readFromQdx(asDocNode(doc.getChild()), kFirmware);
        flasher.requestCallback = [this](int a, int i) { requests.push_back({a, i}); };
        flasher.sendCallback = [this](int a, int i, int n, const char* d) {
            sent.push_back({a, i, QByteArray(d, n)});
        };
        flasher.readyCallback = [this] { ++ready; };
    }
    void knowTypes() {
        flasher.receive(359, 0, 0x1234);
        flasher.receive(396, 0, 0);
    }
    std::vector<int> states() const {
        std::vector<int> s;
        for (const auto& info : flasher.getFirmwareList()) s.push_back(info.state);
        return s;
    }
    // The flash address of each block sent, in order.
    std::vector<int> sentFiles() const {
        std::vector<int> s;
        for (const Sent& b : sent) s.push_back(wordAt(b.data, 4));
        return s;
    }

    XmlDoc doc;
    QzFlasher flasher;
    std::vector<std::pair<int, int>> requests;
    std::vector<Sent> sent;
    int ready = 0;
};

TEST_F(FlasherTest, InitAsksForTheTableInNameOrderAndNeedsItsCallback) {
    flasher.init();
    const std::vector<int> expected = {325, 414, 1656, 326, 406, 405, 404, 396, 15, 4323, 359, 403};
    ASSERT_EQ(expected.size(), requests.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i], requests[i].first);
        EXPECT_EQ(0, requests[i].second);
    }
    EXPECT_EQ(4323, flasher.telegramAddress(QStringLiteral("ID_FT_MINIFLASH")));
    EXPECT_EQ(-1, flasher.telegramAddress(QStringLiteral("ID_NONE")));

    QzFlasher bare;
    try {
        bare.init();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("Request callback function missing!", e.what());
    }
}

TEST_F(FlasherTest, ReadyComesOnceAfterTheSecondTypeInEitherOrder) {
    for (bool hardwareFirst : {true, false}) {
        SCOPED_TRACE(hardwareFirst ? "hardware first" : "firmware first");
        QzFlasher f;
        int calls = 0;
        f.readyCallback = [&calls] { ++calls; };
        const int first = hardwareFirst ? 359 : 396;
        const int second = hardwareFirst ? 396 : 359;
        EXPECT_TRUE(f.receive(first, 0, 7));
        EXPECT_EQ(0, calls);
        EXPECT_TRUE(f.receive(second, 0, 8));
        EXPECT_EQ(1, calls);
        f.receive(359, 0, 9);
        f.receive(396, 0, 10);
        f.setHardwareType(11);
        f.setFirmwareType(12);
        EXPECT_EQ(1, calls);
    }
    QzFlasher f;
    f.setHardwareType(1);
    f.setFirmwareType(2);
    f.readyCallback = [this] { ++ready; };
    f.receive(359, 0, 3);
    EXPECT_EQ(0, ready) << "set types count as known";
    EXPECT_FALSE(f.receive(15, 0, 1));
}

TEST_F(FlasherTest, BuildsTheListFromTheTypesAndSelectsWhatCouldBeRead) {
    EXPECT_TRUE(flasher.getFirmwareList().empty());
    EXPECT_EQ(0, flasher.numberOfFilesToFlash());
    EXPECT_EQ(0, flasher.progress());

    knowTypes();
    const auto& list = flasher.getFirmwareList();
    ASSERT_EQ(4u, list.size());
    EXPECT_EQ(QStringLiteral("main.bin"), list[0].file->fileName);
    EXPECT_TRUE(list[0].name.isEmpty());
    EXPECT_EQ(QStringLiteral("missing.bin"), list[2].file->fileName);
    EXPECT_EQ(QStringLiteral("Ext"), list[3].name);
    EXPECT_EQ((std::vector<int>{1, 1, 0, 1}), states());
    EXPECT_EQ(3, flasher.numberOfFilesToFlash());

    flasher.receive(396, 0, -1);
    EXPECT_EQ(0, flasher.firmwareType()) << "-1 keeps the firmware type";
}

TEST_F(FlasherTest, SendsAFileAsOneBlockWithLengthAndFlashAddressInFront) {
    knowTypes();
    flasher.includeAllFirmwareFiles(ProductSpec::ExcludeAll);
    flasher.includeFirmwareFile(*flasher.getFirmwareList()[0].file);
    flasher.flash();
    ASSERT_EQ(1u, sent.size());
    const Sent& b = sent[0];
    EXPECT_EQ(4323, b.address);
    EXPECT_EQ(0, b.index);
    ASSERT_EQ(1012, b.data.size());
    EXPECT_EQ(1004, wordAt(b.data, 0));
    EXPECT_EQ(369, wordAt(b.data, 4));
    const QByteArray& contents = flasher.getFirmwareList()[0].file->contents;
    EXPECT_EQ(contents, b.data.mid(8, 1001));
    EXPECT_EQ(QByteArray(3, '\0'), b.data.right(3));
    EXPECT_EQ(ProductSpec::FileFlashing, flasher.getFirmwareList()[0].state);
}

TEST_F(FlasherTest, ProgressWeighsEachFileAndOnlyTheEndStatusConfirmsIt) {
    knowTypes();
    EXPECT_EQ(3, flasher.progress());
    flasher.flash();
    EXPECT_EQ((std::vector<int>{369}), sentFiles());

    // Progress 0 of the file in transfer and a second flash() confirm nothing.
    flasher.receive(4323, 0, 0);
    flasher.flash();
    EXPECT_EQ((std::vector<int>{2, 1, 0, 1}), states());
    EXPECT_EQ(1u, sent.size());

    flasher.receive(4323, 0, -3);
    EXPECT_EQ((std::vector<int>{3, 2, 0, 1}), states());
    flasher.receive(4323, 0, 50);
    EXPECT_EQ(54, flasher.progress());
    flasher.receive(4323, 0, -3);
    flasher.receive(4323, 0, -3);
    EXPECT_EQ(100, flasher.progress());
    EXPECT_EQ((std::vector<int>{369, 370, 373}), sentFiles());
    EXPECT_EQ(0, flasher.numberOfFilesToFlash());
}

TEST_F(FlasherTest, AFileTheControllerOrTheOwnerDidNotTakeGoesAgainWhole) {
    knowTypes();
    flasher.includeAllFirmwareFiles(ProductSpec::ExcludeAll);
    flasher.includeFirmwareFile(*flasher.getFirmwareList()[1].file);

    flasher.sendCallback = [](int, int, int, const char*) {
        throw std::runtime_error("link down");
    };
    flasher.flash();
    EXPECT_EQ(ProductSpec::FileToFlash, flasher.getFirmwareList()[1].state);
    flasher.sendCallback = nullptr;
    flasher.flash();
    EXPECT_EQ(ProductSpec::FileToFlash, flasher.getFirmwareList()[1].state);

    flasher.sendCallback = [this](int a, int i, int n, const char* d) {
        sent.push_back({a, i, QByteArray(d, n)});
    };
    flasher.flash();
    flasher.receive(4323, 0, -2);
    EXPECT_EQ(ProductSpec::FileToFlash, flasher.getFirmwareList()[1].state);
    flasher.flash();
    EXPECT_EQ(1u, sent.size()) << "held until the controller reports 0 or -3";
    flasher.receive(4323, 0, 0);
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ(sent[0].data, sent[1].data);
    flasher.receive(4323, 0, -3);
    EXPECT_EQ(ProductSpec::FileFlashed, flasher.getFirmwareList()[1].state);
}

TEST_F(FlasherTest, AFileThatCannotBeSentIsNeverSent) {
    knowTypes();
    flasher.includeAllFirmwareFiles(ProductSpec::IncludeAll);
    auto& list = flasher.productSpec.files;
    list[0].file->enabled = false;
    flasher.flash();
    for (int i = 0; i < 4; ++i) flasher.receive(4323, 0, -3);
    EXPECT_EQ((std::vector<int>{370, 373}), sentFiles()) << "disabled and unread files stay";
    EXPECT_EQ(100, flasher.progress());
}

TEST_F(FlasherTest, SelectionFollowsTheStateRules) {
    knowTypes();
    ProductSpec& spec = flasher.productSpec;
    const FirmwareFile& main = *spec.files[0].file;
    struct Case {
        ProductSpec::_FileState before;
        bool include;
        ProductSpec::_FileState after;
    } cases[] = {
        {ProductSpec::FileExcluded, true, ProductSpec::FileToFlash},
        {ProductSpec::FileFlashed, true, ProductSpec::FileToFlash},
        {ProductSpec::FileFlashing, true, ProductSpec::FileFlashing},
        {ProductSpec::FileKept, true, ProductSpec::FileKept},
        {ProductSpec::FileToFlash, false, ProductSpec::FileExcluded},
        {ProductSpec::FileKept, false, ProductSpec::FileKept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + (c.include ? " include" : " exclude"));
        spec.files[0].state = c.before;
        if (c.include)
            flasher.includeFirmwareFile(main);
        else
            flasher.excludeFirmwareFile(main);
        EXPECT_EQ(c.after, spec.files[0].state);
    }
    spec.files[0].state = ProductSpec::FileToFlash;
    EXPECT_FALSE(spec.setFirmwareFileState(spec.files[0], ProductSpec::FileFlashed));
    EXPECT_EQ(ProductSpec::FileToFlash, spec.files[0].state);
    spec.files[1].state = ProductSpec::FileKept;
    flasher.includeAllFirmwareFiles(ProductSpec::ExcludeAll);
    EXPECT_EQ(ProductSpec::FileKept, spec.files[1].state);
    EXPECT_EQ(ProductSpec::FileExcluded, spec.files[3].state);
}

TEST_F(FlasherTest, ARepeatedTypeKeepsTheSelectionAndANewOneRebuildsIt) {
    knowTypes();
    flasher.excludeFirmwareFile(*flasher.getFirmwareList()[0].file);
    flasher.receive(359, 0, 0x1234);
    flasher.receive(396, 0, 0);
    EXPECT_EQ((std::vector<int>{0, 1, 0, 1}), states());
    flasher.receive(359, 0, 0x4321);
    EXPECT_EQ((std::vector<int>{1, 1, 0, 1}), states());

    const int word = 0x1234;
    EXPECT_FALSE(flasher.receive(QStringLiteral("ID_GET_HW_TYPE"), nullptr, 0));
    EXPECT_FALSE(flasher.receive(QStringLiteral("ID_GET_HW_TYPE"), &word, 0));
    EXPECT_FALSE(flasher.receive(QStringLiteral("ID_NONE"), &word, 1));
    EXPECT_TRUE(flasher.receive(QStringLiteral("ID_GET_HW_TYPE"), &word, 1));
    EXPECT_EQ(0x1234, flasher.hardwareType());
}

TEST_F(FlasherTest, AFailedReadLeavesItUnloadedAndASecondReadStartsAfresh) {
    knowTypes();
    flasher.readFromQdx(asDocNode(doc.getChild()), kFirmware);
    EXPECT_TRUE(flasher.loaded);
    EXPECT_TRUE(flasher.getFirmwareList().empty()) << "no entry outlives its file";
    flasher.receive(359, 0, 0x1234);
    EXPECT_EQ(4u, flasher.getFirmwareList().size()) << "one expansion, not two";

    XmlDoc bad;
    bad.setContent("<Productspec Code=\"1\"/>", "bad.qdx");
    try {
        flasher.readFromQdx(asDocNode(bad.getChild()), kFirmware);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string("XML Error: Invalid qdx file: No device types"), e.what());
    }
    EXPECT_FALSE(flasher.loaded);
    EXPECT_TRUE(flasher.getFirmwareList().empty());
    flasher.flash();
    flasher.receive(359, 0, 0x4321);
    flasher.receive(4323, 0, -3);
    EXPECT_TRUE(sent.empty());
}

}  // namespace
