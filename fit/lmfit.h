#pragma once
// Levenberg-Marquardt least-squares fits for the whole suite: a general form
// (lmmin, the caller computes the residual vector) and a curve form
// (lmcurve_fit, residuals y - f(t, p) of a model function). Both run MINPACK's
// forward-difference solver underneath. Stateless: any thread may fit, as long
// as its model function is safe to call from that thread.
//
// The outcome codes 0 to 3 mean a usable result; anything above 3 is a failure
// whose reason lm_infmsg names.

extern "C" {

// Settings of one fit.
struct LmControl {
    double ftol;       // relative error wanted in the sum of squares
    double xtol;       // relative error wanted in the parameters
    double gtol;       // orthogonality wanted between residuals and Jacobian columns
    double epsilon;    // relative error of the function values (sets the difference step)
    double stepbound;  // initial step bound, relative to the scaled parameters
    int patience;      // at most patience * (parameters + 1) evaluations
    int scale_diag;    // non-zero: scale the parameters by the Jacobian's column norms
};

// What one fit did.
struct LmStatus {
    double fnorm;   // Euclidean norm of the final residual vector
    int nfev;       // number of evaluations of the residuals
    int outcome;    // LmOutcome
    int userbreak;  // non-zero when the evaluation asked to stop
};

enum LmOutcome {
    LM_FOUND_ZERO = 0,      // residuals vanish
    LM_CONVERGED_F = 1,     // sum of squares settled within ftol
    LM_CONVERGED_X = 2,     // parameters settled within xtol
    LM_CONVERGED_FX = 3,    // both
    LM_DEGENERATE = 4,      // residuals orthogonal to the Jacobian: trapped
    LM_TOO_MANY_CALLS = 5,  // patience used up
    LM_FTOL_TOO_SMALL = 6,
    LM_XTOL_TOO_SMALL = 7,
    LM_GTOL_TOO_SMALL = 8,
    LM_INVALID_INPUT = 9,  // no parameters, fewer data than parameters, bad settings
    LM_NOT_FINITE = 10,    // a residual was infinite or not a number
    LM_USER_BREAK = 11,    // the evaluation set its break flag
    LM_OUTCOMES = 12,
};

// Defaults for double precision: tolerances and difference step 30 times the
// machine epsilon, step bound 100, patience 100, diagonal scaling on.
extern const LmControl lm_control_double;
// One text per outcome code, LM_OUTCOMES entries.
extern const char* const lm_infmsg[];
// The text of an outcome; a fixed text for codes outside the table.
const char* lmOutcomeMessage(int outcome);

// Residual function of the general form: fills fvec[0..mDat-1] for the
// parameters par; setting *userbreak non-zero ends the fit.
typedef void (*LmEvaluate)(const double* par, int mDat, const void* data, double* fvec,
                           int* userbreak);
// Model of the curve form: value at t for the parameters p.
typedef double (*LmCurveModel)(double t, const double* p);

// Fits nPar parameters (start values in par, results written back) to mDat
// residuals. control may be null for lm_control_double.
void lmmin(int nPar, double* par, int mDat, const void* data, LmEvaluate evaluate,
           const LmControl* control, LmStatus* status);
// Fits model f to the points (t[i], y[i]).
void lmcurve_fit(int nPar, double* par, int mDat, const double* t, const double* y, LmCurveModel f,
                 const LmControl* control, LmStatus* status);

}  // extern "C"
