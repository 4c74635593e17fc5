#include "base/trace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/ithread.h"
#include "base/telegram.h"

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

bool fileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

UcTelegram makeTelegram(int opCode, int addr, int words, int index = 0, int cno = 0) {
    UcTelegram t;
    std::memset(&t, 0, sizeof t);
    csMakeHeader(&t, opCode, UC_MIN_LEN + 4 * words, addr, index, cno);
    for (int i = 0; i < words; ++i) t.Data[i] = 0xA0 + i;
    return t;
}

// Every test runs in a fresh temporary folder as current directory (the list
// files are read from there), with the trace log written to a file in it.
// Afterwards the module is unbound again, as in a fresh process.
class TraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
        _oldCwd = cwd;
        char tmpl[] = "/tmp/trace_test_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        _dir = tmpl;
        ASSERT_EQ(0, chdir(_dir.c_str()));
        _log = _dir + "/trace.log";
    }

    void TearDown() override {
        traceInit(traceGetParamset());
        traceSetFile(nullptr);  // closes the file
        traceInit(static_cast<TraceParams*>(nullptr));
        EXPECT_EQ(0, chdir(_oldCwd.c_str()));
        std::string cmd = "rm -rf '" + _dir + "'";
        EXPECT_EQ(0, std::system(cmd.c_str()));
    }

    void init(int flags, const char* prefix = "") { traceInit(_log.c_str(), prefix, flags); }

    std::string log() {
        fflush(traceGetParamset()->output);
        return readFile(_log);
    }

    // The log with the seconds of information lines blanked, as "[t]".
    std::string logNoTime() {
        static const std::regex stamp("\\[[0-9]+\\.[0-9]{3}\\]");
        return std::regex_replace(log(), stamp, "[t]");
    }

    std::string path(const char* name) const { return _dir + "/" + name; }

    std::string _oldCwd;
    std::string _dir;
    std::string _log;
};

TEST_F(TraceTest, ErrorLineIsExactAndReportsTheFailedCondition) {
    init(0);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(traceError(false, "bad %d", 3));
    EXPECT_FALSE(traceError(true, "fine %d", 4));
    const std::string copy = testing::internal::GetCapturedStdout();
    EXPECT_EQ("ERROR: bad 3.\n", log());
    // A file sink gets a copy of every error line on standard output.
    EXPECT_EQ("ERROR: bad 3.\n", copy);
}

TEST_F(TraceTest, FatalLineCarriesItsWordAndDoesNotStop) {
    init(0);
    EXPECT_TRUE(traceFatal(false, "lost %s", "controller"));
    EXPECT_FALSE(traceFatal(true, "never"));
    EXPECT_EQ("FATAL: lost controller.\n", log());
}

TEST_F(TraceTest, SilencedErrorsWriteNothingButStillReport) {
    init(TRACE_NO_ERRORS);
    EXPECT_TRUE(traceError(false, "bad %d", 3));
    EXPECT_TRUE(traceFatal(false, "worse"));
    UcTelegram t = makeTelegram(UC_ACK, 0x120, 1);
    EXPECT_TRUE(traceTelError(false, "ack", &t));
    EXPECT_EQ("", log());
}

TEST_F(TraceTest, UnboundModuleWritesNothingButStillReports) {
    init(TRACE_INFO);
    traceInit(static_cast<TraceParams*>(nullptr));
    EXPECT_TRUE(traceError(false, "bad"));
    EXPECT_FALSE(traceError(true, "fine"));
    traceTrace("info");
    UcTelegram t = makeTelegram(UC_SET, 0x120, 1);
    traceTelegram("CS", &t, TRACE_CLASS_ALL);
    traceInit(traceGetParamset());
    EXPECT_EQ("", log());
}

TEST_F(TraceTest, PrefixIsCutToThirtyCharactersAndFollowedByABlank) {
    init(TRACE_INFO, "0123456789abcdefghijklmnopqrstuvwxyz");
    traceError(false, "x");
    traceTrace("y");
    EXPECT_EQ(
        "0123456789abcdefghijklmnopqrst ERROR: x.\n"
        "0123456789abcdefghijklmnopqrst [t]: y.\n",
        logNoTime());
}

TEST_F(TraceTest, InformationLineShowsSecondsSinceInit) {
    init(TRACE_INFO);
    traceTrace("hello %d", 5);
    const std::string text = log();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, std::regex("\\[([0-9]+\\.[0-9]{3})\\]: hello 5\\.\n")))
        << text;
    const double seconds = std::stod(m[1].str());
    EXPECT_GE(seconds, 0.0);
    EXPECT_LT(seconds, 60.0);
}

TEST_F(TraceTest, InformationAndQuestionLinesNeedTheirFlag) {
    init(0);
    traceTrace("hidden");
    traceQuestion("hidden");
    EXPECT_EQ("", log());
    traceSetFlags(TRACE_INFO);
    EXPECT_EQ(TRACE_INFO, traceGetFlags());
    traceQuestion("%d: - %s", 1, "USB");
    EXPECT_EQ("QUEST!: 1: - USB.\n", log());
}

TEST_F(TraceTest, FlushFlagWritesEveryLineThrough) {
    init(TRACE_INFO | TRACE_FLUSH);
    traceTrace("now");
    EXPECT_EQ("[t]: now.\n",
              std::regex_replace(readFile(_log), std::regex("\\[[0-9.]+\\]"), "[t]"));
}

TEST_F(TraceTest, FileThatCannotBeOpenedKeepsThePreviousOutput) {
    init(0);
    traceSetFile("/nonexistent-folder/x.log");
    traceError(false, "still here");
    EXPECT_EQ("ERROR: Failed to open Logfile /nonexistent-folder/x.log.\nERROR: still here.\n",
              log());
}

TEST_F(TraceTest, SetFileSwitchesOutputAndTruncates) {
    const std::string second = path("second.log");
    writeFile(second, "old contents\n");
    init(0);
    traceError(false, "first");
    traceSetFile(second.c_str());
    traceError(false, "second");
    fflush(traceGetParamset()->output);
    EXPECT_EQ("ERROR: first.\n", readFile(_log));
    EXPECT_EQ("ERROR: second.\n", readFile(second));
}

TEST_F(TraceTest, ReinitialisingStartsTheFileAnew) {
    init(0);
    traceError(false, "one");
    init(0);
    traceError(false, "two");
    EXPECT_EQ("ERROR: two.\n", log());
}

TEST_F(TraceTest, OsErrorNamesTheLastError) {
    init(0);
    errno = ENOENT;
    EXPECT_TRUE(traceOsError(false, "open x", false));
    errno = ENOENT;
    EXPECT_TRUE(traceOsError(false, "send", true));
    EXPECT_FALSE(traceOsError(true, "fine", false));
    EXPECT_EQ(std::string("ERROR: open x - ") + strerror(ENOENT) + ".\nERROR: send - WSA_Error #" +
                  std::to_string(ENOENT) + ".\n",
              log());
}

TEST_F(TraceTest, TelegramErrorLineDescribesTheTelegramAndIsNoFormat) {
    init(0);
    UcTelegram ack = makeTelegram(UC_ACK, 0x142, 1, 3, ucMakeCNo(2, 5));
    ack.Data[0] = UC_REASON_OUT_OF_RANGE;
    EXPECT_TRUE(traceTelError(false, "100% refused", &ack));  // never-traced address too
    UcTelegram set = makeTelegram(UC_SET, 0x5, 2);
    EXPECT_TRUE(traceTelError(false, "odd", &set));
    EXPECT_FALSE(traceTelError(true, "fine", &set));
    EXPECT_EQ(
        "ERROR: 100% refused: ACK  Len=20 Addr=142 Ind=3 CNo=2-5 Rc=2.\n"
        "ERROR: odd: SET  Len=24 Addr=05 Ind=0 CNo=0-0.\n",
        log());
}

TEST(TracePrintReason, NamesKnownCodesAndPrintsOthers) {
    EXPECT_STREQ("ok", tracePrintReason(0));
    EXPECT_STREQ("invalid address", tracePrintReason(1));
    EXPECT_STREQ("out of range", tracePrintReason(2));
    EXPECT_STREQ("unknown error", tracePrintReason(99));
    EXPECT_STREQ("-7", tracePrintReason(-7));
    EXPECT_STREQ("3", tracePrintReason(3));
}

TEST(TraceOpCodeName, FourCharactersOrHexInExclamationMarks) {
    const char* names[] = {"SET ", "GET ", "DO  ", "ACK ", "TELL", "STAT", "CHRQ"};
    for (int op = 0; op <= 6; ++op) EXPECT_STREQ(names[op], traceOpCodeName(op));
    EXPECT_STREQ("!!!9!!!", traceOpCodeName(9));
    EXPECT_STREQ("!!!1f!!!", traceOpCodeName(31));
}

using TraceDeathTest = TraceTest;

TEST_F(TraceDeathTest, AssertionEndsTheProgramWithExitCodeOne) {
    traceInit("", "", 0);  // standard error, where the death test looks
    EXPECT_EXIT(traceAssert(false, "file.cpp", 12), testing::ExitedWithCode(1),
                "FATAL: Assertion failed: file.cpp#12\\.");
    traceAssert(true, "file.cpp", 13);  // a holding condition returns
}

TEST_F(TraceDeathTest, AssertionEndsTheProgramEvenWhenSilencedOrUnbound) {
    traceInit("", "", TRACE_NO_ERRORS);
    EXPECT_EXIT(traceAssert(false, "a.cpp", 1), testing::ExitedWithCode(1), "");
    traceInit(static_cast<TraceParams*>(nullptr));
    EXPECT_EXIT(TRACE_ASSERT(1 + 1 == 3), testing::ExitedWithCode(1), "");
}

// traceReply reads standard input: each case runs in a child process whose
// input comes from a file; the child's exit code is the answer.
int replyFrom(const std::string& input, const std::string& file) {
    writeFile(file, input);
    if (!std::freopen(file.c_str(), "r", stdin)) return 100;
    return traceReply("Select controller to boot (1...%d)", 3);
}

TEST_F(TraceDeathTest, ReplyAsksAgainUntilANumberComes) {
    init(TRACE_INFO);
    fflush(traceGetParamset()->output);
    const std::string in = path("answers.txt");
    EXPECT_EXIT(std::exit(replyFrom("abc\n\n 7\n", in)), testing::ExitedWithCode(7), "");
    EXPECT_EQ(
        "QUEST?: Select controller to boot (1...3).\n"
        "QUEST?: Select controller to boot (1...3).\n"
        "QUEST?: Select controller to boot (1...3).\n"
        "[t]: Answer = 7.\n",
        logNoTime());
}

TEST_F(TraceDeathTest, ReplyEndsAtTheEndOfInput) {
    init(TRACE_INFO);
    fflush(traceGetParamset()->output);
    const std::string in = path("answers.txt");
    EXPECT_EXIT(std::exit(replyFrom("not a number", in)), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(std::exit(replyFrom("", in)), testing::ExitedWithCode(1), "");
    const std::string text = logNoTime();
    EXPECT_NE(std::string::npos, text.find("ERROR: No answer on standard input, taking 1.\n"));
}

TEST_F(TraceDeathTest, ReplyPromptNeedsTheInformationFlag) {
    init(0);
    fflush(traceGetParamset()->output);
    const std::string in = path("answers.txt");
    EXPECT_EXIT(std::exit(replyFrom("2\n", in)), testing::ExitedWithCode(2), "");
    EXPECT_EQ("", log());
}

TEST_F(TraceTest, LinesOfDifferentThreadsNeverMix) {
    init(TRACE_INFO);
    class Writer : public IThread {
    public:
        explicit Writer(int id) : _id(id) {}
        void run() override {
            for (int i = 0; i < 300; ++i) {
                traceTrace("thread %d line %d %s", _id, i, "padding padding padding padding");
                traceError(i % 50 != 0, "thread %d error %d", _id, i);
            }
        }

    private:
        int _id;
    };
    testing::internal::CaptureStdout();  // the error copies
    std::vector<std::unique_ptr<Writer>> writers;
    for (int id = 0; id < 4; ++id) writers.push_back(std::make_unique<Writer>(id));
    for (auto& w : writers) w->start();
    for (auto& w : writers) w->wait();
    testing::internal::GetCapturedStdout();
    std::istringstream lines(logNoTime());
    const std::regex info("\\[t\\]: thread [0-3] line [0-9]+ padding padding padding padding\\.");
    const std::regex error("ERROR: thread [0-3] error [0-9]+\\.");
    int infoLines = 0, errorLines = 0;
    std::string line;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, info))
            ++infoLines;
        else if (std::regex_match(line, error))
            ++errorLines;
        else
            ADD_FAILURE() << "mixed line: " << line;
    }
    EXPECT_EQ(4 * 300, infoLines);
    EXPECT_EQ(4 * 6, errorLines);
}

// ---- Telegram lines ----

struct TelegramCase {
    const char* what;
    int flags;
    int cls;
    int opCode;
    int addr;
    bool traced;
};

TEST_F(TraceTest, TelegramLinesHonourTheClassFlags) {
    const TelegramCase cases[] = {
        {"class enabled", TRACE_INFO | TRACE_CS_RECV, TRACE_CS_RECV, UC_SET, 0x120, true},
        {"class without information flag", TRACE_CS_RECV, TRACE_CS_RECV, UC_SET, 0x120, false},
        {"information flag alone", TRACE_INFO, TRACE_CS_RECV, UC_SET, 0x120, false},
        {"information flag, every class", TRACE_INFO, TRACE_CLASS_ALL, UC_SET, 0x120, true},
        {"other class enabled", TRACE_INFO | TRACE_CS_SEND, TRACE_CS_RECV, UC_SET, 0x120, false},
        {"UC send", TRACE_INFO | TRACE_UC_SEND, TRACE_UC_SEND, UC_GET, 0x120, true},
        {"data channel without flag", TRACE_INFO | TRACE_UC_RECV, TRACE_UC_RECV, UC_TELL, 0xF05,
         false},
        {"data channel with flag", TRACE_INFO | TRACE_UC_RECV | TRACE_DATA, TRACE_UC_RECV, UC_TELL,
         0xF05, true},
        {"data channel, ACK too", TRACE_INFO | TRACE_UC_RECV, TRACE_UC_RECV, UC_ACK, 0xF62, false},
        {"data channel, every class", TRACE_INFO, TRACE_CLASS_ALL, UC_TELL, 0xF05, true},
        {"TELL without flag", TRACE_INFO | TRACE_UC_RECV, TRACE_UC_RECV, UC_TELL, 0x1000, false},
        {"TELL with flag", TRACE_INFO | TRACE_UC_RECV | TRACE_TELL, TRACE_UC_RECV, UC_TELL, 0x1000,
         true},
        {"TELL, every class", TRACE_INFO, TRACE_CLASS_ALL, UC_TELL, 0x1000, true},
        {"address 322 never", 0x1FF, TRACE_CLASS_ALL, UC_SET, 322, false},
        {"address 388 never", 0x1FF, TRACE_CS_RECV, UC_ACK, 388, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        init(c.flags);
        UcTelegram t = makeTelegram(c.opCode, c.addr, 1);
        traceTelegram("L", &t, c.cls);
        EXPECT_EQ(c.traced, !log().empty());
    }
}

TEST_F(TraceTest, TelegramLineLayout) {
    init(TRACE_INFO);
    UcTelegram set = makeTelegram(UC_SET, 0x120, 1, 3, ucMakeCNo(2, 5));
    traceTelegram("CS recv", &set, TRACE_CLASS_ALL);
    UcTelegram get = makeTelegram(UC_GET, 0x5, 0, 0, ucMakeCNo(-1, 1));
    traceTelegram("UC", &get, TRACE_CLASS_ALL);
    UcTelegram odd = makeTelegram(9, 0xABCDE, 2);
    odd.Data[0] = -1;
    traceTelegram("X", &odd, TRACE_CLASS_ALL);
    EXPECT_EQ(
        "[t]: CS recv: SET  Len=20 Addr=120 Ind=3 CNo=2-5 a0.\n"
        "[t]: UC: GET  Len=16 Addr=05 Ind=0 CNo=-1-1.\n"
        "[t]: X: !!!9!!! Len=24 Addr=abcde Ind=0 CNo=0-0 ffffffff a1.\n",
        logNoTime());
}

TEST_F(TraceTest, TelegramLineShowsFourWordsUnlessAllAreAsked) {
    struct Case {
        int words;
        int flags;
        int shown;
    } cases[] = {{4, 0, 4},   {5, 0, 4}, {5, TRACE_ALL_WORDS, 5}, {200, TRACE_ALL_WORDS, 128},
                 {200, 0, 4}, {0, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.words << " words, flags " << c.flags);
        init(TRACE_INFO | c.flags);
        UcTelegram t = makeTelegram(UC_TELL, 0x120, c.words);
        traceTelegram("L", &t, TRACE_CLASS_ALL);
        std::string line = log();
        const size_t start = line.find("CNo=0-0");
        ASSERT_NE(std::string::npos, start);
        ASSERT_GE(line.size(), start + 9);
        std::istringstream words(line.substr(start + 7, line.size() - start - 9));  // no ".\n"
        int n = 0;
        std::string w;
        while (words >> w) ++n;
        EXPECT_EQ(c.shown, n);
        if (c.shown > 0) {
            EXPECT_NE(std::string::npos, line.find(" a0"));
        }
    }
}

// ---- Trace list files ----

struct ListCase {
    const char* what;
    const char* whitelist;  // null: no file
    const char* blacklist;
    std::vector<int> traced;
    std::vector<int> skipped;
};

TEST_F(TraceTest, ListFilesChooseTheTracedAddresses) {
    const ListCase cases[] = {
        {"no list: everything", nullptr, nullptr, {1, 256, 0x7FFFFFFF}, {}},
        {"white list range", "0x100 0x102\n", nullptr, {256, 257, 258}, {255, 259}},
        {"octal number", "010 010", nullptr, {8}, {10}},
        {"black list", nullptr, "0x100 0x100\n", {255, 257}, {256}},
        {"white list wins", "5 5", "5 5", {5}, {6}},
        {"reversed pair adds nothing", "5 3", nullptr, {}, {3, 4, 5}},
        {"reading stops at a bad pair", "1 1 x 2 2", nullptr, {1}, {2}},
        {"pairs across lines", "1\n2\n  7 7\n", nullptr, {1, 2, 7}, {3}},
        {"never-traced addresses stay", "322 322 388 388 1 1", nullptr, {1}, {322, 388}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove("tracewhitelist.txt");
        std::remove("traceblacklist.txt");
        if (c.whitelist) writeFile("tracewhitelist.txt", c.whitelist);
        if (c.blacklist) writeFile("traceblacklist.txt", c.blacklist);
        for (int addr : c.traced) {
            init(TRACE_INFO);
            UcTelegram t = makeTelegram(UC_SET, addr, 1);
            traceTelegram("L", &t, TRACE_CLASS_ALL);
            EXPECT_FALSE(log().empty()) << addr << " should be traced";
        }
        for (int addr : c.skipped) {
            init(TRACE_INFO);
            UcTelegram t = makeTelegram(UC_SET, addr, 1);
            traceTelegram("L", &t, TRACE_CLASS_ALL);
            EXPECT_EQ("", log()) << addr << " should not be traced";
        }
    }
}

TEST_F(TraceTest, ListsAreReloadedOnRequest) {
    writeFile("tracewhitelist.txt", "1 1");
    init(TRACE_INFO);
    UcTelegram t = makeTelegram(UC_SET, 2, 1);
    traceTelegram("L", &t, TRACE_CLASS_ALL);
    EXPECT_EQ("", log());
    std::remove("tracewhitelist.txt");
    traceInitLists();
    traceTelegram("L", &t, TRACE_CLASS_ALL);
    EXPECT_NE("", log());
}

TEST_F(TraceTest, ListsAndSecretAddressesCanBeSetDirectly) {
    init(TRACE_INFO);
    traceInitTraceList(true);
    traceAddTraceList(7, 9);
    traceAddTraceList(12, 10);  // nothing
    traceAddSecretAddr(8);
    EXPECT_TRUE(traceIsSecretAddr(8));
    EXPECT_TRUE(traceIsSecretAddr(322));
    EXPECT_TRUE(traceIsSecretAddr(388));
    EXPECT_FALSE(traceIsSecretAddr(7));
    for (int addr : {7, 8, 9, 10, 11, 12}) {
        UcTelegram t = makeTelegram(UC_SET, addr, 0);
        traceTelegram("L", &t, TRACE_CLASS_ALL);
    }
    EXPECT_EQ(
        "[t]: L: SET  Len=16 Addr=07 Ind=0 CNo=0-0.\n"
        "[t]: L: SET  Len=16 Addr=09 Ind=0 CNo=0-0.\n",
        logNoTime());
    // A new set-up keeps the secret addresses.
    init(TRACE_INFO);
    EXPECT_TRUE(traceIsSecretAddr(8));
}

TEST_F(TraceTest, ModuleCanWriteThroughAnotherModulesSink) {
    init(TRACE_INFO);
    TraceParams other;
    const std::string otherLog = path("other.log");
    other.output = std::fopen(otherLog.c_str(), "w");
    ASSERT_NE(nullptr, other.output);
    other.flags = TRACE_INFO;
    std::snprintf(other.prefix, sizeof other.prefix, "lib ");
    traceInit(&other);
    traceError(false, "through");
    traceInit(traceGetParamset());
    traceError(false, "back");
    std::fclose(other.output);
    EXPECT_EQ("lib ERROR: through.\n", readFile(otherLog));
    EXPECT_EQ("ERROR: back.\n", log());
}

// ---- Secondary log ----
// The secondary list lives as long as the process and only grows, so every test
// uses addresses of its own. The first test needs a process in which no
// secondary log was switched on yet, which holds when it runs first or alone.

std::string secondaryStamp() {
    return "\\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\]";
}

TEST_F(TraceTest, SecondaryLogStaysOffWithoutAListFile) {
    init(0);
    const std::string sec = path("logfile.txt");
    traceInitSecondary(sec.c_str());
    EXPECT_FALSE(fileExists(sec));
    writeFile("logwhitelist.txt", "no match\n0X10\n");
    traceInitSecondary(sec.c_str());
    EXPECT_FALSE(fileExists(sec));
}

TEST_F(TraceTest, SecondaryRowsOfListedTelegrams) {
    init(0);
    writeFile("logwhitelist.txt", "0x120;Gain\n\n0x121[2]\n0x122\n");
    const std::string sec = path("logfile.txt");
    traceInitSecondary(sec.c_str());
    UcTelegram set = makeTelegram(UC_SET, 0x120, 1);
    set.Data[0] = 10;
    traceSecondary("caller", &set);
    UcTelegram idx2 = makeTelegram(UC_TELL, 0x121, 2, 2);
    traceSecondary("Offset", &idx2);
    UcTelegram idx3 = makeTelegram(UC_TELL, 0x121, 2, 3);  // only index 2 is listed
    traceSecondary("Offset", &idx3);
    UcTelegram ack1 = makeTelegram(UC_ACK, 0x122, 1, 17);
    traceSecondary("Bias", &ack1);
    UcTelegram ack3 = makeTelegram(UC_ACK, 0x122, 3, 5);
    traceSecondary("Bias", &ack3);
    UcTelegram get = makeTelegram(UC_GET, 0x122, 0);
    traceSecondary("Bias", &get);
    UcTelegram doIt = makeTelegram(UC_DO, 0x122, 1);
    traceSecondary("Bias", &doIt);
    UcTelegram unlisted = makeTelegram(UC_SET, 0x123, 1);
    traceSecondary("Other", &unlisted);

    const std::string s = secondaryStamp();
    const std::string expected =
        "Name:Address:Index:Type:Data\\.\n" + s + "Gain:0x0120:00:SEND:0000000A\\.\n" + s +
        "Offset:0x0121:02:RECV:000000A0:000000A1\\.\n" + s + "Bias:0x0122:17:RECV\\.\n" + s +
        "Bias:0x0122:05:RECV:000000A1:000000A2\\.\n" + s + "Bias:0x0122:00:SEND\\.\n" + s +
        "Bias:0x0122:00:!!!2!!!\\.\n";
    const std::string text = readFile(sec);  // every row is flushed at once
    EXPECT_TRUE(std::regex_match(text, std::regex(expected))) << text;
}

TEST_F(TraceTest, SecondaryNamesFromTheListFile) {
    init(0);
    writeFile("logwhitelist.txt", "0x1A2B[0:3];Left:Right=5:Top\r\n");
    const std::string sec = path("logfile.txt");
    traceInitSecondary(sec.c_str());
    for (int index = 0; index <= 7; ++index) {
        UcTelegram t = makeTelegram(UC_GET, 0x1A2B, 0, index);
        traceSecondary("caller", &t);
    }
    const std::string text = std::regex_replace(readFile(sec), std::regex(secondaryStamp()), "");
    EXPECT_EQ(
        "Name:Address:Index:Type:Data.\n"
        "Left:0x1A2B:00:SEND.\n"
        "caller:0x1A2B:01:SEND.\n"
        "caller:0x1A2B:02:SEND.\n"
        "caller:0x1A2B:03:SEND.\n"
        "Right:0x1A2B:05:SEND.\n"
        "Top:0x1A2B:06:SEND.\n",
        text);
}

TEST_F(TraceTest, SecondaryListIgnoresLinesThatDoNotMatch) {
    init(0);
    const std::string longLine = "0x1B00;" + std::string(100000, 'a');
    writeFile("logwhitelist.txt", "0X1B01\n0x1B02 \n0x1B03[x]\n0x1B04;A=notanumber:B\n" + longLine +
                                      "\n0x1B05[1:2];  Pad\t=  9 \n0x1B06\n" +
                                      "0x1B07[0:4000000000]\n0x1FFFFFFFF\n0x142\n");
    const std::string sec = path("logfile.txt");
    traceInitSecondary(sec.c_str());
    const int addrs[] = {0x1B00, 0x1B01, 0x1B02, 0x1B03, 0x1B04, 0x1B05, 0x1B06, 0x1B07, 0x142};
    for (int addr : addrs) {
        for (int index : {0, 1, 9}) {
            UcTelegram t = makeTelegram(UC_GET, addr, 0, index);
            traceSecondary("n", &t);
        }
    }
    const std::string text = std::regex_replace(readFile(sec), std::regex(secondaryStamp()), "");
    // A name value that is no number spoils its whole line; blanks around names
    // and values are dropped; 322 (0x142) is never logged.
    EXPECT_EQ(
        "Name:Address:Index:Type:Data.\n"
        "n:0x1B05:01:SEND.\n"
        "Pad:0x1B05:09:SEND.\n"
        "n:0x1B06:00:SEND.\n"
        "n:0x1B06:01:SEND.\n"
        "n:0x1B06:09:SEND.\n",
        text);
}

TEST_F(TraceTest, SecondaryRowsCarryTheLocalTime) {
    const char* oldTz = std::getenv("TZ");
    const std::string savedTz = oldTz ? oldTz : "";
    setenv("TZ", "XST-14", 1);  // fourteen hours ahead of UTC
    tzset();
    init(0);
    writeFile("logwhitelist.txt", "0x1C00\n");
    const std::string sec = path("logfile.txt");
    traceInitSecondary(sec.c_str());
    const time_t before = time(nullptr);
    UcTelegram t = makeTelegram(UC_GET, 0x1C00, 0);
    traceSecondary("T", &t);
    const time_t after = time(nullptr);
    const std::string text = readFile(sec);
    bool found = false;
    for (time_t s = before; s <= after; ++s) {
        struct tm lt;
        localtime_r(&s, &lt);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "[%Y-%m-%d %H:%M:%S]", &lt);
        if (text.find(std::string(stamp) + "T:0x1C00:00:SEND.\n") != std::string::npos)
            found = true;
    }
    if (oldTz)
        setenv("TZ", savedTz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    EXPECT_TRUE(found) << text;
}

TEST_F(TraceTest, SecondaryLogMovesToANewFileAndKeepsItOnFailure) {
    init(0);
    writeFile("logwhitelist.txt", "0x1D00\n");
    const std::string first = path("first.txt");
    const std::string second = path("second.txt");
    traceInitSecondary(first.c_str());
    traceInitSecondary(second.c_str());
    traceInitSecondary("/nonexistent-folder/log.txt");
    UcTelegram t = makeTelegram(UC_GET, 0x1D00, 0);
    traceSecondary("M", &t);
    EXPECT_EQ("Name:Address:Index:Type:Data.\n", readFile(first));
    EXPECT_NE(std::string::npos, readFile(second).find("M:0x1D00:00:SEND.\n"));
    EXPECT_EQ("ERROR: Failed to open Logfile /nonexistent-folder/log.txt.\n", log());
}

}  // namespace
