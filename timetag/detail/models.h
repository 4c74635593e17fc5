#pragma once
// The model functions of the correlation (HBT) and lifetime analyses in the
// curve-model form of the fit adapter, their tables with start values, and the
// fit procedure both analyses share. Times are in seconds. The jitter the jitter
// models use belongs to the calling thread, so two threads that evaluate or fit
// at once never see each other's jitter.

constexpr int MODEL_HBT_COUNT = 14;  // rows 1 to 13; row 0 is empty
constexpr int MODEL_LFT_COUNT = 4;   // rows 1 to 3
constexpr int MODEL_MAX_PARS = 5;

using ModelFunction = double (*)(double t, const double* p);

struct ModelRow {
    ModelFunction function;  // null in row 0
    int parCount;
    const double* start;  // five start values; null in the lifetime table
};

extern const ModelRow modelHbtTable[MODEL_HBT_COUNT];
extern const ModelRow modelLftTable[MODEL_LFT_COUNT];

// The calling thread's detector jitter in seconds.
void modelSetParameters(double sigma);
void modelGetParameters(double* sigma);

double modelCoherent(double t, const double* p);
double modelThermal(double t, const double* p);
double modelAntibunched(double t, const double* p);
double modelThreeLevel(double t, const double* p);
double modelThermalWithJitter(double t, const double* p);
double modelAntibunchedWithJitter(double t, const double* p);
double modelThreeLevelWithJitter(double t, const double* p);
double modelThermalWithOffs(double t, const double* p);
double modelAntibunchedWithOffs(double t, const double* p);
double modelThreeLevelWithOffs(double t, const double* p);
double modelThermalWithJitterOffs(double t, const double* p);
double modelAntibunchedWithJitterOffs(double t, const double* p);
double modelThreeLevelWithJitterOffs(double t, const double* p);
double modelExp(double t, const double* p);
double modelDblExp(double t, const double* p);
double modelKohlrausch(double t, const double* p);

// Fits row's parameters in par (start values in, results out) to the n points
// (t[i], y[i]) and returns the function evaluations, or -1 after the line
// "Fit failure: <reason>" on standard output. A row without parameters is not
// fitted (0).
int modelFit(const ModelRow& row, double* par, int n, const double* t, const double* y);
