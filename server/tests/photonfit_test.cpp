/*
 * Checks the photon correlation and decay models against exact values, limits and one another, and
 * then the selection and the tables that give a fit its model. A model takes a time and an array
 * of parameters, but jitter and time offset are shared state, set through fexa_setParameter with
 * index 0 for the jitter and 1 for the offset. The WithOffset forms overwrite the shared offset
 * from their array. The fixture resets both values around its tests, since a leftover offset would
 * shift the curves of the next one.
 */
#include "server/modules/photonfit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Every test starts and ends without jitter and offset, as the process does.
class PhotonModels : public ::testing::Test {
protected:
    void SetUp() override { fexa_setParameters(0, 0); }
    void TearDown() override { fexa_setParameters(0, 0); }
};

}  // namespace

TEST_F(PhotonModels, ErfApproximationStaysWithinItsBound) {
    for (double z = -4; z <= 4; z += 0.01) {
        // ASSERT ends the test at the first point outside the bound instead of reporting hundreds
        // of neighbours.
        ASSERT_NEAR(std::erf(z), fexa_erf(z), 1.5e-7) << z;
    }
    // The bound alone would let a tiny non-zero value pass at 0, so the zero and the odd symmetry
    // are checked separately.
    EXPECT_EQ(0.0, fexa_erf(0.0));
    EXPECT_DOUBLE_EQ(-fexa_erf(0.7), fexa_erf(-0.7));
}

TEST_F(PhotonModels, AntibunchingVanishesAtTheOffsetAndTendsToOne) {
    const double p[] = {2e-9};
    fexa_setParameter(1, 5e-9);
    // The curve depends on the distance from the offset. It is 0 at 5 ns, has practically reached
    // 1 at 50 lifetimes to either side, and 2 ns away, one lifetime, it is 1 - 1/e, about 0.632.
    EXPECT_DOUBLE_EQ(0.0, fexa_antibunched(5e-9, p));
    EXPECT_NEAR(1.0, fexa_antibunched(5e-9 + 100e-9, p), 1e-12);
    EXPECT_NEAR(1.0, fexa_antibunched(5e-9 - 100e-9, p), 1e-12);
    EXPECT_NEAR(1 - std::exp(-1.0), fexa_antibunched(7e-9, p), 1e-12);
}

TEST_F(PhotonModels, ValuesAtTheOffsetAndDegenerateDecays) {
    const double three[] = {0.8, 0.5, 1.4e-8, 1.2e-9};
    const double thermal[] = {1.0, 2.5e-9, 0.25};
    // With a decay time of 0 the quotient t/tau has no value, and at t = 0 it would be 0/0. The
    // models answer 0 in both cases; a NaN would fail the comparison.
    const double noTime[] = {100, 0};
    const double dblNoTimes[] = {100, 0.3, 0, 0};
    const double stretchedNoTime[] = {100, 0, 1.0};
    const double exp1[] = {100, 1e-7};
    const double stretched[] = {100, 1e-7, 1.0};
    struct Case {
        const char* name;
        // The values are computed while the array is built, thus with the jitter and offset of 0
        // from SetUp.
        double value, expected;
    } cases[] = {
        {"coherent", fexa_coherent(3e-9, nullptr), 1.0},
        {"three-level at t0", fexa_threeLevel(0, three), 1 - 0.8},
        {"thermal at t0", fexa_thermal(0, thermal), 1.25},
        {"exponential without time", fexa_exp(1e-9, noTime), 0.0},
        {"exponential without time at 0", fexa_exp(0, noTime), 0.0},
        {"double exponential without times", fexa_dblExp(1e-9, dblNoTimes), 0.0},
        {"stretched without time", fexa_kohlrausch(1e-9, stretchedNoTime), 0.0},
        {"stretched with exponent 1 is the exponential", fexa_kohlrausch(2e-7, stretched),
         fexa_exp(2e-7, exp1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.expected, c.value, 1e-12);
    }
}

TEST_F(PhotonModels, OffsetFormsTakeTheirOffsetFromTheLastParameter) {
    const double anti[] = {2e-9, 3e-9};
    EXPECT_DOUBLE_EQ(0.0, fexa_antibunchedWithOffset(3e-9, anti));
    // The offset stays behind after the call, so a plain model evaluated next would be shifted by
    // 3 ns as well.
    EXPECT_DOUBLE_EQ(3e-9, photonfit::_offset);
    const double three[] = {0.8, 0.5, 1.4e-8, 1.2e-9, -2e-9};
    EXPECT_NEAR(0.2, fexa_threeLevelWithOffset(-2e-9, three), 1e-12);
    const double thermal[] = {1.0, 2.5e-9, 0.0, 1e-9};
    EXPECT_DOUBLE_EQ(1.0, fexa_thermalWithOffset(1e-9, thermal));
}

TEST_F(PhotonModels, JitterFormsFoldTheExponentialWithTheJitter) {
    const double anti[] = {2e-9};
    const double three[] = {0.8, 0.5, 1.4e-8, 1.2e-9};
    const double thermal[] = {1.0, 2.5e-9, 0.25};
    // Without jitter the folded forms are the plain ones, at t0 too.
    for (double t : {0.0, 1e-9, -3e-9, 40e-9}) {
        SCOPED_TRACE(t);
        EXPECT_NEAR(fexa_antibunched(t, anti), fexa_antibunchedWithJitter(t, anti), 1e-12);
        EXPECT_NEAR(fexa_threeLevel(t, three), fexa_threeLevelWithJitter(t, three), 1e-12);
        EXPECT_NEAR(fexa_thermal(t, thermal), fexa_thermalWithJitter(t, thermal), 1e-12);
    }
    // With jitter the dip fills in, and far out nothing overflows.
    fexa_setParameter(0, 0.5e-9);
    // The jitter is a quarter of the 2 ns lifetime: enough to lift the minimum from 0 to above
    // 0.1, not enough to reach 0.5.
    const double dip = fexa_antibunchedWithJitter(0, anti);
    EXPECT_GT(dip, 0.1);
    EXPECT_LT(dip, 0.5);
    // 1e-3 s is 500000 lifetimes. A growing exponential leaves the range of a double after about
    // 709, so a fold that multiplied it out plainly would give infinity or NaN here.
    for (double t : {1e-6, -1e-6, 1e-3}) {
        SCOPED_TRACE(t);
        EXPECT_NEAR(1.0, fexa_antibunchedWithJitter(t, anti), 1e-9);
        EXPECT_TRUE(std::isfinite(fexa_threeLevelWithJitter(t, three)));
    }
    // Folding with a narrow jitter changes the curve far from zero only a little.
    fexa_setParameter(0, 1e-12);
    EXPECT_NEAR(fexa_antibunched(5e-9, anti), fexa_antibunchedWithJitter(5e-9, anti), 1e-6);
    fexa_setParameter(7, 1.0);  // no such parameter
    // An unknown index is ignored and the jitter set before is still in force.
    EXPECT_DOUBLE_EQ(1e-12, photonfit::_sigma);
}

TEST(PhotonModelSelection, JitterAndOffsetModesMoveTheModel) {
    struct Case {
        // For models 2 to 4 jitter adds 3 to the row and offset mode 2 adds 6, so model 2 with
        // both gives 2 + 3 + 6 = 11, while offset mode 1 adds nothing. Models 0, 1 and 13 keep
        // their number, and -4 ends at row 0.
        int model, jitter, offset, row;
    } cases[] = {
        {2, 1, 2, 11}, {1, 1, 2, 1}, {0, 1, 2, 0},   {4, 1, 0, 7},
        {3, 0, 2, 9},  {3, 0, 1, 3}, {13, 1, 2, 13}, {-4, 1, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model * 100 + c.jitter * 10 + c.offset);
        EXPECT_EQ(c.row, photonfit::selectFitModel(c.model, c.jitter, c.offset));
    }
}

TEST(PhotonModelTables, RowsBindTheirParameterLists) {
    using photonfit::_fitModes;
    using photonfit::_lftModes;
    EXPECT_EQ(nullptr, _fitModes[0].function);
    EXPECT_EQ(0, _fitModes[1].parCount);
    struct Case {
        // The jitter rows 5, 6 and 7 have one parameter more than the rows 2, 3 and 4 they derive
        // from, and it comes last, at address 954.
        int row, count, firstAddress, lastAddress;
    } cases[] = {
        {2, 3, 944, 945}, {3, 1, 947, 947}, {4, 4, 948, 950},  {5, 4, 944, 954},
        {6, 2, 947, 954}, {7, 5, 948, 954}, {11, 4, 944, 954}, {13, 5, 948, 954},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // ASSERT, because the count is used as an index below and a count of 0 would read before
        // the list.
        ASSERT_EQ(c.count, _fitModes[c.row].parCount);
        EXPECT_EQ(c.firstAddress, _fitModes[c.row].pars[0].address);
        EXPECT_EQ(c.lastAddress, _fitModes[c.row].pars[c.count - 1].address);
    }
    EXPECT_EQ(fexa_exp, _lftModes[1].function);
    EXPECT_EQ(4, _lftModes[2].parCount);
    EXPECT_EQ(1000, _lftModes[3].pars[2].address);
    EXPECT_DOUBLE_EQ(1e12, _lftModes[1].pars[1].scale);
}
