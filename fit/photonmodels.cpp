/*
 * Evaluates correlation and decay models at one time value per call. The jitter versions of the
 * antibunched and three-level models swap each exponential for foldedExp, which builds on expErfc
 * and the erfPoly approximation; the thermal one has a closed form. Parameters come as a bare
 * array whose length is not checked.
 */
#include "fit/photonmodels.h"

#include <cmath>

namespace photonmodels {

namespace {

constexpr double ERF_P = 0.3275911;
constexpr double ERF_A[5] = {0.254829592, -0.284496736, 1.421413741, -1.453152027, 1.061405429};

// The polynomial of the approximation: 1 - erf(|z|) = poly(u) exp(-z^2).
double erfPoly(double z) {
    const double u = 1.0 / (1.0 + ERF_P * std::fabs(z));
    return u * (ERF_A[0] + u * (ERF_A[1] + u * (ERF_A[2] + u * (ERF_A[3] + u * ERF_A[4]))));
}

// exp(a) * (1 - erf(z)) with the same approximation, without forming exp(a)
// alone where it would overflow while 1 - erf(z) underflows.
double expErfc(double a, double z) {
    // Joining the exponents matters: for tau 1, sigma 1, x 1000, exp(1000.5) overflows, while a -
    // z * z is -500000 and gives a plain 0.
    if (z >= 0) return erfPoly(z) * std::exp(a - z * z);
    // For negative z, 1 - erf(z) equals 1 + erf(|z|), hence the 2.
    return std::exp(a) * (2.0 - erfPoly(z) * std::exp(-z * z));
}

}  // namespace

double erfApprox(double z) {
    // The coefficients sum to 0.999999999, so the formula would give 1e-9 here instead of 0.
    if (z == 0.0) return 0.0;
    const double r = 1.0 - erfPoly(z) * std::exp(-z * z);
    return z < 0 ? -r : r;
}

double foldedExp(double tau, double x, double sigma) {
    // Without jitter the fold is the plain exponential; the formula divides by sigma.
    if (sigma == 0.0) return std::exp(-x / tau);
    const double s2 = sigma * sigma;
    const double d = tau * sigma * std::sqrt(2.0);
    // One term for each side of the two-sided exponential. At x = 0 they are equal; tau = sigma =
    // 1 gives about 0.523 instead of the unjittered 1.
    return 0.5 * (expErfc((s2 - 2 * tau * x) / (2 * tau * tau), (s2 - tau * x) / d) +
                  expErfc((s2 + 2 * tau * x) / (2 * tau * tau), (s2 + tau * x) / d));
}

double thermal(double dt, const double* p) {
    const double r = dt / p[1];
    return p[0] * std::exp(-r * r / 2) + p[2];
}

double antibunched(double dt, const double* p) {
    return 1.0 - std::exp(-std::fabs(dt) / p[0]);
}

// At zero delay the weights leave 1 - p0; for long delays the value returns to 1.
double threeLevel(double dt, const double* p) {
    const double x = std::fabs(dt);
    return 1.0 + p[0] * (p[1] * std::exp(-x / p[2]) - (p[1] + 1) * std::exp(-x / p[3]));
}

// Widening lowers the peak: p1 = 3 and sigma = 4 give s = 5 and a height of 0.6 p0.
double thermalJitter(double dt, const double* p, double sigma) {
    const double s2 = p[1] * p[1] + sigma * sigma;
    return p[0] * p[1] * std::exp(-dt * dt / (2 * s2)) / std::sqrt(s2) + p[2];
}

double antibunchedJitter(double dt, const double* p, double sigma) {
    return 1.0 - foldedExp(p[0], std::fabs(dt), sigma);
}

double threeLevelJitter(double dt, const double* p, double sigma) {
    const double x = std::fabs(dt);
    return 1.0 + p[0] * (p[1] * foldedExp(p[2], x, sigma) - (p[1] + 1) * foldedExp(p[3], x, sigma));
}

double singleExp(double t, const double* p) {
    return p[1] > 0 ? p[0] * std::exp(-t / p[1]) : 0.0;
}

// Each component is guarded separately, so one with a non-positive time constant drops out and the
// other keeps its weight.
double doubleExp(double t, const double* p) {
    const double e1 = p[2] > 0 ? std::exp(-t / p[2]) : 0.0;
    const double e2 = p[3] > 0 ? std::exp(-t / p[3]) : 0.0;
    return p[0] * (p[1] * e1 + (1 - p[1]) * e2);
}

// At t = p1 the value is p0/e whatever p2 is; p2 = 1 gives singleExp.
double kohlrausch(double t, const double* p) {
    return p[1] > 0 ? p[0] * std::exp(-std::pow(t / p[1], p[2])) : 0.0;
}

}  // namespace photonmodels
