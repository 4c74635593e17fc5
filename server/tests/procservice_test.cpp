// The service procedures driven through the procedure factory on a small image:
// file upload, firmware download and mini-flash, debug access, chip registers from
// "ichaus.ini". Tests that touch files run in a fresh temporary working folder.

#include "server/procedures/procservice.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/params.h"
#include "base/trace.h"
#include "server/engine/datamodel.h"
#include "server/engine/metadata.h"
#include "server/engine/procfactory.h"
#include "server/engine/procgeneric.h"
#include "server/engine/procuc.h"
#include "server/runtime/telsink.h"
#include "server/tests/recordingsink.h"
#include "server/tests/rowimage.h"
#include "server/tests/testimages.h"

namespace fs = std::filesystem;

namespace {

using Row = GenericDate::DateStatics;

// The client number that must be the sole receiver of an upload answer; uploadAnswer compares the
// whole receiver list with it.
constexpr int CLIENT = 7;
// Upload telegrams carry this number and uploadAnswer expects it back, so a client can match an
// answer to its request.
constexpr int CNO = 0x55;
constexpr int NOT_A_FILE_ROW = 4324;  // binds the file maker without being an upload address

// The client-side image. "NotDebug" and "NotAFile" bind a maker to an address its procedure does
// not serve, which the refusal test at the end needs. Address 5000 must stay out of both tables,
// because the generic telegram test uses it as its unknown target. The row with address -1 and
// null makers closes the table.
Row _csRows[] = {
    {"FpgaAccess", 3, 12, 0, mpCsDebug, mpCsGet, mpInvalid},
    {"CpldAccess", 4, 3, 0, mpCsDebug, mpCsGet, mpInvalid},
    {"Fpga2Param", 7, 5, 0, mpCsDebug, mpCsGet, mpInvalid},
    {"NotDebug", 9, 0, 0, mpCsDebug, mpCsGet, mpInvalid},
    {"Lomvi1218", 1218, 13, 0, mpCsDebug, mpCsGet, mpInvalid},
    {"FirmStart", 368, 0, 0, mpCsFirmware, mpCsGet, mpInvalid},
    {"FirmBlock", 369, 10, 0, mpCsFirmware, mpCsGet, mpInvalid},
    {"FirmStatus", 371, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"FirmOther", 374, 0, 0, mpCsFirmware, mpCsGet, mpInvalid},
    {"KeltaIcAdr", 1288, 7, 0, mpCsSet, mpCsGet, mpInvalid},
    {"KeltaIcWr", 1289, 7, 0, mpCsSet, mpCsGet, mpInvalid},
    {"KeltaIcInit", 1291, 7, 0, mpCsIcInit, mpCsGet, mpInvalid},
    {"GenericTel", 4143, 4, 0, mpCsDebug, mpCsGet, mpInvalid},
    {"PiezoTemp", 4145, 2, 0, mpCsTemp, mpCsGet, mpInvalid},
    {"SrvMsgId", 4240, 0, 0, mpInvalid, mpInvalid, mpInvalid},
    {"SrvMsgPar", 4241, 0, 0, mpInvalid, mpInvalid, mpInvalid},
    {"FtStart", ProcCsFile::FT_START, 0, 0, mpCsFile, mpCsGet, mpInvalid},
    {"FtData", ProcCsFile::FT_DATA, 0, 0, mpCsFile, mpCsGet, mpInvalid},
    {"FtFinish", ProcCsFile::FT_FINISH, 0, 0, mpCsFile, mpCsGet, mpInvalid},
    {"MiniFlash", 4323, 0, 0, mpCsMflash, mpCsGet, mpInvalid},
    {"NotAFile", NOT_A_FILE_ROW, 0, 0, mpCsFile, mpCsGet, mpInvalid},
    {"", -1, 0, 0, nullptr, nullptr, nullptr},
};

// The controller-side image. 371 and 374 have the mini-flash maker in the last column, so a report
// from the controller on either address reaches the mini-flash procedure. Rows that exist only on
// the client side, such as the file addresses, are left out.
Row _ucRows[] = {
    {"FpgaAccess", 3, 12, 0, mpInvalid, mpInvalid, mpUcTell},
    {"CpldAccess", 4, 3, 0, mpInvalid, mpInvalid, mpUcTell},
    {"Fpga2Param", 7, 5, 0, mpInvalid, mpInvalid, mpUcTell},
    {"Lomvi1218", 1218, 13, 0, mpInvalid, mpInvalid, mpUcTell},
    {"FirmStart", 368, 0, 0, mpInvalid, mpInvalid, mpUcTell},
    {"FirmBlock", 369, 10, 0, mpInvalid, mpInvalid, mpUcTell},
    {"FirmStatus", 371, 0, 0, mpInvalid, mpInvalid, mpCsMflash},
    {"FirmOther", 374, 0, 0, mpInvalid, mpInvalid, mpCsMflash},
    {"KeltaIcAdr", 1288, 7, 0, mpInvalid, mpInvalid, mpUcTell},
    {"KeltaIcWr", 1289, 7, 0, mpInvalid, mpInvalid, mpUcTell},
    {"MiniFlash", 4323, 0, 0, mpInvalid, mpInvalid, mpUcTell},
    {"", -1, 0, 0, nullptr, nullptr, nullptr},
};

// A SET whose data are raw bytes after the given words.
UcTelegram tgBytes(int addr, std::vector<int32_t> words, const std::string& bytes, int cno = CNO) {
    // Zero-initialised, so bytes behind the payload read as zero; only Len tells where the payload
    // really ends.
    UcTelegram t{};
    // Len counts 16 header bytes, 4 for each word and then the raw bytes without rounding: two
    // words and "ABCDE" give 16 + 8 + 5 = 29.
    const int len = 16 + 4 * static_cast<int>(words.size()) + static_cast<int>(bytes.size());
    csMakeHeader(&t, UC_SET, len, addr, 0, cno);
    for (size_t i = 0; i < words.size(); ++i) t.Data[i] = words[i];
    // The bytes follow the last word directly. Words and bytes together must fit into Data, since
    // the copy has no limit of its own.
    std::memcpy(reinterpret_cast<char*>(t.Data) + 4 * words.size(), bytes.data(), bytes.size());
    return t;
}

// The payload is the announced size, then the name with one to four zero bytes. "target.txt" has
// 10 characters and gets 2 zeros, a name of 4 gets 4 and an empty name also gets 4, so a
// terminating zero is present in each case and the payload stays a multiple of 4.
UcTelegram ftStart(int size, const std::string& name) {
    return tgBytes(ProcCsFile::FT_START, {size},
                   name + std::string("\0\0\0\0", 4 - name.size() % 4));
}
// No length word goes in front: the receiver has to take the number of bytes from Len, which is 20
// for "hell".
UcTelegram ftData(const std::string& bytes) {
    return tgBytes(ProcCsFile::FT_DATA, {}, bytes);
}
UcTelegram ftFinish() {
    return tgSet(ProcCsFile::FT_FINISH, 0, 0, CNO);
}

// A missing file yields an empty string just as an empty file does, so a test that expects empty
// contents must check separately that the file exists.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces earlier contents. The stream closes on return, so the text is in the file before the
// next telegram is sent.
void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Runs each test in its own folder, because upload names and "ichaus.ini" are resolved against the
// current folder of the process. That folder is process-wide state, so SetUp changes it and
// TearDown must restore it.
class ServiceTest : public EngineTest {
protected:
    void SetUp() override {
        start(rowImage(_csRows), rowImage(_ucRows));
        // A fresh working folder for every test, left again afterwards.
        char pattern[] = "/tmp/svcdirXXXXXX";
        // mkdtemp writes the generated name into the array itself, which is why the pattern is a
        // local array and not a pointer to a literal.
        ASSERT_NE(nullptr, mkdtemp(pattern));
        // The working folder lies one level below the temporary one. A file that escapes to the
        // parent then still lands in a place private to this test, where it can be found and
        // removed.
        work = fs::path(pattern) / "work";
        fs::create_directory(work);
        // Must be read before the folder changes, otherwise TearDown would return to the folder it
        // is about to delete.
        home = fs::current_path();
        fs::current_path(work);
    }
    // The closing telegram is a second start, which ends the open upload and is itself refused. It
    // has to go out before the base class tears down, while telegrams can still be processed.
    void TearDown() override {
        // An upload a test left open is ended before the folder goes.
        if (ProcCsFile::uploadOpen()) csTelegram(ftStart(0, "end"));
        EngineTest::TearDown();
        // The process leaves the folder before it is deleted, so later tests do not start from a
        // current folder that no longer exists.
        fs::current_path(home);
        fs::remove_all(work.parent_path());
    }

    // The one answer an upload telegram got: reason and value, to the asking client alone.
    std::pair<int, int> uploadAnswer(const UcTelegram& t) {
        // Cleared first, so the count below covers this telegram alone and not the answers to
        // earlier ones.
        sink.clear();
        csTelegram(t);
        EXPECT_EQ(1u, sink.toClients.size());
        // EXPECT does not stop the function, so this return keeps the index below valid. No test
        // expects -100, so the caller's comparison fails as well.
        if (sink.toClients.size() != 1) return {-100, -100};
        const SentTelegram& s = sink.toClients[0];
        EXPECT_EQ(std::vector<int>{CLIENT}, s.clients);
        EXPECT_EQ(UC_ACK, s.t.OpCode);
        EXPECT_EQ(t.Addr, s.t.Addr);
        EXPECT_EQ(CNO, s.t.CNo);
        return {s.value(0), s.value(1)};
    }

    fs::path work;
    fs::path home;
};

using Answer = std::pair<int, int>;
const Answer OK0{0, 0};
// A good answer has reason 0 and the total number of bytes taken so far, not the size of the
// latest block.
Answer ok(int bytes) {
    return {0, bytes};
}
// A refusal has reason 99 and a negative code. The tests below pin these: -1 for a name that is
// not accepted, -3 when the finish cannot replace the target, -4 for a start while an upload is
// open, -5 for data or a finish that does not fit the state.
Answer failed(int code) {
    return {99, code};
}

// ---------------------------------------------------------------------------
// File upload

TEST_F(ServiceTest, UploadReplacesTheFileAndAnswersTheBytesSoFar) {
    writeFile("target.txt", "old contents");
    EXPECT_EQ(OK0, uploadAnswer(ftStart(5, "target.txt")));
    // The data collect in a ".tmp" file beside the target, so an upload that breaks off leaves the
    // old file whole.
    EXPECT_TRUE(fs::exists("target.txt.tmp"));
    EXPECT_EQ(ok(4), uploadAnswer(ftData("hell")));
    // Four of five bytes have arrived, so of these eight only the "o" is taken, and the answer is
    // 5 rather than 12.
    EXPECT_EQ(ok(5), uploadAnswer(ftData("o, world"))) << "cut to the announced size";
    EXPECT_EQ("old contents", readFile("target.txt")) << "replaced only at the finish";
    EXPECT_EQ(ok(5), uploadAnswer(ftFinish()));
    EXPECT_EQ("hello", readFile("target.txt"));
    EXPECT_FALSE(fs::exists("target.txt.tmp"));
    EXPECT_FALSE(ProcCsFile::uploadOpen());
    // The open upload lives in static state of ProcCsFile, not in a procedure object: start, data
    // and finish are each served by a procedure that ends with its telegram.
    EXPECT_EQ(0, factory->liveCount()) << "no procedure outlives its telegram";
    EXPECT_TRUE(sink.toController.empty());
}

TEST_F(ServiceTest, UploadCreatesNewFilesAlsoInSubFolders) {
    fs::create_directory("sub");
    const struct Case {
        const char* name;
        const char* lands;
        std::string contents;
    } cases[] = {
        {"fresh.bin", "fresh.bin", std::string("a\0bc", 4)},
        {"sub/fresh.txt", "sub/fresh.txt", "in the sub-folder"},
        {"./sub//again.txt", "sub/again.txt", "dots and doubled slashes"},
        {"empty.txt", "empty.txt", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int size = static_cast<int>(c.contents.size());
        EXPECT_EQ(OK0, uploadAnswer(ftStart(size, c.name)));
        // An announced size of 0 is already complete after the start, so the finish follows
        // without a data telegram.
        if (size > 0) {
            EXPECT_EQ(ok(size), uploadAnswer(ftData(c.contents)));
        }
        EXPECT_EQ(ok(size), uploadAnswer(ftFinish()));
        // Needed for the empty upload, where readFile alone could not tell an empty file from a
        // missing one.
        EXPECT_TRUE(fs::is_regular_file(c.lands));
        EXPECT_EQ(c.contents, readFile(c.lands));
    }
}

TEST_F(ServiceTest, UploadNamesOutsideTheWorkingFolderAreRefused) {
    fs::create_directory("sub");
    // "link/escape.txt" contains no parent step at all, so checking the text of the name is not
    // enough: the link has to be resolved to see that it leads out.
    fs::create_directory_symlink(work.parent_path(), "link");
    // Len is 16 + 4 + 4 = 24 and ends right after the "d". The zeros behind it in the buffer do
    // not belong to the telegram, so the search for the end of the name must stop at Len.
    UcTelegram unterminated = tgBytes(ProcCsFile::FT_START, {4}, "abcd");
    const struct Case {
        const char* what;
        UcTelegram t;
    } cases[] = {
        {"a parent folder", ftStart(4, "../escape.txt")},
        {"a parent deeper down", ftStart(4, "sub/../../escape.txt")},
        {"an absolute path", ftStart(4, (work.parent_path() / "escape.txt").string())},
        {"a link out of the folder", ftStart(4, "link/escape.txt")},
        {"a name without its end", unterminated},
        {"no name", ftStart(4, "")},
        {"a folder, not a file", ftStart(4, "sub/")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(failed(-1), uploadAnswer(c.t));
        EXPECT_FALSE(ProcCsFile::uploadOpen());
        // Data sent after the refused start get -5, which shows that the start left no half-open
        // state behind.
        EXPECT_EQ(failed(-5), uploadAnswer(ftData("data"))) << "nothing was opened";
    }
    EXPECT_TRUE(trace->contains("leaves the working folder")) << trace->text();
    EXPECT_TRUE(trace->contains("without its terminating zero")) << trace->text();
    std::vector<std::string> left;
    // Searches from the parent so that an escaped file is found too. The iterator does not follow
    // folder links by default, so "link" causes no endless descent, and is_directory() resolves
    // the link, so it does not count as a left file.
    for (const auto& e : fs::recursive_directory_iterator(work.parent_path())) {
        if (!e.is_directory()) left.push_back(e.path().filename().string());
    }
    // The message part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(left.empty()) << left.front();
}

TEST_F(ServiceTest, UploadErrorsEndTheUploadAndKeepTheOldFile) {
    writeFile("keep.txt", "old");
    // The telegrams in "before" bring the upload into the state under test; the one in "t" then
    // has to fail. With size 5 announced and "abcd" sent, for example, the finish is refused
    // because one byte is missing.
    const struct Case {
        const char* what;
        std::vector<UcTelegram> before;  // answered as expected, not checked here
        UcTelegram t;
        Answer answer;
    } cases[] = {
        {"data without an upload", {}, ftData("abcd"), failed(-5)},
        {"finish without an upload", {}, ftFinish(), failed(-5)},
        {"a second start", {ftStart(3, "keep.txt")}, ftStart(3, "other.txt"), failed(-4)},
        {"data after the last byte",
         {ftStart(4, "keep.txt"), ftData("abcd")},
         ftData("efgh"),
         failed(-5)},
        {"a finish with bytes missing",
         {ftStart(5, "keep.txt"), ftData("abcd")},
         ftFinish(),
         failed(-5)},
        {"a size below zero", {ftStart(-1, "keep.txt")}, ftData("abcd"), failed(-5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const UcTelegram& t : c.before) csTelegram(t);
        EXPECT_EQ(c.answer, uploadAnswer(c.t));
        // An error ends the whole upload and removes its temporary file, so each case starts from
        // a closed state although all share one folder. The refused second start opens nothing
        // either.
        EXPECT_FALSE(ProcCsFile::uploadOpen());
        EXPECT_FALSE(fs::exists("keep.txt.tmp"));
        EXPECT_FALSE(fs::exists("other.txt.tmp"));
        EXPECT_EQ("old", readFile("keep.txt"));
    }
}

TEST_F(ServiceTest, UploadOverAFolderFailsAtTheFinishAndLeavesIt) {
    fs::create_directory("busy");
    writeFile("busy/inside.txt", "x");
    // The start succeeds because only "busy.tmp" is written at this point. The clash with the
    // folder shows when the finish tries to put the file in its place, and the temporary file must
    // go then as well.
    EXPECT_EQ(OK0, uploadAnswer(ftStart(4, "busy")));
    EXPECT_EQ(ok(4), uploadAnswer(ftData("yyyy")));
    EXPECT_EQ(failed(-3), uploadAnswer(ftFinish()));
    EXPECT_EQ("x", readFile("busy/inside.txt"));
    EXPECT_FALSE(fs::exists("busy.tmp"));
}

// ---------------------------------------------------------------------------
// Firmware download and mini-flash

TEST_F(ServiceTest, FirmwareBlocksReportProgressAndTheFirstErrorSticks) {
    csTelegram(tgSet(Param::FirmUpdStart, 0, 1));
    EXPECT_EQ(1, csValue(Param::FirmUpdStart));
    ASSERT_EQ(1u, sink.toController.size());
    EXPECT_EQ(368, sink.toController[0].Addr);

    // One block: three words forwarded whole, under the procedure's number.
    auto block = [&](int reason, int index) {
        sink.clear();
        UcTelegram t = tgBytes(Param::FirmUpdDsp, {11, 22, 33}, "");
        // tgBytes builds index 0, so the block number is set afterwards.
        t.Index = index;
        csTelegram(t);
        EXPECT_EQ(1u, sink.toController.size());
        // Leaves before the reference to the first telegram is taken; no expected status equals
        // -100.
        if (sink.toController.empty()) return -100;
        const UcTelegram& sent = sink.toController[0];
        EXPECT_EQ(369, sent.Addr);
        // 16 header bytes and three words of 4, so the block goes on in full length and not cut to
        // its first word.
        EXPECT_EQ(28, sent.Len);
        EXPECT_EQ(33, sent.Data[2]);
        EXPECT_TRUE(sink.toClients.empty()) << "no answer before the controller's";
        sink.clear();
        // The procedure waits under the number it put on the forwarded block, so the ACK must
        // carry sent.CNo and not the client's number.
        ucTelegram(tgAck(Param::FirmUpdDsp, index, sent.CNo, reason, 0));
        EXPECT_EQ(reason, csValue(Param::FirmUpdDsp, index));
        const auto status = sink.find(UC_ACK, 371);
        EXPECT_EQ(1u, status.size());
        const auto answer = sink.find(UC_ACK, 369);
        EXPECT_EQ(1u, answer.size());
        if (!answer.empty()) {
            EXPECT_EQ(index, answer[0].t.Index) << "answered under its block";
        }
        if (status.empty()) return -100;
        // A telegram for all clients carries a receiver count of 0, while the ACK of the block
        // itself is looked up separately under 369.
        EXPECT_EQ(0, status[0].count) << "every client sees the progress";
        EXPECT_EQ(csValue(Param::FirmUpdStat), status[0].value(1));
        return csValue(Param::FirmUpdStat);
    };
    // The status holds the count of acknowledged blocks in the upper 16 bits and the block index
    // in the lower ones: first block, index 5, gives 65536 + 5 = 65541.
    EXPECT_EQ((1 << 16) | 5, block(0, 5));
    EXPECT_EQ((2 << 16) | 6, block(0, 6));
    // Reason 4 is reported as -2. From here the error is kept in static state, so block 8 reports
    // -1 although its own reason is 0.
    EXPECT_EQ(-2, block(4, 7));
    EXPECT_TRUE(trace->contains("Flash error, verify missed")) << trace->text();
    EXPECT_EQ(-1, block(0, 8)) << "after an error every block reports -1";
    // Neither the failed block nor the good one after it is counted, so the count stays at the two
    // blocks before the error.
    EXPECT_EQ(2, ProcCsFirmware::acknowledgedBlocks());

    csTelegram(tgSet(Param::FirmUpdStart, 0, 1));  // a new download clears the error
    EXPECT_FALSE(ProcCsFirmware::flashError());
    // The new start also sets the count back: this is block 1 again, not 3.
    EXPECT_EQ((1 << 16) | 1, block(0, 1));
    EXPECT_EQ(-3, block(5, 2));
    EXPECT_TRUE(trace->contains("Flash error, wrong Firmware file")) << trace->text();
    // Without this start the kept error would give -1 for any block, and the next check would say
    // nothing about reason 9.
    csTelegram(tgSet(Param::FirmUpdStart, 0, 1));
    EXPECT_EQ(-1, block(9, 3));
    EXPECT_TRUE(trace->contains("Flash Error")) << trace->text();
    EXPECT_EQ(0, factory->liveCount());
}

TEST_F(ServiceTest, MiniFlashForwardsTheBlockAndReportsItsOutcome) {
    // The words are the number of data bytes and the target address. The text ends at its first
    // zero, so exactly the five announced bytes follow. The forwarded block drops both words and
    // has Len 16 + 5 = 21.
    csTelegram(tgBytes(Param::MiniFlash, {5, 0x500}, "ABCDE\0\0\0"));
    ASSERT_EQ(1u, sink.toController.size());
    // A copy, because the sink is cleared below while the number is still needed for the ACK.
    const UcTelegram sent = sink.toController[0];
    EXPECT_EQ(0x500, sent.Addr);
    EXPECT_EQ(0, sent.Index);
    EXPECT_EQ(21, sent.Len);
    EXPECT_EQ(0, std::memcmp("ABCDE", sent.Data, 5));
    EXPECT_TRUE(ProcCsMiniFlash::flashing());

    sink.clear();
    // The report arrives on 371 but is passed on under 4323: stored in both images, acknowledged
    // to the clients and sent to the controller.
    ucTelegram(tgTell(Param::FirmUpdStat, 0, 42));  // progress while the block is under way
    EXPECT_EQ(42, csValue(Param::MiniFlash));
    EXPECT_EQ(42, ucValue(Param::MiniFlash));
    EXPECT_EQ(1u, sink.find(UC_ACK, 4323).size());
    ASSERT_EQ(1u, sink.toController.size());
    EXPECT_EQ(4323, sink.toController[0].Addr);

    int blockCno = sent.CNo;
    // Pairs of ACK reason and resulting status: 0 gives -3 and any other reason tried here gives
    // -1. In the full firmware download -3 stands for reason 5 instead, so the two status scales
    // must not be mixed.
    for (const auto& c : {std::pair<int, int>{0, -3}, std::pair<int, int>{2, -1}}) {
        SCOPED_TRACE(c.first);
        // The first round answers the block sent at the top, which is still under way. The second
        // finds none and sends its own, with a new number to answer.
        if (!ProcCsMiniFlash::flashing()) {
            csTelegram(tgBytes(Param::MiniFlash, {1, 0x500}, "Z\0\0\0"));
            blockCno = sink.toController.back().CNo;
        }
        sink.clear();
        ucTelegram(tgAck(0x500, 0, blockCno, c.first, 0));
        EXPECT_EQ(c.second, csValue(Param::MiniFlash));
        EXPECT_EQ(c.second, ucValue(Param::MiniFlash));
        EXPECT_FALSE(ProcCsMiniFlash::flashing());
    }

    sink.clear();
    ucTelegram(tgTell(Param::FirmUpdStat, 0, 77));
    // The -1 is what the last block left behind; the late report of 77 neither overwrites it nor
    // reaches a client.
    EXPECT_EQ(-1, csValue(Param::MiniFlash)) << "no block under way: no effect";
    EXPECT_TRUE(sink.toClients.empty());
    EXPECT_EQ(0, factory->liveCount());
}

TEST_F(ServiceTest, MiniFlashBlocksUnderWayTogetherEachGetTheirStatus) {
    // A slow controller: the next block is forwarded before the first one's ACK.
    csTelegram(tgBytes(4323, {1, 0x500}, "A\0\0\0"));
    csTelegram(tgBytes(4323, {1, 0x501}, "B\0\0\0"));
    ASSERT_EQ(2u, sink.toController.size());
    const int first = sink.toController[0].CNo, second = sink.toController[1].CNo;
    // The two ACKs can only be told apart by these numbers, so equal ones would end the wrong
    // block.
    ASSERT_NE(first, second);

    sink.clear();
    ucTelegram(tgAck(0x500, 0, first, 0, 0));
    EXPECT_EQ(-3, csValue(4323));
    EXPECT_EQ(1u, sink.find(UC_ACK, 4323).size());
    // The end of one block must not end the state for both: reports still have to be accepted
    // until the last waiting block has its ACK.
    EXPECT_TRUE(ProcCsMiniFlash::flashing()) << "the second block is still under way";

    sink.clear();
    ucTelegram(tgTell(371, 0, 60));
    EXPECT_EQ(60, csValue(4323)) << "progress of the block under way";

    sink.clear();
    ucTelegram(tgAck(0x501, 0, second, 2, 0));
    EXPECT_EQ(-1, csValue(4323));
    EXPECT_EQ(1u, sink.find(UC_ACK, 4323).size());
    EXPECT_FALSE(ProcCsMiniFlash::flashing());
    EXPECT_EQ(0, factory->liveCount());

    // A block whose run ends before its ACK leaves nothing under way.
    csTelegram(tgBytes(4323, {1, 0x500}, "C\0\0\0"));
    EXPECT_TRUE(ProcCsMiniFlash::flashing());
    // Destroying the factory ends the waiting procedure without an ACK. flashing() is static and
    // outlives it, so the procedure has to take its block out of that state on the way out, or
    // later reports would be accepted for a block that is gone.
    factory.reset();
    EXPECT_FALSE(ProcCsMiniFlash::flashing());
}

TEST_F(ServiceTest, MiniFlashBlockThatDoesNotFitIsDropped) {
    // The first word is compared with the bytes that really follow: 9 announced against 8 present
    // is refused. INT_MAX plus the 16 header bytes does not fit into an int, so the check cannot
    // rest on that sum.
    const struct Case {
        const char* what;
        UcTelegram t;
    } cases[] = {
        {"one byte short", tgBytes(Param::MiniFlash, {9, 0x500}, "12345678")},
        {"no length", tgBytes(Param::MiniFlash, {0, 0x500}, "1234")},
        {"a length below zero", tgBytes(Param::MiniFlash, {-4, 0x500}, "1234")},
        {"a length that would wrap round", tgBytes(Param::MiniFlash, {INT_MAX, 0x500}, "1234")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sink.clear();
        csTelegram(c.t);
        EXPECT_TRUE(sink.toController.empty());
        // Such a block is dropped without an answer, so the client gets neither an ACK nor a
        // status.
        EXPECT_TRUE(sink.toClients.empty());
        EXPECT_FALSE(ProcCsMiniFlash::flashing());
    }
    EXPECT_EQ(0, factory->liveCount());
}

// ---------------------------------------------------------------------------
// Debug access

TEST_F(ServiceTest, DebugReadsAskTheControllerAndSpreadTheAnswer) {
    // For address 3, a 1 at index 11 sends indices 4, 5 and 6, then asks for index 9 and stores
    // the answer at 7 and 1. Address 7 follows the same pattern with command index 3.
    const struct Case {
        int addr;
        int command;
        std::vector<int> sent;  // indices sent forced before the read
        int read;               // index asked of the controller
        std::vector<int> into;  // indices the answer is stored at
    } cases[] = {
        {3, 11, {4, 5, 6}, 9, {7, 1}},
        {1218, 11, {4, 5, 6}, 9, {7, 1}},
        {7, 3, {0}, 4, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.addr);
        sink.clear();
        csTelegram(tgSet(c.addr, 0, 0x1234));
        EXPECT_TRUE(sink.toClients.empty()) << "arguments are stored without an answer";
        csTelegram(tgSet(c.addr, c.command, 1));
        // The sink is not cleared after the argument was set, so the exact count, 3 + 1 for
        // address 3 and 1 + 1 for address 7, also shows that storing an argument sends nothing to
        // the controller.
        ASSERT_EQ(c.sent.size() + 1, sink.toController.size());
        for (size_t i = 0; i < c.sent.size(); ++i) {
            EXPECT_EQ(UC_SET, sink.toController[i].OpCode);
            EXPECT_EQ(c.sent[i], sink.toController[i].Index);
        }
        const UcTelegram get = sink.toController.back();
        EXPECT_EQ(UC_GET, get.OpCode);
        EXPECT_EQ(c.read, get.Index);
        EXPECT_EQ(0, csValue(c.addr, c.command)) << "the command index reads 0 again";
        // The procedure stays alive to receive the answer; the ACK with the number of the GET
        // finds it and lets it end.
        EXPECT_EQ(1, factory->liveCount());

        sink.clear();
        ucTelegram(tgAck(c.addr, c.read, get.CNo, 0, 0xBEEF));
        for (int i : c.into) EXPECT_EQ(0xBEEF, csValue(c.addr, i)) << i;
        EXPECT_EQ(c.into.size(), sink.find(UC_ACK, c.addr).size());
        EXPECT_EQ(0, factory->liveCount());
    }
}

TEST_F(ServiceTest, GenericTelegramWritesItsTargetKnownOrNot) {
    const struct Case {
        const char* what;
        int target;  // 1288 is in the controller image, 5000 is not
        bool known;
    } cases[] = {{"a known target", 1288, true}, {"an unknown target", 5000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sink.clear();
        // Indices 0, 1 and 2 hold the target address, its index and the value. Nothing is sent
        // until index 3 is set.
        csTelegram(tgSet(Param::GenericTel, 0, c.target));
        csTelegram(tgSet(Param::GenericTel, 1, 3));
        csTelegram(tgSet(Param::GenericTel, 2, 77));
        EXPECT_TRUE(sink.toClients.empty()) << "arguments are stored without an answer";
        csTelegram(tgSet(Param::GenericTel, 3, 1));
        ASSERT_EQ(1u, sink.toController.size());
        const UcTelegram& sent = sink.toController[0];
        EXPECT_EQ(UC_SET, sent.OpCode);
        EXPECT_EQ(c.target, sent.Addr);
        EXPECT_EQ(3, sent.Index);
        EXPECT_EQ(20, sent.Len);
        EXPECT_EQ(77, sent.Data[0]);
        // A target in the image is set like any other value and ends up in both images. Address
        // 5000 has no entry to store into, so only the bare telegram goes out.
        if (c.known) {
            EXPECT_EQ(77, csValue(Param::KeltaIcAdr, 3));
            EXPECT_EQ(77, ucValue(Param::KeltaIcAdr, 3));
        } else {
            EXPECT_EQ(0, sent.CNo) << "a raw SET carries no tag and no pairing number";
        }
        std::vector<std::pair<int, int>> acks;  // 4143 index, value
        for (const SentTelegram& s : sink.find(UC_ACK, 4143)) {
            acks.push_back({s.t.Index, s.value(1)});
        }
        // All four acknowledgements come with the command: the three stored arguments, then index
        // 3 with 0, as the command resets itself.
        const std::vector<std::pair<int, int>> expected = {{0, c.target}, {1, 3}, {2, 77}, {3, 0}};
        EXPECT_EQ(expected, acks);
        EXPECT_EQ(0, csValue(Param::GenericTel, 3));
        EXPECT_EQ(0, factory->liveCount());
    }
    EXPECT_TRUE(messageCodes().empty());
}

TEST_F(ServiceTest, DebugReadWaitingForTheControllerRefusesASecondTelegram) {
    csTelegram(tgSet(Param::Fpga2Param, 3, 1));
    // Command index 3 sends index 0 and then the GET for index 4, whose number the waiting
    // procedure listens to.
    ASSERT_EQ(2u, sink.toController.size());
    const UcTelegram get = sink.toController.back();
    ASSERT_EQ(1, factory->liveCount());
    sink.clear();
    csTelegram(
        tgSet(Param::Fpga2Param, 3, 1, get.CNo));  // reaches the waiting procedure by its number
    EXPECT_EQ(std::vector<int>{16}, messageCodes());
    EXPECT_TRUE(sink.toController.empty()) << "no second read";
    EXPECT_EQ(1, factory->liveCount());
    // The refusal must not disturb the pending read: its answer is still stored and ends the
    // procedure.
    ucTelegram(tgAck(Param::Fpga2Param, 4, get.CNo, 0, 0x77));
    EXPECT_EQ(0x77, csValue(Param::Fpga2Param, 1));
    EXPECT_EQ(0, factory->liveCount());
}

TEST_F(ServiceTest, DebugCommandPastTheReadIndexIsAPlainSet) {
    // Index 11 is the read command of this address. Index 12 lies behind it, so the value is
    // stored and forwarded without starting a read.
    csTelegram(tgSet(Param::LomviDebug1, 12, 99));
    EXPECT_EQ(99, csValue(Param::LomviDebug1, 12));
    EXPECT_EQ(99, ucValue(Param::LomviDebug1, 12));
    ASSERT_EQ(1u, sink.toController.size());
    EXPECT_EQ(12, sink.toController[0].Index);
}

// ---------------------------------------------------------------------------
// Chip registers from "ichaus.ini"

TEST_F(ServiceTest, ChipInitWritesEveryCompletePairOfTheFile) {
    traceSetFlags(TRACE_FLUSH | TRACE_INFO);
    fs::copy_file(SERVER_TEST_DATA "/service/ichaus.ini", "ichaus.ini");  // "1 2 0x10 3 x"
    csTelegram(tgSet(1291, 2, 1));
    EXPECT_EQ(1, csValue(1291, 2));
    EXPECT_EQ(1u, sink.find(UC_ACK, 1291).size());
    std::vector<std::pair<int, int>> sent;
    for (const UcTelegram& t : sink.toController) sent.push_back({t.Addr, t.Data[0]});
    // The five words of the file form the pairs 1, 2 and 0x10, 3; "x" has no partner and is
    // dropped. In each pair the first number goes to 1288 and the second to 1289, in this order,
    // and hexadecimal is accepted (0x10 is 16).
    const std::vector<std::pair<int, int>> pairs = {{1288, 1}, {1289, 2}, {1288, 16}, {1289, 3}};
    EXPECT_EQ(pairs, sent);
    // The index of the init telegram selects the index for all writes.
    for (const UcTelegram& t : sink.toController) EXPECT_EQ(2, t.Index);
    EXPECT_EQ(4u, sink.find(UC_ACK, 1288).size() + sink.find(UC_ACK, 1289).size());
    // The later pair overwrites the earlier one, so the images end with 16 and 3.
    EXPECT_EQ(16, ucValue(Param::KeltaIcAdr, 2));
    EXPECT_EQ(3, csValue(Param::KeltaIcWr, 2));
    EXPECT_TRUE(trace->contains("writing ic haus adr: 1, value 2")) << trace->text();
    EXPECT_TRUE(trace->contains("writing ic haus adr: 16, value 3")) << trace->text();
}

TEST_F(ServiceTest, ChipInitWithoutFileOrWithZeroOnlyStoresTheValue) {
    writeFile("other.ini", "1 2");
    csTelegram(tgSet(1291, 0, 1));  // no "ichaus.ini" here
    // The file appears only after the first telegram. The second one then finds it, so the missing
    // writes can only come from the value 0.
    fs::rename("other.ini", "ichaus.ini");
    csTelegram(tgSet(1291, 1, 0));  // zero reads nothing
    EXPECT_EQ(2u, sink.find(UC_ACK, 1291).size());
    EXPECT_TRUE(sink.toController.empty());
    EXPECT_TRUE(messageCodes().empty());
}

// ---------------------------------------------------------------------------
// Refusals

TEST_F(ServiceTest, TelegramsAProcedureDoesNotServePostMessage16) {
    const struct Case {
        const char* what;
        UcTelegram t;
        bool fromController;
    } cases[] = {
        {"a file maker on another address", tgSet(NOT_A_FILE_ROW, 0, 1), false},
        {"a debug maker on another address", tgSet(9, 0, 1), false},
        {"a temperature at another index", tgSet(Param::PiezoTemp, 1, 20), false},
        {"a firmware ACK of another address", tgAck(Param::FirmUpdCore, 0, 0, 0, 1), false},
        {"a flash report of another address", tgTell(Param::FirmUpdCore, 0, 1), true},
    };
    // The report is refused only while a block is under way.
    csTelegram(tgBytes(Param::MiniFlash, {1, 0x500}, "Z\0\0\0"));
    // Copied because the loop clears the sink, while this block's address and number are needed
    // for the final ACK.
    const UcTelegram pending = sink.toController.back();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sink.clear();
        // An ACK reaches a procedure only through its number, so a firmware block is sent first
        // and its number put on the ACK with the foreign address.
        if (c.t.OpCode == UC_ACK) {
            // A firmware procedure waiting for its block meets an ACK of another address.
            csTelegram(tgBytes(Param::FirmUpdCore, {1}, ""));
            UcTelegram ack = c.t;
            ack.CNo = sink.toController.back().CNo;
            sink.clear();
            ucTelegram(ack);
        } else if (c.fromController) {
            ucTelegram(c.t);
        } else {
            csTelegram(c.t);
        }
        EXPECT_EQ(std::vector<int>{16}, messageCodes());
    }
    // Ends the block that was kept waiting during the loop; the count of 0 then shows that no
    // refused telegram left a procedure behind.
    ucTelegram(tgAck(pending.Addr, 0, pending.CNo, 0, 0));
    EXPECT_EQ(0, factory->liveCount());
}

}  // namespace
