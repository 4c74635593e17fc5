// The stamp table the server's module and the display filters are checked
// against, through the library's lifetime, start-stop and HBT histograms.
#include <gtest/gtest.h>

#include <vector>

#include "base/testkit/stamptable.h"
#include "timetag/chronolib.h"

namespace {

using testkit::STAMP_BINS;

TEST(SharedStamps, TheLibraryGivesTheTableBins) {
    for (const testkit::StampRow& row : testkit::stampRows()) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(TDC_init(-1), 2);
        // Start on input 1, stop on input 2 (channels 0 and 1).
        ASSERT_EQ(TDC_enableLft(1), 0);
        ASSERT_EQ(TDC_setLftParams(row.width, STAMP_BINS), 0);
        ASSERT_EQ(TDC_setLftStartInput(1), 0);
        ASSERT_EQ(TDC_addLftHistogram(2, 1), 0);
        ASSERT_EQ(TDC_enableStartStop(1), 0);
        ASSERT_EQ(TDC_setHistogramParams(row.width, STAMP_BINS), 0);
        ASSERT_EQ(TDC_setHbtParams(row.width, STAMP_BINS), 0);
        ASSERT_EQ(TDC_setHbtInput(1, 2), 0);
        ASSERT_EQ(TDC_enableHbt(1), 0);

        std::vector<int64_t> times;
        std::vector<uint8_t> channels;
        for (const testkit::StampEvent& e : testkit::stampEvents(row)) {
            times.push_back(e.time);
            channels.push_back(e.stop ? 1 : 0);
        }
        ASSERT_EQ(
            TDC_inputTimestamps(times.data(), channels.data(), static_cast<int>(times.size())), 0);
        int past = 0;
        const std::vector<int> counts = testkit::stampCounts(row, &past);

        TDC_LftFunction* lft = TDC_createLftFunction();
        ASSERT_NE(lft, nullptr);
        int outOfRange = -1;
        ASSERT_EQ(TDC_getLftHistogram(2, 0, lft, &outOfRange, nullptr, nullptr, nullptr), 0);
        std::vector<double> values(STAMP_BINS, -1);
        int size = 0, width = 0;
        TDC_analyseLftFunction(lft, nullptr, &size, &width, values.data(), STAMP_BINS);
        TDC_releaseLftFunction(lft);
        EXPECT_EQ(STAMP_BINS, size);
        EXPECT_EQ(row.width, width) << "value i at i bin widths";
        EXPECT_EQ(std::vector<double>(counts.begin(), counts.end()), values);
        EXPECT_EQ(past, outOfRange);

        std::vector<int32_t> bins(STAMP_BINS, -1);
        int binned = 0, tooSmall = 0, tooLarge = 0;
        ASSERT_EQ(TDC_getHistogram(1, 2, 0, bins.data(), &binned, &tooSmall, &tooLarge, nullptr,
                                   nullptr, nullptr),
                  0);
        EXPECT_EQ(counts, bins);
        EXPECT_EQ(past, tooLarge);
        EXPECT_EQ(0, tooSmall);

        {
            TDC_HbtFunction* hbt = TDC_createHbtFunction();
            ASSERT_NE(hbt, nullptr);
            std::vector<double> later(STAMP_BINS, -1), first(STAMP_BINS, -1);
            ASSERT_EQ(TDC_getHbtCorrelations(0, hbt), 0);
            TDC_analyseHbtFunction(hbt, nullptr, nullptr, nullptr, nullptr, later.data(),
                                   STAMP_BINS);
            ASSERT_EQ(TDC_getHbtCorrelations(1, hbt), 0);
            TDC_analyseHbtFunction(hbt, nullptr, nullptr, nullptr, nullptr, first.data(),
                                   STAMP_BINS);
            TDC_releaseHbtFunction(hbt);
            // Pairs of equal times count in the first input's bin 0.
            later[0] = first[0];
            EXPECT_EQ(std::vector<double>(counts.begin(), counts.end()), later);
        }
        TDC_deInit();
    }
}

}  // namespace
