#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "base/testkit/scratchdir.h"
#include "base/testkit/tracecapture.h"
#include "timetag/chronolib.h"

namespace {

constexpr int64_t WRAP = int64_t(1) << 37;

// The stamps of the fixtures in tests/data.
const std::vector<int64_t> FIXTURE_TIMES = {1000, 2500, WRAP + 3, WRAP + 10};
const std::vector<uint8_t> FIXTURE_CHANNELS = {0, 1, 7, 9};

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Ring {
    std::vector<int64_t> times;
    std::vector<uint8_t> channels;
};

// The demo device with a ring of `size`, current for the test.
class TimestampFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(TDC_init(-1), 2);
        ASSERT_EQ(TDC_setTimestampBufferSize(RING), 0);
    }
    void TearDown() override { TDC_deInit(); }

    std::string path(const char* name) { return dir.path() + "/" + name; }
    void input(const std::vector<int64_t>& t, const std::vector<uint8_t>& c) {
        ASSERT_EQ(TDC_inputTimestamps(t.data(), c.data(), static_cast<int>(t.size())), 0);
    }
    // Writes the stamps in one batch; what closing the file returned.
    int writeAll(const std::string& file, int format, const Ring& s) {
        EXPECT_EQ(TDC_writeTimestamps(file.c_str(), format), 0);
        input(s.times, s.channels);
        return TDC_writeTimestamps(nullptr, 4);
    }
    void write(const std::string& file, int format, const std::vector<int64_t>& t,
               const std::vector<uint8_t>& c) {
        ASSERT_EQ(writeAll(file, format, {t, c}), 0);
    }
    // Empties the ring, reads the file and returns what reached the ring.
    Ring read(const std::string& file, int format, int expectedRc = 0) {
        int valid = 0;
        TDC_getLastTimestamps(1, nullptr, nullptr, &valid);
        EXPECT_EQ(TDC_readTimestamps(file.c_str(), format), expectedRc);
        Ring r;
        r.times.resize(RING);
        r.channels.resize(RING);
        TDC_getLastTimestamps(0, r.times.data(), r.channels.data(), &valid);
        r.times.resize(static_cast<size_t>(valid));
        r.channels.resize(static_cast<size_t>(valid));
        return r;
    }

    static constexpr int RING = 100;
    testkit::ScratchDir dir;
};

TEST_F(TimestampFiles, EachFormatWritesItsFixtureAndReadsItBack) {
    const struct {
        const char* fixture;
        int format;
        std::vector<int64_t> times;  // read back
        std::vector<uint8_t> channels;
    } cases[] = {
        {"stamps.bin", 1, FIXTURE_TIMES, FIXTURE_CHANNELS},
        {"stamps.cmp", 2, {1000, 2500, WRAP + 3}, {0, 1, 7}},
        {"stamps.raw", 3, FIXTURE_TIMES, FIXTURE_CHANNELS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        std::string fixture = std::string(TIMETAG_TEST_DATA) + "/" + c.fixture;
        std::string out = path(c.fixture);
        write(out, c.format, FIXTURE_TIMES, FIXTURE_CHANNELS);
        EXPECT_EQ(slurp(out), slurp(fixture));
        Ring r = read(fixture, c.format);
        EXPECT_EQ(r.times, c.times);
        EXPECT_EQ(r.channels, c.channels);
    }
    write(path("stamps.txt"), 0, FIXTURE_TIMES, FIXTURE_CHANNELS);
    EXPECT_EQ(slurp(path("stamps.txt")), slurp(std::string(TIMETAG_TEST_DATA) + "/stamps.txt"));
}

TEST_F(TimestampFiles, TextLinesNumberInputsFromOneAndMarkersAsTheyAre) {
    write(path("t.txt"), 0, {5, 5, 5, -7}, {0, 100, 32, 31});
    EXPECT_EQ(slurp(path("t.txt")), "5, 1\n5, 100\n5, 33\n-7, 32\n");
}

TEST_F(TimestampFiles, CompressedTimesWrapEvery37Bits) {
    write(path("c.cmp"), 2, {10, WRAP + 3, WRAP + 5, 2 * WRAP + 2, 2 * WRAP + 4}, {7, 7, 0, 1, 9});
    std::string bytes = slurp(path("c.cmp"));
    ASSERT_EQ(bytes.size(), 40u + 4 * 5);  // channel 9 is not written
    EXPECT_EQ(bytes.substr(45, 5), std::string("\x03\x00\x00\x00\xE0", 5));  // raw 3, channel 7
    Ring r = read(path("c.cmp"), 2);
    // Each raw time smaller than the one before adds 2^37.
    EXPECT_EQ(r.times, (std::vector<int64_t>{10, WRAP + 3, WRAP + 5, 2 * WRAP + 2}));
}

TEST_F(TimestampFiles, OnlyAWholeHeaderDecidesTheRecordSize) {
    write(path("b.bin"), 1, {100, 200, 300}, {0, 1, 2});
    // Trusted: its own 10-byte records although format 2 is asked for.
    EXPECT_EQ(read(path("b.bin"), 2).times, (std::vector<int64_t>{100, 200, 300}));

    // Cut by one record: the header no longer matches, records from offset 40 in the
    // caller's format.
    ASSERT_EQ(truncate(path("b.bin").c_str(), 40 + 20), 0);
    EXPECT_EQ(read(path("b.bin"), 1).times, (std::vector<int64_t>{100, 200}));
    EXPECT_EQ(read(path("b.bin"), 2).times.size(), 4u);

    // A changed data byte spoils the digest.
    write(path("d.bin"), 1, {100, 200}, {0, 1});
    {
        FILE* f = fopen(path("d.bin").c_str(), "r+b");
        fseek(f, 41, SEEK_SET);
        fputc(0x7F, f);
        fclose(f);
    }
    EXPECT_EQ(read(path("d.bin"), 2).times.size(), 4u);  // 5-byte records: not trusted

    // No header at all: format 3 reads from offset 0.
    write(path("r.raw"), 3, {100, 200}, {0, 1});
    EXPECT_EQ(read(path("r.raw"), 3).times, (std::vector<int64_t>{100, 200}));
}

TEST_F(TimestampFiles, AFileCutInsideItsHeaderHoldsNoStamps) {
    write(path("b.bin"), 1, {100, 200, 300}, {0, 1, 2});
    const std::string whole = slurp(path("b.bin"));
    ASSERT_EQ(whole.size(), 70u);
    for (size_t length = 0; length <= 49; ++length) {
        SCOPED_TRACE(length);
        {
            std::ofstream cut(path("cut.bin"), std::ios::binary | std::ios::trunc);
            cut.write(whole.data(), static_cast<std::streamsize>(length));
        }
        // Up to the first record's end behind the header nothing whole is left.
        for (int format : {1, 2, 3}) {
            SCOPED_TRACE(format);
            const size_t record = format == 2 ? 5 : 10;
            const size_t stamps = length < 40 ? 0 : (length - 40) / record;
            EXPECT_EQ(read(path("cut.bin"), format).times.size(), stamps);
        }
    }
}

TEST_F(TimestampFiles, BadFormatsAndMissingFilesAreRefused) {
    EXPECT_EQ(TDC_readTimestamps(path("none.bin").c_str(), 1), 11);
    EXPECT_EQ(TDC_readTimestamps(nullptr, 1), 11);
    EXPECT_EQ(TDC_readTimestamps(path("none.bin").c_str(), 0), 10);
    EXPECT_EQ(TDC_readTimestamps(path("none.bin").c_str(), 4), 10);
    EXPECT_EQ(TDC_writeTimestamps(path("five.bin").c_str(), 5), 10);
    EXPECT_EQ(TDC_writeTimestamps(path("neg.bin").c_str(), -1), 10);
    EXPECT_NE(access(path("five.bin").c_str(), F_OK), 0);  // nothing was opened
    EXPECT_EQ(TDC_writeTimestamps((path("no/such/dir.bin")).c_str(), 1), 11);
    EXPECT_EQ(TDC_writeTimestamps("", 1), 0);  // only closes
}

TEST_F(TimestampFiles, AFileThatCannotBeWrittenWholeIsReportedByTheCallThatClosesIt) {
    const struct {
        const char* closer;
        int format;
        int (*close)();
    } cases[] = {
        {"TDC_writeTimestamps", 3, [] { return TDC_writeTimestamps(nullptr, 4); }},
        {"TDC_writeTimestamps", 1, [] { return TDC_writeTimestamps(nullptr, 4); }},
        {"TDC_disconnect", 3, [] { return TDC_disconnect(0); }},
        {"TDC_deInit", 1, [] { return TDC_deInit(); }},
    };
    std::vector<int64_t> t(20000);
    std::vector<uint8_t> c(20000, 0);
    for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<int64_t>(i) + 1;
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.closer << ", format " << k.format);
        ASSERT_EQ(TDC_init(-1), 2);
        testkit::TraceCapture trace;
        // A full disc: the open succeeds, every write fails.
        ASSERT_EQ(TDC_writeTimestamps("/dev/full", k.format), 0);
        input(t, c);
        const int rc = k.close();
        EXPECT_EQ(rc, 15);
        EXPECT_STREQ(TDC_perror(rc), "Failed to write specified file");
        EXPECT_TRUE(trace.contains("No space left on device"));
        EXPECT_EQ(TDC_deInit(), 0) << "the loss is reported once";
    }
}

TEST_F(TimestampFiles, FrozenBuffersStillWriteTheFile) {
    ASSERT_EQ(TDC_writeTimestamps(path("f.raw").c_str(), 3), 0);
    ASSERT_EQ(TDC_freezeBuffers(1), 0);
    input({100, 200}, {0, 1});
    ASSERT_EQ(TDC_writeTimestamps(nullptr, 4), 0);
    int valid = -1;
    TDC_getLastTimestamps(0, nullptr, nullptr, &valid);
    EXPECT_EQ(valid, 0);
    EXPECT_EQ(slurp(path("f.raw")).size(), 20u);
}

TEST_F(TimestampFiles, DisconnectCompletesTheHeader) {
    ASSERT_EQ(TDC_writeTimestamps(path("open.bin").c_str(), 1), 0);
    input({100, 200}, {0, 1});
    TDC_deInit();
    ASSERT_EQ(TDC_init(-1), 2);
    ASSERT_EQ(TDC_setTimestampBufferSize(RING), 0);
    EXPECT_EQ(read(path("open.bin"), 2).times, (std::vector<int64_t>{100, 200}));
}

TEST_F(TimestampFiles, AHugeSparseFileKeepsATrustedHeader) {
    // 6 GiB of records, zeros between the first and the last three.
    const int64_t records = (int64_t(6) << 30) / 10;
    const std::string file = path("huge.bin");
    FILE* f = fopen(file.c_str(), "w+b");
    ASSERT_NE(f, nullptr);
    auto record = [&](int64_t index, int64_t time, uint8_t channel) {
        uint8_t r[10] = {};
        for (int i = 0; i < 8; ++i) r[i] = static_cast<uint8_t>(time >> (8 * i));
        r[8] = channel;
        ASSERT_EQ(fseeko(f, 40 + index * 10, SEEK_SET), 0);
        ASSERT_EQ(fwrite(r, 1, 10, f), 10u);
    };
    record(0, 1, 0);
    for (int64_t k = 0; k < 3; ++k) record(records - 3 + k, 7000 + k, static_cast<uint8_t>(k + 1));
    writeFileHeader(f, 0);
    EXPECT_EQ(ftello(f), 40);
    fclose(f);
    ASSERT_EQ(TDC_setTimestampBufferSize(3), 0);
    // Asked for 5-byte records: only a trusted header makes them 10-byte ones.
    ASSERT_EQ(TDC_readTimestamps(file.c_str(), 2), 0);
    std::vector<int64_t> times(3);
    std::vector<uint8_t> channels(3);
    int valid = 0;
    TDC_getLastTimestamps(0, times.data(), channels.data(), &valid);
    EXPECT_EQ(valid, 3);
    EXPECT_EQ(times, (std::vector<int64_t>{7000, 7001, 7002}));
    EXPECT_EQ(channels, (std::vector<uint8_t>{1, 2, 3}));
}

// Every time-stamp format written by the library and read back by it, with times
// and channels at their limits: each case reads back what was written or its
// writer refuses with a clear error, never changing a stamp in silence.
class RoundTrip : public TimestampFiles {
protected:
    static constexpr int64_t MIN64 = std::numeric_limits<int64_t>::min();
    static constexpr int64_t MAX64 = std::numeric_limits<int64_t>::max();
};

TEST_F(RoundTrip, BinaryAndRawFilesKeepEveryTimeAndChannel) {
    const Ring limits = {{MIN64, -1, 0, 1, 999999999999, int64_t(1) << 62, MAX64 - 1, MAX64},
                         {0, 31, 32, 100, 104, 200, 203, 255}};
    for (int format : {1, 3}) {
        SCOPED_TRACE(format);
        const std::string file = dir.path() + "/limits." + std::to_string(format);
        EXPECT_EQ(writeAll(file, format, limits), 0);
        const Ring back = read(file, format);
        EXPECT_EQ(back.times, limits.times);
        EXPECT_EQ(back.channels, limits.channels);
    }
}

TEST_F(RoundTrip, TextFilesHoldEveryTimeAndAreNotReadBack) {
    const Ring limits = {{MIN64, -1, 0, MAX64, 7}, {0, 31, 32, 100, 255}};
    const std::string file = dir.path() + "/limits.txt";
    EXPECT_EQ(writeAll(file, 0, limits), 0);
    EXPECT_EQ(slurp(file),
              "-9223372036854775808, 1\n-1, 32\n0, 33\n9223372036854775807, 100\n7, 255\n");
    EXPECT_EQ(TDC_readTimestamps(file.c_str(), 0), 10) << "the library reads no text files";
}

// The compressed format keeps 37 bits of each time: a reader restores the rest
// from the order of the records. Ring it would restore to another time are not
// written, and closing the file says so.
TEST_F(RoundTrip, CompressedFilesKeepWhatTheirReaderRestoresAndRefuseTheRest) {
    const struct {
        const char* name;
        Ring written;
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
        EXPECT_EQ(writeAll(file, 2, c.written), c.closeRc);
        if (c.closeRc != 0) {
            EXPECT_STREQ(TDC_perror(c.closeRc), "Failed to write specified file");
            EXPECT_TRUE(trace.contains("not written: the compressed format holds only times"));
        }
        const Ring back = read(file, 2);
        EXPECT_EQ(back.times, c.readBack);
    }
}

TEST_F(RoundTrip, ACompressedFileStartsAfreshAfterARefusedOne) {
    const std::string file = dir.path() + "/c.cmp";
    EXPECT_EQ(writeAll(file, 2, {{100, 50}, {0, 0}}), 15);
    EXPECT_EQ(writeAll(file, 2, {{40, 60}, {0, 0}}), 0);
    EXPECT_EQ(read(file, 2).times, (std::vector<int64_t>{40, 60}));
}

}  // namespace
