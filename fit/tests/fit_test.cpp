#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fit/lmfit.h"

namespace {

double decay(double t, const double* p) {
    return p[0] * std::exp(-t / p[1]) + p[2];
}
double notANumber(double, const double*) {
    return std::numeric_limits<double>::quiet_NaN();
}

struct Points {
    std::vector<double> t, y;
};

Points sampled(double (*f)(double, const double*), const double* truth, int n, double dt) {
    Points p;
    for (int i = 0; i < n; ++i) {
        p.t.push_back(i * dt);
        p.y.push_back(f(i * dt, truth));
    }
    return p;
}

// An overdetermined linear system in (x, b) with the exact solution x = 2, b = 1.
void linearPair(const double* par, int, const void*, double* fvec, int*) {
    fvec[0] = 2 * par[0] + par[1] - 5;  // x = 2, b = 1
    fvec[1] = par[0] - par[1] - 1;
    fvec[2] = 3 * par[0] - 6;
}

void breaksAtOnce(const double* par, int mDat, const void*, double* fvec, int* userbreak) {
    for (int i = 0; i < mDat; ++i) fvec[i] = par[0] - i;
    *userbreak = 1;
}

}  // namespace

TEST(CurveFit, RecoversADecayOnTheNanosecondScale) {
    const double truth[3] = {1000.0, 3e-9, 5.0};
    Points pts = sampled(decay, truth, 64, 0.25e-9);
    double p[3] = {700.0, 1e-9, 0.0};
    LmStatus s{};
    lmcurve_fit(3, p, 64, pts.t.data(), pts.y.data(), decay, &lm_control_double, &s);
    EXPECT_LE(s.outcome, 3) << lmOutcomeMessage(s.outcome);
    EXPECT_GT(s.nfev, 0);
    EXPECT_NEAR(1000.0, p[0], 1e-3);
    EXPECT_NEAR(3e-9, p[1], 1e-14);
    EXPECT_NEAR(5.0, p[2], 1e-3);
    EXPECT_LT(s.fnorm, 1e-6);
}

TEST(CurveFit, ExactStartIsASuccessNotATrap) {
    const double truth[3] = {10.0, 2.0, 1.0};
    Points pts = sampled(decay, truth, 20, 0.5);
    double p[3] = {10.0, 2.0, 1.0};
    LmStatus s{};
    lmcurve_fit(3, p, 20, pts.t.data(), pts.y.data(), decay, nullptr, &s);
    EXPECT_LE(s.outcome, 3) << lmOutcomeMessage(s.outcome);
    EXPECT_DOUBLE_EQ(10.0, p[0]);
}

TEST(GeneralFit, SolvesAnOverdeterminedLinearSystem) {
    double p[2] = {0.0, 0.0};
    LmStatus s{};
    lmmin(2, p, 3, nullptr, linearPair, &lm_control_double, &s);
    EXPECT_LE(s.outcome, 3) << lmOutcomeMessage(s.outcome);
    EXPECT_NEAR(2.0, p[0], 1e-9);
    EXPECT_NEAR(1.0, p[1], 1e-9);
}

TEST(GeneralFit, FailuresCarryTheirOutcomeAndText) {
    LmControl impatient = lm_control_double;
    impatient.patience = 1;
    LmControl broken = lm_control_double;
    broken.patience = 0;
    const double truth[3] = {1000.0, 3e-9, 5.0};
    Points pts = sampled(decay, truth, 64, 0.25e-9);

    struct Case {
        const char* name;
        int nPar, mDat;
        LmCurveModel f;
        const LmControl* control;
        int outcome;
    } cases[] = {
        {"fewer data than parameters", 3, 2, decay, nullptr, LM_INVALID_INPUT},
        {"no parameters", 0, 10, decay, nullptr, LM_INVALID_INPUT},
        {"no patience", 3, 64, decay, &broken, LM_INVALID_INPUT},
        {"no model", 3, 64, nullptr, nullptr, LM_INVALID_INPUT},
        {"model gives NaN", 3, 64, notANumber, nullptr, LM_NOT_FINITE},
        {"patience used up", 3, 64, decay, &impatient, LM_TOO_MANY_CALLS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double p[3] = {700.0, 1e-9, 0.0};
        LmStatus s{};
        s.outcome = -1;
        lmcurve_fit(c.nPar, p, c.mDat, pts.t.data(), pts.y.data(), c.f, c.control, &s);
        EXPECT_EQ(c.outcome, s.outcome);
        EXPECT_GT(s.outcome, 3) << "every failure lies above 3";
        EXPECT_STRNE("", lmOutcomeMessage(s.outcome));
    }
}

TEST(GeneralFit, EvaluationCanStopTheFit) {
    double p[1] = {0.0};
    LmStatus s{};
    lmmin(1, p, 4, nullptr, breaksAtOnce, nullptr, &s);
    EXPECT_EQ(LM_USER_BREAK, s.outcome);
    EXPECT_NE(0, s.userbreak);
    EXPECT_EQ(1, s.nfev);
}

TEST(OutcomeMessages, EveryCodeHasItsOwnTextAndStrangersAreNamed) {
    for (int i = 0; i < LM_OUTCOMES; ++i) {
        ASSERT_NE(nullptr, lm_infmsg[i]);
        EXPECT_GT(std::strlen(lm_infmsg[i]), 5u) << i;
        for (int j = 0; j < i; ++j) EXPECT_STRNE(lm_infmsg[j], lm_infmsg[i]);
    }
    EXPECT_STREQ("unknown outcome", lmOutcomeMessage(LM_OUTCOMES));
    EXPECT_STREQ("unknown outcome", lmOutcomeMessage(-1));
}
