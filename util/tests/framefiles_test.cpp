/*
 * Saves frames, scan lines and sample logs from a FrameBuffer into a temporary folder, reads the
 * files back and compares them with exact bytes or lines. The fixture's load step numbers the
 * samples from 0 up, so with default scaling a value in a file tells which sample it came from,
 * and a wrong row order or direction shows at once. The expected return codes are 0 for a written
 * file, 1 when there is nothing to write and 2 when the file cannot be created. Googletest builds
 * a new fixture for each test, so metadata and a running log do not carry over from one test to
 * the next.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "util/framebuffer.h"

namespace {

// Binary mode keeps the byte offsets and line ends as they are on disk. A file that cannot be
// opened gives an empty string, not an error, so the tests check the writer's return code first.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const std::string& path) {
    return std::ifstream(path).good();
}

// A newline at the end of the text adds no empty element, so "a\nb\n" gives two lines and size()
// is the number of lines written. Empty lines in between are kept.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    std::string line;
    while (std::getline(s, line)) out.push_back(line);
    return out;
}

float bigEndianFloat(const std::string& bytes, size_t at) {
    uint32_t bits = 0;
    // Taking the highest byte first gives the same result whatever the byte order of the host: 40
    // 40 00 00 becomes 0x40400000, which is 3.0f. Without the cast to unsigned char, bytes from
    // 0x80 up could be sign-extended and spoil the bits above them. The caller must make sure that
    // at + 3 lies inside the string.
    for (int i = 0; i < 4; ++i) bits = bits << 8 | static_cast<unsigned char>(bytes[at + i]);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// A frame of the given order filled with the samples 0, 1, 2 ...
struct FrameFiles : ::testing::Test {
    // samples may be smaller than x * y, which leaves places in the frame without a value.
    void load(int order, int x, int y, int samples) {
        fb.setMetaData(FrameBuffer::DataOrder, order);
        fb.setMetaData(FrameBuffer::DataRangeX, x);
        fb.setMetaData(FrameBuffer::DataRangeY, y);
        fb.setActive(true);
        std::vector<int> s(static_cast<size_t>(samples));
        std::iota(s.begin(), s.end(), 0);
        fb.addData(s.data(), samples, 0);
    }
    std::string path(const char* name) { return dir.filePath(name).toStdString(); }

    // Declared before fb and therefore destroyed after it: the folder is removed only once the
    // buffer is gone.
    QTemporaryDir dir;
    FrameBuffer fb;
};

}  // namespace

TEST_F(FrameFiles, BcrOfThreeByTwoIsHeaderPlusBigEndianFloats) {
    load(FrameBuffer::forFor, 3, 2, 6);
    ASSERT_EQ(0, fb.saveFrameBcr(path("f.bcr").c_str(), "1", true));
    const std::string bytes = readFile(path("f.bcr"));
    // 2048 bytes of header and 6 floats of 4 bytes.
    ASSERT_EQ(2072u, bytes.size());
    EXPECT_EQ(0u, bytes.find("fileformat = bcrf\nstarttime "));
    // The header has a fixed size: spaces fill it up and a newline is its last byte, so the data
    // starts at 2048 however long the fields are.
    EXPECT_EQ('\n', bytes[2047]);
    EXPECT_EQ(' ', bytes[2046]);
    const std::string header = bytes.substr(0, 2048);
    for (const char* line : {"\nxpixels = 3\nypixels = 2\nxlength = 1\nylength = 1\n",
                             "\nxoffset = 0\nyoffset = 0\nxunit = \nyunit = \nzunit = \n",
                             "\nscanspeed = 0\nvoidpixels = 0\nintelmode = 0\n"})
        EXPECT_NE(std::string::npos, header.find(line)) << line;
    // The image is written with its last line first: samples 0 to 2 are the first scanned line and
    // end up behind 3 to 5.
    const float want[] = {3, 4, 5, 0, 1, 2};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(want[i], bigEndianFloat(bytes, 2048 + 4 * i)) << i;
}

TEST_F(FrameFiles, BcrMarksPlacesNoSampleReached) {
    // Three samples fill only the first line. The second, written first, stays empty, so the three
    // void floats come at 2048 and sample 0 follows 12 bytes later.
    load(FrameBuffer::forFor, 3, 2, 3);
    ASSERT_EQ(0, fb.saveFrameBcr(path("f.bcr").c_str(), "1", true));
    const std::string bytes = readFile(path("f.bcr"));
    EXPECT_NE(std::string::npos, bytes.find("\nvoidpixels = 3\n"));
    // The explicit length 4 is needed because a string built from the bare literal would end at
    // the first zero byte. 0x7F000000 read as a float is 2 to the power of 127, the number on the
    // next line.
    EXPECT_EQ(std::string("\x7F\0\0\0", 4), bytes.substr(2048, 4));
    EXPECT_FLOAT_EQ(1.7014118e38f, bigEndianFloat(bytes, 2048));
    EXPECT_EQ(0.0f, bigEndianFloat(bytes, 2048 + 12));
}

TEST_F(FrameFiles, AsciiFrameWithDefaultMetadata) {
    load(FrameBuffer::forFor, 3, 2, 6);
    ASSERT_EQ(0, fb.saveFrameAsc(path("f.txt").c_str(), "7", true, false));
    std::vector<std::string> got = lines(readFile(path("f.txt")));
    ASSERT_EQ(14u + 6u, got.size());
    EXPECT_EQ("# Marlo frame view snapshot", got[0]);
    // The time differs from run to run, so only the length is compared: 2 characters of prefix and
    // 19 of date and time.
    EXPECT_EQ(21u, got[1].size());  // "# YYYY-MM-DDTHH:MM:SS"
    const std::vector<std::string> header = {"# display:   channel 7 fwd",
                                             "# x-pixels:  3",
                                             "# y-pixels:  2",
                                             "# x-length:  1",
                                             "# y-length:  1",
                                             "# x-offset:  0",
                                             "# y-offset:  0",
                                             "# x-unit:    ",
                                             "# y-unit:    ",
                                             "# z-unit:    ",
                                             "# scanspeed: 0",
                                             "# Start of Data:"};
    EXPECT_EQ(header, std::vector<std::string>(got.begin() + 2, got.begin() + 14));
    EXPECT_EQ((std::vector<std::string>{"3", "4", "5", "0", "1", "2"}),
              std::vector<std::string>(got.begin() + 14, got.end()));
}

TEST_F(FrameFiles, AsciiFrameInLinesHoldsOneImageRowPerLine) {
    load(FrameBuffer::backBack, 3, 2, 6);
    // Here false asks for the backward pass and true for one image row per text line.
    ASSERT_EQ(0, fb.saveFrameAsc(path("f.txt").c_str(), "2", false, true));
    const std::string text = readFile(path("f.txt"));
    EXPECT_NE(std::string::npos, text.find("# display:   channel 2 bwd\n"));
    // 17 is the length of the marker with its newline.
    const std::string data = text.substr(text.find("# Start of Data:\n") + 17);
    // A backward pass runs from right to left, so samples 0, 1, 2 read 2, 1, 0 in the image; the
    // last line comes first here too.
    EXPECT_EQ("5  4  3  \n2  1  0  \n", data);
}

TEST_F(FrameFiles, ValuesAndLengthsAreScaledToUnprefixedUnits) {
    load(FrameBuffer::forFor, 2, 1, 2);
    fb.setMetaData(FrameBuffer::DataUnitX, 382);  // micrometres
    fb.setMetaData(FrameBuffer::DataPhysX, 250);
    fb.setMetaData(FrameBuffer::DataOffsetY, -40);
    fb.setMetaData(FrameBuffer::DataUnitVal, 639);  // millivolts
    fb.setMetaData(FrameBuffer::DataPhysVal, 2);
    // A value is (sample - offset) / phys in the given unit: sample 0 becomes (0 - 1) / 2 = -0.5
    // mV, written as -0.0005 V, and sample 1 becomes 0.
    fb.setMetaData(FrameBuffer::DataOffsetVal, 1);
    fb.setMetaData(FrameBuffer::DataScanSpeed, 1499);
    ASSERT_EQ(0, fb.saveFrameAsc(path("f.txt").c_str(), "1", true, false));
    const std::string text = readFile(path("f.txt"));
    for (const char* line :
         {"# x-length:  0.00025\n", "# y-offset:  -4e-05\n", "# x-unit:    m\n", "# y-unit:    m\n",
          "# z-unit:    V\n", "# scanspeed: 1\n", "Data:\n-0.0005\n0\n"})
        EXPECT_NE(std::string::npos, text.find(line)) << line;

    // The scan speed is divided by 1000 and rounded to a whole number: 1499 gave 1 above, 1500
    // gives 2.
    fb.setMetaData(FrameBuffer::DataScanSpeed, 1500);
    ASSERT_EQ(0, fb.saveFrameBcr(path("f.bcr").c_str(), "1", true));
    EXPECT_NE(std::string::npos, readFile(path("f.bcr")).find("\nscanspeed = 2\n"));
}

TEST_F(FrameFiles, NothingToWriteOrNowhereToWriteCreatesNoFile) {
    FrameBuffer idle;
    EXPECT_EQ(1, idle.saveFrameAsc(path("a.txt").c_str(), "1", true, false));
    EXPECT_EQ(1, idle.saveLineCsv(path("a.csv").c_str(), "1"));
    EXPECT_FALSE(exists(path("a.txt")));

    load(FrameBuffer::forFor, 3, 2, 6);
    EXPECT_EQ(1, fb.saveFrameBcr(path("b.bcr").c_str(), "1", false));  // no backward passes
    EXPECT_FALSE(exists(path("b.bcr")));
    const std::string missing = path("no/such/dir/f.txt");
    EXPECT_EQ(2, fb.saveFrameAsc(missing.c_str(), "1", true, false));
    EXPECT_EQ(2, fb.saveLineCsv(missing.c_str(), "1"));
    EXPECT_EQ(2, fb.startPermCsv(missing.c_str(), "1"));
    // A log that could not be opened must not count as running.
    EXPECT_FALSE(fb.isLogging());
}

TEST_F(FrameFiles, LineCsvPlacesSamplesAlongTheLine) {
    // Pixel i of n lies at i / (n - 1) - 0.5 on a line of length 1, so three pixels give -0.5, 0
    // and 0.5. With n = 1 this would divide by zero; one pixel is treated as two. A samples value
    // of 0 marks the linear case, which gets its data in another way below.
    struct Case {
        const char* name;
        int order;
        int x;
        int samples;
        std::vector<std::string> data;
    } cases[] = {
        {"cyclic", FrameBuffer::cyclic, 3, 3, {"-0.5 ; 0", "0 ; 1", "0.5 ; 2"}},
        {"forBack mirrors the return pass",
         FrameBuffer::forBack,
         3,
         6,
         {"-0.5 ; 0", "0 ; 1", "0.5 ; 2", "0.5 ; 3", "0 ; 4", "-0.5 ; 5"}},
        {"backBack", FrameBuffer::backBack, 3, 2, {"0.5 ; 0", "0 ; 1"}},
        {"one pixel counts as two", FrameBuffer::forFor, 1, 2, {"-0.5 ; 0", "0.5 ; 1"}},
        {"linear has no line", FrameBuffer::linear, 3, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one buffer, so each starts again from init before it sets its own order
        // and range.
        fb.init(nullptr);
        load(c.order, c.x, 2, c.samples);
        // The linear order is given two samples, yet its file must hold the header alone: there
        // are values but no line to place them on.
        if (c.samples == 0) {
            fb.setDfltBufSize(3, false);
            const int s[] = {9, 9};
            fb.addData(s, 2, 0);
        }
        ASSERT_EQ(0, fb.saveLineCsv(path("l.csv").c_str(), "4"));
        std::vector<std::string> got = lines(readFile(path("l.csv")));
        // Seven header lines must be there before got[6] is read and got.begin() + 7 is formed.
        ASSERT_GE(got.size(), 7u);
        EXPECT_EQ("# Marlo frameless snapshot", got[0]);
        EXPECT_EQ("# display:  channel 4", got[2]);
        EXPECT_EQ("# x-pixels: " + std::to_string(c.x == 1 ? 2 : c.x), got[3]);
        EXPECT_EQ("# x-unit:   ", got[4]);
        EXPECT_EQ("# y-unit:   ", got[5]);
        EXPECT_EQ("X ; Y", got[6]);
        EXPECT_EQ(c.data, std::vector<std::string>(got.begin() + 7, got.end()));
    }
}

TEST_F(FrameFiles, DataLogKeepsTheScalingItStartedWith) {
    load(FrameBuffer::forFor, 3, 2, 6);
    fb.setMetaData(FrameBuffer::DataPhysVal, 4);
    fb.setMetaData(FrameBuffer::DataOffsetVal, 2);
    ASSERT_EQ(0, fb.startPermCsv(path("log.txt").c_str(), "5"));
    EXPECT_TRUE(fb.isLogging());
    // With phys 4 and offset 2 the first two values become (6 - 2) / 4 = 1 and (10 - 2) / 4 = 2.
    const int first[] = {6, 10};
    fb.savePermCsv(first, 2);
    fb.setMetaData(FrameBuffer::DataPhysVal, 1);
    const int second[] = {2};
    fb.savePermCsv(second, 1);
    // A new buffer state does not end the log; an empty name does.
    fb.setActive(false);
    EXPECT_TRUE(fb.isLogging());
    EXPECT_EQ(0, fb.startPermCsv("", "5"));
    EXPECT_FALSE(fb.isLogging());

    std::vector<std::string> got = lines(readFile(path("log.txt")));
    // Five header lines and the three values passed to savePermCsv. The six samples loaded before
    // the log started are not in it.
    ASSERT_EQ(8u, got.size());
    EXPECT_EQ("# Marlo data log", got[0]);
    EXPECT_EQ("# display:   channel 5", got[2]);
    EXPECT_EQ("# unit:    ", got[3]);
    EXPECT_EQ("# Start of Data:", got[4]);
    EXPECT_EQ((std::vector<std::string>{"1", "2", "0"}),
              std::vector<std::string>(got.begin() + 5, got.end()));
}

TEST_F(FrameFiles, SimpleCsvWritesTheCurrentSamplesAndEndsARunningLog) {
    load(FrameBuffer::forFor, 3, 2, 4);
    ASSERT_EQ(0, fb.startPermCsv(path("running.txt").c_str(), "1"));
    ASSERT_EQ(0, fb.saveSimpleCsv(path("simple.txt").c_str(), "1"));
    EXPECT_FALSE(fb.isLogging());
    std::vector<std::string> got = lines(readFile(path("simple.txt")));
    ASSERT_EQ(9u, got.size());
    // The samples come in the order they were added, without the reversal of lines that the frame
    // writers make.
    EXPECT_EQ((std::vector<std::string>{"0", "1", "2", "3"}),
              std::vector<std::string>(got.begin() + 5, got.end()));
    // The log that was cut short keeps its five header lines and got none of the samples.
    EXPECT_EQ(5u, lines(readFile(path("running.txt"))).size());
}

TEST_F(FrameFiles, CreateNewModeLeavesAnExistingFileAloneAndCopiesKeepTheMode) {
    load(FrameBuffer::forFor, 3, 2, 6);
    fb.setCreateNew(true);
    const std::string taken = path("taken.txt");
    // The temporary stream is closed at the end of this statement, so the text is on disk before a
    // writer tries the name.
    std::ofstream(taken) << "keep me";
    struct Case {
        const char* name;
        // One signature for all writers; the lambdas capture nothing and so convert to a plain
        // function pointer.
        int (*write)(FrameBuffer& b, const char* file);
    } cases[] = {
        {"ASCII frame",
         [](FrameBuffer& b, const char* f) { return b.saveFrameAsc(f, "1", true, false); }},
        {"BCRF frame", [](FrameBuffer& b, const char* f) { return b.saveFrameBcr(f, "1", true); }},
        {"CSV line", [](FrameBuffer& b, const char* f) { return b.saveLineCsv(f, "1"); }},
        {"data log", [](FrameBuffer& b, const char* f) { return b.startPermCsv(f, "1"); }},
    };
    // Copied after the mode was set, so the copy can show that it took the mode over.
    FrameBuffer copy(fb, true);
    EXPECT_TRUE(copy.createNew());
    for (FrameBuffer* b : {&fb, &copy}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(2, c.write(*b, taken.c_str()));
            EXPECT_EQ("keep me", readFile(taken));
            const std::string fresh = path("fresh.txt");
            EXPECT_EQ(0, c.write(*b, fresh.c_str()));
            // Ends the log that the last case leaves running, so that the file is closed before it
            // is read and removed.
            b->startPermCsv("", "1");
            EXPECT_FALSE(readFile(fresh).empty());
            // The next case uses the same name, and in this mode a file left over would make it
            // return 2.
            std::remove(fresh.c_str());
        }
    }
    EXPECT_FALSE(fb.isLogging());
    fb.setCreateNew(false);
    EXPECT_EQ(0, fb.saveLineCsv(taken.c_str(), "1"));  // the default replaces
    EXPECT_NE("keep me", readFile(taken));
}
