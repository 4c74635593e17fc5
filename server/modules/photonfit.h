#pragma once
// Photon-statistics models of the time-tag module: correlation models (coherent,
// thermal, antibunched and three-level light, each also with timing jitter and a
// fitted time offset) and lifetime decays (single, double, stretched
// exponential), all in the curve-model form of the fit adapter, and the tables
// that bind each model to its parameter addresses, client scales and defaults.
//
// The models read the process-wide time offset and jitter without a lock; only
// the thread that fits (the module's tick, under the module mutex) writes them.

#include <cstdint>

extern "C" {

// Abramowitz-Stegun 7.1.26: absolute error below 1.5e-7.
double fexa_erf(double z);

void fexa_setParameters(double sigma, double offset);
// which 0: sigma, 1: offset; any other value changes nothing.
void fexa_setParameter(int which, double value);

// t in seconds, p the model parameters.
double fexa_coherent(double t, const double* p);
double fexa_thermal(double t, const double* p);
double fexa_antibunched(double t, const double* p);
double fexa_threeLevel(double t, const double* p);
double fexa_thermalWithJitter(double t, const double* p);
double fexa_antibunchedWithJitter(double t, const double* p);
double fexa_threeLevelWithJitter(double t, const double* p);
double fexa_thermalWithOffset(double t, const double* p);
double fexa_antibunchedWithOffset(double t, const double* p);
double fexa_threeLevelWithOffset(double t, const double* p);
double fexa_thermalJitterOffset(double t, const double* p);
double fexa_antibunchedJitterOffset(double t, const double* p);
double fexa_threeLevelJitterOffset(double t, const double* p);
double fexa_exp(double t, const double* p);
double fexa_dblExp(double t, const double* p);
double fexa_kohlrausch(double t, const double* p);

}  // extern "C"

namespace photonfit {

// The time offset t0 and the timing jitter sigma, in seconds; 0 at start.
extern double _offset;
extern double _sigma;

// One model parameter: client value = physical value * scale.
struct ParDesc {
    int32_t address;
    double scale;
    double dflt;  // physical
};

struct ParList {
    int count;
    ParDesc entries[5];
};

typedef double (*ModelFn)(double t, const double* p);

struct ModelRow {
    ModelFn function;  // null: no model
    int parCount;
    const ParDesc* pars;
};

constexpr int FIT_MODELS = 14;
constexpr int LFT_MODELS = 4;
constexpr int MAX_PARS = 5;

// Thermal, antibunched and three-level descriptor lists.
extern const ParList _fitPars[3];
// Index 0 empty, then one list per lifetime model.
extern const ParList _lftPars[LFT_MODELS];
extern const ModelRow _fitModes[FIT_MODELS];
extern const ModelRow _lftModes[LFT_MODELS];

// How far the jitter mode (1: with jitter) and the offset mode (2: fitted offset)
// move a correlation model: 0 for models 0 and 1.
int modelIncrement(int fitModel, int jitterMode, int offsetMode);
// The correlation model row for a requested model: the request plus its
// increment, within 0..13.
int selectFitModel(int fitModel, int jitterMode, int offsetMode);

}  // namespace photonfit
