/*
 * Checks the caller's input, runs MINPACK's lmdif and turns its info code into an outcome.
 * lmcurve_fit is a thin layer that packs points and model into a Curve and passes it to lmmin with
 * curveResiduals as the evaluation. lmdif itself calls only the residuals adapter, whose Context
 * carries the real evaluation in and the reason for an early stop back out. The start values in
 * par are overwritten in place.
 */
#include "fit/lmfit.h"

#include <cminpack.h>

#include <cfloat>
#include <cmath>
#include <vector>

namespace {

constexpr double MACHINE_EPSILON = DBL_EPSILON;

struct Context {
    LmEvaluate evaluate;
    const void* data;
    int userbreak = 0;
    bool notFinite = false;
};

int residuals(void* p, int m, int n, const double* x, double* fvec, int /*iflag*/) {
    Context* ctx = static_cast<Context*>(p);
    (void)n;
    ctx->evaluate(x, m, ctx->data, fvec, &ctx->userbreak);
    // A negative return makes lmdif give up with a negative info; ctx keeps the cause.
    if (ctx->userbreak) return -1;
    // A NaN residual leaves MINPACK's step control without a usable norm; stop
    // rather than report a "converged" result built on it.
    for (int i = 0; i < m; ++i) {
        if (!std::isfinite(fvec[i])) {
            ctx->notFinite = true;
            return -1;
        }
    }
    return 0;
}

struct Curve {
    const double* t;
    const double* y;
    LmCurveModel f;
};

void curveResiduals(const double* par, int mDat, const void* data, double* fvec,
                    int* /*userbreak*/) {
    const Curve* c = static_cast<const Curve*>(data);
    for (int i = 0; i < mDat; ++i) fvec[i] = c->y[i] - c->f(c->t[i], par);
}

// Each test must hold, so a NaN setting fails its comparison and is rejected too.
bool validControl(const LmControl& c) {
    return c.ftol >= 0 && c.xtol >= 0 && c.gtol >= 0 && c.stepbound > 0 && c.patience > 0 &&
           c.epsilon >= 0;
}

}  // namespace

extern "C" {

// Filled by position, so the order must follow LmControl. MINPACK steps by the square root of
// epsilon: 6.7e-15 gives about 8.2e-8, so a parameter of 2.0 moves by 1.6e-7.
const LmControl lm_control_double = {
    30 * MACHINE_EPSILON,
    30 * MACHINE_EPSILON,
    30 * MACHINE_EPSILON,
    30 * MACHINE_EPSILON,
    100.0,
    100,
    1,
};

// Indexed by outcome code, so the order must follow LmOutcome.
const char* const lm_infmsg[LM_OUTCOMES] = {
    "residuals are zero",
    "sum of squares converged",
    "parameters converged",
    "sum of squares and parameters converged",
    "trapped: residuals orthogonal to the Jacobian",
    "too many evaluations",
    "ftol is too small to improve the sum of squares",
    "xtol is too small to improve the parameters",
    "gtol is too small to improve orthogonality",
    "invalid input: fewer data than parameters, no parameters or bad settings",
    "model value is not a finite number",
    "stopped by the evaluation",
};

const char* lmOutcomeMessage(int outcome) {
    if (outcome < 0 || outcome >= LM_OUTCOMES) return "unknown outcome";
    return lm_infmsg[outcome];
}

void lmmin(int nPar, double* par, int mDat, const void* data, LmEvaluate evaluate,
           const LmControl* control, LmStatus* status) {
    const LmControl& c = control ? *control : lm_control_double;
    // fnorm stays 0 on invalid input, a break or a non-finite residual, so callers must read
    // outcome before trusting it.
    LmStatus s{0.0, 0, LM_INVALID_INPUT, 0};
    if (nPar <= 0 || mDat < nPar || !par || !evaluate || !validControl(c)) {
        if (status) *status = s;
        return;
    }

    Context ctx{evaluate, data};
    const size_t n = static_cast<size_t>(nPar), m = static_cast<size_t>(mDat);
    std::vector<double> fvec(m), fjac(m * n), diag(n, 1.0), qtf(n), wa1(n), wa2(n), wa3(n), wa4(m);
    std::vector<int> ipvt(n);
    int nfev = 0;
    // Mode 1 lets lmdif scale by column norms; mode 2 takes the ones in diag, which means no
    // scaling. With patience 100 and 3 parameters the limit is 400 evaluations.
    const int info = lmdif(residuals, &ctx, mDat, nPar, par, fvec.data(), c.ftol, c.xtol, c.gtol,
                           c.patience * (nPar + 1), c.epsilon, diag.data(), c.scale_diag ? 1 : 2,
                           c.stepbound, 0, &nfev, fjac.data(), mDat, ipvt.data(), qtf.data(),
                           wa1.data(), wa2.data(), wa3.data(), wa4.data());

    s.nfev = nfev;
    s.userbreak = ctx.userbreak;
    // Must come before the info test: a non-finite residual also yields a negative info and would
    // pass for a user break.
    if (ctx.notFinite) {
        s.outcome = LM_NOT_FINITE;
    } else if (ctx.userbreak || info < 0) {
        s.outcome = LM_USER_BREAK;
    } else if (info == 0) {
        s.outcome = LM_INVALID_INPUT;
    } else {
        // Here info is 1 to 8, the same numbers as in LmOutcome.
        s.fnorm = enorm(mDat, fvec.data());
        // With vanishing residuals MINPACK's gradient test fires and calls an
        // exact fit "orthogonal"; it is the best result there is.
        s.outcome = (s.fnorm == 0.0 && info <= 4) ? LM_FOUND_ZERO : info;
    }
    if (status) *status = s;
}

void lmcurve_fit(int nPar, double* par, int mDat, const double* t, const double* y, LmCurveModel f,
                 const LmControl* control, LmStatus* status) {
    // lmmin sees only the address of curve, so it could not notice these nulls.
    if (!t || !y || !f) {
        if (status) *status = LmStatus{0.0, 0, LM_INVALID_INPUT, 0};
        return;
    }
    Curve curve{t, y, f};
    lmmin(nPar, par, mDat, &curve, curveResiduals, control, status);
}

}  // extern "C"
