// The analyses' model functions and their tables.
#include "timetag/detail/models.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace {

// The jitter is state that outlives a test, so it is set to 0 both before and after; a value left
// behind would change what the jitter models return in the next test.
class Models : public ::testing::Test {
protected:
    void SetUp() override { modelSetParameters(0.0); }
    void TearDown() override { modelSetParameters(0.0); }
};

// The last value in each array is the offset, which matters only to the models with an offset; the
// plain ones use the entries before it.
const double ANTI[] = {2e-9, 3e-9};
const double THREE[] = {0.8, 0.5, 1.4e-8, 1.2e-9, -2e-9};
const double THERMAL[] = {1.0, 2.5e-9, 0.25, 1e-9};

TEST_F(Models, ValuesAtZeroAndFarAway) {
    const double exp0[] = {100, 0};
    // The share of 0.3 has a time constant of 0 and drops out instead of causing a division by
    // zero. The other 0.7 gives 70 / e, about 25.75, at 1 ns.
    const double dbl[] = {100, 0.3, 0, 1e-9};
    // The offset is added to the time: 3e-9 moves the dip to -3e-9, and -2e-9 moves it to 2e-9.
    const struct {
        const char* name;
        double value, expected;
    } cases[] = {
        {"coherent", modelCoherent(5e-9, nullptr), 1.0},
        {"antibunched at 0", modelAntibunched(0, ANTI), 0.0},
        {"antibunched far right", modelAntibunched(1e-6, ANTI), 1.0},
        {"antibunched far left", modelAntibunched(-1e-6, ANTI), 1.0},
        {"three-level with its start values at 0", modelThreeLevel(0, modelHbtTable[4].start), 0.2},
        {"thermal at 0", modelThermal(0, THERMAL), 1.25},
        {"antibunched with offset at minus the offset", modelAntibunchedWithOffs(-3e-9, ANTI), 0},
        {"three-level with offset", modelThreeLevelWithOffs(2e-9, THREE), 0.2},
        {"thermal with offset", modelThermalWithOffs(-1e-9, THERMAL), 1.25},
        {"exponential without time", modelExp(1e-9, exp0), 0.0},
        {"exponential without time at 0", modelExp(0, exp0), 0.0},
        {"double exponential drops the timeless part", modelDblExp(1e-9, dbl),
         100 * 0.7 * std::exp(-1.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.value, c.expected, 1e-12);
    }
}

TEST_F(Models, WithoutJitterTheJitterModelsAreThePlainOnesAtZeroToo) {
    // 1e-3 is 500000 times the time constant of 2e-9, far beyond the point where a growing
    // exponential overflows.
    for (double t : {0.0, 1e-9, -3e-9, 40e-9, 1e-3}) {
        SCOPED_TRACE(t);
        EXPECT_NEAR(modelAntibunchedWithJitter(t, ANTI), modelAntibunched(t, ANTI), 1e-12);
        EXPECT_NEAR(modelThreeLevelWithJitter(t, THREE), modelThreeLevel(t, THREE), 1e-12);
        EXPECT_NEAR(modelThermalWithJitter(t, THERMAL), modelThermal(t, THERMAL), 1e-12);
        EXPECT_NEAR(modelAntibunchedWithJitterOffs(t, ANTI), modelAntibunchedWithOffs(t, ANTI),
                    1e-12);
    }
}

TEST_F(Models, JitterSmoothsTheDipAndStaysFinite) {
    modelSetParameters(1e-9);
    const double v0 = modelAntibunchedWithJitter(0, ANTI);
    EXPECT_GT(v0, 0.05);  // the dip is filled in
    EXPECT_LT(v0, modelAntibunchedWithJitter(2e-9, ANTI));
    EXPECT_NEAR(modelAntibunchedWithJitter(1e-6, ANTI), 1.0, 1e-9);
    // A time constant far below the jitter and a large x/t: no overflow, no NaN.
    const double tiny[] = {1e-12};
    for (double t : {0.0, 1e-12, 1e-9, 1e-6, 1.0}) {
        SCOPED_TRACE(t);
        const double v = modelAntibunchedWithJitter(t, tiny);
        EXPECT_TRUE(std::isfinite(v));
        EXPECT_GE(v, -1e-6);
        EXPECT_LE(v, 1.0 + 1e-6);
    }
}

TEST_F(Models, TheJitterBelongsToTheCallingThread) {
    modelSetParameters(1e-9);
    double other = -1;
    // The new thread reads 0 although this one has just set 1e-9, so a worker thread that
    // evaluates jitter models has to set the value itself.
    std::thread t([&] { modelGetParameters(&other); });
    t.join();
    EXPECT_EQ(other, 0.0);
    double mine = 0;
    modelGetParameters(&mine);
    EXPECT_EQ(mine, 1e-9);
    modelGetParameters(nullptr);  // allowed
}

TEST(ModelTables, RowsCarryTheirParameterCountsAndStartValues) {
    const int hbtCounts[MODEL_HBT_COUNT] = {0, 0, 3, 1, 4, 3, 1, 4, 4, 2, 5, 4, 2, 5};
    EXPECT_EQ(modelHbtTable[0].function, nullptr);
    // Row 0 has no function, so the loops start at row 1. Start values beyond a row's parameter
    // count must be 0.
    for (int m = 1; m < MODEL_HBT_COUNT; ++m) {
        SCOPED_TRACE(m);
        EXPECT_NE(modelHbtTable[m].function, nullptr);
        EXPECT_EQ(modelHbtTable[m].parCount, hbtCounts[m]);
        for (int j = modelHbtTable[m].parCount; j < MODEL_MAX_PARS; ++j)
            EXPECT_EQ(modelHbtTable[m].start[j], 0.0);
    }
    const int lftCounts[MODEL_LFT_COUNT] = {0, 2, 4, 3};
    for (int m = 1; m < MODEL_LFT_COUNT; ++m) EXPECT_EQ(modelLftTable[m].parCount, lftCounts[m]);
}

TEST(ModelFit, ACoherentModelIsNotFitted) {
    double p[5] = {};
    const double t[2] = {0, 1}, y[2] = {1, 1};
    // Row 1 has no parameters, so there is nothing to vary and the fit returns 0.
    EXPECT_EQ(modelFit(modelHbtTable[1], p, 2, t, y), 0);
}

}  // namespace
