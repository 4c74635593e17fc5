// The images with an order of their own, driven through the procedure engine:
// Pivra (eight inputs, its signal conditioning, its time-tag data module) and the
// flasher (the controller's maintenance), the product codes that select them, and
// the Mox image, whose product rows the server only passes on.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/params.h"
#include "base/telegram.h"
#include "base/testkit/scratchdir.h"
#include "productspec/productspec.h"
#include "server/engine/datamodel.h"
#include "server/images/images.h"
#include "server/images/tests/coreimage.h"
#include "server/images/tests/imageengine.h"
#include "server/modules/fexadatagen.h"
#include "server/procedures/procservice.h"
#include "server/tests/recordingsink.h"

namespace {

// googletest ties a suite to one fixture class, so each suite has its own empty one. None starts
// an image by itself: the tests call start() with the product they need.
class PivraEngine : public imagetest::ImageEngine {};
class FlasherEngine : public imagetest::ImageEngine {};
class ImageFiles : public imagetest::ImageEngine {};
class MoxEngine : public imagetest::ImageEngine {};
class TevnEngine : public imagetest::ImageEngine {};

// Reads in binary mode, so a comparison sees the bytes as stored. A file that cannot be opened
// gives an empty string, not an error; expecting non-empty text therefore also proves that the
// file exists.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A file transfer SET: words, then the bytes padded to whole words.
UcTelegram fileSet(int addr, std::vector<int32_t> words, std::string bytes) {
    // The outer modulo keeps a length that is already a multiple of four from gaining a whole
    // word: 19 bytes get 1 zero byte, 8 bytes get (4 - 0) % 4 = 0. The parameter is a copy, so the
    // caller's string keeps its length.
    bytes.append((4 - bytes.size() % 4) % 4, '\0');
    UcTelegram t{};
    // Len counts bytes: 16 for the header, 4 per word, then the padded bytes. The upload start
    // below has one word and the 7 bytes of "up.txt" with its zero, padded to 8, so 16 + 4 + 8 =
    // 28.
    const int len = 16 + 4 * static_cast<int>(words.size()) + static_cast<int>(bytes.size());
    csMakeHeader(&t, UC_SET, len, addr, 0, 3);
    for (size_t i = 0; i < words.size(); ++i) t.Data[i] = words[i];
    // The bytes follow directly behind the words. The sum is not compared with the size of Data
    // here, so callers must keep words and bytes small enough to fit it.
    std::memcpy(reinterpret_cast<char*>(t.Data) + 4 * words.size(), bytes.data(), bytes.size());
    return t;
}

}  // namespace

TEST_F(PivraEngine, BuildsItsImagesAndMakesAFreshTimeTagModuleForIndexZeroOnly) {
    start("pivra");
    EXPECT_EQ(148, cs->getElementCount());
    EXPECT_EQ(104, uc->getElementCount());
    ASSERT_EQ(1u, modules.size());
    EXPECT_NE(nullptr, dynamic_cast<FexaDataGen*>(modules[0].get()));

    ASSERT_NE(nullptr, makeModule);
    std::unique_ptr<SrvModule> a(makeModule(0)), b(makeModule(0));
    EXPECT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
    for (int index : {1, -1}) {
        std::unique_ptr<SrvModule> none(makeModule(index));
        EXPECT_EQ(nullptr, none) << index;
    }
}

TEST_F(PivraEngine, SignalConditioningTypeWritesTheSettingsOfItsInput) {
    const int input = 2;
    const int settings[] = {Param::FexaExtThrs, Param::FexaExtSlop, Param::FexaExtTerm,
                            Param::FexaSigCond};
    struct Case {
        int type;
        int before[4];  // threshold, edge, termination, conditioning
        int after[4];
    };
    // Types 1 and 2 bring a threshold of their own; 3 and 7 only switch the conditioning on or
    // off, and start from threshold 100 and edge 1 to show that these survive.
    const Case cases[] = {
        {2, {0, 0, 0, 0}, {2948, 0, 1, 1}},
        {1, {0, 0, 0, 0}, {819, 1, 0, 1}},
        {3, {100, 1, 0, 0}, {100, 1, 0, 1}},
        {7, {100, 1, 0, 1}, {100, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        start("pivra");
        for (int i = 0; i < 4; ++i) {
            cs->getElement(settings[i])->setInt32(c.before[i], input);
            uc->getElement(settings[i])->setInt32(c.before[i], input);
        }
        csTelegram(tgSet(Param::FexaScType, input, c.type));
        EXPECT_EQ(c.type, lastAck(Param::FexaScType, input));
        EXPECT_TRUE(sentToController(UC_SET, Param::FexaScType, input));
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(settings[i]);
            EXPECT_EQ(c.after[i], cs->getElement(settings[i])->getInt32(input));
            const bool changed = c.after[i] != c.before[i];
            // A setting is forwarded just when its value changes, but type 2 acknowledges even
            // unchanged ones: its edge stays 0, so no SET goes to the controller and the clients
            // are still told 0.
            EXPECT_EQ(changed, sentToController(UC_SET, settings[i], input));
            if (c.type == 2) {
                EXPECT_EQ(c.after[i], lastAck(settings[i], input)) << "all told";
            }
        }
        EXPECT_FALSE(cs->getElement(Param::FexaExtThrs)->getValid(input + 1)) << "its input only";
        // Ends this case's image before the next start(). googletest calls TearDown once more
        // after the body, so it must stand being run again without a start in between.
        TearDown();
    }
}

TEST_F(PivraEngine, ControllerAnswerOfASettingGivesTheTypeBack) {
    struct Case {
        int conditioning;
        int type;
    };
    // The type is worked out backwards from the settings: threshold 819, edge 1 and conditioning 1
    // are what type 1 writes in the test above, so 1 comes back. With the conditioning at 0 the
    // same threshold and edge give type 0.
    for (const Case& c : {Case{1, 1}, Case{0, 0}}) {
        SCOPED_TRACE(c.conditioning);
        start("pivra");
        cs->getElement(Param::FexaSigCond)->setInt32(c.conditioning, 0);
        cs->getElement(Param::FexaExtSlop)->setInt32(1, 0);
        csTelegram(tgGet(Param::FexaExtThrs, 0));
        // The ASSERT also guards the next line, where back() needs a telegram in the list.
        ASSERT_TRUE(sentToController(UC_GET, Param::FexaExtThrs, 0));
        ucTelegram(tgAck(Param::FexaExtThrs, 0, sink.toController.back().CNo, 0, 819));
        EXPECT_EQ(819, lastAck(Param::FexaExtThrs, 0));
        EXPECT_EQ(c.type, cs->getElement(Param::FexaScType)->getInt32(0));
        EXPECT_EQ(c.type, lastAck(Param::FexaScType, 0));
        TearDown();
    }
}

TEST_F(PivraEngine, ModuleKeepsTheBinsInRangeAndRunsOnAnImageWithoutItsFitExtras) {
    start("pivra");
    FexaDataGen* m = dynamic_cast<FexaDataGen*>(modules.at(0).get());
    ASSERT_NE(nullptr, m);
    // No 954 and one value at 932 and 933: the module reads them as 0.
    ASSERT_EQ(nullptr, cs->getElement(Param::FexaFitOffset));
    ASSERT_EQ(1, cs->getElement(Param::FexaDetShft)->getArraySize());

    struct Case {
        int requested, kept;
    };
    for (const Case& c : {Case{5, 16}, Case{10000, 8192}}) {
        SCOPED_TRACE(c.requested);
        csTelegram(tgSet(Param::FexaBinCnt, 0, c.requested));
        // Cleared after the SET, so an acknowledgement found below comes from the module's
        // correction and not from the client's request.
        sink.clear();
        for (int i = 0; i < 10; ++i) m->tick();
        EXPECT_TRUE(m->timestampDevice());
        EXPECT_TRUE(m->correlationOn()) << "always, on an image without its switch";
        EXPECT_EQ(c.kept, cs->getElement(Param::FexaBinCnt)->getInt32(0));
        const std::vector<SentTelegram> told = sink.find(UC_ACK, Param::FexaBinCnt);
        ASSERT_FALSE(told.empty());
        EXPECT_EQ(0, told.back().count) << "every client sees it";
        EXPECT_EQ(c.kept, told.back().value(1));
    }
    EXPECT_FALSE(trace->contains("ERROR")) << trace->text();
    EXPECT_TRUE(sink.toController.empty()) << "the module's rows live in the server";
}

TEST_F(PivraEngine, ServerHeldRowsAnswerFromTheImageAndTheFileRowsTakeNoReads) {
    start("pivra");
    csTelegram(tgGet(Param::FexaRate1, 0));
    EXPECT_EQ(0, lastAck(Param::FexaRate1));
    csTelegram(tgGet(Param::AdSampleClk, 0));
    EXPECT_EQ(0, lastAck(Param::AdSampleClk)) << "no controller row: never set, so 0";
    EXPECT_TRUE(sink.toController.empty());

    sink.clear();
    csTelegram(tgGet(Param::FtStart, 0));
    EXPECT_TRUE(trace->contains("Unexpected CS Telegram")) << trace->text();
    EXPECT_TRUE(sink.toClients.empty());
}

TEST_F(PivraEngine, ChannelSourceWithoutASampleClockKeepsThePoints) {
    // A source of the kind whose points follow the sample clock, which this image
    // never reads from the controller.
    constexpr int ADC_TIME_SIGNAL = 55;
    ProductSpec withAdc = *coretest::productSpec("pivra");
    withAdc.signalSrcs.push_back({"ADC", 5, ADC_TIME_SIGNAL});
    start("pivra");
    // Set after start(), so the image is built for the plain product and the added source matters
    // only to the handling of the SET below.
    spec = withAdc;
    cs->getElement(Param::ChanPoints)->setInt32(100, 0);
    csTelegram(tgSet(Param::ChanADC, 0, 5));
    EXPECT_TRUE(trace->contains("Channel 0: no sample clock, points kept")) << trace->text();
    // Only the points are left alone; the choice of source itself still goes through, stored and
    // acknowledged as 5.
    EXPECT_EQ(100, cs->getElement(Param::ChanPoints)->getInt32(0));
    EXPECT_EQ(5, cs->getElement(Param::ChanADC)->getInt32(0));
    EXPECT_EQ(5, lastAck(Param::ChanADC));
}

TEST_F(FlasherEngine, ProductCodeIsWrittenButNeverRead) {
    start("flasher");
    EXPECT_EQ(103, cs->getElementCount());
    EXPECT_EQ(82, uc->getElementCount());
    EXPECT_TRUE(modules.empty()) << "no server module";

    csTelegram(tgSet(Param::ProdCode, 0, 0x800000));
    EXPECT_TRUE(sentToController(UC_SET, Param::ProdCode, 0));
    EXPECT_EQ(0x800000, uc->getElement(Param::ProdCode)->getInt32(0));
    EXPECT_EQ(0x800000, lastAck(Param::ProdCode));

    sink.clear();
    csTelegram(tgGet(Param::ProdCode, 0));
    EXPECT_TRUE(trace->contains("Unexpected CS Telegram")) << trace->text();
    EXPECT_TRUE(sink.toClients.empty());
    EXPECT_TRUE(sink.toController.empty());
}

// A panel's firmware upload: the enable on the start word, then 64-word blocks
// numbered by their index, each answered under its own index once the controller
// has taken it, with the progress beside it.
TEST_F(FlasherEngine, FirmwareBlocksReachTheControllerAndAreAnsweredUnderTheirIndex) {
    start("flasher");
    csTelegram(tgSet(Param::FirmUpdStart, 0, 0x5AA5));
    EXPECT_EQ(0x5AA5, lastAck(Param::FirmUpdStart));
    for (int address : {Param::FirmUpdDsp, Param::FirmUpdFpga}) {
        SCOPED_TRACE(address);
        // 300 does not fit into one byte, so an index cut to eight bits would come back as 44.
        for (int index : {0, 1, 300}) {
            sink.clear();
            UcTelegram block{};
            csMakeHeader(&block, UC_SET, 16 + 256, address, index, 0);
            // The index is part of each word, so the blocks differ from each other: the last word
            // is 63 * 3 = 189 in block 0 and 489 in block 300.
            for (int w = 0; w < 64; ++w) block.Data[w] = w * 3 + index;
            csTelegram(block);
            ASSERT_EQ(1u, sink.toController.size()) << trace->text();
            const UcTelegram& sent = sink.toController[0];
            EXPECT_EQ(address, sent.Addr);
            EXPECT_EQ(index, sent.Index);
            EXPECT_EQ(16 + 256, sent.Len) << "the whole block";
            EXPECT_EQ(63 * 3 + index, sent.Data[63]);
            EXPECT_TRUE(sink.toClients.empty()) << "no answer before the controller's";
            ucTelegram(tgAck(address, index, sent.CNo, 0, 0));
            EXPECT_EQ(0, lastAck(address, index)) << "go on";
            // The index stands in the low 16 bits of the status; the mask leaves the upper bits
            // unchecked.
            EXPECT_EQ(index, lastAck(Param::FirmUpdStat) & 0xFFFF);
        }
    }
    // Two addresses times three indexes. The count is read without an object, so it is common to
    // the program, and six requires that it started from 0 for this test.
    EXPECT_EQ(6, ProcCsFirmware::acknowledgedBlocks());
    EXPECT_FALSE(trace->contains("Invalid")) << trace->text();
}

// The mini flasher chooses the firmware files by the hardware type and revision.
TEST_F(FlasherEngine, TheHardwareRevisionIsReadFromTheControllerAndNeverWritten) {
    constexpr int kRevision = 396;
    start("flasher");
    csTelegram(tgGet(kRevision, 0));
    EXPECT_TRUE(sentToController(UC_GET, kRevision, 0));
    EXPECT_TRUE(messageCodes().empty());
    sink.clear();
    csTelegram(tgSet(kRevision, 0, 2));
    EXPECT_TRUE(trace->contains("Unexpected CS Telegram")) << trace->text();
    EXPECT_TRUE(sink.toController.empty());
    EXPECT_TRUE(sink.toClients.empty());
}

TEST_F(FlasherEngine, ServerParametersStayOnTheClientSide) {
    start("flasher");
    for (int addr : {4104, int{Param::SrvSlowDown}, int{Param::ChanLocked}}) {
        SCOPED_TRACE(addr);
        sink.clear();
        csTelegram(tgSet(addr, 0, 3));
        EXPECT_EQ(3, lastAck(addr));
        EXPECT_TRUE(sink.toController.empty());
        // Without a row on the controller side there is nowhere to forward the value, so the
        // server alone acknowledges it.
        EXPECT_EQ(nullptr, uc->getElement(addr));
    }
}

TEST_F(FlasherEngine, SerialNumberReportsReachTheClientsAndSaveReportsDoNot) {
    start("flasher");
    ucTelegram(tgTell(Param::SerialNo, 0, 4711));
    EXPECT_EQ(4711, cs->getElement(Param::SerialNo)->getInt32(0));
    EXPECT_EQ(4711, lastAck(Param::SerialNo));

    sink.clear();
    ucTelegram(tgTell(Param::FactSave, 0, 1));
    EXPECT_TRUE(trace->contains("Unexpected UC Telegram")) << trace->text();
    EXPECT_FALSE(cs->getElement(Param::FactSave)->getValid(0));
    EXPECT_TRUE(sink.toClients.empty());
}

TEST_F(FlasherEngine, DebugParametersStartKnownUpToIndexTwo) {
    start("flasher");
    for (int index = 0; index < 5; ++index) {
        SCOPED_TRACE(index);
        sink.clear();
        csTelegram(tgGet(Param::Fpga2Param, index));
        // Indexes 0 to 2 are known as 0 from the start and answered at once; 3 and 4 have no known
        // value, so the controller is asked.
        if (index < 3) {
            EXPECT_EQ(0, lastAck(Param::Fpga2Param, index));
            EXPECT_TRUE(sink.toController.empty());
        } else {
            EXPECT_TRUE(sentToController(UC_GET, Param::Fpga2Param, index));
        }
    }
}

TEST_F(ImageFiles, AFileTransferLandsThroughEitherImage) {
    for (const char* product : {"pivra", "flasher"}) {
        SCOPED_TRACE(product);
        start(product);
        // Must exist before the transfer starts: the name sent is relative, and the file is looked
        // for in this directory.
        testkit::ScratchDir dir;
        const std::string text = "settings of the day";
        // The start word gives the true length, 19, while the data telegram carries 20 bytes after
        // padding; the file must hold 19. The explicit zero ends the name whatever its length,
        // since the padding adds nothing to a multiple of four.
        csTelegram(fileSet(Param::FtStart, {static_cast<int32_t>(text.size())},
                           std::string("up.txt") + '\0'));
        csTelegram(fileSet(Param::FtData, {}, text));
        csTelegram(fileSet(Param::FtFinish, {0}, ""));
        EXPECT_EQ(text, readFile(dir.path() + "/up.txt"));
        EXPECT_FALSE(ProcCsFile::uploadOpen());
        EXPECT_TRUE(sink.toController.empty()) << "the file stays on the server's machine";
        TearDown();
    }
}

TEST(ImageCodes, ACodeSelectsItsImageInEveryNotation) {
    struct Case {
        const char* code;
        const char* base;  // the product file whose channels the image was built with
        int csRows;
    };
    // 8 and 0b1000 are the same number, as are 0x40000000 and 1073741824. 0x80000000 is
    // 2147483648, one above INT_MAX, and would turn negative if it passed through a signed 32-bit
    // value.
    const Case cases[] = {
        {"8", "tolvo", 276},         {"0b1000", "tolvo", 276},       {"0x40000000", "core", 139},
        {"1073741824", "core", 139}, {"0x80000000", "flasher", 103},
    };
    testkit::ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        std::string text = readFile(std::string(PRODUCTS_DIR) + "/" + c.base + ".qdx");
        // Replaces only the first Code attribute, whatever it held, so the channels and the rest
        // of the base product stay.
        text = std::regex_replace(text, std::regex("<Productspec Code=\"[^\"]*\""),
                                  std::string("<Productspec Code=\"") + c.code + "\"",
                                  std::regex_constants::format_first_only);
        // Each pass overwrites the same file, so loading has to read it anew and not go by the
        // path.
        dir.write("code.qdx", text);
        const ProductSpec* spec = productSpecLoad(dir.path() + "/code.qdx");
        ASSERT_NE(nullptr, spec);
        EXPECT_GE(spec->code, 0) << "never widened by its sign";
        ASSERT_TRUE(DataModelFactory::checkForProduct(spec));
        std::unique_ptr<DataModel> cs = DataModelFactory::createImage(spec, ClientImage);
        ASSERT_NE(nullptr, cs);
        EXPECT_EQ(c.csRows, cs->getElementCount());
    }
}

TEST_F(MoxEngine, ServesItsProductRowsAsPlainParametersWithoutAModule) {
    start("mox");
    EXPECT_EQ(181, cs->getElementCount());
    EXPECT_EQ(131, uc->getElementCount());
    ASSERT_NE(nullptr, makeModule) << "a factory is registered";
    EXPECT_TRUE(modules.empty()) << "and it makes no module";

    // Device state words are the controller's to report.
    const int deviceState = 13061, pins = 13056;
    csTelegram(tgSet(deviceState, 0, 1));
    EXPECT_TRUE(trace->contains("Unexpected CS Telegram")) << trace->text();
    EXPECT_TRUE(sink.toController.empty());
    csTelegram(tgGet(pins, 8));
    EXPECT_TRUE(sentToController(UC_GET, pins, 8));
    csTelegram(tgGet(pins, 9));
    EXPECT_TRUE(trace->contains("Invalid index in Cs GET"));
    EXPECT_EQ(nullptr, cs->getElement(13077)) << "no parameter of this product";

    // Nothing of the product is read or written at start-up.
    for (int i = 139; i < cs->getElementCount(); ++i) {
        EXPECT_EQ(0, cs->getElementByIndex(i)->getFlags())
            << cs->getElementByIndex(i)->getAddress();
    }
}

TEST_F(TevnEngine, AnswersItsGenericScalingFromTheImageAndAsksForItsBlock) {
    start("tevn");
    EXPECT_EQ(257, cs->getElementCount());
    EXPECT_EQ(207, uc->getElementCount());
    EXPECT_TRUE(modules.empty());
    struct Case {
        int addr, index, value;
    };
    const Case cases[] = {{Param::GenSigRangeHi, 1, 8000},
                          {Param::GenSigRangeLo, 1, -12000},
                          {Param::GenSigUnit, 0, 382},
                          {Param::GenSigUnit, 1, 639},
                          {Param::GenSigRangeHi, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.addr) + "[" + std::to_string(c.index) + "]");
        csTelegram(tgGet(c.addr, c.index));
        EXPECT_EQ(c.value, lastAck(c.addr, c.index));
    }
    EXPECT_TRUE(sink.toController.empty()) << "the scaling lives in the server";

    const int first = 17408;  // the product's own block
    csTelegram(tgGet(first, 0));
    ASSERT_TRUE(sentToController(UC_GET, first, 0));
    ucTelegram(tgAck(first, 0, sink.toController.back().CNo, 0, 12));
    // Without the clear, the acknowledgement and the GET of the first round would still be in the
    // sink, and the checks could not tell whether the second GET was answered from the image.
    sink.clear();
    csTelegram(tgGet(first, 0));
    EXPECT_EQ(12, lastAck(first));
    EXPECT_TRUE(sink.toController.empty()) << "known once the controller answered";

    // Only the code differs in this copy, so the refusal shows that a code must match exactly; a
    // neighbouring value does not fall back to Tevn.
    ProductSpec other = spec;
    other.code = static_cast<int64_t>(ProductCode::Tevn + 1);
    EXPECT_FALSE(DataModelFactory::checkForProduct(&other)) << "0x401 is no product";
}

TEST_F(TevnEngine, GenericScalingWithoutADenominatorKeepsTheCallersValue) {
    // Signal type 102 takes index 2 of the scaling, which nothing sets.
    constexpr int GENERIC_102 = 102;
    ProductSpec with102 = *coretest::productSpec("tevn");
    with102.signalSrcs.push_back({"Unscaled", 7, GENERIC_102});
    start("tevn");
    spec = with102;
    csTelegram(tgSet(Param::ChanADC, 0, 7));
    // The scaling values at index 2 are still unset, so the division would be 0 by 0. It is
    // skipped with a message, and the SET itself goes on.
    EXPECT_TRUE(trace->contains("Generic scaling: division of 0 by 0 ignored")) << trace->text();
    EXPECT_EQ(7, cs->getElement(Param::ChanADC)->getInt32(0));
    EXPECT_EQ(7, lastAck(Param::ChanADC));
}
