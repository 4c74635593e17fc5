// The merge and the recording files, without widgets.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/tdc56.h"
#include "base/testkit/scratchdir.h"
#include "timetag/stampmerge/mergethread.h"
#include "timetag/stampmerge/options.h"
#include "timetag/stampmerge/recordfiles.h"
#include "timetag/tests/stampmerge/fakechronolib.h"

namespace {

using Events = std::vector<PpTimest>;

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void putBlock(std::string* out, const std::string& payload) {
    uint32_t n = static_cast<uint32_t>(payload.size());
    const char len[4] = {char(n), char(n >> 8), char(n >> 16), char(n >> 24)};
    out->append(len, 4);
    out->append(payload);
}

// Raw blocks as a device sends them: each block one encoded slice of events.
std::string encodeBlocks(const std::vector<Events>& blocks) {
    Tdc56Instance* enc = tdc56Init();
    std::string out;
    for (const Events& b : blocks) {
        std::vector<uint8_t> bytes(16 + b.size() * 12);
        int n = static_cast<int>(b.size());
        int words =
            tdc56Encode60b(enc, b.data(), &n, bytes.data(), static_cast<int>(bytes.size() / 4));
        EXPECT_EQ(n, static_cast<int>(b.size()));
        putBlock(&out, std::string(reinterpret_cast<char*>(bytes.data()), size_t(words) * 4));
    }
    tdc56DeInit(enc);
    return out;
}

struct Record {
    int64_t time;
    int16_t channel;
    bool operator==(const Record& o) const { return time == o.time && channel == o.channel; }
};

std::vector<Record> binRecords(const std::string& path) {
    std::string b = slurp(path);
    std::vector<Record> out;
    for (size_t i = 40; i + 10 <= b.size(); i += 10) {
        Record r;
        memcpy(&r.time, b.data() + i, 8);
        memcpy(&r.channel, b.data() + i + 8, 2);
        out.push_back(r);
    }
    return out;
}

class Merge : public ::testing::Test {
protected:
    void SetUp() override { fakelib::reset(); }
    void TearDown() override {
        for (FILE* f : _inputs) fclose(f);
        fakelib::reset();
    }

    // One recorded device with the given temporary file contents.
    MergeSource source(const std::string& contents) {
        fakelib::Device& d = fakelib::addDevice();
        std::string path = dir.path() + "/dev" + std::to_string(d.number) + ".tmp";
        std::ofstream(path, std::ios::binary) << contents;
        MergeSource s;
        s.devNo = d.number;
        s.mergeIndex = d.number;
        s.markerMask = TDC56_MARKER_ALL;
        s.decoder = baseGetDecoder(d.number);
        s.tmpFile = fopen(path.c_str(), "rb");
        _inputs.push_back(s.tmpFile);
        return s;
    }

    // Merges into both outputs; returns the thread's completion.
    bool merge(const std::vector<MergeSource>& sources, std::string* text = nullptr) {
        FILE* t = fopen(textPath().c_str(), "w");
        FILE* b = fopen(binPath().c_str(), "w+b");
        MergeThread m(sources, t, b);
        m.run();
        EXPECT_EQ(m.textWriteError(), 0);
        EXPECT_EQ(m.binWriteError(), 0);
        fclose(t);
        fclose(b);
        if (text) *text = slurp(textPath());
        return m.completed();
    }

    std::string textPath() const { return dir.path() + "/out.txt"; }
    std::string binPath() const { return dir.path() + "/out.bin"; }

    testkit::ScratchDir dir;

private:
    std::vector<FILE*> _inputs;
};

TEST(MergeNumbering, ChannelsFollowTheMergeIndexAndNeverCollide) {
    const struct {
        int index, channel;
        bool nextMerged;
        int binary, text;
    } cases[] = {
        {1, 5, false, 37, 38},   {0, 100, false, 100, 100}, {0, 0, false, 0, 1},
        {2, 31, false, 95, 96},  {1, 100, false, 132, 132}, {2, 203, false, 267, 267},
        {3, 0, false, 768, 768}, {3, 4, false, 772, 772},   {0, 32, false, 32, 33},
        {1, 32, false, 64, 65},  {0, 32, true, 97, 98},     {1, 32, true, 98, 99},
        {2, 32, true, 96, 97},   {3, 32, true, 800, 800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << "/" << c.channel << "/" << c.nextMerged);
        int16_t out = mergeOutputChannel(c.index, c.channel, c.nextMerged);
        EXPECT_EQ(out, c.binary);
        EXPECT_EQ(mergeTextChannel(out), c.text);
    }
    // Every input, the start input, marker and tick of every index up to 127
    // gets a number of its own, in the binary output and in the text.
    std::vector<int> channels;
    for (int k = 0; k <= 32; ++k) channels.push_back(k);
    for (int k : {100, 101, 102, 103, 104, 200, 201, 202, 203}) channels.push_back(k);
    std::set<int> binary, text;
    for (int index = 0; index < 128; ++index) {
        for (int k : channels) {
            int16_t out = mergeOutputChannel(index, k, index < 127);
            EXPECT_TRUE(binary.insert(out).second) << index << "/" << k;
            EXPECT_TRUE(text.insert(mergeTextChannel(out)).second) << index << "/" << k;
        }
    }
}

TEST_F(Merge, EventsAreTakenInTimeOrderWithMarkersFirstOnlyAtEqualTimes) {
    // Device 0: 1000 (ch 1), 2000 (ch 2), 3000 (ch 3); device 1: 2000 (ch 5),
    // a marker at 3000, a marker at 4000 and 5000 (ch 0).
    MergeSource a = source(encodeBlocks({{{1000, 1}, {2000, 2}}, {{3000, 3}}}));
    MergeSource b = source(encodeBlocks({{{2000, 5}, {3000, 100}}, {{4000, 101}, {5000, 0}}}));
    std::string text;
    ASSERT_TRUE(merge({a, b}, &text));
    const std::vector<Record> expected = {{1000, 1}, {2000, 2},   {2000, 37}, {3000, 132},
                                          {3000, 3}, {4000, 133}, {5000, 32}};
    EXPECT_EQ(binRecords(binPath()), expected);
    EXPECT_EQ(text, "1000, 2\n2000, 3\n2000, 38\n3000, 132\n3000, 4\n4000, 133\n5000, 33\n");
}

TEST_F(Merge, AMarkerOfTheFirstDeviceWaitsForEarlierEventsOfOthers) {
    MergeSource a = source(encodeBlocks({{{5000, 100}, {6000, 1}}}));
    MergeSource b = source(encodeBlocks({{{1000, 2}}}));
    ASSERT_TRUE(merge({a, b}));
    const std::vector<Record> expected = {{1000, 34}, {5000, 100}, {6000, 1}};
    EXPECT_EQ(binRecords(binPath()), expected);
}

TEST_F(Merge, TheBinaryHeaderIsWrittenBeforeAndAfterWithTheRecordsReadBack) {
    MergeSource a = source(encodeBlocks({{{1000, 1}, {2000, 2}, {3000, 4}}}));
    ASSERT_TRUE(merge({a}));
    EXPECT_EQ(fakelib::state().headerWrites, 2);
    EXPECT_TRUE(fakelib::state().headerReadBack);
    fakelib::Header h = fakelib::readHeader(binPath());
    ASSERT_TRUE(h.valid);
    EXPECT_EQ(h.length, 40u + 3 * 10);
    EXPECT_EQ(h.sum, fakelib::recordSum(binPath()));
    EXPECT_EQ(fakelib::callCount("TDC_addressDevice", a.devNo), 1);
}

TEST_F(Merge, AnEmptyOrSpoiltFileEndsOnlyItsOwnDevice) {
    std::string good = encodeBlocks({{{1000, 1}, {2000, 2}}});
    std::string tiny;
    putBlock(&tiny, std::string("\x01\x02", 2));  // below 3 bytes: skipped
    std::string tail = encodeBlocks({{{4000, 3}, {5000, 4}}});
    std::string cut = tiny + tail.substr(0, tail.size() - 2);  // ends inside the block
    std::string oversize;
    putBlock(&oversize, std::string());  // an empty block
    oversize += std::string("\xff\xff\xff\x7f", 4) + std::string(64, '\0');
    MergeSource empty = source("");
    MergeSource spoilt = source(oversize);
    MergeSource a = source(good);
    MergeSource c = source(cut);
    ASSERT_TRUE(merge({empty, spoilt, a, c}));
    std::vector<Record> r = binRecords(binPath());
    ASSERT_GE(r.size(), 3u);
    EXPECT_EQ(r[0], (Record{1000, 65}));
    EXPECT_EQ(r[1], (Record{2000, 66}));
    EXPECT_EQ(r[2], (Record{4000, 3 * 256 + 3}));
}

TEST_F(Merge, AStoppedMergeStillRewritesTheHeader) {
    std::vector<Events> blocks(50);
    for (int b = 0; b < 50; ++b)
        for (int i = 0; i < 200; ++i)
            blocks[size_t(b)].push_back({int64_t(b * 200 + i) * 10 + 10, 1});
    MergeSource a = source(encodeBlocks(blocks));
    FILE* bin = fopen(binPath().c_str(), "w+b");
    MergeThread m({a}, nullptr, bin);
    int headers = 0;
    fakelib::state().onHeaderWrite = [&] {
        if (++headers == 1) m.stop();
    };
    m.run();
    fclose(bin);
    EXPECT_FALSE(m.completed());
    EXPECT_EQ(fakelib::state().headerWrites, 2);
    EXPECT_TRUE(binRecords(binPath()).empty());
    EXPECT_EQ(fakelib::readHeader(binPath()).length, 40u);
}

TEST_F(Merge, AFullOutputIsReported) {
    MergeSource a = source(encodeBlocks({{{1000, 1}}}));
    FILE* full = fopen("/dev/full", "w+b");
    ASSERT_NE(full, nullptr);
    MergeThread m({a}, full, nullptr);
    m.run();
    fclose(full);
    EXPECT_EQ(m.textWriteError(), ENOSPC);
}

TEST(RecordFiles, BlocksKeepTheirExactLengthAndTheFileIsCreatedExclusively) {
    testkit::ScratchDir dir;
    std::string folder = recordMakeFolder(dir.path());
    ASSERT_FALSE(folder.empty());
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_NE(recordMakeFolder(dir.path()), folder);

    RecordFile f;
    std::string path = folder + "/murek-0.tmp";
    ASSERT_TRUE(f.create(path));
    ASSERT_TRUE(f.writeBlock("abcdefg", 7));
    EXPECT_TRUE(f.close());
    EXPECT_EQ(slurp(path), std::string("\x07\0\0\0abcdefg", 11));
    EXPECT_FALSE(f.writeBlock("x", 1));  // closed: nothing written, no failure kept
    EXPECT_FALSE(f.failed());

    // An existing name, or a link planted under it, is never opened.
    RecordFile again;
    EXPECT_FALSE(again.create(path));
    std::string target = dir.path() + "/target";
    ASSERT_EQ(symlink(target.c_str(), (folder + "/murek-1.tmp").c_str()), 0);
    EXPECT_FALSE(again.create(folder + "/murek-1.tmp"));
    EXPECT_NE(access(target.c_str(), F_OK), 0);
}

TEST(RecordFiles, AFailedWriteIsKeptAndReportedByClose) {
    testkit::ScratchDir dir;
    RecordFile f;
    ASSERT_TRUE(f.create(dir.path() + "/t.tmp"));
    // A file size limit stands for a full file system: writes beyond it fail.
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string payload(1000, 'x');
    for (int i = 0; i < 20; ++i) f.writeBlock(payload.data(), 1000);
    bool closed = f.close();
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(closed);
    EXPECT_TRUE(f.failed());
}

TEST(RecordFiles, ProbesLeaveNothingBehind) {
    testkit::ScratchDir dir;
    const std::string file = dir.path() + "/new.txt";
    EXPECT_TRUE(recordProbeFile(file));
    EXPECT_NE(access(file.c_str(), F_OK), 0);
    EXPECT_TRUE(recordProbeFolder(dir.path()));
    EXPECT_FALSE(recordProbeFolder(dir.path() + "/missing"));
    EXPECT_FALSE(recordProbeFile(dir.path() + "/missing/x.txt"));
    ASSERT_EQ(chmod(dir.path().c_str(), 0500), 0);
    bool root = geteuid() == 0;
    if (!root) {
        EXPECT_FALSE(recordProbeFolder(dir.path()));
    }
    chmod(dir.path().c_str(), 0700);
    EXPECT_TRUE(recordRemoveFolder(recordMakeFolder(dir.path())));
}

}  // namespace

namespace {

TEST(StampMergeOptions, SwitchesAreFoundAnywhereAndOtherArgumentsIgnored) {
    const struct {
        std::vector<const char*> args;
        bool log, sim;
    } cases[] = {
        {{"stampmerge"}, false, false},
        {{"stampmerge", "-l"}, true, false},
        {{"stampmerge", "-s", "-l"}, true, true},
        {{"stampmerge", "x", "-s", "y", "-s"}, false, true},
        {{"stampmerge", "-L", "-S", "-ls", "s"}, false, false},
        {{"-s", "-x"}, false, false},  // the program name is no option
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.size());
        StampMergeOptions o = stampmergeParseArgs(static_cast<int>(c.args.size()), c.args.data());
        EXPECT_EQ(o.log, c.log);
        EXPECT_EQ(o.sim, c.sim);
    }
}

TEST(StampMergeOptions, LongOptionsPrintOrAreRefusedAndAreNeverLetters) {
    const struct {
        std::vector<const char*> args;
        int status;
        bool listOnOut, listOnErr;
        const char* outStart;
    } cases[] = {
        {{"stampmerge"}, -1, false, false, ""},
        {{"stampmerge", "-l", "--", "x"}, -1, false, false, ""},
        {{"stampmerge", "--help"}, 0, true, false, "Usage: stampmerge"},
        {{"stampmerge", "-s", "--help", "-l"}, 0, true, false, "Usage: stampmerge"},
        {{"stampmerge", "--version"}, 0, false, false, "stampmerge 1."},
        {{"stampmerge", "--ls"}, 2, false, true, ""},
        {{"stampmerge", "--help", "--sim"}, 2, false, true, ""},
        {{"stampmerge", "--l"}, 2, false, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        std::ostringstream out, err;
        EXPECT_EQ(stampmergeLongOptions(static_cast<int>(c.args.size()), c.args.data(), out, err),
                  c.status);
        EXPECT_EQ(out.str().rfind(c.outStart, 0), 0u) << out.str();
        EXPECT_EQ(out.str().find("  -s ") != std::string::npos, c.listOnOut) << out.str();
        EXPECT_EQ(err.str().find("  --help ") != std::string::npos, c.listOnErr) << err.str();
        if (c.status == 2) {
            EXPECT_EQ(err.str().rfind("stampmerge: unknown option --", 0), 0u);
        }
    }
}

// The program itself, started where no display could take a window.
TEST(StampMergeOptions, TheProgramAnswersLongOptionsWithoutAWindow) {
    const struct {
        const char* args;
        int status;
        const char* stdoutStart;
    } cases[] = {
        {"--help", 0, "Usage: stampmerge [-l] [-s]"},
        {"--version", 0, "stampmerge "},
        {"--sim", 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string command =
            std::string("env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= ") + STAMPMERGE_PATH +
            " " + c.args + " 2>/dev/null";
        FILE* p = popen(command.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string out;
        char buf[256];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        const int status = pclose(p);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        EXPECT_EQ(out.rfind(c.stdoutStart, 0), 0u) << out;
    }
}

}  // namespace
