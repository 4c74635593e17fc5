/*
 * Fits photon-statistics models to the correlation and lifetime histograms and publishes the
 * outcome. calcFit and lftCalcFit lay out x, y and the fitted curve one after another in the
 * shared _work buffer, pick a row from a model table, read starting values from the client image,
 * fit through runFit, then send parameters, curves and status. A model function receives only t
 * and p, so time offset and jitter reach it through the process-wide _offset and _sigma, which
 * calcFit must set before it evaluates a correlation model.
 */
#include "server/modules/photonfit.h"

#include <algorithm>
#include <cmath>

#include "base/algo.h"
#include "base/params.h"
#include "base/trace.h"
#include "fit/lmfit.h"
#include "fit/photonmodels.h"
#include "server/modules/fexadatagen.h"

namespace photonfit {

double _offset = 0.0;
double _sigma = 0.0;

// The order of the entries is the order of p in the model functions. The time offset stands last
// in each list, so a row without a fitted offset can use the same list with a smaller parCount:
// plain thermal takes 3 of the 4 entries, and thermal with offset reads p[3].
const ParList _fitPars[3] = {
    // thermal
    {4,
     {{Param::FexaThermA, 1e6, 1.0},
      {Param::FexaThermC, 1e12, 2.5e-9},
      {Param::FexaThermB, 1e6, 0.0},
      {Param::FexaFitOffset, 1e12, 0.0}}},
    // antibunched
    {2, {{Param::FexaSinglT, 1e12, 1e-9}, {Param::FexaFitOffset, 1e12, 0.0}}},
    // three-level
    {5,
     {{Param::FexaAntibP, 1e6, 0.8},
      {Param::FexaAntibC, 1e6, 0.5},
      {Param::FexaAntibTb, 1e12, 1.4e-8},
      {Param::FexaAntibTa, 1e12, 1.2e-9},
      {Param::FexaFitOffset, 1e12, 0.0}}},
};

// A default reaches the client multiplied by its scale: a decay time of 1e-7 s at scale 1e12
// becomes 100000, thus picoseconds, and a ratio of 0.5 at 1e6 becomes 500000.
const ParList _lftPars[LFT_MODELS] = {
    {0, {}},
    {2, {{Param::FexaExpAmpl, 1000, 100}, {Param::FexaExpTau, 1e12, 1e-7}}},
    {4,
     {{Param::FexaDblExpAmpl, 1000, 100},
      {Param::FexaDblExpRatio, 1e6, 0.5},
      {Param::FexaDblExpTau1, 1e12, 1e-7},
      {Param::FexaDblExpTau2, 1e12, 3e-7}}},
    {3,
     {{Param::FexaKohlAmpl, 1000, 100},
      {Param::FexaKohlTau, 1e12, 1e-7},
      {Param::FexaKohlBeta, 1e6, 1.0}}},
};

namespace {
const ParDesc* const THERMAL = _fitPars[0].entries;
const ParDesc* const ANTIBUNCHED = _fitPars[1].entries;
const ParDesc* const THREE_LEVEL = _fitPars[2].entries;
}  // namespace

// The row order is fixed by modelIncrement: from row 2 on, the models stand in groups of three,
// first plain, then with jitter (+3), with offset (+6) and with both (+9). A new row inside a
// group would shift the later ones.
const ModelRow _fitModes[FIT_MODELS] = {
    {nullptr, 0, nullptr},
    {fexa_coherent, 0, nullptr},
    {fexa_thermal, 3, THERMAL},
    {fexa_antibunched, 1, ANTIBUNCHED},
    {fexa_threeLevel, 4, THREE_LEVEL},
    {fexa_thermalWithJitter, 4, THERMAL},
    {fexa_antibunchedWithJitter, 2, ANTIBUNCHED},
    {fexa_threeLevelWithJitter, 5, THREE_LEVEL},
    {fexa_thermalWithOffset, 4, THERMAL},
    {fexa_antibunchedWithOffset, 2, ANTIBUNCHED},
    {fexa_threeLevelWithOffset, 5, THREE_LEVEL},
    {fexa_thermalJitterOffset, 4, THERMAL},
    {fexa_antibunchedJitterOffset, 2, ANTIBUNCHED},
    {fexa_threeLevelJitterOffset, 5, THREE_LEVEL},
};

const ModelRow _lftModes[LFT_MODELS] = {
    {nullptr, 0, nullptr},
    {fexa_exp, 2, _lftPars[1].entries},
    {fexa_dblExp, 4, _lftPars[2].entries},
    {fexa_kohlrausch, 3, _lftPars[3].entries},
};

// The two shifts add up. Antibunched (3) with jitter mode 1 and offset mode 2 moves by 3 + 6 = 9
// to row 12. Offset mode 1 moves nothing, because a fixed offset is handed over through _offset
// instead.
int modelIncrement(int fitModel, int jitterMode, int offsetMode) {
    if (fitModel < 2) return 0;
    return (jitterMode == 1 ? 3 : 0) + (offsetMode == 2 ? 6 : 0);
}

// A negative request gives row 0, no model; a sum beyond the table is held at row 13.
int selectFitModel(int fitModel, int jitterMode, int offsetMode) {
    if (fitModel < 0) return 0;
    return std::min(fitModel + modelIncrement(fitModel, jitterMode, offsetMode), FIT_MODELS - 1);
}

}  // namespace photonfit

using photonfit::_offset;
using photonfit::_sigma;

extern "C" {

double fexa_erf(double z) {
    return photonmodels::erfApprox(z);
}

void fexa_setParameters(double sigma, double offset) {
    _sigma = sigma;
    _offset = offset;
}

void fexa_setParameter(int which, double value) {
    if (which == 0) {
        _sigma = value;
    } else if (which == 1) {
        _offset = value;
    }
}

// Constant for uncorrelated light. Its row has no parameters, so p is not read.
double fexa_coherent(double, const double*) {
    return 1.0;
}

double fexa_thermal(double t, const double* p) {
    return photonmodels::thermal(t - _offset, p);
}

double fexa_antibunched(double t, const double* p) {
    return photonmodels::antibunched(t - _offset, p);
}

double fexa_threeLevel(double t, const double* p) {
    return photonmodels::threeLevel(t - _offset, p);
}

double fexa_thermalWithJitter(double t, const double* p) {
    return photonmodels::thermalJitter(t - _offset, p, _sigma);
}

// The folded forms are centred on zero: the module fits their offset apart.
double fexa_antibunchedWithJitter(double t, const double* p) {
    return photonmodels::antibunchedJitter(t, p, _sigma);
}

double fexa_threeLevelWithJitter(double t, const double* p) {
    return photonmodels::threeLevelJitter(t, p, _sigma);
}

double fexa_thermalWithOffset(double t, const double* p) {
    // The optimiser varies p[3], while the plain model reads _offset, so the value is copied over
    // at each evaluation. It stays in _offset after the fit.
    _offset = p[3];
    return fexa_thermal(t, p);
}

double fexa_antibunchedWithOffset(double t, const double* p) {
    _offset = p[1];
    return fexa_antibunched(t, p);
}

double fexa_threeLevelWithOffset(double t, const double* p) {
    _offset = p[4];
    return fexa_threeLevel(t, p);
}

double fexa_thermalJitterOffset(double t, const double* p) {
    _offset = p[3];
    return fexa_thermalWithJitter(t, p);
}

double fexa_antibunchedJitterOffset(double t, const double* p) {
    _offset = p[1];
    return fexa_antibunchedWithJitter(t, p);
}

double fexa_threeLevelJitterOffset(double t, const double* p) {
    _offset = p[4];
    return fexa_threeLevelWithJitter(t, p);
}

double fexa_exp(double t, const double* p) {
    return photonmodels::singleExp(t, p);
}

double fexa_dblExp(double t, const double* p) {
    return photonmodels::doubleExp(t, p);
}

double fexa_kohlrausch(double t, const double* p) {
    return photonmodels::kohlrausch(t, p);
}

}  // extern "C"

namespace {

// Runs one fit; returns the status the clients see: the evaluation count, or
// -1 after the failure line.
int runFit(const photonfit::ModelRow& row, double* p, int n, const double* x, const double* y,
           const char* what) {
    // Nothing to fit (the coherent model): the engine would call that invalid input.
    if (row.parCount == 0) return 0;
    LmStatus s{};
    // p holds the starting values on entry and the fitted ones on return.
    lmcurve_fit(row.parCount, p, n, x, y, row.function, &lm_control_double, &s);
    // Outcomes 0 to 3 are the converged ones; a larger code means the optimiser gave up.
    if (s.outcome > 3) {
        traceError(false, "Fit failure (%s): %s", what, lmOutcomeMessage(s.outcome));
        return -1;
    }
    return s.nfev;
}

}  // namespace

void FexaDataGen::sendFitResults(const photonfit::ModelRow& row, const double* p, int status) {
    for (int j = 0; j < row.parCount; ++j) {
        const photonfit::ParDesc& d = row.pars[j];
        // An image without one of the parameters (Pivra's has no time offset, 954) fits
        // it all the same from its default, but has nowhere to show the result.
        if (!csHas(d.address)) continue;
        // Without a successful fit (status 0 or -1) the results read 0, so old numbers don't
        // linger. The value goes to index 0; the starting value at index 1 stays as it was.
        sendValue(d.address, status > 0 ? algoNearest(d.scale * p[j]) : 0);
    }
}

void FexaDataGen::calcFit() {
    using namespace photonfit;
    const int h = _binsPerSide;
    const int n = g2Size();
    // The buffer only grows. It must be resized before the three pointers are taken, since a
    // resize can move the storage.
    if (static_cast<int>(_work.size()) < 3 * n) _work.resize(3 * static_cast<size_t>(n));
    double* x = _work.data();
    double* y = x + n;
    double* fit = y + n;
    std::fill(x, x + 3 * n, 0.0);

    const ChannelBlock& a = *_blocks[0];
    const ChannelBlock& b = *_blocks[1];
    const bool normed = a.norm != 0 && b.norm != 0;
    if (normed) {
        // Joins the two one-sided histograms into one curve: block 0 supplies delays from zero
        // upwards, block 1 the negative ones. With h = 16 there are n = 31 points, d runs from -15
        // to 15, and zero delay lands at index 15.
        for (int d = -(h - 1); d <= h - 1; ++d) {
            y[h - 1 + d] = d >= 0 ? a.histogram[d] / a.norm : b.histogram[-d] / b.norm;
        }
    }

    const ModelRow& row = _fitModes[std::min(std::max(_fitModel, 0), FIT_MODELS - 1)];
    int status = 0;
    if (row.function) {
        double p[MAX_PARS] = {};
        for (int k = 0; k < n; ++k) x[k] = (k - (h - 1)) * double(_binWidth) * _timeUnit;
        for (int j = 0; j < row.parCount; ++j) {
            // Each fit starts from the client's value at index 1, scaled back to physical units,
            // and not from the previous result.
            p[j] = csInt(row.pars[j].address, 1) / row.pars[j].scale;
        }
        // Jitter and offset are held in picoseconds. Both globals are set before each fit, because
        // an offset model may have left its own t0 in _offset.
        fexa_setParameters(_jitter * 1e-12, _offsetMode == 1 ? _offset * 1e-12 : 0.0);
        if (normed) status = runFit(row, p, n, x, y, "HBT");
        // Without both norms no fit has run, and the curve shows the model at its starting values.
        for (int k = 0; k < n; ++k) fit[k] = row.function(x[k], p);
        sendFitResults(row, p, status);
    }
    // Measured g2 at zero delay in millionths: 0.25 is sent as 250000.
    const int g2 = normed ? algoNearest(y[h - 1] * 1e6) : 0;

    if (row.function) {
        sendData(5, y, 1000000, n);
        sendData(6, fit, 1000000, n);
    } else {
        // With no model selected, the fit channel gets a telegram without values.
        sendFctTelegram(6, nullptr, 1, 0, 0);
        sendData(5, y, 1000000, n);
    }
    sendValue(Param::FexaFitRc, status);
    sendValue(Param::FexaG2Zero, g2);
    sendValue(Param::FexaG2ZeF, row.function ? algoNearest(fit[h - 1] * 1e6) : 0);
}

void FexaDataGen::lftCalcFit() {
    using namespace photonfit;
    const SmsHistogram& hist = _lft[0];
    const int n = hist.binCount;
    if (static_cast<int>(_work.size()) < 3 * n) _work.resize(3 * static_cast<size_t>(n));
    double* x = _work.data();
    double* y = x + n;
    double* fit = y + n;
    std::fill(x, x + 3 * n, 0.0);

    if (hist.eventCount != 0 || hist.total != 0) {
        for (int k = 0; k < n; ++k) y[k] = hist.bins[k];
    }

    const ModelRow& row = _lftModes[std::min(std::max(_lftFitModel, 0), LFT_MODELS - 1)];
    int status = 0;
    if (row.function) {
        double p[MAX_PARS] = {};
        // x is the lower edge of bin k in seconds, so the first bin sits at t = 0.
        for (int k = 0; k < n; ++k) x[k] = k * double(hist.binWidth) * _timeUnit;
        for (int j = 0; j < row.parCount; ++j) {
            p[j] = csInt(row.pars[j].address, 1) / row.pars[j].scale;
        }
        status = runFit(row, p, n, x, y, "Lifetime");
        for (int k = 0; k < n; ++k) fit[k] = row.function(x[k], p);
        sendFitResults(row, p, status);
        // The decay curves go out as plain counts, hence scale 1, where the correlation curves use
        // 1000000.
        sendData(8, y, 1, n);
        sendData(9, fit, 1, n);
    } else {
        sendFctTelegram(9, nullptr, 1, 0, 0);
        sendData(8, y, 1, n);
    }
    sendValue(Param::FexaLftFitStatus, status);
}
