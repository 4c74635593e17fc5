// Every time-stamp file format written by the library and read back by it, with
// times and channels at their limits: each case reads back what was written or
// its writer refuses with a clear error, never changing a stamp in silence.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "base/testkit/scratchdir.h"
#include "base/testkit/tracecapture.h"
#include "timetag/chronolib.h"

namespace {

constexpr int64_t WRAP = int64_t(1) << 37;
constexpr int64_t MIN64 = std::numeric_limits<int64_t>::min();
constexpr int64_t MAX64 = std::numeric_limits<int64_t>::max();

struct Stamps {
    std::vector<int64_t> times;
    std::vector<uint8_t> channels;
};

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class RoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(TDC_init(-1), 2);
        ASSERT_EQ(TDC_setTimestampBufferSize(RING), 0);
    }
    void TearDown() override { TDC_deInit(); }

    // Writes the stamps in one batch and returns what closing the file gave.
    int write(const std::string& file, int format, const Stamps& s) {
        EXPECT_EQ(TDC_writeTimestamps(file.c_str(), format), 0);
        EXPECT_EQ(TDC_inputTimestamps(s.times.data(), s.channels.data(),
                                      static_cast<int>(s.times.size())),
                  0);
        return TDC_writeTimestamps(nullptr, 4);
    }
    // Reads the file into an emptied ring and returns the ring.
    Stamps read(const std::string& file, int format) {
        int valid = 0;
        TDC_getLastTimestamps(1, nullptr, nullptr, &valid);
        EXPECT_EQ(TDC_readTimestamps(file.c_str(), format), 0);
        Stamps r;
        r.times.resize(RING);
        r.channels.resize(RING);
        TDC_getLastTimestamps(0, r.times.data(), r.channels.data(), &valid);
        r.times.resize(static_cast<size_t>(valid));
        r.channels.resize(static_cast<size_t>(valid));
        return r;
    }

    static constexpr int RING = 1000;
    testkit::ScratchDir dir;
};

TEST_F(RoundTrip, BinaryAndRawFilesKeepEveryTimeAndChannel) {
    const Stamps limits = {{MIN64, -1, 0, 1, 999999999999, int64_t(1) << 62, MAX64 - 1, MAX64},
                           {0, 31, 32, 100, 104, 200, 203, 255}};
    for (int format : {1, 3}) {
        SCOPED_TRACE(format);
        const std::string file = dir.path() + "/limits." + std::to_string(format);
        EXPECT_EQ(write(file, format, limits), 0);
        const Stamps back = read(file, format);
        EXPECT_EQ(back.times, limits.times);
        EXPECT_EQ(back.channels, limits.channels);
    }
}

TEST_F(RoundTrip, TextFilesHoldEveryTimeAndAreNotReadBack) {
    const Stamps limits = {{MIN64, -1, 0, MAX64, 7}, {0, 31, 32, 100, 255}};
    const std::string file = dir.path() + "/limits.txt";
    EXPECT_EQ(write(file, 0, limits), 0);
    EXPECT_EQ(slurp(file),
              "-9223372036854775808, 1\n-1, 32\n0, 33\n9223372036854775807, 100\n7, 255\n");
    EXPECT_EQ(TDC_readTimestamps(file.c_str(), 0), 10) << "the library reads no text files";
}

// The compressed format keeps 37 bits of each time: a reader restores the rest
// from the order of the records. Stamps it would restore to another time are not
// written, and closing the file says so.
TEST_F(RoundTrip, CompressedFilesKeepWhatTheirReaderRestoresAndRefuseTheRest) {
    const struct {
        const char* name;
        Stamps written;
        std::vector<int64_t> readBack;  // all on channel 0 unless written otherwise
        int closeRc;
    } cases[] = {
        {"within the limits",
         {{0, WRAP - 1, 2 * WRAP - 2, 2 * WRAP - 2}, {0, 7, 1, 2}},
         {0, WRAP - 1, 2 * WRAP - 2, 2 * WRAP - 2},
         0},
        {"inputs beyond 7 are not kept", {{5, 6, 7}, {0, 8, 100}}, {5}, 0},
        {"a gap of 2^37", {{10, WRAP + 10, WRAP + 11}, {0, 0, 0}}, {10}, 15},
        {"a gap of 2^37 + 1", {{10, WRAP + 11}, {0, 0}}, {10}, 15},
        {"a stamp earlier than the one before", {{100, 50, 200}, {0, 0, 0}}, {100, 200}, 15},
        {"a negative time", {{-5, 10}, {0, 0}}, {10}, 15},
        {"the most negative time", {{MIN64, 3}, {0, 0}}, {3}, 15},
        {"the largest time after a small one", {{3, MAX64}, {0, 0}}, {3}, 15},
        // The records hold no base: times are kept from the multiple of 2^37 at or
        // below the first stamp.
        {"a first stamp beyond 2^37", {{3 * WRAP + 5, 4 * WRAP + 1}, {0, 0}}, {5, WRAP + 1}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TraceCapture trace;
        const std::string file = dir.path() + "/c.cmp";
        EXPECT_EQ(write(file, 2, c.written), c.closeRc);
        if (c.closeRc != 0) {
            EXPECT_STREQ(TDC_perror(c.closeRc), "Failed to write specified file");
            EXPECT_TRUE(trace.contains("not written: the compressed format holds only times"));
        }
        const Stamps back = read(file, 2);
        EXPECT_EQ(back.times, c.readBack);
    }
}

TEST_F(RoundTrip, ACompressedFileStartsAfreshAfterARefusedOne) {
    const std::string file = dir.path() + "/c.cmp";
    EXPECT_EQ(write(file, 2, {{100, 50}, {0, 0}}), 15);
    EXPECT_EQ(write(file, 2, {{40, 60}, {0, 0}}), 0);
    EXPECT_EQ(read(file, 2).times, (std::vector<int64_t>{40, 60}));
}

}  // namespace
