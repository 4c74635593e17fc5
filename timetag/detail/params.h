#pragma once
// `Params`, the user-clock solution: the multiplier, divider and prescaler that
// come closest to a requested frequency. Reached frequency: 2e10 * m / (p * k).

struct Params {
    double requested = 0.0;  // Hz
    int m = 0;               // multiplier 1..16383
    int k = 0;               // divider
    int p = 0;               // prescaler 5, 10, 1 or 2
    bool found = false;

    // Searches the triple for f; ties keep the earliest candidate.
    void solve(double f);
    // The reached frequency in Hz; 0 without a solution.
    double fin() const;
};
