#pragma once
// Free helpers of the procedure data services: the fixed signal scale and offset
// tables, and the guarded arithmetic that the scaling, set-point, limit and FFT
// parts of the procedures share. Stateless apart from constant tables, so any thread
// may call them.

#include <cstdint>

// Fixed scale and offset tables of the generic signals, keyed by the number a
// client writes into the generic scaling parameters.
class SignalScales {
public:
    // 1.0 for a key the table lacks.
    static double getScale(int key);
    // 0.0 for a key the table lacks.
    static double getOffset(int key);
};

// lo when lo >= v, otherwise the smaller of v and hi: the lower bound wins when
// the bounds cross.
inline int procClamp(int v, int lo, int hi) {
    return lo >= v ? lo : (v < hi ? v : hi);
}

// Truncation toward zero; NaN and values outside the int32 range give
// -2147483648, as the controller's own conversion does.
int procTrunc(double x);

// Saturates a 64-bit intermediate into int32.
int procSat(int64_t x);

// num / den when the divisor is non-zero and both and the quotient are finite;
// otherwise writes a trace error line naming what and returns fallback. Values
// set by clients or the controller pass through here before any rounding.
double procDivide(double num, double den, double fallback, const char* what);

// True when x is finite; otherwise a trace error line naming what.
bool procFinite(double x, const char* what);
