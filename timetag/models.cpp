// The analyses' model functions over the shared photon-model numerics: the
// library's parameter order, its offset (the delay plus the last parameter) and
// a jitter of the calling thread.
#include "timetag/detail/models.h"

#include <cstdio>

#include "fit/lmfit.h"
#include "fit/photonmodels.h"

namespace {

// Each thread has its own value, 0.0 until set there, so modelSetParameters has to run on the
// thread that later evaluates the jitter models; a value set on another thread has no effect here.
thread_local double _sigma = 0.0;

// One start row serves a model with and without its offset. The offset is the slot just after the
// plain parameters and starts at 0.0: the thermal row's first three values feed the plain fit, and
// p[3] = 0.0 joins them for the offset fit.
const double THERMAL_START[MODEL_MAX_PARS] = {1.0, 2.5e-9, 0.0, 0.0, 0.0};
const double ANTIBUNCHED_START[MODEL_MAX_PARS] = {1e-9, 0.0, 0.0, 0.0, 0.0};
const double THREE_LEVEL_START[MODEL_MAX_PARS] = {0.8, 0.5, 1.4e-8, 1.2e-9, 0.0};
const double COHERENT_START[MODEL_MAX_PARS] = {0.0, 0.0, 0.0, 0.0, 0.0};

}  // namespace

void modelSetParameters(double sigma) {
    _sigma = sigma;
}

void modelGetParameters(double* sigma) {
    if (sigma) *sigma = _sigma;
}

// Constant, with no parameters to read, so p may be null here.
double modelCoherent(double, const double*) {
    return 1.0;
}

double modelThermal(double t, const double* p) {
    return photonmodels::thermal(t, p);
}

double modelAntibunched(double t, const double* p) {
    return photonmodels::antibunched(t, p);
}

double modelThreeLevel(double t, const double* p) {
    return photonmodels::threeLevel(t, p);
}

double modelThermalWithJitter(double t, const double* p) {
    return photonmodels::thermalJitter(t, p, _sigma);
}

double modelAntibunchedWithJitter(double t, const double* p) {
    return photonmodels::antibunchedJitter(t, p, _sigma);
}

double modelThreeLevelWithJitter(double t, const double* p) {
    return photonmodels::threeLevelJitter(t, p, _sigma);
}

// The offset is added to the delay before the model sees it: t = 5e-9 with p[3] = -1e-9 is
// evaluated at 4e-9. The whole of p is still passed on, with the offset in its last slot.
double modelThermalWithOffs(double t, const double* p) {
    return photonmodels::thermal(t + p[3], p);
}

double modelAntibunchedWithOffs(double t, const double* p) {
    return photonmodels::antibunched(t + p[1], p);
}

double modelThreeLevelWithOffs(double t, const double* p) {
    return photonmodels::threeLevel(t + p[4], p);
}

double modelThermalWithJitterOffs(double t, const double* p) {
    return photonmodels::thermalJitter(t + p[3], p, _sigma);
}

double modelAntibunchedWithJitterOffs(double t, const double* p) {
    return photonmodels::antibunchedJitter(t + p[1], p, _sigma);
}

double modelThreeLevelWithJitterOffs(double t, const double* p) {
    return photonmodels::threeLevelJitter(t + p[4], p, _sigma);
}

double modelExp(double t, const double* p) {
    return photonmodels::singleExp(t, p);
}

double modelDblExp(double t, const double* p) {
    return photonmodels::doubleExp(t, p);
}

double modelKohlrausch(double t, const double* p) {
    return photonmodels::kohlrausch(t, p);
}

// Rows are found by position, so their order is part of the interface. A row with an offset sits
// six after the same model without it and has one parameter more: thermal is row 2 with 3, its
// offset form row 8 with 4.
const ModelRow modelHbtTable[MODEL_HBT_COUNT] = {
    {nullptr, 0, nullptr},
    {modelCoherent, 0, COHERENT_START},
    {modelThermal, 3, THERMAL_START},
    {modelAntibunched, 1, ANTIBUNCHED_START},
    {modelThreeLevel, 4, THREE_LEVEL_START},
    {modelThermalWithJitter, 3, THERMAL_START},
    {modelAntibunchedWithJitter, 1, ANTIBUNCHED_START},
    {modelThreeLevelWithJitter, 4, THREE_LEVEL_START},
    {modelThermalWithOffs, 4, THERMAL_START},
    {modelAntibunchedWithOffs, 2, ANTIBUNCHED_START},
    {modelThreeLevelWithOffs, 5, THREE_LEVEL_START},
    {modelThermalWithJitterOffs, 4, THERMAL_START},
    {modelAntibunchedWithJitterOffs, 2, ANTIBUNCHED_START},
    {modelThreeLevelWithJitterOffs, 5, THREE_LEVEL_START},
};

// These rows carry no start values, so the starting parameters have to come from elsewhere.
const ModelRow modelLftTable[MODEL_LFT_COUNT] = {
    {nullptr, 0, nullptr},
    {modelExp, 2, nullptr},
    {modelDblExp, 4, nullptr},
    {modelKohlrausch, 3, nullptr},
};

// par holds the start values on entry and is overwritten by the fit. Returns the number of
// function evaluations, 0 when there is nothing to fit, or -1 on failure.
int modelFit(const ModelRow& row, double* par, int n, const double* t, const double* y) {
    // This also keeps the null function of row 0 away from the fitter.
    if (row.parCount == 0) return 0;
    LmStatus status{};
    lmcurve_fit(row.parCount, par, n, t, y, row.function, &lm_control_double, &status);
    // Outcomes 0 to 3 count as converged; any other is reported as a failure.
    if (status.outcome >= 0 && status.outcome <= 3) return status.nfev;
    printf("Fit failure: %s\n", lmOutcomeMessage(status.outcome));
    fflush(stdout);
    return -1;
}
