#pragma once
// The numerics of the photon-statistics models that the server's time-tag module
// and the time-tagger library fit: correlation models of coherent, thermal,
// antibunched and three-level light (the last three also with timing jitter) and
// the single, double and stretched exponential decays. Pure functions of time,
// parameters and jitter, safe on any thread; where a time offset enters and in
// which order parameters come is each caller's own business.

namespace photonmodels {

// Abramowitz-Stegun 7.1.26 on |z| with the sign of z: absolute error below 1.5e-7.
double erfApprox(double z);

// exp(-x/tau) folded with a normal distribution of standard deviation sigma, for
// x >= 0: the plain exponential when sigma is 0. Evaluated so that neither a
// large x/tau nor a small sigma overflows or gives not-a-number.
double foldedExp(double tau, double x, double sigma);

// Correlation models. dt is the signed delay, already shifted by any offset.
double thermal(double dt, const double* p);      // p0 exp(-(dt/p1)^2 / 2) + p2
double antibunched(double dt, const double* p);  // 1 - exp(-|dt|/p0)
// 1 + p0 (p1 exp(-|dt|/p2) - (1 + p1) exp(-|dt|/p3))
double threeLevel(double dt, const double* p);
// The thermal Gaussian widened by the jitter: p0 p1 / s exp(-dt^2 / (2 s^2)) + p2,
// s^2 = p1^2 + sigma^2.
double thermalJitter(double dt, const double* p, double sigma);
double antibunchedJitter(double dt, const double* p, double sigma);  // 1 - K(p0, |dt|)
// 1 + p0 (p1 K(p2, |dt|) - (1 + p1) K(p3, |dt|)), K the folded exponential
double threeLevelJitter(double dt, const double* p, double sigma);

// Decays of t >= 0; a non-positive time constant contributes 0.
double singleExp(double t, const double* p);   // p0 exp(-t/p1)
double doubleExp(double t, const double* p);   // p0 (p1 exp(-t/p2) + (1 - p1) exp(-t/p3))
double kohlrausch(double t, const double* p);  // p0 exp(-(t/p1)^p2)

}  // namespace photonmodels
